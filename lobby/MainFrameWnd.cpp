#include "MainFrameWnd.h"

#include "LobbyPrompts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <platform/dc.h>
#include <platform/nineslice.h>
#include <platform/system.h>

#include "BitmapPool.h"
#include "MemoryDC.h"
#include "MenuXP.h"
#include "QnComSession/RvComSession.h"
#include "SkinDlg.h"
#include "WebPageWnd.h"
#include "core/AppConfig.h"
#include "frame/ClientVersion.h"
#include "frame/ExitSettingDlg.h"
#include "frame/VersionDlg.h"

namespace {

constexpr int kCaptionHeight = 32;
constexpr UINT kBalloonTipMessage = WM_USER + 354;    // 1378
constexpr UINT kLobbyCommandMessage = WM_USER + 385;  // 1409
constexpr UINT kWhatsNewUrlMessage = WM_USER + 360;   // 1384
// Posted by the first paint: what the first window need not wait for (a new
// version's write of the registry, the reading of the program's icons) is
// done now.
constexpr UINT kFirstPaintedMessage = WM_USER + 1004;  // 2028
// Posted behind it: the program's icons and the tray's, set behind the login
// dialog (which the same paint asked for) while a worker reads their pictures.
constexpr UINT kProgramIconsMessage = WM_USER + 1005;  // 2029

// Room entry's view of the lobby window and its login session.
class LobbyRoomEntryLink : public IRoomEntryLobby {
 public:
  explicit LobbyRoomEntryLink(CLobbyWnd& lobby) : m_lobby(lobby) {}
  bool IsLoginConnected() override { return m_lobby.IsLoginConnected(); }
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) override {
    return m_lobby.SendLoginRequest(type, record, cookie);
  }
  TUserData* OwnUser() override { return &m_lobby.m_userData; }
  CString SessionKeyText() override { return m_lobby.GetSessionKeyText(); }
  SysConfig* Settings() override { return &m_lobby.Settings(); }
  int Ipclass() override { return m_lobby.GetIpclass(); }
  void* KeywordFilter() override { return m_lobby.GetKeywordFilter(); }
  CString PasswordDigest() override {
    CString digest = g_pAppConfig ? g_pAppConfig->GetValue(L"Password") : CString();
    return digest.IsEmpty() ? m_lobby.m_userData.password : digest;
  }
  void ShowFailure(const CString& text) override { m_null.ShowFailure(text); }
  void PromptVisitorReg() override { m_lobby.Prompts().PromptVisitorReg(&m_lobby); }
  void ShowRegistrationPrompt() override { m_lobby.Prompts().ShowRegistrationPrompt(); }
  void PromptUserAuth() override { m_lobby.Prompts().PromptUserAuth(); }
  HWND LobbyWindow() override { return m_lobby.GetSafeHwnd(); }

 private:
  CLobbyWnd& m_lobby;
  NullRoomEntryLobby m_null;
};

std::unique_ptr<IRoomEntryLobby> MakeLobbyLink(CLobbyWnd& lobby) { return std::make_unique<LobbyRoomEntryLink>(lobby); }

struct CaptionButton {
  UINT id;
  const wchar_t* image;
  const wchar_t* tip;
};
// Right to left: close, maximise, minimise, menu, settings.
constexpr CaptionButton kCaptionButtons[5] = {
    {CMainFrameWnd::kCloseId, L"Common/SysClose.bmp", L"关闭"},
    {CMainFrameWnd::kMaximizeId, L"Common/SysMaxReStore.bmp", L"最大化"},
    {CMainFrameWnd::kMinimizeId, L"Common/SysMin.bmp", L"最小化"},
    {CMainFrameWnd::kMenuId, L"Common/SysMenu.bmp", L"菜单选项"},
    {CMainFrameWnd::kSettingsId, L"Common/Sysset.bmp", L"设置"},
};

}  // namespace

CMainFrameWnd::CMainFrameWnd() {
  m_lobbyLink = MakeLobbyLink(m_lobby);
  m_core = std::make_unique<MainFrameCore>(this, nullptr, *m_lobbyLink, m_prompt);
}

CMainFrameWnd::~CMainFrameWnd() {
  m_whatNew.reset();
  m_about.reset();
  // The window goes first: its last messages still find the core.
  if (m_hWnd) DestroyWindow();
  m_core.reset();
  RemoveIcon();
  for (HICON* icon : {&m_icons[0], &m_icons[1], &m_trayIcon}) {
    if (*icon) DestroyIcon(*icon);
    *icon = nullptr;
  }
}

