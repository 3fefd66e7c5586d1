// Throughput and round-trip time of a tunnel through one relay node, against
// two floors measured in the same iterations: a bare forwarder chain over the
// same hops (host to a local port, on to a node, on to the echo server and
// back; one epoll thread in the agent's place, plain reads and writes) and a
// direct loopback connection to the same echo server. The bare chain is the
// fair floor: it makes the same socket copies as the tunnel, so what the
// tunnel loses against it is the library's own work. The agent's own frames are what the library really
// sends: its automatic choice compresses only bodies over 4,096 bytes, so the
// 2 KiB chunks of a tunnel always travel plain. The node's frames towards
// the agent are plain or snappy-compressed (a node's choice the agent must
// decode). A table of figure, floor and ratio closes the run, one line per
// case over all its repetitions.
#include "bare_forwarder.h"
#include "harness.h"
#include "qnubo_thread.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using namespace qnubo;
using clk = std::chrono::steady_clock;

namespace {

constexpr size_t echo_bytes = size_t(64) << 20;  // per iteration and side: enough for a steady floor

struct world {
  ubotest::temp_dir dir;
  ubotest::echo_server echo;
  ubotest::relay_network net;
  usys_ptr<qnubo_thread> relay;
  ubobench::threaded_forwarder bare_node;
  ubobench::epoll_forwarder bare_agent;
  int tunnel = -1, direct = -1, bare = -1;

  static ubotest::relay_options options(uint16_t node_compress) {
    ubotest::relay_options o;
    o.compress = node_compress;
    return o;
  }

  explicit world(uint16_t node_compress)
      : net(options(node_compress)), bare_node(echo.port()), bare_agent(bare_node.port()) {
    ubo_settings s;
    s.builtin_nodes = net.node_list();
    s.node_store = dir.path + "/qnubo.addrs";
    relay = usys::make<qnubo_thread>(s);
    relay->start();
    ubotest::relay_network::wait_for([&] { return relay->node_count() == 1; });
    int port = sync([&] { return relay->connect("127.0.0.1", echo.port(), "bench"); });
    tunnel = ubotest::connect_local(uint16_t(port));
    direct = ubotest::connect_local(echo.port());
    bare = ubotest::connect_local(bare_agent.port());
  }
  ~world() {
    ::close(tunnel);
    ::close(direct);
    ::close(bare);
    relay->reactor()->post_stop();
    relay->join();
    relay->shutdown();
  }
  template <class F>
  auto sync(F f) -> decltype(f()) {
    std::promise<decltype(f())> p;
    relay->reactor()->post(usys::make_task([&] { p.set_value(f()); }), true);
    return p.get_future().get();
  }
  // Processor time of the relay thread so far, in seconds, read on that
  // thread: in all, and the part spent in the library's own code (user mode)
  // rather than in the kernel's socket work.
  struct cpu_times {
    double all = 0, user = 0;
  };
  cpu_times relay_cpu_seconds() {
    return sync([] {
      timespec ts{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
      rusage ru{};
      getrusage(RUSAGE_THREAD, &ru);
      return cpu_times{double(ts.tv_sec) + double(ts.tv_nsec) / 1e9,
                       double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6};
    });
  }
};

std::vector<uint8_t> text_like(size_t n) {
  static const char words[] = "relay node tunnel chunk frame window agent session ";
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(words[(i * 7 + i / 13) % (sizeof words - 1)]);
  return v;
}

// Processor time of the whole process (every thread), in seconds.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The wall time of one echo; `cpu` grows by the processor time it cost.
double echo_seconds(int fd, const std::vector<uint8_t>& data, std::vector<uint8_t>& back, double& cpu) {
  double c0 = cpu_seconds();
  auto t0 = clk::now();
  std::thread writer([&] { ubotest::write_all(fd, data.data(), data.size()); });
  bool ok = ubotest::read_exact(fd, back.data(), back.size());
  writer.join();
  if (!ok) return -1;
  cpu += cpu_seconds() - c0;
  double seconds = std::chrono::duration<double>(clk::now() - t0).count();
  // Outside the time: every byte must have come back as it was sent.
  if (std::memcmp(back.data(), data.data(), data.size()) != 0) return -1;
  std::memset(back.data(), 0, back.size());
  return seconds;
}

const char* node_frames(int64_t compress) { return compress == 3 ? "snappy from the node" : "plain"; }

// One line of the closing table per case: the figure and both floors of
// every reported run (each repetition; not the runs that size the iteration
// count).
struct summary {
  std::string unit;
  bool higher_is_better = true;
  std::vector<double> figure, bare, direct;
  // From the median aggregate only: its ratios and how many runs it sums up.
  double median_bare_ratio = -1, median_direct_ratio = -1;
  int64_t median_runs = 0;
};
std::map<std::string, summary> table, medians;

class table_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With only the aggregates reported, their medians stand for the runs.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      auto counter = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : double(it->second.value);
      };
      bool throughput = run.counters.count("tunnel_MBps") != 0;
      summary& s = (median ? medians : table)[(throughput ? "throughput, " : "round trip, ") + run.report_label];
      s.unit = throughput ? "MB/s" : "us";
      s.higher_is_better = throughput;
      s.figure.push_back(counter(throughput ? "tunnel_MBps" : "tunnel_us"));
      s.bare.push_back(counter(throughput ? "bare_MBps" : "bare_us"));
      s.direct.push_back(counter(throughput ? "direct_MBps" : "direct_us"));
      if (median) {
        s.median_bare_ratio = counter("ratio_bare");
        s.median_direct_ratio = counter("ratio_direct");
        s.median_runs = run.repetitions;
      }
    }
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The figure's share of a floor's, run by run (1 = as fast as the floor).
std::vector<double> ratios(const summary& s, const std::vector<double>& floor) {
  std::vector<double> r;
  for (size_t i = 0; i < s.figure.size(); ++i)
    r.push_back(floor[i] > 0 && s.figure[i] > 0 ? (s.higher_is_better ? s.figure[i] / floor[i] : floor[i] / s.figure[i])
                                                : 0);
  return r;
}

