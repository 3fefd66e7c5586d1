#include "WebPageWnd.h"

#include <algorithm>
#include <set>
#include <vector>

#include <platform/owner.h>
#include <platform/shellopen.h>
#include <QUrl>

#include "FontCreator.h"
#include "HtmlCtrl.h"
#include "MemoryDC.h"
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

void CWebPageWnd::CloseAll() {
  // Each window deletes itself (and its page) as it goes.
  for (CWebPageWnd* window : std::vector<CWebPageWnd*>(OpenWindows().begin(), OpenWindows().end()))
    if (OpenWindows().count(window) && window->m_hWnd) window->DestroyWindow();
}

BOOL CWebPageWnd::Open(const CString& url) {
  if (!m_hWnd) {
    // Over the desktop, owned by nobody: it stands for the system's browser,
    // a program of its own, which the main frame may come above.
    if (!Create(0, platform::DesktopWindow())) return FALSE;
    const CString title =
        g_pAppConfig && !g_pAppConfig->m_strSiteName.IsEmpty() ? g_pAppConfig->m_strSiteName : CString(L"morvia");
    SetWindowText(title);
    const int w = InitialSize().cx, h = InitialSize().cy;
    MoveWindow((GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h);
    m_close.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(w - 35, 2, w - 5, 32), this, kCloseId);
    m_close.SetBitmap(L"Common/SysClose.bmp", 4);
    m_close.SetToolTipText(L"关闭");
    m_view = std::make_unique<CHtmlCtrl>();
    // An ordinary page: its links and commands are not ours to answer.
    m_view->m_bEnableCommands = FALSE;
    if (!m_view->Create(WS_CHILD | WS_VISIBLE, CRect(0, kCaptionHeight, w, h), this, kViewId)) {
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
  if (m_view->GetSafeHwnd()) ::SetFocus(m_view->GetSafeHwnd());
  return TRUE;
}

void CWebPageWnd::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  if (m_close.m_hWnd) m_close.MoveWindow(cx - 35, 2, 30, 30);
  if (m_view && m_view->m_hWnd) m_view->MoveWindow(0, kCaptionHeight, cx, std::max(0, cy - kCaptionHeight));
  Invalidate(FALSE);
}

void CWebPageWnd::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  const CRect band(0, 0, rc.Width(), kCaptionHeight);
  CMemoryDC dc(&paint, &band);
  dc.FillSolidRect(&band, RGB(0x3B, 0x8B, 0xD4));
  HGDIOBJ oldFont = dc.SelectObject(CFontCreator::Instance()->Bold12());
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldColor = dc.SetTextColor(RGB(255, 255, 255));
  CRect text(10, 0, band.right - 45, kCaptionHeight);
  dc.DrawText(GetWindowText(), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc.SetTextColor(oldColor);
  dc.SetBkMode(oldMode);
  dc.SelectObject(oldFont);
}

void CWebPageWnd::OnLButtonDown(UINT flags, CPoint point) {
  // The band is the caption: a press there moves the window.
  if (point.y < kCaptionHeight && !::IsZoomed(m_hWnd)) {
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    return;
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWebPageWnd::OnLButtonDblClk(UINT flags, CPoint point) {
  if (point.y < kCaptionHeight) {
    ShowWindow(::IsZoomed(m_hWnd) ? SW_RESTORE : SW_MAXIMIZE);
    return;
  }
  CDialog::OnLButtonDblClk(flags, point);
}

BOOL CWebPageWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kCloseId) {
    DestroyWindow();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CWebPageWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && m_hWnd &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    // Closed once the key's delivery is over (the page that had the key
    // goes with the window).
    PostMessage(WM_CLOSE);
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CWebPageWnd::OnCancel() { DestroyWindow(); }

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
