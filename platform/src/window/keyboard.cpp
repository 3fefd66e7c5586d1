// The desktop's rules for the keyboard and the stacking of windows, kept
// once for every window of the program. The window system keeps them on
// Windows; without a window manager (and on the offscreen platform) nothing
// would, and a window manager keeps them only in part:
// - a hidden window never keeps the keyboard: a child window hidden with the
//   keyboard inside hands it to its parent, and a child window shown while
//   the keyboard waits there takes it (the control that had it when the
//   window was hidden, else its first tab stop): a tab of the main frame
//   switched moves the keys to the room or the lobby shown;
// - a top-level window that goes gives the keyboard back to the window it
//   came from, else to its owner, else to the window that had it before (a
//   window manager that falls back to the owner meanwhile is overruled);
// - owned windows stay above their owner: when the owner is shown, raised
//   or activated, its shown owned windows are raised over it (a window
//   manager does that for transient windows; without one nothing would);
// - inside a window, the keyboard is in a control: a dialog shown takes it
//   in the control its code named, else in its first box or stop of the
//   Tab key; a window given the keyboard back gives it to the control that
//   had it (a drawn button that took it by a press does not keep it);
// - a double click whose first press opened a window leaves that window
//   the keyboard and the top;
// - a program that another one is in front of takes no keyboard: its
//   windows only ask for attention, a modal one too (the window system
//   would activate it).
#include "kernel.h"

#include <platform/outside.h>
#include <platform/owner.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace platform::detail {

