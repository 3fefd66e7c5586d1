// Escape for pop-ups that do not take the keyboard.
#pragma once

#include <platform/types.h>

namespace platform {

// A drop-down or pop-up that lies over a window without taking the keyboard
// (the keys still go to the window under it) holds the Escape key while it
// is shown: Escape pressed in the window it lies over, or in the pop-up,
// reaches the pop-up's window procedure as WM_KEYDOWN and goes no further
// (no PreTranslateMessage of the window below sees it). The pop-up shown
// last takes it first. A pop-up that is hidden or gone holds nothing.
void HoldEscape(HWND popup, HWND over);
void ReleaseEscape(HWND popup);

}  // namespace platform
