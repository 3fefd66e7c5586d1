// Events our code makes on one thread and Qt delivers on another: Qt's event
// queue orders the two, but Qt is not built with the thread sanitizer, which
// then cannot see that order. The post and the delivery say it themselves
// (HandedOver just before posting, TakenOver first thing in event()); nothing
// in other builds.
#pragma once

class QEvent;

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_acquire(void* address);
#endif

namespace platform::detail {

#if defined(__SANITIZE_THREAD__)
inline void HandedOver(QEvent* e) { __tsan_release(e); }
inline void TakenOver(QEvent* e) { __tsan_acquire(e); }
#else
inline void HandedOver(QEvent*) {}
inline void TakenOver(QEvent*) {}
#endif

}  // namespace platform::detail
