// Internal state of the window kernel: the handle table, the dispatch
// frames of messages being handled, and the helpers shared by the kernel's
// source files. UI thread unless a function says otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

#include <platform/kernel_widget.h>
#include <platform/window.h>

class QEvent;
class QKeyEvent;
class QWidget;
class QWindow;

struct xcb_connection_t;

namespace platform::detail {

struct WindowEntry {
  QWidget* widget = nullptr;
  CWnd* owner = nullptr;          // the window object; null for plain widgets
  std::unique_ptr<CWnd> standIn;  // FromHandle object of plain widgets
  WNDPROC proc = nullptr;         // subclass procedure; null: the kernel's
  LONG_PTR id = 0;
  LONG_PTR style = 0;
  LONG_PTR exStyle = 0;
  LONG_PTR userData = 0;
  std::wstring className;  // as given to CreateEx; empty for plain widgets
  bool kernel = false;     // a KernelWidget (its events are translated)
  bool topLevel = false;
  bool dying = false;       // DestroyWindow under way (WM_DESTROY phase)
  bool destroying = false;  // handle no longer valid
  bool trackLeave = false;
  bool haveSize = false;
  bool havePos = false;
  QSize lastSize;
  QPoint lastPos;
  // A maximised top-level window's place before it was maximised (the
  // frame's position and the client size), where its restore puts it.
  bool haveRestorePlace = false;
  QRect restorePlace;
};

// The table. Only the UI thread changes it (under the mutex); other threads
// only ask whether a handle is valid (under the mutex).
class HandleTable {
 public:
  static HandleTable& Get();
  HWND Add(QWidget* widget, CWnd* owner, bool kernel);
  // UI thread: the entry, or null.
  WindowEntry* Find(HWND hwnd);
  HWND HandleOf(const QWidget* widget);
  // Any thread.
  bool IsValid(HWND hwnd);
  std::vector<HWND> TopLevels();
  // Every live handle, in creation order.
  std::vector<HWND> All();
  void SetTopLevel(HWND hwnd, bool topLevel);
  void SetDestroying(HWND hwnd, bool destroying);
  // Removes the entry; returns it so its objects die outside the lock.
  std::unique_ptr<WindowEntry> Remove(HWND hwnd);

 private:
  // Whether each handle ever given out is valid, one byte a handle, for
  // IsValid without the lock (every PostMessage asks it). Blocks are made
  // under the mutex and never freed, so a reader needs no lock. The table of
  // blocks is static storage, zero from the start: the first window is not
  // kept waiting while 32 KB of it are cleared.
  static constexpr std::uintptr_t kFirstHandle = 0x20000, kHandleStep = 4;
  static constexpr size_t kLiveBlock = 4096, kLiveBlocks = 4096;
  static std::atomic<std::atomic<unsigned char>*> live_[kLiveBlocks];
  void SetLiveLocked(std::uintptr_t key, bool live);

  std::mutex mutex_;
  std::unordered_map<std::uintptr_t, std::unique_ptr<WindowEntry>> entries_;
  std::unordered_map<const QWidget*, std::uintptr_t> byWidget_;
  std::uintptr_t next_ = 0x20000;
};

// One message being handled on this thread.
struct Frame {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  QWidget* widget = nullptr;
  QEvent* event = nullptr;     // the Qt event behind a translated message
  BaseEventFn base = nullptr;  // Qt's handling of that event
  bool deferBase = false;      // base runs after several messages (keys)
  bool defaultCalled = false;
  bool baseRan = false;
  bool commandDefaulted = false;  // a WM_COMMAND that reached DefWindowProc
  std::unique_ptr<PayloadBase>* payload = nullptr;
};

// The procedure of every window that has not been subclassed: the owner's
// WindowProc, or DefWindowProcW for plain widgets.
LRESULT KernelWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure of hwnd with a frame pushed for the call.
LRESULT CallWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Frame* frame = nullptr);
// True while a message of any window is handled on this thread.
bool InDispatch();
Frame* CurrentFrame();
const std::vector<Frame*>& ActiveFrames();
// The message filter, then PreTranslateMessage of the target and its
// ancestors; true when swallowed.
bool PreTranslate(MSG& msg);
// Escape or a key of a list (Up, Down, Enter) for a pop-up that holds it
// over the message's window (<platform/escape.h>): given to it, and true.
bool GiveKeyToHeldPopup(const MSG& msg);

