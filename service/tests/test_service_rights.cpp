// The service checks microphone acts (278, 280, 298) and the address query
// (256) by the actor's own rights, the levels table the client uses, over
// real sockets: a table of acts by actor and target, among them a main
// manager against the room's owner; horns are limited to the composer's
// length and shouts to the levels the client offers them to.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Handshake.h"
#include "ServiceProcess.h"
#include "RoomMember.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

constexpr int kRoom = 5001;
constexpr int kOk = 0;
constexpr int kNoRight = static_cast<int>(0x8001001A);
constexpr int kNotPermitted = static_cast<int>(0x80010019);  // the client's "操作权限不足"
constexpr int kBadParameter = static_cast<int>(0x800A0008);

enum Who { kOwner, kMainManager, kTempManager, kDeputy, kHost, kMember, kRich, kTycoon };

struct Account {
  TestAccount login;
  int level;       // room level code of the account
  int staff;       // room level code in the room; 0: none
  int level2 = 0;  // site-wide level code
};

// The owner, a main manager, a temporary manager and a deputy by the room's
// staff; a one-star host (site-wide too: one the owner may appoint), a
// registered member, a rich man and a tycoon by their own level.
const Account kAccounts[] = {
    {{31001, "owner", "pw-owner"}, 100, 1400}, {{31002, "main", "pw-main"}, 100, 1200},
    {{31003, "temp", "pw-temp"}, 100, 900},    {{31004, "deputy", "pw-deputy"}, 100, 1300},
    {{31005, "host", "pw-host"}, 300, 0, 300}, {{31006, "member", "pw-member"}, 100, 0},
    {{31007, "rich", "pw-rich"}, 1600, 0},     {{31008, "tycoon", "pw-tycoon"}, 1000, 0},
};

std::string RightsSeed() {
  std::ostringstream s;
  s << R"({"accounts": [)";
  bool first = true;
  for (const Account& a : kAccounts) {
    s << (first ? "" : ",") << R"({"id": )" << a.login.id << R"(, "account": ")" << a.login.account
      << R"(", "nickname": ")" << a.login.account << R"(", "level": )" << a.level << R"(, "level2": )" << a.level2
      << R"(, "coins": 100000, "password_md5": ")" << md5Hex(a.login.password) << R"("})";
    first = false;
  }
  s << R"(],
  "guests": {"first_id": 700000, "count": 10},
  "room_servers": [7],
  "categories": [{"id": 50, "name": "热门", "rooms": [
    {"id": 5001, "name": "管理房间", "server": 7, "style": 1, "staff": {)";
  first = true;
  for (const Account& a : kAccounts)
    if (a.staff) {
      s << (first ? "" : ", ") << '"' << a.login.id << R"(": )" << a.staff;
      first = false;
    }
  s << R"(}}]}],
  "site_values": {}
})";
  return s.str();
}

struct Member : RoomMember {
  Member(ServiceProcess& service, const TestAccount& who) : RoomMember(service, who, kRoom) {}
  // 278: puts the target on a microphone of the kind (0 public, 1 private,
  // 3 performance).
  int UpMic(std::int64_t target, std::uint32_t kind) {
    MSG_KTV_UPMIC_REQ req;
    req.ie_index = -1;
    IE_MIC mic;
    mic.userId = target;
    mic.priv = kind;
    req.mics.push_back(mic);
    return room->ask(E_MSG_KTV_UPMIC_REQ, req).result;
  }
  int DownMic(std::int64_t target) {
    MSG_KTV_DOWNMIC_REQ req;
    req.targetid = target;
    req.sourceid = id;
    return room->ask(E_MSG_KTV_DOWNMIC_REQ, req).result;
  }
  // 298 with flag 2: puts the target at a place of the queue.
  int Place(std::int64_t target, std::int64_t place) {
    MSG_KTV_WAITMIC_REQ req;
    req.userId = target;
    req.leave = 2;
    req.queue.push_back({place});
    return room->ask(E_MSG_KTV_WAITMIC_REQ, req).result;
  }
  // The user on each public microphone (0 for a free one), as 287 lists them.
  std::vector<std::int64_t> PublicMics() {
    const auto res =
        room->ask(E_MSG_KTV_REOPENSCHEDULE_REQ, MSG_KTV_REOPENSCHEDULE_REQ{}).as<MSG_KTV_REOPENSCHEDULE_RES>();
    std::vector<std::int64_t> users(3, 0);
    for (std::size_t c = 0; c < 3 && c < res.list16.size(); ++c) users[c] = res.list16[c].words[0];
    return users;
  }
  int Queue(std::int64_t target, std::int32_t leave) {
    MSG_KTV_WAITMIC_REQ req;
    req.userId = target;
    req.leave = leave;
    return room->ask(E_MSG_KTV_WAITMIC_REQ, req).result;
  }
  Received Address(std::int64_t target) {
    MSG_KTV_QUERYSPEC_REQ req;
    req.userId = target;
    return room->ask(E_MSG_KTV_QUERYSPEC_REQ, req);
  }
  int Chat(std::uint32_t kind, const std::u16string& text) {
    MSG_KTV_MESSEGE_REQ line;
    line.senderId = id;
    line.kind = kind;
    line.message = text;
    return room->ask(E_MSG_KTV_MESSEGE_REQ, line).result;
  }
};

