/*
 * Runs the registered benchmarks and then prints a table that sets each figure against its floor,
 * with their ratio. AddFloor stores pairs of names; during the run CollectingReporter passes
 * results on to the console and keeps one Figure per name. PrintTable resolves both names of a
 * pair through Lookup, so pairs have to be added before the run ends.
 */
#include "FloorTable.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvia_bench {

namespace {

// Built on first use, so AddFloor also works from static initialisers in other source files, whose
// order is not fixed.
std::vector<std::pair<std::string, std::string>>& Pairs() {
  static std::vector<std::pair<std::string, std::string>> pairs;
  return pairs;
}

// The name a run is known by in the table: function, arguments, threads.
std::string KeyOf(const benchmark::BenchmarkReporter::Run& run) {
  std::string key = run.run_name.function_name;
  if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
  if (!run.run_name.threads.empty()) key += "/" + run.run_name.threads;
  return key;
}

double ToNs(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kSecond:
      return value * 1e9;
  }
  // Reached only by a value outside the enumerators, which is then taken as nanoseconds.
  return value;
}

struct Figure {
  // Negative means no time yet; Lookup treats it like an unknown name.
  double ns = -1;
  bool median = false;  // a median of repetitions wins over a single run
  bool failed = false;
  std::map<std::string, double> counters;
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved table reads cleanly.
  CollectingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) Collect(run);
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, Figure> figures;

 private:
  void Collect(const Run& run) {
    Figure& f = figures[KeyOf(run)];
    if (run.error_occurred) {
      f.failed = true;  // a name that failed in any repetition gets no row
      return;
    }
    const bool median = run.run_type == Run::RT_Aggregate;
    // Mean, deviation and other aggregates are dropped.
    if (median && run.aggregate_name != "median") return;
    // Keeps the median whichever comes first. Without a median, the last single run stands.
    if (f.median && !median) return;
    f.median = median;
    f.ns = ToNs(run.GetAdjustedRealTime(), run.time_unit);
    for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
  }
};

std::string Unit(double ns) {
  char buf[64];
  if (ns < 0) return "-";
  // The unit changes at 10000, not 1000: 9500 ns stays 9500.0 ns, 12000 ns becomes 12.0 us.
  if (ns < 1e4)
    std::snprintf(buf, sizeof buf, "%.1f ns", ns);
  else if (ns < 1e7)
    std::snprintf(buf, sizeof buf, "%.1f us", ns / 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.1f ms", ns / 1e6);
  return buf;
}

// "a+b" adds figures; "name#counter" reads a counter (in ns) of a run.
double Lookup(const std::map<std::string, Figure>& figures, const std::string& spec) {
  // Gives -1 as soon as one part is missing or failed, so a partial sum is never returned. For
  // "a+b" start goes 0, 2, 4 and the loop ends, as 4 exceeds the length 3.
  double total = 0;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t plus = spec.find('+', start);
    if (plus == std::string::npos) plus = spec.size();
    const std::string part = spec.substr(start, plus - start);
    const size_t hash = part.find('#');
    const std::string name = part.substr(0, hash);
    auto it = figures.find(name);
    if (it == figures.end() || it->second.failed || it->second.ns < 0) return -1;
    if (hash == std::string::npos) {
      total += it->second.ns;
    } else {
      auto c = it->second.counters.find(part.substr(hash + 1));
      if (c == it->second.counters.end()) return -1;
      total += c->second;
    }
    start = plus + 1;
  }
  return total;
}

void PrintTable(const std::map<std::string, Figure>& figures) {
  if (Pairs().empty()) return;
  // The lengths of the headings "figure" and "floor", the least width of their columns.
  size_t wf = 6, wl = 5;
  for (const auto& [figure, floor] : Pairs()) {
    wf = std::max(wf, figure.size());
    wl = std::max(wl, floor.size());
  }
  std::printf("\n%-*s  %12s  %-*s  %12s  %8s\n", int(wf), "figure", "time", int(wl), "floor", "time", "ratio");
  // Two time columns of 12, a ratio column of 8 and four gaps of 2.
  std::printf("%s\n", std::string(wf + wl + 12 * 2 + 8 + 8, '-').c_str());
  for (const auto& [figure, floor] : Pairs()) {
    const double f = Lookup(figures, figure);
    const double l = Lookup(figures, floor);
    if (f < 0 || l < 0) {
      continue;  // not selected in this run
    }
    char ratio[32];
    // A floor of 0 prints 0.00x instead of dividing by zero.
    std::snprintf(ratio, sizeof ratio, "%.2fx", l > 0 ? f / l : 0.0);
    std::printf("%-*s  %12s  %-*s  %12s  %8s\n", int(wf), figure.c_str(), Unit(f).c_str(), int(wl), floor.c_str(),
                Unit(l).c_str(), ratio);
  }
  std::fflush(stdout);
}

}  // namespace

int AddFloor(const char* figure, const char* floor) {
  Pairs().emplace_back(figure, floor);
  return int(Pairs().size());
}

int RunWithFloorTable(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so whatever remains is an error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(reporter.figures);
  benchmark::Shutdown();
  return 0;
}

}  // namespace morvia_bench
