/*
 * One flag switches painting and timer ticks between the base button and the picture; while
 * animating, a tick advances the frame, then invalidates the button.
 */
#include "GifButton.h"

#include "MemoryDC.h"

CGifButton::CGifButton() : m_pGif(std::make_unique<CGifImage>()) {}
CGifButton::~CGifButton() = default;

void CGifButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (!m_bAnimating) {
    CBMPButton::DrawItem(dis);
    return;
  }
  CDC* target = CDC::FromHandle(dis->hDC);
  const CRect rc(dis->rcItem);
  CMemoryDC mem(target, &rc);
  m_pGif->DrawFrame(mem.GetSafeHdc(), &rc);
}

void CGifButton::Redraw() {
  // While animating, the timer's Invalidate does the repainting.
  if (!m_bAnimating) CBMPButton::Redraw();
}

void CGifButton::OnTimer(UINT_PTR id) {
  if (m_bAnimating) {
    m_pGif->NextFrame();
    Invalidate(TRUE);
    return;
  }
  CBMPButton::OnTimer(id);
}
