/*
 * Draws a caption as a link and turns the host's mouse messages into link states, repainting on a
 * change. The link state is separate from the base button's state, so Enable and SetState do not
 * disable or enable a link.
 */
#include "GdiPlusLink.h"

#include "FontCreator.h"

CGdiPlusLink::CGdiPlusLink() { m_crText = 0xFF3B8BD4; }

void CGdiPlusLink::SetLinkState(int state) {
  if (m_nLinkState == state) return;
  m_nLinkState = state;
  Invalidate();
}

void CGdiPlusLink::Draw(CDC* dc) {
  if (!m_bVisible || m_strCaption.IsEmpty() || m_nCaptionX != -1 || m_nCaptionY != -1 || !dc) return;
  platform::Graphics g(dc->GetSafeHdc());
  g.DrawString(m_strCaption, CFontCreator::Instance()->Normal12(), m_nLinkState == 1, m_crText, m_rect.left, m_rect.top,
               0, 0);
}

BOOL CGdiPlusLink::OnMouse(UINT message, UINT, const POINT* point) {
  if (m_nLinkState == 2) return FALSE;
  switch (message) {
    case WM_MOUSEMOVE:
      if (Inside(point)) {
        // A pressed link keeps state 3, without the underline, until the release, even when the
        // pointer moves off it.
        if (m_nLinkState != 3) SetLinkState(1);
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      } else if (m_nLinkState == 1) {
        SetLinkState(0);
      }
      return TRUE;
    case WM_LBUTTONDOWN:
      if (!Inside(point)) return FALSE;
      SetLinkState(3);
      return TRUE;
    case WM_LBUTTONUP:
      if (Inside(point)) {
        SetLinkState(1);
        return TRUE;
      }
      SetLinkState(0);
      return FALSE;
    default:
      return FALSE;
  }
}
