/*
 * Each window here creates its web view once it exists itself, and keeps the view fitted as its
 * size changes. The dialogs share one base: an address set early waits in m_url until OnInitDialog
 * loads it, while a later Navigate goes straight to the view. A page command arrives as
 * WM_HTML_COMMAND with a text the handler takes over, and a matching one posts WM_CLOSE. Two free
 * functions split a toolbar site value and work out a page's place.
 */
#include "WebDialogs.h"

#include <algorithm>

#include <cwchar>
#include <vector>

#include <HtmlCtrl.h>
#include <platform/dc.h>
#include <platform/messages.h>

#include "web/PageCommand.h"

namespace games {

namespace {
constexpr DWORD kViewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The value after `key` in a command text, up to the next "&" (or the end).
CString ValueAfter(const CString& text, const wchar_t* key) {
  // The key carries its own "=": in "close=1&x=2" the key "close=" reads from position 6 to the
  // "&" at 7 and gives "1". A missing key and an empty value both give an empty string.
  const int at = text.Find(key);
  if (at < 0) return CString();
  const int from = at + static_cast<int>(wcslen(key));
  const int end = text.Find(L'&', from);
  return end < 0 ? text.Mid(from) : text.Mid(from, end - from);
}

// Decimal conversion as the pages' values are read: what is not a number is 0.
int ToInt(const CString& text) { return static_cast<int>(std::wcstol(text.GetString(), nullptr, 10)); }
}  // namespace

// ---------------------------------------------------------- level page --

CGradeInfoPage::CGradeInfoPage() = default;

CGradeInfoPage::~CGradeInfoPage() {
  m_view.reset();
  if (m_hWnd) DestroyWindow();
}

BOOL CGradeInfoPage::Create(const RECT& rect) {
  // Without WS_VISIBLE the new window stays hidden until StartHideTimer shows it. The view is made
  // only afterwards, so OnSize must cope with a null m_view.
  if (!CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, nullptr, L"", WS_POPUP, rect, nullptr, 0)) return FALSE;
  m_view = std::make_unique<CHtmlCtrl>();
  const CRect rc(rect);
  m_view->Create(kViewStyle, CRect(2, 2, rc.Width() - 2, rc.Height() - 2), this, 1);
  m_view->Navigate(L"about:blank");
  return TRUE;
}

void CGradeInfoPage::Navigate(const CString& url) {
  if (m_view) m_view->Navigate(url);
}

void CGradeInfoPage::StartHideTimer() {
  KillTimer(kHideTimer);
  ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
  SetTimer(kHideTimer, 100, nullptr);
}

void CGradeInfoPage::OnHideTick() {
  if (!IsWindowVisible()) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  CRect rc;
  GetClientRect(&rc);
  // The cursor position is in screen coordinates, so the client rectangle must be converted before
  // the two are compared.
  ClientToScreen(&rc);
  if (!rc.PtInRect(cursor)) {
    KillTimer(kHideTimer);
    ShowWindow(SW_HIDE);
  }
}

LRESULT CGradeInfoPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kHideTimer) {
    OnHideTick();
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

void CGradeInfoPage::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // Keeps the 2-pixel margin from Create, where OnPaint's frame shows: a 200 x 100 client gets a
  // 196 x 96 view.
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(2, 2, cx - 4, cy - 4, TRUE);
}

void CGradeInfoPage::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  CBrush frame;
  frame.CreateSolidBrush(RGB(76, 137, 192));
  dc.FrameRect(&rc, &frame);
}

// ------------------------------------------------------------ web views --

CWebViewDlg::CWebViewDlg(CWnd* parent, int width, int height, const CString& caption, bool plainView)
    : CBaseDlg(parent, width, height), m_plain(plainView) {
  SetCaption(caption);
}

CWebViewDlg::~CWebViewDlg() {
  m_view.reset();
  if (m_hWnd) DestroyWindow();
}

