// Pop-ups over a window: what closes them when the user leaves them.
#include <platform/escape.h>

#include "kernel.h"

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

class PopupWatch::Filter : public QObject {
 public:
  Filter(HWND popup, HWND over, std::vector<HWND> keepers, std::function<void()> close)
      : m_over(over), m_keepers(std::move(keepers)), m_close(std::move(close)) {
    m_keepers.push_back(popup);
    qApp->installEventFilter(this);
  }
  // Stops watching at once; the object goes at the next turn of the loop
  // (it may be inside its own filter now).
  void Retire() {
    m_close = nullptr;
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

  HWND m_over;
  std::vector<HWND> m_keepers;
  std::function<void()> m_close;
};

PopupWatch::PopupWatch(HWND popup, HWND over, std::vector<HWND> keepers, std::function<void()> close)
    : m_filter(new Filter(popup, over, std::move(keepers), std::move(close))) {}

PopupWatch::~PopupWatch() { m_filter->Retire(); }

}  // namespace platform
