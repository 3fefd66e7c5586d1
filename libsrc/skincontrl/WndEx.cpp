/*
 * Tracks the cursor by timer: a mouse move starts it, the static callback classifies the position,
 * and the window procedure clears the polling flag and forwards the code.
 */
#include "WndEx.h"

#include <algorithm>

#include <platform/onscreen.h>

namespace {
constexpr UINT kMinimumTimerPeriod = 10;
}

WPARAM CWndEx::CursorLocation(HWND hwnd) {
  // Capture is tested first, so a drag beyond the rectangle yields 4, not 2, and the timer keeps
  // running.
  if (::GetCapture() == hwnd) return kMouseCaptured;
  POINT pt{};
  ::GetCursorPos(&pt);
  RECT rc{};
  ::GetWindowRect(hwnd, &rc);
  if (!::PtInRect(&rc, pt)) return kMouseOutside;
  HWND under = ::WindowFromPoint(pt);
  if (under == hwnd) return kMouseInside;
  if (under && ::IsChild(hwnd, under)) return kMouseOverChild;
  return kMouseOverOther;
}

void CWndEx::StartLeavePoll() {
  if (m_bPolling) return;
  m_bPolling = 1;
  platform::SetHoverTimer(m_hWnd, kLeavePollTimer,
                          std::max<UINT>(static_cast<UINT>(m_nPollInterval), kMinimumTimerPeriod), &LeavePollProc);
}

void CWndEx::OnMouseMove(UINT flags, CPoint point) {
  StartLeavePoll();
  CWnd::OnMouseMove(flags, point);
}

void CWndEx::LeavePollProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  if (id != kLeavePollTimer || !::IsWindow(hwnd)) return;
  const WPARAM where = CursorLocation(hwnd);
  // Killed before the send, so a poll that the handler starts is not cancelled.
  if (where == kMouseOutside) ::KillTimer(hwnd, kLeavePollTimer);
  ::SendMessageW(hwnd, WM_MOUSELEAVE_POLL, where, 0);
}

LRESULT CWndEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSELEAVE_POLL) {
    // Cleared at every tick, even while the timer runs on, so the next mouse move sets it again.
    m_bPolling = 0;
    return SendMessage(WM_MOUSELEAVE, wParam, lParam);
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
