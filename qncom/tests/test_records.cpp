// Records of every type through the field-list codec, deep copies and the
// copy rule a received message follows.

#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "RecordFill.h"
#include "records/Records.h"

using namespace records;
using records::testing::FillRecord;

namespace {

std::vector<uint8_t> encodeOrDie(const FrameHead& head, const MsgRecord* rec) {
  std::vector<uint8_t> out;
  WireStatus s = EncodeFrame(head, rec, out);
  EXPECT_TRUE(s.ok()) << s.message;
  return out;
}

}  // namespace

TEST(Records, EveryTypeRoundTripsFilled) {
  ASSERT_FALSE(AllRecordTypes().empty());
  for (const RecordTypeInfo* info : AllRecordTypes()) {
    SCOPED_TRACE(info->typeName);
    auto rec = info->create();
    ASSERT_EQ(rec->msgType(), info->type);
    FillRecord(*rec);

    FrameHead head;
    head.type = info->type;
    head.result = -0x7FFF0001;
    head.cookie = 0x1122334455667788ull;
    head.context = {0x5A, 7, 0xDEADBEEF};
    const auto bytes = encodeOrDie(head, rec.get());

    DecodedFrame frame;
    WireStatus s = DecodeFrame(bytes.data(), bytes.size(), frame);
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(frame.head.type, head.type);
    EXPECT_EQ(frame.head.result, head.result);
    EXPECT_EQ(frame.head.cookie, head.cookie);
    EXPECT_EQ(frame.head.context, head.context);
    ASSERT_TRUE(frame.record);
    EXPECT_TRUE(frame.record->sameAs(*rec)) << DescribeRecord(*frame.record) << "\n" << DescribeRecord(*rec);
    // A filled record differs from an empty one unless it has no members.
    auto blank = info->create();
    std::vector<uint8_t> blankBody;
    EncodeFrame(head, blank.get(), blankBody);
    if (blankBody.size() > kFramePrefixSize + kFrameHeaderSize) {
      EXPECT_FALSE(blank->sameAs(*rec));
    }
  }
}

// A frame is sized first and then written without a room check per value:
// for every type, with lists of none, one and several elements, the size
// given is the body the writer makes, and the frame is the writer's byte
// for byte, also when appended after bytes already in the buffer.
TEST(Records, SizedEncodingIsTheWritersByteForByte) {
  for (const RecordTypeInfo* info : AllRecordTypes()) {
    for (size_t listSize : {0, 1, 3}) {
      SCOPED_TRACE(std::string(info->typeName) + " lists of " + std::to_string(listSize));
      auto rec = info->create();
      FillRecord(*rec, listSize);
      const FrameHead head{info->type, -5, 0x0102030405060708ull, {0x5A, 3, 0xCAFEF00D}};

      std::vector<uint8_t> byWriter = {0xEE, 0xEE, 0xEE};
      {
        WireWriter w(byWriter);
        w.frameHead(head.type, uint32_t(head.result), head.cookie, head.context);
        rec->encode(w);
        ASSERT_TRUE(w.ok()) << w.status().message;
      }
      const size_t body = byWriter.size() - 3 - kFramePrefixSize - kFrameHeaderSize;
      const uint32_t length = uint32_t(kFrameHeaderSize + body);
      std::memcpy(byWriter.data() + 3, &length, 4);  // little-endian machines only run this
      EXPECT_EQ(rec->wireSize(), body);

      std::vector<uint8_t> sized = {0xEE, 0xEE, 0xEE};
      ASSERT_TRUE(EncodeFrame(head, rec.get(), sized).ok());
      EXPECT_EQ(sized, byWriter);
    }
  }
}

// A text that is not valid UTF-16 deep in a list is found by the write pass
// (short and long texts alike): the error is the writer's, naming the unit,
// and the bytes already in the buffer are left as they were.
TEST(Records, InvalidTextInAListLeavesTheBufferAsItWas) {
  const std::vector<uint8_t> before = {1, 2, 3, 4, 5};
  struct Case {
    std::u16string text;
    size_t badUnit;
  };
  for (const Case& c : {Case{u"ab\xDC00", 2}, Case{std::u16string(20, u'x') + char16_t(0xD800), 20}}) {
    for (size_t at : {0, 1}) {
      MSG_KTV_MESSEGE_REQ chat;
      chat.message = std::u16string(30, u'm');
      chat.titles.resize(2);
      chat.extras.resize(2);
      chat.extras[at].value = c.text;
      std::vector<uint8_t> out = before;
      const WireStatus s = EncodeFrame({E_MSG_KTV_MESSEGE_REQ}, &chat, out);
      EXPECT_EQ(s.code, WireError::InvalidText);
      EXPECT_NE(s.message.find("unit " + std::to_string(c.badUnit)), std::string::npos) << s.message;
      EXPECT_EQ(out, before);
    }
  }
}

