// Qt events -> window messages, in one place.
#include "kernel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegion>
#include <QTextEdit>
#include <QWheelEvent>

#include <bitset>
#include <optional>

namespace platform::detail {

std::optional<QRegion> PaintEventRegion(HWND hwnd) {
  const auto& frames = ActiveFrames();
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    const Frame* f = *it;
    if (f->hwnd == hwnd && f->message == WM_PAINT && f->event && f->event->type() == QEvent::Paint)
      return static_cast<const QPaintEvent*>(f->event)->region();
  }
  return std::nullopt;
}

namespace {

// Keys currently down, by virtual-key code (for GetKeyState).
std::bitset<256> g_keysDown;
HWND g_lastFocus = nullptr;

WPARAM MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  WPARAM f = 0;
  if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
  if (buttons & Qt::RightButton) f |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
  if (mods & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

UINT ButtonMessage(QEvent::Type type, Qt::MouseButton button) {
  int kind = type == QEvent::MouseButtonPress ? 0 : type == QEvent::MouseButtonRelease ? 1 : 2;
  switch (button) {
    case Qt::LeftButton:
      return WM_LBUTTONDOWN + kind;
    case Qt::RightButton:
      return WM_RBUTTONDOWN + kind;
    case Qt::MiddleButton:
      return WM_MBUTTONDOWN + kind;
    default:
      return 0;
  }
}

LPARAM PackPoint(QPoint p) { return MAKELPARAM(p.x(), p.y()); }

// The key event last taken as a window's key message, and where.
struct TranslatedKey {
  const QKeyEvent* event = nullptr;
  QEvent::Type type = QEvent::None;
  int key = 0;
  quint64 timestamp = 0;
  QPointer<QWidget> at;
};
TranslatedKey g_translatedKey;

// Whether a key arriving at window `w` was first the message of a window
// inside it. A key goes to the window that has the keyboard (the focus
// widget of its top-level window, or the nearest window around a plain
// widget that has it); Qt then hands a key the receiver left unused on to
// the parent widgets. A parent window must not take it as a key message of
// its own: its PreTranslateMessage would see the key a second time (a
// dialog's Enter action would run twice). The same event, taken at a window
// inside `w` that holds the keyboard: a key sent to `w` itself is its own.
bool KeyCameFromAWindowInside(QWidget* w, const QKeyEvent* k) {
  const TranslatedKey& last = g_translatedKey;
  if (last.event != k || last.type != k->type() || last.key != k->key() || last.timestamp != k->timestamp())
    return false;
  if (!last.at || last.at == w || !w->isAncestorOf(last.at)) return false;
  QWidget* focus = w->window()->focusWidget();
  return focus && (focus == last.at || last.at->isAncestorOf(focus));
}

bool IsEdit(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}

// Sends WM_COMMAND with a notification code to the parent of hwnd.
void NotifyParent(HWND hwnd, WORD code) {
  WindowEntry* e = HandleTable::Get().Find(hwnd);
  if (!e || e->destroying) return;
  HWND parent = ::GetParent(hwnd);
  if (parent)
    ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(e->id), code), reinterpret_cast<LPARAM>(hwnd));
}

// Delivers one translated input message through the filters; the frame
// binds it to the Qt event so DefWindowProc runs Qt's handling.
bool DeliverInput(HWND hwnd, QWidget* w, UINT message, WPARAM wParam, LPARAM lParam, QEvent* e, BaseEventFn base,
                  Frame* frame) {
  MSG msg{hwnd, message, wParam, lParam, GetTickCount(), {}};
  QPoint cursor = QCursor::pos();
  msg.pt = POINT{cursor.x(), cursor.y()};
  if (PreTranslate(msg)) return false;
  frame->widget = w;
  frame->event = e;
  frame->base = base;
  CallWindow(msg.hwnd, msg.message, msg.wParam, msg.lParam, frame);
  return true;
}

// Sends a notification message after Qt's own handling of the event.
bool AfterBase(QWidget* w, QEvent* e, BaseEventFn base, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  bool r = base(w, e);
  if (HandleTable::Get().Find(hwnd)) CallWindow(hwnd, message, wParam, lParam);
  return r;
}

}  // namespace

int VirtualKeyOf(const QKeyEvent* k) {
  int key = k->key();
  bool keypad = k->modifiers() & Qt::KeypadModifier;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? VK_NUMPAD0 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return VK_TAB;
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_CapsLock:
      return VK_CAPITAL;
    case Qt::Key_NumLock:
      return VK_NUMLOCK;
    case Qt::Key_ScrollLock:
      return VK_SCROLL;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_Print:
      return VK_SNAPSHOT;
    case Qt::Key_Meta:
      return VK_LWIN;
    case Qt::Key_Asterisk:
      return keypad ? VK_MULTIPLY : '8';
    case Qt::Key_Plus:
      return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus:
      return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Slash:
      return keypad ? VK_DIVIDE : VK_OEM_2;
    case Qt::Key_Period:
      return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return VK_OEM_1;
    case Qt::Key_Equal:
      return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return VK_OEM_COMMA;
    case Qt::Key_Underscore:
      return VK_OEM_MINUS;
    case Qt::Key_Greater:
      return VK_OEM_PERIOD;
    case Qt::Key_Question:
      return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return VK_OEM_7;
    default:
      return 0;
  }
}

