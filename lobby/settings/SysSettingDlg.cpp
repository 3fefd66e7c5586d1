/*
 * Hosts four pages in one dialog, all created at the start in the same rectangle, with one shown
 * at a time. A selected list row arrives as a message whose row key goes to ShowOnly, which hides
 * all pages and loads the basic or video page before showing it. OK and Apply go through Store,
 * while mixer messages are offered to m_mixer ahead of the base class. SetLobby has to run before
 * a showing, because ShowOnly hands its values to the video page and Store writes through its
 * settings pointer.
 */
#include "settings/SysSettingDlg.h"

#include <platform/dc.h>

#include "MemoryDC.h"
#include "core/AppConfig.h"
#include "frame/ExitSettingDlg.h"
#include "lobby/LobbySettings.h"

namespace {

constexpr UINT kListId = 4001;
// Page windows count up from here: page 1 is 4002 and page 4 is 4005.
constexpr UINT kFirstPageId = 4002;

// The number also serves as the row's key, so it must agree with Page(): key 3 shows m_audio.
const struct {
  int number;
  const wchar_t* caption;
  const wchar_t* icon;
} kRows[CSysSettingDlg::kPageCount] = {
    {1, L"基本设置", L"sysicon.bmp"},
    {2, L"混音设置", L"soundicon.bmp"},
    {3, L"语音设置", L"micicon.bmp"},
    {4, L"视频设置", L"videoicon.bmp"},
};

}  // namespace

CSysSettingDlg::CSysSettingDlg() : CLobbyBaseDlg(nullptr) { m_nButtonStyle = 1; }

// The windows are taken down while all member objects still exist; a control that was never
// created has no handle and is skipped.
CSysSettingDlg::~CSysSettingDlg() {
  for (CWnd* w : std::initializer_list<CWnd*>{&m_ok, &m_cancel, &m_apply, &m_userSettings, &m_list, &m_basic, &m_sound,
                                              &m_audio, &m_video})
    if (w->GetSafeHwnd()) w->DestroyWindow();
}

// Any number other than 2, 3 and 4 gives the basic page, so a caller that must refuse a bad number
// checks the range itself, as ShowOnly does.
CWnd& CSysSettingDlg::Page(int page) {
  switch (page) {
    case 2:
      return m_sound;
    case 3:
      return m_audio;
    case 4:
      return m_video;
    default:
      return m_basic;
  }
}

BOOL CSysSettingDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  LoadSkinPicture(m_flag, L"UserOption/flag2.bmp");
  const struct {
    CBMPButton* button;
    UINT id;
    const wchar_t* text;
  } buttons[] = {{&m_ok, kOkId, L"确定"}, {&m_cancel, kCancelId, L"取消"}, {&m_apply, kApplyId, L"应用"}};
  for (const auto& b : buttons) {
    b.button->Create(nullptr, b.text, WS_CHILD | WS_VISIBLE, CRect(0, 0, 65, 23), this, b.id);
    b.button->SetBitmap(L"Common/defaultButton.bmp", 4);
  }
  m_list.Create(CRect(0, 0, 116, 125), this, kListId);
  for (const auto& row : kRows) m_list.AddRow(row.number, row.number, row.caption, row.icon);
  for (int page = 1; page <= kPageCount; ++page)
    Page(page).Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 349, 307), this, kFirstPageId + page - 1);
  m_userSettings.Create(nullptr, L"个人设置", WS_CHILD | WS_VISIBLE, CRect(0, 0, 86, 23), this, kUserSettingsId);
  m_userSettings.SetBitmap(L"UserOption/btn_UserSetting.bmp", 4);
  // The mixer host works on the sound and audio pages, so it is filled only after the loop has
  // created their windows.
  m_mixer.Fill();
  SetCaption(L"系统设置");
  SetWindowText(GetCaption());
  MoveWindow(0, 0, 474, 380);
  CenterOnScreen(this);
  PlaceControls();
  // The pages were all created visible; this leaves only the first one showing.
  Reset();
  return TRUE;
}

void CSysSettingDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  PlaceControls();
}

