// Frames and message bodies of the relay protocol, decoded from bytes built
// by hand: damaged input is refused with its code and never read past its end;
// and the per-connection protocol object that dispatches them.
#include "core/usys_log.h"
#include "harness.h"
#include "nrp/gep_frame.h"
#include "nrp/gep_message.h"
#include "nrp/gep_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using namespace gep;

namespace {

// Builds one element: a two-byte tag, a four-byte length and the content, numbers with the high
// byte first. A non-negative `declared` replaces the true length without touching the content,
// which is how the damaged cases make an element lie about its size. It is 64 bits wide so that
// 0x80000018 can be passed as a positive value.
std::vector<uint8_t> element(uint16_t tag, const std::vector<uint8_t>& content, int64_t declared = -1) {
  uint32_t len = declared < 0 ? uint32_t(content.size()) : uint32_t(declared);
  std::vector<uint8_t> out = {uint8_t(tag >> 8),  uint8_t(tag),      uint8_t(len >> 24),
                              uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)};
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes a string with its length prefix: one byte up to 254, or 0xFF and a four-byte length
// beyond that, so 300 characters become FF 00 00 01 2C and the text. It checks no limit, which
// lets the tests build strings that the encoder refuses.
std::vector<uint8_t> text(const std::string& s) {
  std::vector<uint8_t> out;
  if (s.size() <= 254) {
    out.push_back(uint8_t(s.size()));
  } else {
    uint32_t n = uint32_t(s.size());
    out = {0xFF, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  }
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

usys::block_ptr block_of(const std::vector<uint8_t>& v) { return usys::make_block(v.data(), v.size()); }

}  // namespace

TEST(UboFrame, ShortAndLongHeadersRoundTripAndGiveTheirLengths) {
  gep_header h;
  h.type = MSG_PAYLOAD_REQ;
  h.seq = 0xBEEF;
  h.body_len = 0x012345;
  h.compress = 3;
  uint8_t s[short_header];
  encode_header(s, h);
  EXPECT_EQ(s[0], 0x5A);
  EXPECT_EQ(s[1], 0x03);
  // A result of 0 means that the header is not complete yet, so a reader has to wait for more
  // bytes. From the tenth byte on the result covers header and body: 74565 + 10 = 74575 here.
  EXPECT_EQ(frame_length(s, 1), 0);
  EXPECT_EQ(frame_length(s, 9), 0);
  EXPECT_EQ(frame_length(s, 10), 0x012345 + 10);

  h.magic = magic_ge;
  h.version = 2;
  uint8_t l[long_header];
  encode_header(l, h);
  EXPECT_EQ(frame_length(l, 75), 0);
  EXPECT_EQ(frame_length(l, 76), 0x012345 + 76);
  gep_header d;
  // The fields checked below lie within the first 72 bytes, the body length being at 68 to 71. The
  // return value is still the full header length of 76, which is where the body starts.
  ASSERT_EQ(decode_header(l, 72, d), 76);
  EXPECT_EQ(d.magic, magic_ge);
  EXPECT_EQ(d.version, 2);
  EXPECT_EQ(d.compress, 3);
  EXPECT_EQ(d.type, MSG_PAYLOAD_REQ);
  EXPECT_EQ(d.seq, 0xBEEF);
  EXPECT_EQ(d.body_len, 0x012345u);

  l[68] = 0x80;  // a negative length is damage
  EXPECT_EQ(frame_length(l, 76), -1);
}

TEST(UboFrame, CompressionRoundTripsAndDamageGivesItsCode) {
  std::vector<uint8_t> body(10000);
  // A short repeating pattern, so the body shrinks well under both compressors while a shifted or
  // lost byte would still show in the comparison.
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i % 7);
  for (uint16_t flag : {uint16_t(0), uint16_t(1), uint16_t(2), uint16_t(3)}) {
    gep_header h;
    h.compress = flag;
    h.type = 0xFF02;
    auto f = build_frame(h, body.data(), body.size());
    gep_header d;
    ASSERT_EQ(decode_header(f.data(), f.size(), d), 10);
    EXPECT_EQ(d.compress, flag);
    usys::block_ptr out;
    ASSERT_EQ(decompress_frame(d, block_of(f), 10, out), 0) << flag;
    // Flags 0 and 2 carry the body as it is, so its length is the one in the header. For 1 and 3
    // the header gives the compressed length, and the plain length has to come from the output
    // block, which keeps ten bytes for the header in front of the body.
    size_t got = (flag == 0 || flag == 2) ? d.body_len : out->length() - 10;
    ASSERT_EQ(got, body.size());
    EXPECT_EQ(0, std::memcmp(out->rd_ptr() + 10, body.data(), body.size()));
  }

  gep_header h;
  h.compress = compress_snappy;
  auto good = build_frame(h, body.data(), body.size());
  struct damaged {
    const char* what;
    uint16_t flag;
    std::vector<uint8_t> frame;
    int code;
  };
  // A compressed body begins with its plain length in four bytes, high byte first. Behind the
  // ten-byte header these are bytes 10 to 13, and overwriting them makes the stated length
  // disagree with the untouched stream.
  auto with_len = [&](std::vector<uint8_t> f, uint32_t n) {
    f[10] = uint8_t(n >> 24), f[11] = uint8_t(n >> 16), f[12] = uint8_t(n >> 8), f[13] = uint8_t(n);
    return f;
  };
  auto bz = [&] {
    gep_header b;
    b.compress = compress_bzip2;
    return build_frame(b, body.data(), body.size());
  }();
  // Only the end of the stream is cut off. The stated length in front stays right, so the failure
  // has to come from the decompressor and not from the comparison of lengths.
  std::vector<uint8_t> truncated_bz(bz.begin(), bz.end() - 20);
  std::vector<damaged> cases = {
      {"snappy stated length off by one", 3, with_len(good, uint32_t(body.size() + 1)), E_LENGTH_MISMATCH},
      {"snappy stated length beyond 8 MiB", 3, with_len(good, 0x800001), E_SHORT},
      {"snappy garbage", 3, cat({zeros(10), {0, 0, 0, 4}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), E_DECOMPRESS},
      {"bzip2 stated length 14 behind a 10-byte header", 1, with_len(bz, 14), E_SHORT},
      {"bzip2 truncated stream", 1, truncated_bz, E_DECOMPRESS},
      {"bzip2 wrong stated length", 1, with_len(bz, uint32_t(body.size() + 100)), E_LENGTH_MISMATCH},
      {"compressed body shorter than its length field", 3, cat({zeros(10), {0, 0}}), E_SHORT},
  };
  for (auto& c : cases) {
    gep_header d;
    decode_header(c.frame.data(), c.frame.size(), d);
    // The cases built on `zeros(10)` have no usable header, and the truncated one still gives its
    // old length. Setting flag and body length by hand makes the frame itself consistent, so the
    // damage under test is the only reason for a refusal.
    d.compress = c.flag;
    d.body_len = uint32_t(c.frame.size() - 10);
    usys::block_ptr out;
    EXPECT_EQ(decompress_frame(d, block_of(c.frame), 10, out), c.code) << c.what;
    // A refused frame must leave the output block empty, so a caller can't go on with a partly
    // decompressed body.
    EXPECT_FALSE(out) << c.what;
  }
  gep_header d;
  // A flag value that stands for no known form gives the plain -1 and not one of the named codes.
  d.compress = 7;
  usys::block_ptr out;
  EXPECT_EQ(decompress_frame(d, block_of(good), 10, out), -1);
}

TEST(UboMessage, RecordsRoundTrip) {
  MSG_LINK_REQ_REC link;
  link.link = {1, 2, 0x1122334455667788ull, 0x99};
  link.command = {ERV_COMM_ARQ, 0, 5, 6, 7};
  // The second value has 300 characters to bring the five-byte prefix into the size sum below: 30
  // + 30 + 30 + 315 = 405 bytes.
  link.members = {{"serveraddr", "127.0.0.1:80"}, {"app", std::string(300, 'a')}};
  auto body = encode_body(link);
  // A member counts name + value + 6 + one prefix byte per text (5 past 254).
  EXPECT_EQ(body.size(), 30u + 30u + (10 + 12 + 6 + 2) + (3 + 300 + 6 + 1 + 5));
  MSG_LINK_REQ_REC back;
  ASSERT_EQ(decode(body.data(), body.size(), back), 0);
  EXPECT_EQ(back.link.aid, link.link.aid);
  EXPECT_EQ(back.command.receive_next, 7u);
  ASSERT_EQ(back.members.size(), 2u);
  EXPECT_EQ(back.members[1].value, link.members[1].value);

  MSG_QUERY_REQ_REC q{0, "qnglobal", "ubo0"};
  EXPECT_EQ(encode_body(q).size(), 36u);

  MSG_QUERY_RES_REC res;
  res.res = 0;
  res.records.push_back({"qnglobal", "ubo0", {{11, "a:1:1:0;"}, {3, "x"}}});
  res.addrs.push_back({1, 2, 5510, "10.0.0.1"});
  auto rb = encode_body(res);
  MSG_QUERY_RES_REC rback;
  ASSERT_EQ(decode(rb.data(), rb.size(), rback), 0);
  ASSERT_EQ(rback.records.size(), 1u);
  EXPECT_EQ(rback.records[0].entries[1].text, "x");
  ASSERT_EQ(rback.addrs.size(), 1u);
  EXPECT_EQ(rback.addrs[0].port, 5510);

  std::vector<uint8_t> data(3000, 0x5c);
  MSG_PAYLOAD_REQ_REC p;
  p.payload.sequence = 42;
  // The record holds just a pointer and a size, so `data` has to stay alive and unmoved until the
  // record is encoded.
  p.payload.data = {data.data(), data.size()};
  auto pb = encode_body(p);
  MSG_PAYLOAD_REQ_REC pback;
  ASSERT_EQ(decode(pb.data(), pb.size(), pback), 0);
  EXPECT_EQ(pback.payload.sequence, 42u);
  ASSERT_EQ(pback.payload.data.size, data.size());
  EXPECT_EQ(0, std::memcmp(pback.payload.data.data, data.data(), data.size()));
}

TEST(UboMessage, MemberLimits) {
  MSG_HELLO_RES_REC ok;
  // Both texts sit exactly on their limits, 254 bytes for a name and 65536 for a value. The loop
  // further down goes one byte over each limit in turn.
  ok.members = {{std::string(254, 'n'), std::string(65536, 'v')}};
  auto b = encode_body(ok);
  ASSERT_FALSE(b.empty());
  // The index walks over the result element, which is 6 bytes of head, 4 of number and 1 for the
  // empty text, and then over the 6-byte head of the member. Byte 17 is therefore the prefix of
  // the name.
  EXPECT_EQ(b[6 + 4 + 1 + 6], 254);  // a 254-byte name takes a one-byte prefix
  MSG_HELLO_RES_REC back;
  EXPECT_EQ(decode(b.data(), b.size(), back), 0);

  for (auto bad : {member{std::string(255, 'n'), "v"}, member{"n", std::string(65537, 'v')}}) {
    MSG_HELLO_RES_REC r;
    r.members = {bad};
    // With a null buffer the encoder only measures, and a text over its limit is already refused
    // at this point, before a caller would allocate or write anything.
    EXPECT_EQ(encode(nullptr, r), -1);
    // The same member built by hand is refused by the decoder.
    auto body = cat(
        {element(IE_RESULT, cat({zeros(4), text("")})), element(IE_MEMBER, cat({text(bad.name), text(bad.value)}))});
    MSG_HELLO_RES_REC d;
    EXPECT_EQ(decode(body.data(), body.size(), d), E_MALFORMED);
  }
  MSG_QUERY_REQ_REC q{0, "qnglobal", std::string(255, 'k')};
  EXPECT_EQ(encode(nullptr, q), -1);
}

TEST(UboMessage, DamagedBodiesAreRefusedWithTheirCodes) {
  auto link = element(IE_LINK, zeros(24));
  auto command = element(IE_COMMAND, zeros(24));
  auto result = element(IE_RESULT, cat({zeros(4), text("")}));
  struct bad {
    const char* what;
    std::vector<uint8_t> body;
    int code;
  };
  // The codes tell apart where reading failed. Fields that run off the end of the body give
  // E_TOO_SHORT, as with 20 bytes of link content where 24 are needed. When the bytes are there
  // but the element declares only 20 of them, the result is E_MALFORMED, as it is for a declared
  // length beyond the body or an unexpected tag. A text that claims more bytes than remain has its
  // own code, E_TEXT_LONG.
  std::vector<bad> link_cases = {
      {"empty", {}, E_TOO_SHORT},
      {"one byte", {0xFF}, E_TOO_SHORT},
      {"tag without length", {0xFF, 0x04, 0, 0}, E_TOO_SHORT},
      {"length past the end", element(IE_LINK, zeros(24), 25), E_MALFORMED},
      {"length with its top bit", element(IE_LINK, zeros(24), int64_t(0x80000018)), E_MALFORMED},
      {"content shorter than its fields", element(IE_LINK, zeros(20)), E_TOO_SHORT},
      {"declared shorter than its fields", cat({element(IE_LINK, zeros(24), 20), zeros(4)}), E_MALFORMED},
      {"missing command", cat({link, element(IE_MEMBER, cat({text("a"), text("b")}))}), E_MALFORMED},
      {"ends after the link", link, E_TOO_SHORT},
      {"missing link", command, E_MALFORMED},
      {"member text past the end", cat({link, command, element(IE_MEMBER, {10, 'a'})}), E_TEXT_LONG},
      {"member with a 0xFF prefix cut short", cat({link, command, element(IE_MEMBER, {0xFF, 0, 0})}), E_TOO_SHORT},
  };
  for (auto& c : link_cases) {
    MSG_LINK_REQ_REC r;
    EXPECT_EQ(decode(c.body.data(), c.body.size(), r), c.code) << c.what;
  }
  // Extra content is skipped; trailing bytes under 4 are ignored; repeated
  // elements stop at another tag.
  auto padded = cat({element(IE_LINK, zeros(30)),
                     command,
                     element(IE_MEMBER, cat({text("a"), text("b")})),
                     element(IE_RESULT, zeros(6)),
                     {1, 2, 3}});
  MSG_LINK_REQ_REC r;
  EXPECT_EQ(decode(padded.data(), padded.size(), r), 0);
  EXPECT_EQ(r.members.size(), 1u);

  // The first case announces three entries but holds one, so the reader runs out of bytes at the
  // second. The address case is one byte over its limit of 64.
  std::vector<bad> query_cases = {
      {"record count beyond its entries",
       cat({element(IE_RES, zeros(4)), element(IE_RECORD, cat({text("s"), text("k"), {3}, zeros(4), text("x")}))}),
       E_TOO_SHORT},
      {"addr over 64 bytes",
       cat({element(IE_RES, zeros(4)), element(IE_ADDR, cat({zeros(4), text(std::string(65, 'a'))}))}), E_MALFORMED},
      {"no res", element(IE_RECORD, cat({text("s"), text("k"), {0}})), E_MALFORMED},
  };
  for (auto& c : query_cases) {
    MSG_QUERY_RES_REC q;
    EXPECT_EQ(decode(c.body.data(), c.body.size(), q), c.code) << c.what;
  }
  MSG_HELLO_RES_REC h;
  auto long_desc = element(IE_RESULT, cat({zeros(4), text(std::string(65537, 'e'))}));
  EXPECT_EQ(decode(long_desc.data(), long_desc.size(), h), E_MALFORMED);
  // The counterpart to the refusals: a result with an empty text and no members after it is a
  // complete body.
  EXPECT_EQ(decode(result.data(), result.size(), h), 0);
  MSG_PAYLOAD_REQ_REC p;
  // A whole link element, 30 bytes, is still too short for a payload request, because the payload
  // element must follow.
  EXPECT_EQ(decode(link.data(), link.size(), p), E_TOO_SHORT);
}

// Payload records (every chunk of a tunnel) are written and read by their
// fixed layout; the general element writer and reader are the reference.
namespace {

// Compares the data by address and size and not by content. Both records must therefore come from
// the same buffer, and equality proves that both readers found the string at the same place in it.
bool same_payload(const MSG_PAYLOAD_REQ_REC& a, const MSG_PAYLOAD_REQ_REC& b) {
  return a.link.link == b.link.link && a.link.peer_link == b.link.peer_link && a.link.aid == b.link.aid &&
         a.link.peer_aid == b.link.peer_aid && a.payload.reserved == b.payload.reserved &&
         a.payload.sequence == b.payload.sequence && a.payload.received_max == b.payload.received_max &&
         a.payload.receive_next == b.payload.receive_next && a.payload.data.data == b.payload.data.data &&
         a.payload.data.size == b.payload.data.size;
}

// Decodes `body` both ways: the same result code, and the same record when it is read.
void expect_same_decoding(const std::vector<uint8_t>& body, const std::string& what) {
  // The fixed-layout reader and the general one get the very same bytes. Their records are
  // compared only when both succeed, since what a refused record holds is not part of the
  // agreement.
  MSG_PAYLOAD_REQ_REC fast, general;
  int got = decode(body.data(), body.size(), fast);
  int want = decode_elements(body.data(), body.size(), general);
  EXPECT_EQ(got, want) << what;
  if (got == 0 && want == 0) EXPECT_TRUE(same_payload(fast, general)) << what;
}

}  // namespace

TEST(UboMessage, PayloadsByTheirFixedLayoutMatchTheElementCodec) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  struct rec_case {
    size_t size;
    uint32_t number;  // every number field of the record
    uint64_t aid;
  };
  const rec_case cases[] = {
      {0, 0, 0},
      {1, 1, 1},
      {254, 0x7F, 0x1234},  // the longest one-byte length prefix
      {255, 0x80, 0xFFFFFFFFull},
      {2048, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull},
      {70000, 0x01020304u, 0x0102030405060708ull},
  };
  std::vector<std::vector<uint8_t>> bodies;
  for (const auto& c : cases) {
    MSG_PAYLOAD_REQ_REC r;
    // The fields are derived differently from one number so that mixed-up neighbours show. For
    // 0x7F the link is 0x7F, the peer link 0x552A, the sequence 0x80, received_max 0x17D and
    // receive_next 0xFFFFFF80. For 0xFFFFFFFF the sequence wraps to 0.
    r.link = {c.number, c.number ^ 0x5555u, c.aid, ~c.aid};
    r.payload.reserved = c.number;
    r.payload.sequence = c.number + 1;
    r.payload.received_max = c.number * 3;
    r.payload.receive_next = ~c.number;
    r.payload.data = {c.size ? data.data() : nullptr, c.size};
    std::string what = "size " + std::to_string(c.size);

    // The general writer sets the expected size, and the two others must report the same one.
    // `encode_without_data` counts the chunk too although it doesn't write it, because the length
    // fields have to cover the whole chunk.
    long n = encode_elements(nullptr, r);
    ASSERT_GT(n, 0) << what;
    EXPECT_EQ(encode(nullptr, r), n) << what;
    EXPECT_EQ(encode_without_data(nullptr, r), n) << what;
    // The 0xAA filling marks bytes that no writer has touched, which the check after
    // `encode_without_data` depends on.
    std::vector<uint8_t> want(size_t(n), 0xAA), got(size_t(n), 0xAA), head(size_t(n), 0xAA);
    EXPECT_EQ(encode_elements(want.data(), r), n);
    EXPECT_EQ(encode(got.data(), r), n);
    EXPECT_EQ(got, want) << what;
    // Without the chunk's bytes: the same bytes up to them, nothing after.
    EXPECT_EQ(encode_without_data(head.data(), r), n);
    // The chunk is the last thing in the body, so this is its offset: 30 for the link, 6 for the
    // payload head, 16 for the numbers, and the prefix. That makes 53 for 254 bytes and 57 for
    // 255, where the prefix grows to five bytes.
    size_t before = size_t(n) - c.size;
    EXPECT_TRUE(std::equal(head.begin(), head.begin() + long(before), want.begin())) << what;
    EXPECT_TRUE(std::all_of(head.begin() + long(before), head.end(), [](uint8_t b) { return b == 0xAA; })) << what;

    MSG_PAYLOAD_REQ_REC back;
    ASSERT_EQ(decode(want.data(), want.size(), back), 0) << what;
    // Decoding copies no data: the record points into the body it was read from, so the body must
    // outlive the record. This holds for the empty chunk as well, which points to the end of the
    // body.
    EXPECT_EQ(back.payload.data.data, want.data() + before) << what;
    expect_same_decoding(want, what);
    bodies.push_back(want);
  }

  // Damaged bodies: cut short anywhere, or one byte of the elements' heads,
  // numbers and length prefix changed; both readers give the same verdict.
  for (size_t b = 0; b + 1 < bodies.size(); ++b) {
    // The loop stops before the last body, because cutting 70000 bytes at every length would mean
    // some 70000 copies. The shorter bodies already contain both forms of the prefix.
    const auto& body = bodies[b];
    for (size_t len = 0; len < body.size(); ++len)
      expect_same_decoding(std::vector<uint8_t>(body.begin(), body.begin() + long(len)),
                           "body " + std::to_string(b) + " cut to " + std::to_string(len));
    // The first 64 bytes take in both heads, the numbers and the prefix, which ends at byte 52 or
    // 56, and the first few bytes of longer chunks.
    for (size_t at = 0; at < std::min<size_t>(body.size(), 64); ++at) {
      // Zero, all bits set, the top bit flipped and one more than before. The last wraps from 0xFF
      // to 0. A value may equal the byte already there, which merely tests the unchanged body
      // again.
      for (uint8_t v : {uint8_t(0), uint8_t(0xFF), uint8_t(body[at] ^ 0x80), uint8_t(body[at] + 1)}) {
        auto changed = body;
        changed[at] = v;
        expect_same_decoding(changed, "body " + std::to_string(b) + " byte " + std::to_string(at));
      }
    }
  }

  // Bodies the element writer would not make but a node may send: extra
  // content in either element, trailing bytes, a long prefix for a short
  // string, a string running past its element or past the body.
  auto link = element(IE_LINK, zeros(24));
  auto numbers = zeros(16);
  // No code is written down here, as the general reader decides what is right. In "string past its
  // element" the element declares 18 bytes where 20 are needed, and the four letters behind it
  // keep the string inside the body, so only a check against the element's end can catch it.
  // 0x80000014 is the true length of 20 with the top bit added.
  std::vector<std::pair<const char*, std::vector<uint8_t>>> odd = {
      {"padded link", cat({element(IE_LINK, zeros(30)), element(IE_PAYLOAD, cat({numbers, text("abc")}))})},
      {"padded payload", cat({link, element(IE_PAYLOAD, cat({numbers, text("abc"), zeros(5)}))})},
      {"trailing bytes", cat({link, element(IE_PAYLOAD, cat({numbers, text("abc")})), zeros(7)})},
      {"long prefix", cat({link, element(IE_PAYLOAD, cat({numbers, {0xFF, 0, 0, 0, 3}, {'a', 'b', 'c'}}))})},
      {"string past its element",
       cat({link, element(IE_PAYLOAD, cat({numbers, text("abc")}), 18), {'x', 'y', 'z', 'w'}})},
      {"string past the body", cat({link, element(IE_PAYLOAD, cat({numbers, {9, 'a'}}))})},
      {"payload before link", cat({element(IE_PAYLOAD, cat({numbers, text("abc")})), link})},
      {"payload length with its top bit",
       cat({link, element(IE_PAYLOAD, cat({numbers, text("abc")}), int64_t(0x80000014))})},
  };
  for (auto& [what, body] : odd) expect_same_decoding(body, what);
}

// ---- the per-connection protocol object over a socket pair ------------------------------

namespace {

// What one dispatch delivered, copied out so that a test can look at it after the context and
// block are gone. `has_block` separates an empty body from a message that came without a block.
struct seen {
  uint16_t type;
  bool request;
  int result;
  bool has_block;
  std::string body;
};

// Stands in for a real session by noting what it is given instead of acting on it. Messages are
// added while the reactor's loop runs and read from the test's thread, so access to `got` goes
// through `mu`, and `at` returns a copy.
struct recording_session : gep_session_context {
  void skip_to(uint32_t seq) { last_seq_ = seq; }
  std::mutex mu;
  std::vector<seen> got;
  int dispatch(const usys::usys_ptr<gep_packet_context>& ctx, const usys::block_ptr& block) override {
    // Only a response context has a result. For a request the cast gives null and -1 is recorded.
    auto* resp = dynamic_cast<gep_response_context*>(ctx.get());
    seen s{ctx->type, ctx->request, resp ? resp->result : -1, bool(block), {}};
    // The block still has the header, or the room for it, in front of the body, also after
    // decompression. The offset depends on the magic, since short and long headers differ in
    // length.
    if (block) s.body.assign(reinterpret_cast<const char*>(block->rd_ptr() + header_length(ctx->magic)), ctx->body_len);
    std::lock_guard lk(mu);
    got.push_back(s);
    return 0;
  }
  size_t count() {
    std::lock_guard lk(mu);
    return got.size();
  }
  seen at(size_t i) {
    std::lock_guard lk(mu);
    return got.at(i);
  }
};

// Atomic because the test's thread moves the clock on while the loop's thread may be reading it.
std::atomic<uint64_t> fake_now{5000000};
uint64_t fake_tick() { return fake_now.load(); }

struct session_pair {
  // Members are initialised in the order of their declaration, and the thread in the next one
  // starts using `r` at once. The reactor must therefore stay declared before `loop`.
  usys::usys_ptr<usys::usys_reactor> r = usys::make<usys::usys_reactor>();
  std::thread loop{[this] { r->run(); }};
  usys::usys_ptr<recording_session> session = usys::make<recording_session>();
  usys::usys_ptr<gep_transceiver_tcp> t = usys::make<gep_transceiver_tcp>(r.get(), 64, 65536);
  int raw = -1;