namespace {

// The windows that had the keyboard, the last one last, each with its owner
// as it was then.
struct KeyWindow {
  QPointer<QWindow> window;
  QPointer<QWindow> owner;
};
std::vector<KeyWindow>& History() {
  static auto* history = new std::vector<KeyWindow>;
  return *history;
}

// For each shown top-level window that has had the keyboard: the window it
// came from (forgotten when the window is hidden).
struct Origin {
  QPointer<QWindow> window;
  QPointer<QWindow> from;
};
std::vector<Origin>& Origins() {
  static auto* origins = new std::vector<Origin>;
  return *origins;
}

// The keyboard on its way back to a window: a window manager may give it to
// an owner of the window that went (its own fallback) after the program
// chose; for a short while that is undone. A press of the user's ends it.
struct Return {
  QPointer<QWindow> target;
  std::vector<QPointer<QWindow>> owners;
  QElapsedTimer since;
  unsigned activations = 0;
};
Return& Pending() {
  static auto* pending = new Return;
  return *pending;
}
constexpr qint64 kFallbackMs = 1500;

// For each child window hidden with the keyboard inside: the widget that
// had it. And the window the keyboard was parked at meanwhile.
struct SavedFocus {
  QPointer<QWidget> window;
  QPointer<QWidget> focus;
};
std::vector<SavedFocus>& Saved() {
  static auto* saved = new std::vector<SavedFocus>;
  return *saved;
}
struct Parked {
  QPointer<QWidget> at;  // the parent the keyboard waits at
};
Parked& ParkedAt() {
  static auto* parked = new Parked;
  return *parked;
}

// Whether the program has had the keyboard since it started: until then the
// window it shows first (the sign-in) comes as the window system likes.
bool& HadKeyboard() {
  static bool had = false;
  return had;
}

// Whether a window is a widget's (one of ours); any other window that has
// the keyboard stands for another program's.
bool IsWidgetWindow(const QWindow* window) {
  if (!window) return false;
  const auto all = QApplication::topLevelWidgets();
  return std::any_of(all.begin(), all.end(), [window](const QWidget* w) { return w->windowHandle() == window; });
}

bool IsTransient(const QWindow* w) { return w->type() == Qt::ToolTip || w->type() == Qt::Popup; }

bool CanTakeKeys(const QWindow* w) {
  return w && w->isVisible() && !(w->flags() & Qt::WindowDoesNotAcceptFocus) && !IsTransient(w) &&
         w->type() != Qt::SplashScreen;
}

QWindow* OriginOf(const QWindow* w) {
  for (const Origin& o : Origins())
    if (o.window == w) return o.from;
  return nullptr;
}

void ForgetOrigin(const QWindow* w) {
  std::erase_if(Origins(), [w](const Origin& o) { return !o.window || o.window == w; });
}

bool Among(const QWindow* w, const std::vector<QPointer<QWindow>>& windows) {
  return std::any_of(windows.begin(), windows.end(), [w](const QPointer<QWindow>& o) { return o == w; });
}

// Activations the program asked for; a return of the keyboard scheduled
// before one of them gives way to it (a dialog shown by a menu's command
// while the menu's own return is under way).
unsigned& ActivationCount() {
  static unsigned count = 0;
  return count;
}

QPointer<QWindow>& Returning() {
  static auto* returning = new QPointer<QWindow>;
  return *returning;
}

// The window that took the keyboard last and the user's presses into it
// since: one press means that press brought the keyboard there (with a
// window manager the activation comes before the press, without one after).
struct Episode {
  QPointer<QWindow> window;
  int presses = 0;
};
Episode& KeyEpisode() {
  static auto* episode = new Episode;
  return *episode;
}

void EpisodeActivated(QWindow* now) {
  Episode& e = KeyEpisode();
  if (now && e.window != now) e = Episode{now, 0};
}

void EpisodePressed(QWindow* into) {
  if (!into || IsTransient(into)) return;
  Episode& e = KeyEpisode();
  if (QGuiApplication::focusWindow() != into || e.window != into)
    e = Episode{into, 1};
  else
    ++e.presses;
}

// After the window that had the keyboard went: the window it came from, else
// its owner, else the window that had it before, unless another window of
// ours has it by then (one that is not an owner a window manager fell back
// to).
void ReturnKeyboard(QWindow* gone) {
  // Once per window gone (its hide and the loss of the keyboard both tell).
  if (!gone || Returning() == gone) return;
  Returning() = gone;
  const unsigned activations = ActivationCount();
  QPointer<QWindow> from = OriginOf(gone);
  QPointer<QWindow> goneWindow = gone;
  std::vector<QPointer<QWindow>> owners;
  for (QWindow* o = gone->transientParent(); o; o = o->transientParent()) owners.emplace_back(o);
  ForgetOrigin(gone);
  QTimer::singleShot(0, qApp, [from, goneWindow, owners, activations] {
    Returning() = nullptr;
    if (ActivationCount() != activations) return;
    QWindow* next = CanTakeKeys(from) ? from.data() : nullptr;
    if (!next && !owners.empty() && CanTakeKeys(owners.front())) next = owners.front();
    const std::vector<KeyWindow>& history = History();
    for (auto it = history.rbegin(); !next && it != history.rend(); ++it)
      if (it->window != goneWindow && CanTakeKeys(it->window)) next = it->window;
    if (!next) return;
    QWindow* now = QGuiApplication::focusWindow();
    if (now && now->isVisible() && now != goneWindow && (now == next || !Among(now, owners))) return;
    Return& pending = Pending();
    pending.target = next;
    pending.owners = owners;
    pending.since.start();
    pending.activations = ActivationCount();
    next->requestActivate();
  });
}

// ---- the keyboard left with nobody ----------------------------------------------------

// Without a window manager nobody hands the keyboard on when the window of
// another program that had it goes (a game window ended by its Escape): the
// window system leaves it with nobody, where no key reaches any window,
// until a click. Windows gives it to the window beneath, ours; so does the
// layer: while another program has the keyboard this one had last, the
// window system's news that the keyboard went to nobody (the root window
// hears it whenever the keyboard goes to none, to the pointer's root or
// back to the root) has the window of ours that had it take it back. A
// window manager hands it on by itself.
struct LeftWithNobody {
  QPointer<QWindow> window;  // ours, that had the keyboard before
  QTimer* retry = nullptr;   // a request the window system dropped
  int tries = 0;             // the window given it, until it has it
};
LeftWithNobody& Left() {
  static auto* left = new LeftWithNobody;
  return *left;
}

bool OnX();
QWidget* QuietModalUp();

void LookWhetherLeftWithNobody() {
  LeftWithNobody& left = Left();
  if (!left.window) return;
  const QPointer<QWindow> window = left.window;
  const KeyboardHolder holder = QGuiApplication::focusWindow() ? KeyboardHolder::Ours : HolderOfKeyboard();
  if (holder == KeyboardHolder::Another) return;  // the root's news tells when it goes
  QWindow* next = nullptr;
  if (holder == KeyboardHolder::Nobody && left.tries < 8) {
    // A modal dialog up takes it, as the window system activates it for
    // the window it blocks.
    if (QWidget* modal = QuietModalUp()) next = modal->windowHandle();
    if (!CanTakeKeys(next)) next = CanTakeKeys(window) ? window.data() : nullptr;
    const std::vector<KeyWindow>& history = History();
    for (auto it = history.rbegin(); !next && it != history.rend(); ++it)
      if (CanTakeKeys(it->window)) next = it->window;
  }
  if (!next) {
    left.retry->stop();
    left.window = nullptr;
    return;
  }
  // Looked at again until the window has it: the window system drops a
  // request stamped before the other program's last change of the keyboard,
  // and the next one is stamped with the time heard now.
  ++left.tries;
  next->requestActivate();
  HearServerTime(next);
  left.retry->start();
}

#if QT_CONFIG(xcb)
// The root window's news of the keyboard, asked for once: the program adds
// the keyboard's changes to what it hears of the root (asking every moment
// who had it woke the program four times a second for as long as another
// program had the keyboard).
class RootKeyboardNews final : public QAbstractNativeEventFilter {
 public:
  static void Listen() {
    static RootKeyboardNews* news = nullptr;
    if (news) return;
    xcb_connection_t* connection = XConnection();
    const xcb_screen_t* screen = connection ? xcb_setup_roots_iterator(xcb_get_setup(connection)).data : nullptr;
    if (!screen) return;
    news = new RootKeyboardNews(screen->root);
    qApp->installNativeEventFilter(news);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, screen->root), nullptr);
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_FOCUS_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_FOCUS_IN &&
        reinterpret_cast<const xcb_focus_in_event_t*>(event)->event == m_root && Left().window)
      QMetaObject::invokeMethod(qApp, &LookWhetherLeftWithNobody, Qt::QueuedConnection);
    return false;  // Qt handles every event as before
  }

 private:
  explicit RootKeyboardNews(xcb_window_t root) : m_root(root) {}
  xcb_window_t m_root;
};
#endif

void WatchKeyboardLeftWithNobody(QWindow* had) {
  if (!OnX() || WindowManagerRunning()) return;
  LeftWithNobody& left = Left();
  if (!left.retry) {
    left.retry = new QTimer(qApp);
    left.retry->setSingleShot(true);
    left.retry->setInterval(250);
    QObject::connect(left.retry, &QTimer::timeout, qApp, &LookWhetherLeftWithNobody);
  }
  left.window = had;
  left.tries = 0;
#if QT_CONFIG(xcb)
  RootKeyboardNews::Listen();
#endif
  // One look a moment from now: the other program's window may be gone
  // before the root's news was asked for.
  left.retry->start();
}

