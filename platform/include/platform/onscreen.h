// Whether a window can be seen at all: shown, not minimised, and not wholly
// under other windows. What draws by itself (a web page's animations, its
// compositor's frames) can stop while nobody can see it.
#pragma once

#include <functional>

#include <platform/types.h>

class QObject;
class QWidget;

namespace platform {

// Whether `widget` is shown and its top-level window shows any of itself on
// the screen. A wholly covered window is known from the display server,
// which says so only when it draws the windows itself; under a compositing
// manager (or on a platform without a display server) a shown window always
// counts as seen. Asking about a window starts watching it.
bool IsOnScreen(const QWidget* widget);

// Calls `changed` on the interface thread with a top-level window that went
// wholly under other windows or came out again, or was minimised or brought
// back, for as long as `context` lives. Hiding is not reported here: the
// widgets of the window get their hide and show events for it. (They get
// them for a minimise too, but the show of a window brought back may come
// while its state still says minimised.)
void WatchOnScreen(QObject* context, std::function<void(QWidget* window)> changed);

// SetTimer (WM_TIMER, no procedure) for what only draws or follows the
// pointer: while the window cannot be seen (as IsOnScreen) the timer is
// parked and wakes nobody; the tick that finds it unseen still comes, so
// that the window can put what it shows to rest. It goes on, from a whole
// period, once the window can be seen again. KillTimer ends it; a plain
// SetTimer of the same id makes it an ordinary timer again.
UINT_PTR SetTimerWhileSeen(HWND hwnd, UINT_PTR id, UINT elapseMs);

// SetTimerWhileSeen for a check of where the pointer is (a button shown
// while the pointer is over the window): it also rests while the pointer
// does. A tick that would find no news since the one before (no move,
// entry or leave heard by any of the program's windows; the window neither
// shown, moved nor resized) does not come, and the ticks go on at the next
// such news. What else the check reads, its window calls it for itself when
// that changes. With `proc` the tick calls it, as SetTimer's procedure.
UINT_PTR SetHoverTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);

// Marks `window` as one that shows what lies under it by drawing it itself
// (a veil over the program's windows where the screen does not compose):
// while it is shown, the windows it lies over still count as seen, so that
// their pages go on drawing for it.
void ShowsWhatLiesUnder(QWidget* window);

}  // namespace platform
