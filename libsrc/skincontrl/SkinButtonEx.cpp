/*
 * Paints a button from a pooled picture strip. A paint without a DC only invalidates the window,
 * and the later WM_PAINT comes back with a real DC that reaches DrawButton through a memory DC.
 * The hosted variant passes its paints on to the host's Redraw instead, and DrawImage puts the
 * picture on the surface that a host hands in.
 */
#include "SkinButtonEx.h"

#include "BitmapPool.h"
#include "MemoryDC.h"

CSkinButtonEx::CSkinButtonEx() = default;
CSkinButtonEx::~CSkinButtonEx() = default;

void CSkinButtonEx::SetImage(LPCWSTR path, int frames) {
  platform::Picture* image = BitmapPool::Instance()->GetImage(ResolveSkinPath(path ? CString(path) : CString()));
  if (!image) return;
  m_pImage = image;
  m_nFrames = frames;
  if (m_hWnd) Paint(nullptr);
}

void CSkinButtonEx::Redraw() { Paint(nullptr); }

void CSkinButtonEx::Paint(CDC* dc) {
  if (!m_hWnd) return;
  if (!dc) {
    // Outside a paint the window's surface is only reached through a paint.
    Invalidate(FALSE);
    return;
  }
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC mem(dc, &rc);
  DrawButton(&mem);
}

void CSkinButtonEx::OnPaint() {
  CPaintDC dc(this);
  Paint(&dc);
}

BOOL CSkinButtonEx::OnEraseBkgnd(HDC) { return TRUE; }

void CSkinButtonEx::DrawImage(HDC hostDc) {
  if (!m_pImage || !m_hWnd) return;
  CRect rc;
  GetWindowRect(&rc);
  // The host's surface is addressed in the parent's client coordinates, while GetWindowRect
  // answers in screen coordinates.
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&rc);
  platform::Graphics g(hostDc);
  const int iw = static_cast<int>(m_pImage->GetWidth()), ih = static_cast<int>(m_pImage->GetHeight());
  if (m_nFrames == 4) {
    const int fw = iw / 4;
    // The button state picks the frame: a strip 120 wide has frames of 30, so state 2 copies from
    // x 60.
    g.DrawImage(m_pImage, rc.left, rc.top, fw, ih, fw * GetState(), 0, fw, ih);
  } else if (m_nFrames == 1) {
    g.DrawImage(m_pImage, rc.left, rc.top);
  }
}

LRESULT CSkinButtonEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_UPDATEUISTATE) return 0;  // no focus-cue repaint
  return CButtonEx::WindowProc(message, wParam, lParam);
}

void CDuiPngButton::Paint(CDC*) {
  if (m_pHost) m_pHost->Redraw();
}

void CDuiPngButton::OnPaint() {
  Paint(nullptr);
  Default();  // the window itself stays unpainted: the host's picture shows
}