TEST(Records, CopiesAreDeepAndIndependent) {
  for (const RecordTypeInfo* info : AllRecordTypes()) {
    SCOPED_TRACE(info->typeName);
    auto original = info->create();
    FillRecord(*original);
    auto copy = original->clone();
    const auto before = encodeOrDie({info->type}, copy.get());

    // Overwrite every member of the original, then drop it.
    FillRecord(*original, 3);
    original.reset();
    EXPECT_EQ(encodeOrDie({info->type}, copy.get()), before);
  }
}

TEST(Records, CopyRuleOnReceipt) {
  // A result-only answer keeps its result.
  MSG_KTV_ONLINESTATE_RES online;
  online.result = -5;
  auto c = CopyRecord(E_MSG_KTV_ONLINESTATE_RES, &online);
  ASSERT_TRUE(c);
  EXPECT_EQ(static_cast<MSG_KTV_ONLINESTATE_RES&>(*c).result, -5);

  // A type without members still reaches its owner with a record.
  MSG_CONTACT_ADDLIST_REQ addList;
  EXPECT_TRUE(CopyRecord(E_MSG_CONTACT_ADDLIST_REQ, &addList));

  // Forwarded requests keep every member, the closed-media bits included.
  MSG_KTV_WATCHMIC_REQ watch;
  watch.srcid = 0x123456789ALL;
  watch.closedMedia = 6;
  auto w = CopyRecord(E_MSG_KTV_WATCHMIC_REQ, &watch);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->sameAs(watch));

  // Requests only a client sends, type 0 and codes outside the catalogue
  // come without a record.
  MSG_NEGOTIATE_REQ negotiate;
  EXPECT_FALSE(CopyRecord(E_MSG_NEGOTIATE_REQ, &negotiate));
  EXPECT_FALSE(CopyRecord(E_MSG_NONE_REQ, nullptr));
  EXPECT_FALSE(CopyRecord(300, &online));
  // A record of another type is not copied under a wrong code.
  EXPECT_FALSE(CopyRecord(E_MSG_KTV_SETMIC_RES, &online));

  // The room login answer with empty lists copies to empty lists.
  MSG_KTV_LOGIN_RES login;
  auto l = CopyRecord(E_MSG_KTV_LOGIN_RES, &login);
  ASSERT_TRUE(l);
  auto& lc = static_cast<MSG_KTV_LOGIN_RES&>(*l);
  EXPECT_TRUE(lc.text4.empty() && lc.times.empty() && lc.intervals.empty() && lc.userGroups.empty() &&
              lc.params.empty() && lc.platforms.empty() && lc.micQueue.empty() && lc.rooms.empty() &&
              lc.list112.empty() && lc.songs.empty() && lc.posts.empty() && lc.ranks.empty());
}

TEST(Records, CatalogueIsCovered) {
  const uint32_t codes[] = {
      16,  17,  18,  19,  22,  23,  24,   25,   28,   29,   32,   34,   35,   36,   37,   38,   39,  48,  129, 256, 257,
      258, 259, 261, 262, 263, 264, 265,  266,  267,  268,  269,  270,  271,  272,  273,  274,  275, 276, 278, 279, 280,
      281, 282, 283, 285, 286, 287, 288,  289,  290,  291,  292,  293,  294,  295,  296,  298,  299, 302, 303, 304, 305,
      306, 307, 308, 309, 310, 311, 312,  313,  314,  315,  316,  317,  318,  319,  320,  321,  322, 323, 326, 327, 328,
      329, 332, 333, 334, 335, 336, 337,  338,  339,  340,  341,  342,  343,  344,  345,  768,  769, 770, 771, 772, 773,
      774, 775, 776, 777, 778, 779, 1024, 1025, 1036, 1280, 1281, 1282, 1284, 1286, 1287, 1288, 1289};
  for (uint32_t code : codes) {
    const RecordTypeInfo* info = FindRecordType(code);
    ASSERT_TRUE(info) << code;
    EXPECT_EQ(CreateRecord(code)->msgType(), code);
    EXPECT_EQ(MsgTypeName(code), info->typeName);
  }
  EXPECT_EQ(MsgTypeName(2), "RVCOM_EVT_CLOSE");
  EXPECT_EQ(MsgTypeName(279), "E_MSG_KTV_UPMIC_RES");
  EXPECT_EQ(MSG_SERVICE_RES::MSG_TYPE, 129u);
  EXPECT_FALSE(CreateRecord(0));
  EXPECT_FALSE(CreateRecord(300));
}

TEST(Records, UserIdsStaySixtyFourBit) {
  MSG_KTV_MESSEGE_REQ chat;
  chat.senderId = 0x7FFFFFFFFFFFFFF0LL;
  chat.targetId = -2;
  chat.message = u"你好";
  const auto bytes = encodeOrDie({E_MSG_KTV_MESSEGE_REQ}, &chat);
  DecodedFrame frame;
  ASSERT_TRUE(DecodeFrame(bytes.data(), bytes.size(), frame).ok());
  auto& back = static_cast<MSG_KTV_MESSEGE_REQ&>(*frame.record);
  EXPECT_EQ(back.senderId, 0x7FFFFFFFFFFFFFF0LL);
  EXPECT_EQ(back.targetId, -2);
  EXPECT_EQ(back.message, u"你好");
}

