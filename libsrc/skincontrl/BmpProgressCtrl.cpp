#include "BmpProgressCtrl.h"

#include "BitmapPool.h"
#include "DrawHelpers.h"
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

namespace {

// A block of a skin picture, stretched to (x, y, cx, cy), with the skin's
// key colour left out: the caps of both pictures carry it in their rounded
// corners, as the middles may, and none of it may reach the screen.
void DrawKeyedBlock(CDC& dc, CBitmapEx& picture, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx,
                    int srcCy) {
  if (cx <= 0 || cy <= 0 || srcCx <= 0 || srcCy <= 0) return;
  CDC source;
  if (!source.CreateCompatibleDC(&dc)) return;
  const HGDIOBJ old = source.SelectObject(picture.GetSafeHandle());
  dc.TransparentBlt(x, y, cx, cy, &source, srcX, srcY, srcCx, srcCy, kSkinKeyColor);
  source.SelectObject(old);
}

}  // namespace

void CBmpProgressCtrl::OnPaint() {
  CPaintDC paint(this);
  if (!m_bmpBack.GetSafeHandle()) return;
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  const int w = rc.Width();
  const CSize back = m_bmpBack.GetSize();
  DrawKeyedBlock(dc, m_bmpBack, 0, 0, 2, back.cy, 0, 0, 2, back.cy);
  DrawKeyedBlock(dc, m_bmpBack, w - 2, 0, 2, back.cy, back.cx - 2, 0, 2, back.cy);
  DrawKeyedBlock(dc, m_bmpBack, 2, 0, w - 4, back.cy, 2, 0, back.cx - 4, back.cy);
  if (m_bmpFill.GetSafeHandle()) {
    const CSize fill = m_bmpFill.GetSize();
    DrawKeyedBlock(dc, m_bmpFill, 0, 0, 2, fill.cy, 0, 0, 2, fill.cy);
    if (progress::DrawsRightCap(m_nPos))
      DrawKeyedBlock(dc, m_bmpFill, w - 2, 0, 2, fill.cy, fill.cx - 2, 0, 2, fill.cy);
    const int length = progress::FillLength(w, m_nPos);
    DrawKeyedBlock(dc, m_bmpFill, 2, 0, length, fill.cy, 2, 0, progress::FillSourceWidth(fill.cx, length), fill.cy);
  }
  if (m_pfnAfterPaint) m_pfnAfterPaint(m_nPos, m_pAfterPaintArg);
}
