#pragma once
// What the room's server-message dispatch and window procedure call for the
// microphone and media messages (implemented by RoomMedia).

#include <cstdint>

#include <platform/types.h>

struct RvComEnvelope;

namespace media {

class IRoomMediaHandler {
 public:
  virtual ~IRoomMediaHandler() = default;
  // A server message; true when the type is one of the media code's. The
  // envelope stays the caller's.
  virtual bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) = 0;
  virtual void OnRoomLoggedIn() = 0;
  virtual void OnSessionClosed() = 0;
  virtual bool OnRoomMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual bool OnRoomTimer(UINT_PTR id) = 0;
};

}  // namespace media
