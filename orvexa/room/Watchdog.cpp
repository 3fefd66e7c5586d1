#include "room/Watchdog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <uiskin/Logger.h>

namespace room {

WatchdogStep EvaluateWatchdog(std::uint64_t nowMs, std::uint64_t lastAnswerMs, std::uint64_t intervalMs) {
  WatchdogStep step;
  if (intervalMs == 0) return step;  // no interval given: no heartbeat at all
  // A tick pushed into the future by a loss report counts as no silence.
  const std::uint64_t elapsed = nowMs > lastAnswerMs ? nowMs - lastAnswerMs : 0;
  step.sendHeartbeat = elapsed > intervalMs;
  if (elapsed >= 2 * intervalMs) {
    step.lost = true;
    // The next report comes no earlier than the interval plus 5 s later.
    step.newAnswerMs = nowMs + 5000 - intervalMs;
  }
  return step;
}

HeartbeatWatchdog::HeartbeatWatchdog(std::atomic<std::uint64_t>& lastAnswerMs, std::atomic<std::uint64_t>& intervalMs,
                                     IRoomPoster& poster, const IClock& clock, const INetworkProbe& network,
                                     std::uint64_t wakeMs)
    : m_lastAnswerMs(lastAnswerMs),
      m_intervalMs(intervalMs),
      m_poster(poster),
      m_clock(clock),
      m_network(network),
      m_wakeMs(wakeMs) {}

namespace {

// The one thread that wakes every started watchdog at its own interval.
class WatchdogService {
 public:
  using Clock = std::chrono::steady_clock;
  static WatchdogService& Instance() {
    static WatchdogService service;
    return service;
  }
  ~WatchdogService() {
    {
      std::lock_guard lock(m_lock);
      m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }
  void Add(HeartbeatWatchdog* dog, std::uint64_t wakeMs) {
    {
      std::lock_guard lock(m_lock);
      for (const Entry& e : m_entries)
        if (e.dog == dog) return;
      const auto every = std::chrono::milliseconds(wakeMs);
      const Clock::time_point due = Clock::now() + every;
      m_entries.push_back({dog, every, due});
      if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
      // The thread looks at the table again by m_planned anyway: woken only
      // when the new watchdog is due before that (entering a room then costs
      // no system call).
      if (due >= m_planned) return;
    }
    m_changed.notify_all();
  }
  void Remove(HeartbeatWatchdog* dog) {
    std::unique_lock lock(m_lock);
    std::erase_if(m_entries, [dog](const Entry& e) { return e.dog == dog; });
    m_woken.wait(lock, [&] { return m_waking != dog; });
  }

 private:
  struct Entry {
    HeartbeatWatchdog* dog;
    Clock::duration every;
    Clock::time_point due;
  };
  void Run() {
    std::unique_lock lock(m_lock);
    while (!m_stop) {
      if (m_entries.empty()) {
        m_planned = Clock::time_point::max();
        m_changed.wait(lock);
        m_planned = Clock::time_point::min();
        continue;
      }
      auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                   [](const Entry& a, const Entry& b) { return a.due < b.due; });
      const Clock::time_point due = next->due;
      if (Clock::now() < due) {
        m_planned = due;
        m_changed.wait_until(lock, due);
        m_planned = Clock::time_point::min();
        continue;  // the table may have changed meanwhile
      }
      next->due = std::max(due + next->every, Clock::now());
      m_waking = next->dog;
      lock.unlock();
      m_waking->Wake();
      lock.lock();
      m_waking = nullptr;
      m_woken.notify_all();
    }
  }
  std::mutex m_lock;
  std::condition_variable m_changed, m_woken;
  std::vector<Entry> m_entries;
  HeartbeatWatchdog* m_waking = nullptr;
  // When the thread looks at the table next: min() while it is awake,
  // max() while it waits for a first entry.
  Clock::time_point m_planned = Clock::time_point::min();
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace

HeartbeatWatchdog::~HeartbeatWatchdog() { Stop(); }

bool HeartbeatWatchdog::Start() {
  if (m_running.exchange(true)) return true;
  WatchdogService::Instance().Add(this, m_wakeMs);
  return true;
}

void HeartbeatWatchdog::Stop() {
  if (!m_running.exchange(false)) return;
  WatchdogService::Instance().Remove(this);
}

void HeartbeatWatchdog::Wake() {
  const std::uint64_t now = m_clock.NowMs();
  const std::uint64_t interval = m_intervalMs.load();
  const WatchdogStep step = EvaluateWatchdog(now, m_lastAnswerMs.load(), interval);
  if (step.sendHeartbeat) m_poster.Post(kWmHeartbeatDue, 0, 0);
  if (step.lost) {
    LOGGER_DEBUG("心跳超时断开");
    m_lastAnswerMs.store(step.newAnswerMs);
    m_poster.Post(kWmNetLost, m_network.IsNetworkAlive() ? 1 : 2, 0);
  }
  m_poster.Post(kWmHideStripOrTip, 0, static_cast<std::intptr_t>(now & 0x7FFFFFFF));
  m_wakes.fetch_add(1);
}

}  // namespace room