  session_pair() {
    int fds[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    raw = fds[1];
    // The owner is set before the socket is attached, so the session is in place before bytes can
    // arrive. `fds[0]` goes to the transceiver, while `raw` stays with the test as the far end.
    t->set_owner(usys::usys_ptr<usys::usys_smartptr_mtbase>(static_cast<gep_session_context*>(session.get())));
    t->attach(fds[0]);
  }
  ~session_pair() {
    // The loop is stopped and joined first. After that no handler can run while the owner is
    // released, the reactor shut down and the far end closed.
    r->post_stop();
    loop.join();
    t->set_owner(nullptr);
    r->shutdown();
    ::close(raw);
  }
  void put(const std::vector<uint8_t>& f) { ubotest::write_all(raw, f.data(), f.size()); }
  bool wait(size_t n) {
    return ubotest::relay_network::wait_for([&] { return session->count() >= n; }, 5000);
  }
};

// Builds a frame as the peer would send it. The body length is left out of the header here because
// `build_frame` gets the size as an argument.
std::vector<uint8_t> frame(uint16_t magic, uint16_t type, uint16_t seq, const std::string& body, uint16_t flag = 0) {
  gep_header h;
  h.magic = magic;
  h.type = type;
  h.seq = seq;
  h.compress = flag;
  return build_frame(h, reinterpret_cast<const uint8_t*>(body.data()), body.size());
}

}  // namespace

TEST(UboSessionContext, RequestsOfEveryFormAreDispatched) {
  session_pair p;
  std::string big(6000, 'z');
  p.put(frame(magic_short, 0xFF02, 1, ""));
  p.put(frame(magic_ge, 0xFF04, 2, "long GE"));
  p.put(frame(magic_vr, 0xFF04, 3, "long VR"));
  p.put(frame(magic_short, 0xFF04, 4, big, compress_snappy));
  p.put(frame(magic_short, 0xFF04, 5, big, compress_bzip2));
  auto bad = frame(magic_short, 0xFF04, 6, big, compress_snappy);
  bad[13] ^= 1;  // stated length off by one
  p.put(bad);
  ASSERT_TRUE(p.wait(6));
  EXPECT_EQ(p.session->at(0).body, "");
  EXPECT_TRUE(p.session->at(0).request);
  EXPECT_EQ(p.session->at(1).body, "long GE");
  EXPECT_EQ(p.session->at(2).body, "long VR");
  EXPECT_EQ(p.session->at(3).body, big);
  EXPECT_EQ(p.session->at(4).body, big);
  // A body that can't be decompressed is still dispatched, but without a block, and the connection
  // stays open. The frame's own length was right, so the stream is still in step.
  EXPECT_FALSE(p.session->at(5).has_block);
  EXPECT_EQ(p.t->state(), usys::st_connected);

  // A long header with another magic closes the connection once it has arrived.
  auto alien = frame(magic_ge, 0xFF04, 7, "x");
  alien[0] = 'X';
  alien[1] = 'X';
  p.put(alien);
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return p.t->state() == usys::st_closed; }));
  // The frame with the foreign magic must not reach the session, so the count stays at the six
  // messages from before.
  EXPECT_EQ(p.session->count(), 6u);
}