void FocusWindowChanged(QWindow* now) {
  std::vector<KeyWindow>& history = History();
  const KeyWindow last = history.empty() ? KeyWindow{} : history.back();
  if (now && now->isVisible() && !IsTransient(now) && !OriginOf(now)) {
    // Where it came from: the last window that had the keyboard, a menu or
    // a drop-down that has gone meanwhile not counted.
    QWindow* from = nullptr;
    for (auto it = history.rbegin(); !from && it != history.rend(); ++it)
      if (it->window && it->window != now && !IsTransient(it->window)) from = it->window;
    std::erase_if(Origins(), [](const Origin& o) { return !o.window; });
    Origins().push_back(Origin{now, from});
  }
  EpisodeActivated(now);
  std::erase_if(history, [now](const KeyWindow& k) { return !k.window || k.window == now; });
  if (now && !now->isVisible()) {
    // Given to a window hidden meanwhile (an activation that came late).
    ReturnKeyboard(now);
    return;
  }
  if (now) {
    if (IsWidgetWindow(now)) HadKeyboard() = true;
    history.push_back(KeyWindow{now, now->transientParent()});
    if (history.size() > 32) history.erase(history.begin());
    // A window manager's fallback to an owner of the window that went, after
    // the program gave the keyboard back elsewhere.
    Return& pending = Pending();
    if (pending.target && pending.since.isValid() && pending.since.elapsed() < kFallbackMs && now != pending.target &&
        pending.activations == ActivationCount() && Among(now, pending.owners) && CanTakeKeys(pending.target))
      pending.target->requestActivate();
    return;
  }
  // The program lost the keyboard. When the window that had it is still
  // shown, another program took it: that is not ours to undo (but once that
  // program's window goes, see below).
  if (last.window && last.window->isVisible()) {
    WatchKeyboardLeftWithNobody(last.window);
    return;
  }
  if (last.window) {
    ReturnKeyboard(last.window);
  } else if (CanTakeKeys(last.owner)) {
    last.owner->requestActivate();
  }
}

// ---- the control that has the keyboard inside a window -------------------------------

bool IsOurWindow(const QWidget* w) { return w && HandleTable::Get().HandleOf(w); }

bool TakesKeys(const QWidget* w) { return w->isVisible() && w->isEnabled(); }

