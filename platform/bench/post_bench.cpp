// Cross-thread PostMessage: throughput and latency, each beside a plain
// mutex + condition-variable queue measured in the same run as the floor.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_platform_post
#include <benchmark/benchmark.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <platform/window.h>

#include "FloorTable.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr UINT WM_BENCH = WM_USER + 1;
// Messages per iteration in both throughput benchmarks, so that their times compare directly.
constexpr int kBatch = 10000;

QApplication& App() {
  // argc and argv are static because QApplication goes on using them after its constructor
  // returns.
  static int argc = 1;
  static char name[] = "bench_platform_post";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Counts the benchmark's messages and passes the others to CWnd. The arrival time is stored before
// the count goes up, so a loop that sees its target reached reads the stamp of that message.
class Sink : public CWnd {
 public:
  std::atomic<long> received{0};
  Clock::time_point lastArrival;
  LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
    if (m == WM_BENCH) {
      lastArrival = Clock::now();
      received.fetch_add(1, std::memory_order_relaxed);
      return 0;
    }
    return CWnd::WindowProc(m, w, l);
  }
};

Sink& TheSink() {
  // The application must exist before the window is created. Both PostMessage benchmarks share
  // this one window, and its count is never reset.
  App();
  static Sink* s = [] {
    auto* s = new Sink;
    s->CreateEx(0, L"bench", nullptr, WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0);
    return s;
  }();
  return *s;
}

// The floor: the simplest correct cross-thread queue.
struct PlainQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<UINT, LPARAM>> items;
  void Push(UINT msg, LPARAM l) {
    {
      std::lock_guard lock(m);
      items.emplace_back(msg, l);
    }
    // Notified after the lock is released, so the woken reader does not run straight into a mutex
    // still held here.
    cv.notify_one();
  }
  std::pair<UINT, LPARAM> Pop() {
    std::unique_lock lock(m);
    // The condition covers items queued before the wait began as well as spurious wake-ups.
    cv.wait(lock, [&] { return !items.empty(); });
    auto v = items.front();
    items.pop_front();
    return v;
  }
};

void BM_PostMessageThroughput(benchmark::State& state) {
  Sink& sink = TheSink();
  HWND h = sink.m_hWnd;
  for (auto _ : state) {
    // The target is relative to the running count: after 20000 earlier messages, this iteration
    // waits for 30000.
    long target = sink.received + kBatch;
    std::thread producer([h] {
      for (int i = 0; i < kBatch; ++i) PostMessageW(h, WM_BENCH, 0, i);
    });
    while (sink.received < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostMessageThroughput)->Unit(benchmark::kMillisecond);

void BM_PlainQueueThroughput(benchmark::State& state) {
  PlainQueue q;
  for (auto _ : state) {
    std::thread producer([&q] {
      for (int i = 0; i < kBatch; ++i) q.Push(WM_BENCH, i);
    });
    // Takes exactly as many items as the producer pushes, so the loop ends with the queue empty;
    // DoNotOptimize keeps the popped value from being discarded.
    for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(q.Pop());
    producer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PlainQueueThroughput)->Unit(benchmark::kMillisecond);

// A worker that sends one message each time it is told to, stamping the
// moment it sent it.
class Pinger {
 public:
  template <typename Send>
  explicit Pinger(Send send)
      : worker_([this, send] {
          int seen = 0;
          while (!stop_) {
            // seen counts the orders already carried out. With go_ at 3 and seen at 2 one message
            // is sent; when they are equal the worker yields and looks again, so it spins instead
            // of sleeping.
            if (go_.load(std::memory_order_acquire) == seen) {
              std::this_thread::yield();
              continue;
            }
            ++seen;
            sent = Clock::now();
            send();
          }
        }) {}
  // The thread must be joined before its std::thread is destroyed, or the program terminates.
  ~Pinger() {
    stop_ = true;
    worker_.join();
  }
  void Go() { go_.fetch_add(1, std::memory_order_release); }
  // Written before send() and read by the benchmarks only once that message has arrived and before
  // the next Go().
  Clock::time_point sent;

 private:
  std::atomic<int> go_{0};
  std::atomic<bool> stop_{false};
  // Declared last so that the counters are initialised before the thread starts using them.
  std::thread worker_;
};

// One message at a time from a waiting worker to the waiting UI thread:
// the time from posting to handling.
void BM_PostMessageLatency(benchmark::State& state) {
  Sink& sink = TheSink();
  HWND h = sink.m_hWnd;
  Pinger pinger([h] { PostMessageW(h, WM_BENCH, 0, 0); });
  for (auto _ : state) {
    long target = sink.received + 1;
    pinger.Go();
    while (sink.received < target) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Manual time, in seconds, from just before the post to its handling; waking the worker and
    // leaving processEvents are not counted.
    state.SetIterationTime(std::chrono::duration<double>(sink.lastArrival - pinger.sent).count());
  }
}
BENCHMARK(BM_PostMessageLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PlainQueueLatency(benchmark::State& state) {
  PlainQueue q;
  // Declared after the queue, so it is destroyed first and its worker has stopped before the queue
  // goes away.
  Pinger pinger([&q] { q.Push(WM_BENCH, 0); });
  for (auto _ : state) {
    pinger.Go();
    q.Pop();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - pinger.sent).count());
  }
}
BENCHMARK(BM_PlainQueueLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Each pair gives the measured benchmark, then its floor. The names are plain strings, so renaming
// a function above has to be repeated here.
MORVIA_BENCH_FLOOR("BM_PostMessageThroughput", "BM_PlainQueueThroughput");
MORVIA_BENCH_FLOOR("BM_PostMessageLatency", "BM_PlainQueueLatency");

}  // namespace
