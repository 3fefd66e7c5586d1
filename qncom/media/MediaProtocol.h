#pragma once
// The media protocol between the media library and the media relay: one UDP
// datagram per packet, big-endian fields (docs/media-protocol.md).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qnmedia {

using Guid = std::array<uint8_t, 16>;

constexpr uint8_t kMagic = 0x51;  // 'Q'
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 20;       // magic, version, type, flags, guid
constexpr size_t kMediaHeaderSize = 24;  // after the common header
constexpr size_t kMaxDatagram = 1400;    // never larger on the wire
constexpr size_t kMaxPayload = kMaxDatagram - kHeaderSize - kMediaHeaderSize;
constexpr uint16_t kMaxFragments = 512;  // a video frame of at most ~680 KB

enum class PacketType : uint8_t {
  Media = 1,      // publisher -> relay -> subscribers
  Hello = 2,      // register the sender's guid and address (role in flags)
  Subscribe = 3,  // receive stream ssrc
  Unsubscribe = 4,
  KeyRequest = 5,  // subscriber -> relay -> publisher of ssrc
  KeepAlive = 6,
  Ack = 7,  // relay -> client: status; flags = the type answered, value2 = its ssrc
  Bye = 8,
  // relay -> client: a nonce to send back from the same socket; client ->
  // relay: that nonce. The relay moves a socket to a new address only once
  // the new address has answered (flags: the socket's role).
  Challenge = 9,
};

enum class MediaKind : uint8_t { Audio = 1, Video = 2 };

// The flags of Hello, KeepAlive, Bye and Challenge name the client's socket:
// a member sends from one socket as publisher and one as subscriber.
constexpr uint8_t kRolePublisher = 0x01;
constexpr uint8_t kRoleSubscriber = 0x02;
constexpr uint8_t kMediaKeyFrame = 0x01;  // media flags

// Ack status values.
enum AckStatus : uint32_t {
  kAckOk = 0,
  kAckUnknownGuid = 1,  // the relay does not know this guid
  kAckNotAllowed = 2,   // not on a microphone / not allowed to watch
  kAckNoStream = 3,     // no such ssrc
};

struct MediaHeader {
  uint32_t ssrc = 0;  // 0 from the publisher; the relay stamps the stream id
  MediaKind kind = MediaKind::Audio;
  uint8_t flags = 0;
  uint16_t seq = 0;        // per stream and kind
  uint64_t captureUs = 0;  // capture time, microseconds of the sender's wall clock
  uint32_t frameId = 0;    // video: frame number; audio: sample position / frame size
  uint16_t fragIndex = 0;
  uint16_t fragCount = 1;
};

struct Packet {
  PacketType type = PacketType::KeepAlive;
  uint8_t flags = 0;
  Guid guid{};
  // Media only
  MediaHeader media;
  const uint8_t* payload = nullptr;  // points into the parsed buffer
  size_t payloadSize = 0;
  // Subscribe / Unsubscribe / KeyRequest: the stream; Ack: the status;
  // Challenge: the nonce's high word; Hello: 0
  uint32_t value = 0;
  uint32_t value2 = 0;  // Ack: the ssrc or type it answers; Challenge: the nonce's low word
};

// Why a datagram was refused (counted by the receiver).
enum class ParseError { None, TooShort, BadMagic, BadVersion, BadType, BadLength, BadFragment, BadKind };

// Parses one datagram. On failure returns nullopt and sets *error; never
// reads outside [data, data + size).
std::optional<Packet> ParsePacket(const uint8_t* data, size_t size, ParseError* error = nullptr);

// Serialises a packet (payload appended for Media). Returns an empty vector
// when the payload is too large for one datagram.
std::vector<uint8_t> BuildPacket(const Packet& packet);

// Rewrites the stream id of a media datagram in place (the relay's stamp)
// and blanks the sender's guid: a watcher never learns the publisher's guid.
bool StampSsrc(uint8_t* data, size_t size, uint32_t ssrc);

}  // namespace qnmedia