class RightsService : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int who = kOwner; who <= kTycoon; ++who)
      members[who] = std::make_unique<Member>(service, kAccounts[who].login);
  }
  void TearDown() override {
    members.clear();
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  Member& m(int who) { return *members.at(who); }
  std::int64_t id(int who) const { return kAccounts[who].login.id; }

  ServiceProcess service{ServiceOptions{"", 0, RightsSeed()}};
  std::map<int, std::unique_ptr<Member>> members;
};

const char* const kNames[] = {"owner",         "main manager", "temporary manager", "deputy",
                              "one-star host", "member",       "rich man",          "tycoon"};

}  // namespace

TEST_F(RightsService, MicrophoneActsFollowTheActorsRightsOnTheTarget) {
  enum Act { kUpPublic, kUpPrivate, kUpPerformance, kDownPublic, kDownPrivate, kQueue, kUnqueue };
  struct Case {
    Act act;
    Who actor;
    Who target;
    bool allowed;
  };
  const Case cases[] = {
      // The measured fault: a main manager took the owner off the microphone.
      {kDownPublic, kMainManager, kOwner, false},
      {kDownPublic, kOwner, kMainManager, true},
      {kDownPublic, kDeputy, kOwner, false},
      {kDownPublic, kDeputy, kMainManager, true},
      {kDownPublic, kTempManager, kMember, false},  // room level 900 alone is no right
      {kDownPublic, kHost, kMember, true},
      {kDownPublic, kMember, kHost, false},
      {kUpPublic, kMainManager, kOwner, false},
      {kUpPublic, kOwner, kMember, true},
      {kUpPublic, kDeputy, kMainManager, true},
      {kUpPublic, kDeputy, kOwner, false},
      {kUpPublic, kHost, kMember, true},
      {kUpPublic, kMember, kHost, false},
      {kUpPerformance, kOwner, kHost, true},
      {kUpPerformance, kTempManager, kMember, false},
      {kUpPrivate, kOwner, kMember, true},
      {kUpPrivate, kMainManager, kMember, false},
      {kDownPrivate, kOwner, kMember, true},
      {kDownPrivate, kMainManager, kOwner, false},
      {kDownPrivate, kMember, kOwner, false},
      {kQueue, kOwner, kRich, true},
      {kQueue, kMainManager, kOwner, false},
      {kQueue, kMember, kHost, false},
      {kUnqueue, kOwner, kRich, true},
      {kUnqueue, kMainManager, kOwner, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kNames[c.actor]) + " on " + kNames[c.target] + ", act " + std::to_string(c.act));
    Member& actor = m(c.actor);
    Member& target = m(c.target);
    const int expected = c.allowed ? kOk : kNoRight;
    switch (c.act) {
      case kUpPublic:
      case kUpPrivate:
      case kUpPerformance: {
        const std::uint32_t kind = c.act == kUpPublic ? 0 : c.act == kUpPrivate ? 1 : 3;
        EXPECT_EQ(actor.UpMic(target.id, kind), expected);
        if (c.allowed) EXPECT_EQ(target.DownMic(target.id), kOk) << "the target leaves it himself";
        break;
      }
      case kDownPublic:
      case kDownPrivate:
        ASSERT_EQ(target.UpMic(target.id, c.act == kDownPublic ? 0 : 1), kOk) << "the target takes it himself";
        EXPECT_EQ(actor.DownMic(target.id), expected);
        if (!c.allowed) EXPECT_EQ(target.DownMic(target.id), kOk);
        break;
      case kQueue:
        EXPECT_EQ(actor.Queue(target.id, 0), expected);
        if (c.allowed) EXPECT_EQ(target.Queue(target.id, 1), kOk);
        break;
      case kUnqueue:
        ASSERT_EQ(target.Queue(target.id, 0), kOk);
        EXPECT_EQ(actor.Queue(target.id, 1), expected);
        if (!c.allowed) EXPECT_EQ(target.Queue(target.id, 1), kOk);
        break;
    }
  }
}

