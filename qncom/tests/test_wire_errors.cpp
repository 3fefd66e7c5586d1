// Malformed frames give a clear error and never crash; the stream decoder
// cuts frames at any split and stops for good after an error.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "RecordFill.h"
#include "records/Records.h"

using namespace records;

namespace {

std::vector<uint8_t> chatFrame() {
  MSG_KTV_MESSEGE_REQ chat;
  chat.senderId = 1;
  chat.senderName = u"ab";
  chat.message = u"hello";
  chat.titles.resize(1);
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeFrame({E_MSG_KTV_MESSEGE_REQ}, &chat, out).ok());
  return out;
}

void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Offsets inside the chat frame above: body starts after prefix and header;
// ids 16 bytes, time and kind 8, then the sender name's count.
constexpr size_t kBody = kFramePrefixSize + kFrameHeaderSize;
constexpr size_t kNameCount = kBody + 24;

}  // namespace

TEST(WireErrors, MalformedFramesTable) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    WireError expected;
  };
  const std::vector<Case> cases = {
      {"huge length", [](auto& b) { putU32(b, 0, 0xFFFFFFF0u); }, WireError::FrameTooLarge},
      {"length below header", [](auto& b) { putU32(b, 0, 10); }, WireError::FrameTooShort},
      {"length beyond the bytes", [](auto& b) { putU32(b, 0, uint32_t(b.size())); }, WireError::Truncated},
      {"truncated body",
       [](auto& b) {
         b.resize(b.size() - 3);
         putU32(b, 0, uint32_t(b.size() - kFramePrefixSize));
       },
       WireError::Truncated},
      {"text count past end", [](auto& b) { putU32(b, kNameCount, 0x7FFFFFFF); }, WireError::CountPastEnd},
      {"list count past end",
       [](auto& b) {
         // The title list's count: after the two texts "ab" and "hello".
         putU32(b, kNameCount + 4 + 4 + 4 + 10, 1000000);
       },
       WireError::CountPastEnd},
      {"unpaired high surrogate",
       [](auto& b) {
         b[kNameCount + 4 + 2] = 0x00;
         b[kNameCount + 4 + 3] = 0xD8;
       },
       WireError::InvalidText},
      {"lone low surrogate",
       [](auto& b) {
         b[kNameCount + 4] = 0x01;
         b[kNameCount + 4 + 1] = 0xDC;
       },
       WireError::InvalidText},
      {"unknown type", [](auto& b) { putU32(b, 4, 300); }, WireError::UnknownType},
      {"event code on the wire", [](auto& b) { putU32(b, 4, RVCOM_EVT_CLOSE); }, WireError::UnknownType},
      {"body longer than its record",
       [](auto& b) {
         b.push_back(0);
         putU32(b, 0, uint32_t(b.size() - kFramePrefixSize));
       },
       WireError::TrailingBytes},
      {"type 0 with a body", [](auto& b) { putU32(b, 4, 0); }, WireError::TrailingBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = chatFrame();
    c.damage(bytes);
    DecodedFrame frame;
    WireStatus s = DecodeFrame(bytes.data(), bytes.size(), frame);
    EXPECT_EQ(s.code, c.expected) << WireErrorName(s.code) << ": " << s.message;
    EXPECT_FALSE(s.message.empty());
    EXPECT_FALSE(frame.record);

    // The stream decoder reports the same frame as an error too.
    FrameAssembler stream;
    stream.append(bytes.data(), bytes.size());
    WireStatus ss;
    auto next = stream.next(frame, ss);
    if (c.expected == WireError::Truncated && std::string(c.what) == "length beyond the bytes") {
      EXPECT_EQ(next, FrameAssembler::Next::NeedMore);  // waits for the rest
    } else {
      EXPECT_EQ(next, FrameAssembler::Next::Error);
      EXPECT_EQ(ss.code, c.expected);
      // The stream stays failed and keeps its first reason.
      EXPECT_EQ(stream.next(frame, ss), FrameAssembler::Next::Error);
      EXPECT_EQ(ss.code, c.expected);
    }
  }
}

TEST(WireErrors, RandomBytesNeverCrash) {
  std::mt19937 rng(12345);
  const auto valid = chatFrame();
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> bytes;
    if (i % 2 == 0) {
      bytes.resize(rng() % 96);
      for (auto& b : bytes) b = uint8_t(rng());
    } else {
      // A valid frame with a few bytes flipped reaches deeper paths.
      bytes = valid;
      for (int k = 0; k < 3; ++k) bytes[kFramePrefixSize + rng() % (bytes.size() - 4)] = uint8_t(rng());
    }
    DecodedFrame frame;
    WireStatus s = DecodeFrame(bytes.data(), bytes.size(), frame);
    if (!s.ok()) {
      EXPECT_FALSE(s.message.empty());
    }
  }
}

TEST(WireErrors, StreamCutsFramesAtAnySplit) {
  auto bytes = chatFrame();
  MSG_KTV_LOGIN_RES login;
  records::testing::FillRecord(login);
  ASSERT_TRUE(EncodeFrame({E_MSG_KTV_LOGIN_RES, 3}, &login, bytes).ok());

  for (size_t chunk : {size_t(1), size_t(7), bytes.size()}) {
    FrameAssembler stream;
    std::vector<uint32_t> types;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      stream.append(bytes.data() + at, std::min(chunk, bytes.size() - at));
      DecodedFrame frame;
      WireStatus s;
      while (stream.next(frame, s) == FrameAssembler::Next::Frame) types.push_back(frame.head.type);
      ASSERT_TRUE(s.ok()) << s.message;
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{E_MSG_KTV_MESSEGE_REQ, E_MSG_KTV_LOGIN_RES}));
    EXPECT_EQ(stream.buffered(), 0u);
  }
}