TEST(UboSessionContext, PayloadsWrittenFromTheirChunkBlockAreTheFramesOfTheirRecords) {
  // Chunks leave from their own block behind a separate header and record:
  // what arrives must be the very frames a copied record would give, also
  // when the socket takes them in pieces and when the session compresses.
  for (int compress : {-1, int(compress_snappy)}) {
    session_pair p;
    p.session->default_compress = compress;
    auto ctx = usys::make<gep_packet_context>();
    ctx->transceiver = p.t;
    int small = 4096;  // the socket takes a few frames at a time, often a part of one
    setsockopt(p.t->socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::vector<uint8_t> source(1 << 20);
    // With `i * 7` alone the bytes would repeat every 256, and chunks starting at multiples of
    // 2048 would look alike. The added `i / 509` shifts the pattern along the source, so swapped
    // chunks can be told apart.
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + i / 509);
    usys::block_ptr whole = usys::make_block(source.data(), source.size());
    std::vector<MSG_PAYLOAD_REQ_REC> sent;
    std::string wire;
    // The far end has to be drained while sending goes on, or the small socket buffer would fill
    // up and the queue never empty. `wire` belongs to this thread until the join below.
    std::thread reader([&] {
      char buf[1000];
      ssize_t n;
      while ((n = ::recv(p.raw, buf, sizeof buf, 0)) > 0) wire.append(buf, size_t(n));
    });
    for (uint32_t seq = 0; seq * 2048 < source.size(); ++seq) {
      // Lengths go 2048, 2047, 2046 and round again, so frame boundaries don't settle into a fixed
      // step. The chunks are 512 in number.
      size_t at = size_t(seq) * 2048, len = std::min<size_t>(2048 - seq % 3, source.size() - at);
      usys::block_ptr chunk = usys::make_view(whole, at, len);
      MSG_PAYLOAD_REQ_REC rec;
      rec.link = {0x11, 0x22, 0x3344, 0x5566};
      rec.payload.sequence = seq;
      rec.payload.receive_next = seq / 2;
      rec.payload.data = {chunk->rd_ptr(), chunk->length()};
      // Sending is faster than the narrowed socket, so each chunk waits until the transceiver has
      // room. Otherwise a send could be refused and the comparison would lack a frame.
      ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return p.t->has_room(1); }));
      ASSERT_EQ(pack_and_send_payload(*p.session, rec, chunk, usys::usys_ptr<gep_packet_context>(ctx.get()), -1), 0);
      // The stored record keeps its pointer to the chunk's bytes. They are compared after the
      // loop, which works because `whole` lives until then.
      sent.push_back(rec);
    }
    ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return p.t->queued() == 0; }));
    ::shutdown(p.raw, SHUT_WR);
    // Closing only after the queue is empty keeps the last frames from being lost. The close is
    // posted so that it runs on the reactor's loop, and it ends the reader, whose `recv` then
    // returns 0.
    p.r->post(usys::make_task([&] { p.t->close(); }), true);
    reader.join();

    // The stream has no boundaries of its own, so each frame's length leads to the next one. A
    // single wrong length would throw off the frames after it, and the final check finds bytes
    // left over.
    size_t at = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      auto* f = reinterpret_cast<const uint8_t*>(wire.data()) + at;
      long flen = frame_length(f, wire.size() - at);
      ASSERT_GT(flen, 0) << i;
      gep_header h;
      int hlen = decode_header(f, size_t(flen), h);
      ASSERT_GT(hlen, 0);
      EXPECT_EQ(h.compress, compress == -1 ? compress_none : uint16_t(compress));
      usys::block_ptr msg;
      ASSERT_EQ(decompress_frame(h, usys::make_block(f, size_t(flen)), size_t(hlen), msg), 0);
      MSG_PAYLOAD_REQ_REC got;
      ASSERT_EQ(decode(msg->rd_ptr() + hlen, msg->length() - size_t(hlen), got), 0) << i;
      EXPECT_EQ(got.payload.sequence, sent[i].payload.sequence);
      EXPECT_EQ(got.payload.receive_next, sent[i].payload.receive_next);
      EXPECT_EQ(got.link.aid, sent[i].link.aid);
      ASSERT_EQ(got.payload.data.size, sent[i].payload.data.size);
      EXPECT_EQ(std::memcmp(got.payload.data.data, sent[i].payload.data.data, got.payload.data.size), 0) << i;
      at += size_t(flen);
    }
    EXPECT_EQ(at, wire.size());
  }
}

