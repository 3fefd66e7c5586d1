// The message kernel over any Qt widget class. KernelWidget<QPushButton>,
// KernelWidget<QLineEdit>, KernelWidget<QDialog>... behave as their Qt class
// and route their events through the window procedure of the CWnd that
// created them (CWnd::CreateWidget returns one).
#pragma once

#include <utility>

#include <QWidget>

#include <platform/window.h>

namespace platform::detail {
using BaseEventFn = bool (*)(QWidget* widget, QEvent* event);
void InitKernelWidget(QWidget* widget);
bool DispatchWidgetEvent(QWidget* widget, QEvent* event, BaseEventFn baseEvent);
void KernelWidgetDestroyed(QWidget* widget);
}  // namespace platform::detail

namespace platform {

template <typename Base>
class KernelWidget : public Base {
 public:
  template <typename... Args>
  explicit KernelWidget(Args&&... args) : Base(std::forward<Args>(args)...) {
    detail::InitKernelWidget(this);
  }
  ~KernelWidget() override { detail::KernelWidgetDestroyed(this); }

  // Qt's own handling of an event, bypassing the kernel.
  bool BaseEvent(QEvent* e) { return Base::event(e); }

 protected:
  bool event(QEvent* e) override { return detail::DispatchWidgetEvent(this, e, &KernelWidget::CallBase); }

 private:
  static bool CallBase(QWidget* w, QEvent* e) { return static_cast<KernelWidget*>(w)->Base::event(e); }
};

}  // namespace platform
