/*
 * Holds one check state that combines the tick with hover or disabling, and draws the matching box
 * and caption. Mouse moves change only the hover part, a release inside toggles the tick through
 * SetCheck, and a changed state asks the host to repaint.
 */
#include "GdiPlusCheckBox.h"

#include "DrawHelpers.h"

#include "FontCreator.h"

void CGdiPlusCheckBox::SetCheckState(int state) {
  if (m_nCheck == state) return;
  m_nCheck = state;
  Invalidate();
}

void CGdiPlusCheckBox::Draw(CDC* dc) {
  if (!m_pImage || !m_bVisible || !dc) return;
  platform::Graphics g(dc->GetSafeHdc());
  // Divides by four whatever frame count SetImage was given: a picture 64 wide gives boxes 16
  // wide.
  const int fw = static_cast<int>(m_pImage->GetWidth()) / 4;
  const int fh = static_cast<int>(m_pImage->GetHeight());
  const bool disabled = m_nCheck == 4 || m_nCheck == 5;
  const int frame = m_nCheck == 4 ? 0 : m_nCheck == 5 ? 2 : m_nCheck;
  g.DrawImage(m_pImage, m_rect.left, m_rect.top, fw, fh, fw * frame, 0, fw, fh);
  // Disabled: the same box washed out, so that checked and disabled never
  // looks like checked.
  if (disabled) g.FillRectangle(platform::MakeARGB(150, 255, 255, 255), m_rect.left, m_rect.top, fw, fh);
  if (m_strCaption.IsEmpty() || m_nCaptionX != -1 || m_nCaptionY != -1) return;
  // The caption's line is centred on the box, whatever the face's ascent.
  platform::StringFormat format;
  format.lineAlign = platform::StringAlign::Center;
  format.noWrap = true;
  // A box 16 high gets a text area 24 high that starts 4 above it, so their centres match.
  g.DrawString(m_strCaption, CFontCreator::Instance()->Normal12(), false, disabled ? DisabledTextArgb() : m_crText,
               m_rect.left + fw + 4, m_rect.top - 4, 400, fh + 8, format);
}

BOOL CGdiPlusCheckBox::OnMouse(UINT message, UINT, const POINT* point) {
  if (m_nCheck == 4 || m_nCheck == 5) return FALSE;
  const bool checked = GetCheck();
  switch (message) {
    case WM_MOUSEMOVE:
      if (Inside(point))
        SetCheckState(checked ? 3 : 1);
      else
        SetCheckState(checked ? 2 : 0);
      return TRUE;
    case WM_LBUTTONDOWN:
      return Inside(point);
    case WM_LBUTTONUP:
      if (Inside(point)) {
        // Lands in 2 or 0, so the hover look returns only with the next move.
        SetCheck(!checked);
        return TRUE;
      }
      SetCheckState(checked ? 2 : 0);
      return FALSE;
    default:
      return FALSE;
  }
}
