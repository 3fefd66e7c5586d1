/*
 * Implements Win32-style mutexes, events and waits with standard C++ locks and flock files.
 * Callers hold handles, which the entry points resolve to shared objects through the kernel object
 * table before working on them. A mutex is taken in two stages: first among the threads of this
 * process, then, if it is named, among processes through a lock file. The name table maps a name
 * to its live object, so threads here meet on one object and the file locks only have to arbitrate
 * between processes.
 */
#include <platform/sync.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <platform/path.h>
#include <platform/shell.h>

#include "kernel_objects.h"

namespace {

using platform::detail::KernelObject;
using Clock = std::chrono::steady_clock;

// Ownership shared by named and unnamed mutexes: recursive per thread.
class MutexObject : public KernelObject {
 public:
  // Returns WAIT_OBJECT_0 or WAIT_TIMEOUT.
  DWORD Acquire(DWORD ms) {
    std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock(m_);
    // owner_ keeps its old value after a release, so it means something only while count_ is above
    // zero. A nested acquire just raises the count and does not touch the outside lock; it needs
    // one matching Release.
    if (count_ > 0 && owner_ == me) {
      ++count_;
      return WAIT_OBJECT_0;
    }
    // With ms of 0 the timed wait checks this condition once and returns, so a zero timeout acts
    // as a plain try.
    auto free = [&] { return count_ == 0; };
    if (ms == INFINITE)
      cv_.wait(lock, free);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), free))
      return WAIT_TIMEOUT;
    // Inside the process it is ours; now take it across processes.
    count_ = 1;
    owner_ = me;
    // Taking the outside lock may block for long, so m_ is dropped first. count_ is already 1,
    // which keeps other threads of this process waiting, and they can still time out meanwhile.
    lock.unlock();
    if (!AcquireOutside(ms)) {
      // Another process kept the lock: undo the local claim and wake one waiter, which would
      // otherwise sleep on although the mutex is free here.
      lock.lock();
      count_ = 0;
      cv_.notify_one();
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }
  bool Release() {
    std::unique_lock lock(m_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      // The outside lock is dropped while m_ is still held. If m_ were released first, another
      // thread could become owner and take the same descriptor's lock, and this unlock would then
      // drop it.
      ReleaseOutside();
      cv_.notify_one();
    }
    return true;
  }

 protected:
  virtual bool AcquireOutside(DWORD) { return true; }
  virtual void ReleaseOutside() {}

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_;
  int count_ = 0;
};

