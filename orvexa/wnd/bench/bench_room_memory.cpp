// Memory of each extra open room window: the resident set before and after
// the second and the third room of the process (the first room also creates
// the shared managers, so it is reported apart). The floor is the resident
// set that about as many plain child windows add (the floor table compares the
// times of the two; the memory figures are the counters).
//
//   build/bench/bench_room_memory [--style=N]   (N: room style 0..5, default 1)
//
// Goal: at most 60 MB per extra room.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FloorTable.h"
#include "RoomWnd.h"

#include <platform/window.h>

namespace {

int g_style = 1;

double ResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

void Settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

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
      Settle();
      rooms.push_back(room);
      const double now = ResidentMB();
      (i == 0 ? first : i == 1 ? second : third) += now - previous;
      previous = now;
    }
    for (IAppFrame* room : rooms) RoomDestroyAppFrame(room);
    Settle();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["first_room_MB"] = first / n;
  state.counters["second_room_MB"] = second / n;
  state.counters["third_room_MB"] = third / n;
  state.SetLabel("resident set growth per room");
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
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--style=", 8) == 0) g_style = std::atoi(argv[i] + 8);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return morvia_bench::RunWithFloorTable(argc, argv);
}
