/*
 * Draws one of two image strips according to m_bOn, which each mouse release flips. Mouse events
 * go to the parent as posted messages carrying the button's handle, so the parent handles them
 * after the button's own handler has returned. m_bTracking limits the enter message to the first
 * move of a visit.
 */
#include "SwitchButton.h"

#include "BitmapPool.h"
#include "MemoryDC.h"

CSwitchButton::CSwitchButton() = default;

CSwitchButton::~CSwitchButton() { m_bmpOff.Detach(); }

BOOL CSwitchButton::SetBitmaps(LPCWSTR onPath, LPCWSTR offPath) {
  SetBitmap(onPath, 4);
  m_bmpOff.Detach();
  return LoadPooledBitmap(offPath ? CString(offPath) : CString(), &m_bmpOff);
}

void CSwitchButton::SetOn(BOOL on) {
  if (m_bOn == on) return;
  m_bOn = on;
  Redraw();
}

void CSwitchButton::NotifyParent(UINT message) {
  if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, message, 0, reinterpret_cast<LPARAM>(m_hWnd));
}

void CSwitchButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  CBitmapEx* strip = m_bOn ? m_pBitmap : &m_bmpOff;
  if (!strip || !strip->GetSafeHandle()) return;
  CDC* target = CDC::FromHandle(dis->hDC);
  const CRect rc(dis->rcItem);
  CMemoryDC mem(target, &rc);
  // A selected button shows frame 1. With m_nWidth 80 that frame is read from x = 1 * 80 / 4 = 20.
  const int frame = m_bSelected ? 1 : GetState();
  // Both strips are read with the width of the "on" strip.
  strip->Draw(&mem, rc.left, rc.top, rc.Width(), rc.Height(), frame * m_nWidth / 4, 0, 0, 0);
}

void CSwitchButton::OnLButtonDown(UINT flags, CPoint point) {
  CButtonEx::OnLButtonDown(flags, point);
  NotifyParent(WM_SWITCH_DOWN);
}

void CSwitchButton::OnLButtonUp(UINT, CPoint point) {
  // Flipped before DefaultRelease, so IsOn() already gives the new state while that runs.
  m_bOn = !m_bOn;
  Invalidate(TRUE);
  if (m_bPressed) {
    m_bPressed = FALSE;
    m_bHover = CursorOnButton();
    Redraw();
  }
  DefaultRelease(point);
}

void CSwitchButton::OnMouseMove(UINT flags, CPoint point) {
  CButtonEx::OnMouseMove(flags, point);
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, HOVER_DEFAULT};
    // If tracking fails the flag stays FALSE, and the next move tries again and posts another
    // enter message.
    m_bTracking = ::TrackMouseEvent(&tme);
    NotifyParent(WM_SWITCH_ENTER);
  }
}

void CSwitchButton::OnMouseLeave() {
  m_bTracking = FALSE;
  NotifyParent(WM_SWITCH_LEAVE);
}

LRESULT CSwitchButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEHOVER) {
    NotifyParent(WM_SWITCH_HOVER);
    return 0;
  }
  return CBMPButton::WindowProc(message, wParam, lParam);
}
