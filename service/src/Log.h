#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace svc {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

// One line on standard error: time, level, text. Thread-safe. Secrets
// (passwords, their digests, session keys) are never passed here.
void writeLog(LogLevel level, const std::string& text);
void setLogThreshold(LogLevel level);
LogLevel logThreshold();

// Makes the file the service's standard output and error, appending to it.
// Once a line would take it past maxBytes it is renamed to "<file>.1"
// (replacing the one before) and a new file is started, so the log never
// takes much more than twice maxBytes however long the service runs.
// Throws std::runtime_error when the file cannot be opened.
void setLogFile(const std::filesystem::path& file, std::uintmax_t maxBytes);
// Changes the cap of the log file (no effect without one).
void setLogFileLimit(std::uintmax_t maxBytes);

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

// The interval of the rate-limited lines: a repeating fault shows at most
// once in it.
inline constexpr std::chrono::seconds kRepeatedLineInterval{5};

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

// A RateLimitedLog for each kind of line, so that a flood of one kind holds
// back only its own lines and a different fault still shows. The kinds are
// few and fixed by the callers (a reason's name, never what a peer sent);
// past kMaxKinds further kinds share one entry. One thread only.
class RateLimitedLogs {
 public:
  static constexpr std::size_t kMaxKinds = 64;
  explicit RateLimitedLogs(RateLimitedLog::Clock::duration interval) : m_interval(interval) {}

  template <typename... Parts>
  void write(const std::string& kind, LogLevel level, const Parts&... parts) {
    auto it = m_logs.find(kind);
    if (it == m_logs.end()) {
      const std::string key = m_logs.size() < kMaxKinds ? kind : std::string("(other)");
      it = m_logs.try_emplace(key, m_interval).first;
    }
    it->second.write(level, parts...);
  }

 private:
  RateLimitedLog::Clock::duration m_interval;
  std::map<std::string, RateLimitedLog> m_logs;
};

// The interval of the refusal summaries (RefusalLog).
inline constexpr std::chrono::seconds kRefusalSummaryInterval{10};

// The lines about refusals (a share full, a rate passed, a connection turned
// away), which a flood makes by the hundred a second: per kind of refusal,
// the first one from a network is written whole; the others of the kind are
// counted, and at most once per interval one line says how many there were
// and from how many networks. A network without a refusal of the kind for a
// whole interval is forgotten, so its next one is written whole again; at
// most kMaxNetworks networks of a kind are remembered, refusals from others
// are only counted. So a flood costs a few lines per interval, and a member's
// own refusal from a quiet network still shows whole. The summary is written
// with the first refusal of its kind after the interval has passed. The
// kinds are few and fixed by the callers (never what a peer sent); past
// kMaxKinds further kinds share one entry. One thread only.
class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxKinds = 64;
  static constexpr std::size_t kMaxNetworks = 256;
  explicit RefusalLog(Clock::duration interval = kRefusalSummaryInterval) : m_interval(interval) {}

  // One refusal of the kind from the network (its address group).
  template <typename... Parts>
  void write(const std::string& kind, const std::string& network, LogLevel level, const Parts&... parts) {
    writeAt(Clock::now(), kind, network, level, parts...);
  }
  template <typename... Parts>
  void writeAt(Clock::time_point now, const std::string& kind, const std::string& network, LogLevel level,
               const Parts&... parts) {
    if (count(now, kind, network, level)) writeLog(level, concat(parts...));
  }

 private:
  struct Kind {
    Clock::time_point start{};
    bool started = false;
    // The networks written whole and not forgotten yet: whether each had a
    // refusal in this interval.
    std::map<std::string, bool> networks;
    std::size_t held = 0;
    std::set<std::string> heldFrom;  // at most kMaxNetworks
  };
  // Counts the refusal (writing the summary that is due); true when it is
  // to be written whole.
  bool count(Clock::time_point now, const std::string& kind, const std::string& network, LogLevel level);

  Clock::duration m_interval;
  std::map<std::string, Kind> m_kinds;
};

}  // namespace svc
