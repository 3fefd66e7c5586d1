/*
 * Shows the windows of the games: the game center with its invitation list and web page, the
 * battle page, the game page and the small bar that stands in for it. The windows decide little
 * themselves: clicks and page commands become messages to the room window, nearly all of them
 * posted, and the room acts on them. An answered invitation leaves the list and travels to the
 * room inside its message. Closing mostly hides a window, so its content is there when it is shown
 * again.
 */
#include "GameWindows.h"

#include <ctime>

#include <FontCreator.h>
#include <HtmlCtrl.h>
#include <platform/dc.h>
#include <platform/messages.h>

#include "GameFeature.h"
#include "BitmapPool.h"
#include "core/AppConfig.h"
#include "web/PageCommand.h"

namespace games {

namespace {
constexpr int kInviteRowHeight = 51;
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The casts to short keep the sign: a low word of 0xFFFF means -1, a point just left of the
// window, and not 65535.
CPoint PointOfParam(LPARAM lParam) {
  return CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
}

// A web view without scroll bars or browser menu, on "about:blank".
std::unique_ptr<CHtmlCtrl> MakeGameView(CWnd* parent, const RECT& rect, UINT id) {
  auto view = std::make_unique<CHtmlCtrl>();
  view->m_bHideScrollBar = TRUE;
  view->m_bSuppressMenu = TRUE;
  view->Create(kChildStyle, rect, parent, id);
  view->Navigate(L"about:blank");
  return view;
}

// Measures with the font selected into dc at that moment, so the font has to be chosen first.
int TextWidth(CDC* dc, const CString& text) {
  SIZE size{};
  ::GetTextExtentPoint32W(dc->GetSafeHdc(), text.GetString(), text.GetLength(), &size);
  return size.cx;
}

// Moves x on by the width of the text, so successive calls with the same x write one line in
// several colours.
void Piece(CDC* dc, int& x, int y, const CString& text, COLORREF colour) {
  dc->SetTextColor(colour);
  dc->TextOut(x, y, text.GetString(), text.GetLength());
  x += TextWidth(dc, text);
}

// For two blanks, "ab" and a line break, first is 2 and the last match is 3, so two characters
// from 2 are kept: "ab". A text of blanks alone has already returned empty, so the second search
// always finds something.
std::wstring TrimmedUrl(const CString& url) {
  std::wstring text = url.GetString();
  const auto first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}
}  // namespace

// --------------------------------------------------------- invitations --

CGameMsgPage::CGameMsgPage() {
  m_nRowHeight = kInviteRowHeight;
  m_nItemHeight = kInviteRowHeight;
}

void CGameMsgPage::AddInvitation(const GameInvitation& entry) {
  m_entries.Add(entry);
  // The count is read back and not incremented because the list is capped: the 201st invitation
  // leaves it at 200. Before the window exists only the data changes.
  m_nItemCount = static_cast<int>(m_entries.Size());
  if (GetSafeHwnd()) {
    UpdateScrollRange();
    Invalidate(FALSE);
  }
}

// The zone must match the place where DrawItem writes the refusal, at x 246 and 30 below the top
// of the row. Change both together; the same holds for AcceptZone and x 290.
CRect CGameMsgPage::RefuseZone(int index) {
  const CRect row = GetItemRect(index);
  return CRect(246, row.top + 30, 282, row.top + 42);
}

CRect CGameMsgPage::AcceptZone(int index) {
  const CRect row = GetItemRect(index);
  return CRect(290, row.top + 30, 326, row.top + 42);
}

void CGameMsgPage::DrawItem(CDC* dc, int index, RECT* rect) {
  if (index < 0 || index >= static_cast<int>(m_entries.Size())) return;
  const GameInvitation& e = m_entries.At(static_cast<std::size_t>(index));
  CRect row(*rect);
  dc->FillSolidRect(&row, index % 2 ? RGB(239, 239, 239) : RGB(246, 246, 246));
  dc->FillSolidRect(row.left, row.bottom - 1, row.Width(), 1, RGB(223, 223, 223));
  // Selected before the first Piece, which measures with it, and put back at the end so that the
  // caller gets its device context as it was.
  HGDIOBJ old = dc->SelectObject(CFontCreator::Instance()->Normal12());
  dc->SetBkMode(TRANSPARENT);
  int x = 15;
  CString number, who, when;
  number.Format(L"%d. ", index + 1);
  who.Format(L"%ls(%ls)", e.inviterIdText.c_str(), e.inviterName.c_str());
  const std::time_t t = static_cast<std::time_t>(e.time);
  std::tm local{};
  // The stored seconds are shown in local time, without the year, such as "03-07 14:05:09".
  localtime_r(&t, &local);
  wchar_t stamp[32] = {};
  std::wcsftime(stamp, 32, L"%m-%d %H:%M:%S", &local);
  when = stamp;
  when += L"向您发出";
  Piece(dc, x, row.top + 10, number, RGB(27, 27, 27));
  Piece(dc, x, row.top + 10, who, RGB(7, 117, 201));
  Piece(dc, x, row.top + 10, when, RGB(137, 137, 137));
  x = 15;
  Piece(dc, x, row.top + 30, e.gameName.c_str(), RGB(27, 27, 27));
  Piece(dc, x, row.top + 30, L"游戏邀请", RGB(137, 137, 137));
  // Piece advances its x, so each label gets a variable of its own. The starting values are the
  // left edges of RefuseZone and AcceptZone.
  int refuse = 246, accept = 290;
  Piece(dc, refuse, row.top + 30, L"[拒绝]", RGB(137, 137, 137));
  Piece(dc, accept, row.top + 30, L"[同意]", RGB(66, 167, 1));
  dc->SelectObject(old);
}

// Returns true only when the click hit one of the two labels of an existing row; otherwise the
// caller lets the list handle the click as usual.
bool CGameMsgPage::ClickAt(CPoint point) {
  const int index = HitTest(point.x, point.y);
  if (index < 0 || index >= static_cast<int>(m_entries.Size())) return false;
  int answer = -1;
  if (RefuseZone(index).PtInRect(point)) answer = 0;
  if (AcceptZone(index).PtInRect(point)) answer = 1;
  if (answer < 0) return false;
  // The entry leaves the list before the answer is sent, so a second click cannot answer the same
  // invitation again. The index is not valid for it afterwards.
  std::optional<GameInvitation> entry = m_entries.Take(static_cast<std::size_t>(index));
  m_nItemCount = static_cast<int>(m_entries.Size());
  // The message carries the invitation itself, and the room takes ownership with it. Without a
  // room window the entry is simply dropped.
  if (entry && m_room)
    platform::PostMessageOwned(m_room, kWmGameAnswer, static_cast<WPARAM>(answer),
                               std::make_unique<GameInvitation>(std::move(*entry)));
  UpdateScrollRange();
  Invalidate(FALSE);
  return true;
}

LRESULT CGameMsgPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN && ClickAt(PointOfParam(lParam))) return 0;
  if (message == WM_MOUSEMOVE) {
    const CPoint at = PointOfParam(lParam);
    const int index = HitTest(at.x, at.y);
    // Uses the same zones as ClickAt, so the hand cursor appears exactly where a click would
    // count.
    const bool zone = index >= 0 && index < static_cast<int>(m_entries.Size()) &&
                      (RefuseZone(index).PtInRect(at) || AcceptZone(index).PtInRect(at));
    ::SetCursor(::LoadCursorW(nullptr, zone ? IDC_HAND : IDC_ARROW));
  }
  return CSkinList::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------- center page --

