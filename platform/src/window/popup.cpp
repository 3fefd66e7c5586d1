// Pop-ups over a window: what closes them when the user leaves them.
#include <platform/escape.h>

#include "kernel.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace platform {

bool PressLeavesPopup(const std::vector<HWND>& windows, POINT screenPoint) {
  for (HWND hwnd : windows) {
    RECT rc{0, 0, 0, 0};
    if (hwnd && ::IsWindow(hwnd) && ::IsWindowVisible(hwnd) && ::GetWindowRect(hwnd, &rc) &&
        ::PtInRect(&rc, screenPoint))
      return false;
  }
  return true;
}

namespace {

// The pop-ups watched now (a drop-down list while it is open).
std::vector<HWND>& WatchedPopups() {
  static auto* popups = new std::vector<HWND>();
  return *popups;
}

}  // namespace

bool HoverReaches(HWND hwnd) {
  QWidget* w = WidgetFromHandle(hwnd);
  if (!w) return false;
  QWidget* top = w->window();
  if (QWidget* popup = QApplication::activePopupWidget(); popup && popup != top) return false;
  for (HWND popup : WatchedPopups()) {
    QWidget* p = WidgetFromHandle(popup);
    if (p && p->isVisible() && p->window() != top) return false;
  }
  return true;
}

void MakeTipWindow(HWND tip) {
  QWidget* w = WidgetFromHandle(tip);
  if (!w || !w->isWindow()) return;
  const bool shown = w->isVisible();
  // _NET_WM_WINDOW_TYPE_TOOLTIP and override-redirect on X: the window
  // manager neither frames nor moves it, so nothing of it takes a click.
  w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                    Qt::WindowDoesNotAcceptFocus);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->setAttribute(Qt::WA_X11NetWmWindowTypeToolTip);
  if (shown) w->show();
}

class PopupWatch::Filter : public QObject {
 public:
  Filter(HWND popup, HWND over, std::vector<HWND> keepers, std::function<void()> close)
      : m_popup(popup), m_over(over), m_keepers(std::move(keepers)), m_close(std::move(close)) {
    m_keepers.push_back(popup);
    WatchedPopups().push_back(popup);
    qApp->installEventFilter(this);
  }
  // Stops watching at once; the object goes at the next turn of the loop
  // (it may be inside its own filter now).
  void Retire() {
    m_close = nullptr;
    auto& watched = WatchedPopups();
    if (auto it = std::find(watched.begin(), watched.end(), m_popup); it != watched.end()) watched.erase(it);
    qApp->removeEventFilter(this);
    deleteLater();
  }

  bool eventFilter(QObject* target, QEvent* e) override {
    if (!m_close) return false;
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::NonClientAreaMouseButtonPress: {
        const QPoint g = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        if (PressLeavesPopup(m_keepers, POINT{g.x(), g.y()})) Close();
        break;
      }
      case QEvent::ApplicationDeactivate:
        Close();
        break;
      case QEvent::WindowActivate:
        if (auto* w = qobject_cast<QWidget*>(target); w && w->isWindow() && w != OverWindow() && !Kept(w)) Close();
        break;
      case QEvent::Hide:
        if (target == OverWindow()) Close();
        break;
      default:
        break;
    }
    return false;  // the event goes on: a press elsewhere still acts there
  }

 private:
  QWidget* OverWindow() const {
    QWidget* w = WidgetFromHandle(m_over);
    return w ? w->window() : nullptr;
  }
  bool Kept(QWidget* window) const {
    for (HWND hwnd : m_keepers)
      if (QWidget* w = WidgetFromHandle(hwnd); w && w->window() == window) return true;
    return false;
  }
  void Close() {
    // Whoever closes the pop-up may destroy the watch (and this filter with
    // it): the call is the last thing done here.
    std::function<void()> close = m_close;
    close();
  }

  HWND m_popup;
  HWND m_over;
  std::vector<HWND> m_keepers;
  std::function<void()> m_close;
};

PopupWatch::PopupWatch(HWND popup, HWND over, std::vector<HWND> keepers, std::function<void()> close)
    : m_filter(new Filter(popup, over, std::move(keepers), std::move(close))) {}

PopupWatch::~PopupWatch() { m_filter->Retire(); }

}  // namespace platform
