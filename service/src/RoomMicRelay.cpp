// The room server's microphones reported to the service's media relay: who
// publishes which stream and who may watch it. Built where the relay is.
#if __has_include("MediaRelay.h")
#include "MediaRelay.h"
#include "RoomMic.h"
#include "RoomServer.h"

#include <memory>

namespace svc {

namespace {

// Keeps nothing but a reference, so the relay has to outlive this listener.
class RelayListener : public MicRelayListener {
 public:
  explicit RelayListener(MediaRelay& relay) : m_relay(relay) {}
  bool guidOf(int roomId, std::int64_t userId, MediaGuid* out) override {
    *out = m_relay.memberGuid(static_cast<std::uint32_t>(roomId), userId);
    return true;
  }
  std::uint32_t ssrcOf(int roomId, std::int64_t userId) override {
    return m_relay.ssrcFor(static_cast<std::uint32_t>(roomId), userId);
  }
  void micOn(int roomId, int channel, std::int64_t userId, std::uint32_t ssrc) override {
    // Settles whether the stream is open to the whole room: channel 2 gives true, channel 3 gives
    // false unless it is the performance channel. Permission for a single watcher goes through
    // watchAllowed instead.
    const bool everyone = channel <= 2 || channel == RoomMic::kPerformanceChannel;
    m_relay.setPublisher(static_cast<std::uint32_t>(roomId), userId, channel, ssrc, everyone);
  }
  void micOff(int roomId, int, std::int64_t userId) override {
    m_relay.clearPublisher(static_cast<std::uint32_t>(roomId), userId);
  }
  void watchAllowed(int roomId, std::int64_t watcherId, std::uint32_t ssrc, bool allow) override {
    m_relay.allowWatch(static_cast<std::uint32_t>(roomId), watcherId, ssrc, allow);
  }
  void memberLeft(int roomId, std::int64_t userId) override {
    // The stream is withdrawn as in micOff before the member is forgotten, which covers a member
    // who leaves with his microphone on.
    m_relay.clearPublisher(static_cast<std::uint32_t>(roomId), userId);
    m_relay.forgetMember(static_cast<std::uint32_t>(roomId), userId);
  }

 private:
  MediaRelay& m_relay;
};

}  // namespace

std::unique_ptr<MicRelayListener> registerRoomMic(RoomServer& server, MediaRelay& relay) {
  auto listener = std::make_unique<RelayListener>(relay);
  // The server gets a bare pointer while the caller gets ownership, so the caller must keep the
  // returned listener for as long as the server may report to it.
  server.attachMediaRelay(listener.get(), relay.port());
  return listener;
}

}  // namespace svc
#endif
