/*
 * Covers an area with a translucent frameless dialog: opacity is set once at creation, ShowOver
 * positions the dialog and lets the veil take what lies under it, and OnPaint has the veil draw
 * that with the dialog's own background colour.
 */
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

void CAlphaDlg::ShowOver(const RECT& area) {
  if (!m_hWnd) return;
  MoveWindow(&area);
  // Comes after the move so that the veil works with the dialog's new position.
  m_veil.TakeUnder(*this);
  ShowWindow(SW_SHOW);
  Invalidate(FALSE);
}

void CAlphaDlg::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  // Where the screen composes the window's opacity shows what lies under it.
  const QWidget* w = GetWidget();
  const QColor colour = w ? w->palette().color(QPalette::Window) : QColor(Qt::lightGray);
  m_veil.Paint(*this, dc, rc.Width(), rc.Height(), RGB(colour.red(), colour.green(), colour.blue()), kAlpha);
}
