/*
 * Paints a white box with a 2-pixel frame cut from one of two pictures and tracks by timer whether
 * the mouse is over it. The first move inside sets m_nHover and starts the timer; the timer's
 * callback looks where the cursor is and, once it has left, stops the timer and sends
 * WM_MOUSELEAVE, which WindowProc hands to OnMouseLeave. The derived container adds an edit that
 * it creates, sizes and destroys along with itself.
 */
#include "login/ui/ContainerWnd.h"

#include <platform/dc.h>

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "MemoryDC.h"

CContainerWnd::CContainerWnd() = default;

CContainerWnd::~CContainerWnd() {
  m_bmpNormal.Detach();
  m_bmpHover.Detach();
}

void CContainerWnd::SetFrames(const CString& normal, const CString& hover) {
  // The old handles are let go first, so an empty name leaves that state without a frame.
  m_bmpNormal.Detach();
  m_bmpHover.Detach();
  if (!normal.IsEmpty()) LoadPooledBitmap(GetSkinFolder() + normal, &m_bmpNormal);
  if (!hover.IsEmpty()) LoadPooledBitmap(GetSkinFolder() + hover, &m_bmpHover);
  if (m_hWnd) Invalidate(FALSE);
}

LRESULT CContainerWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSELEAVE) {
    OnMouseLeave();
    return 0;
  }
  if (message == WM_DESTROY) KillTimer(kLeaveTimer);
  return CWnd::WindowProc(message, wParam, lParam);
}

void CContainerWnd::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoryDC dc(&paint, &client);
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  CBitmapEx& frame = m_nHover ? m_bmpHover : m_bmpNormal;
  if (!frame.GetSafeHandle()) return;
  const CSize b = frame.GetSize();
  const int w = client.Width(), h = client.Height();
  // Corners as they are, edges stretched; the centre stays white.
  frame.Draw(&dc, 0, 0, 2, 2, 0, 0, 0, 0);
  frame.Draw(&dc, w - 2, 0, 2, 2, b.cx - 2, 0, 0, 0);
  // With a box 200 wide and a picture 20 wide, 16 source pixels are stretched over 196; the other
  // three edges work alike.
  frame.DrawTransparentEx(&dc, 2, 0, w - 4, 2, kSkinKeyColor, 2, 0, b.cx - 4, 2);
  frame.Draw(&dc, 0, h - 2, 2, 2, 0, b.cy - 2, 0, 0);
  frame.Draw(&dc, w - 2, h - 2, 2, 2, b.cx - 2, b.cy - 2, 0, 0);
  frame.DrawTransparentEx(&dc, 2, h - 2, w - 4, 2, kSkinKeyColor, 2, b.cy - 2, b.cx - 4, 2);
  frame.DrawTransparentEx(&dc, 0, 2, 2, h - 4, kSkinKeyColor, 0, 2, 2, b.cy - 4);
  frame.DrawTransparentEx(&dc, w - 2, 2, 2, h - 4, kSkinKeyColor, b.cx - 2, 2, 2, b.cy - 4);
}

void CContainerWnd::OnMouseMove(UINT flags, CPoint point) {
  CRect client;
  GetClientRect(&client);
  // The test for 0 starts the timer once per entry and not at every move.
  if (m_nHover == 0 && client.PtInRect(point)) {
    m_nHover = 1;
    Invalidate(FALSE);
    SetTimer(kLeaveTimer, kLeavePollMs, &CContainerWnd::ContainerLeaveTimerProc);
  }
  CWnd::OnMouseMove(flags, point);
}

void CContainerWnd::OnMouseLeave() {
  if (m_nHover != 1) return;
  m_nHover = 0;
  Invalidate(FALSE);
}

void CContainerWnd::ContainerLeaveTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (id != kLeaveTimer) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  const HWND under = WindowFromPoint(cursor);
  // The edit covers much of the box, so the cursor over a direct child still counts as inside;
  // otherwise the frame would flicker back while the user points at the text.
  if (under == hwnd || (under && ::GetParent(under) == hwnd)) return;
  ::KillTimer(hwnd, kLeaveTimer);
  ::SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
}

int CEditContainerWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CContainerWnd::OnCreate(cs) == -1) return -1;
  // m_editStyle is read here and nowhere later, so SetEditStyle has to be called before the
  // container is created.
  if (!m_edit.GetSafeHwnd())
    m_edit.Create(nullptr, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | m_editStyle, CRect(0, 0, 0, 0), this,
                  GetTickCount() & 0xFFFF);
  return 0;
}

void CEditContainerWnd::OnSize(UINT type, int cx, int cy) {
  CContainerWnd::OnSize(type, cx, cy);
  if (m_edit.GetSafeHwnd()) m_edit.MoveWindow(4, 5, cx - 8, cy - 7);
}

void CEditContainerWnd::OnDestroy() {
  if (m_edit.GetSafeHwnd()) m_edit.DestroyWindow();
  CContainerWnd::OnDestroy();
}