TEST(Records, NullRecordSendsEmptyBodyAndTypeZeroHasNone) {
  // An answer sent without a body, under a request's header.
  auto bytes = encodeOrDie({E_MSG_KTV_RESCHEDULE_RES, 0, 0, {0x5A, 0, 42}}, nullptr);
  EXPECT_EQ(bytes.size(), kFramePrefixSize + kFrameHeaderSize);
  DecodedFrame frame;
  ASSERT_TRUE(DecodeFrame(bytes.data(), bytes.size(), frame).ok());
  EXPECT_EQ(frame.head.context.value, 42u);
  ASSERT_TRUE(frame.record);

  bytes = encodeOrDie({E_MSG_NONE_REQ}, nullptr);
  ASSERT_TRUE(DecodeFrame(bytes.data(), bytes.size(), frame).ok());
  EXPECT_FALSE(frame.record);
}

TEST(Records, EncodeRefusesWhatThePeerWouldReject) {
  std::vector<uint8_t> out;
  MSG_KTV_MESSEGE_REQ chat;
  chat.message = std::u16string(u"ab") + char16_t(0xD800);
  EXPECT_EQ(EncodeFrame({E_MSG_KTV_MESSEGE_REQ}, &chat, out).code, WireError::InvalidText);
  EXPECT_EQ(EncodeFrame({E_MSG_KTV_MESSEGE_RES}, &chat, out).code, WireError::TypeMismatch);
  EXPECT_EQ(EncodeFrame({300}, nullptr, out).code, WireError::UnknownType);
  chat.message.assign(2000, u'x');
  EXPECT_EQ(EncodeFrame({E_MSG_KTV_MESSEGE_REQ}, &chat, out, 1000).code, WireError::FrameTooLarge);
  EXPECT_TRUE(out.empty());
}

TEST(Records, DescribeNamesMembers) {
  MSG_KTV_DOWNMIC_REQ down;
  down.targetid = 5;
  down.sourceid = 6;
  EXPECT_EQ(DescribeRecord(down), "E_MSG_KTV_DOWNMIC_REQ{targetid=5, sourceid=6}");
  MSG_KTV_CHANGE_NOTIFY change;
  change.key = u"a\"房";
  change.userId = -1;
  EXPECT_EQ(DescribeRecord(change), "E_MSG_KTV_CHANGE_NOTIFY{key=\"a\\\"房\", userId=-1, value=\"\"}");
  // Digests and session keys stay out of log lines.
  MSG_CHGPWD_REQ pwd;
  pwd.oldDigest = u"0123456789abcdef";
  EXPECT_EQ(DescribeRecord(pwd).find("0123"), std::string::npos);
}

namespace {

// Checks the smallest size of every list element type met inside a record,
// nested lists included.
struct ElementSizeChecker {
  template <class E>
  void element() {
    std::vector<uint8_t> bytes;
    {
      WireWriter w(bytes);
      records::detail::encodeValue(w, E{});
    }
    EXPECT_EQ(records::detail::minWireSize<E>(), std::max<size_t>(bytes.size(), 1)) << typeid(E).name();
  }
};

}  // namespace

// The smallest size of each element, worked out at compile time to bound
// list counts, is the encoding of an empty value; and number-only elements
// copied as one block encode exactly as member by member.
TEST(Records, SmallestSizeIsTheEmptyEncoding) {
#define MORVIA_CHECK_MIN_SIZE(Name, copied)                                                     \
  {                                                                                             \
    const Name empty;                                                                           \
    std::vector<uint8_t> body;                                                                  \
    {                                                                                           \
      WireWriter w(body);                                                                       \
      empty.encode(w);                                                                          \
    }                                                                                           \
    EXPECT_EQ(records::detail::minWireSize<Name>(), std::max<size_t>(body.size(), 1)) << #Name; \
    ElementSizeChecker checker;                                                                 \
    records::testing::ForEachListElement<Name>(checker);                                        \
  }
  MORVIA_RECORD_TYPES(MORVIA_CHECK_MIN_SIZE)
#undef MORVIA_CHECK_MIN_SIZE

  IE_PLAIN64 plain;
  for (size_t i = 0; i < plain.words.size(); ++i) plain.words[i] = uint32_t(0x01020304u * (i + 1));
  ASSERT_TRUE(records::detail::isPlain<IE_PLAIN64>());
  std::vector<uint8_t> block, byMember;
  {
    WireWriter w(block);
    records::detail::encodeValue(w, std::vector<IE_PLAIN64>{plain, plain});
  }
  {
    WireWriter w(byMember);
    w.count(2);
    for (int n = 0; n < 2; ++n)
      for (uint32_t v : plain.words) w.u32(v);
  }
  EXPECT_EQ(block, byMember);
}
