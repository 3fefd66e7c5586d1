// Logger throughput: lines per second written to the day file, from one and
// from several threads, and the cost of a line the mask filters out.
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <platform/codepage.h>

#include "uiskin/Logger.h"
#include "FloorTable.h"

namespace {

// A scratch folder for the files, removed when the program ends.
struct ScratchFolder {
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvia-bench-log-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    Logger& log = Logger::Instance();
    log.SetFolder(platform::FromUtf8(path));
    log.SetEcho(false);
    log.SetModuleName(L"bench");
  }
  ~ScratchFolder() {
    Logger::Instance().CloseFiles();
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

ScratchFolder& Scratch() {
  static ScratchFolder folder;
  return folder;
}

void BM_WideLine(benchmark::State& state) {
  Scratch();
  Logger::Instance().m_mask = LOG_LEVEL_ALL;
  const std::wstring nick = L"爱丽丝";
  int i = 0;
  for (auto _ : state) LOGGER_ERROR(L"E_MSG_KTV_UPMIC_RES user %s mic %d result 0x%x", nick.c_str(), ++i, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WideLine)->ThreadRange(1, 8)->UseRealTime();

void BM_NarrowLine(benchmark::State& state) {
  Scratch();
  Logger::Instance().m_mask = LOG_LEVEL_ALL;
  int i = 0;
  for (auto _ : state) LOGGER_INFO("qncom connect:%s index:%d ipclass:%d port:%d", "127.0.0.1", ++i, 1, 7101);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NarrowLine)->ThreadRange(1, 8)->UseRealTime();

void BM_FilteredOut(benchmark::State& state) {
  Scratch();
  Logger::Instance().m_mask = kLogDefaultMask;
  int i = 0;
  for (auto _ : state) LOGGER_DEBUG(L"not written %d", ++i);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilteredOut);

// The floors: the same line with the same kind of prefix (local time, level,
// thread, source place), formatted, turned into UTF-8 and written to a file,
// once with one system call a line and once through a buffered stream.
std::string FormatFloorLine(const std::wstring& nick, int i) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char prefix[128];
  snprintf(prefix, sizeof prefix, "%02d:%02d:%02d.%03ld ERROR TID=%08X app/bench(%d): ", local.tm_hour, local.tm_min,
           local.tm_sec, now.tv_nsec / 1000000, unsigned(gettid()), __LINE__);
  wchar_t message[256];
  swprintf(message, 256, L"E_MSG_KTV_UPMIC_RES user %ls mic %d result 0x%x", nick.c_str(), i, 0);
  std::string line = prefix;
  line += platform::ToUtf8(message);
  line += '\n';
  return line;
}

void BM_FloorFormatAndWrite(benchmark::State& state) {
  const std::string path = Scratch().path + "/floor-write.log";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const std::wstring nick = L"爱丽丝";
  int i = 0;
  for (auto _ : state) {
    const std::string line = FormatFloorLine(nick, ++i);
    if (write(fd, line.data(), line.size()) < 0) state.SkipWithError("write failed");
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorFormatAndWrite)->UseRealTime();

void BM_FloorFormatBuffered(benchmark::State& state) {
  const std::string path = Scratch().path + "/floor-buffered.log";
  FILE* file = fopen(path.c_str(), "ae");
  const std::wstring nick = L"爱丽丝";
  int i = 0;
  for (auto _ : state) {
    const std::string line = FormatFloorLine(nick, ++i);
    fwrite(line.data(), 1, line.size(), file);
  }
  fclose(file);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorFormatBuffered)->UseRealTime();

MORVIA_BENCH_FLOOR("BM_WideLine/threads:1", "BM_FloorFormatAndWrite");
MORVIA_BENCH_FLOOR("BM_WideLine/threads:1", "BM_FloorFormatBuffered");

}  // namespace
