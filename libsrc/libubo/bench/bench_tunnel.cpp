// Throughput and round-trip time of a tunnel through one relay node, against
// a direct loopback connection to the same echo server measured in the same
// iterations; frames plain, snappy-compressed or bzip2-compressed.
#include "harness.h"
#include "qnubo_thread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

using namespace qnubo;
using clk = std::chrono::steady_clock;

namespace {

struct world {
  ubotest::temp_dir dir;
  ubotest::echo_server echo;
  ubotest::relay_network net;
  usys_ptr<qnubo_thread> relay;
  int tunnel = -1, direct = -1;

  static ubotest::relay_options options(uint16_t compress) {
    ubotest::relay_options o;
    o.compress = compress;
    return o;
  }

  explicit world(uint16_t compress) : net(options(compress)) {
    ubo_settings s;
    s.builtin_nodes = net.node_list();
    s.node_store = dir.path + "/qnubo.addrs";
    relay = usys::make<qnubo_thread>(s);
    relay->start();
    ubotest::relay_network::wait_for([&] { return relay->node_count() == 1; });
    int port = sync([&] {
      for (auto& session : relay->sessions()) session->default_compress = compress;
      return relay->connect("127.0.0.1", echo.port(), "bench");
    });
    tunnel = ubotest::connect_local(uint16_t(port));
    direct = ubotest::connect_local(echo.port());
  }
  ~world() {
    ::close(tunnel);
    ::close(direct);
    relay->reactor()->post_stop();
    relay->join();
    relay->shutdown();
  }
  template <class F>
  int sync(F f) {
    std::promise<int> p;
    relay->reactor()->post(usys::make_task([&] { p.set_value(f()); }), true);
    return p.get_future().get();
  }
};

std::vector<uint8_t> text_like(size_t n) {
  static const char words[] = "relay node tunnel chunk frame window agent session ";
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(words[(i * 7 + i / 13) % (sizeof words - 1)]);
  return v;
}

double echo_seconds(int fd, const std::vector<uint8_t>& data, std::vector<uint8_t>& back) {
  auto t0 = clk::now();
  std::thread writer([&] { ubotest::write_all(fd, data.data(), data.size()); });
  bool ok = ubotest::read_exact(fd, back.data(), back.size());
  writer.join();
  if (!ok) return -1;
  return std::chrono::duration<double>(clk::now() - t0).count();
}

void BM_Throughput(benchmark::State& state) {
  world w(uint16_t(state.range(0)));
  auto data = text_like(1 << 20);
  std::vector<uint8_t> back(data.size());
  double tunnel = 0, direct = 0;
  for (auto _ : state) {
    double t = echo_seconds(w.tunnel, data, back);
    double d = echo_seconds(w.direct, data, back);
    if (t < 0 || d < 0) {
      state.SkipWithError("echo cut short");
      break;
    }
    tunnel += t;
    direct += d;
    state.SetIterationTime(t);
  }
  double mb = double(data.size()) * double(state.iterations()) / 1e6;
  state.SetBytesProcessed(int64_t(data.size()) * state.iterations());
  state.counters["tunnel_MBps"] = tunnel > 0 ? mb / tunnel : 0;
  state.counters["direct_MBps"] = direct > 0 ? mb / direct : 0;
  state.counters["tunnel_slowdown"] = tunnel > 0 ? tunnel / direct : 0;
}

void BM_RoundTrip(benchmark::State& state) {
  world w(uint16_t(state.range(0)));
  char c = 'x', r;
  double tunnel = 0, direct = 0;
  for (auto _ : state) {
    auto t0 = clk::now();
    ubotest::write_all(w.tunnel, &c, 1);
    ubotest::read_exact(w.tunnel, &r, 1);
    auto t1 = clk::now();
    ubotest::write_all(w.direct, &c, 1);
    ubotest::read_exact(w.direct, &r, 1);
    auto t2 = clk::now();
    tunnel += std::chrono::duration<double>(t1 - t0).count();
    direct += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  double n = double(state.iterations());
  state.counters["tunnel_us"] = tunnel / n * 1e6;
  state.counters["direct_us"] = direct / n * 1e6;
  state.counters["tunnel_slowdown"] = direct > 0 ? tunnel / direct : 0;
}

}  // namespace

// Argument: the compress flag of every frame (0 none, 3 snappy, 1 bzip2).
BENCHMARK(BM_Throughput)->Arg(0)->Arg(3)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(3)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