// Runs from OnSize too, which can arrive before the children are created, so a control without a
// window is skipped.
void CSysSettingDlg::PlaceControls() {
  const struct {
    CWnd* wnd;
    int x, y, width, height;
  } places[] = {{&m_ok, 240, 348, 65, 23},     {&m_cancel, 315, 348, 65, 23},      {&m_apply, 390, 348, 65, 23},
                {&m_list, 4, 66, 116, 125},    {&m_userSettings, 15, 347, 86, 23}, {&m_basic, 122, 32, 349, 307},
                {&m_sound, 122, 32, 349, 307}, {&m_audio, 122, 32, 349, 307},      {&m_video, 122, 32, 349, 307}};
  for (const auto& p : places)
    if (p.wnd->GetSafeHwnd()) p.wnd->MoveWindow(p.x, p.y, p.width, p.height);
}

void CSysSettingDlg::DrawContent(CDC* dc) {
  CRect rc;
  GetClientRect(&rc);
  DrawSettingsBands(dc, rc);
  if (m_flag.GetSize().cx > 0) m_flag.Draw(dc, 4, 33, 116, 30, 0, 0, 0, 0);
}

int CSysSettingDlg::CurrentPage() const {
  for (int page = 1; page <= kPageCount; ++page)
    if (const_cast<CSysSettingDlg*>(this)->Page(page).GetSafeHwnd() &&
        const_cast<CSysSettingDlg*>(this)->Page(page).IsWindowVisible())
      return page;
  return 0;
}

// All pages are hidden before the range check, so a number outside 1..4 leaves none showing.
void CSysSettingDlg::ShowOnly(int page) {
  for (int p = 1; p <= kPageCount; ++p)
    if (Page(p).GetSafeHwnd()) Page(p).ShowWindow(SW_HIDE);
  if (page < 1 || page > kPageCount) return;
  if (page == 1) m_basic.LoadSettings();
  // The lobby window, the quality settings and the user's file are handed over first, so that
  // LoadSettings has them to work with.
  if (page == 4 && m_video.GetSafeHwnd()) {
    m_video.SetLobby(m_lobby);
    if (m_settings) m_video.ReadQuality(*m_settings);
    m_video.SetUserFile(
        m_user.idText.IsEmpty() ? CString() : UserDataFolder(CString(m_user.idText.GetString())) + L"/userconfig.dat");
    m_video.LoadSettings();
  }
  if (Page(page).GetSafeHwnd()) Page(page).ShowWindow(SW_SHOW);
}

// Rows count from 0 and pages from 1: page 2 selects row 1, and page 0 selects no row and shows no
// page.
void CSysSettingDlg::ShowPage(int page) {
  m_list.SelectRow(page - 1);
  ShowOnly(page);
}

void CSysSettingDlg::Reset() {
  m_list.SelectRow(0);
  ShowOnly(1);
}

// Hiding resets too, so the dialog is back on its first page before it disappears.
void CSysSettingDlg::ShowFirstPage(BOOL show) {
  Reset();
  if (!show) {
    ShowWindow(SW_HIDE);
    return;
  }
  m_mixer.ShowLines();
  ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_hWnd);
}

// The config saver runs only when there are lobby settings to save; the video settings are saved
// in either case.
void CSysSettingDlg::Store() {
  if (m_settings) {
    m_settings->autoLogin = m_basic.autoLogin;
    if (m_saveConfig) m_saveConfig();
  }
  m_video.SaveSettings();
}

BOOL CSysSettingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kOkId:
      // Storing comes before Reset, because Reset loads the basic page again and Store reads its
      // automatic sign-in from that page.
      Store();
      Reset();
      EndDialog(IDOK);
      return TRUE;
    case kApplyId:
      Store();
      return TRUE;
    case kCancelId:
      Reset();
      EndDialog(IDCANCEL);
      return TRUE;
    case kUserSettingsId:
      if (m_lobby && ::IsWindow(m_lobby)) ::PostMessage(m_lobby, WM_COMMAND, kUserSettingsCommand, 0);
      return TRUE;
    default:
      return CLobbyBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CSysSettingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_OPTIONLIST_SELECT) {
    if (const auto* row = reinterpret_cast<const COptionList::Row*>(lParam)) ShowOnly(row->key);
    return 0;
  }
  // Mixer changes take effect at once; OK, Apply and Cancel leave them be.
  if (LRESULT result = 0; m_mixer.Handle(message, wParam, lParam, &result)) return result;
  // The close box acts as Cancel, and the base class does not see the message.
  if (message == WM_CLOSE) {
    Reset();
    EndDialog(IDCANCEL);
    return 0;
  }
  return CLobbyBaseDlg::WindowProc(message, wParam, lParam);
}