// A box the user types into.
bool IsBox(const QWidget* w) {
  if (const auto* line = qobject_cast<const QLineEdit*>(w)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(w)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return !plain->isReadOnly();
  return false;
}

// A button of ours that is no stop of the Tab key (a drawn button of a
// frame or a room, a picture button): it takes the keyboard while pressed,
// and holds it for no key of the user's after. A button that is a stop (a
// dialog's, reached by Tab or pressed) keeps the keyboard as any control.
bool HoldsKeysOnlyPressed(const QWidget* w) {
  if (!w || w->isWindow() || w->focusPolicy() != Qt::NoFocus) return false;
  const HWND h = HandleTable::Get().HandleOf(w);
  return h && dynamic_cast<CButton*>(CWnd::FromHandlePermanent(h)) != nullptr;
}

// The first control of a window, in the order of its Tab key: its first
// box, else its first stop of the Tab key.
QWidget* FirstControl(QWidget* window) {
  QWidget* firstStop = nullptr;
  int guard = 0;
  for (QWidget* w = window->nextInFocusChain(); w && w != window && guard < 10000; w = w->nextInFocusChain(), ++guard) {
    if (w->window() != window || !TakesKeys(w)) continue;
    if (IsBox(w)) return w;
    if (!firstStop && (w->focusPolicy() & Qt::TabFocus)) firstStop = w;
  }
  return firstStop;
}

// For each top-level window: the last control in it that had the keyboard
// and takes keys by itself (a box, a list, a stop of the Tab key); and, for
// a dialog that was hidden, the control that had the keyboard then.
struct WindowKeys {
  QPointer<QWidget> window;
  QPointer<QWidget> keyed;
  QPointer<QWidget> atHide;
};
std::vector<WindowKeys>& Windows() {
  static auto* windows = new std::vector<WindowKeys>;
  return *windows;
}
WindowKeys& KeysOf(QWidget* window) {
  std::vector<WindowKeys>& all = Windows();
  std::erase_if(all, [](const WindowKeys& k) { return !k.window; });
  for (WindowKeys& k : all)
    if (k.window == window) return k;
  all.push_back(WindowKeys{window, nullptr, nullptr});
  return all.back();
}

bool BlockedByQuietModal(const QWidget* w);

void FocusChanged(QWidget*, QWidget* now) {
  if (!now || now->isWindow() || now->focusPolicy() == Qt::NoFocus) return;
  // (A window a modal dialog blocks takes no control of the user's.)
  if (BlockedByQuietModal(now)) return;
  KeysOf(now->window()).keyed = now;
}

// A dialog shown takes the keyboard, when it gets it, in the control its
// code gave it (SetFocus before the show), else in its first box or stop of
// the Tab key; so does a dialog shown again after it was hidden, unless its
// code named another control meanwhile (what had the keyboard when it was
// hidden, the button that ended it, is not kept). A one-line box so given
// has its text selected: what the user types replaces it.
void ChooseFirstControl(QWidget* window) {
  QWidget* focus = window->focusWidget();
  const WindowKeys& keys = KeysOf(window);
  const bool named = focus && focus != window && window->isAncestorOf(focus) && TakesKeys(focus) &&
                     focus != keys.atHide && !HoldsKeysOnlyPressed(focus);
  if (named) return;
  QWidget* first = FirstControl(window);
  if (!first) return;
  first->setFocus(Qt::OtherFocusReason);
  if (auto* line = qobject_cast<QLineEdit*>(first)) line->selectAll();
}

// A window of ours that is what a top-level window shows (a room or the
// lobby in the main frame): a child window of it, no other window of ours
// between them.
bool IsContentWindow(const QWidget* w) {
  if (w->isWindow() || !w->parentWidget() || !IsOurWindow(w)) return false;
  const HWND top = HandleOfWidgetOrAncestor(w->window());
  return top && HandleOfWidgetOrAncestor(w->parentWidget()) == top;
}

// The place of a window in its top-level window.
QRect PlaceInWindow(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The windows that a top-level window shows in turn (the rooms and the
// lobby of the main frame): its content windows.
std::vector<QWidget*> ContentWindowsOf(QWidget* top) {
  std::vector<QWidget*> all;
  for (QWidget* c : top->findChildren<QWidget*>())
    if (IsContentWindow(c)) all.push_back(c);
  return all;
}

// The window of ours shown in the place of `hidden`: a shown sibling that
// covers part of it, or for a content window another shown content window
// of its top-level window (a room shown instead of another, or of the lobby).
QWidget* ShownInPlaceOf(QWidget* hidden) {
  QWidget* parent = hidden->parentWidget();
  if (!parent || !parent->isVisible()) return nullptr;
  for (QObject* o : parent->children()) {
    auto* sibling = qobject_cast<QWidget*>(o);
    if (sibling && sibling != hidden && !sibling->isWindow() && IsOurWindow(sibling) && TakesKeys(sibling) &&
        !HoldsKeysOnlyPressed(sibling) && sibling->geometry().intersects(hidden->geometry()))
      return sibling;
  }
  if (!IsContentWindow(hidden)) return nullptr;
  const QRect place = PlaceInWindow(hidden);
  for (QWidget* other : ContentWindowsOf(hidden->window()))
    if (other != hidden && TakesKeys(other) && PlaceInWindow(other).intersects(place)) return other;
  return nullptr;
}

// A hidden window that `shown`, a content window, covers part of: `shown`
// came in its place.
bool ShownInPlaceOfAnother(QWidget* shown) {
  const QRect place = PlaceInWindow(shown);
  for (QWidget* other : ContentWindowsOf(shown->window()))
    if (other != shown && other->isHidden() && PlaceInWindow(other).intersects(place)) return true;
  return false;
}

// The keyboard came back to a window (its activation, a pop-up closed) in
// a control that does not keep it (a button that took it by a press, the
// window itself): it goes to the control of the window that had it before,
// else to the child window shown in the place of the one that held that
// control (a room shown instead of another: the window's WM_SETFOCUS hands
// it to a control of its choice).
QWidget* KeyedControlOf(QWidget* window) {
  QWidget* keyed = KeysOf(window).keyed;
  if (!keyed || keyed->window() != window) return nullptr;
  if (TakesKeys(keyed)) return keyed;
  // The window of ours nearest the top that was hidden with it.
  QWidget* hidden = nullptr;
  for (QWidget* a = keyed; a && a != window; a = a->parentWidget())
    if (a->isHidden() && IsOurWindow(a)) hidden = a;
  return hidden ? ShownInPlaceOf(hidden) : nullptr;
}

void KeyboardCameBack(QWidget* at) {
  QWidget* window = at->window();
  if (at != window && !HoldsKeysOnlyPressed(at)) return;
  QPointer<QWidget> from = at;
  QTimer::singleShot(0, qApp, [from] {
    if (!from || QApplication::focusWidget() != from) return;
    if (QWidget* next = KeyedControlOf(from->window()); next && next != from) next->setFocus(Qt::OtherFocusReason);
  });
}

// ---- a window that goes and comes with its owner ------------------------------------

// A window hidden with its owner (a room's composer, its room's tab left
// for another) while it had the keyboard, or while its owner's window
// had just taken it from it by the press that hid the owner: shown again with
// the owner it takes the keyboard back, in the control that had it.
struct HiddenKeyed {
  QPointer<QWidget> window;
  QPointer<QWidget> control;
};
std::vector<HiddenKeyed>& HiddenWithKeys() {
  static auto* hidden = new std::vector<HiddenKeyed>;
  return *hidden;
}

bool HadKeyboardLast(const QWidget* w) {
  const QWindow* window = w->windowHandle();
  QWindow* focus = QGuiApplication::focusWindow();
  if (!window || window == focus) return window != nullptr;
  const QWidget* owner = w->parentWidget();
  const std::vector<KeyWindow>& history = History();
  if (!focus || !owner || owner->window()->windowHandle() != focus || history.size() < 2 ||
      history.back().window != focus || history[history.size() - 2].window != window)
    return false;
  return KeyEpisode().window == focus && KeyEpisode().presses <= 1;
}

// Whether the window's owner is out of sight (a room behind another tab):
// the window goes with it, by the layer or by its room.
bool OwnerUnseen(const QWidget* w) { return w->parentWidget() && !w->parentWidget()->isVisible(); }

void NoteHiddenWithOwner(QWidget* w) {
  std::erase_if(HiddenWithKeys(), [w](const HiddenKeyed& h) { return !h.window || h.window == w; });
  if (HadKeyboardLast(w)) HiddenWithKeys().push_back(HiddenKeyed{w, w->focusWidget()});
}

void ShownAgainWithOwner(QWidget* w) {
  auto& hidden = HiddenWithKeys();
  const auto it = std::find_if(hidden.begin(), hidden.end(), [w](const HiddenKeyed& h) { return h.window == w; });
  if (it == hidden.end()) return;
  const QPointer<QWidget> window = it->window, control = it->control;
  hidden.erase(it);
  if (OwnerUnseen(w)) return;
  // After the owner's own show (its room took the keyboard in the frame).
  QTimer::singleShot(0, qApp, [window, control] {
    if (!window || !window->isVisible() || !ProgramHasKeyboard()) return;
    if (control && window->isAncestorOf(control) && TakesKeys(control)) control->setFocus(Qt::OtherFocusReason);
    window->raise();
    ActivateWindow(window);
  });
}

// A drawn button pressed in a window whose keyboard lives in a box (a
// room's chat input, a composer's text) gives it back there once its click
// is done, whatever the click did (a line refused, a tab of a panel, a bar
// opened or closed, a caption button that does nothing here), unless the
// click moved the keyboard on itself.
void GiveBackAfterPress(QWidget* button) {
  QPointer<QWidget> pressed = button;
  QTimer::singleShot(0, qApp, [pressed] {
    if (!pressed || QApplication::focusWidget() != pressed) return;
    QWidget* box = KeyedControlOf(pressed->window());
    if (box && box != pressed && IsBox(box)) box->setFocus(Qt::OtherFocusReason);
  });
}

// ---- child windows ------------------------------------------------------------------

// Whether the keyboard goes back to `control` when its window is shown
// again: a control of ours or a box; inside a web page only a field that
// takes text (the page tells the toolkit so), not a page that shows text
// only (a room's chat pane clicked to pick a line), where the next words
// would go nowhere and Escape would close every room.
bool KeepsKeysShownAgain(const QWidget* control) {
  return IsOurWindow(control) || IsBox(control) || control->testAttribute(Qt::WA_InputMethodEnabled);
}

// The control a child window shown takes the keyboard in: the one that had
// it when the window was hidden (one that keeps it, above), else the window
// itself (whose WM_SETFOCUS may hand it on to a control of its choice, as a
// window does on Windows: a room gives it to its chat input).
QWidget* ControlOfShown(QWidget* w) {
  QWidget* target = w;
  for (const SavedFocus& s : Saved()) {
    if (s.window != w || !s.focus || (s.focus != w && !w->isAncestorOf(s.focus)) || !TakesKeys(s.focus)) continue;
    if (KeepsKeysShownAgain(s.focus)) {
      target = s.focus;
    } else {
      // What the frame shows (the room) chooses its control.
      for (QWidget* a = w; a && !a->isWindow(); a = a->parentWidget())
        if (IsContentWindow(a)) target = a;
    }
  }
  return target;
}

// A child window is being hidden: the widget that had the keyboard inside it
// is kept for the window's next show, and the keyboard goes to the window
// shown in its place already (a room shown before the lobby it replaces is
// hidden), else waits at its parent for the one shown next. So it does, for
// what a top-level window shows, when no control keeps the keyboard (a
// button that is no stop has it by a press, the tab clicked that switched
// them) and a window is shown in its place. A dialog's tab that is a stop
// keeps it, as a dialog's buttons do: the next Tab goes on from there.
void ParkKeyboard(QWidget* w) {
  QWidget* focus = w->window()->focusWidget();
  const bool inside = focus && (focus == w || w->isAncestorOf(focus));
  const bool unkept = !focus || focus == w->window() || HoldsKeysOnlyPressed(focus);
  if (!inside && !unkept) return;
  QWidget* parent = w->parentWidget();
  if (!parent || !parent->isVisible()) return;
  if (!inside) {
    if (QWidget* shown = IsContentWindow(w) ? ShownInPlaceOf(w) : nullptr)
      ControlOfShown(shown)->setFocus(Qt::OtherFocusReason);
    return;
  }
  std::vector<SavedFocus>& saved = Saved();
  std::erase_if(saved, [w](const SavedFocus& s) { return !s.window || !s.focus || s.window == w; });
  saved.push_back(SavedFocus{w, focus});
  if (QWidget* shown = ShownInPlaceOf(w)) {
    ParkedAt() = Parked{};
    ControlOfShown(shown)->setFocus(Qt::OtherFocusReason);
    return;
  }
  ParkedAt() = Parked{parent};
  parent->setFocus(Qt::OtherFocusReason);
}

// A child window was shown in the place of one hidden with the keyboard (a
// sibling of it, or that window again): it takes the keyboard while it still
// waits at their parent, or is stuck in a hidden widget under that parent.
// So does what a top-level window shows (a room, the lobby) when it comes in
// the place of a hidden sibling, also one shown already and put in its place
// (a room made shown and without a size), while no control keeps the
// keyboard: a button that is no stop has it (the tab's button clicked that
// shows it), or the top-level window itself. It goes to the control that had
// it when the window was hidden, else to the window itself.
void GiveKeyboardToShown(QWidget* w) {
  QWidget* parent = w->parentWidget();
  // (A drawn button never holds the keyboard for the user's keys.)
  if (!w->isVisible() || !parent || HoldsKeysOnlyPressed(w)) return;
  QWidget* focus = w->window()->focusWidget();
  Parked& parked = ParkedAt();
  const bool waiting =
      focus && (focus == parked.at ? parent == parked.at : !focus->isVisible() && parent->isAncestorOf(focus));
  const bool unkept =
      IsContentWindow(w) && (!focus || focus == w->window() || HoldsKeysOnlyPressed(focus)) && ShownInPlaceOfAnother(w);
  if (!waiting && !unkept) return;
  parked = Parked{};
  ControlOfShown(w)->setFocus(Qt::OtherFocusReason);
}

// ---- stacking -----------------------------------------------------------------------

// Whether the windows are on an X display, and whether a window manager
// stacks them there. A window manager keeps transient windows above their
// owner itself, and only there: an owned window the program raised would
// lie over the program the user went to. Without one the layer stacks them.
bool OnX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// When each top-level window was last shown or activated: the latest lies on top.
std::unordered_map<const QWidget*, quint64>& ShownOrder() {
  static auto* order = new std::unordered_map<const QWidget*, quint64>;
  return *order;
}
void NoteShownOrder(QWidget* w) {
  static quint64 next = 0;
  if (ShownOrder().emplace(w, 0).second) QObject::connect(w, &QObject::destroyed, qApp, [w] { ShownOrder().erase(w); });
  ShownOrder()[w] = ++next;
}

// Raises the shown windows owned by `owner` (top-level windows whose parent
// lies in it) above it, the one shown or activated last on top, modal ones
// last, and theirs above them.
void RaiseOwnedWindows(QWidget* owner, int depth = 0) {
  if (!owner || !owner->isWindow() || !owner->isVisible() || depth > 8) return;
  if (depth == 0 && OnX() && WindowManagerRunning()) return;
  std::vector<QWidget*> owned;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != owner && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == owner &&
        w->windowType() != Qt::ToolTip && !w->isMinimized())
      owned.push_back(w);
  std::stable_sort(owned.begin(), owned.end(), [](QWidget* a, QWidget* b) {
    const auto x = ShownOrder().find(a), y = ShownOrder().find(b);
    return (x == ShownOrder().end() ? 0 : x->second) < (y == ShownOrder().end() ? 0 : y->second);
  });
  std::stable_partition(owned.begin(), owned.end(), [](QWidget* w) { return !w->isModal(); });
  for (QWidget* w : owned) {
    w->raise();
    RaiseOwnedWindows(w, depth + 1);
  }
}

// Once the owner's own change of place has reached the window system.
void RaiseOwnedWindowsSoon(QWidget* owner) {
  QPointer<QWidget> o = owner;
  QTimer::singleShot(0, qApp, [o] {
    if (o) RaiseOwnedWindows(o);
  });
}

// A press into a window of ours brings it to the top, as a window manager
// or Windows does with the window clicked; without one on an X display the
// window clicked would stay beneath the one over it (the lobby under the
// room's own frame). Its owned windows come over it again (ZOrderChange).
// Pop-ups and tips lie on top already.
void RaisePressedWindow(QWidget* window) {
  if (!window || !window->isWindow() || !window->isVisible() || !OnX() || WindowManagerRunning()) return;
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return;
  window->raise();
}

bool OwnsShownWindows(const QWidget* owner) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != owner && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == owner) return true;
  return false;
}

