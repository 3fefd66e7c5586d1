// The media packet format: what is built parses back, and every kind of
// damaged datagram is refused with its reason.
#include "MediaProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace qnmedia;

namespace {

// The packet borrows the payload: only the pointer and size are stored, so the vector passed in
// must live until BuildPacket has run. A temporary such as `{}` lasts to the end of the full
// expression, which is enough when the build is in the same one.
Packet mediaPacket(const std::vector<uint8_t>& payload) {
  Packet p;
  p.type = PacketType::Media;
  // Each guid byte differs from the others (byte 3 is 3 * 7 = 21, the last 15 * 7 = 105), so a
  // shifted or swapped guid would show after parsing.
  for (int i = 0; i < 16; ++i) p.guid[size_t(i)] = uint8_t(i * 7);
  p.media.ssrc = 0x01020304;
  p.media.kind = MediaKind::Video;
  p.media.flags = kMediaKeyFrame;
  // The largest value 16 bits can hold, so a narrower or signed read of the field would show.
  p.media.seq = 65535;
  p.media.captureUs = 0x0102030405060708ull;
  p.media.frameId = 77;
  // The last valid index for three fragments; the damage table below makes it invalid by adding
  // one.
  p.media.fragIndex = 2;
  p.media.fragCount = 3;
  p.payload = payload.data();
  p.payloadSize = payload.size();
  return p;
}

}  // namespace

TEST(MediaProtocol, BuiltPacketsParseBack) {
  const std::vector<uint8_t> payload{1, 2, 3, 4, 5};
  const auto bytes = BuildPacket(mediaPacket(payload));
  ASSERT_EQ(bytes.size(), kHeaderSize + kMediaHeaderSize + payload.size());
  auto p = ParsePacket(bytes.data(), bytes.size());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->type, PacketType::Media);
  EXPECT_EQ(p->guid[3], 21);
  EXPECT_EQ(p->media.ssrc, 0x01020304u);
  EXPECT_EQ(p->media.kind, MediaKind::Video);
  EXPECT_EQ(p->media.seq, 65535);
  EXPECT_EQ(p->media.captureUs, 0x0102030405060708ull);
  EXPECT_EQ(p->media.frameId, 77u);
  EXPECT_EQ(p->media.fragIndex, 2);
  EXPECT_EQ(p->media.fragCount, 3);
  // Fatal on a mismatch, because the memcmp below reads payload.size() bytes from the parsed
  // payload.
  ASSERT_EQ(p->payloadSize, payload.size());
  EXPECT_EQ(0, std::memcmp(p->payload, payload.data(), payload.size()));

  Packet ack;
  ack.type = PacketType::Ack;
  // The flags byte of this ack holds another packet's type, and must come back unchanged.
  ack.flags = uint8_t(PacketType::Subscribe);
  ack.value = kAckNotAllowed;
  ack.value2 = 9;
  const auto ackBytes = BuildPacket(ack);
  auto a = ParsePacket(ackBytes.data(), ackBytes.size());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value, uint32_t(kAckNotAllowed));
  EXPECT_EQ(a->value2, 9u);
  EXPECT_EQ(a->flags, uint8_t(PacketType::Subscribe));

  Packet challenge;
  challenge.type = PacketType::Challenge;
  challenge.flags = kRoleSubscriber;
  challenge.value = 0x01020304;
  // Four distinct bytes with the top bit set, so a wrong byte order or a sign extension would
  // change the value.
  challenge.value2 = 0xA0B0C0D0;
  const auto challengeBytes = BuildPacket(challenge);
  // Past the common header a challenge holds just its two 32-bit values.
  EXPECT_EQ(challengeBytes.size(), kHeaderSize + 8);
  auto c = ParsePacket(challengeBytes.data(), challengeBytes.size());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->type, PacketType::Challenge);
  EXPECT_EQ(c->flags, kRoleSubscriber);
  EXPECT_EQ(c->value, 0x01020304u);
  EXPECT_EQ(c->value2, 0xA0B0C0D0u);

  // The relay's stamp replaces the stream id and nothing else.
  auto stamped = bytes;
  ASSERT_TRUE(StampSsrc(stamped.data(), stamped.size(), 0xAABBCCDD));
  auto s = ParsePacket(stamped.data(), stamped.size());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->media.ssrc, 0xAABBCCDDu);
  EXPECT_EQ(s->media.frameId, 77u);
  EXPECT_EQ(s->guid, Guid{}) << "the publisher's guid is not passed on";
  // Three bytes past the header cannot hold a 32-bit stream id, so the stamp must refuse.
  EXPECT_FALSE(StampSsrc(stamped.data(), kHeaderSize + 3, 1));
}