CGameCenterPage::CGameCenterPage() = default;
CGameCenterPage::~CGameCenterPage() {
  // The view is a child of this window and is released while its parent still exists.
  m_view.reset();
  if (m_hWnd) DestroyWindow();
}

int CGameCenterPage::OnCreate(LPCREATESTRUCTW cs) {
  const int r = CWnd::OnCreate(cs);
  // Made during creation, so View() can be used as soon as CreateEx has returned, as the game
  // center does. The empty rectangle is replaced by the first OnSize.
  m_view = MakeGameView(this, CRect(0, 0, 0, 0), 1);
  return r;
}

void CGameCenterPage::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(0, 0, cx, cy, TRUE);
}

void CGameCenterPage::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(0, 0, 255));
}

// -------------------------------------------------------- game center --

CCameCenterDlg::CCameCenterDlg(CWnd* parent, GameFeature& feature) : CBaseDlg(parent, 300, 200), m_feature(feature) {
  SetCaption(L"游戏应用中心");
}

CCameCenterDlg::~CCameCenterDlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL CCameCenterDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_centerTab.Create(L"游戏中心", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{95, 36, 165, 63}, this, kCenterTab);
  m_centerTab.SetBitmap(L"controls/tab/defaultTab.bmp", 4);
  m_inviteTab.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{25, 36, 95, 63}, this, kInviteTab);
  m_inviteTab.SetBitmap(L"controls/tab/defaultTab.bmp", 4);
  m_page.CreateEx(0, nullptr, nullptr, kChildStyle, CRect(0, 0, 0, 0), this, 1226);
  // The page's commands come here first: a chosen game is this dialog's.
  if (m_page.View()) m_page.View()->SetOwner(this);
  m_list.Create(kChildStyle, CRect(0, 0, 0, 0), this, 1227);
  // The list posts its answers to this window, which is the dialog's parent; with null a click on
  // a label would only remove the entry.
  m_list.SetRoom(GetParent() ? GetParent()->GetSafeHwnd() : nullptr);
  // Both contents start hidden; SelectTab shows the one that is wanted.
  m_page.ShowWindow(SW_HIDE);
  m_list.ShowList(SW_HIDE);
  RECT area{};
  // The dialog is centred over the top-level window of the room: with edges at 100 and 1100, x
  // becomes 100 + (1000 - 350) / 2 = 425.
  if (CWnd* parent = GetParent()) ::GetWindowRect(::GetAncestorTopLevel(parent->GetSafeHwnd()), &area);
  MoveWindow(area.left + (area.right - area.left - 350) / 2, area.top + (area.bottom - area.top - 265) / 2, 350, 265,
             TRUE);
  return TRUE;
}

void CCameCenterDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // Size messages can come before OnInitDialog has created the children, hence the test on each
  // one.
  if (m_inviteTab.GetSafeHwnd()) m_inviteTab.MoveWindow(25, 36, 70, 27);
  if (m_centerTab.GetSafeHwnd()) m_centerTab.MoveWindow(95, 36, 70, 27);
  // At 350 by 265 the content gets 342 by 198 from (4, 63), which leaves a border of 4 at the
  // left, right and bottom. Page and list share the place, as only one is shown.
  if (m_page.GetSafeHwnd()) m_page.MoveWindow(4, 63, cx - 8, cy - 67);
  if (m_list.GetSafeHwnd()) m_list.MoveWindow(4, 63, cx - 8, cy - 67);
}

void CCameCenterDlg::DrawBody(CDC* dc, RECT*) {
  CRect rc;
  GetClientRect(&rc);
  dc->FillSolidRect(3, 32, rc.Width() - 6, 30, RGB(208, 230, 251));
  // This line closes the tab strip at y 62, directly above the content that OnSize places at 63.
  dc->FillSolidRect(3, 62, rc.Width() - 6, 1, RGB(135, 189, 250));
}

void CCameCenterDlg::SelectTab(int tab) {
  if (tab == m_tab) return;
  m_tab = tab;
  // Hiding both first means that neither content stays visible under the other, and that a tab
  // other than 0 or 1 shows none.
  m_page.ShowWindow(SW_HIDE);
  m_list.ShowList(SW_HIDE);
  if (tab == 0) {
    m_inviteTab.SetSelected(TRUE);
    m_centerTab.SetSelected(FALSE);
    m_inviteTab.ShowWindow(SW_SHOW);
    m_list.ShowList(SW_SHOW);
  } else if (tab == 1) {
    m_centerTab.SetSelected(TRUE);
    m_inviteTab.SetSelected(FALSE);
    m_centerTab.ShowWindow(SW_SHOW);
    m_page.ShowWindow(SW_SHOW);
  }
}

void CCameCenterDlg::ShowPage(const CString& url) {
  // An empty address keeps the page as it is and only brings the dialog to the front.
  if (!url.IsEmpty() && m_page.View()) m_page.View()->Navigate(url);
  UpdateInviteCount();
  ShowWindow(SW_SHOW);
  ::SetActiveWindow(GetSafeHwnd());
  ::SetForegroundWindow(GetSafeHwnd());
}

void CCameCenterDlg::AddInvitation(const GameInvitation& entry) {
  m_list.AddInvitation(entry);
  UpdateInviteCount();
}

void CCameCenterDlg::UpdateInviteCount() {
  CString caption;
  caption.Format(L"邀请(%d)", static_cast<int>(m_list.Entries().Size()));
  if (m_inviteTab.GetSafeHwnd()) {
    m_inviteTab.SetWindowText(caption);
    m_inviteTab.Invalidate(FALSE);
  }
}

