#pragma once
// The microphones of a room server: taking and leaving them (278/280, by the
// member or a manager, and by the system when the queue advances), the media
// addresses (270 to a new publisher, 287 to anyone asking with 286), watch
// requests routed between watcher and owner (288/289, 322/323), media switches
// (294), reconnects (342/343), the online state (262/263). The media relay
// learns through MicRelayListener who is on which microphone.

#include "AddressLimits.h"
#include "Net.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <records/Records.h>

namespace svc {

using MediaGuid = std::array<std::uint8_t, 16>;

// The media relay as RoomMic sees it: it names each member's guid and stream
// id and learns who publishes and who may watch. Defaults (no relay): a
// random guid kept here, the low word of the user id, nothing told.
struct MicRelayListener {
  virtual ~MicRelayListener() = default;
  virtual bool guidOf(int /*roomId*/, std::int64_t /*userId*/, MediaGuid* /*out*/) { return false; }
  virtual std::uint32_t ssrcOf(int /*roomId*/, std::int64_t /*userId*/) { return 0; }
  // userId is on microphone `channel` (0..2 public, 13 performance, others private) publishing `ssrc`.
  virtual void micOn(int /*roomId*/, int /*channel*/, std::int64_t /*userId*/, std::uint32_t /*ssrc*/) {}
  virtual void micOff(int /*roomId*/, int /*channel*/, std::int64_t /*userId*/) {}
  // The owner granted (289 with 0) or a watcher ended (288 with 0x01) watching its stream.
  virtual void watchAllowed(int /*roomId*/, std::int64_t /*watcherId*/, std::uint32_t /*ssrc*/, bool /*allow*/) {}
  virtual void memberLeft(int /*roomId*/, std::int64_t /*userId*/) {}
};

class MediaRelay;
class RoomServer;
// Wires a room server's microphones to the service's media relay (defined
// where the relay is built in); call once per room server. The listener it
// returns must outlive the room server's use of it (keep it beside it).
std::unique_ptr<MicRelayListener> registerRoomMic(RoomServer& server, MediaRelay& relay);

// What RoomMic needs of its room server.
class RoomMicHost {
 public:
  virtual ~RoomMicHost() = default;
  virtual ConnectionPtr memberConnection(int roomId, std::int64_t userId) = 0;  // null: not in the room
  // Whether the actor may do the rights action (the levels table's) to the
  // target, both members of the room.
  virtual bool mayActOn(int roomId, std::int64_t actorId, int action, std::int64_t targetId) = 0;
  virtual void broadcastRoom(int roomId, const Frame& frame) = 0;
  virtual std::vector<std::int64_t> micQueue(int roomId) = 0;
  // Takes the user out of the queue and tells the room (298 with leave 1).
  virtual void leaveQueue(int roomId, std::int64_t userId) = 0;
  // Whether the member may take a public microphone himself (mayTakePublicMic).
  virtual bool mayTakePublicMic(int roomId, std::int64_t userId) = 0;
  // Whether the user's account is one of the site's managers (isSiteManager).
  virtual bool isSiteManagerAccount(std::int64_t userId) = 0;
  // How many public microphones the room has (channels 0 up to it), by its
  // layout (publicMicsOfStyle).
  virtual int publicMics(int roomId) = 0;
};

class RoomMic {
 public:
  static constexpr int kPerformanceChannel = 13;
  static constexpr int kFirstPrivateChannel = 3;
  static constexpr int kLastPrivateChannel = 12;

  // At most `watchesPerMinute` watch requests from one member a minute reach
  // an owner; each member keeps at most kOpenWatchesPerMember open at once.
  static constexpr std::size_t kOpenWatchesPerMember = 16;
  static constexpr std::size_t kOpenWatches = 4096;
  explicit RoomMic(RoomMicHost& host, std::size_t watchesPerMinute = 30)
      : m_host(host), m_watchRate(watchesPerMinute, std::chrono::minutes(1)) {}

  void setRelay(MicRelayListener* listener, std::string address, std::uint16_t port);
  // True when the frame was one of the microphone messages (served here).
  bool onFrame(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  // A member left the room: off any microphone, forgotten by the relay.
  void memberLeft(int roomId, std::int64_t userId);
  // Someone joined the queue: a free public microphone goes to the first in
  // the queue at once (a queue never waits while a microphone is free). The
  // right is checked again whenever the queue moves: one who may no longer
  // take a public microphone leaves the queue instead.
  void queueJoined(int roomId) { advanceQueue(roomId); }

  // For tests and the relay: the user on a channel (0 none).
  std::int64_t userOn(int roomId, int channel) const;
  std::uint32_t ssrcOf(int roomId, std::int64_t userId);

 private:
  struct Mic {
    std::int64_t userId = 0;
    std::uint32_t ssrc = 0;
    int kind = 0;
    std::uint8_t flags = 0;
    std::int32_t since = 0;
    std::int64_t placedBy = 0;
  };
  struct Pending {
    int roomId = 0;
    std::int64_t watcherId = 0;
    std::int64_t ownerId = 0;  // only the owner's answer counts
    std::uint32_t ssrc = 0;
    ConnectionPtr requester;
    std::uint64_t cookie = 0;
    qncom_context_header context;
    std::uint32_t answerType = 0;
  };

  void upMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void downMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void reopen(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void watch(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void answerWatch(int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void setMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void closeMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);
  void reconnect(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f);

  // Puts a user on a channel, tells the room and sends the publisher its media address.
  void putOn(int roomId, int channel, const Mic& mic, const records::List<IE_MIC>& elements);
  // Takes the user on a channel off and tells the room; the queue advances on a public channel.
  void takeOff(int roomId, int channel, std::int64_t source);
  void advanceQueue(int roomId);
  int channelOf(int roomId, std::int64_t userId) const;
  IE_MEDIAADDR mediaAddress(int roomId, std::int64_t userId);
  void sendSchedule(const ConnectionPtr& conn, int roomId, std::int64_t userId);
  static IE_PLAIN24 plainEntry(const Mic& mic);

  RoomMicHost& m_host;
  MicRelayListener* m_relay = nullptr;
  std::string m_relayAddress = "127.0.0.1";
  std::uint16_t m_relayPort = 0;
  std::map<int, std::map<int, Mic>> m_rooms;  // room -> channel -> microphone
  std::map<std::pair<int, std::int64_t>, MediaGuid> m_guids;
  std::map<std::uint32_t, Pending> m_pending;  // watch requests by routing token
  std::uint32_t m_nextToken = 1;
  RateLimit m_watchRate;  // by watcher id
};

}  // namespace svc
