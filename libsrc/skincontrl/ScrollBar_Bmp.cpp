/*
 * Paints a skinned scroll bar and turns mouse input on it into scroll messages for its owner. The
 * owner's state is the single source: range, page and position are read from it, converted to a
 * thumb length and offset in pixels, and read again after each message sent. Because the window's
 * parent is taken from the owner, SetOwner has to come before CreateBar. UpdateBar recomputes
 * length, visibility and offset, while UpdateThumbPos redoes just the offset with the length
 * already stored. Mouse handlers and timers share the press flags, which decide whether a held
 * button repeats lines or pages.
 */
#include "ScrollBar_Bmp.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

#include <platform/dc.h>
#include <platform/window.h>

#include "BitmapPool.h"
#include "KeyedImage.h"

namespace {
constexpr DWORD kNoScrollStyle = 0x2000;  // the tree's "no scroll" style bit hides the bar
constexpr int kCapLength = 4;
}  // namespace

CScrollBar_Bmp::CScrollBar_Bmp() = default;

// Gives up the pooled handle before m_bmp is destroyed, so that the bitmap stays with the pool.
CScrollBar_Bmp::~CScrollBar_Bmp() { m_bmp.Detach(); }

BOOL CScrollBar_Bmp::SetBitmap(LPCWSTR path, int, int, int) {
  m_bmp.Detach();
  LoadPooledBitmap(path ? CString(path) : CString(), &m_bmp);
  m_crKey = 0xFF00FF;
  m_nArrowCell = 15;
  m_nThumbCell = 10;
  const CSize size = m_bmp.GetSize();
  if (size.cx > size.cy) m_nVertical = 0;
  return m_bmp.GetSafeHandle() != nullptr;
}

BOOL CScrollBar_Bmp::CreateBar(const RECT& rect) {
  CWnd* parent = m_pOwner ? m_pOwner->GetParent() : nullptr;
  return CreateEx(0, L"UUScrollBar", L"", WS_CHILD | WS_VISIBLE, rect, parent, 0);
}

BOOL CScrollBar_Bmp::CreateAlongRightEdge(CWnd* owner, LPCWSTR imagePath) {
  if (!owner || !owner->GetSafeHwnd()) return FALSE;
  CRect rc;
  owner->GetClientRect(&rc);
  owner->ClientToScreen(&rc);
  if (owner->GetExStyle() & WS_EX_CLIENTEDGE)
    rc.InflateRect(GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER));
  rc.left = rc.right - 10;
  if (CWnd* parent = owner->GetParent()) parent->ScreenToClient(&rc);
  // Owner first, then image, then window: CreateBar finds the parent through the owner.
  SetOwner(owner);
  SetBitmap(imagePath);
  return CreateBar(rc);
}

int CScrollBar_Bmp::OnCreate(LPCREATESTRUCTW cs) {
  const int r = CWndEx::OnCreate(cs);
  // Every paint covers the whole bar (its paint DC is opaque), so the window
  // under it need not be painted again for each thumb move.
  if (QWidget* w = platform::WidgetFromHandle(m_hWnd)) w->setAttribute(Qt::WA_OpaquePaintEvent);
  return r;
}

// ---- geometry ---------------------------------------------------------------------------

int CScrollBar_Bmp::ThumbLength(UINT page, int max, int track) {
  // The page's share of the content, rounded to whole pixels: page 10 with max 99 on a track of
  // 180 gives 18. Page 1 would give 2 and is raised to kMinThumbLength so that it can still be
  // grabbed. A page of 0 gives 0, which OnPaint takes as "no thumb".
  const double x = static_cast<double>(page) / (static_cast<double>(max) + 1.0) * track;
  int length = static_cast<int>(x + 0.5);
  if (length > track) length = 0;
  if (length < kMinThumbLength && x > 0) length = kMinThumbLength;
  return length;
}