// ---- the program in front ------------------------------------------------------------

// A window of ours that would take the keyboard when shown or activated.
bool WouldTakeKeys(const QWidget* w) {
  return w->isWindow() && (w->windowType() == Qt::Dialog || w->windowType() == Qt::Window) &&
         !w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) && IsOurWindow(w);
}

// Asks for the user's attention (the task bar's urgency hint) once the
// window is on the screen.
void AskForAttentionSoon(QWidget* w) {
  QPointer<QWidget> window = w;
  QTimer::singleShot(0, qApp, [window] {
    if (window && window->isVisible()) QApplication::alert(window);
  });
}

// A window shown while another program is in front comes without the
// keyboard (the window system is told so: a window manager gives it none)
// and asks for attention.
void ShowWithoutKeyboard(QWidget* w) {
  if (w->testAttribute(Qt::WA_ShowWithoutActivating)) {
    AskForAttentionSoon(w);
    return;
  }
  w->setAttribute(Qt::WA_ShowWithoutActivating, true);
  if (QWindow* handle = w->windowHandle()) handle->setProperty("_q_showWithoutActivating", true);
  QPointer<QWidget> window = w;
  QTimer::singleShot(0, qApp, [window] {
    if (!window) return;
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (QWindow* handle = window->windowHandle()) handle->setProperty("_q_showWithoutActivating", false);
  });
  AskForAttentionSoon(w);
}

