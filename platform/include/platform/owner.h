// Owners and activation beyond window.h: the application's main window,
// which owns the dialogs created without a parent, and bringing a window
// to the top with the keyboard. The rules themselves are in docs/platform.md
// (Owner and owned windows).
#pragma once

#include <platform/types.h>

class CWnd;

// Raises the window to the top and, for a shown top-level window, gives it
// the keyboard (while the program has it).
BOOL BringWindowToTop(HWND hwnd);

// The desktop. As the parent given to a new top-level window or dialog, or
// to SetParent, it makes a window that nobody owns: the layer adds no owner
// to it (a dialog made without any parent is the main window's).
HWND GetDesktopWindow();

namespace platform {

// The application's main window: a dialog created without a parent is owned
// by it (it stays above it and goes with it), as dialogs are on Windows.
// Null until set, and again once that window is gone.
void SetMainWindow(HWND hwnd);
HWND MainWindow();

// The desktop's window object (MFC's CWnd::GetDesktopWindow).
CWnd* DesktopWindow();

// The owned window (a dialog over a room) goes with its owner as the small
// windows do: hidden (WM_SHOWWINDOW with SW_PARENTCLOSING) when its owner
// leaves the screen, the owner hidden or inside a hidden window (its room's
// tab left for another), and shown again without the keyboard taken
// (SW_PARENTOPENING) when the owner comes back, unless the program hid it
// meanwhile. Shown by the program while its owner is away, it is shown.
void GoWithOwner(HWND hwnd);

}  // namespace platform
