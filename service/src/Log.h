#pragma once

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

}  // namespace svc
