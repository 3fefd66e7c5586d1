/*
 * Shows a web page in a fixed-size room dialog: OnInitDialog creates the view blank, and Load then
 * sends it to the address from SetUrl or, if that is empty, from the site configuration.
 */
#include "IconDlg.h"

#include "HtmlCtrl.h"
#include "core/AppConfig.h"

CIconDlg::CIconDlg(CWnd* parent) : CBaseDlg(parent, 330, 600) { SetCaption(L"图标说明"); }

CIconDlg::~CIconDlg() {
  if (m_hWnd) DestroyWindow();
  m_view.reset();
}

BOOL CIconDlg::OnInitDialog() {
  CBaseDlg::OnInitDialog();
  SetWindowText(GetCaption());
  m_view = std::make_unique<CHtmlCtrl>();
  CRect rc;
  GetClientRect(&rc);
  m_view->Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                 CRect(4, 33, rc.Width() - 4, rc.Height() - 13), this, 1);
  m_view->Navigate(L"about:blank");
  return TRUE;
}

void CIconDlg::OnSize(UINT type, int cx, int cy) {
  CBaseDlg::OnSize(type, cx, cy);
  // Keeps the margins of OnInitDialog: 4 at each side, 33 above and 13 below.
  if (m_view && m_view->GetSafeHwnd()) m_view->MoveWindow(4, 33, cx - 8, cy - 46, TRUE);
}

CString CIconDlg::PageUrl() const {
  if (!m_url.IsEmpty()) return m_url;
  return g_pAppConfig ? g_pAppConfig->GetValue(L"levelico") : CString();
}

// Does nothing before the view exists, so call it after creation.
void CIconDlg::Load() {
  const CString url = PageUrl();
  if (m_view && m_view->GetSafeHwnd() && !url.IsEmpty()) m_view->Navigate(url);
}
