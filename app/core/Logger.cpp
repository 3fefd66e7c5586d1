#include "uiskin/Logger.h"

#include <cctype>
#include <cstring>

#include <time.h>

#include <cwchar>
#include <filesystem>
#include <iterator>
#include <vector>

#include <platform/codepage.h>
#include <platform/cstring.h>
#include <platform/path.h>
#include <platform/types.h>

#include "core/LogSupport.h"
#include "core/NarrowText.h"

namespace {

const char* LevelName(int level) {
  static const char* const kNames[] = {"INFO  ", "WARN  ", "DEBUG ", "DETAIL", "TRACE ", "ERROR ", "FATAL "};
  unsigned bits = static_cast<unsigned>(level);
  if (bits >= 128) return "UNKNOWN";
  int highest = 0;
  for (int bit = 0; bit < 7; ++bit)
    if (bits & (1u << bit)) highest = bit;
  return kNames[highest];
}

// The last two parts of a source path ("core/Logger.cpp"): enough to find the
// file without the build machine's folders.
const char* ShortSourcePath(const char* file) {
  if (!file) return "";
  const char* last = nullptr;
  const char* beforeLast = nullptr;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\') {
      beforeLast = last;
      last = p;
    }
  }
  return beforeLast ? beforeLast + 1 : file;
}

LogTime SystemLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  LogTime t;
  t.year = static_cast<unsigned>(local.tm_year + 1900);
  t.month = static_cast<unsigned>(local.tm_mon + 1);
  t.day = static_cast<unsigned>(local.tm_mday);
  t.hour = static_cast<unsigned>(local.tm_hour);
  t.minute = static_cast<unsigned>(local.tm_min);
  t.second = static_cast<unsigned>(local.tm_sec);
  t.millisecond = static_cast<unsigned>(now.tv_nsec / 1000000);
  return t;
}

unsigned DayKey(const LogTime& t) { return t.year * 10000 + t.month * 100 + t.day; }

// Cuts a UTF-8 text to at most maxBytes without splitting a character.
void CutUtf8(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// Cuts a wide text to at most maxChars characters.
std::string CutWide(std::wstring text, size_t maxChars) {
  if (text.size() > maxChars) text.resize(maxChars);
  return platform::ToUtf8(text);
}

// Formats a wide message (Windows conversions: "%s" takes a wide string).
std::string FormatWide(const wchar_t* format, va_list args, size_t maxChars) {
  if (!format) return {};
  return CutWide(platform::FormatV(format, args), maxChars);
}

// Formats a narrow message. Narrow texts reach the log as UTF-8 when they are
// valid UTF-8 and from the ANSI code page otherwise.
std::string FormatNarrow(const char* format, va_list args, size_t maxChars) {
  if (!format) return {};
  std::string text = platform::FormatV(format, args);
  if (platform::IsValidUtf8(text)) {
    // Bytes bound characters from above, so the line stays within its size.
    CutUtf8(text, maxChars);
    return text;
  }
  return CutWide(NarrowTextToWide(text), maxChars);
}

}  // namespace

struct Logger::FileSlot {
  FILE* file = nullptr;
  std::wstring path;
  ~FileSlot() {
    if (file) fclose(file);
  }
};

Logger& Logger::Instance() {
  // Never destroyed: static destructors of any module may still log at exit.
  // Every line is flushed when written, so nothing is lost.
  static Logger* const logger = new Logger;
  return *logger;
}

Logger::Logger() : m_moduleName(core_log::ProgramBaseName()) {}

Logger::~Logger() { CloseFiles(); }

void Logger::SetModuleName(const std::wstring& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::wstring cut = name.substr(0, 259);
  if (cut == m_moduleName) return;
  m_moduleName = cut;
  m_reopen = true;
}

std::wstring Logger::GetModuleName() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_moduleName;
}

void Logger::SetClock(Clock clock) {
  std::lock_guard<std::mutex> guard(m_clockLock);
  m_clock = std::move(clock);
  m_hasClock = static_cast<bool>(m_clock);
}

void Logger::SetFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_folder = folder;
  m_reopen = true;
}

void Logger::SetEcho(bool echo) { m_echo = echo; }

std::wstring Logger::CurrentFilePath() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::shared_ptr<FileSlot> current = m_current.load();
  return current ? current->path : std::wstring();
}

