// Windows of other programs of the same user: the one way a message crosses
// from one process to another.
//
// A window handle is a key into its own process's handle table, so a handle
// handed to another program (on its command line, or published under a
// name) is the window's outside handle: the process id in the high 32 bits,
// the key below. ::PostMessageW, ::IsWindow and the raising ::SetWindowPos
// take such a handle like any other: the message goes over a local socket to the window's process (its
// listener starts with the first outside handle it gives out), which posts
// it to the window; IsWindow asks that process whether the window is still
// there. A window of this process never has an outside form in use here:
// OutsideHandle of an own window given back is its own handle again.
//
// Nothing reaches a window from outside unless it accepts that message
// (AcceptOutsideMessage), and only from a process of the same user (the
// socket's peer). Messages whose parameters are pointers must never be
// accepted: only plain numbers cross, or, for a message whose wParam names
// a window, an outside handle of a window of the sending process itself.
#pragma once

#include <cstdint>
#include <string_view>

#include <platform/types.h>

namespace platform {

// What an accepted message's wParam may be.
enum class OutsideWParam {
  Number,         // any number
  SendersWindow,  // an outside handle of a window of the sending process
};

// The handle other programs use for `hwnd` (a window of this process), as
// a number for a command line; starts this process's listener. 0 when the
// window is not valid or the listener cannot start.
std::uint64_t OutsideHandle(HWND hwnd);
// `message` may reach `hwnd` from other programs. Call on the window's
// thread after creating it.
void AcceptOutsideMessage(HWND hwnd, UINT message, OutsideWParam wParam = OutsideWParam::Number);
// Whether the handle names a window of another process.
bool IsOutsideHandle(HWND hwnd);
// The handle of an outside number (as read from a command line).
inline HWND OutsideHandleFromNumber(std::uint64_t number) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(number));
}

// A window of this process that other programs of the user find by name
// (a file of the runtime folder names its outside handle). The name is
// letters, digits, '-' and '_'. False when it cannot be written.
bool PublishWindow(HWND hwnd, std::wstring_view name);
// The published window of that name when it is still there; null else.
HWND FindPublishedWindow(std::wstring_view name);

namespace detail {
// ::PostMessageW and ::IsWindow for outside handles.
BOOL PostOutside(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsOutsideWindow(HWND hwnd);
// Brings the outside window to the front (::SetWindowPos with HWND_TOP or
// HWND_TOPMOST): raising a window of the same user needs no acceptance,
// as on the window system.
BOOL RaiseOutside(HWND hwnd);
}  // namespace detail

}  // namespace platform