// ---- a modal window shown while another program is in front ------------------------------

// The window system's platform activates a modal window as it shows it (on
// X11 Qt asks for that by itself, with a window manager or by setting the
// input focus without one), whatever the program said: a question box shown
// while the user types in another program would take that program's keys,
// and a space would answer it unseen. So such a window is shown without its
// modality on the window system's side, and the program keeps the modality
// itself while it is up: the input of its other windows is dropped, and one
// of them activated (the user came back by a click on it) hands the
// activation to the modal window, as the window system does for a modal one.
struct QuietModal {
  QPointer<QWidget> widget;
  Qt::WindowModality modality = Qt::NonModal;
};
std::vector<QuietModal>& QuietModals() {
  static auto* quiet = new std::vector<QuietModal>;
  return *quiet;
}

void ShowModalQuietly(QWidget* w) {
  QWindow* handle = w->windowHandle();
  if (!handle || handle->modality() == Qt::NonModal) return;
  std::erase_if(QuietModals(), [w](const QuietModal& q) { return !q.widget || q.widget == w; });
  QuietModals().push_back(QuietModal{w, handle->modality()});
  handle->setModality(Qt::NonModal);
}

// The window's modality as the program set it, for its next show.
void EndQuietModal(QWidget* w) {
  for (const QuietModal& q : QuietModals())
    if (q.widget == w && w->windowHandle()) w->windowHandle()->setModality(q.modality);
  std::erase_if(QuietModals(), [w](const QuietModal& q) { return !q.widget || q.widget == w; });
}

