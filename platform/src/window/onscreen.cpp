// Which top-level windows are wholly under other windows, as the X server
// reports it (VisibilityNotify); see platform/onscreen.h.
#include <platform/onscreen.h>

#include "kernel.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>
#include <vector>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace platform {
namespace {

class OnScreenWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  static OnScreenWatch& Get() {
    static auto* watch = new OnScreenWatch;  // lives as long as the program
    return *watch;
  }

  bool Covered(QWidget* top) {
    Watch(top);
    const auto it = m_windows.find(top->internalWinId());
    if (it == m_windows.end() || !it->second.covered || it->second.widget != top) return false;
    // Under a window that draws what lies under it, the window is seen.
    return std::none_of(m_seeThrough.begin(), m_seeThrough.end(),
                        [](const QPointer<QWidget>& w) { return w && w->isVisible(); });
  }

  void AddSeeThrough(QWidget* window) {
    std::erase_if(m_seeThrough, [](const QPointer<QWidget>& w) { return !w; });
    if (std::any_of(m_seeThrough.begin(), m_seeThrough.end(),
                    [window](const QPointer<QWidget>& w) { return w.data() == window; }))
      return;
    m_seeThrough.emplace_back(window);
    window->installEventFilter(this);
  }

  void Listen(QObject* context, std::function<void(QWidget*)> changed) {
    std::erase_if(m_listeners, [](const auto& l) { return !l.first; });
    m_listeners.emplace_back(context, std::move(changed));
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
#if QT_CONFIG(xcb)
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
      case XCB_VISIBILITY_NOTIFY: {
        const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
        Set(v->window, v->state == XCB_VISIBILITY_FULLY_OBSCURED);
        break;
      }
      case XCB_EXPOSE:
        // Something of the window is to be drawn, so something of it shows:
        // a window never stays taken for covered past that, whatever
        // visibility report it missed.
        Set(reinterpret_cast<const xcb_expose_event_t*>(event)->window, false);
        break;
      default:
        break;
    }
#else
    Q_UNUSED(type);
    Q_UNUSED(message);
#endif
    return false;  // Qt handles every event as before
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    const bool seeThrough = std::any_of(m_seeThrough.begin(), m_seeThrough.end(),
                                        [object](const QPointer<QWidget>& w) { return w.data() == object; });
    if (seeThrough && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
      // What it lies over is seen or not from now on: every covered window
      // is told again.
      for (const auto& [id, window] : m_windows)
        if (window.covered && window.widget)
          QMetaObject::invokeMethod(
              this, [this, w = window.widget] { Tell(w); }, Qt::QueuedConnection);
    }
    if (!m_filtered.count(static_cast<QWidget*>(object))) return false;
    // Minimised or brought back. The window's widgets hear their show
    // when the display exposes the window again, which may come before the
    // window's state says it is back: what they asked then found it still
    // minimised, so they are told again once it is back.
    if (event->type() == QEvent::WindowStateChange) {
      auto* top = static_cast<QWidget*>(object);
      const bool wasMinimised = static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized;
      if (wasMinimised != top->isMinimized())
        QMetaObject::invokeMethod(
            this, [this, w = QPointer<QWidget>(top)] { Tell(w); }, Qt::QueuedConnection);
      return false;
    }
    // A window made anew has a new X window; one shown again may have had
    // its event mask set afresh by Qt (a change of its flags sets it whole).
    if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
      auto* top = static_cast<QWidget*>(object);
      for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->second.widget == top && it->first != top->internalWinId())
          it = m_windows.erase(it);
        else
          ++it;
      }
      if (top->internalWinId()) Select(top);
    }
    return false;
  }

 private:
  struct Window {
    QPointer<QWidget> widget;
    bool covered = false;
  };

  OnScreenWatch() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(this);
  }

  void Watch(QWidget* top) {
    const WId id = top->internalWinId();
    if (!id) return;
    const auto it = m_windows.find(id);
    if (it != m_windows.end() && it->second.widget == top) return;
    if (!m_filtered.count(top)) {
      m_filtered.insert(top);
      top->installEventFilter(this);
      connect(top, &QObject::destroyed, this, [this, top] {
        m_filtered.erase(top);
        for (auto w = m_windows.begin(); w != m_windows.end();)
          w = w->second.widget ? std::next(w) : m_windows.erase(w);
      });
    }
    Select(top);
  }

  // Asks the X server to report the window's visibility, beside every
  // event Qt asked for.
  void Select(QWidget* top) {
    const WId id = top->internalWinId();
    auto& window = m_windows[id];
    if (window.widget != top) window = Window{top, false};
#if QT_CONFIG(xcb)
    xcb_connection_t* connection = detail::XConnection();
    if (!connection) return;
    const auto xid = static_cast<xcb_window_t>(id);
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, xid), nullptr);
    if (!attributes) return;
    const uint32_t mask = attributes->your_event_mask;
    std::free(attributes);
    if (mask & XCB_EVENT_MASK_VISIBILITY_CHANGE) return;
    const uint32_t value = mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection, xid, XCB_CW_EVENT_MASK, &value);
    xcb_flush(connection);
#endif
  }

  void Set(WId id, bool covered) {
    const auto it = m_windows.find(id);
    if (it == m_windows.end() || it->second.covered == covered || !it->second.widget) return;
    it->second.covered = covered;
    // Told after the display's event is handled, never inside it.
    QMetaObject::invokeMethod(
        this, [this, window = it->second.widget] { Tell(window); }, Qt::QueuedConnection);
  }

  void Tell(QPointer<QWidget> window) {
    if (!window) return;
    std::erase_if(m_listeners, [](const auto& l) { return !l.first; });
    const auto listeners = m_listeners;  // a listener may add another
    for (const auto& l : listeners)
      if (l.first && window) l.second(window);
  }

  std::map<WId, Window> m_windows;
  std::set<QWidget*> m_filtered;
  std::vector<QPointer<QWidget>> m_seeThrough;  // windows that draw what lies under them
  std::vector<std::pair<QPointer<QObject>, std::function<void(QWidget*)>>> m_listeners;
};

}  // namespace

bool IsOnScreen(const QWidget* widget) {
  if (!widget || !widget->isVisible()) return false;
  QWidget* top = widget->window();
  if (top->isMinimized()) return false;
  return !OnScreenWatch::Get().Covered(top);
}

void WatchOnScreen(QObject* context, std::function<void(QWidget* window)> changed) {
  if (context && changed) OnScreenWatch::Get().Listen(context, std::move(changed));
}

void ShowsWhatLiesUnder(QWidget* window) {
  if (window) OnScreenWatch::Get().AddSeeThrough(window);
}

}  // namespace platform
