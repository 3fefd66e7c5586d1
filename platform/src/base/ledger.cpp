/*
 * Appends one line of text for each item built or shown to the file named by an environment
 * variable. Without that variable, or when the file cannot be opened, the calls do nothing. The
 * file is chosen at the first call and kept for the life of the process.
 */
#include <platform/ledger.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <QString>

namespace platform {

namespace {

std::FILE* LedgerFile() {
  // Opened once, for appending: several processes of one run may share it.
  static std::FILE* file = [] {
    const char* path = std::getenv("MORVIA_REACH_LEDGER");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return file;
}

std::mutex& LedgerLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void NoteBuilt(const char* kind, unsigned id, const wchar_t* text) {
  std::FILE* file = LedgerFile();
  if (!file || id == 0) return;
  QString words = text ? QString::fromWCharArray(text) : QString();
  // Line breaks become spaces so that one record stays on one line.
  words.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  const std::lock_guard<std::mutex> guard(LedgerLock());
  std::fprintf(file, "%s %u %s\n", kind, id, words.toUtf8().constData());
  std::fflush(file);
}

void NoteShown(const char* kind, unsigned id, int left, int top, int width, int height) {
  std::FILE* file = LedgerFile();
  if (!file || id == 0) return;
  const std::lock_guard<std::mutex> guard(LedgerLock());
  std::fprintf(file, "%s-shown %u %d %d %d %d\n", kind, id, left, top, width, height);
  std::fflush(file);
}

}  // namespace platform
