// Tasks for the application's thread, posted as events of our own, and the
// sanitizer's view of posted events.
//
// Events our code posts from another thread are read first by the
// application's event filters (the keyboard's watch, an open popup's, a
// window being moved), before the receiver's own event() could say that it
// took them over. Qt hands every event it delivers, before any filter, to
// the callbacks registered for event notification: taking the hand-over
// there makes it known for every filter, of ours and of any code to come.
// Only in a thread-sanitizer build; registered while the library loads,
// before any thread of the program can post.
#include "handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <QtCore/qnamespace.h>
#endif

namespace platform::detail {
namespace {

const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

struct TaskEvent : QEvent {
  explicit TaskEvent(std::function<void()> t) : QEvent(kTaskEvent), task(std::move(t)) {}
  std::function<void()> task;
};

class TaskRunner : public QObject {
 public:
  bool event(QEvent* e) override {
    TakenOver(e);
    if (e->type() != kTaskEvent) return QObject::event(e);
    static_cast<TaskEvent*>(e)->task();
    return true;
  }
};

#if defined(__SANITIZE_THREAD__)

// data: the receiver, the event and the result of a delivery.
bool TakeOverBeforeFilters(void** data) {
  TakenOver(data[1]);
  return false;  // delivered as usual
}

[[maybe_unused]] const bool kTakingOverBeforeFilters =
    QInternal::registerCallback(QInternal::EventNotifyCallback, &TakeOverBeforeFilters);
#endif

}  // namespace

void RunOnAppThread(std::function<void()> task) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Lives on the application's thread for the rest of the process.
  static TaskRunner* runner = [app] {
    auto* r = new TaskRunner;
    r->moveToThread(app->thread());
    return r;
  }();
  auto* event = new TaskEvent(std::move(task));
  HandedOver(event);
  QCoreApplication::postEvent(runner, event);
}

}  // namespace platform::detail
