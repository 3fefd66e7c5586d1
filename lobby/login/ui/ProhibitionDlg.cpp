/*
 * Builds a dialog with a web view above an answer button and points the view at an address made
 * from the configuration and the user index. OnInitDialog creates both controls, starts the page
 * and places the window; OnSize puts the controls back on the same fixed rectangles, and OnCommand
 * ends the dialog when the button is pressed.
 */
#include "login/ui/ProhibitionDlg.h"

#include "core/AppConfig.h"

namespace {

// The page under the caption, the answer button below it (a web view is a
// window of its own: a button over it would be hidden).
const CRect kViewRect(2, 32, 302, 222);

}  // namespace

CString CProhibitionDlg::PageAddress(const CString& userIdx) {
  // Without a user or a configuration object the address is empty, and OnInitDialog then stays on
  // about:blank.
  if (userIdx.IsEmpty() || !g_pAppConfig) return CString();
  const CString base = g_pAppConfig->GetValue(L"chkuser");
  return base.IsEmpty() ? CString() : base + userIdx;
}

BOOL CProhibitionDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(L"系统提示");
  SetWindowText(L"系统提示");
  m_btnOk.SetBitmap(L"Common/defaultButton.bmp", 4);
  m_btnOk.Create(nullptr, GetAppString(10048), WS_CHILD | WS_VISIBLE, CRect(105, 230, 170, 253), this, kOkId);
  m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, kViewRect, this, 0);
  m_view.Navigate(L"about:blank");
  if (const CString page = PageAddress(m_strUser); !page.IsEmpty()) m_view.Navigate(page);
  CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  if (m_pParentWnd && m_pParentWnd->GetSafeHwnd()) m_pParentWnd->GetWindowRect(&area);
  // Centred on the parent, or on the screen without one: a parent 1000 wide at left 200 gives 200
  // + (1000 - 304) / 2 = 548.
  MoveWindow(area.left + (area.Width() - 304) / 2, area.top + (area.Height() - 300) / 2, 304, 300);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return TRUE;
}

void CProhibitionDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  if (m_view.m_hWnd) m_view.MoveWindow(kViewRect.left, kViewRect.top, kViewRect.Width(), kViewRect.Height());
  if (m_btnOk.m_hWnd) m_btnOk.MoveWindow(105, 230, 65, 23);
}

BOOL CProhibitionDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kOkId) {
    EndDialog(IDOK);
    return TRUE;
  }
  return CLobbyBaseDlg::OnCommand(wParam, lParam);
}