void Logger::CloseFiles() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_current.store(nullptr);
  m_previous.reset();
  m_dayOpened = 0;
}

LogTime Logger::Now() const {
  if (!m_hasClock.load(std::memory_order_acquire)) return SystemLocalTime();
  std::lock_guard<std::mutex> guard(m_clockLock);
  return m_clock ? m_clock() : SystemLocalTime();
}

std::wstring Logger::LogFolder() const {
  if (m_folder.empty()) return core_log::DefaultLogFolder();
  std::wstring folder = m_folder;
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

bool Logger::OpenDayFile() {
  const unsigned today = DayKey(Now());
  if (m_dayOpened.load(std::memory_order_acquire) == today && !m_reopen.load(std::memory_order_acquire)) return true;

  // A line logged by the helpers that open the file (folders, paths) would
  // come back here on the same thread: it goes without the file instead.
  static thread_local bool opening = false;
  if (opening) return false;
  struct OpeningScope {
    OpeningScope() { opening = true; }
    ~OpeningScope() { opening = false; }
  } scope;

  std::lock_guard<std::mutex> guard(m_lock);
  if (m_dayOpened.load(std::memory_order_relaxed) == today && !m_reopen.load(std::memory_order_relaxed)) return true;

  const LogTime opened = Now();
  const std::wstring folder = LogFolder();
  const std::string nativeFolder = platform::NativePath(folder);
  std::error_code error;
  std::filesystem::create_directories(nativeFolder, error);
  if (!std::filesystem::is_directory(nativeFolder, error)) return false;

  wchar_t name[300];
  swprintf(name, std::size(name), L"%ls%04u%02u%02u.log", m_moduleName.c_str(), opened.year, opened.month, opened.day);
  auto slot = std::make_shared<FileSlot>();
  slot->path = folder + name;
  const std::string nativePath = platform::NativePath(slot->path);
  slot->file = fopen(nativePath.c_str(), "a+");
  if (!slot->file) {
    fprintf(stdout, "_tfopen_s %s failed\n", nativePath.c_str());
    fflush(stdout);
    return false;
  }
  fprintf(slot->file, "Open %s successful!\n", nativePath.c_str());
  fflush(slot->file);

  // Yesterday's file stays open until the next change, so a thread that took
  // it just before the change finishes its line (writers also hold their own
  // reference, so no stream is closed under a writer).
  if (std::shared_ptr<FileSlot> current = m_current.load()) m_previous = std::move(current);
  m_current.store(std::move(slot));
  m_dayOpened.store(DayKey(opened), std::memory_order_release);
  m_reopen.store(false, std::memory_order_release);
  return true;
}

void Logger::VWriteForm(Form form, int level, const char* file, int line, const wchar_t* wideFormat,
                        const char* narrowFormat, va_list args) {
  if ((m_mask.load(std::memory_order_relaxed) & level) == 0) return;
  const DWORD lastError = GetLastError();  // before anything here can change it

  const LogTime now = Now();
  char prefix[600];
  if (form == Form::Short) {
    snprintf(prefix, sizeof prefix, "%02u:%02u:%02u.%03u %s: ", now.hour, now.minute, now.second, now.millisecond,
             LevelName(level));
  } else {
    snprintf(prefix, sizeof prefix, "%02u:%02u:%02u.%03u %s TID=%08X %.400s(%d): ", now.hour, now.minute, now.second,
             now.millisecond, LevelName(level), static_cast<unsigned>(GetCurrentThreadId()), ShortSourcePath(file),
             line);
  }
  std::string suffix = "\n";
  if (form == Form::LastError) {
    suffix = "\n\tERRNO[" + std::to_string(static_cast<int>(lastError)) + "]: " + core_log::SystemErrorText(lastError);
    if (suffix.back() != '\n') suffix += '\n';
  }

  const std::string prefixText(prefix);
  // The whole line, prefix and line end included, fits in kLineChars - 1.
  const size_t room = kLineChars - 1 - prefixText.size() - std::min(suffix.size(), kLineChars / 2);
  std::string message =
      LogRedactSecrets(wideFormat ? FormatWide(wideFormat, args, room) : FormatNarrow(narrowFormat, args, room));

  std::string lineText;
  lineText.reserve(prefixText.size() + message.size() + suffix.size());
  lineText += prefixText;
  lineText += message;
  lineText += suffix;

  if (OpenDayFile()) {
    if (std::shared_ptr<FileSlot> current = m_current.load()) {
      // One call per line: the stream's own lock keeps concurrent lines whole.
      fwrite(lineText.data(), 1, lineText.size(), current->file);
      fflush(current->file);
    }
  }
  if (form != Form::Short && m_echo.load(std::memory_order_relaxed)) {
    fwrite(lineText.data(), 1, lineText.size(), stdout);
    fflush(stdout);
  }
  SetLastError(lastError);
}

void Logger::VWrite(int level, const char* file, int line, const wchar_t* format, va_list args) {
  VWriteForm(Form::Full, level, file, line, format, nullptr, args);
}

void Logger::VWrite(int level, const char* file, int line, const char* format, va_list args) {
  VWriteForm(Form::Full, level, file, line, nullptr, format, args);
}

void Logger::Write(int level, const char* file, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  VWriteForm(Form::Full, level, file, line, format, nullptr, args);
  va_end(args);
}

void Logger::Write(int level, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VWriteForm(Form::Full, level, file, line, nullptr, format, args);
  va_end(args);
}

void Logger::WriteShort(int level, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  VWriteForm(Form::Short, level, nullptr, 0, format, nullptr, args);
  va_end(args);
}

void Logger::WriteShort(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VWriteForm(Form::Short, level, nullptr, 0, nullptr, format, args);
  va_end(args);
}

void Logger::WriteLastError(int level, const char* file, int line, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  VWriteForm(Form::LastError, level, file, line, format, nullptr, args);
  va_end(args);
}

void Logger::WriteLastError(int level, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VWriteForm(Form::LastError, level, file, line, nullptr, format, args);
  va_end(args);
}

// The tracer's lines carry the logger header as their source, as they always have.
FunctionTracer::FunctionTracer(const wchar_t* function, int level) : m_level(level) {
  if (!function) return;
  m_function = function;
  m_active = true;
  Logger::Instance().Write(m_level, "include/uiskin/Logger", 107, L"Enter Function:(%s)", m_function.c_str());
}

FunctionTracer::FunctionTracer(const char* function, int level)
    : FunctionTracer(function ? platform::FromUtf8(function).c_str() : nullptr, level) {}

FunctionTracer::~FunctionTracer() {
  if (m_active)
    Logger::Instance().Write(m_level, "include/uiskin/Logger", 112, L"Leave Function:(%s)", m_function.c_str());
}

std::wstring LogMaskSecret(const std::wstring& secret) { return secret.empty() ? std::wstring() : L"******"; }

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Keys whose values are secrets, lower case; a key matches whole, in any case.
constexpr const char* kSecretKeys[] = {"sessionid", "session_id", "clientsession", "sessionkey", "session", "mac",
                                       "pwd",       "password",   "passwd",        "token",      "secret",  "digest"};

bool IsSecretKey(const std::string& line, size_t begin, size_t end) {
  for (const char* key : kSecretKeys) {
    const size_t length = std::strlen(key);
    if (end - begin != length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; ++i) same = Lower(line[begin + i]) == key[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string LogRedactSecrets(std::string line) {
  static const std::string kMask = "******";
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    if (IsWordChar(line[i]) && (i == 0 || !IsWordChar(line[i - 1]))) {
      size_t end = i;
      while (end < line.size() && IsWordChar(line[end])) ++end;
      // "key=value" or "key: value" of a secret key: the value goes.
      if (end < line.size() && (line[end] == '=' || line[end] == ':') && IsSecretKey(line, i, end)) {
        size_t value = end + 1;
        if (line[end] == ':')
          while (value < line.size() && line[value] == ' ') ++value;
        size_t valueEnd = value;
        while (valueEnd < line.size() && std::strchr("&; ,\"'#)]\r\n\t", line[valueEnd]) == nullptr) ++valueEnd;
        out.append(line, i, value - i);
        if (valueEnd > value) out += kMask;
        i = valueEnd;
        continue;
      }
      // A standalone run of exactly 32 hexadecimal digits.
      if (end - i == 32) {
        bool hex = true;
        for (size_t k = i; k < end && hex; ++k) hex = IsHexDigit(line[k]);
        if (hex) {
          out += kMask;
          i = end;
          continue;
        }
      }
      out.append(line, i, end - i);
      i = end;
      continue;
    }
    out += line[i++];
  }
  return out;
}
