/*
 * Gives a page dialog its caption and a child web view that starts on a blank page, and refits the
 * view when the dialog is resized.
 */
#include "login/ui/LobbyPageDlg.h"

void CLobbyPageDlg::InitPage(const wchar_t* caption) {
  CLobbyBaseDlg::OnInitDialog();
  SetCaption(caption);
  SetWindowText(caption);
  m_view.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(), this, kViewId);
  m_view.SetOwner(this);
  m_view.Navigate(L"about:blank");
}

void CLobbyPageDlg::OnSize(UINT type, int cx, int cy) {
  CLobbyBaseDlg::OnSize(type, cx, cy);
  // A dialog of 522 x 420 gets a view of 514 x 385.
  if (m_view.m_hWnd) m_view.MoveWindow(3, 32, cx - 8, cy - 35);
}
