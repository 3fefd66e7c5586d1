// Locks, mutexes and events.
//
// Named mutexes work across processes: each name maps to lock files in the
// runtime folder (platform::RuntimeFolder()) held with flock. CreateMutexW of
// a name that any process (this one included) already holds open returns a
// handle with GetLastError() == ERROR_ALREADY_EXISTS, which is how a single
// instance is detected. Owning a named mutex (bInitialOwner, or
// WaitForSingleObject) takes an exclusive lock that other processes wait for;
// ownership is recursive per thread, as on Windows. The "Global\" and "Local\"
// prefixes are accepted and ignored. Unnamed mutexes and events are local to
// the process. A lock held by a process that dies is released by the system.
#pragma once

#include <atomic>
#include <mutex>

#include <platform/types.h>

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

HANDLE CreateMutexW(const void* security, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
// Events: manual-reset or auto-reset; a name is accepted but the event is
// process-local.
HANDLE CreateEventW(const void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Mutexes and events; WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes any handle of this layer's kernel objects.
BOOL CloseHandle(HANDLE handle);

constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
constexpr DWORD SYNCHRONIZE = 0x00100000;

// A recursive lock, shaped like the critical sections client code uses.
class CCriticalSection {
 public:
  CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  BOOL Lock() {
    m_.lock();
    return TRUE;
  }
  BOOL Unlock() {
    m_.unlock();
    return TRUE;
  }
  // For std::lock_guard / std::unique_lock.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }
  bool try_lock() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

// Locks for the lifetime of the object.
class CSingleLock {
 public:
  explicit CSingleLock(CCriticalSection* cs, BOOL lockNow = FALSE) : cs_(cs) {
    if (lockNow) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock() {
    if (cs_ && !locked_) cs_->lock(), locked_ = true;
    return TRUE;
  }
  BOOL Unlock() {
    if (cs_ && locked_) cs_->unlock(), locked_ = false;
    return TRUE;
  }
  BOOL IsLocked() const { return locked_; }

 private:
  CCriticalSection* cs_;
  bool locked_ = false;
};

struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
inline void InitializeCriticalSection(LPCRITICAL_SECTION) {}
inline BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION, DWORD) { return TRUE; }
inline void DeleteCriticalSection(LPCRITICAL_SECTION) {}
inline void EnterCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.lock(); }
inline BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return cs->mutex.try_lock() ? TRUE : FALSE; }
inline void LeaveCriticalSection(LPCRITICAL_SECTION cs) { cs->mutex.unlock(); }

// Interlocked operations: return the new value (Increment/Decrement) or the
// previous one (Exchange, CompareExchange, ExchangeAdd).
inline LONG InterlockedIncrement(volatile LONG* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(volatile LONG* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(volatile LONG* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(volatile LONG* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