DWORD CMainFrameWnd::DialogStyle() const {
  // No system caption: the frame draws its own (its caption buttons, the tab
  // strip) and leaves moving and sizing to the window system through its
  // caption and its edges. The boxes keep it an application window with a
  // task-bar entry.
  return WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;
}

void CMainFrameWnd::OnClose() { DestroyWindow(); }

void CMainFrameWnd::OnDestroy() {
  if (m_core) m_core->CloseAllFrames();
  // The pages shown in windows of ours go before the web engine ends.
  CWebPageWnd::CloseAll();
  RemoveIcon();
  CDialog::OnDestroy();
}

void CMainFrameWnd::OnNcDestroy() {
  if (m_core) m_core->CloseAllFrames();
  CDialog::OnNcDestroy();
  // The main window is gone: the message loop ends with it.
  PostQuitMessage(0);
}

CSize CMainFrameWnd::InitialSize() const {
  if (!g_pAppConfig) return CSize(1024, 740);
  return CSize(g_pAppConfig->m_nWndWidth, g_pAppConfig->m_nWndHeight);
}

// The program's icon, drawn with the skin, at its two sizes. Set once the
// frame has painted: handing a window's icons to the display server (each
// size converted and sent whole) is work the first window need not wait for.
void CMainFrameWnd::SetProgramIcons() {
  const CString skin = GetSkinFolder();
  const wchar_t* names[2] = {L"Common/AppIcon.png", L"Common/AppIcon@2x.png"};
  for (int i = 0; i < 2; ++i) {
    if (!m_icons[i])
      m_icons[i] = static_cast<HICON>(LoadImageW(nullptr, skin + names[i], IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    if (m_icons[i]) SetIcon(m_icons[i], i == 1);
  }
}

void CMainFrameWnd::CreateCaptionButtons() {
  for (int i = 0; i < 5; ++i) {
    const CaptionButton& b = kCaptionButtons[i];
    m_buttons[i].Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 30, 30), this, b.id);
    m_buttons[i].SetBitmap(b.image, 4);
    m_buttons[i].SetToolTipText(b.tip);
  }
}

BOOL CMainFrameWnd::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadLobbyLogLevel();
  // A new client version since the last run: the what's-new prompt is shown
  // after the first sign-in. Its window (a layered picture drawn in full) is
  // made then, so that the first window does not wait for it.
  // The new version is written down once the frame has painted (a first
  // start's write of the registry file waits for the disk).
  // A first run records the version too, but nothing was upgraded: no
  // prompt says so.
  if (const ClientVersionChange change = CheckClientVersion(); change != ClientVersionChange::Same) {
    m_bVersionChanged = true;
    if (change == ClientVersionChange::Upgraded) m_whatNew = std::make_unique<CPromptWhatNew>();
  }
  m_caption = g_pAppConfig && !g_pAppConfig->m_strSiteName.IsEmpty() ? g_pAppConfig->m_strSiteName : CString(L"morvia");
  SetWindowText(m_caption);
  LoadPooledBitmap(ResolveSkinPath(L"common/mainbg.bmp"), &m_bmpBack);
  LoadPooledBitmap(ResolveSkinPath(L"common/logo.bmp"), &m_bmpLogo);

  CreateCaptionButtons();
  m_core->CreateTabStrip();
  m_core->TabStrip().SetTitleImage(&m_bmpLogo);
  m_balloon.Create(this);
  m_resourceUpdated = RegisterWindowMessageW(L"MorviaResourceUpdateSucced");

  // The lobby fills the content area below the caption strip; the hall list
  // is the lobby's left column.
  CRect client;
  GetClientRect(&client);
  m_lobby.CreateEx(0, nullptr, L"appHallWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                   CRect(2, kCaptionHeight, client.Width() - 2, client.Height() - 2), this,
                   static_cast<UINT>(::GetTickCount()));
  m_core->SetLobbyWindow(m_lobby.m_hWnd);
  m_hallList.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                      CRect(0, kHallListTop, kHallListWidth, client.Height() - 34), &m_lobby,
                      CLobbyListWnd::kControlId);
  m_lobby.SetFrameHooks(this);
  // The hall list's requests (open a node, search, the home page, a room
  // row's double click) and the about box go to the lobby and back here.
  m_hallList.SetOwner(&m_lobby);
  m_lobby.SetAboutHandler([this] { ShowAboutBox(); });
  m_core->onShownFrameClosed = [this] { m_lobby.ShowHallGuideOnce(); };
  OnSize(SIZE_RESTORED, client.Width(), client.Height());
  return TRUE;
}

