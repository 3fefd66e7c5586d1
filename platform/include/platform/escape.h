// Pop-ups that do not take the keyboard: Escape, and the user leaving them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <platform/types.h>

namespace platform {

// A drop-down or pop-up that lies over a window without taking the keyboard
// (the keys still go to the window under it) holds the Escape key while it
// is shown: Escape pressed in the window it lies over, or in the pop-up,
// reaches the pop-up's window procedure as WM_KEYDOWN and goes no further
// (no PreTranslateMessage of the window below sees it). The pop-up shown
// last takes it first. A pop-up that is hidden or gone holds nothing.
void HoldEscape(HWND popup, HWND over);
// A drop-down list holds the keys of a list while it is open: Escape, the
// Up and Down arrows and Enter, the same way (the list moves its choice and
// chooses, as the platform's combo box does). ReleaseEscape releases them.
void HoldListKeys(HWND popup, HWND over);
void ReleaseEscape(HWND popup);

// Watches the user leave a pop-up that takes no mouse capture (it would
// steal the hover and the clicks of the pop-up itself): a press anywhere but
// on the pop-up or one of the windows kept with it, the application losing
// the activation, another of its top-level windows becoming active, or the
// top-level window of `over` being hidden calls `close`. The press still
// acts where it was made. `close` may destroy the watch; nothing of it is
// read after the call. Destroying the watch stops it.
class PopupWatch {
 public:
  PopupWatch(HWND popup, HWND over, std::vector<HWND> keepers, std::function<void()> close);
  ~PopupWatch();
  PopupWatch(const PopupWatch&) = delete;
  PopupWatch& operator=(const PopupWatch&) = delete;

  class Filter;

 private:
  Filter* m_filter;  // a Qt object; it goes at the next turn of the loop
};

// Whether a press at a screen point leaves the pop-up: outside every one of
// the given windows that is shown.
bool PressLeavesPopup(const std::vector<HWND>& windows, POINT screenPoint);

// Whether a hover (a tip's rest) may reach the window now: not while a
// pop-up is open (a menu, or a drop-down list under a PopupWatch) and the
// window is not inside it. A window under an open pop-up hears no hover, as
// the system's menu loop and a combo box's open list hold the mouse.
bool HoverReaches(HWND hwnd);

// Makes a tip's window a tooltip to the window manager: never framed,
// placed or given the keyboard by it, shown without activation, and no
// click reaches it (a click or double-click by a tip goes to the window
// under it). Call before the tip is first shown.
void MakeTipWindow(HWND tip);

}  // namespace platform
