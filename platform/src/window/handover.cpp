// Events our code posts from another thread are read first by the
// application's event filters (the keyboard's watch, an open popup's, a
// window being moved), before the receiver's own event() could say that it
// took them over. Qt hands every event it delivers, before any filter, to
// the callbacks registered for event notification: taking the hand-over
// there makes it known for every filter, of ours and of any code to come.
// Only in a thread-sanitizer build; registered while the library loads,
// before any thread of the program can post.
#include "handover.h"

#if defined(__SANITIZE_THREAD__)
#include <QtCore/qnamespace.h>

namespace platform::detail {
namespace {

// data: the receiver, the event and the result of a delivery.
bool TakeOverBeforeFilters(void** data) {
  TakenOver(data[1]);
  return false;  // delivered as usual
}

[[maybe_unused]] const bool kTakingOverBeforeFilters =
    QInternal::registerCallback(QInternal::EventNotifyCallback, &TakeOverBeforeFilters);

}  // namespace
}  // namespace platform::detail
#endif
