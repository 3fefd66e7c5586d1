/*
 * Converts between Packet structs and the bytes of one datagram: a common header, then a body
 * whose size depends on the type. ParsePacket and BuildPacket must stay mirror images, because the
 * fixed offsets read by one are set only by the order of the appends in the other. StampSsrc
 * patches an already serialised media datagram in place. Parsing copies no payload, so the
 * caller's buffer must outlive the use of the Packet's payload pointer.
 */
#include "MediaProtocol.h"

#include <cstring>

namespace qnmedia {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, uint16_t(v >> 16));
  put16(out, uint16_t(v));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  put32(out, uint32_t(v >> 32));
  put32(out, uint32_t(v));
}
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The high half is widened before the shift; as a promoted int, a value of 0x8000 or more would
// run into the sign bit.
uint32_t get32(const uint8_t* p) { return uint32_t(get16(p)) << 16 | get16(p + 2); }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) << 32 | get32(p + 4); }

// Bytes required after the common header. For Media this covers only the media header, and the
// payload comes on top.
size_t bodySize(PacketType t) {
  switch (t) {
    case PacketType::Hello:
    case PacketType::KeepAlive:
    case PacketType::Bye:
      return 0;
    case PacketType::Subscribe:
    case PacketType::Unsubscribe:
    case PacketType::KeyRequest:
      return 4;
    case PacketType::Ack:
    case PacketType::Challenge:
      return 8;
    case PacketType::Media:
      return kMediaHeaderSize;
  }
  return 0;
}

}  // namespace

std::optional<Packet> ParsePacket(const uint8_t* data, size_t size, ParseError* error) {
  auto fail = [error](ParseError e) -> std::optional<Packet> {
    if (error) *error = e;
    return std::nullopt;
  };
  if (error) *error = ParseError::None;
  if (!data || size < kHeaderSize) return fail(ParseError::TooShort);
  if (size > kMaxDatagram) return fail(ParseError::BadLength);
  if (data[0] != kMagic) return fail(ParseError::BadMagic);
  if (data[1] != kVersion) return fail(ParseError::BadVersion);
  // The type values run from 1 to 9 without gaps, so two bounds make the cast below valid. A type
  // added after Challenge needs this bound and bodySize changed together.
  if (data[2] < uint8_t(PacketType::Media) || data[2] > uint8_t(PacketType::Challenge))
    return fail(ParseError::BadType);
  Packet p;
  p.type = PacketType(data[2]);
  p.flags = data[3];
  std::memcpy(p.guid.data(), data + 4, 16);
  const uint8_t* body = data + kHeaderSize;
  const size_t rest = size - kHeaderSize;
  const size_t need = bodySize(p.type);
  if (rest < need) return fail(ParseError::TooShort);
  if (p.type != PacketType::Media) {
    // Control packets must match exactly: a Subscribe is 20 + 4 = 24 bytes, so 23 gives TooShort
    // and 25 gives BadLength.
    if (rest != need) return fail(ParseError::BadLength);
    if (need >= 4) p.value = get32(body);
    if (need >= 8) p.value2 = get32(body + 4);
    return p;
  }
  MediaHeader& m = p.media;
  m.ssrc = get32(body);
  if (body[4] != uint8_t(MediaKind::Audio) && body[4] != uint8_t(MediaKind::Video)) return fail(ParseError::BadKind);
  m.kind = MediaKind(body[4]);
  m.flags = body[5];
  m.seq = get16(body + 6);
  m.captureUs = get64(body + 8);
  m.frameId = get32(body + 16);
  m.fragIndex = get16(body + 20);
  m.fragCount = get16(body + 22);
  if (m.fragCount == 0 || m.fragCount > kMaxFragments || m.fragIndex >= m.fragCount) {
    return fail(ParseError::BadFragment);
  }
  // A sound block has to fit in one datagram; only video may be split.
  if (m.kind == MediaKind::Audio && m.fragCount != 1) return fail(ParseError::BadFragment);
  p.payload = body + kMediaHeaderSize;
  p.payloadSize = rest - kMediaHeaderSize;
  if (p.payloadSize == 0) return fail(ParseError::BadLength);
  return p;
}

std::vector<uint8_t> BuildPacket(const Packet& packet) {
  std::vector<uint8_t> out;
  // The payload limit is 1400 - 20 - 24 = 1356 bytes. An empty payload is refused too, as
  // ParsePacket would reject it.
  if (packet.type == PacketType::Media && (packet.payloadSize == 0 || packet.payloadSize > kMaxPayload)) return out;
  out.reserve(kHeaderSize + kMediaHeaderSize + packet.payloadSize);
  out.push_back(kMagic);
  out.push_back(kVersion);
  out.push_back(uint8_t(packet.type));
  out.push_back(packet.flags);
  out.insert(out.end(), packet.guid.begin(), packet.guid.end());
  switch (packet.type) {
    case PacketType::Media: {
      const MediaHeader& m = packet.media;
      put32(out, m.ssrc);
      out.push_back(uint8_t(m.kind));
      out.push_back(m.flags);
      put16(out, m.seq);
      put64(out, m.captureUs);
      put32(out, m.frameId);
      put16(out, m.fragIndex);
      put16(out, m.fragCount);
      out.insert(out.end(), packet.payload, packet.payload + packet.payloadSize);
      break;
    }
    case PacketType::Subscribe:
    case PacketType::Unsubscribe:
    case PacketType::KeyRequest:
      put32(out, packet.value);
      break;
    case PacketType::Ack:
    case PacketType::Challenge:
      put32(out, packet.value);
      put32(out, packet.value2);
      break;
    // Hello, KeepAlive and Bye end after the common header.
    default:
      break;
  }
  return out;
}

bool StampSsrc(uint8_t* data, size_t size, uint32_t ssrc) {
  if (!data || size < kHeaderSize + kMediaHeaderSize || data[2] != uint8_t(PacketType::Media)) return false;
  // The guid fills bytes 4 to 19, and the ssrc is the first field after it, so the length of the
  // datagram and its other fields stay unchanged.
  std::memset(data + 4, 0, 16);
  uint8_t* p = data + kHeaderSize;
  p[0] = uint8_t(ssrc >> 24);
  p[1] = uint8_t(ssrc >> 16);
  p[2] = uint8_t(ssrc >> 8);
  p[3] = uint8_t(ssrc);
  return true;
}

}  // namespace qnmedia