TEST(UboSessionContext, AnswersFindTheirRequestsAndTimeOutOtherwise) {
  // The clock is replaced before the loop starts and restored only after the inner block has
  // destroyed the pair and joined its thread, so the source doesn't change under a running loop.
  usys::set_tick_source(fake_tick);
  {
    session_pair p;
    auto send = [&](const std::string& body) {
      auto ctx = usys::make<gep_response_context>();
      ctx->transceiver = p.t;
      // The block has ten free bytes in front of the body for the short header, and `send` is told
      // the length of the body alone.
      size_t hlen = short_header;
      auto b = usys::make<usys::usys_data_block>(hlen + body.size());
      std::memcpy(b->base() + hlen, body.data(), body.size());
      return p.session->send(0xFF02, usys::usys_ptr<gep_packet_context>(ctx.get()), b, body.size(), 0);
    };
    ASSERT_EQ(send(""), 0);
    ASSERT_EQ(send(std::string(5000, 'b')), 0);  // over 4096 bytes: bzip2 by default
    uint8_t h1[10], h2[10];
    ASSERT_TRUE(ubotest::read_exact(p.raw, h1, 10));
    EXPECT_EQ(h1[1] & 0x0F, 0);  // an empty body goes plain
    ASSERT_TRUE(ubotest::read_exact(p.raw, h2, 10));
    EXPECT_EQ(h2[1] & 0x0F, compress_bzip2);
    // The length in the header is that of the compressed body, which is what follows on the wire.
    // It has to be read off completely, or the next header would be looked for in the middle of
    // it.
    std::vector<uint8_t> rest(size_t(h2[5]) << 16 | size_t(h2[6]) << 8 | h2[7]);
    ASSERT_TRUE(ubotest::read_exact(p.raw, rest.data(), rest.size()));
    uint16_t seq1 = uint16_t(h1[8] << 8 | h1[9]), seq2 = uint16_t(h2[8] << 8 | h2[9]);
    EXPECT_EQ(seq2, uint16_t(seq1 + 1));

    p.put(frame(magic_short, 0xFF03, uint16_t(seq1 + 100), ""));  // matches nothing: dropped
    p.put(frame(magic_short, 0xFF05, seq1, ""));                  // wrong type: dropped with its request
    p.put(frame(magic_short, 0xFF03, seq2, "answer"));
    // The three answers arrive in order on one stream. If the first message dispatched is
    // "answer", the two before it were dropped without a dispatch.
    ASSERT_TRUE(p.wait(1));
    EXPECT_EQ(p.session->at(0).body, "answer");
    EXPECT_EQ(p.session->at(0).result, answered);
    EXPECT_FALSE(p.session->at(0).request);

    // Past 65535 the numbers wrap to 0 and answers still find their requests.
    p.session->skip_to(65534);
    // After 65534 the sends carry 65535, 0 and 1. One message has been dispatched before, so round
    // `i` waits for `2 + i` messages and looks at index `1 + i`.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(send("w"), 0);
      uint8_t h[11];
      ASSERT_TRUE(ubotest::read_exact(p.raw, h, 11));
      uint16_t seq = uint16_t(h[8] << 8 | h[9]);
      EXPECT_EQ(seq, uint16_t(65535 + i));
      p.put(frame(magic_short, 0xFF03, seq, "wrapped"));
      ASSERT_TRUE(p.wait(size_t(2 + i)));
      EXPECT_EQ(p.session->at(size_t(1 + i)).body, "wrapped");
    }

    ASSERT_EQ(send("late"), 0);
    // Only "late" is waiting: the first request went with its wrongly typed answer, and the others
    // were answered.
    EXPECT_EQ(p.session->pending_count(), 1u);
    // Moves the clock far enough for the request to expire without real waiting. The loop must
    // then be woken to notice it, as nothing arrives on the socket. The expiry is the fifth
    // dispatch, after one answer and three wrapped ones.
    fake_now += 31000;
    p.r->wake();
    ASSERT_TRUE(p.wait(5));
    EXPECT_EQ(p.session->at(4).result, timed_out);
    EXPECT_FALSE(p.session->at(4).has_block);
    EXPECT_EQ(p.session->pending_count(), 0u);
  }
  usys::set_tick_source(nullptr);
}