void CMainFrameWnd::LayoutCaptionButtons(UINT type, int cx) {
  if (CBMPButton& max = m_buttons[1]; max.m_hWnd) {
    if (type == SIZE_MAXIMIZED) {
      max.SetBitmap(L"Common/SysMaxReStore.bmp", 4);
      max.UpdateToolTipText(L"还原");
    } else if (type == SIZE_RESTORED) {
      max.SetBitmap(L"Common/SysMax.bmp", 4);
      max.UpdateToolTipText(L"最大化");
    }
  }
  int x = cx - 5;
  for (CBMPButton& button : m_buttons) {
    if (!button.m_hWnd) continue;
    x -= 30;
    button.MoveWindow(x, 2, 30, 30);
  }
  CAppTabWnd& strip = m_core->TabStrip();
  strip.m_nStripWidth = x - 10;
  if (strip.m_hWnd) strip.LayoutItems();
}

void CMainFrameWnd::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (!m_core) return;
  if (type == SIZE_MINIMIZED) {
    m_bMinimized = true;
    return;
  }
  // Back from the task bar (whoever restored it: the window manager, the
  // tray, a caption button).
  if (m_bMinimized) {
    m_bMinimized = false;
    OnRestoredFromMinimised();
  }
  LayoutCaptionButtons(type, cx);
  m_core->PlaceContent(cx, cy);
  // The lobby places its hall list itself.
  if (m_lobby.m_hWnd && m_core->Shown() != m_lobby.m_hWnd) m_lobby.MoveWindow(2, kCaptionHeight, cx - 4, cy - 34);
  Invalidate(FALSE);
}

void CMainFrameWnd::OnPaint() {
  if (!m_firstPaintSeen) {
    m_firstPaintSeen = true;
    PostMessage(kFirstPaintedMessage);
  }
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC mem(&dc, &rc);
  mem.FillSolidRect(&rc, RGB(255, 255, 255));
  if (m_bmpBack.GetSafeHandle()) {
    const CSize s = m_bmpBack.GetSize();
    for (const platform::FramePiece& p :
         platform::NinePieces(SIZE{s.cx, s.cy}, SIZE{rc.Width(), rc.Height()}, {4, kCaptionHeight, 4, 13})) {
      const int w = p.target.right - p.target.left, h = p.target.bottom - p.target.top;
      const int sw = p.source.right - p.source.left, sh = p.source.bottom - p.source.top;
      if (w > 0 && h > 0 && sw > 0 && sh > 0)
        m_bmpBack.Draw(&mem, p.target.left, p.target.top, w, h, p.source.left, p.source.top, sw, sh);
    }
  }
  if (m_bmpLogo.GetSafeHandle()) {
    const CSize s = m_bmpLogo.GetSize();
    m_bmpLogo.DrawTransparent(&mem, 2, 2, s.cx, s.cy, 0);
  }
}

int CMainFrameWnd::EdgeAt(CPoint point) const {
  CRect client;
  ::GetClientRect(m_hWnd, &client);
  return FrameEdgeHit(point.x, point.y, client.Width(), client.Height(), ::IsZoomed(m_hWnd) != FALSE);
}

BOOL CMainFrameWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT cursor;
  ::GetCursorPos(&cursor);
  ScreenToClient(&cursor);
  LPCWSTR shape = IDC_ARROW;
  switch (EdgeAt(cursor)) {
    case HTLEFT:
    case HTRIGHT:
      shape = IDC_SIZEWE;
      break;
    case HTTOP:
    case HTBOTTOM:
      shape = IDC_SIZENS;
      break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      shape = IDC_SIZENWSE;
      break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      shape = IDC_SIZENESW;
      break;
    default:
      return CDialog::OnSetCursor(wnd, hitTest, message);
  }
  ::SetCursor(::LoadCursorW(nullptr, shape));
  return TRUE;
}

void CMainFrameWnd::OnLButtonDown(UINT flags, CPoint point) {
  // The edges size the window through the window system.
  if (const int edge = EdgeAt(point); edge != HTNOWHERE) {
    SendMessage(WM_NCLBUTTONDOWN, edge, MAKELPARAM(point.x, point.y));
    return;
  }
  if (point.y < kCaptionHeight && !::IsZoomed(m_hWnd)) {
    PostMessage(WM_SYSCOMMAND, 0xF012, 0);
    return;
  }
  CDialog::OnLButtonDown(flags, point);
}

