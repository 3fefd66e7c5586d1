#include "TipsWnd.h"

#include <platform/dc.h>

void CTipsWnd::Render(int width) {
  if (m_name.IsEmpty()) return;
  m_renderWidth = width;
  if (GetSafeHwnd()) Invalidate(FALSE);
}

void CTipsWnd::OnSize(UINT type, int cx, int cy) {
  Render(cx);
  CWnd::OnSize(type, cx, cy);
}

void CTipsWnd::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  if (m_name.IsEmpty()) return;
  dc.FillSolidRect(&rc, RGB(255, 246, 214));
  dc.Draw3dRect(&rc, RGB(240, 190, 90), RGB(240, 190, 90));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  CRect text(rc.left + 65, rc.top, rc.right - 20, rc.bottom);
  dc.DrawText(Greeting() + m_name + Applause(), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}
