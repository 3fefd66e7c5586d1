/*
 * Provides the Win32 base services the rest of the platform layer builds on: a last-error code
 * with its translation from errno, clocks and sleeping, rectangle arithmetic, and the table behind
 * kernel object handles. Rectangles are half-open, with right and bottom just outside the area.
 * The handle table is shared by all threads under one mutex and hands out shared pointers, so an
 * object can outlive its handle while someone is using it.
 */
#include <platform/types.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "kernel_objects.h"

namespace {
// One value per thread, so a failure in one thread does not disturb what another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace platform {
// Several errno values fold into one code, so the translation cannot be reversed; values not
// listed become ERROR_INVALID_FUNCTION.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EIO:
      return ERROR_WRITE_FAULT;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}
DWORD SetLastErrorFromErrno(int err) {
  DWORD e = ErrorFromErrno(err);
  SetLastError(e);
  return e;
}
}  // namespace platform

ULONGLONG GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, so the product is computed in 64 bits. Fractions of a millisecond
  // are cut off: 5 s and 250999999 ns give 5250.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}
// Keeps the low part only, so a 32-bit DWORD wraps after about 49.7 days. Unsigned subtraction of
// two readings still gives the right interval across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns; the split keeps the nanoseconds below one second, as
  // nanosleep requires.
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the remaining time back to ts, so the loop sleeps only the
  // rest and not the full time again.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// ---------------------------------------------------------------------------
BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}
// A null pointer counts as empty, as does a rectangle whose edges meet or cross.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL PtInRect(const RECT* r, POINT p) {
  // In {0, 0, 10, 10} the point (9, 9) is inside and (10, 10) is not.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  // Negative amounts shrink and may cross the edges: 0..10 with dx -6 becomes 6..4, which
  // IsRectEmpty reports as empty.
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}
BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // Built in a local, so dst may be the same rectangle as a or b. {0, 0, 10, 10} and {5, 5, 20,
  // 20} give {5, 5, 10, 10}; rectangles that only touch give an empty result and FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}
BOOL UnionRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty rectangle adds nothing, so its coordinates must not stretch the result. Otherwise the
  // bounding box is taken, gaps included: {0, 0, 10, 10} and {20, 0, 30, 5} give {0, 0, 30, 10}.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *dst = *b;
  } else if (eb) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  // Compares coordinates, so two empty rectangles at different places are unequal; a null on
  // either side gives FALSE.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// ---------------------------------------------------------------------------
namespace platform::detail {
namespace {
struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Starting above zero keeps a null handle from matching an entry.
  std::uintptr_t next = 0x1000;
};
Table& GetTable() {
  static Table* t = new Table;  // outlives static destruction of callers
  return *t;
}
}  // namespace

HANDLE AddKernelObject(std::shared_ptr<KernelObject> object) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  std::uintptr_t key = t.next;
  // Keys run 0x1000, 0x1004, 0x1008 and are not reused after removal, so a stale handle finds
  // nothing instead of a newer object.
  t.next += 4;
  t.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}
std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle) {
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  // The copy is made under the lock, so the caller holds its own reference before another thread
  // can remove the entry.
  return it == t.objects.end() ? nullptr : it->second;
}
bool RemoveKernelObject(HANDLE handle) {
  // Must stay declared before the lock: locals are destroyed in reverse order, so the mutex is
  // released first and the object's destructor may use the table without deadlocking.
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  Table& t = GetTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}
}  // namespace platform::detail
