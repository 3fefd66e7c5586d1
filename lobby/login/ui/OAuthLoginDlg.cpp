#include "login/ui/OAuthLoginDlg.h"

#include <chrono>

#include "lobby/LobbyRouter.h"
#include "uiskin/Logger.h"

namespace {

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

COAuthLoginDlg::COAuthLoginDlg(oauth::Provider provider, HWND lobby, oauth::LoginWatch::Clock clock)
    : m_provider(provider), m_lobby(lobby), m_watch(provider, clock ? std::move(clock) : &SteadyMs) {}

COAuthLoginDlg::~COAuthLoginDlg() = default;

CSize COAuthLoginDlg::InitialSize() const {
  return m_provider == oauth::Provider::QQ ? CSize(554, 355) : CSize(422, 330);
}

UINT COAuthLoginDlg::ResultMessage() const {
  return m_provider == oauth::Provider::QQ ? lobbymsg::WM_LOBBY_QQRESULT : lobbymsg::WM_LOBBY_RENRENRESULT;
}

UINT COAuthLoginDlg::ClosedMessage() const {
  return m_provider == oauth::Provider::QQ ? lobbymsg::WM_LOBBY_QQCLOSED : lobbymsg::WM_LOBBY_RENRENCLOSED;
}

BOOL COAuthLoginDlg::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  SetWindowText(m_provider == oauth::Provider::QQ ? L"QQ登录" : L"人人网登录");
  // The sign-in pages are the provider's: they run their own scripts and
  // forms, and nothing they navigate to is a command of ours.
  m_view.m_bEnableCommands = FALSE;
  m_view.m_bHideScrollBar = m_provider == oauth::Provider::Renren;
  // An embedded sign-in browser: no browser menu, not even over selected
  // text, and a page that asks for a window of its own gets none (the
  // address is noted, not opened).
  m_view.m_bNoMenu = TRUE;
  m_view.SetNewWindowHandler([](const QUrl& url) {
    LOGGER_INFO("sign-in page asked for a window of its own at %s; not opened", url.host().toUtf8().constData());
  });
  m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(), this, kViewId);
  m_btnClose.SetBitmap(L"Login/QQLogin_Close_Btn.bmp", 4);
  m_btnClose.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(), this, kCloseId);
  m_btnClose.SetWindowText(L"");
  CRect rc;
  GetClientRect(&rc);
  OnSize(0, rc.Width(), rc.Height());
  return TRUE;
}

void COAuthLoginDlg::Navigate(const CString& url) {
  m_view.Navigate(url);
  SetTimer(kWatchTimer, static_cast<UINT>(oauth::kWatchPeriodMs), nullptr);
  m_watch.Start();
}

void COAuthLoginDlg::CheckPage(const std::wstring& text) {
  const oauth::LoginWatch::Tick tick = m_watch.OnTimer(text);
  for (int result : tick.posts) {
    if (::IsWindow(m_lobby)) ::PostMessage(m_lobby, ResultMessage(), 0, result);
  }
  if (tick.hide) ShowWindow(SW_HIDE);
  if (!m_watch.Running()) KillTimer(kWatchTimer);
}

void COAuthLoginDlg::OnTimer(UINT_PTR id) {
  if (id != kWatchTimer) return CSkinDlg::OnTimer(id);
  // The page's whole source (the provider's markers may stand anywhere in
  // it) is read asynchronously; the watch looks at the latest answer, as the
  // page may change between two periods anyway.
  std::weak_ptr<std::wstring> page = m_page;
  m_view.GetPageSource([page](const CString& source) {
    if (auto p = page.lock()) *p = std::wstring(source.GetString());
  });
  CheckPage(*m_page);
}

BOOL COAuthLoginDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Escape and the window's close come as IDCANCEL: they close the dialog as
  // its close button does, so the lobby hears it and gives the login dialog
  // its controls back (a dialog only hidden left them greyed).
  if (LOWORD(wParam) == kCloseId || LOWORD(wParam) == IDCANCEL) {
    KillTimer(kWatchTimer);
    m_view.Navigate(L"about:blank");  // stops the provider's page
    if (::IsWindow(m_lobby)) ::PostMessage(m_lobby, ClosedMessage(), 0, 0);
    return TRUE;
  }
  return CSkinDlg::OnCommand(wParam, lParam);
}

void COAuthLoginDlg::OnSize(UINT type, int cx, int cy) {
  CSkinDlg::OnSize(type, cx, cy);
  if (m_view.m_hWnd) m_view.MoveWindow(1, 1, cx - 2, cy - 2);
  if (m_btnClose.m_hWnd) {
    const bool qq = m_provider == oauth::Provider::QQ;
    m_btnClose.MoveWindow(cx - (qq ? 29 : 36), 2, qq ? 24 : 25, 25);
    ::SetWindowPos(m_btnClose.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // above the view
  }
}

void COAuthLoginDlg::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, 0xFFFFFF);
  dc.Draw3dRect(&rc, kFrameColour, kFrameColour);
}

void COAuthLoginDlg::OnDestroy() {
  KillTimer(kWatchTimer);
  CSkinDlg::OnDestroy();
}