TEST(WireErrors, MaximumFrameSizeIsEnforcedBeforeBuffering) {
  FrameAssembler stream(1024);
  std::vector<uint8_t> prefix(4);
  putU32(prefix, 0, 1025);
  stream.append(prefix.data(), prefix.size());
  DecodedFrame frame;
  WireStatus s;
  EXPECT_EQ(stream.next(frame, s), FrameAssembler::Next::Error);
  EXPECT_EQ(s.code, WireError::FrameTooLarge);
}

namespace {

// The first unit that breaks UTF-16, the slow obvious way.
size_t firstBadUnit(const std::u16string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (low) return i;
    if (high) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return i;
      ++i;
    }
  }
  return std::u16string::npos;
}

}  // namespace

// Texts are checked many units at a time: a surrogate anywhere (first unit,
// last unit, across a group's edge, in the short tail) and a text at an odd
// byte must all give what the unit-by-unit rule gives, encoding and decoding.
TEST(WireErrors, TextCheckAtEveryPositionAndAlignment) {
  struct Mark {
    const char* what;
    std::u16string units;  // put at position k
  };
  const std::vector<Mark> marks = {
      {"pair", u"\xD83D\xDE00"},          {"lone high", u"\xD800"},       {"lone low", u"\xDC00"},
      {"reversed pair", u"\xDE00\xD83D"}, {"two highs", u"\xD83D\xD83D"}, {"near misses", u"\xD7FF\xE000"},
  };
  for (size_t len = 1; len <= 40; ++len) {
    for (const auto& mark : marks) {
      for (size_t k = 0; k + 1 <= len; ++k) {
        std::u16string text(len, u'a');
        for (size_t j = 0; j < mark.units.size() && k + j < len; ++j) text[k + j] = mark.units[j];
        const size_t bad = firstBadUnit(text);
        SCOPED_TRACE(std::string(mark.what) + " len " + std::to_string(len) + " at " + std::to_string(k));

        MSG_KTV_MESSEGE_REQ chat;
        chat.senderName = text;
        std::vector<uint8_t> out;
        WireStatus s = EncodeFrame({E_MSG_KTV_MESSEGE_REQ}, &chat, out);
        if (bad == std::u16string::npos) {
          ASSERT_TRUE(s.ok()) << s.message;
          // What was sent reads back unit for unit (a long text is checked
          // as it is copied).
          DecodedFrame back;
          ASSERT_TRUE(DecodeFrame(out.data(), out.size(), back).ok());
          EXPECT_EQ(static_cast<MSG_KTV_MESSEGE_REQ&>(*back.record).senderName, text);
        } else {
          ASSERT_EQ(s.code, WireError::InvalidText);
          EXPECT_NE(s.message.find("unit " + std::to_string(bad)), std::string::npos) << s.message;
          EXPECT_TRUE(out.empty());
        }

        // Decode the same units, from an even and from an odd address.
        chat.senderName = std::u16string(len, u'a');
        out.clear();
        ASSERT_TRUE(EncodeFrame({E_MSG_KTV_MESSEGE_REQ}, &chat, out).ok());
        for (size_t i = 0; i < len; ++i) {
          out[kNameCount + 4 + 2 * i] = uint8_t(text[i]);
          out[kNameCount + 4 + 2 * i + 1] = uint8_t(text[i] >> 8);
        }
        const size_t bodySize = out.size() - kBody;
        for (size_t shift : {0, 1}) {
          std::vector<uint8_t> moved(bodySize + 1);
          std::memcpy(moved.data() + shift, out.data() + kBody, bodySize);
          std::unique_ptr<MsgRecord> rec;
          WireStatus d = DecodeBody(E_MSG_KTV_MESSEGE_REQ, moved.data() + shift, bodySize, rec);
          if (bad == std::u16string::npos) {
            ASSERT_TRUE(d.ok()) << d.message;
            EXPECT_EQ(static_cast<MSG_KTV_MESSEGE_REQ&>(*rec).senderName, text);
          } else {
            ASSERT_EQ(d.code, WireError::InvalidText) << d.message;
            EXPECT_NE(d.message.find("unit " + std::to_string(bad)), std::string::npos) << d.message;
            EXPECT_FALSE(rec);
          }
        }

        // The same units as the last member of a body that ends with them,
        // in a buffer of exactly its size: short texts there are checked
        // with the bytes before them.
        MSG_KTV_CHANGE_NOTIFY notice;
        notice.value = std::u16string(len, u'a');
        out.clear();
        ASSERT_TRUE(EncodeFrame({E_MSG_KTV_CHANGE_NOTIFY}, &notice, out).ok());
        std::vector<uint8_t> tail(out.begin() + ptrdiff_t(kBody), out.end());
        for (size_t i = 0; i < len; ++i) {
          tail[tail.size() - 2 * len + 2 * i] = uint8_t(text[i]);
          tail[tail.size() - 2 * len + 2 * i + 1] = uint8_t(text[i] >> 8);
        }
        std::unique_ptr<MsgRecord> rec;
        WireStatus d = DecodeBody(E_MSG_KTV_CHANGE_NOTIFY, tail.data(), tail.size(), rec);
        if (bad == std::u16string::npos) {
          ASSERT_TRUE(d.ok()) << d.message;
          EXPECT_EQ(static_cast<MSG_KTV_CHANGE_NOTIFY&>(*rec).value, text);
        } else {
          ASSERT_EQ(d.code, WireError::InvalidText) << d.message;
          EXPECT_NE(d.message.find("unit " + std::to_string(bad)), std::string::npos) << d.message;
          EXPECT_FALSE(rec);
        }
      }
    }
  }
}
