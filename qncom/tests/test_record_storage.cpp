// Storage of decoded records: a record and its lists share blocks, and every
// part stays valid and can be freed on any thread, in any order.

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <typeinfo>
#include <utility>

#include "RecordFill.h"
#include "records/Records.h"

using namespace records;

namespace {

// A fresh value made by its constructor alone (what the decoder does for
// records and list elements) equals a value-initialised one: no member is
// left without its initialiser.
template <class T>
void expectConstructorSetsEveryMember() {
  alignas(T) unsigned char buf[sizeof(T)];
  std::memset(buf, 0xA5, sizeof buf);
  T* made = ::new (static_cast<void*>(buf)) T;
  const T cleared{};
  EXPECT_TRUE(*made == cleared) << typeid(T).name();
  made->~T();
}

struct ConstructorChecker {
  template <class E>
  void element() {
    if constexpr (std::is_class_v<E>) expectConstructorSetsEveryMember<E>();
  }
};

std::vector<uint8_t> encodeFilled(const RecordTypeInfo& info, size_t listSize) {
  auto rec = info.create();
  records::testing::FillRecord(*rec, listSize);
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeFrame({info.type}, rec.get(), out).ok());
  return out;
}

MSG_KTV_LOGIN_RES makeLogin(size_t users) {
  MSG_KTV_LOGIN_RES login;
  records::testing::Filler filler;
  filler.fill(login);
  login.userGroups.assign(1, {});
  login.userGroups[0].resize(users);
  for (auto& user : login.userGroups[0]) {
    filler.listSize = 1 + users % 3;
    filler.fill(user);
  }
  return login;
}

std::unique_ptr<MSG_KTV_LOGIN_RES> decodeLogin(const std::vector<uint8_t>& bytes) {
  DecodedFrame frame;
  const WireStatus s = DecodeFrame(bytes.data(), bytes.size(), frame);
  EXPECT_TRUE(s.ok()) << s.message;
  return std::unique_ptr<MSG_KTV_LOGIN_RES>(static_cast<MSG_KTV_LOGIN_RES*>(frame.record.release()));
}

}  // namespace

TEST(RecordStorage, ConstructorGivesEveryMemberItsValue){
#define MORVIA_CHECK_CONSTRUCTOR(Name, copied)           \
  {                                                      \
    expectConstructorSetsEveryMember<Name>();            \
    ConstructorChecker checker;                          \
    records::testing::ForEachListElement<Name>(checker); \
  }
    MORVIA_RECORD_TYPES(MORVIA_CHECK_CONSTRUCTOR)
#undef MORVIA_CHECK_CONSTRUCTOR
}

// Lists moved out of a decoded record, grown or copied, outlive it; the
// record and its parts are freed on other threads in any order.
TEST(RecordStorage, PartsOutliveTheRecordAndFreeOnAnyThread) {
  const MSG_KTV_LOGIN_RES original = makeLogin(300);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(EncodeFrame({original.MSG_TYPE}, &original, bytes).ok());

  for (int round = 0; round < 20; ++round) {
    auto rec = decodeLogin(bytes);
    ASSERT_TRUE(rec);
    ASSERT_TRUE(*rec == original);

    // Taken out before the record goes, grown, copied.
    List<IE_USER> users = std::move(rec->userGroups[0]);
    List<IE_TEXTITEM> titles = std::move(users[7].titles);
    auto copy = rec->clone();
    users[3].items.push_back(users[3].items.front());

    std::thread freer([r = std::move(rec)]() mutable { r.reset(); });
    freer.join();

    ASSERT_EQ(users.size(), original.userGroups[0].size());
    EXPECT_TRUE(titles == original.userGroups[0][7].titles);
    EXPECT_TRUE(users[3].items.back() == original.userGroups[0][3].items.front());
    users[3].items.pop_back();
    users[7].titles = titles;
    EXPECT_TRUE(users == original.userGroups[0]);

    // The users leave on one thread, the copy on another.
    std::thread a([u = std::move(users)]() mutable { u = {}; });
    std::thread b([c = std::move(copy)]() mutable { c.reset(); });
    a.join();
    b.join();
  }
}

// A frame that fails halfway gives back what was already made for it, and the
// next frame decodes as usual.
TEST(RecordStorage, FailedDecodeLeavesNothingBehind) {
  for (const RecordTypeInfo* info : AllRecordTypes()) {
    SCOPED_TRACE(info->typeName);
    const auto bytes = encodeFilled(*info, 3);
    if (bytes.size() <= kFramePrefixSize + kFrameHeaderSize) continue;
    for (size_t cut : {size_t(1), size_t(5), (bytes.size() - kFramePrefixSize - kFrameHeaderSize) / 2}) {
      std::vector<uint8_t> bad(bytes.begin(), bytes.end() - ptrdiff_t(cut));
      const uint32_t length = uint32_t(bad.size() - kFramePrefixSize);
      std::memcpy(bad.data(), &length, 4);
      DecodedFrame frame;
      EXPECT_FALSE(DecodeFrame(bad.data(), bad.size(), frame).ok());
      EXPECT_FALSE(frame.record);
    }
    DecodedFrame frame;
    ASSERT_TRUE(DecodeFrame(bytes.data(), bytes.size(), frame).ok());
    auto again = info->create();
    records::testing::FillRecord(*again, 3);
    EXPECT_TRUE(frame.record->sameAs(*again));
  }
}