int CScrollBar_Bmp::ThumbPosition(int length, int breadth, int max, int pos, int thumbLength) {
  // A range of 0 would divide by zero: the thumb then rests at the start.
  int position = breadth;
  // Scales the position over the track between the two arrow squares. With length 200, breadth 10
  // and max 99, position 45 gives 10 + 81 = 91.
  if (max != 0) position = breadth + static_cast<int>(static_cast<double>(length - 2 * breadth) / max * pos);
  position = std::min(position, length - breadth - thumbLength);
  // The lower bound is applied last, so on a bar too short for its thumb the thumb starts right
  // after the first arrow.
  return std::max(position, breadth);
}

// Inverse of ThumbPosition: `along` is the cursor on the bar's long axis and `grab` its distance
// from the thumb's start at the press. With length 200, breadth 10, thumb 18, range 0 to 99 and
// page 10, a cursor at 100 holding the thumb at 9 has moved it 81 of 162 free pixels, so the
// result is 90 * 81 / 162 = 45.
int CScrollBar_Bmp::DragPosition(const skin::ScrollInfo& si, int along, int grab, int length, int breadth,
                                 int thumbLength) {
  const int span = length - 2 * breadth;
  long long pos = 0;
  // A thumb that fills the track has no free pixels, and the division below would be by zero.
  if (span != thumbLength) {
    // Keeps the offset from going below 0, which as an unsigned number would become huge.
    const int p = std::max(along, grab + breadth);
    const unsigned range = static_cast<unsigned>(si.nMax - static_cast<int>(si.nPage) + 1);
    const unsigned offset = static_cast<unsigned>(p - grab - breadth);
    const unsigned den = static_cast<unsigned>(span - thumbLength);
    // The product is formed in 64 bits, since range times pixels can exceed 32 bits.
    pos = si.nMin + static_cast<long long>(static_cast<unsigned long long>(range) * offset / den);
  }
  // The last position that still shows a full page: 99 - 10 + 1 = 90. The check against nMin comes
  // second and wins when the page is larger than the range.
  const long long top = static_cast<long long>(si.nMax) - si.nPage + 1;
  if (pos > top) pos = top;
  if (pos < si.nMin) pos = si.nMin;
  return static_cast<int>(pos);
}

skin::ScrollInfo CScrollBar_Bmp::OwnerInfo() const {
  skin::ScrollInfo si;
  if (m_pOwner && m_pOwner->GetSafeHwnd()) skin::GetScrollInfo(m_pOwner->GetSafeHwnd(), Bar(), &si);
  return si;
}

void CScrollBar_Bmp::Extents(int* length, int* breadth) const {
  CRect rc;
  if (m_hWnd) GetClientRect(&rc);
  *length = m_nVertical ? rc.Height() : rc.Width();
  *breadth = m_nVertical ? rc.Width() : rc.Height();
}

CRect CScrollBar_Bmp::ThumbRect() const {
  int length, breadth;
  Extents(&length, &breadth);
  return m_nVertical ? CRect(0, m_nThumbPos, breadth, m_nThumbPos + m_nThumbLength)
                     : CRect(m_nThumbPos, 0, m_nThumbPos + m_nThumbLength, breadth);
}

CRect CScrollBar_Bmp::FirstArrowRect() const {
  int length, breadth;
  Extents(&length, &breadth);
  // Arrow areas are squares as long as the bar is broad; the thumb is kept out of them by the same
  // breadth.
  return CRect(0, 0, breadth, breadth);
}

CRect CScrollBar_Bmp::SecondArrowRect() const {
  int length, breadth;
  Extents(&length, &breadth);
  return m_nVertical ? CRect(0, length - breadth, breadth, length) : CRect(length - breadth, 0, length, breadth);
}

// Fits the stored offset to the present window size, which may have changed since UpdateThumbPos
// computed it.
void CScrollBar_Bmp::ClampThumb() {
  int length, breadth;
  Extents(&length, &breadth);
  m_nThumbPos = std::min(m_nThumbPos, length - breadth - m_nThumbLength);
  m_nThumbPos = std::max(m_nThumbPos, breadth);
}

// ---- state from the owner ------------------------------------------------------------------

