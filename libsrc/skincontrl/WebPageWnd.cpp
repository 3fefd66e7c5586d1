#include "WebPageWnd.h"

#include <set>

#include <platform/shellopen.h>
#include <QUrl>

#include "HtmlCtrl.h"
#include "core/AppConfig.h"
#include "uiskin/Logger.h"

namespace {

constexpr UINT kViewId = 100;

std::set<CWebPageWnd*>& OpenWindows() {
  static std::set<CWebPageWnd*> windows;
  return windows;
}
CWebPageWnd* g_last = nullptr;

}  // namespace

CWebPageWnd::CWebPageWnd() = default;

CWebPageWnd::~CWebPageWnd() {
  OpenWindows().erase(this);
  if (g_last == this) g_last = nullptr;
  m_view.reset();
  if (m_hWnd) DestroyWindow();
}

int CWebPageWnd::OpenCount() { return static_cast<int>(OpenWindows().size()); }
CWebPageWnd* CWebPageWnd::Last() { return g_last; }

BOOL CWebPageWnd::Open(const CString& url) {
  if (!m_hWnd) {
    const int w = 1000, h = 700;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    const CString title =
        g_pAppConfig && !g_pAppConfig->m_strSiteName.IsEmpty() ? g_pAppConfig->m_strSiteName : CString(L"morvia");
    if (!CreateEx(0, nullptr, title, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                  CRect(x, y, x + w, y + h), nullptr, 0))
      return FALSE;
    m_view = std::make_unique<CHtmlCtrl>();
    // An ordinary page: its links and commands are not ours to answer.
    m_view->m_bEnableCommands = FALSE;
    CRect client;
    GetClientRect(&client);
    if (!m_view->Create(WS_CHILD | WS_VISIBLE, client, this, kViewId)) {
      m_view.reset();
      DestroyWindow();
      return FALSE;
    }
    OpenWindows().insert(this);
    g_last = this;
  }
  m_view->Navigate(url);
  ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_hWnd);
  return TRUE;
}

void CWebPageWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_view && m_view->m_hWnd) m_view->MoveWindow(0, 0, cx, cy);
}

void CWebPageWnd::OnClose() { DestroyWindow(); }

void CWebPageWnd::PostNcDestroy() {
  OpenWindows().erase(this);
  if (g_last == this) g_last = nullptr;
  // The view's window went with ours: the objects go now.
  delete this;
}

BOOL OpenWebPage(const CString& address) {
  CString trimmed = address;
  trimmed.Trim();
  const QUrl url(QString::fromWCharArray(trimmed.GetString(), trimmed.GetLength()));
  if (trimmed.IsEmpty() || !url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
    LOGGER_WARN(L"web page: \"%s\" is not a web address; not opened", trimmed.GetString());
    return FALSE;
  }
  if (platform::OpenInDesktopBrowser(trimmed.GetString())) return TRUE;
  // No browser on this desktop: our own window. (Not the address: it may
  // carry the session key.)
  LOGGER_INFO(L"web page: no system browser; the page of %s opens in a window of the client",
              url.host().toStdWString().c_str());
  auto* window = new CWebPageWnd();
  if (!window->Open(trimmed)) {
    delete window;
    return FALSE;
  }
  return TRUE;
}
