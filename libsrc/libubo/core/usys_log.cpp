/*
 * Keeps one log stream and one tick source for the process, both in atomics, so they are read
 * without a mutex. Writing a line formats it into stack buffers and flushes it at once; with no
 * stream open it returns before formatting. Both ways of opening end in the same helper, which
 * leaves an already open log in place and reports success. Ticks come from the monotonic clock
 * unless another source is set.
 */
#include "usys_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace usys {
namespace {

std::atomic<FILE*> g_log{nullptr};
std::atomic<tick_fn> g_tick{nullptr};

uint64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

bool open_at(const std::string& path) {
  if (g_log.load()) return true;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  FILE* expected = nullptr;
  // Two threads may both get this far: the first to store its stream wins, and the other closes
  // its own and still returns true.
  if (!g_log.compare_exchange_strong(expected, f)) std::fclose(f);
  return true;
}

}  // namespace

bool log_open_existing(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return open_at(path);
}

bool log_open(const std::string& path) { return open_at(path); }

void log_close() {
  FILE* f = g_log.exchange(nullptr);
  if (f) std::fclose(f);
}

bool log_enabled() { return g_log.load() != nullptr; }

void log_write(const char* file, int line, const char* fmt, ...) {
  FILE* f = g_log.load();
  if (!f) return;
  char when[128];
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  if (strftime(when, sizeof when, "[%y-%m-%d %H:%M:%S]", &local) == 0) when[0] = 0;
  const char* base = std::strrchr(file, '\\');
  if (!base) base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  char msg[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);  // longer messages are truncated
  va_end(ap);
  std::fprintf(f, "%s[%u] %s(%d): %s\r\n", when, unsigned(::syscall(SYS_gettid)), base, line, msg);
  std::fflush(f);
}

uint64_t tick() {
  tick_fn fn = g_tick.load(std::memory_order_relaxed);
  return fn ? fn() : monotonic_ms();
}

void set_tick_source(tick_fn fn) { g_tick.store(fn); }

}  // namespace usys