void CScrollBar_Bmp::UpdateBar() {
  if (!m_hWnd) return;
  const DWORD ownerStyle = m_pOwner && m_pOwner->GetSafeHwnd() ? m_pOwner->GetStyle() : 0;
  if (ownerStyle & kNoScrollStyle) {
    ShowWindow(SW_HIDE);
  } else {
    const skin::ScrollInfo si = OwnerInfo();
    int length, breadth;
    Extents(&length, &breadth);
    // Must be set before UpdateThumbPos below, which uses the stored length to keep the thumb's
    // end on the track.
    m_nThumbLength = ThumbLength(si.nPage, si.nMax, length - 2 * breadth);
    // Shown just when the content exceeds one page: page 10 with max 99 shows the bar, page 10
    // with max 9 hides it.
    const bool show = si.nPage > 0 && static_cast<long long>(si.nPage) < static_cast<long long>(si.nMax) + 1 &&
                      (ownerStyle & WS_VISIBLE);
    ShowWindow(show ? SW_SHOW : SW_HIDE);
  }
  UpdateThumbPos();
}

void CScrollBar_Bmp::UpdateThumbPos() {
  if (!m_hWnd) return;
  const skin::ScrollInfo si = OwnerInfo();
  int length, breadth;
  Extents(&length, &breadth);
  m_nThumbPos = ThumbPosition(length, breadth, si.nMax, si.nPos, m_nThumbLength);
  Repaint();
}

void CScrollBar_Bmp::Reposition(CScrollBar_Bmp* perpendicular, const RECT& ownerRect) {
  if (m_pOwner && m_hWnd) {
    CRect r(ownerRect);
    CRect bar;
    GetWindowRect(&bar);
    if (m_nVertical) {
      const int b = (m_pOwner->GetStyle() & WS_BORDER) ? 1 : 0;
      MoveWindow(r.right - bar.Width() - b, r.top + b, bar.Width(), r.Height() - 2 * b);
    } else {
      int width = r.Width();
      // Leaves the corner to the other bar, but only if that one is visible now, so its own
      // visibility has to be settled before this call.
      if (perpendicular && perpendicular->GetSafeHwnd() && perpendicular->IsWindowVisible()) {
        CRect other;
        perpendicular->GetWindowRect(&other);
        width -= other.Width();
      }
      MoveWindow(r.left, r.bottom - bar.Height(), width, bar.Height());
    }
  }
  UpdateBar();
}

void CScrollBar_Bmp::MoveBar(const RECT& rect) {
  MoveWindow(&rect, TRUE);
  Repaint();
}

void CScrollBar_Bmp::Repaint() {
  // Asked for, not painted at once: the bar is often told to update from
  // inside its owner's paint.
  if (m_hWnd) Invalidate(TRUE);
}

// ---- scrolling ---------------------------------------------------------------------------------

void CScrollBar_Bmp::Scroll(WORD code) {
  if (!m_pOwner || !m_pOwner->GetSafeHwnd()) return;
  // SendMessage returns after the owner has handled the request, so the update below reads the new
  // position. The message carries no position, just the code.
  m_pOwner->SendMessage(m_nVertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, 0), 0);
  UpdateThumbPos();
}

BOOL CScrollBar_Bmp::CursorOverThumb() const {
  POINT pt{};
  ::GetCursorPos(&pt);
  ScreenToClient(&pt);
  return ThumbRect().PtInRect(pt);
}

void CScrollBar_Bmp::PageOnce() {
  if (CursorOverThumb()) return;
  // The direction comes from where the button went down, not from where the cursor is now.
  const int at = Along(m_ptPress);
  if (at >= m_nThumbPos + m_nThumbLength)
    Scroll(SB_PAGEDOWN);
  else if (at < m_nThumbPos)
    Scroll(SB_PAGEUP);
}

