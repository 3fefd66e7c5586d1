/*
 * Keeps a button's state from the host's mouse messages and paints the matching picture frame and
 * caption. OnMouse changes the state through SetState, which asks the host to repaint the button's
 * rectangle only when the value differs; Draw then reads the state. Without a host there is no
 * repaint request and no tip, and without a picture nothing is drawn, not even the caption.
 */
#include "GdiPlusButton.h"

#include "DrawHelpers.h"

#include <QCursor>
#include <QString>
#include <QToolTip>
#include <QWidget>

#include "BitmapPool.h"
#include "FontCreator.h"

CGdiPlusButton::CGdiPlusButton() = default;

CGdiPlusButton::~CGdiPlusButton() { HideTip(); }

BOOL CGdiPlusButton::SetImage(LPCWSTR path, int frames) {
  // The picture belongs to the pool and is not deleted here. When none is found, the frame count
  // is still stored.
  m_pImage = BitmapPool::Instance()->GetImage(ResolveSkinPath(path ? CString(path) : CString()));
  m_nFrames = frames;
  return m_pImage != nullptr;
}

void CGdiPlusButton::Invalidate() {
  if (m_pHost && m_pHost->GetSafeHwnd()) m_pHost->InvalidateRect(&m_rect, TRUE);
}

void CGdiPlusButton::SetState(int state) {
  if (m_nState == state) return;
  m_nState = state;
  Invalidate();
}

// Enabling goes straight to normal, even from hover or pressed.
void CGdiPlusButton::Enable(BOOL enable) { SetState(enable ? 0 : 3); }

void CGdiPlusButton::Draw(CDC* dc) {
  if (!m_pImage || !m_bVisible || !dc) return;
  platform::Graphics g(dc->GetSafeHdc());
  const int W = m_rect.Width(), H = m_rect.Height();
  // The state picks the frame: at width 40, state 2 copies from x = 80. A single frame serves
  // every state.
  if (m_nFrames == 1)
    g.DrawImage(m_pImage, m_rect.left, m_rect.top, W, H, 0, 0, W, H);
  else
    g.DrawImage(m_pImage, m_rect.left, m_rect.top, W, H, W * m_nState, 0, W, H);
  if (m_strCaption.IsEmpty()) return;
  HFONT font = CFontCreator::Instance()->Normal12();
  const platform::ARGB colour = m_nState == 3 ? DisabledTextArgb() : m_crText;
  if (m_nCaptionX == -1 && m_nCaptionY == -1) {
    platform::StringFormat format;
    format.align = platform::StringAlign::Center;
    format.lineAlign = platform::StringAlign::Center;
    g.DrawString(m_strCaption, font, false, colour, m_rect.left + 4, m_rect.top + 4, W - 6, H - 6, format);
  } else {
    g.DrawString(m_strCaption, font, false, colour, m_rect.left + m_nCaptionX, m_rect.top + m_nCaptionY, 0, 0);
  }
}

void CGdiPlusButton::ShowTip(const POINT* point) {
  if (m_strTip.IsEmpty() || !m_pHost || !m_pHost->GetWidget() || !point) return;
  QWidget* host = m_pHost->GetWidget();
  QToolTip::showText(host->mapToGlobal(QPoint(point->x, point->y)),
                     QString::fromWCharArray(m_strTip.GetString(), m_strTip.GetLength()), host);
  m_bTipShown = true;
}

void CGdiPlusButton::HideTip() {
  // Qt has one tip for the whole application, so it is hidden only if this button showed one.
  if (m_bTipShown) QToolTip::hideText();
  m_bTipShown = false;
}

BOOL CGdiPlusButton::OnMouse(UINT message, UINT, const POINT* point) {
  if (m_nState == 3) return FALSE;
  switch (message) {
    case WM_MOUSEMOVE:
      if (Inside(point)) {
        // A pressed button stays pressed while the pointer moves, even outside, until a release or
        // leave message.
        if (m_nState != 2) SetState(1);
      } else {
        if (m_nState != 2) SetState(0);
        HideTip();
      }
      return TRUE;
    case WM_LBUTTONDOWN:
      if (!Inside(point)) return FALSE;
      SetState(2);
      return TRUE;
    case WM_LBUTTONUP:
      if (Inside(point)) {
        SetState(1);
        return TRUE;
      }
      SetState(0);
      return FALSE;
    case WM_MOUSELEAVE:
      SetState(0);
      return FALSE;
    case WM_MOUSEHOVER:
      if (Inside(point) && m_bVisible) ShowTip(point);
      return FALSE;
    default:
      return FALSE;
  }
}
