#pragma once

#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>

namespace svc {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// One line on standard error: time, level, text. Thread-safe. Secrets
// (passwords, their digests, session keys) are never passed here.
void writeLog(LogLevel level, const std::string& text);
void setLogThreshold(LogLevel level);
LogLevel logThreshold();

// Builds the text of one log line from streamable parts: logInfo("port ", p).
template <typename... Parts>
std::string concat(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

template <typename... Parts>
void logDebug(const Parts&... parts) {
  if (logThreshold() <= LogLevel::Debug) writeLog(LogLevel::Debug, concat(parts...));
}
template <typename... Parts>
void logInfo(const Parts&... parts) {
  writeLog(LogLevel::Info, concat(parts...));
}
template <typename... Parts>
void logWarn(const Parts&... parts) {
  writeLog(LogLevel::Warn, concat(parts...));
}
template <typename... Parts>
void logError(const Parts&... parts) {
  writeLog(LogLevel::Error, concat(parts...));
}

// Lets one line through per interval and counts the ones held back, so that a
// fault repeating thousands of times a second cannot fill the disk. The next
// line that goes through says how many were held back. One thread only.
class RateLimitedLog {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimitedLog(Clock::duration interval) : m_interval(interval) {}

  template <typename... Parts>
  void write(LogLevel level, const Parts&... parts) {
    const Clock::time_point now = Clock::now();
    if (m_written && now - m_last < m_interval) {
      ++m_heldBack;
      return;
    }
    std::string text = concat(parts...);
    if (m_heldBack > 0) text += concat(" (", m_heldBack, " more like this held back)");
    writeLog(level, text);
    m_written = true;
    m_last = now;
    m_heldBack = 0;
  }

 private:
  Clock::duration m_interval;
  Clock::time_point m_last{};
  bool m_written = false;
  std::size_t m_heldBack = 0;
};

}  // namespace svc