BOOL CCameCenterDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCenterTab:
      SelectTab(1);
      return TRUE;
    case kInviteTab:
      SelectTab(0);
      return TRUE;
    default:
      return CBaseDlg::OnCommand(wParam, lParam);
  }
}

LRESULT CCameCenterDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_COMMAND) {
    // The text is taken over before the command is looked at, so it is released on every path that
    // does not pass it on.
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    // The value counts only when an "&" follows it: "gameid=12&" chooses game 12, while
    // "gameid=12" is taken and does nothing.
    if (static_cast<int>(wParam) == skin::web::kPageGameId) {
      if (text) {
        // The chosen game goes to the room like the user menu's invitation,
        // which sends it for the member being invited.
        if (auto key = LinkValue(text->GetString(), L"gameid=")) {
          // This string lives on the stack and the room gets its address, so the message must be
          // sent and not posted: SendMessage returns only after the room has handled it.
          const CString game(key->c_str());
          if (CWnd* room = GetParent())
            room->SendMessage(kWmGameInvite, 0, reinterpret_cast<LPARAM>(&game));
          else
            m_feature.SendInvite(*key);
        }
      }
      return 0;
    }
    // Every other command of the page is the room's, as a chat link's.
    if (CWnd* room = GetParent()) {
      // Ownership of the text moves on with the message. A command without text is still passed
      // on, with a zero lParam.
      if (text)
        platform::PostMessageOwned(room->GetSafeHwnd(), WM_HTML_COMMAND, wParam, std::move(text));
      else
        room->PostMessage(WM_HTML_COMMAND, wParam, 0);
    }
    return 0;
  }
  return CBaseDlg::WindowProc(message, wParam, lParam);
}

// Only hides the dialog, so its invitations and its page survive. The invitee is reset so that the
// member of this opening is not carried into the next.
void CCameCenterDlg::OnClose() {
  m_inviteeId = -1;
  ShowWindow(SW_HIDE);
}

// ------------------------------------------------------------- battle --

CGameVSDlg::CGameVSDlg(CWnd* parent, HWND room) : CBaseDlg(parent, 606, 435), m_room(room) {
  SetCaption(L"游戏对战平台");
}

CGameVSDlg::~CGameVSDlg() {
  m_view.reset();
  if (m_hWnd) DestroyWindow();
}

BOOL CGameVSDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_view = MakeGameView(this, CRect(3, 32, 603, 432), 1);
  return TRUE;
}

void CGameVSDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // A client area of 606 by 435 gives 600 by 400 at (3, 32), the same rectangle that OnInitDialog
  // starts with.
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(3, 32, cx - 6, cy - 35, TRUE);
}

void CGameVSDlg::OpenPage(const CString& url) {
  // While a battle is open the address is ignored and the window just comes forward, so a second
  // call does not replace a running game.
  if (!m_open && m_view) m_view->Navigate(url);
  if (CWnd* parent = GetParent()) {
    HWND top = ::GetAncestorTopLevel(parent->GetSafeHwnd());
    // A minimised main window is restored first, as the battle window could otherwise stay hidden
    // along with it.
    if (top && ::IsIconic(top)) ::ShowWindow(top, SW_RESTORE);
  }
  m_open = true;
  ShowWindow(SW_SHOW);
  ::SetActiveWindow(GetSafeHwnd());
  ::SetForegroundWindow(GetSafeHwnd());
}

void CGameVSDlg::OnClose() {
  // Lets the next OpenPage load its address again. The room's notice is posted, so it is handled
  // after this method has finished.
  m_open = false;
  if (m_room) ::PostMessageW(m_room, kWmGameVsClosed, 0, 0);
  ShowWindow(SW_HIDE);
}

// ---------------------------------------------------------- game page --

CGameCenterExDlg::CGameCenterExDlg(CWnd* parent, HWND room, int mode)
    : CBaseDlg(parent, 300, 200), m_room(room), m_mode(mode) {}

CGameCenterExDlg::~CGameCenterExDlg() {
  // The button and the view are children of this window, so they go before it does.
  m_min.reset();
  m_view.reset();
  if (m_hWnd) DestroyWindow();
}