// The queue's first is put on a free public microphone by the server, so
// only members who may take one themselves wait in it: a one-star host is
// refused whoever queues him. Appointed a temporary manager he may queue;
// dismissed while he waits, he leaves the queue when it moves instead of
// taking the microphone, and the rich man behind him gets it.
TEST_F(RightsService, OnlyMembersWithTheRightReachAPublicMicrophoneThroughTheQueue) {
  for (Who who : {kOwner, kDeputy, kMainManager}) ASSERT_EQ(m(who).UpMic(id(who), 0), kOk) << kNames[who];

  EXPECT_EQ(m(kHost).Queue(id(kHost), 0), kNotPermitted) << "no right of his own to a public microphone";
  EXPECT_EQ(m(kOwner).Queue(id(kHost), 0), kNotPermitted) << "nor when the owner queues him";
  EXPECT_EQ(m(kOwner).Place(id(kHost), 0), kNotPermitted) << "nor placed at the head of the queue";
  EXPECT_EQ(m(kMember).Queue(id(kMember), 0), kNotPermitted);

  auto appoint = [&](std::uint32_t levelCode) {
    MSG_KTV_SETLEVEL_REQ req;
    req.targetId = id(kHost);
    req.ownId = id(kOwner);
    req.levelCode = levelCode;
    return m(kOwner).room->ask(E_MSG_KTV_SETLEVEL_REQ, req).result;
  };
  ASSERT_EQ(appoint(900), kOk) << "a temporary manager";
  ASSERT_EQ(m(kHost).Queue(id(kHost), 0), kOk);
  ASSERT_EQ(m(kRich).Queue(id(kRich), 0), kOk);
  ASSERT_EQ(appoint(0), kOk) << "dismissed while he waits";

  // A microphone frees: the queue moves past the dismissed host to the rich man.
  ASSERT_EQ(m(kOwner).DownMic(id(kOwner)), kOk);
  const std::vector<std::int64_t> on = m(kMember).PublicMics();
  EXPECT_EQ(on[0], id(kRich)) << service.log();
  for (std::int64_t user : on) EXPECT_NE(user, id(kHost));
  // The next microphone that frees finds nobody left to put on.
  ASSERT_EQ(m(kDeputy).DownMic(id(kDeputy)), kOk);
  EXPECT_EQ(m(kMember).PublicMics()[1], 0) << service.log();
}

TEST_F(RightsService, TheAddressQueryFollowsTheActorsRightsOnTheTarget) {
  struct Case {
    Who actor;
    Who target;
    const char16_t* address;  // nullptr: refused
  };
  const Case cases[] = {
      {kMainManager, kOwner, nullptr},  // the measured fault: he had the owner's address
      {kTempManager, kMember, nullptr}, {kMember, kHost, nullptr},       {kHost, kOwner, nullptr},
      {kHost, kMember, u"127.0.0.1"},   {kOwner, kMember, u"127.0.0.1"}, {kOwner, kMainManager, u"127.0.0.1"},
      {kOwner, kRich, u"a127.0.*.*"},    // allowed, but he outranks the owner: masked
      {kMember, kMember, u"127.0.0.1"},  // one's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kNames[c.actor]) + " asks for the address of " + kNames[c.target]);
    const Received answer = m(c.actor).Address(id(c.target));
    if (!c.address) {
      EXPECT_EQ(answer.result, kNoRight);
      continue;
    }
    ASSERT_EQ(answer.result, kOk);
    const auto res = answer.as<MSG_KTV_QUERYSPEC_RES>();
    ASSERT_EQ(res.specs.size(), 1u);
    EXPECT_EQ(res.specs[0].userId, id(c.target));
    EXPECT_EQ(res.specs[0].ip, std::u16string(c.address));
  }
}

TEST_F(RightsService, HornsAreLimitedToTheComposersLengthAndShoutsToItsLevels) {
  // The composer's chat text: the font fields, the message, the room link.
  auto horn = [](const std::u16string& message) { return u"┃400┃┃0┃┃0┃┃128┃┃14┃┃微软雅黑┃┃" + message + u"┃┃R┃"; };
  const std::u16string fifty(50, u'喇');
  EXPECT_EQ(m(kMember).Chat(4, horn(fifty)), kOk);
  EXPECT_EQ(m(kMember).Chat(4, horn(fifty + u"!")), kBadParameter);
  EXPECT_EQ(m(kMember).Chat(2, horn(fifty + u"!")), kBadParameter);
  EXPECT_EQ(m(kMember).Chat(4, std::u16string(51, u'x')), kBadParameter) << "a line without the font fields";
  // Only the first horn was charged: 100000 - 2000 coins are left.
  MSG_KTV_QUERYSPEC_REQ own;
  own.userId = id(kMember);
  const Received details = m(kMember).lobby->ask(E_MSG_KTV_QUERYSPEC_REQ, own);
  ASSERT_EQ(details.result, kOk);
  const auto spec = details.as<MSG_KTV_QUERYSPEC_RES>().specs.at(0);
  EXPECT_EQ(spec.values40[0] | (static_cast<std::int64_t>(spec.values40[1]) << 32), 98000);
  // Shouts: from the tycoon's room level (1000) on, as the client offers them.
  EXPECT_EQ(m(kTempManager).Chat(3, u"喊话"), kNoRight);
  EXPECT_EQ(m(kHost).Chat(3, u"喊话"), kNoRight);
  EXPECT_EQ(m(kTycoon).Chat(3, u"喊话"), kOk);
  EXPECT_EQ(m(kOwner).Chat(3, u"喊话"), kOk);
}
