// Memory of each extra open room window: the resident set before and after
// the second and the third room of the process (the first room also creates
// the shared managers, so it is reported apart). The floor is the resident
// set that about as many plain child windows add (the floor table compares the
// times of the two; the memory figures are the counters).
//
//   build/bench/bench_room_memory [--style=N] [--bare]
//
// N: room style 0..5, default 1. By default the rooms get their real parts
// (room logic, chat panes in web views, media windows) as the room module
// registers them; --bare measures the room window with placeholders only.
// The figures are the proportional set size (PSS) of the process and its
// child processes (the web engine's helpers), since those are the client's
// memory too; shared pages count once across them.
//
// Goal: at most 60 MB per extra room.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "FloorTable.h"
#include "RoomWnd.h"
#ifdef BENCH_WITH_ROOM_PARTS
#include "glue/RoomGlue.h"
#endif

#include <platform/window.h>

namespace {

int g_style = 1;

bool g_bare = false;

// The proportional set size (shared pages split between the processes that
// map them), else the resident set.
double ResidentKB(const std::string& pid) {
  for (const char* file : {"/smaps_rollup", "/status"}) {
    std::ifstream in("/proc/" + pid + file);
    const char* key = file[1] == 's' && file[2] == 'm' ? "Pss:" : "VmRSS:";
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr);
  }
  return 0;
}

// The memory of this process and of every process below it (PSS).
double ResidentMB() {
  std::map<std::string, std::string> parentOf;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &parent) == 2) parentOf[pid] = std::to_string(parent);
  }
  const std::string self = std::to_string(::getpid());
  double kb = 0;
  for (const auto& [pid, parent] : parentOf) {
    std::string up = pid;
    for (int depth = 0; depth < 8 && !up.empty() && up != self; ++depth) {
      const auto it = parentOf.find(up);
      up = it == parentOf.end() ? std::string() : it->second;
    }
    if (up == self) kb += ResidentKB(pid);
  }
  return kb / 1024.0;
}

// Lets the windows (and the web views' pages) settle.
void Settle(int ms = 0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      platform::DeliverPostedMessages();
    }
  } while (std::chrono::steady_clock::now() < until);
}

int SettleMs() { return g_bare ? 0 : 1500; }

void BM_ExtraRoomWindow(benchmark::State& state) {
  CWnd host;
  host.CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 1366, 768, nullptr, 0);
  double first = 0, second = 0, third = 0;
  for (auto _ : state) {
    const double before = ResidentMB();
    std::vector<IAppFrame*> rooms;
    double previous = before;
    for (int i = 0; i < 3; ++i) {
      IAppFrame* room = RoomCreateAppFrame(host.GetSafeHwnd(), g_style);
      ::MoveWindow(room->GetHwnd(), 0, 0, 1366, 768, TRUE);
      Settle(SettleMs());
      rooms.push_back(room);
      const double now = ResidentMB();
      (i == 0 ? first : i == 1 ? second : third) += now - previous;
      previous = now;
    }
    for (IAppFrame* room : rooms) RoomDestroyAppFrame(room);
    Settle(SettleMs());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_room_MB"] = first / n;
  state.counters["second_room_MB"] = second / n;
  state.counters["third_room_MB"] = third / n;
  state.SetLabel(g_bare ? "memory (PSS) growth per room, window only"
                        : "memory (PSS) growth per room, with its parts and web helpers");
}
BENCHMARK(BM_ExtraRoomWindow)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PlainChildWindows(benchmark::State& state) {
  CWnd host;
  host.CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 1366, 768, nullptr, 0);
  double grown = 0;
  for (auto _ : state) {
    const double before = ResidentMB();
    std::vector<std::unique_ptr<CWnd>> windows;
    for (int i = 0; i < 40; ++i) {  // about as many windows as a room has
      windows.push_back(std::make_unique<CWnd>());
      windows.back()->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, host.GetSafeHwnd(), i);
    }
    Settle();
    grown += ResidentMB() - before;
    windows.clear();
    Settle();
  }
  state.counters["forty_windows_MB"] = grown / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainChildWindows)->Iterations(3)->Unit(benchmark::kMillisecond);

MORVIA_BENCH_FLOOR("BM_ExtraRoomWindow", "BM_PlainChildWindows");

}  // namespace

int main(int argc, char** argv) {
  // This program's own flags are taken out before the benchmark library
  // reads the rest.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--style=", 8) == 0)
      g_style = std::atoi(argv[i] + 8);
    else if (std::strcmp(argv[i], "--bare") == 0)
      g_bare = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QApplication app(argc, argv);
#ifdef BENCH_WITH_ROOM_PARTS
  if (!g_bare) glue::RegisterRoomParts();
#else
  g_bare = true;
#endif
  return morvia_bench::RunWithFloorTable(argc, argv);
}
