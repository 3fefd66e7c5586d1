#pragma once
// Every benchmark of the tree is read against a floor measured in the same
// run: the plainest way to do the same work (a memcpy of the same bytes, a
// bare echo, one system call). Figures move between machines; the ratio to
// the floor is what a goal is set on.
//
// A benchmark program declares its pairs with MORVIA_BENCH_FLOOR and, after
// Google Benchmark's own output, prints one table of figure, floor and
// ratio. With --benchmark_repetitions the medians are compared.
//
//   MORVIA_BENCH_FLOOR("BM_ChatEncode+BM_ChatDecode", "BM_ChatMemcpy");
//
// Names are the benchmark's name as printed, without "/real_time" and
// without aggregate suffixes ("BM_X/8", "BM_Y/threads:1"); "a+b" adds figures.
// A counter whose name ends in "_floor_ns" on a figure's own run is a floor
// the benchmark measured itself: name it as "BM_X/8#counter_floor_ns".

namespace morvia_bench {

int AddFloor(const char* figure, const char* floor);

// Initialises Google Benchmark from the command line, runs what it selects
// and prints the floor table. For programs that need their own main().
int RunWithFloorTable(int argc, char** argv);

}  // namespace morvia_bench

#define MORVIA_BENCH_CAT2(a, b) a##b
#define MORVIA_BENCH_CAT(a, b) MORVIA_BENCH_CAT2(a, b)
#define MORVIA_BENCH_FLOOR(figure, floor) \
  static const int MORVIA_BENCH_CAT(morvia_bench_floor_, __LINE__) = morvia_bench::AddFloor(figure, floor)
