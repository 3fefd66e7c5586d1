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
//   manager does that for transient windows; without one nothing would).
#include "kernel.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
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
  std::erase_if(history, [now](const KeyWindow& k) { return !k.window || k.window == now; });
  if (now && !now->isVisible()) {
    // Given to a window hidden meanwhile (an activation that came late).
    ReturnKeyboard(now);
    return;
  }
  if (now) {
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
  // shown, another program took it: that is not ours to undo.
  if (last.window && last.window->isVisible()) return;
  if (last.window) {
    ReturnKeyboard(last.window);
  } else if (CanTakeKeys(last.owner)) {
    last.owner->requestActivate();
  }
}

// ---- child windows ------------------------------------------------------------------

bool IsOurWindow(const QWidget* w) { return w && HandleTable::Get().HandleOf(w); }

// A child window is being hidden: the keyboard inside it waits at its
// parent, and the widget that had it is kept for the window's next show.
void ParkKeyboard(QWidget* w) {
  QWidget* focus = w->window()->focusWidget();
  if (!focus || (focus != w && !w->isAncestorOf(focus))) return;
  QWidget* parent = w->parentWidget();
  if (!parent || !parent->isVisible()) return;
  std::vector<SavedFocus>& saved = Saved();
  std::erase_if(saved, [w](const SavedFocus& s) { return !s.window || !s.focus || s.window == w; });
  saved.push_back(SavedFocus{w, focus});
  ParkedAt() = Parked{parent};
  parent->setFocus(Qt::OtherFocusReason);
}

bool TakesKeys(const QWidget* w) { return w->isVisible() && w->isEnabled(); }

// A child window was shown in the place of one hidden with the keyboard (a
// sibling of it, or that window again): it takes the keyboard while it still
// waits at their parent, or is stuck in a hidden widget under that parent.
// It goes to the control that had it when the window was hidden, else to
// the window itself, whose WM_SETFOCUS may hand it on to a control of its
// choice (as a window does on Windows).
void GiveKeyboardToShown(QWidget* w) {
  QWidget* parent = w->parentWidget();
  if (!w->isVisible() || !parent) return;
  QWidget* focus = w->window()->focusWidget();
  Parked& parked = ParkedAt();
  const bool waiting =
      focus && (focus == parked.at ? parent == parked.at : !focus->isVisible() && parent->isAncestorOf(focus));
  if (!waiting) return;
  QWidget* target = w;
  for (const SavedFocus& s : Saved())
    if (s.window == w && s.focus && (s.focus == w || w->isAncestorOf(s.focus)) && TakesKeys(s.focus)) target = s.focus;
  parked = Parked{};
  target->setFocus(Qt::OtherFocusReason);
}

// ---- stacking -----------------------------------------------------------------------

// Raises the shown windows owned by `owner` (top-level windows whose parent
// lies in it) above it, modal ones last, and theirs above them.
void RaiseOwnedWindows(QWidget* owner, int depth = 0) {
  if (!owner || !owner->isWindow() || !owner->isVisible() || depth > 8) return;
  std::vector<QWidget*> owned;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != owner && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == owner &&
        w->windowType() != Qt::ToolTip && !w->isMinimized())
      owned.push_back(w);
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

bool OwnsShownWindows(const QWidget* owner) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != owner && w->isVisible() && w->parentWidget() && w->parentWidget()->window() == owner) return true;
  return false;
}

// Sees the application's events for the keyboard and the stacking:
// - a window that has the keyboard and is hidden gives it back (some
//   platforms leave it with the hidden window); a child window hidden with
//   the keyboard parks it, one shown takes it (above);
// - Escape pressed in a widget that is no window of ours but lies inside
//   one (the page of a web view) takes the one Escape path
//   (<platform/escape.h>, PreTranslateMessage) from that window, as it
//   does from our own windows; taken there, the widget never sees it;
// - an owner shown, raised or activated raises its owned windows.
class KeyWatch : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (e->type() == QEvent::Hide) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow() && w->windowHandle()) {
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
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate || e->type() == QEvent::ZOrderChange) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow() && OwnsShownWindows(w)) RaiseOwnedWindowsSoon(w);
      return false;
    }
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::NonClientAreaMouseButtonPress) {
      Pending().target = nullptr;  // the user chooses now
      return false;
    }
    if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) return false;
    auto* w = qobject_cast<QWidget*>(target);
    // Once, where the key arrives (not again as it travels to the parents);
    // our own windows translate their keys themselves.
    if (!w || w != QApplication::focusWidget() || HandleTable::Get().HandleOf(w)) return false;
    const HWND hwnd = HandleOfWidgetOrAncestor(w->parentWidget());
    if (!hwnd) return false;
    MSG msg{hwnd, WM_KEYDOWN, VK_ESCAPE, 1, GetTickCount(), {}};
    const QPoint cursor = QCursor::pos();
    msg.pt = POINT{cursor.x(), cursor.y()};
    return PreTranslate(msg);
  }
};

}  // namespace

bool ProgramHasKeyboard() {
  return QGuiApplication::focusWindow() || Returning() || QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ActivateWindow(QWidget* w) {
  ++ActivationCount();
  w->activateWindow();
}

void WatchKeyboardReturn() {
  static bool watching = false;
  if (watching || !qApp) return;
  watching = true;
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &FocusWindowChanged);
  qApp->installEventFilter(new KeyWatch);
}

}  // namespace platform::detail
