// Process-wide diagnostics and time of the agent library: one log stream and
// one millisecond tick source, used from both threads and from the callers of
// the exported functions.
#pragma once

#include <cstdint>
#include <string>

namespace usys {

// Opens the log at `path` (truncating it) when no log is open yet and a file
// already exists there. Logging stays off otherwise.
bool log_open_existing(const std::string& path);
// Opens the log at `path` unconditionally (tests and tools).
bool log_open(const std::string& path);
void log_close();
bool log_enabled();

// Writes one line: "[yy-mm-dd HH:MM:SS][tid] file(line): message\r\n".
void log_write(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Milliseconds since an arbitrary fixed start (monotonic).
using tick_fn = uint64_t (*)();
uint64_t tick();
// Replaces the tick source; nullptr restores the monotonic clock.
void set_tick_source(tick_fn fn);

}  // namespace usys

#define USYS_LOG(...) ::usys::log_write(__FILE__, __LINE__, __VA_ARGS__)
// The library's assertion writes a log line and carries on.
#define USYS_ASSERT_TEXT(expr, text)                                                                       \
  do {                                                                                                     \
    if (!(expr)) ::usys::log_write(__FILE__, __LINE__, "USYS_ASSERT: assertion failed for '%s'.\n", text); \
  } while (0)
#define USYS_ASSERT(expr) USYS_ASSERT_TEXT(expr, #expr)
