// Logger throughput: lines per second written to the day file, from one and
// from several threads, and the cost of a line the mask filters out.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include <platform/codepage.h>

#include "uiskin/Logger.h"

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

}  // namespace