void print_table() {
  for (auto& [name, s] : medians)
    if (!table.count(name)) table[name] = s;
  if (table.empty()) return;
  std::printf("\n%-30s %13s %13s %6s %-11s %13s %6s %5s\n", "case", "tunnel", "bare chain", "ratio", "(range)",
              "direct", "ratio", "runs");
  for (auto& [name, s] : table) {
    const char* u = s.unit.c_str();
    if (s.median_bare_ratio >= 0) {  // the aggregates only: no range to show
      std::printf("%-34s %8.1f %-4s %8.1f %-4s %6.3f %-11s %8.1f %-4s %6.3f %5lld\n", name.c_str(), s.figure[0], u,
                  s.bare[0], u, s.median_bare_ratio, "(medians)", s.direct[0], u, s.median_direct_ratio,
                  (long long)s.median_runs);
      continue;
    }
    auto bare = ratios(s, s.bare), direct = ratios(s, s.direct);
    auto [lo, hi] = std::minmax_element(bare.begin(), bare.end());
    char range[32];
    std::snprintf(range, sizeof range, "%.2f-%.2f", *lo, *hi);
    std::printf("%-34s %8.1f %-4s %8.1f %-4s %6.3f %-11s %8.1f %-4s %6.3f %5zu\n", name.c_str(), median(s.figure), u,
                median(s.bare), u, median(bare), range, median(s.direct), u, median(direct), s.figure.size());
  }
  std::printf(
      "ratio: the tunnel's share of the floor's figure (1 = as fast as the floor). The bare chain relays the\n"
      "same hops with plain reads and writes (one epoll thread as the agent, a thread per direction as the\n"
      "node); direct is one loopback connection to the echo server, with half the socket copies.\n");
  std::printf(
      "Tunnel payloads (2 KiB chunks) are never compressed by the library: it compresses only bodies\n"
      "over 4,096 bytes, so a bzip2 case would measure the plain one again. The library has no encryption\n"
      "of its own to switch off: plain frames are its cheapest path.\n");
}