void CScrollBar_Bmp::OnTimer(UINT_PTR id) {
  switch (id) {
    case kLineRepeatTimer:
      if (m_bSecondArrow) Scroll(SB_LINEDOWN);
      if (m_bFirstArrow) Scroll(SB_LINEUP);
      break;
    case kLineDelayTimer:
      KillTimer(kLineDelayTimer);
      SetTimer(kLineRepeatTimer, 50, nullptr);
      break;
    // A short click on the track still scrolls one page, because releasing the button leaves this
    // timer running. The release clears m_bPagePending, so no repeat follows.
    case kPageFirstTimer:
      KillTimer(kPageFirstTimer);
      PageOnce();
      if (m_bPagePending) SetTimer(kPageDelayTimer, 250, nullptr);
      break;
    case kPageRepeatTimer:
      // Paging ends when the thumb reaches the cursor or the button is up. This also stops a
      // repeat started by a kPageDelayTimer that outlived the release.
      if (m_bPagePending && !CursorOverThumb())
        PageOnce();
      else
        KillTimer(kPageRepeatTimer);
      break;
    case kPageDelayTimer:
      KillTimer(kPageDelayTimer);
      SetTimer(kPageRepeatTimer, 50, nullptr);
      break;
    default:
      CWndEx::OnTimer(id);
  }
}

// ---- mouse ---------------------------------------------------------------------------------------

void CScrollBar_Bmp::OnLButtonDown(UINT flags, CPoint point) {
  ::SetFocus(m_hWnd);
  SetCapture();
  m_ptPress = point;
  m_ptGrab = point;
  m_nVisualState = 3;
  // Assumes a press on the track; the thumb and arrow tests below take it back.
  m_bPagePending = 1;
  // From here on m_ptGrab holds, along the bar, the distance from the thumb's start, which
  // DragPosition expects as `grab`.
  if (m_nVertical)
    m_ptGrab.y = point.y - m_nThumbPos;
  else
    m_ptGrab.x = point.x - m_nThumbPos;
  if (ThumbRect().PtInRect(point)) {
    m_bDragging = 1;
    m_bPagePending = 0;
  }
  if (SecondArrowRect().PtInRect(point)) {
    m_bSecondArrow = 1;
    SetTimer(kLineDelayTimer, 250, nullptr);
    m_bPagePending = 0;
  }
  if (FirstArrowRect().PtInRect(point)) {
    m_bFirstArrow = 1;
    SetTimer(kLineDelayTimer, 250, nullptr);
    m_bPagePending = 0;
  }
  if (m_bPagePending) SetTimer(kPageFirstTimer, 250, nullptr);
  Invalidate(TRUE);
  CWndEx::OnLButtonDown(flags, point);
}

void CScrollBar_Bmp::OnLButtonUp(UINT flags, CPoint point) {
  m_nVisualState = 2;
  m_bPagePending = 0;
  UpdateThumbPos();
  KillTimer(kLineRepeatTimer);
  KillTimer(kPageRepeatTimer);
  // An arrow press that has not started repeating yet must not start later.
  KillTimer(kLineDelayTimer);
  ::ReleaseCapture();
  // Read before the flags are cleared. The line for a short arrow click is scrolled here, on
  // release, and only if the cursor is still on the arrow that was pressed.
  const bool first = m_bFirstArrow && FirstArrowRect().PtInRect(point);
  const bool second = m_bSecondArrow && SecondArrowRect().PtInRect(point);
  m_bDragging = m_bFirstArrow = m_bSecondArrow = 0;
  if (first) Scroll(SB_LINEUP);
  if (second) Scroll(SB_LINEDOWN);
  CWndEx::OnLButtonUp(flags, point);
}

void CScrollBar_Bmp::OnMouseMove(UINT flags, CPoint point) {
  if (m_nVisualState != 3) m_nVisualState = 2;
  if (m_bDragging && m_pOwner && m_pOwner->GetSafeHwnd()) {
    const skin::ScrollInfo si = OwnerInfo();
    int length, breadth;
    Extents(&length, &breadth);
    const int grab = m_nVertical ? m_ptGrab.y : m_ptGrab.x;
    const int pos = DragPosition(si, Along(point), grab, length, breadth, m_nThumbLength);
    if (pos != si.nPos) {
      // The new position is stored first because SB_THUMBPOSITION is sent without one; the owner
      // finds it in its scroll state.
      skin::SetScrollPos(m_pOwner->GetSafeHwnd(), Bar(), pos, TRUE);
      Scroll(SB_THUMBPOSITION);
    }
  }
  CWndEx::OnMouseMove(flags, point);  // starts the leave poll
  UpdateThumbPos();
}

