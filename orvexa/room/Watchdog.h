// The room's heartbeat watchdog: wakes every 5000 ms on a background thread
// and from the silence since the server's last answer decides whether a
// heartbeat is due or the connection is lost. Every room's watchdog is served
// by one process-wide thread, started with the first watchdog: entering a
// room costs no thread start, and leaving it no join.
//
// It never touches the session: the user-interface thread may close or
// replace the transport at any time. It only posts to the room window:
// kWmHeartbeatDue (the window sends the heartbeat itself) and WM_USER+326
// (wParam 1 network present, 2 network down). Its tick and interval are
// atomics on a monotonic 64-bit clock (IClock).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "room/RoomPorts.h"

namespace room {

inline constexpr unsigned kWmNetLost = 1024 + 326;
// Private: a heartbeat is due; the window sends it on its own thread.
inline constexpr unsigned kWmHeartbeatDue = 1024 + 3000;
// Private: the lucky strip or the tip is due to be hidden (wParam 0 strip, 1 tip).
inline constexpr unsigned kWmHideStripOrTip = 1024 + 3001;

// One wake of the watchdog, as a plain function of the clock.
struct WatchdogStep {
  bool sendHeartbeat = false;
  bool lost = false;
  std::uint64_t newAnswerMs = 0;  // the tick to store when lost
};
WatchdogStep EvaluateWatchdog(std::uint64_t nowMs, std::uint64_t lastAnswerMs, std::uint64_t intervalMs);

class HeartbeatWatchdog {
 public:
  HeartbeatWatchdog(std::atomic<std::uint64_t>& lastAnswerMs, std::atomic<std::uint64_t>& intervalMs,
                    IRoomPoster& poster, const IClock& clock, const INetworkProbe& network,
                    std::uint64_t wakeMs = 5000);
  ~HeartbeatWatchdog();
  HeartbeatWatchdog(const HeartbeatWatchdog&) = delete;
  HeartbeatWatchdog& operator=(const HeartbeatWatchdog&) = delete;

  // Starts the wakes; true when they run afterwards (also when they ran).
  bool Start();
  // Ends the wakes; a wake under way finishes before this returns.
  void Stop();
  bool Running() const { return m_running.load(); }
  // One wake's work, also called by tests without the thread.
  void Wake();
  // Number of wakes done (tests wait on it).
  std::uint64_t Wakes() const { return m_wakes.load(); }

 private:
  std::atomic<std::uint64_t>& m_lastAnswerMs;
  std::atomic<std::uint64_t>& m_intervalMs;
  IRoomPoster& m_poster;
  const IClock& m_clock;
  const INetworkProbe& m_network;
  const std::uint64_t m_wakeMs;
  std::atomic<std::uint64_t> m_wakes{0};
  std::atomic<bool> m_running{false};
};

}  // namespace room
