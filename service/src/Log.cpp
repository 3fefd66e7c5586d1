/*
 * Writes timestamped lines to standard error, which setLogFile can redirect, together with
 * standard output, into a size-capped file. writeLog drops lines below the threshold, then under
 * one mutex rotates the file if the line would not fit, writes it and adds to the running size.
 * RefusalLog sits on top and condenses repeated refusals into periodic summary lines.
 */
#include "Log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace svc {

namespace {
std::mutex g_logMutex;
std::atomic<int> g_threshold{static_cast<int>(LogLevel::Info)};

// The log file, when there is one (guarded by g_logMutex).
std::filesystem::path g_logFile;
std::uintmax_t g_logLimit = 0;
std::uintmax_t g_logSize = 0;

// Opens the file and puts it in place of standard output and error; its size
// so far, or -1 with errno set.
long long openAsStandardStreams(const std::filesystem::path& file, bool truncate) {
  // Append mode matters after the file is emptied in place: the next write lands at the new end,
  // not at the old offset.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0644);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
    // close may overwrite errno, which the caller reports.
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::close(fd);
  return static_cast<long long>(info.st_size);
}

// Starts a new log file, keeping the current one as "<file>.1". When that
// fails the file is emptied instead: the cap holds either way.
void rotateLogFile() {
  // Buffered text must reach the old file before the descriptors are switched.
  std::fflush(stderr);
  std::fflush(stdout);
  std::error_code ec;
  std::filesystem::rename(g_logFile, g_logFile.string() + ".1", ec);
  if (ec || openAsStandardStreams(g_logFile, true) < 0) {
    // If this fails too, g_logSize keeps its value, so the next line tries the rotation again.
    if (::ftruncate(STDERR_FILENO, 0) != 0) return;
  }
  g_logSize = 0;
}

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
  // Reads the atomic threshold before any formatting or locking, so dropped lines cost little.
  if (static_cast<int>(level) < g_threshold) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  char head[64];
  const int headSize =
      std::snprintf(head, sizeof head, "%s.%03d %-5s ", stamp, static_cast<int>(millis), levelName(level));
  // Counts the head, the text and the newline.
  const std::uintmax_t lineSize = static_cast<std::uintmax_t>(headSize > 0 ? headSize : 0) + text.size() + 1;
  std::lock_guard lock(g_logMutex);
  // With a limit of 100 and 90 bytes used, a 20-byte line rotates first and the new file starts at
  // 20. An empty file is never rotated, so a line longer than the limit is still written whole.
  if (!g_logFile.empty() && g_logSize > 0 && g_logSize + lineSize > g_logLimit) rotateLogFile();
  std::fprintf(stderr, "%s%s\n", head, text.c_str());
  std::fflush(stderr);
  g_logSize += lineSize;
}

void setLogFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  std::lock_guard lock(g_logMutex);
  std::fflush(stderr);
  std::fflush(stdout);
  const long long size = openAsStandardStreams(file, false);
  // Throws before the file name, limit and size are changed.
  if (size < 0) throw std::runtime_error(file.string() + ": cannot be opened: " + std::strerror(errno));
  g_logFile = file;
  g_logLimit = maxBytes;
  // Starts from what the file already holds, so the cap covers lines of earlier runs.
  g_logSize = static_cast<std::uintmax_t>(size);
}

// A lower limit takes effect at the next line written, which rotates a file already past it.
void setLogFileLimit(std::uintmax_t maxBytes) {
  std::lock_guard lock(g_logMutex);
  g_logLimit = maxBytes;
}

// Returns true for a network not yet known under this kind, false when the refusal is only counted
// for the next summary. Takes no lock on its own maps, so calls on one object must not overlap.
bool RefusalLog::count(Clock::time_point now, const std::string& kind, const std::string& network, LogLevel level) {
  auto it = m_kinds.find(kind);
  // Once kMaxKinds kinds exist, new ones share the "(other)" entry, which bounds the map.
  if (it == m_kinds.end()) it = m_kinds.try_emplace(m_kinds.size() < kMaxKinds ? kind : std::string("(other)")).first;
  Kind& k = it->second;
  if (!k.started) {
    k.started = true;
    k.start = now;
  } else if (now - k.start >= m_interval) {
    // There is no timer: the summary waits for the next refusal of the kind. With a 60 s interval
    // and that refusal at 95 s, it says 95 s.
    if (k.held > 0) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - k.start).count();
      writeLog(level, concat(it->first, ": ", k.held, k.held == 1 ? " more refusal" : " more refusals", " from ",
                             k.heldFrom.size(), k.heldFrom.size() >= kMaxNetworks ? " or more" : "",
                             k.heldFrom.size() == 1 ? " network" : " networks", " in the last ", seconds, " s"));
    }
    // The flag means seen since the last turn. Networks without it are forgotten and count as new
    // again; the others must be seen once more to stay.
    for (auto n = k.networks.begin(); n != k.networks.end();) {
      if (!n->second) {
        n = k.networks.erase(n);
      } else {
        n->second = false;
        ++n;
      }
    }
    k.held = 0;
    k.heldFrom.clear();
    k.start = now;
  }
  const auto known = k.networks.find(network);
  // When the table is full, an unknown network is held like a repeated one, so many networks
  // cannot each get a true.
  if (known == k.networks.end() && k.networks.size() < kMaxNetworks) {
    k.networks.emplace(network, true);
    return true;
  }
  if (known != k.networks.end()) known->second = true;
  ++k.held;
  // A set, so each network counts once; at the cap the summary says "or more".
  if (k.heldFrom.size() < kMaxNetworks) k.heldFrom.insert(network);
  return false;
}

}  // namespace svc