TEST(MediaProtocol, PayloadTooLargeForOneDatagramIsNotBuilt) {
  // One byte over the limit gives an empty result; exactly kMaxPayload fills the datagram to
  // kMaxDatagram.
  std::vector<uint8_t> big(kMaxPayload + 1, 0);
  EXPECT_TRUE(BuildPacket(mediaPacket(big)).empty());
  big.resize(kMaxPayload);
  EXPECT_EQ(BuildPacket(mediaPacket(big)).size(), kMaxDatagram);
  // A media packet without payload is not built either, matching the parser, which refuses one as
  // BadLength.
  EXPECT_TRUE(BuildPacket(mediaPacket({})).empty());
}

TEST(MediaProtocol, DamagedDatagramsAreRefusedWithTheirReason) {
  const std::vector<uint8_t> payload{9, 9, 9};
  const auto good = BuildPacket(mediaPacket(payload));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    ParseError expected;
  };
  // Offsets past kHeaderSize index the media header, whose numbers are big-endian. Setting byte 21
  // to 3 makes the index 3 of 3; setting byte 22 to 0xFF makes the count 0xFF03, or 65283.
  // "fragmented sound" changes only the kind, so the count of 3 is what gets refused.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }, ParseError::TooShort},
      {"header only", [](auto& b) { b.resize(kHeaderSize); }, ParseError::TooShort},
      {"cut media header", [](auto& b) { b.resize(kHeaderSize + 10); }, ParseError::TooShort},
      {"no payload", [](auto& b) { b.resize(kHeaderSize + kMediaHeaderSize); }, ParseError::BadLength},
      {"magic", [](auto& b) { b[0] = 0x52; }, ParseError::BadMagic},
      {"version", [](auto& b) { b[1] = 2; }, ParseError::BadVersion},
      {"type 0", [](auto& b) { b[2] = 0; }, ParseError::BadType},
      {"type 10", [](auto& b) { b[2] = 10; }, ParseError::BadType},
      {"challenge cut", [](auto& b) { b[2] = uint8_t(PacketType::Challenge), b.resize(kHeaderSize + 4); },
       ParseError::TooShort},
      {"kind", [](auto& b) { b[kHeaderSize + 4] = 3; }, ParseError::BadKind},
      {"fragment count 0", [](auto& b) { b[kHeaderSize + 22] = 0, b[kHeaderSize + 23] = 0; }, ParseError::BadFragment},
      {"index beyond count", [](auto& b) { b[kHeaderSize + 21] = 3; }, ParseError::BadFragment},
      {"too many fragments", [](auto& b) { b[kHeaderSize + 22] = 0xFF; }, ParseError::BadFragment},
      {"fragmented sound", [](auto& b) { b[kHeaderSize + 4] = 1; }, ParseError::BadFragment},
      {"oversized", [](auto& b) { b.resize(kMaxDatagram + 1, 0); }, ParseError::BadLength},
      {"control with a tail", [](auto& b) { b[2] = uint8_t(PacketType::Subscribe); }, ParseError::BadLength},
      {"ack cut", [](auto& b) { b[2] = uint8_t(PacketType::Ack), b.resize(kHeaderSize + 4); }, ParseError::TooShort},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one damage never carries over into the next.
    auto bytes = good;
    c.damage(bytes);
    // Starting from None exposes a refusal that leaves the reason unset.
    ParseError error = ParseError::None;
    EXPECT_FALSE(ParsePacket(bytes.data(), bytes.size(), &error)) << c.what;
    EXPECT_EQ(error, c.expected) << c.what;
  }
  // Null data is refused even with a nonzero size, here without asking for the reason.
  EXPECT_FALSE(ParsePacket(nullptr, 100));
}
