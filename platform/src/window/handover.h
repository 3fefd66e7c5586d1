// Work our code hands from one thread to another through Qt (an event posted
// to Qt's queue, a task given to Qt's thread pool): Qt orders the two, but Qt
// is not built with the thread sanitizer, which then cannot see that order.
// The hand-off and the taking say it themselves (HandedOver just before
// posting or starting, TakenOver first thing on the other side, both with the
// same address); nothing in other builds. A posted event is also taken over
// before the application's event filters read it (handover.cpp).
#pragma once

#include <functional>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_acquire(void* address);
#endif

namespace platform::detail {

#if defined(__SANITIZE_THREAD__)
inline void HandedOver(const void* address) { __tsan_release(const_cast<void*>(address)); }
inline void TakenOver(const void* address) { __tsan_acquire(const_cast<void*>(address)); }
#else
inline void HandedOver(const void*) {}
inline void TakenOver(const void*) {}
#endif

// Runs the task on the application's thread, from any thread, as a posted
// event of our own that is handed over and taken over as above (a task
// queued with QMetaObject::invokeMethod is wrapped in an event Qt makes
// itself, whose hand-over the sanitizer never sees). Nothing is run when
// there is no application.
void RunOnAppThread(std::function<void()> task);

}  // namespace platform::detail
