/*
 * Shows the modal prompt with the pictures for change user, exit room and exit hall, and turns a
 * click into the dialog's result. OnInitDialog creates the buttons before it sizes the window, and
 * PlaceButtons then sets their positions, again after every resize. DrawContent paints only the
 * background and the question, as the buttons are child windows. The result passed to EndDialog is
 * what ExitChoiceOf decodes.
 */
#include "frame/ExitSettingDlg.h"

#include <platform/dc.h>
#include <platform/system.h>

#include "FontCreator.h"
#include "core/AppConfig.h"
#include "frame/FrameLogic.h"

namespace {

struct ButtonPlace {
  int x, y, width, height;
  const wchar_t* image;
};
// The close button's x counts from the right edge.
constexpr ButtonPlace kClose{31 + 2, 2, 31, 24, L"Common/SysClose.bmp"};
constexpr ButtonPlace kChangeUser{32, 90, 85, 88, L"exit/changeuser.bmp"};
constexpr ButtonPlace kExitRoom{132, 90, 85, 88, L"exit/exitroom.bmp"};
constexpr ButtonPlace kExitHall{240, 90, 85, 88, L"exit/exithall.bmp"};

}  // namespace

void CenterOnScreen(CWnd* wnd) {
  CRect rc;
  wnd->GetWindowRect(&rc);
  const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
  // The present size is kept, so the window must have its final size before this call: 350 x 240
  // on a 1920 x 1080 screen goes to (785, 420).
  wnd->MoveWindow((cx - rc.Width()) / 2, (cy - rc.Height()) / 2, rc.Width(), rc.Height());
}

CExitSettingDlg::CExitSettingDlg(int noRoom) : CLobbyBaseDlg(nullptr), m_bNoRoom(noRoom != 0) { m_nButtonStyle = 1; }

CExitSettingDlg::~CExitSettingDlg() {
  for (CBMPButton* b : {&m_btnClose, &m_btnChangeUser, &m_btnExitRoom, &m_btnExitHall})
    if (b->GetSafeHwnd()) b->DestroyWindow();
}

BOOL CExitSettingDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  const struct {
    CBMPButton* button;
    UINT id;
    const ButtonPlace* place;
  } buttons[] = {{&m_btnClose, kCloseId, &kClose},
                 {&m_btnChangeUser, kChangeUserId, &kChangeUser},
                 {&m_btnExitRoom, kExitRoomId, &kExitRoom},
                 {&m_btnExitHall, kExitHallId, &kExitHall}};
  for (const auto& b : buttons) {
    // The three choices are pictures with their words drawn in: stops of the
    // Tab key all the same (the caption's close is not).
    const DWORD stop = b.button == &m_btnClose ? 0 : WS_TABSTOP;
    b.button->Create(nullptr, L"", WS_CHILD | WS_VISIBLE | stop, CRect(0, 0, b.place->width, b.place->height), this,
                     b.id);
    b.button->SetBitmap(b.place->image, 4);
  }
  // Disabled, the picture stays visible but takes no clicks; OnCommand checks the flag again.
  m_btnExitRoom.EnableWindow(!m_bNoRoom);
  SetCaption(L"关闭提示");
  SetWindowText(GetCaption());
  MoveWindow(0, 0, 350, 240);
  CenterOnScreen(this);
  // Needed even though OnSize places the buttons too: a window that already has this size gets no
  // size message.
  PlaceButtons();
  return TRUE;
}

void CExitSettingDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  PlaceButtons();
}

void CExitSettingDlg::PlaceButtons() {
  CRect rc;
  GetClientRect(&rc);
  // A size message can arrive before OnInitDialog has created the buttons, hence the handle checks
  // here and below.
  if (m_btnClose.GetSafeHwnd())
    m_btnClose.MoveWindow(rc.right - kClose.width - 2, rc.top + 2, kClose.width, kClose.height);
  const std::pair<CBMPButton*, const ButtonPlace*> pictures[] = {
      {&m_btnChangeUser, &kChangeUser}, {&m_btnExitRoom, &kExitRoom}, {&m_btnExitHall, &kExitHall}};
  for (const auto& [button, place] : pictures)
    if (button->GetSafeHwnd()) button->MoveWindow(rc.left + place->x, rc.top + place->y, place->width, place->height);
}

void CExitSettingDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  // The tops count from the upper edge and the bottoms from the lower one, so the bands fit
  // together only at a client height of 240: white from 32 to 199, a one-pixel line at 199, the
  // footer from 201 to 237.
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 32, rc.right - 3, rc.bottom - 41), RGB(255, 255, 255));
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 199, rc.right - 3, rc.bottom - 40), RGB(215, 222, 230));
  dc->FillSolidRect(CRect(rc.left + 3, rc.top + 201, rc.right - 3, rc.bottom - 3),
                    g_pAppConfig ? g_pAppConfig->m_clrLobbyBack : RGB(0xEB, 0xEA, 0xEF));
  HFONT font = CFontCreator::Instance()->MakeFont(16, FW_NORMAL);
  HGDIOBJ old = dc->SelectObject(font);
  dc->SetBkMode(TRANSPARENT);
  dc->TextOut(rc.left + 100, rc.top + 50, L"请选择您的操作");
  // The font must be out of the device context before it is deleted, and it is deleted here
  // because each paint makes a new one.
  dc->SelectObject(old);
  ::DeleteObject(font);
}

BOOL CExitSettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCloseId:
      EndDialog(IDCANCEL);
      return TRUE;
    case kChangeUserId:
      EndDialog(kExitResultChangeUser);
      return TRUE;
    case kExitRoomId:
      // Without a room the command is still taken as handled, but the prompt stays open.
      if (!m_bNoRoom) EndDialog(kExitResultExitRoom);
      return TRUE;
    case kExitHallId:
      EndDialog(kExitResultQuit);
      return TRUE;
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}