// Once per process: the desktop's rules for the keyboard and the stacking
// (keyboard.cpp): a hidden window keeps no keyboard, a window that goes
// gives it back to the window it came from, owned windows stay above their
// owner.
void WatchKeyboardReturn();
// Once per process: a key a program sends straight to one of our windows
// reaches that window, not the one with the keyboard (sentkeys.cpp).
void WatchSentKeys();
// A press that repeats a key held down (the toolkit's own mark, or the
// server's repeat that the toolkit missed).
bool IsRepeatOfHeldKey(const QKeyEvent* e);
// Escape (or a key of an open drop-down list) pressed in a widget that is no
// window of ours but lies inside one (a web page): taken on the one Escape
// path from that window, as a window's own key is; true when it was used
// there (the widget must not see it).
bool TakeKeyOfWidgetInside(QWidget* w, const QKeyEvent* key);
// Whether the program has the keyboard (or gets it back from a window that
// just went): a window it shows or raises then takes it.
bool ProgramHasKeyboard();
// Activates the top-level window of w for the program; a return of the
// keyboard under way gives way to it.
void ActivateWindow(QWidget* w);
// Whether another program has the keyboard (after this one had it once):
// then no window of ours takes it, they only ask for attention.
bool AnotherProgramInFront();
// The task bar's urgency hint for the window of w.
void AskForAttention(QWidget* w);
// A child window the program shows (ShowWindow, SetWindowPos), also one
// that was shown already (a room made shown and without a size, then put
// in the place of the lobby): it takes the keyboard when it waits there.
void ChildShownByProgram(QWidget* w);
// A window of another program brought to the front for the user's last
// press (a double click's second press gives it back the top).
void NoteRaisedOutside(HWND outside);
int VirtualKeyOf(const class QKeyEvent* k);

// Small windows go with their owner (owned.cpp): a tool window made with
// an owner is hidden while the owner is not seen and comes back with it
// (`waits`: one the program shows meanwhile waits for the owner; a dialog
// made to go with its owner does not).
void FollowOwner(QWidget* window, bool waits);
// WM_SHOWWINDOW's default with SW_PARENTCLOSING (show false) or
// SW_PARENTOPENING (show true).
void ShowWithOwner(HWND hwnd, bool show);
// True while the window is hidden or shown with its owner: it has heard
// WM_SHOWWINDOW for it already.
bool ShowingWithOwner(const QWidget* window);
// The program hides the window (ShowWindow, SetWindowPos): one hidden with
// its owner stays hidden when the owner comes back.
void HiddenByProgram(QWidget* window);

// Minimises a top-level window (minimise.cpp); without a window manager
// to put it away it stays as it is.
void Minimise(QWidget* window);
// Maximises a top-level window, keeping the place it had as the one its
// restore brings it back to; moves while it is maximised leave that place.
void Maximise(QWidget* window);
// Restores a minimised or maximised window: a maximised one comes back to
// the place it had before it was maximised.
void Restore(QWidget* window);
// Whether a window manager runs on the display (always true off X: there the
// platform stacks and minimises).
// The program's connection to the X server; null off X.
xcb_connection_t* XConnection();
bool WindowManagerRunning();
// Whether the window system has given the keyboard to a window of another
// program (false on platforms that do not tell).
bool KeyboardInAnotherProgram();
// Who has the keyboard as the window system tells: nobody (none, the root),
// a window of ours, another program's; unknown on platforms that do not tell.
enum class KeyboardHolder { Unknown, Nobody, Ours, Another };
KeyboardHolder HolderOfKeyboard();
// The toolkit hears the server's time now (with a change of a property of
// `window`, ours): its next request for the keyboard is not too early.
void HearServerTime(QWindow* window);

// The pointer's place on the screen, and the widget under a place, answered
// from the pointer events of the program's own windows while one of them
// holds the pointer, else asked of the window system (pointer.cpp).
QPoint PointerPlace();
QWidget* WidgetAtPointer(QPoint place);
// The program moved the pointer itself: the next place is asked.
void PointerMoved();
// Starts hearing the pointer's events, before any place is asked.
void WatchPointer();
// Tells the hover checks (SetHoverTimer) that the pointer moved, entered or
// left one of the program's windows (queue.cpp).
void PointerNewsHeard();

// Text of any widget (its "plainText" or "text" property, else its title).
void SetWidgetText(QWidget* widget, const std::wstring& text);
std::wstring WidgetText(QWidget* widget);

// Destroys a window and everything below it (see CWnd). fromQt: the widget
// is already being deleted by Qt, so it is not deleted again.
void DestroyTree(HWND hwnd, bool fromQt);
void KillTimersOf(HWND hwnd);
// Puts a widget at x, y (parent client coordinates for children, screen
// coordinates of the frame for windows) with the given client size.
void PlaceWidget(QWidget* widget, int x, int y, int width, int height);
// Sends WM_SIZE / WM_MOVE when the size or position differs from what was
// last reported.
void ReportGeometry(HWND hwnd, bool size, bool move);
// Makes sure the UI thread's message dispatcher exists and is woken when
// messages wait.
void EnsureDispatcher();

}  // namespace platform::detail