bool IsKeyDown(int vk) { return vk >= 0 && vk < 256 && g_keysDown.test(static_cast<size_t>(vk)); }

void KernelWidgetDestroyed(QWidget* widget) {
  HWND h = HandleTable::Get().HandleOf(widget);
  if (h) DestroyTree(h, true);
}

namespace {
// Scroll areas (multi-line edits, lists) get their mouse input on an inner
// viewport; the window is the scroll area, so the viewport's mouse events
// are translated for it, in its client coordinates, and its default is the
// scroll area's own viewport handling.
struct ScrollAreaAccess : QAbstractScrollArea {
  using QAbstractScrollArea::viewportEvent;
};

bool ViewportBase(QWidget* area, QEvent* e) {
  auto* sa = static_cast<QAbstractScrollArea*>(area);
  auto handler = static_cast<bool (QAbstractScrollArea::*)(QEvent*)>(&ScrollAreaAccess::viewportEvent);
  return (sa->*handler)(e);
}

bool Dispatch(QWidget* w, QWidget* receiver, QEvent* e, BaseEventFn base);

class ViewportFilter : public QObject {
 public:
  explicit ViewportFilter(QAbstractScrollArea* area) : QObject(area), area_(area), viewport_(area->viewport()) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    // Only the pointers are compared: the filter also sees the events of
    // the viewport's own destruction, when the area is half gone.
    if (o != viewport_) return false;
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel: {
        HWND h = HandleTable::Get().HandleOf(area_);
        WindowEntry* entry = h ? HandleTable::Get().Find(h) : nullptr;
        if (!entry || entry->destroying || entry->dying || !entry->owner) return false;
        Dispatch(area_, viewport_, e, &ViewportBase);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  QAbstractScrollArea* area_;
  QWidget* viewport_;
};
}  // namespace

bool DispatchWidgetEvent(QWidget* w, QEvent* e, BaseEventFn base) { return Dispatch(w, w, e, base); }

namespace {
bool Dispatch(QWidget* w, QWidget* receiver, QEvent* e, BaseEventFn base) {
  HandleTable& table = HandleTable::Get();
  HWND h = table.HandleOf(w);
  WindowEntry* entry = h ? table.Find(h) : nullptr;
  if (!entry || entry->destroying || entry->dying || !entry->owner) return base(w, e);

  Frame frame;
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(e);
      UINT msg = ButtonMessage(e->type(), m->button());
      if (!msg) return base(w, e);
      DeliverInput(h, w, msg, MouseFlags(m->buttons(), m->modifiers()),
                   PackPoint(receiver->mapTo(w, m->position().toPoint())), e, base, &frame);
      e->accept();  // mouse messages do not travel to the parent
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      CallWindow(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      if (!table.Find(h)) return true;
      DeliverInput(h, w, WM_MOUSEMOVE, MouseFlags(m->buttons(), m->modifiers()),
                   PackPoint(receiver->mapTo(w, m->position().toPoint())), e, base, &frame);
      e->accept();
      return true;
    }
    case QEvent::Leave: {
      bool r = base(w, e);
      if (entry->trackLeave) {
        entry->trackLeave = false;
        CallWindow(h, WM_MOUSELEAVE, 0, 0);
      }
      return r;
    }
    case QEvent::Wheel: {
      auto* wh = static_cast<QWheelEvent*>(e);
      QPoint d = wh->angleDelta();
      bool horizontal = d.y() == 0 && d.x() != 0;
      int delta = horizontal ? d.x() : d.y();
      WPARAM wp = MAKEWPARAM(static_cast<int>(MouseFlags(wh->buttons(), wh->modifiers())), delta);
      e->ignore();
      DeliverInput(h, w, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wp, PackPoint(wh->globalPosition().toPoint()), e,
                   base, &frame);
      if (!frame.baseRan) e->accept();  // handled: not passed to the parent
      return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      int vk = VirtualKeyOf(k);
      bool down = e->type() == QEvent::KeyPress;
      if (vk > 0 && vk < 256) g_keysDown.set(static_cast<size_t>(vk), down);
      // Passed up from a window inside: only the toolkit's own handling
      // here (a dialog's default button, as the dialog's handling of a key
      // its control left).
      if (KeyCameFromAWindowInside(w, k)) return base(w, e);
      g_translatedKey = TranslatedKey{k, k->type(), k->key(), k->timestamp(), w};
      bool alt = k->modifiers() & Qt::AltModifier;
      UINT scan = static_cast<UINT>(k->nativeScanCode() & 0xFF);
      LPARAM lp = static_cast<LPARAM>(1 | (scan << 16) | (alt ? (1u << 29) : 0) |
                                      (IsRepeatOfHeldKey(k) || !down ? (1u << 30) : 0) | (!down ? (1u << 31) : 0));
      e->ignore();
      frame.deferBase = true;
      bool allDefault = true;
      if (vk) {
        UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        // Taken by a PreTranslateMessage: the key is used up, it must not
        // travel on to the parent widgets (which would see it again).
        if (!DeliverInput(h, w, msg, static_cast<WPARAM>(vk), lp, e, base, &frame)) {
          e->accept();
          return true;
        }
        allDefault = frame.defaultCalled;
      }
      if (down && allDefault) {
        for (char32_t c : k->text().toUcs4()) {
          if (!table.Find(h)) return true;
          Frame charFrame;
          charFrame.deferBase = true;
          if (!DeliverInput(h, w, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(c), lp, e, base, &charFrame)) {
            e->accept();
            return true;
          }
          allDefault = allDefault && charFrame.defaultCalled;
        }
      }
      if (allDefault && table.Find(h)) {
        if (k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab) return base(w, e);
        // A Tab that moved the keyboard was used here: it must not travel on
        // to the parent widgets, which would take it as a key of their own
        // (the keyboard now lies elsewhere) and move it once more.
        QPointer<QWidget> window = w->window();
        QWidget* focusBefore = window->focusWidget();
        const bool r = base(w, e);
        if (window && window->focusWidget() != focusBefore) e->accept();
        return r;
      }
      e->accept();
      return true;
    }
    case QEvent::Paint: {
      frame.widget = w;
      CallWindow(h, WM_ERASEBKGND, 0, 0);
      if (!table.Find(h)) return true;
      frame.event = e;
      frame.base = base;
      CallWindow(h, WM_PAINT, 0, 0, &frame);
      return true;
    }
    case QEvent::Resize: {
      bool r = base(w, e);
      ReportGeometry(h, true, false);
      return r;
    }
    case QEvent::Move: {
      bool r = base(w, e);
      ReportGeometry(h, false, true);
      return r;
    }
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      // A window that goes or comes with its owner has heard it already.
      if (ShowingWithOwner(w)) return base(w, e);
      return AfterBase(w, e, base, h, WM_SHOWWINDOW, e->type() == QEvent::ShowToParent, 0);
    case QEvent::FocusIn: {
      HWND previous = g_lastFocus;
      g_lastFocus = h;
      bool r = AfterBase(w, e, base, h, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
      if (IsEdit(w)) NotifyParent(h, EN_SETFOCUS);
      return r;
    }
    case QEvent::FocusOut: {
      HWND next = HandleOfWidgetOrAncestor(QApplication::focusWidget());
      g_lastFocus = h;
      bool r = AfterBase(w, e, base, h, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
      if (IsEdit(w)) NotifyParent(h, EN_KILLFOCUS);
      return r;
    }
    case QEvent::WindowStateChange: {
      // Minimising changes no size in Qt; Windows reports it as a WM_SIZE,
      // and the size again when the window comes back.
      bool r = base(w, e);
      if (w->isWindow() && (entry = table.Find(h))) {
        entry->haveSize = false;
        if (w->isMinimized())
          CallWindow(h, WM_SIZE, SIZE_MINIMIZED, 0);
        else
          ReportGeometry(h, true, false);
      }
      return r;
    }
    case QEvent::ContextMenu: {
      // After the right button (or the menu key: -1 as on Windows).
      auto* c = static_cast<QContextMenuEvent*>(e);
      LPARAM lp = c->reason() == QContextMenuEvent::Keyboard ? static_cast<LPARAM>(-1) : PackPoint(c->globalPos());
      e->ignore();
      DeliverInput(h, w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), lp, e, base, &frame);
      if (!frame.baseRan) e->accept();
      return true;
    }
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
      // Qt tells every widget of the window; Windows tells the window.
      bool r = base(w, e);
      if (w->isWindow()) {
        bool active = e->type() == QEvent::WindowActivate;
        CallWindow(h, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
      }
      return r;
    }
    case QEvent::Close: {
      // WM_CLOSE decides; its default destroys the window. Qt closes nothing.
      e->ignore();
      CallWindow(h, WM_CLOSE, 0, 0);
      return true;
    }
    default:
      return base(w, e);
  }
}
}  // namespace

void InitKernelWidget(QWidget* widget) {
  widget->setMouseTracking(true);  // WM_MOUSEMOVE without buttons, as on Windows
  auto notify = [widget](WORD code) {
    return [widget, code] { NotifyParent(HandleTable::Get().HandleOf(widget), code); };
  };
  if (auto* b = qobject_cast<QAbstractButton*>(widget))
    QObject::connect(b, &QAbstractButton::clicked, b, notify(BN_CLICKED));
  else if (auto* le = qobject_cast<QLineEdit*>(widget))
    QObject::connect(le, &QLineEdit::textChanged, le, notify(EN_CHANGE));
  else if (auto* te = qobject_cast<QTextEdit*>(widget))
    QObject::connect(te, &QTextEdit::textChanged, te, notify(EN_CHANGE));
  else if (auto* pe = qobject_cast<QPlainTextEdit*>(widget))
    QObject::connect(pe, &QPlainTextEdit::textChanged, pe, notify(EN_CHANGE));
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    area->viewport()->setMouseTracking(true);
    area->viewport()->installEventFilter(new ViewportFilter(area));
  }
}

}  // namespace platform::detail