BOOL CGameCenterExDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  CRect rc;
  GetClientRect(&rc);
  m_view = MakeGameView(this, CRect(2, 32, rc.Width() - 2, rc.Height() - 4), static_cast<UINT>(::GetTickCount()));
  // The page's commands are the room's, as a chat link's.
  if (m_room) m_view->SetOwner(m_room);
  // Only mode 1 can be minimised; the room then manages the window through its state messages, as
  // OnClose shows.
  if (m_mode == 1) {
    m_min = std::make_unique<CBMPButton>();
    m_min->Create(L"", WS_CHILD | WS_VISIBLE, CRect(rc.Width() - 59, 2, rc.Width() - 29, 32), this, kMinimise);
    m_min->SetBitmap(L"Common/SysMin.bmp", 4);
    m_min->SetToolTipText(L"最小化");
  }
  return TRUE;
}

void CGameCenterExDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(2, 32, cx - 4, cy - 36, TRUE);
  // Repeats the placing from OnInitDialog so that the button follows the right edge: at a width of
  // 300 it spans 241 to 271.
  if (m_min && m_min->GetSafeHwnd()) m_min->MoveWindow(cx - 59, 2, 30, 30, TRUE);
}

void CGameCenterExDlg::Navigate() {
  // The address comes from m_url, which has to be set before this call; blanks and line breaks
  // around it are removed.
  if (m_view) m_view->Navigate(TrimmedUrl(m_url).c_str());
}

BOOL CGameCenterExDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kMinimise) {
    // The window does not hide itself here. It reports state 0 and leaves the rest to the room.
    if (m_room) ::PostMessageW(m_room, kWmGameWndState, 0, 0);
    return TRUE;
  }
  return CBaseDlg::OnCommand(wParam, lParam);
}

void CGameCenterExDlg::OnClose() {
  // In mode 1 the window stays until the room has acted on the close state, whereas in other modes
  // it destroys itself at once.
  if (m_mode == 1) {
    if (m_room) ::PostMessageW(m_room, kWmGameWndState, 0, 2);
    return;
  }
  DestroyWindow();
}

// ----------------------------------------------------------- game bar --

CMinGameCenter::CMinGameCenter(CWnd* parent, HWND room) : CSkinDlg(2007, parent), m_room(room) {}

BOOL CMinGameCenter::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  const CString skin = GetSkinFolder();
  // When the picture cannot be loaded m_background stays empty and OnPaint shows plain white.
  if (HBITMAP bg = static_cast<HBITMAP>(
          ::LoadImageW(nullptr, skin + L"Common/MinGameCenter_BackGroud.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)))
    m_background.Attach(bg);
  // The edges come to 37 and 68, which assumes a bar 70 wide and leaves 2 at its right.
  m_close.Create(L"", WS_CHILD | WS_VISIBLE, CRect(70 - 31 - 2, 2, 70 - 2, 32), this, kClose);
  m_close.SetBitmap(L"Common/SysClose.bmp", 4);
  m_close.SetToolTipText(L"关闭游戏");
  m_restore.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 2, 40, 32), this, kRestore);
  m_restore.SetBitmap(L"Common/SysMaxReStore.bmp", 4);
  m_restore.SetToolTipText(L"还原游戏界面");
  return TRUE;
}

BOOL CMinGameCenter::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == kClose || id == kRestore) {
    // Close reports 2 and restore reports 1. The bar hides itself in both cases, without waiting
    // for the room.
    if (m_room) ::PostMessageW(m_room, kWmGameWndState, 0, id == kClose ? 2 : 1);
    ShowWindow(SW_HIDE);
    return TRUE;
  }
  return CSkinDlg::OnCommand(wParam, lParam);
}

BOOL CMinGameCenter::PreTranslateMessage(MSG* msg) {
  // Enter and Escape are swallowed here, before the base dialog can treat them as confirm or
  // cancel and close the bar.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
  return CSkinDlg::PreTranslateMessage(msg);
}

void CMinGameCenter::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  if (m_background.GetSafeHandle()) {
    HDC mem = ::CreateCompatibleDC(dc.GetSafeHdc());
    // The previous bitmap is selected back before the memory context is deleted, so m_background
    // is free to be selected again at the next paint. The picture is copied unscaled from its top
    // left corner.
    HGDIOBJ old = ::SelectObject(mem, m_background.GetSafeHandle());
    ::BitBlt(dc.GetSafeHdc(), 0, 0, rc.Width(), rc.Height(), mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
  }
}

// Pressing the button on the bar's own surface moves it as a caption would; its two buttons are
// child windows and get their clicks themselves.
void CMinGameCenter::OnLButtonDown(UINT, CPoint) { BeginCaptionDrag(GetSafeHwnd()); }

}  // namespace games