// The modal window shown quietly that is up, the last one shown.
QWidget* QuietModalUp() {
  const std::vector<QuietModal>& quiet = QuietModals();
  for (auto it = quiet.rbegin(); it != quiet.rend(); ++it)
    if (it->widget && it->widget->isVisible()) return it->widget;
  return nullptr;
}

// Whether the top-level window of `w` is blocked by the modal window shown
// quietly: neither that window nor one it owns (its menus, drop-downs and
// dialogs), nor a modal window the window system knows as one.
bool BlockedByQuietModal(const QWidget* w) {
  QWidget* modal = QuietModalUp();
  if (!modal || !w) return false;
  for (const QWidget* top = w->window(); top; top = top->parentWidget() ? top->parentWidget()->window() : nullptr) {
    if (top == modal) return false;
    if (top->windowHandle() && top->windowHandle()->modality() != Qt::NonModal) return false;
  }
  return true;
}

// A press into a window the modal dialog blocks is dropped, but the
// application has moved the window's keyboard to the control pressed before
// any filter sees it (the chat pane clicked to come back to the program):
// the window's control goes back to the one that had the keyboard, so that
// once the dialog has gone the keys land where the user typed before, not
// in a pane that takes none.
void KeepKeysOfBlockedWindow(QWidget* pressed) {
  QWidget* window = pressed->window();
  QWidget* keyed = KeyedControlOf(window);
  if (keyed && window->focusWidget() != keyed) keyed->setFocus(Qt::OtherFocusReason);
}

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      return true;
    default:
      return false;
  }
}

// ---- a double click that opened a window with its first click ---------------------------

// The user's last press, and what the program opened or brought to the front
// for it: a double click's second press lands on the window the first one
// opened something from (a row of the room tree), and the window system
// gives that window the keyboard and the top; the window the first press
// opened takes them back.
struct Press {
  QPointer<QWidget> window;
  QElapsedTimer since;
  QPointer<QWidget> opened;
  HWND outside = nullptr;
};
Press& LastPress() {
  static auto* press = new Press;
  return *press;
}

bool WithinDoubleClick(const Press& press) {
  return press.window && press.since.isValid() && press.since.elapsed() <= QApplication::doubleClickInterval();
}

void NoteOpened(QWidget* window) {
  Press& press = LastPress();
  if (WithinDoubleClick(press) && window != press.window) press.opened = window;
}

void SecondPressOfDoubleClick(QWidget* window) {
  Press& press = LastPress();
  if (!WithinDoubleClick(press) || window != press.window || (!press.opened && !press.outside)) return;
  QPointer<QWidget> opened = press.opened;
  const HWND outside = press.outside;
  press = Press{};
  QTimer::singleShot(0, qApp, [opened, outside] {
    if (opened && opened->isVisible()) {
      opened->raise();
      ActivateWindow(opened);
    } else if (outside) {
      RaiseOutside(outside);
    }
  });
}

// ---- the events ----------------------------------------------------------------------

