#include "AlphaDlg.h"

#include <QWidget>

#include <platform/dc.h>

BOOL CAlphaDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (QWidget* w = GetWidget()) w->setWindowFlag(Qt::FramelessWindowHint, true);
  const LONG ex = ::GetWindowLongW(m_hWnd, GWL_EXSTYLE);
  ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, ex ^ static_cast<LONG>(WS_EX_LAYERED));
  ::SetLayeredWindowAttributes(m_hWnd, 0, kAlpha, LWA_ALPHA);
  return TRUE;
}