BOOL CScrollBar_Bmp::OnMouseWheel(UINT flags, short delta, CPoint screenPoint) {
  // The wheel over the bar scrolls what the bar scrolls.
  if (m_pOwner && m_pOwner->GetSafeHwnd())
    m_pOwner->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(flags, static_cast<WORD>(delta)),
                          MAKELPARAM(screenPoint.x, screenPoint.y));
  UpdateThumbPos();
  return TRUE;
}

LRESULT CScrollBar_Bmp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETFOCUS:
      // Hands the focus on, so that a click on the bar leaves the keyboard with the owner.
      if (m_pOwner && m_pOwner->GetSafeHwnd()) {
        m_pOwner->SetFocus();
        return 0;
      }
      break;
    case WM_MOUSELEAVE:
      // From the leave poll: back to normal once the cursor is elsewhere and
      // no drag runs.
      if ((wParam == kMouseOutside || wParam == kMouseOverOther) && !m_bDragging && m_nVisualState != 1) {
        m_nVisualState = 1;
        Repaint();
      }
      return 0;
    case WM_NCDESTROY:
      m_bPolling = 0;
      break;
    default:
      break;
  }
  return CWndEx::WindowProc(message, wParam, lParam);
}

// ---- painting ------------------------------------------------------------------------------------

void CScrollBar_Bmp::OnPaint() {
  // Straight into the paint DC (already a back buffer); the stretched track
  // and thumb pieces are made once per size and kept (KeyedImage.h), not
  // stretched and masked again at every scroll step.
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  const HBITMAP bmp = static_cast<HBITMAP>(m_bmp.GetSafeHandle());
  if (!bmp) return;
  const CSize img = m_bmp.GetSize();
  const int W = rc.Width(), H = rc.Height();
  if (m_nVertical)
    skin::DrawKeyed(&paint, bmp, 0, 0, W, H, m_crKey, 0, img.cy - 1, img.cx, 1);
  else
    skin::DrawKeyed(&paint, bmp, 0, 0, W, H, m_crKey, img.cx - 1, 0, 1, img.cy);
  // The track is already painted at this point, so a bar without a thumb shows the track alone.
  if (m_nThumbLength == 0) return;
  ClampThumb();
  // Start of the thumb cell for the current state, past the six arrow cells: hover (2) gives 6 *
  // 15 + 10 = 100.
  const int c = 6 * m_nArrowCell + (m_nVisualState - 1) * m_nThumbCell;
  const int p = m_nThumbPos, len = m_nThumbLength;
  if (m_nVertical) {
    skin::DrawKeyed(&paint, bmp, 0, p, W, kCapLength, m_crKey, 0, c, img.cx, kCapLength);
    // Only the middle is stretched, the caps keep their 4 pixels. The minimum thumb of 12 leaves
    // at least 4 pixels for it.
    skin::DrawKeyed(&paint, bmp, 0, p + kCapLength, W, len - 2 * kCapLength, m_crKey, 0, c + kCapLength, img.cx,
                    m_nThumbCell - 2 * kCapLength);
    skin::DrawKeyed(&paint, bmp, 0, p + len - kCapLength, W, kCapLength, m_crKey, 0, c + m_nThumbCell - kCapLength,
                    img.cx, kCapLength);
  } else {
    skin::DrawKeyed(&paint, bmp, p, 0, kCapLength, H, m_crKey, c, 0, kCapLength, img.cy);
    skin::DrawKeyed(&paint, bmp, p + kCapLength, 0, len - 2 * kCapLength, H, m_crKey, c + kCapLength, 0, kCapLength,
                    img.cy);
    skin::DrawKeyed(&paint, bmp, p + len - kCapLength, 0, kCapLength, H, m_crKey, c + m_nThumbCell - kCapLength, 0,
                    kCapLength, img.cy);
  }
}
