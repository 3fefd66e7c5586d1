// Extraction of the real package against Debian's 7zz extracting the same
// archive in the same run. The counter "ratio" is our time over 7zz's.
// The package: $TARNEL_BENCH_PACKAGE, else the one the build made last
// (cmake --build BUILD --target tarnel_installer).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "extract.h"
#include "folder.h"

// Times ExtractPackage and a spawned 7zz process on the same package, one after the other in each
// iteration. Each starts from a freshly emptied temporary folder, and the totals become the
// counters. Only our extraction runs under the benchmark's own timer; the 7zz run is clocked by
// hand while that timer is paused.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Package() {
  const char* given = std::getenv("TARNEL_BENCH_PACKAGE");
  return given ? given : TARNEL_PACKAGE;
}

bool SevenZipExtract(const std::string& package, const std::string& folder) {
  const std::string output = "-o" + folder;
  // 7zz takes the output folder joined to -o as one argument; -y answers its prompts, so it never
  // waits for input.
  const char* argv[] = {"7zz", "x", "-y", "-bso0", "-bsp0", output.c_str(), package.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "7zz", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal or any nonzero exit code, even 7zz's 1 for warnings, counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ExtractPackage(benchmark::State& state) {
  const std::string package = Package();
  if (!fs::exists(package)) {
    state.SkipWithError(("no package at " + package).c_str());
    return;
  }
  const std::string folder = (fs::temp_directory_path() / "tarnel-bench").string();
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tarnel::DeleteFolder(folder);
    // DeleteFolder removes the folder itself too, and ExtractPackage needs an existing
    // destination.
    fs::create_directories(folder);
    state.ResumeTiming();
    const auto start = Clock::now();
    const int result = tarnel::ExtractPackage(package, folder, {});
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    if (result != 0) state.SkipWithError("extraction failed");
    tarnel::DeleteFolder(folder);
    fs::create_directories(folder);
    const auto sevenStart = Clock::now();
    if (!SevenZipExtract(package, folder)) state.SkipWithError("7zz failed");
    // Includes starting the process and waiting for it.
    theirs += std::chrono::duration<double>(Clock::now() - sevenStart).count();
    state.ResumeTiming();
  }
  tarnel::DeleteFolder(folder);
  // Throughput counts the package's packed size, not the bytes written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(package)));
  state.counters["7zz_s"] = benchmark::Counter(theirs / static_cast<double>(state.iterations()));
  // Totals of 3 s against 2 s give 1.5; below 1 we are faster.
  state.counters["ratio"] = benchmark::Counter(theirs > 0 ? ours / theirs : 0);
}
BENCHMARK(BM_ExtractPackage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
