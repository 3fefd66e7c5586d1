// Keys a program sends straight to one of our windows (an X event sent to
// that window, as test and accessibility tools send them) reach that window,
// and the server's repeats of a held key are known as repeats and reach
// only the window the key was pressed in.
// The toolkit hands every key to the window that has the keyboard, whatever
// window the event names, and drops a key for a window that a modal one
// blocks: a key sent to one of several question boxes would answer another
// box, or none. As a message sent to a window reaches that window, the key
// goes to the named window's control with the keyboard (or the window
// itself). Keys typed on the keyboard, and keys sent to the window that has
// the keyboard, take the toolkit's own way.
#include "kernel.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform::detail {
namespace {

#if QT_CONFIG(xcb)
// The key of a keysym that has no text (Escape, Enter, the arrows ...); 0
// for the others.
int KeyWithoutText(xcb_keysym_t sym) {
  switch (sym) {
    case 0xff1b:
      return Qt::Key_Escape;
    case 0xff0d:
      return Qt::Key_Return;
    case 0xff8d:
      return Qt::Key_Enter;
    case 0xff09:
      return Qt::Key_Tab;
    case 0xfe20:
      return Qt::Key_Backtab;
    case 0xff08:
      return Qt::Key_Backspace;
    case 0xffff:
      return Qt::Key_Delete;
    case 0xff63:
      return Qt::Key_Insert;
    case 0xff50:
      return Qt::Key_Home;
    case 0xff57:
      return Qt::Key_End;
    case 0xff51:
      return Qt::Key_Left;
    case 0xff52:
      return Qt::Key_Up;
    case 0xff53:
      return Qt::Key_Right;
    case 0xff54:
      return Qt::Key_Down;
    case 0xff55:
      return Qt::Key_PageUp;
    case 0xff56:
      return Qt::Key_PageDown;
    default:
      break;
  }
  if (sym >= 0xffbe && sym <= 0xffd5) return Qt::Key_F1 + static_cast<int>(sym - 0xffbe);
  return 0;
}

// The text of a keysym: Latin-1 ones are their own character, the others
// carry theirs above 0x01000000.
QString TextOfKeysym(xcb_keysym_t sym) {
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return QString(QChar(static_cast<char16_t>(sym)));
  if ((sym & 0xff000000u) == 0x01000000u) {
    const char32_t c = sym & 0x00ffffffu;
    return QString::fromUcs4(&c, 1);
  }
  return {};
}

// The keysym of the key code, shifted or not, from the server's keyboard map.
xcb_keysym_t KeysymOf(xcb_connection_t* connection, xcb_keycode_t code, bool shifted) {
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, code, 1), nullptr);
  if (!map) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int count = xcb_get_keyboard_mapping_keysyms_length(map);
  xcb_keysym_t sym = 0;
  if (count > 0) sym = syms[0];
  if (shifted && count > 1 && syms[1] != 0) sym = syms[1];
  std::free(map);
  return sym;
}

// The server repeating a held key reports a release and a press with the
// same time; the toolkit, which looks for the press only among the events
// already read, misses many of them and takes the press for a new one.
struct KeyAt {
  xcb_keycode_t code = 0;
  xcb_timestamp_t time = 0;
};
KeyAt g_lastRelease;
// For each key code, the window of ours its last press (not a repeat) went
// to.
std::array<QPointer<QWidget>, 256> g_pressedIn;
// The repeats read lately: the native events of several are read before
// the toolkit delivers the first of their keys, so each is kept, not only
// the last (a delivered one is looked up long before 64 more come).
std::deque<KeyAt>& RepeatedPresses() {
  static auto* presses = new std::deque<KeyAt>;
  return *presses;
}

// The top-level widget of ours that the X window is (or lies in).
QWidget* OurWindow(xcb_window_t id) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->internalWinId() == id) return top;
  QWidget* inside = QWidget::find(static_cast<WId>(id));
  return inside ? inside->window() : nullptr;
}

class SentKeys final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const bool sent = event->response_type & 0x80;
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    xcb_connection_t* connection = XConnection();
    if (!connection) return false;
    QWidget* window = OurWindow(key->event);
    if (!sent) {
      const KeyAt at{key->detail, key->time};
      if (kind == XCB_KEY_RELEASE) {
        g_lastRelease = at;
      } else if (g_lastRelease.code == at.code && g_lastRelease.time == at.time) {
        RepeatedPresses().push_back(at);
        if (RepeatedPresses().size() > 64) RepeatedPresses().pop_front();
        // A held key repeats where it was pressed: a window that came
        // meanwhile (the one the keyboard went back to when that one
        // closed) never takes the repeats of a key pressed in another.
        // (A program that pressed a key and released it with a key event
        // of its own leaves the server repeating it for good: each repeat
        // would close every room anew.)
        if (g_pressedIn[at.code] != window) return true;
      } else {
        g_pressedIn[at.code] = window;
      }
      return false;
    }
    if (kind == XCB_KEY_PRESS) g_pressedIn[key->detail] = window;
    if (!window || !window->isVisible()) return false;
    // The toolkit's own way reaches it (and keeps its composing of texts).
    if (window->windowHandle() && window->windowHandle() == QGuiApplication::focusWindow()) return false;
    const bool shifted = key->state & XCB_MOD_MASK_SHIFT;
    const xcb_keysym_t sym = KeysymOf(connection, key->detail, shifted);
    int qtKey = KeyWithoutText(sym);
    QString text = qtKey ? QString() : TextOfKeysym(sym);
    if (!qtKey && !text.isEmpty()) qtKey = text.at(0).toUpper().unicode();
    if (!qtKey) return false;
    if (qtKey == Qt::Key_Tab && shifted) qtKey = Qt::Key_Backtab;
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) text = QStringLiteral("\r");
    if (qtKey == Qt::Key_Escape) text = QString(QChar(0x1b));
    Qt::KeyboardModifiers modifiers;
    if (shifted) modifiers |= Qt::ShiftModifier;
    if (key->state & XCB_MOD_MASK_CONTROL) modifiers |= Qt::ControlModifier;
    if (key->state & XCB_MOD_MASK_1) modifiers |= Qt::AltModifier;
    QPointer<QWidget> target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent copy(kind == XCB_KEY_PRESS ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, key->detail, sym,
                   key->state, text);
    copy.setTimestamp(key->time);
    // A web page of the window would keep Escape from the window (and hand
    // a key it leaves to the window with the keyboard, another one): the
    // key takes the way a typed one takes from there.
    if (kind == XCB_KEY_PRESS && TakeKeyOfWidgetInside(target, &copy)) return true;
    QCoreApplication::sendEvent(target, &copy);
    return true;
  }
};
#endif

}  // namespace

bool IsRepeatOfHeldKey(const QKeyEvent* e) {
  if (e->isAutoRepeat()) return true;
#if QT_CONFIG(xcb)
  if (e->type() != QEvent::KeyPress) return false;
  const auto& presses = RepeatedPresses();
  return std::any_of(presses.begin(), presses.end(),
                     [e](const KeyAt& at) { return e->nativeScanCode() == at.code && e->timestamp() == at.time; });
#else
  return false;
#endif
}

void WatchSentKeys() {
#if QT_CONFIG(xcb)
  static bool watching = false;
  if (watching || !qApp || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  watching = true;
  qApp->installNativeEventFilter(new SentKeys);  // lives as long as the program
#endif
}

}  // namespace platform::detail