// A named mutex: "<name>.presence" is held shared by every process that has
// the name open (a failed exclusive try means it exists elsewhere);
// "<name>.owner" is held exclusively by the owning process. "<name>.gate"
// serialises the presence check.
class NamedMutex : public MutexObject {
 public:
  static std::shared_ptr<NamedMutex> Open(const std::string& base, bool* existed) {
    // The constructor is private, which rules out make_shared. From here on the object owns its
    // descriptors, so an early return closes those already opened.
    auto m = std::shared_ptr<NamedMutex>(new NamedMutex);
    // O_CLOEXEC keeps the descriptors out of programs started by exec; an inherited copy would
    // hold the locks after this process had closed its own.
    int gate = ::open((base + ".gate").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    m->presence_ = ::open((base + ".presence").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    m->owner_ = ::open((base + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (gate < 0 || m->presence_ < 0 || m->owner_ < 0) {
      if (gate >= 0) ::close(gate);
      platform::SetLastErrorFromErrno(errno);
      return nullptr;
    }
    // Without the gate, two processes opening the name together could each see the other's brief
    // exclusive probe and both conclude that the mutex already existed.
    Flock(gate, LOCK_EX);
    if (::flock(m->presence_, LOCK_EX | LOCK_NB) == 0) {
      *existed = false;
      Flock(m->presence_, LOCK_SH);  // others test only under the gate
    } else {
      *existed = true;
      Flock(m->presence_, LOCK_SH);
    }
    ::flock(gate, LOCK_UN);
    ::close(gate);
    return m;
  }
  ~NamedMutex() override {
    // Closing the descriptor drops its flock, which is how the name stops existing for other
    // processes once its last holder is gone.
    if (presence_ >= 0) ::close(presence_);
    if (owner_ >= 0) ::close(owner_);
  }

 protected:
  bool AcquireOutside(DWORD ms) override {
    if (ms == INFINITE) return Flock(owner_, LOCK_EX);
    // flock has no timeout, so a bounded wait polls every 2 ms until the deadline. With ms of 0
    // the lock is tried once and the deadline has then already passed.
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (::flock(owner_, LOCK_EX | LOCK_NB) == 0) return true;
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void ReleaseOutside() override { ::flock(owner_, LOCK_UN); }

 private:
  NamedMutex() = default;
  static bool Flock(int fd, int op) {
    // A signal may interrupt a blocking flock, which is simply retried; other errors end the
    // attempt.
    while (::flock(fd, op) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  int presence_ = -1;
  int owner_ = -1;
};

// A flag with waiters. A manual-reset event stays set and lets waiters through until Reset; an
// auto-reset one admits a single wait per setting. Signals are not counted: two Set calls before
// any wait still admit only one auto-reset wait.
class EventObject : public KernelObject {
 public:
  EventObject(bool manual, bool initial) : manual_(manual), set_(initial) {}
  void Set() {
    std::lock_guard lock(m_);
    set_ = true;
    if (manual_)
      cv_.notify_all();
    else
      cv_.notify_one();
  }
  void Reset() {
    std::lock_guard lock(m_);
    set_ = false;
  }
  DWORD Wait(DWORD ms) {
    std::unique_lock lock(m_);
    auto ready = [&] { return set_; };
    if (ms == INFINITE)
      cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), ready))
      return WAIT_TIMEOUT;
    // Cleared under the same lock that saw it set, so two waiters cannot both consume one signal.
    if (!manual_) set_ = false;
    return WAIT_OBJECT_0;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// Named mutexes open in this process, so a second CreateMutexW of the same
// name shares the object (flock would otherwise conflict with ourselves).
struct NameTable {
  std::mutex m;
  // Weak references, so the table does not keep a mutex open after its last handle is closed. An
  // expired entry stays until the name is opened again.
  std::map<std::wstring, std::weak_ptr<NamedMutex>> names;
};
NameTable& Names() {
  // Allocated once and not freed, so it remains usable while static objects are being destroyed.
  static NameTable* t = new NameTable;
  return *t;
}

// Strips the scope prefixes, so "Global\App" and "Local\App" both become "App" and mean the same
// mutex. The comparison is case-sensitive.
std::wstring CanonicalName(std::wstring_view name) {
  for (std::wstring_view prefix : {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")})
    if (name.substr(0, prefix.size()) == prefix) name.remove_prefix(prefix.size());
  return std::wstring(name);
}

// Lock-file base path: a readable part plus a hash of the full name, so
// names that differ only in unusual characters never share files.
std::string LockBase(const std::wstring& name) {
  std::string readable;
  std::uint64_t h = 1469598103934665603ULL;
  // The hash takes in the whole name, while the readable part stops at 40 characters and turns
  // others than ASCII letters, digits, '-' and '_' into '_'. "My App" and "My_App" both read
  // "My_App" and are told apart by the hash.
  for (wchar_t c : name) {
    h = (h ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    if (readable.size() < 40)
      readable +=
          (c < 128 && (std::isalnum(static_cast<int>(c)) || c == L'-' || c == L'_')) ? static_cast<char>(c) : '_';
  }
  char hash[24];
  std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(h));
  return platform::NativePath(platform::RuntimeFolder()) + "/mutex-" + readable + "-" + hash;
}

std::shared_ptr<NamedMutex> OpenNamed(const std::wstring& name, bool create, bool* existed) {
  NameTable& t = Names();
  // Held across the lookup, the file opening and the insertion, so two threads asking for one name
  // cannot build two objects whose file locks would block each other.
  std::lock_guard lock(t.m);
  auto it = t.names.find(name);
  if (it != t.names.end()) {
    if (auto m = it->second.lock()) {
      *existed = true;
      return m;
    }
  }
  auto m = NamedMutex::Open(LockBase(name), existed);
  if (!m) return nullptr;
  // Returning destroys m, which closes its descriptors and so withdraws the presence this probe
  // had just claimed.
  if (!*existed && !create) return nullptr;  // OpenMutexW of a name nobody holds
  t.names[name] = m;
  return m;
}

}  // namespace

HANDLE CreateMutexW(const void*, BOOL initialOwner, LPCWSTR name) {
  std::shared_ptr<MutexObject> m;
  bool existed = false;
  if (name && *name) {
    m = OpenNamed(CanonicalName(name), true, &existed);
    if (!m) return nullptr;
  } else {
    m = std::make_shared<MutexObject>();
  }
  // An existing mutex is opened, never taken, as on Windows.
  if (initialOwner && !existed) m->Acquire(INFINITE);
  // Opening an existing name also yields a new handle to the shared object, so closing one handle
  // leaves the others valid.
  HANDLE h = platform::detail::AddKernelObject(m);
  // Set last, so that earlier calls cannot overwrite the code that tells a caller whether the
  // mutex is new.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  auto m = OpenNamed(CanonicalName(name), false, &existed);
  if (!m) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return platform::detail::AddKernelObject(m);
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto m = platform::detail::FindKernelObjectAs<MutexObject>(mutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!m->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEventW(const void*, BOOL manualReset, BOOL initialState, LPCWSTR) {
  SetLastError(ERROR_SUCCESS);
  return platform::detail::AddKernelObject(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
  auto e = platform::detail::FindKernelObjectAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = platform::detail::FindKernelObjectAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // The shared pointer keeps the object alive during the wait, even if another thread closes the
  // handle. An unknown handle gives null, which fails all the casts below and ends in WAIT_FAILED.
  auto obj = platform::detail::FindKernelObject(handle);
  if (auto m = std::dynamic_pointer_cast<MutexObject>(obj)) return m->Acquire(milliseconds);
  if (auto e = std::dynamic_pointer_cast<EventObject>(obj)) return e->Wait(milliseconds);
  if (auto w = std::dynamic_pointer_cast<platform::detail::WaitableKernelObject>(obj)) return w->Wait(milliseconds);
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

BOOL CloseHandle(HANDLE handle) {
  // Removes only this handle's reference; the object goes when the last one does, including those
  // held by waits in progress.
  if (!platform::detail::RemoveKernelObject(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
