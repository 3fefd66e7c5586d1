// The keyboard goes back to a window of the program when the window that
// had it goes away. The window system does this on Windows; without a
// window manager (and on the offscreen platform) nothing would, and the
// keys would reach no window until the user clicked into one: no Escape,
// not even for a drop-down open over the frame.
#include "kernel.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QTimer>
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

bool CanTakeKeys(const QWindow* w) {
  return w && w->isVisible() && !(w->flags() & Qt::WindowDoesNotAcceptFocus) && w->type() != Qt::ToolTip &&
         w->type() != Qt::Popup && w->type() != Qt::SplashScreen;
}

// After the window that had the keyboard went: its owner, else the window
// that had it before, unless a window of ours has it again by then.
void ReturnKeyboard(QPointer<QWindow> owner) {
  QTimer::singleShot(0, qApp, [owner] {
    if (QWindow* now = QGuiApplication::focusWindow(); now && now->isVisible()) return;
    QWindow* next = CanTakeKeys(owner) ? owner.data() : nullptr;
    const std::vector<KeyWindow>& history = History();
    for (auto it = history.rbegin(); !next && it != history.rend(); ++it)
      if (CanTakeKeys(it->window)) next = it->window;
    if (next) next->requestActivate();
  });
}

void FocusWindowChanged(QWindow* now) {
  std::vector<KeyWindow>& history = History();
  const KeyWindow last = history.empty() ? KeyWindow{} : history.back();
  std::erase_if(history, [now](const KeyWindow& k) { return !k.window || k.window == now; });
  if (now && !now->isVisible()) {
    // Given to a window hidden meanwhile (an activation that came late).
    ReturnKeyboard(now->transientParent());
    return;
  }
  if (now) {
    history.push_back(KeyWindow{now, now->transientParent()});
    if (history.size() > 32) history.erase(history.begin());
    return;
  }
  // The program lost the keyboard. When the window that had it is still
  // shown, another program took it: that is not ours to undo.
  if (last.window && last.window->isVisible()) return;
  ReturnKeyboard(last.owner);
}

// Sees the application's events for two things of the keyboard:
// - a window that has the keyboard and is hidden gives it back (some
//   platforms leave it with the hidden window);
// - Escape pressed in a widget that is no window of ours but lies inside
//   one (the page of a web view) takes the one Escape path
//   (<platform/escape.h>, PreTranslateMessage) from that window, as it
//   does from our own windows; taken there, the widget never sees it.
class KeyWatch : public QObject {
 public:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (e->type() == QEvent::Hide) {
      auto* w = qobject_cast<QWidget*>(target);
      if (w && w->isWindow() && w->windowHandle() && w->windowHandle() == QGuiApplication::focusWindow())
        ReturnKeyboard(w->windowHandle()->transientParent());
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

void WatchKeyboardReturn() {
  static bool watching = false;
  if (watching || !qApp) return;
  watching = true;
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, &FocusWindowChanged);
  qApp->installEventFilter(new KeyWatch);
}

}  // namespace platform::detail