void CMainFrameWnd::OnLButtonDblClk(UINT flags, CPoint point) {
  if (point.y < kCaptionHeight) {
    PostMessage(WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
    return;
  }
  CDialog::OnLButtonDblClk(flags, point);
}

BOOL CMainFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kMinimizeId:
      PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return TRUE;
    case kMaximizeId:
      PostMessage(WM_SYSCOMMAND, ::IsZoomed(m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
      return TRUE;
    case kCloseId:
      OnExitPrompt();
      return TRUE;
    case kSettingsId:
      if (m_lobby.m_hWnd) m_lobby.PostMessage(WM_COMMAND, 32795, 0);
      return TRUE;
    case kMenuId:
      ShowMenu();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

void CMainFrameWnd::ShowMenu() {
  CMenuXP menu;
  menu.AppendText(10007, L"个人设置");
  menu.AppendText(10004, L"系统设置");
  menu.AppendText(10005, L"代理登录");
  menu.AppendText(10006, L"用户中心");
  menu.AppendText(10008, L"排行榜");
  menu.AppendText(10009, L"切换网络线路");
  menu.AppendText(10002, L"关于软件");
  CRect button;
  m_buttons[3].GetWindowRect(&button);
  const UINT command = menu.TrackPopupMenu(TPM_RETURNCMD, button.left, button.bottom, this);
  if (!m_lobby.m_hWnd) return;
  switch (command) {
    case 10007:
      m_lobby.PostMessage(WM_COMMAND, 32794, 0);
      break;
    case 10004:
      m_lobby.PostMessage(WM_COMMAND, 32795, 0);
      break;
    case 10005:
      m_lobby.PostMessage(framemsg::WM_LOBBY_OPENURL, 0, 4);
      break;
    case 10006:
      m_lobby.PostMessage(framemsg::WM_LOBBY_USERCENTER, 0, 0);
      break;
    case 10008:  // the site's rank lists
      m_lobby.PostMessage(WM_COMMAND, 1131, 0);
      break;
    case 10009:  // the other network class (telecom or netcom), signed in again
      m_lobby.PostMessage(WM_COMMAND, kCmdSwitchNetwork, 0);
      break;
    case 10002:
      // The lobby shows the about box (it comes back here).
      m_lobby.PostMessage(framemsg::WM_LOBBY_ABOUT, 0, 0);
      break;
    default:
      break;
  }
}

void CMainFrameWnd::OnExitPrompt() {
  CExitSettingDlg prompt(m_core->FrameShown() ? 0 : 1);
  const INT_PTR result = prompt.DoModal();
  m_core->CarryOutExitChoice(static_cast<int>(result));
}

void CMainFrameWnd::ShowAboutBox() {
  if (!m_about) m_about = std::make_unique<CVersionDlg>();
  if (!m_about->m_hWnd) {
    m_about->SetLobbyWindow(m_lobby.m_hWnd);
    m_about->SetAgreementUrl(m_lobby.Settings().GetValue(L"Licence"));
    m_about->Create(100, nullptr);
  }
  m_about->ShowWindow(SW_SHOW);
}

void CMainFrameWnd::EnableLobbyControls(BOOL enable) {
  if (m_lobby.m_hWnd) m_lobby.EnableWindow(enable);
  for (CBMPButton* b : {&m_buttons[3], &m_buttons[4]})
    if (b->m_hWnd) b->EnableWindow(enable);
}

void CMainFrameWnd::ShowMainWindow() {
  ShowWindow(::IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
  ::SetForegroundWindow(m_hWnd);
}

void CMainFrameWnd::OnTrayNotify(WPARAM id, LPARAM mouse) {
  // Not ours, or a modal skinned dialog is up: ignored.
  if (id != kTrayIconId || CSkinDlg::GetModalCount() > 0) return;
  if (mouse == WM_LBUTTONDOWN || mouse == WM_LBUTTONDBLCLK) {
    if (m_lobby.GetSessionKeyText().IsEmpty()) {
      m_lobby.ReshowLoginDialog();
      return;
    }
    ShowMainWindow();
    return;
  }
  if (mouse != WM_RBUTTONDOWN) return;
  CMenuXP menu;
  for (const TrayMenuItem& item : TrayMenuItems(m_bSignedIn)) {
    if (item.id == 0)
      menu.AppendSeparator();
    else
      menu.AppendText(item.id, item.text);
  }
  ::SetForegroundWindow(m_hWnd);
  POINT at;
  ::GetCursorPos(&at);
  const UINT command = menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, this);
  switch (command) {
    case 10000:
      PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case 10001:
      if (m_lobby.m_hWnd) m_lobby.PostMessage(WM_COMMAND, 32783, 0);
      break;
    case 10002:
      if (m_lobby.m_hWnd) m_lobby.PostMessage(framemsg::WM_LOBBY_ABOUT, 0, 0);
      break;
    case 10003:
      if (m_lobby.m_hWnd) m_lobby.PostMessage(framemsg::WM_LOBBY_OPENURL, 0, 1);
      break;
    case 10004:
      if (m_lobby.m_hWnd) m_lobby.PostMessage(WM_COMMAND, 32795, 0);
      break;
    case 10007:
      if (m_lobby.m_hWnd) m_lobby.PostMessage(WM_COMMAND, 32794, 0);
      break;
    case 10010:
      ShowMainWindow();
      break;
    default:
      break;
  }
}

void CMainFrameWnd::SetUserTrayTip(const TUserData& user) {
  CString tip;
  tip.Format(L"%s（2014）\r\nID号：%s \r\n昵称：%s", m_caption.GetString(), user.idText.GetString(),
             user.nickname.GetString());
  SetTooltipText(tip.GetString());
}

void CMainFrameWnd::SetUserCaption(const TUserData& user) {
  CString caption;
  caption.Format(L"%s - %s", m_caption.GetString(), user.idText.GetString());
  SetWindowText(caption);
}

LRESULT CMainFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Without a core (a creation that failed half-way) only the default runs.
  if (!m_core) return CDialog::WindowProc(message, wParam, lParam);
  if (m_core->HandleMessage(message, wParam, lParam, &result)) return result;
  switch (message) {
    case kBalloonTipMessage:
      // Sent by room panels: a point in screen coordinates and a text.
      if (m_balloon.m_hWnd && wParam && lParam)
        m_balloon.ShowTip(*reinterpret_cast<const POINT*>(wParam), reinterpret_cast<const wchar_t*>(lParam));
      return 0;
    case kLobbyCommandMessage:
      if (wParam == 1 && m_lobby.m_hWnd) m_lobby.PostMessage(WM_COMMAND, 32794, 0);
      if (wParam == 2 && m_lobby.m_hWnd) m_lobby.PostMessage(WM_COMMAND, 32795, 4);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const LRESULT r = CDialog::WindowProc(message, wParam, lParam);
      POINT cursor;
      ::GetCursorPos(&cursor);
      ScreenToClient(&cursor);
      if (cursor.y >= 0 && cursor.y < 34)
        for (const auto& [hwnd, frame] : m_core->Registry().Frames())
          if (frame) frame->SetData(L"AJUST_TOOLBAR_AND_CHARM", nullptr);
      return r;
    }
    default:
      break;
  }
  if (m_resourceUpdated && message == m_resourceUpdated) {
    for (const auto& [hwnd, frame] : m_core->Registry().Frames()) ::PostMessageW(hwnd, message, wParam, lParam);
    return 1;
  }
  if (message == WM_MAINFRAME_TRAYNOTIFY) {
    OnTrayNotify(wParam, lParam);
    return 0;
  }
  if (message == WM_MAINFRAME_TRAYICON) {
    SetTrayIcon(reinterpret_cast<HICON>(wParam));
    return 0;
  }
  if (message == kFirstPaintedMessage) {
    ReadAfterPaintPicturesAhead();
    if (m_bVersionChanged) StoreClientVersion();
    PostMessage(kProgramIconsMessage);
    return 0;
  }
  if (message == kProgramIconsMessage) {
    SetProgramIcons();
    // The tray icon: the site's logo (unless one was set already), the
    // site's name as its tip. Added after the first paint: asking the
    // desktop for its notification area is a round trip the first window
    // does not wait for.
    if (!m_trayIcon)
      m_trayIcon = static_cast<HICON>(
          LoadImageW(nullptr, GetSkinFolder() + (g_pAppConfig ? g_pAppConfig->m_strSiteId : CString()) + L"/logo.ico",
                     IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    AddIcon(m_hWnd, m_caption.GetString(), m_trayIcon ? m_trayIcon : m_icons[0]);
    return 0;
  }
  if (message == kWhatsNewUrlMessage) {
    // The what's-new page's address, as an owned text.
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    if (!text)
      if (std::unique_ptr<std::wstring> wide = platform::TakePayload<std::wstring>(lParam))
        text = std::make_unique<CString>(wide->c_str());
    if (text && m_whatNew) m_whatNew->SetLinkUrl(*text);
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CMainFrameWnd::PreTranslateMessage(MSG* msg) {
  if (m_balloon.m_hWnd) m_balloon.RelayEvent(msg);
  // Enter never ends the main window; the controls inside keep theirs
  // (the login dialog and the search box act on it).
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && msg->hwnd == m_hWnd) return TRUE;
  if (m_core && m_core->TakeEscape(*msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

// ---- the lobby's calls --------------------------------------------------------------------

void CMainFrameWnd::FillRoomTree(const RoomTreeNode& root) { m_hallList.FillTree(root); }
void CMainFrameWnd::ClearRoomTree() { m_hallList.ClearTree(); }
void CMainFrameWnd::OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) {
  m_core->RoomEntry().OnRoomAddressAnswer(std::move(envelope));
}
void CMainFrameWnd::OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) {
  m_core->RoomEntry().OnGameInfoAnswer(std::move(envelope));
}
void CMainFrameWnd::OnSignInCompleted(const TUserData& user) {
  m_bSignedIn = true;
  ShowWindow(SW_MAXIMIZE);
  EnableLobbyControls(TRUE);
  ShowMainWindow();
  OnOwnUserChanged(user);
  ShowWhatNewPrompt();
  // Signed in again while rooms stay open: their next logins take the new
  // session's keys.
  m_core->RoomEntry().RenewOpenRooms();
}

void CMainFrameWnd::OnRestoredFromMinimised() {
  // Signed out: the login dialog comes back with the frame; the open frames
  // learn that they show again.
  if (m_lobby.m_hWnd && !m_lobby.IsSignedIn()) m_lobby.ReshowLoginDialog();
  if (m_lobby.m_hWnd) m_lobby.Prompts().ReshowPrompts();
  for (const auto& [hwnd, frame] : m_core->Registry().Frames()) ::PostMessageW(hwnd, WM_ROOM_FRAMESHOWN, 1, 0);
}

void CMainFrameWnd::ShowWhatNewPrompt() {
  // Once, after the first sign-in of the new version, at the foot of the
  // screen's right side.
  if (!m_whatNew || m_bWhatNewShown) return;
  m_bWhatNewShown = true;
  if (!m_whatNew->m_hWnd && !m_whatNew->CreatePrompt(this)) {
    m_whatNew.reset();
    return;
  }
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  m_whatNew->MoveWindow(area.right - m_whatNew->m_nWidth - 8, area.bottom - m_whatNew->m_nHeight - 8,
                        m_whatNew->m_nWidth, m_whatNew->m_nHeight);
  m_whatNew->UpdateLayered();
  m_whatNew->ShowWindow(SW_SHOWNOACTIVATE);
}
void CMainFrameWnd::ShowHallHome(const CString& sessionKeyText) { m_hallList.ShowHallHome(sessionKeyText); }
void CMainFrameWnd::OnOwnUserChanged(const TUserData& user) {
  // The user as the sign-in has it now (the lobby's copy follows after).
  SetUserCaption(user);
  SetUserTrayTip(user);
  if (m_lobby.m_hWnd) m_lobby.Invalidate(FALSE);  // the personal panel
}
void CMainFrameWnd::CloseAllFrames() {
  m_core->CloseRoomFrames();
  m_core->CloseAllFrames();
}
void CMainFrameWnd::OnSignedOut() {
  m_bSignedIn = false;
  // The last user's pages (they carry her session) are not left to the next.
  CWebPageWnd::CloseAll();
  // The last user's rooms are not shown to the next one.
  m_hallList.ClearTree();
  if (m_hallList.m_hWnd) m_hallList.Invalidate(FALSE);
  EnableLobbyControls(FALSE);
  SetWindowText(GetAppString(10012).IsEmpty() ? m_caption : GetAppString(10012));
  // Nor her id and nickname in the tray's tip: the site's name, as at start.
  SetTooltipText(m_caption.GetString());
}
void CMainFrameWnd::EnterRoomByLink(const CString& query) { m_core->RoomEntry().EnterRoomByLink(query); }
bool CMainFrameWnd::OpenGameFrame(int gameId, const CString& url, const CString& name) {
  return m_core->RoomEntry().OpenGameFrame(gameId, url, name);
}
