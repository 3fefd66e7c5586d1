#include "BmpProgressCtrl.h"

#include "BitmapPool.h"
#include "MemoryDC.h"

CBmpProgressCtrl::CBmpProgressCtrl() = default;
CBmpProgressCtrl::~CBmpProgressCtrl() = default;  // CBitmapEx detaches the pooled handles

BOOL CBmpProgressCtrl::SetBitmaps(LPCWSTR fillPath, LPCWSTR backgroundPath) {
  LoadPooledBitmap(CString(fillPath ? fillPath : L""), &m_bmpFill);
  LoadPooledBitmap(CString(backgroundPath ? backgroundPath : L""), &m_bmpBack);
  if (m_hWnd) {
    CRect rc;
    GetWindowRect(&rc);
    const int h = m_bmpBack.GetSafeHandle() ? m_bmpBack.GetSize().cy : 0;
    SetWindowPos(nullptr, 0, 0, rc.Width(), h, SWP_NOMOVE | SWP_NOZORDER);
  }
  return TRUE;
}

void CBmpProgressCtrl::OnPaint() {
  CPaintDC paint(this);
  if (!m_bmpBack.GetSafeHandle()) return;
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  const int w = rc.Width();
  const CSize back = m_bmpBack.GetSize();
  m_bmpBack.Draw(&dc, 0, 0, 2, back.cy, 0, 0, 0, 0);
  m_bmpBack.Draw(&dc, w - 2, 0, 2, back.cy, back.cx - 2, 0, 0, 0);
  m_bmpBack.DrawTransparentEx(&dc, 2, 0, w - 4, back.cy, RGB(255, 0, 255), 2, 0, back.cx - 4, back.cy);
  if (m_bmpFill.GetSafeHandle()) {
    const CSize fill = m_bmpFill.GetSize();
    m_bmpFill.Draw(&dc, 0, 0, 2, fill.cy, 0, 0, 0, 0);
    if (progress::DrawsRightCap(m_nPos)) m_bmpFill.Draw(&dc, w - 2, 0, 2, fill.cy, fill.cx - 2, 0, 0, 0);
    const int length = progress::FillLength(w, m_nPos);
    const int source = progress::FillSourceWidth(fill.cx, length);
    if (length > 0 && source > 0)
      m_bmpFill.DrawTransparentEx(&dc, 2, 0, length, fill.cy, RGB(255, 0, 255), 2, 0, source, fill.cy);
  }
  if (m_pfnAfterPaint) m_pfnAfterPaint(m_nPos, m_pAfterPaintArg);
}
