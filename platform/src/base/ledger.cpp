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

}  // namespace

void NoteBuilt(const char* kind, unsigned id, const wchar_t* text) {
  std::FILE* file = LedgerFile();
  if (!file || id == 0) return;
  QString words = text ? QString::fromWCharArray(text) : QString();
  words.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  std::fprintf(file, "%s %u %s\n", kind, id, words.toUtf8().constData());
  std::fflush(file);
}

}  // namespace platform