BOOL CWebViewDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_view = std::make_unique<CHtmlCtrl>();
  // The red packet's pages show without scroll bars.
  if (m_plain) m_view->m_bHideScrollBar = TRUE;
  CRect rc;
  GetClientRect(&rc);
  m_view->Create(kViewStyle, Place(rc.Width(), rc.Height()), this, ViewId());
  // m_commandOwner is read only here, so SetCommandOwner has to come before the dialog is
  // initialised.
  m_view->SetOwner(m_commandOwner ? m_commandOwner : GetSafeHwnd());
  m_view->Navigate(m_url.IsEmpty() ? CString(L"about:blank") : m_url);
  return TRUE;
}

void CWebViewDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(Place(cx, cy), TRUE);
}

void CWebViewDlg::Navigate(const CString& url) {
  m_url = url;
  if (m_view && m_view->GetSafeHwnd()) m_view->Navigate(url);
}

// --------------------------------------------------------------- upload --

LRESULT CUploadRoomPicDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_COMMAND && static_cast<int>(wParam) == skin::web::kPageClose) {
    // The text now belongs to this handler and is freed on return. Other messages reach the base
    // with their lParam untouched.
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    if (text && text->Find(L"close=") >= 0 && ToInt(ValueAfter(*text, L"close=")) == 1) {
      if (m_notify) ::PostMessageW(m_notify, WM_USER + 171, 0, 0);
      // Posted, not sent, so this handler finishes first; the inherited OnClose then hides the
      // dialog without destroying it.
      PostMessage(WM_CLOSE);
    }
    return 0;
  }
  return CWebViewDlg::WindowProc(message, wParam, lParam);
}

// --------------------------------------------------------------- rating --

BOOL CVoteScore::OnInitDialog() {
  CWebViewDlg::OnInitDialog();
  if (m_view) m_view->HideScrollBar();
  return TRUE;
}

LRESULT CVoteScore::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HTML_COMMAND && static_cast<int>(wParam) == skin::web::kPageCloseWnd) {
    std::unique_ptr<CString> text = platform::TakePayload<CString>(lParam);
    // "closewnd=OK" counts as well. Any other value leaves the window open, though the command is
    // still consumed.
    if (text && ValueAfter(*text, L"closewnd=").CompareNoCase(L"ok") == 0) PostMessage(WM_CLOSE);
    return 0;
  }
  return CWebViewDlg::WindowProc(message, wParam, lParam);
}

// --------------------------------------------------------- tool pages --

std::optional<ToolPageSpec> ParseToolPageValue(const CString& value) {
  std::vector<CString> fields;
  int from = 0;
  // Empty fields are kept: "u;;" gives three fields and a 0 x 0 size, while "u;350" gives two and
  // so no result. Fields after the third are ignored.
  for (;;) {
    const int at = value.Find(L';', from);
    fields.push_back(at < 0 ? value.Mid(from) : value.Mid(from, at - from));
    if (at < 0) break;
    from = at + 1;
  }
  if (fields.size() < 3) return std::nullopt;
  return ToolPageSpec{fields[0], ToInt(fields[1]), ToInt(fields[2])};
}

CRect CentredToolPagePlace(const RECT& parent, int width, int height, const RECT& workArea) {
  // For a toolbar at 400 to 900 across and 640 to 670 down, a 350 x 400 page gets left 475 and top
  // 455. With a work area ending at 770, the top then moves up to 370.
  int left = parent.left + (parent.right - parent.left - width) / 2;
  int top = parent.top + (parent.bottom - parent.top - height) / 2;
  // The right and bottom edges first, so that a page larger than the area
  // keeps its caption and close button on the screen.
  left = std::max<int>(std::min<int>(left, workArea.right - width), workArea.left);
  top = std::max<int>(std::min<int>(top, workArea.bottom - height), workArea.top);
  return CRect(left, top, left + width, top + height);
}

}  // namespace games
