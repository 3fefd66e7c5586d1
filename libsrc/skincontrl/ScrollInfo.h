// The scroll state (range, page, position) that a window keeps for its
// vertical and horizontal direction, as SetScrollInfo keeps it on Windows.
// Our windows show no system scroll bar: the state is read by the drawn bar
// that lies over the window (CScrollBar_Bmp) and by the window itself.
// UI thread only.
#pragma once

#include <platform/window.h>

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// Scroll requests (WM_VSCROLL / WM_HSCROLL wParam low word).
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_ENDSCROLL = 8;

namespace skin {

struct ScrollInfo {
  UINT cbSize = sizeof(ScrollInfo);
  UINT fMask = SIF_ALL;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// Sets the parts named by fMask; the page is kept within the range and the
// position within [nMin, nMax - page + 1] as Windows does. Returns the new
// position. A window that is gone gets nothing.
int SetScrollInfo(HWND hwnd, int bar, const ScrollInfo& info, BOOL redraw = TRUE);
// All parts (zeros for a window without state).
BOOL GetScrollInfo(HWND hwnd, int bar, ScrollInfo* info);
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw = TRUE);  // the previous position
int GetScrollPos(HWND hwnd, int bar);
// Drops the state of a destroyed window.
void ForgetScrollInfo(HWND hwnd);

// The position a scroll request (SB_ code) leads to from the state: a line
// is `line` units (only while not at the start / not past max - page), a
// page the page size within [min, max]; the thumb codes take the position
// (a drawn bar keeps it up to date) or, without a bar, the track position.
int RequestedScrollPos(const ScrollInfo& info, UINT code, int line, bool hasBar);

}  // namespace skin
