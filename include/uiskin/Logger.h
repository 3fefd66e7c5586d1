// The client's one process-wide log.
//
// Every component writes lines with a level bit; a line is written when its
// level is in the mask. Lines go to one file a day, "<module><yyyymmdd>.log"
// in the folder "morvia/LOG/" of the user's documents folder, and the full
// forms are echoed to the standard output. Files are UTF-8.
//
//   LOGGER_ERROR(L"E_MSG_LOGIN_RES failed,errorcode=0x%x", result);
//   LOGGER_WRITE(LOG_LEVEL_DEBUG, "connect %s:%d", host, port);
//
// Wide formats follow the Windows convention of the code they come from:
// "%s" takes a wide string (const wchar_t*) and "%S" a narrow one. In a
// narrow format "%s" is narrow; narrow text is taken as UTF-8 when it is valid
// UTF-8, else as the ANSI code page (936).
//
// Secrets (passwords, password digests, session keys) never go into a log
// line: pass them through LogMaskSecret() when a line must mention them.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Level bits. The name printed for a level is that of its highest set bit.
enum LogLevel : int {
  LOG_LEVEL_INFO = 1,
  LOG_LEVEL_WARN = 2,
  LOG_LEVEL_DEBUG = 4,
  LOG_LEVEL_DETAIL = 8,
  LOG_LEVEL_TRACE = 16,
  LOG_LEVEL_ERROR = 32,
  LOG_LEVEL_FATAL = 64,
  LOG_LEVEL_ALL = 127,  // every non-zero mask lets it through; prints as "FATAL "
};

// The mask a fresh logger starts with: ERROR and FATAL.
inline constexpr int kLogDefaultMask = LOG_LEVEL_ERROR | LOG_LEVEL_FATAL;

// Local wall-clock time as the logger sees it (line stamps, day of the file).
struct LogTime {
  unsigned year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

class Logger {
 public:
  using Clock = std::function<LogTime()>;

  // Characters of one formatted line, prefix and line end included.
  static constexpr size_t kLineChars = 32768;

  // The process-wide logger, made on first use and kept until the process
  // ends (lines logged by static destructors still arrive).
  static Logger& Instance();

  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // The levels that are written. Public so that the lobby and the room can
  // set it from their version file; safe to change from any thread.
  std::atomic<int> m_mask{kLogDefaultMask};

  // First part of the day file's name; the program's file name without its
  // folder and extension at start. A new name takes effect with the next line.
  void SetModuleName(const std::wstring& name);
  std::wstring GetModuleName() const;

  // Full form: "hh:mm:ss.mmm LEVEL  TID=XXXXXXXX file(line): message".
  void Write(int level, const char* file, int line, const wchar_t* format, ...);
  void Write(int level, const char* file, int line, const char* format, ...) __attribute__((format(printf, 5, 6)));
  // Short form: "hh:mm:ss.mmm LEVEL : message"; file only, no echo.
  void WriteShort(int level, const wchar_t* format, ...);
  void WriteShort(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Full form followed by "\n\tERRNO[code]: system text" for the calling
  // thread's last error.
  void WriteLastError(int level, const char* file, int line, const wchar_t* format, ...);
  void WriteLastError(int level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  void VWrite(int level, const char* file, int line, const wchar_t* format, va_list args);
  void VWrite(int level, const char* file, int line, const char* format, va_list args);

  // Makes sure today's file is open; false when it cannot be.
  bool OpenDayFile();

  // --- Hooks for tests and tools ---------------------------------------
  // Replaces the clock (an empty function restores the system's local time).
  void SetClock(Clock clock);
  // Writes the files into this folder instead of the documents folder
  // (empty restores the default). Takes effect with the next line.
  void SetFolder(const std::wstring& folder);
  // Turns the echo of full lines on the standard output on or off.
  void SetEcho(bool echo);
  // Path of the file now written; empty when none is open.
  std::wstring CurrentFilePath() const;
  // Closes the open files; the next line opens today's file again.
  void CloseFiles();

 private:
  enum class Form { Full, Short, LastError };
  void VWriteForm(Form form, int level, const char* file, int line, const wchar_t* wideFormat, const char* narrowFormat,
                  va_list args);
  LogTime Now() const;
  std::wstring LogFolder() const;

  struct FileSlot;
  mutable std::mutex m_lock;  // opening and rotation of the day file
  std::atomic<std::shared_ptr<FileSlot>> m_current;
  std::shared_ptr<FileSlot> m_previous;
  std::atomic<unsigned> m_dayOpened{0};  // yyyymmdd of the open file, 0 when none
  std::atomic<bool> m_reopen{false};
  std::atomic<bool> m_echo{true};
  std::wstring m_moduleName;
  std::wstring m_folder;
  Clock m_clock;
  std::atomic<bool> m_hasClock{false};
  mutable std::mutex m_clockLock;
};

// Writes "Enter Function:(name)" where made and "Leave Function:(name)" when
// it goes out of scope, at its level. Inactive without a name.
class FunctionTracer {
 public:
  FunctionTracer(const wchar_t* function, int level = LOG_LEVEL_ALL);
  FunctionTracer(const char* function, int level = LOG_LEVEL_ALL);
  ~FunctionTracer();
  FunctionTracer(const FunctionTracer&) = delete;
  FunctionTracer& operator=(const FunctionTracer&) = delete;

 private:
  std::wstring m_function;
  bool m_active = false;
  int m_level = LOG_LEVEL_ALL;
};

// A fixed mask for secrets that a line must mention ("******" for a
// non-empty text, "" for an empty one); never reveals length or content.
std::wstring LogMaskSecret(const std::wstring& secret);

// A formatted line with its secrets masked, as every line is before it is
// written at any level: the values of query keys that carry secrets
// (session ids and keys, passwords, the machine's MAC, tokens) and any
// standalone run of 32 hexadecimal digits (a session key's text) become
// "******".
std::string LogRedactSecrets(std::string line);

#define LOGGER_WRITE(level, ...) ::Logger::Instance().Write((level), __FILE__, __LINE__, __VA_ARGS__)
#define LOGGER_SHORT(level, ...) ::Logger::Instance().WriteShort((level), __VA_ARGS__)
#define LOGGER_LAST_ERROR(level, ...) ::Logger::Instance().WriteLastError((level), __FILE__, __LINE__, __VA_ARGS__)
#define LOGGER_INFO(...) LOGGER_WRITE(LOG_LEVEL_INFO, __VA_ARGS__)
#define LOGGER_WARN(...) LOGGER_WRITE(LOG_LEVEL_WARN, __VA_ARGS__)
#define LOGGER_DEBUG(...) LOGGER_WRITE(LOG_LEVEL_DEBUG, __VA_ARGS__)
#define LOGGER_DETAIL(...) LOGGER_WRITE(LOG_LEVEL_DETAIL, __VA_ARGS__)
#define LOGGER_TRACE(...) LOGGER_WRITE(LOG_LEVEL_TRACE, __VA_ARGS__)
#define LOGGER_ERROR(...) LOGGER_WRITE(LOG_LEVEL_ERROR, __VA_ARGS__)
#define LOGGER_FATAL(...) LOGGER_WRITE(LOG_LEVEL_FATAL, __VA_ARGS__)
#define LOGGER_CONCAT_INNER(a, b) a##b
#define LOGGER_CONCAT(a, b) LOGGER_CONCAT_INNER(a, b)
// Traces the enclosing function at level 127.
#define LOGGER_FUNCTION() ::FunctionTracer LOGGER_CONCAT(loggerTracer_, __LINE__)(__func__)