void BM_Throughput(benchmark::State& state) {
  world w(uint16_t(state.range(0)));
  auto data = text_like(echo_bytes);
  std::vector<uint8_t> back(data.size());
  double tunnel = 0, direct = 0, bare = 0, tunnel_cpu = 0, direct_cpu = 0, bare_cpu = 0;
  // One untimed echo on each path first. The first pass over the fresh
  // 64 MiB buffers faults their pages in (about a second on a busy virtual
  // machine), and the timed loop would charge that to whichever path it
  // runs first, the tunnel; it also lets both connections' TCP buffers grow
  // to their working size before either is timed.
  double warm_cpu = 0;
  if (echo_seconds(w.tunnel, data, back, warm_cpu) < 0 || echo_seconds(w.direct, data, back, warm_cpu) < 0 ||
      echo_seconds(w.bare, data, back, warm_cpu) < 0) {
    state.SkipWithError("echo cut short or changed");
    return;
  }
  double relay_cpu = 0, relay_user = 0;
  for (auto _ : state) {
    auto r0 = w.relay_cpu_seconds();
    double t = echo_seconds(w.tunnel, data, back, tunnel_cpu);
    auto r1 = w.relay_cpu_seconds();
    relay_cpu += r1.all - r0.all;
    relay_user += r1.user - r0.user;
    double d = echo_seconds(w.direct, data, back, direct_cpu);
    double b = echo_seconds(w.bare, data, back, bare_cpu);
    if (t < 0 || d < 0 || b < 0) {
      state.SkipWithError("echo cut short or changed");
      return;
    }
    tunnel += t;
    direct += d;
    bare += b;
    state.SetIterationTime(t);
  }
  double mb = double(data.size()) * double(state.iterations()) / 1e6;
  double tunnel_mbps = tunnel > 0 ? mb / tunnel : 0, direct_mbps = direct > 0 ? mb / direct : 0;
  double bare_mbps = bare > 0 ? mb / bare : 0;
  state.SetBytesProcessed(int64_t(data.size()) * state.iterations());
  state.counters["tunnel_MBps"] = tunnel_mbps;
  state.counters["direct_MBps"] = direct_mbps;
  state.counters["bare_MBps"] = bare_mbps;
  state.counters["ratio_bare"] = bare_mbps > 0 ? tunnel_mbps / bare_mbps : 0;
  state.counters["ratio_direct"] = direct_mbps > 0 ? tunnel_mbps / direct_mbps : 0;
  // Processor time per MB echoed, of every thread (host side, agent, node and
  // server): on a busy machine this, more than the wall time, shows what a
  // change saves (a virtual machine that hides stolen time still inflates it).
  state.counters["tunnel_cpu_ms_MB"] = mb > 0 ? tunnel_cpu * 1e3 / mb : 0;
  state.counters["direct_cpu_ms_MB"] = mb > 0 ? direct_cpu * 1e3 / mb : 0;
  state.counters["bare_cpu_ms_MB"] = mb > 0 ? bare_cpu * 1e3 / mb : 0;
  // The library's own share of the tunnel's processor time: its relay thread.
  state.counters["relay_cpu_ms_MB"] = mb > 0 ? relay_cpu * 1e3 / mb : 0;
  // Of which in user mode (the kernel samples this split at its clock tick).
  state.counters["relay_user_ms_MB"] = mb > 0 ? relay_user * 1e3 / mb : 0;
  state.SetLabel(node_frames(state.range(0)));
}

void BM_RoundTrip(benchmark::State& state) {
  world w(uint16_t(state.range(0)));
  char c = 'x', r;
  double tunnel = 0, direct = 0, bare = 0;
  for (auto _ : state) {
    auto t0 = clk::now();
    ubotest::write_all(w.tunnel, &c, 1);
    ubotest::read_exact(w.tunnel, &r, 1);
    auto t1 = clk::now();
    ubotest::write_all(w.direct, &c, 1);
    ubotest::read_exact(w.direct, &r, 1);
    auto t2 = clk::now();
    ubotest::write_all(w.bare, &c, 1);
    ubotest::read_exact(w.bare, &r, 1);
    auto t3 = clk::now();
    tunnel += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
    bare += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  double n = double(state.iterations());
  double tunnel_us = tunnel / n * 1e6, direct_us = direct / n * 1e6, bare_us = bare / n * 1e6;
  state.counters["tunnel_us"] = tunnel_us;
  state.counters["direct_us"] = direct_us;
  state.counters["bare_us"] = bare_us;
  state.counters["ratio_bare"] = tunnel_us > 0 ? bare_us / tunnel_us : 0;
  state.counters["ratio_direct"] = tunnel_us > 0 ? direct_us / tunnel_us : 0;
  state.SetLabel(node_frames(state.range(0)));
}

}  // namespace

// Argument: the compress flag of the node's frames towards the agent (0 none, 3 snappy).
BENCHMARK(BM_Throughput)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_table();
  return 0;
}
