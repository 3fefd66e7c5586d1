// Owners and activation beyond window.h: the application's main window,
// which owns the dialogs created without a parent, and bringing a window
// to the top with the keyboard. The rules themselves are in docs/platform.md
// (Owner and owned windows).
#pragma once

#include <platform/types.h>

// Raises the window to the top and, for a shown top-level window, gives it
// the keyboard (while the program has it).
BOOL BringWindowToTop(HWND hwnd);

namespace platform {

// The application's main window: a dialog created without a parent is owned
// by it (it stays above it and goes with it), as dialogs are on Windows.
// Null until set, and again once that window is gone.
void SetMainWindow(HWND hwnd);
HWND MainWindow();

}  // namespace platform