bool IsListKey(int key) {
  return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Sees the application's events for the keyboard and the stacking:
// - a window that has the keyboard and is hidden gives it back (some
//   platforms leave it with the hidden window); a child window hidden with
//   the keyboard parks it, one shown takes it (above);
// - a dialog shown chooses the control that takes the keyboard; a window
//   shown while another program is in front comes without it;
// - the keyboard back in a control that does not keep it goes on to the
//   control that had it before;
// - a press, and a double click whose first press opened a window;
// - Escape pressed in a widget that is no window of ours but lies inside
//   one (the page of a web view) takes the one Escape path
//   (<platform/escape.h>, PreTranslateMessage) from that window, as it
//   does from our own windows; taken there, the widget never sees it; so
//   do the keys of a list while a drop-down list is open over the window;
// - an owner shown, raised or activated raises its owned windows.
class KeyWatch : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (IsUserInput(e->type()) && BlockedByQuietModal(qobject_cast<QWidget*>(target))) {
      if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
        KeepKeysOfBlockedWindow(static_cast<QWidget*>(target));
      return true;
    }
    if (e->type() == QEvent::WindowActivate) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow() && BlockedByQuietModal(w)) {
        QPointer<QWidget> modal = QuietModalUp();
        QTimer::singleShot(0, qApp, [modal] {
          if (!modal || !modal->isVisible() || modal->isActiveWindow()) return;
          modal->raise();
          ActivateWindow(modal);
        });
      }
    }
    if (e->type() == QEvent::Hide) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow()) EndQuietModal(w);
      if (w && w->isWindow() && !e->spontaneous() && (ShowingWithOwner(w) || OwnerUnseen(w))) NoteHiddenWithOwner(w);
      if (w && w->isWindow() && w->windowHandle()) {
        if (!e->spontaneous() && qobject_cast<QDialog*>(w)) KeysOf(w).atHide = w->focusWidget();
        if (w->windowHandle() == QGuiApplication::focusWindow())
          ReturnKeyboard(w->windowHandle());
        else
          ForgetOrigin(w->windowHandle());
      } else if (w && !e->spontaneous() && IsOurWindow(w)) {
        ParkKeyboard(w);
      }
      return false;
    }
    if (e->type() == QEvent::ShowToParent) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && !w->isWindow() && IsOurWindow(w)) GiveKeyboardToShown(w);
      return false;
    }
    if ((e->type() == QEvent::Show && !e->spontaneous()) || e->type() == QEvent::WindowActivate) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow()) NoteShownOrder(w);
    }
    if (e->type() == QEvent::Show) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow() && !e->spontaneous()) ShownAgainWithOwner(w);
      // A window shown with the keyboard comes on top, as a window manager
      // puts it; without one, a window shown again would stay where it lay.
      if (w && w->isWindow() && !e->spontaneous() && WouldTakeKeys(w) &&
          !w->testAttribute(Qt::WA_ShowWithoutActivating) && OnX() && !WindowManagerRunning())
        w->raise();
      if (w && w->isWindow() && !e->spontaneous() && WouldTakeKeys(w)) {
        // (The main window keeps its control when it is shown again, as
        // any window activated again does.)
        if (qobject_cast<QDialog*>(w) && w != WidgetFromHandle(MainWindow())) ChooseFirstControl(w);
        if (HadKeyboard() && !ProgramHasKeyboard()) {
          ShowWithoutKeyboard(w);
          if (w->isModal()) ShowModalQuietly(w);
        } else if (!w->testAttribute(Qt::WA_ShowWithoutActivating))
          NoteOpened(w);
      }
    }
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate || e->type() == QEvent::ZOrderChange) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow() && OwnsShownWindows(w)) RaiseOwnedWindowsSoon(w);
      // An owned window the program shows comes over its owner, also one
      // shown without the keyboard (a room's video slot shown again with
      // its tab), which would otherwise stay where it lay, under the owner.
      if (w && w->isWindow() && e->type() == QEvent::Show && !e->spontaneous() && w->parentWidget())
        RaiseOwnedWindowsSoon(w->parentWidget()->window());
      return false;
    }
    if (e->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
      auto* w = qobject_cast<QWidget*>(target);
      if (w && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)) KeyboardCameBack(w);
      return false;
    }
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::NonClientAreaMouseButtonPress ||
        e->type() == QEvent::MouseButtonDblClick) {
      Pending().target = nullptr;  // the user chooses now
      auto* w = qobject_cast<QWidget*>(target);
      if (!w) return false;
      EpisodePressed(w->window()->windowHandle());
      if (e->type() == QEvent::MouseButtonDblClick) {
        SecondPressOfDoubleClick(w->window());
      } else {
        Press& press = LastPress();
        press = Press{w->window(), {}, nullptr, nullptr};
        press.since.start();
        if (e->spontaneous()) RaisePressedWindow(w->window());
      }
      return false;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && HoldsKeysOnlyPressed(w)) GiveBackAfterPress(w);
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(target);
    // Once, where the key arrives (not again as it travels to the parents).
    if (!w || w != QApplication::focusWidget()) return false;
    return TakeKeyOfWidgetInside(w, static_cast<QKeyEvent*>(e));
  }
};

}  // namespace

bool TakeKeyOfWidgetInside(QWidget* w, const QKeyEvent* k) {
  const int key = k->key();
  if (key != Qt::Key_Escape && !IsListKey(key)) return false;
  // Our own windows translate their keys themselves.
  if (!w || HandleTable::Get().HandleOf(w)) return false;
  const HWND hwnd = HandleOfWidgetOrAncestor(w->parentWidget());
  if (!hwnd) return false;
  MSG msg{hwnd, WM_KEYDOWN, static_cast<WPARAM>(VirtualKeyOf(k)), 1, GetTickCount(), {}};
  const QPoint cursor = QCursor::pos();
  msg.pt = POINT{cursor.x(), cursor.y()};
  // The keys of a list go only to a drop-down list open over the window
  // (the page keeps them otherwise).
  if (key != Qt::Key_Escape) return GiveKeyToHeldPopup(msg);
  // Escape takes the one Escape path; a dialog that leaves it has it as
  // its IDCANCEL, as from any control of its own (the page keeps none).
  if (PreTranslate(msg)) return true;
  const HWND top = HandleOfWidgetOrAncestor(w->window());
  if (!top || !dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(top))) return false;
  ::SendMessageW(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  return true;
}

bool ProgramHasKeyboard() {
  if (KeyboardInAnotherProgram()) return false;
  // A window that has the keyboard and is no widget of ours stands for
  // another program's.
  if (QWindow* focus = QGuiApplication::focusWindow()) return IsWidgetWindow(focus);
  return Returning() || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

bool AnotherProgramInFront() { return HadKeyboard() && !ProgramHasKeyboard(); }

void AskForAttention(QWidget* w) { AskForAttentionSoon(w->window()); }

void ActivateWindow(QWidget* w) {
  ++ActivationCount();
  NoteOpened(w->window());
  w->activateWindow();
}

void ChildShownByProgram(QWidget* w) {
  if (!w->isWindow() && IsOurWindow(w)) GiveKeyboardToShown(w);
}

void NoteRaisedOutside(HWND outside) {
  Press& press = LastPress();
  if (WithinDoubleClick(press)) press.outside = outside;
}

void WatchKeyboardReturn() {
  static bool watching = false;
  if (watching || !qApp) return;
  watching = true;
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &FocusWindowChanged);
  QObject::connect(qApp, &QApplication::focusChanged, qApp, &FocusChanged);
  qApp->installEventFilter(new KeyWatch);
}

}  // namespace platform::detail

namespace platform {

bool SetDialogTabStop(HWND control, bool stop) {
  QWidget* w = WidgetFromHandle(control);
  if (!w || w->window()->windowType() != Qt::Dialog) return false;
  w->setFocusPolicy(stop ? Qt::TabFocus : Qt::NoFocus);
  return true;
}

}  // namespace platform
