// Minimising, maximising and restoring a top-level window.
// X has no minimised state of its own: the window manager puts a window
// away and brings it back. Without one, a window asked to minimise stays on
// the screen, and the toolkit would take it for minimised all the same: its
// web pages would stop drawing and the program would wait for a restore
// that nothing on the display can give (the main frame's room stayed a flat
// box). There the window stays as it is, shown and whole.
// A maximised window keeps the place it had before as its restore place, as
// on Windows: a window that moves itself over the work area while it is
// maximised (the room's own frame does) comes back to its own size when it
// is restored, not to the whole screen the window manager (or nobody) saw
// it at last.
#include "kernel.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform::detail {

xcb_connection_t* XConnection() {
#if QT_CONFIG(xcb)
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
#else
  return nullptr;
#endif
}

// A window manager announces itself on the root window (its check window).
bool WindowManagerRunning() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;  // the platform minimises
#if QT_CONFIG(xcb)
  xcb_connection_t* connection = XConnection();
  if (!connection) return false;
  static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  const xcb_atom_t property = atom->atom;
  std::free(atom);
  if (property == XCB_ATOM_NONE) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return false;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, screen->root, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool running = reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4;
  std::free(reply);
  return running;
#else
  return false;
#endif
}

#if QT_CONFIG(xcb)
namespace {

// Whether <window> or one of its ancestors (a native child's top level) or
// its children to two levels (a window manager's frame around it) is one of
// the program's windows.
bool OursAround(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root,
                const std::vector<xcb_window_t>& ours) {
  const auto own = [&ours](xcb_window_t w) { return std::find(ours.begin(), ours.end(), w) != ours.end(); };
  std::vector<xcb_window_t> below{window};
  for (xcb_window_t w = window; w && w != root;) {
    if (own(w)) return true;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, w), nullptr);
    if (!tree) return false;
    if (w == window) {
      const xcb_window_t* children = xcb_query_tree_children(tree);
      below.assign(children, children + xcb_query_tree_children_length(tree));
    }
    w = tree->parent;
    std::free(tree);
  }
  for (xcb_window_t child : below) {
    if (own(child)) return true;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, child), nullptr);
    if (!tree) continue;
    const xcb_window_t* grandchildren = xcb_query_tree_children(tree);
    const bool found = std::any_of(grandchildren, grandchildren + xcb_query_tree_children_length(tree), own);
    std::free(tree);
    if (found) return true;
  }
  return false;
}

}  // namespace
#endif

// The toolkit learns that the keyboard went to another program only once it
// has read the window system's news of it, and then lets a moment pass
// before it believes it; a program busy meanwhile would take the keyboard
// back for a window it shows. The window system itself knows at once.
KeyboardHolder HolderOfKeyboard() {
#if QT_CONFIG(xcb)
  xcb_connection_t* connection = XConnection();
  if (!connection) return KeyboardHolder::Unknown;
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
  if (!focus) return KeyboardHolder::Unknown;
  const xcb_window_t window = focus->focus;
  std::free(focus);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (!screen) return KeyboardHolder::Unknown;
  // Nobody's (none, the pointer's root, the root itself).
  if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == screen->root)
    return KeyboardHolder::Nobody;
  std::vector<xcb_window_t> ours;
  for (QWindow* w : QGuiApplication::allWindows())
    if (w->handle()) ours.push_back(static_cast<xcb_window_t>(w->winId()));
  return OursAround(connection, window, screen->root, ours) ? KeyboardHolder::Ours : KeyboardHolder::Another;
#else
  return KeyboardHolder::Unknown;
#endif
}

bool KeyboardInAnotherProgram() { return HolderOfKeyboard() == KeyboardHolder::Another; }

// The toolkit stamps its request for the keyboard with the last time it
// heard from the server, which may come before another program's own
// change of the keyboard; the window system drops such a request. A change
// of a property of the window brings the toolkit the server's time now.
void HearServerTime(QWindow* window) {
#if QT_CONFIG(xcb)
  xcb_connection_t* connection = XConnection();
  if (!connection || !window || !window->handle()) return;
  static const char kName[] = "_MORVIA_KEYBOARD_TIME";
  static xcb_atom_t property = XCB_ATOM_NONE;
  if (property == XCB_ATOM_NONE) {
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
    if (!atom) return;
    property = atom->atom;
    std::free(atom);
  }
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), property,
                      XCB_ATOM_CARDINAL, 32, 0, nullptr);
  xcb_flush(connection);
#else
  (void)window;
#endif
}

void Minimise(QWidget* window) {
  if (window && WindowManagerRunning()) window->showMinimized();
}

void Maximise(QWidget* window) {
  if (!window) return;
  WindowEntry* e = HandleTable::Get().Find(HandleTable::Get().HandleOf(window));
  if (e && !window->isMaximized() && !window->isMinimized()) {
    e->haveRestorePlace = true;
    e->restorePlace = QRect(window->pos(), window->size());
  }
  window->showMaximized();
}

void Restore(QWidget* window) {
  if (!window) return;
  const bool wasMaximised = window->isMaximized();
  window->showNormal();
  if (!wasMaximised) return;
  WindowEntry* e = HandleTable::Get().Find(HandleTable::Get().HandleOf(window));
  if (!e || !e->haveRestorePlace) return;
  e->haveRestorePlace = false;
  PlaceWidget(window, e->restorePlace.x(), e->restorePlace.y(), e->restorePlace.width(), e->restorePlace.height());
}

}  // namespace platform::detail
