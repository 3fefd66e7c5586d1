// Time for the lobby's logic: a monotonic, signed 64-bit millisecond clock
// that tests replace, and the arithmetic on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

using TickSource = std::function<std::int64_t()>;

// Milliseconds of the monotonic clock (never goes back, never wraps).
inline std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
inline TickSource DefaultTickSource() { return &MonotonicMs; }

// Time from since to now; 0 when now lies before since (a source replaced
// by one that started later).
inline std::int64_t ElapsedMs(std::int64_t now, std::int64_t since) { return now > since ? now - since : 0; }

// An interval given by outside data (a server, a file): 0 or below means
// "not given" and the default applies.
inline std::int64_t IntervalOrDefault(std::int64_t interval, std::int64_t defaultInterval) {
  return interval > 0 ? interval : defaultInterval;
}
