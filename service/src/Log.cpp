#include "Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace svc {

namespace {
std::mutex g_logMutex;
std::atomic<int> g_threshold{static_cast<int>(LogLevel::Info)};

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "?";
}
}  // namespace

void setLogThreshold(LogLevel level) { g_threshold = static_cast<int>(level); }
LogLevel logThreshold() { return static_cast<LogLevel>(g_threshold.load()); }

void writeLog(LogLevel level, const std::string& text) {
  if (static_cast<int>(level) < g_threshold) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  std::lock_guard lock(g_logMutex);
  std::fprintf(stderr, "%s.%03d %-5s %s\n", stamp, static_cast<int>(millis), levelName(level), text.c_str());
  std::fflush(stderr);
}

}  // namespace svc
