/*
 * Draws a slider from three pictures and turns mouse drags into values for the parent. The state
 * is the thumb position in pixels; values are converted from it and to it with the current track
 * length and range. A press starts the drag and takes the capture, moves update the thumb and post
 * the value, and the release posts the final one. Orientation, pictures and window size should be
 * in place before a value is set.
 */
#include "SkinSlider.h"

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "MemoryDC.h"
#include "SliderMath.h"

CSkinSlider::CSkinSlider() = default;

// The pool owns the pictures; CBitmapEx only detaches them.
CSkinSlider::~CSkinSlider() = default;

BOOL CSkinSlider::SetBitmaps(LPCWSTR background, LPCWSTR filled, LPCWSTR thumb) {
  const BOOL a = LoadPooledBitmap(CString(background ? background : L""), &m_bmpBack);
  const BOOL b = LoadPooledBitmap(CString(filled ? filled : L""), &m_bmpFilled);
  const BOOL c = LoadPooledBitmap(CString(thumb ? thumb : L""), &m_bmpThumb);
  // If any picture fails, m_nThumbExtent keeps its earlier value, and so does the track length
  // derived from it.
  if (!a || !b || !c) return FALSE;
  const CSize size = m_bmpThumb.GetSize();
  m_nThumbExtent = m_bHorizontal ? size.cx : size.cy;
  return TRUE;
}

int CSkinSlider::GetTrackLength() {
  CRect rc;
  GetClientRect(&rc);
  return slider::TrackLength(m_bHorizontal ? rc.Width() : rc.Height(), m_nThumbExtent);
}

int CSkinSlider::GetPos() { return slider::ValueOf(m_nThumbPos, GetTrackLength(), m_nRange); }

void CSkinSlider::SetPos(int value) {
  // Only pixels are stored, so a value may come back rounded down: on a track of 50 with range
  // 100, 33 becomes pixel 16, and GetPos returns 32. A later change of size or range changes the
  // value too.
  m_nThumbPos = slider::ThumbOf(value, GetTrackLength(), m_nRange);
  Invalidate(FALSE);
}

void CSkinSlider::OnPaint() {
  CPaintDC paint(this);
  if (!m_bmpBack.GetSafeHandle() || !m_bmpFilled.GetSafeHandle() || !m_bmpThumb.GetSafeHandle()) return;
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, &rc);
  const int w = rc.Width(), h = rc.Height();
  const CSize back = m_bmpBack.GetSize(), fill = m_bmpFilled.GetSize(), thumb = m_bmpThumb.GetSize();
  const HBITMAP hBack = static_cast<HBITMAP>(m_bmpBack.GetSafeHandle());
  const HBITMAP hFill = static_cast<HBITMAP>(m_bmpFilled.GetSafeHandle());
  const HBITMAP hThumb = static_cast<HBITMAP>(m_bmpThumb.GetSafeHandle());
  if (m_bHorizontal) {
    const int x = slider::HorizontalThumbX(rc.left, rc.right, m_nThumbPos, m_nThumbExtent);
    const int p = x - rc.left;
    DrawBitmap(dc, rc.left, rc.top, 5, h, hBack, 0, 0);
    // The 5 pixel ends are copied unscaled and the single picture column at x 5 is stretched
    // between them, so the ends keep their shape at any width.
    StretchDrawBitmap(dc, rc.left + 5, rc.top, w - 10, h, hBack, 5, 0, 1, back.cy);
    DrawBitmap(dc, rc.right - 5, rc.top, 5, h, hBack, back.cx - 5, 0);
    DrawBitmap(dc, rc.left, rc.top, 5, h, hFill, 0, 0);
    // The filled part ends at the thumb's left edge: with the thumb at 40, 35 pixels follow the 5
    // pixel end. At 5 or less there is nothing to stretch.
    if (p > 5) StretchDrawBitmap(dc, rc.left + 5, rc.top, p - 5, h, hFill, 5, 0, 1, fill.cy);
    DrawTransparentBitmap(dc, x, rc.top + (h - thumb.cy) / 2, thumb.cx, thumb.cy, hThumb, 0, 0, kSkinKeyColor);
  } else {
    dc.FillSolidRect(&rc, RGB(255, 255, 255));
    // Positions count from the bottom: in a client 100 high with a thumb of 10, position 30 puts
    // the top edge at 100 - 10 - 30 = 60, and the filled picture starts there.
    const int t = slider::VerticalThumbTop(rc.top, rc.bottom, m_nThumbPos, m_nThumbExtent);
    DrawBitmap(dc, rc.left, rc.top, w, 5, hBack, 0, 0);
    StretchDrawBitmap(dc, rc.left, rc.top + 5, w, h - 10, hBack, 0, 5, back.cx, back.cy - 10);
    StretchDrawBitmap(dc, rc.left, rc.bottom - 5, w, 5, hBack, 0, back.cy - 5, back.cx, 5);
    StretchDrawBitmap(dc, rc.left, t, w, h - 5, hFill, 0, 0, fill.cx, fill.cy - 5);
    StretchDrawBitmap(dc, rc.left, rc.bottom - rc.top - 5, w, 5, hFill, 0, fill.cy - 5, fill.cx, 5);
    DrawBitmap(dc, rc.left, t, thumb.cx, thumb.cy, hThumb, 0, 0);
  }
}

void CSkinSlider::OnLButtonDown(UINT, CPoint point) {
  if (!m_bEnabled) return;
  // With the capture held, moves and the release still arrive when the pointer leaves the slider.
  SetCapture();
  SetFocus();
  m_bDragging = TRUE;
  MoveThumb(point);
  Invalidate(FALSE);
  Default();
}

void CSkinSlider::OnMouseMove(UINT, CPoint point) {
  if (!m_bDragging || !m_bEnabled) return;
  MoveThumb(point);
  Default();
}

void CSkinSlider::MoveThumb(CPoint point) {
  CRect rc;
  GetClientRect(&rc);
  m_nThumbPos = slider::ThumbFromMouse(m_bHorizontal ? point.x : point.y, m_bHorizontal != FALSE,
                                       m_bmpThumb.GetSafeHandle() != nullptr, GetTrackLength(), rc.top, rc.Height(),
                                       m_nThumbExtent);
  Invalidate(FALSE);
  // Carries the control id and the value. It is posted, so the parent handles it after this mouse
  // message.
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_SLIDER_POS, GetDlgCtrlID(), GetPos());
}

void CSkinSlider::OnLButtonUp(UINT, CPoint) {
  if (!m_bEnabled) return;
  ::ReleaseCapture();
  m_bDragging = FALSE;
  Invalidate(TRUE);
  // Posted messages keep their order, so the parent gets this after the WM_SLIDER_POS messages of
  // the drag.
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_SLIDER_END, GetDlgCtrlID(), GetPos());
  Default();
}
