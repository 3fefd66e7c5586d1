#pragma once
// What the room server's parts (room, chat, microphones) share.

#include <chrono>
#include <cstdint>

namespace svc {

// Temporary managers and above manage a room: bulletins, muting, closing the
// public chat, placing others on the microphones and moving the queue.
inline constexpr int kManagerLevel = 900;

// Seconds since the epoch, as the records carry times.
inline std::int32_t nowSeconds() {
  return static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace svc
