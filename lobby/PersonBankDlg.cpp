/*
 * Hosts a web view below the dialog's caption and keeps it on one stored address, which can be set
 * before the window exists and is then loaded by OnInitDialog.
 */
#include "PersonBankDlg.h"

BOOL CPersonBankExDlg::OnInitDialog() {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(L"个人银行");
  SetWindowText(L"个人银行");
  m_view.m_bHideScrollBar = TRUE;
  m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(2, 32, 332, 292), this, 0);
  m_view.SetOwner(this);
  m_view.Navigate(L"about:blank");
  m_view.Navigate(m_strUrl);
  return TRUE;
}

void CPersonBankExDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  // The same 330 by 260 area as at creation, whatever cx and cy are.
  if (m_view.m_hWnd) m_view.MoveWindow(2, 32, 330, 260);
}

bool CPersonBankExDlg::SetAddress(const CString& address) {
  if (address == m_strUrl) return false;
  m_strUrl = address;
  if (m_view.m_hWnd) m_view.Navigate(m_strUrl);
  return true;
}
