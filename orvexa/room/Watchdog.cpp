#include "room/Watchdog.h"

#include <chrono>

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

HeartbeatWatchdog::~HeartbeatWatchdog() { Stop(); }

bool HeartbeatWatchdog::Start() {
  if (m_thread.joinable()) return true;
  {
    std::lock_guard lock(m_lock);
    m_stop = false;
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

void HeartbeatWatchdog::Stop() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void HeartbeatWatchdog::Run() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_wake.wait_for(lock, std::chrono::milliseconds(m_wakeMs), [this] { return m_stop; });
    if (m_stop) return;
    lock.unlock();
    Wake();
    lock.lock();
  }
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
