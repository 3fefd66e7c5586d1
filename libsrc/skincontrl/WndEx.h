// A plain window that notices when the mouse has left it by polling: after a
// mouse move it runs timer 1234, which sends the window WM_MOUSELEAVE_POLL
// with where the cursor is; the window then gets WM_MOUSELEAVE with that
// location code in wParam (it arrives at every tick while the cursor stays
// inside; the poll stops once the cursor is outside).
#pragma once

#include <platform/window.h>

constexpr UINT WM_MOUSELEAVE_POLL = WM_USER + 30;
constexpr UINT_PTR kLeavePollTimer = 1234;

// Location codes of the leave poll.
constexpr WPARAM kMouseInside = 1;      // over the window itself
constexpr WPARAM kMouseOutside = 2;     // outside the window rectangle
constexpr WPARAM kMouseCaptured = 4;    // the window holds the capture
constexpr WPARAM kMouseOverChild = 8;   // over one of its descendants
constexpr WPARAM kMouseOverOther = 16;  // over another window, or none

class CWndEx : public CWnd {
 public:
  CWndEx() = default;

  BOOL IsLeavePollRunning() const { return m_bPolling != 0; }
  // Where the cursor is, as the poll reports it.
  static WPARAM CursorLocation(HWND hwnd);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void StartLeavePoll();

  int m_bPolling = 0;
  int m_nPollInterval = 0;  // 0: the shortest period the timers allow

 private:
  static void LeavePollProc(HWND hwnd, UINT, UINT_PTR id, DWORD);
};
