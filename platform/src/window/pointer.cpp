// Where the pointer is, as the program's own windows last heard it.
// Asking the X server is a round trip, and the toolkit asks it for every
// QCursor::pos() and every QApplication::widgetAt() (one round trip per
// level of windows from the root down). Hover checks ask several times a
// second (a button rested on, the chat panes' buttons over their pages), so
// an idle client with the pointer over it kept the display, the toolkit's
// event reader and its own thread busy, the more so the busier the machine.
// While the pointer is inside one of the program's windows the server sends
// that window every move, so the last event holds its place; once it leaves
// (or the window goes, moves or is hidden) the server is asked again.
#include "kernel.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace platform::detail {
namespace {

class PointerWatch final : public QObject {
 public:
  static PointerWatch& Get() {
    static auto* watch = new PointerWatch;  // lives as long as the program
    return *watch;
  }

  // The pointer's place, when one of our windows holds it and has heard it.
  bool Known(QPoint* place) const {
    if (!m_window) return false;
    *place = m_place;
    return true;
  }
  QWindow* Window() const { return m_window; }
  void Forget() {
    if (!m_window) return;
    m_window = nullptr;
    PointerNewsHeard();
  }

  bool eventFilter(QObject* object, QEvent* e) override {
    if (!object->isWindowType()) return false;
    auto* window = static_cast<QWindow*>(object);
    // A window nobody sees never holds the pointer: some widgets draw
    // through a window of the toolkit's own that is never shown and pass it
    // the pointer's events they get (a web page's view does). Held by that
    // window, the place outlived the pointer's leave, which its shown window
    // hears: a pane's buttons stayed up with the pointer gone.
    if (!window->isVisible() && e->type() != QEvent::Hide) return false;
    switch (e->type()) {
      case QEvent::Enter:
        Hold(window, static_cast<QEnterEvent*>(e)->globalPosition().toPoint());
        break;
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        const auto* m = static_cast<QMouseEvent*>(e);
        const QPoint place = m->globalPosition().toPoint();
        if (m->buttons() == Qt::NoButton) {
          // No button held: the window under the pointer is the one told.
          // A release outside the window that held the pointer ends there.
          if (e->type() == QEvent::MouseButtonRelease && !Holds(window, place))
            Forget();
          else
            Hold(window, place);
        } else if (window == m_window && place != m_place) {
          // Held down, the window hears every move, inside it or not.
          m_place = place;
          PointerNewsHeard();
        }
        break;
      }
      case QEvent::Leave:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
        // What lies under the pointer may have changed.
        if (window == m_window) Forget();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  PointerWatch() {
    if (qApp) qApp->installEventFilter(this);
  }
  static bool Holds(const QWindow* window, QPoint place) {
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size()).contains(place);
  }
  void Hold(QWindow* window, QPoint place) {
    if (window == m_window && place == m_place) return;
    m_window = window;
    m_place = place;
    PointerNewsHeard();
  }

  QPointer<QWindow> m_window;  // the window of ours the pointer is in
  QPoint m_place;
};

}  // namespace

QPoint PointerPlace() {
  QPoint place;
  if (PointerWatch::Get().Known(&place)) return place;
  return QCursor::pos();
}

void WatchPointer() { PointerWatch::Get(); }

void PointerMoved() {
  PointerWatch::Get().Forget();
  PointerNewsHeard();
}

QWidget* WidgetAtPointer(QPoint place) {
  PointerWatch& watch = PointerWatch::Get();
  QPoint known;
  if (watch.Known(&known) && known == place) {
    // The window that holds the pointer lies above every other there. Its
    // widget is looked up by its native window, not among all top-level
    // widgets: that list is built anew from every widget of the program at
    // each call, and a button rested on asks twenty times a second.
    QWindow* window = watch.Window();
    QWidget* top = window->handle() ? QWidget::find(window->winId()) : nullptr;
    if (top && top->windowHandle() == window && top->isVisible()) {
      // The toolkit looks beneath a window the mouse goes through; a window
      // that holds the pointer by a grab need not lie under it.
      const QPoint inside = top->mapFromGlobal(place);
      if (!top->testAttribute(Qt::WA_TransparentForMouseEvents) && top->rect().contains(inside)) {
        QWidget* child = top->childAt(inside);
        return child ? child : top;
      }
    }
  }
  return QApplication::widgetAt(place);
}

}  // namespace platform::detail
