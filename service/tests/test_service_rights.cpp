// The service checks microphone acts (278, 280, 298), the address query
// (256) and the administration acts by the actor's own rights, the levels
// table the client uses, over real sockets: a table of acts by actor and
// target, among them a main manager against the room's owner, each refusal
// answered with the code the client reads as "操作权限不足"; horns are
// limited to the composer's length and shouts to the levels the client
// offers them to. The site's blacklist holds on every room server; a
// compere room's queue waits for its one public microphone.
#include <gtest/gtest.h>

#include <algorithm>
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
constexpr int kSentOut = static_cast<int>(0x80140006);       // the client's "踢出房间后临时被封"
constexpr int kBlacklisted = static_cast<int>(0x80140001);   // the client's "帐号被封"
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
    const int expected = c.allowed ? kOk : kNotPermitted;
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
        // The owner puts the target on: not every target may take a public
        // microphone himself.
        ASSERT_EQ(m(kOwner).UpMic(target.id, c.act == kDownPublic ? 0 : 1), kOk) << "the owner puts the target on";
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

// A member asks for a public microphone for himself only with his own right
// to one, the rule of the queue (the client's menu offers it by the same
// rule, and says "您无权限上公麦" without it); a request sent anyway is
// refused as the queue refuses it, and the microphone stays free.
TEST_F(RightsService, APublicMicrophoneTakenDirectlyNeedsTheMembersOwnRight) {
  const struct {
    Who who;
    int expected;
  } cases[] = {
      {kMember, kNotPermitted}, {kHost, kNotPermitted}, {kRich, kOk}, {kTycoon, kOk}, {kDeputy, kOk}, {kOwner, kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kNames[c.who]);
    EXPECT_EQ(m(c.who).UpMic(id(c.who), 0), c.expected);
    const std::vector<std::int64_t> on = m(kOwner).PublicMics();
    const bool seated = std::find(on.begin(), on.end(), id(c.who)) != on.end();
    EXPECT_EQ(seated, c.expected == kOk) << service.log();
    if (seated) EXPECT_EQ(m(c.who).DownMic(id(c.who)), kOk);
  }
  // Put on by the owner, who has the right to place him, the member takes it.
  EXPECT_EQ(m(kOwner).UpMic(id(kMember), 0), kOk);
  EXPECT_EQ(m(kOwner).PublicMics()[0], id(kMember));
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
      EXPECT_EQ(answer.result, kNotPermitted);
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
  EXPECT_EQ(m(kTempManager).Chat(3, u"喊话"), kNotPermitted);
  EXPECT_EQ(m(kHost).Chat(3, u"喊话"), kNotPermitted);
  EXPECT_EQ(m(kTycoon).Chat(3, u"喊话"), kOk);
  EXPECT_EQ(m(kOwner).Chat(3, u"喊话"), kOk);
}

// Every administration act refused for lack of the actor's right is
// answered with the code the client reads as "操作权限不足" (not a type
// error), and changes nothing: the target stays in the room.
TEST_F(RightsService, AdministrationRefusedForLackOfTheRightSaysTheRightIsMissing) {
  enum Act { kKick, kRoomBlacklist, kLobbyKick, kAppoint, kMute, kSettings, kRoomInfo };
  struct Case {
    Act act;
    Who actor;
    Who target;
    std::uint32_t levelCode;  // kAppoint: the level given
  };
  const Case cases[] = {
      {kKick, kMember, kHost, 0},
      {kKick, kMainManager, kOwner, 0},
      {kKick, kTycoon, kOwner, 0},  // the client offers it to the mayor; the service's rights decide
      {kRoomBlacklist, kMember, kHost, 0},
      {kRoomBlacklist, kMainManager, kOwner, 0},
      {kLobbyKick, kOwner, kMember, 0},  // the site's managers only
      {kLobbyKick, kMember, kHost, 0},
      {kAppoint, kOwner, kTycoon, 1300},  // a deputy the owner may not make of one who outranks him
      {kAppoint, kMainManager, kMember, 1300},
      {kAppoint, kMember, kHost, 900},
      {kMute, kMember, kHost, 0},
      {kMute, kMainManager, kOwner, 0},
      {kSettings, kMember, kMember, 0},
      {kRoomInfo, kHost, kHost, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kNames[c.actor]) + " on " + kNames[c.target] + ", act " + std::to_string(c.act));
    Member& actor = m(c.actor);
    Received answer;
    switch (c.act) {
      case kKick:
      case kRoomBlacklist:
      case kLobbyKick: {
        MSG_KTV_KICKUSER_REQ kick;
        kick.targetId = id(c.target);
        kick.ownId = id(c.actor);
        kick.kind = c.act == kKick ? 0 : c.act == kRoomBlacklist ? 1 : 2;
        answer = actor.room->ask(E_MSG_KTV_KICKUSER_REQ, kick);
        break;
      }
      case kAppoint: {
        MSG_KTV_SETLEVEL_REQ appoint;
        appoint.targetId = id(c.target);
        appoint.ownId = id(c.actor);
        appoint.levelCode = c.levelCode;
        answer = actor.room->ask(E_MSG_KTV_SETLEVEL_REQ, appoint);
        break;
      }
      case kMute: {
        MSG_KTV_SETSPEAK_REQ mute;
        mute.targetId = id(c.target);
        mute.ownId = id(c.actor);
        answer = actor.room->ask(E_MSG_KTV_SETSPEAK_REQ, mute);
        break;
      }
      case kSettings:
        answer = actor.room->ask(E_MSG_KTV_SETROOM_REQ, MSG_KTV_SETROOM_REQ{});
        break;
      case kRoomInfo:
        answer = actor.room->ask(E_MSG_KTV_ADMIN_SETPOST_REQ, MSG_KTV_ADMIN_SETPOST_REQ{});
        break;
    }
    EXPECT_EQ(answer.result, kNotPermitted) << service.log();
  }
  // Nobody was sent out or kept out.
  for (int who = kOwner; who <= kTycoon; ++who)
    EXPECT_EQ(m(kOwner).Address(id(who)).result, kOk) << kNames[who] << " is still in the room";
}

namespace {

constexpr TestAccount kPatrol{32001, "patrol", "pw-patrol"};
constexpr TestAccount kRoomOwner{32002, "roomowner", "pw-roomowner"};
constexpr TestAccount kBanned[] = {
    {32011, "lobbykicked", "pw-1"}, {32012, "blacklisted", "pw-2"}, {32013, "sentout", "pw-3"}};
constexpr int kRoomOnFirst = 5001;   // room server 7
constexpr int kRoomOnSecond = 6001;  // room server 8
constexpr int kCompereRoom = 6005;   // room server 8, one video window

// Two room servers; a patrol manager of the site, the owner of the first
// room and three members with the right to a public microphone (VIPs).
std::string TwoServersSeed(int guests = 10) {
  std::ostringstream s;
  auto account = [&](const TestAccount& a, int level) {
    s << R"({"id": )" << a.id << R"(, "account": ")" << a.account << R"(", "nickname": ")" << a.account
      << R"(", "level": )" << level << R"(, "level2": )" << level << R"(, "password_md5": ")" << md5Hex(a.password)
      << R"("})";
  };
  s << R"({"accounts": [)";
  account(kPatrol, 1850);
  s << ",";
  account(kRoomOwner, 100);
  for (const TestAccount& a : kBanned) {
    s << ",";
    account(a, 200);
  }
  s << R"(],
  "guests": {"first_id": 700000, "count": )"
    << guests << R"(},
  "room_servers": [7, 8],
  "categories": [{"id": 50, "name": "热门", "rooms": [
    {"id": 5001, "name": "一号", "server": 7, "style": 1, "staff": {"32002": 1400}},
    {"id": 6001, "name": "二号", "server": 8, "style": 1},
    {"id": 6005, "name": "主持", "server": 8, "style": 5}]}],
  "site_values": {}
})";
  return s.str();
}

// A fresh sign-in of the member and his room login's result.
int EnterAfterNewSignIn(ServiceProcess& service, const TestAccount& who, int roomId) {
  SessionClient lobby(service.port("login"));
  if (!lobby.connect()) return -1;
  const SignIn signin = signIn(lobby, who.account, who.password);
  if (signin.result != 0) return signin.result;
  const RoomGrant grant = askRoom(lobby, roomId);
  SessionClient room(grant.server.port);
  if (!room.connect()) return -1;
  return room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, roomId)).result;
}

int Kick(RoomMember& actor, std::int64_t target, std::int32_t kind) {
  MSG_KTV_KICKUSER_REQ kick;
  kick.targetId = target;
  kick.ownId = actor.id;
  kick.kind = kind;
  return actor.room->ask(E_MSG_KTV_KICKUSER_REQ, kick).result;
}

}  // namespace

// A patrol manager's lobby kick in a room of one room server keeps the
// member out of every room of the site, on the other room server too, and
// over a new sign-in; a room's blacklist keeps him out of that room only,
// and both read as the blacklist ("帐号被封"), a plain kick as the kick's
// temporary ban.
TEST(SiteBans, ALobbyKickHoldsOnEveryRoomServerAndOverANewSignIn) {
  ServiceProcess service{ServiceOptions{"kick_seconds = 600", 0, TwoServersSeed()}};
  {
    RoomMember patrol(service, kPatrol, kRoomOnFirst);
    RoomMember owner(service, kRoomOwner, kRoomOnFirst);
    std::vector<std::unique_ptr<RoomMember>> members;
    for (const TestAccount& a : kBanned) members.push_back(std::make_unique<RoomMember>(service, a, kRoomOnFirst));
    ASSERT_NE(askRoom(*patrol.lobby, kRoomOnSecond).server.port, askRoom(*patrol.lobby, kRoomOnFirst).server.port)
        << "the rooms are on two room servers";
    EXPECT_EQ(Kick(patrol, kBanned[0].id, 2), kOk) << "踢出大厅";
    EXPECT_EQ(Kick(owner, kBanned[1].id, 1), kOk) << "房间拉黑";
    EXPECT_EQ(Kick(owner, kBanned[2].id, 0), kOk) << "请出房间";
  }
  const struct {
    const TestAccount& who;
    int room;
    int expected;
  } cases[] = {
      {kBanned[0], kRoomOnSecond, kBlacklisted}, {kBanned[0], kCompereRoom, kBlacklisted},
      {kBanned[0], kRoomOnFirst, kBlacklisted},  {kBanned[1], kRoomOnFirst, kBlacklisted},
      {kBanned[1], kRoomOnSecond, kOk},          {kBanned[2], kRoomOnFirst, kSentOut},
      {kBanned[2], kRoomOnSecond, kOk},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EnterAfterNewSignIn(service, c.who, c.room), c.expected)
        << c.who.account << " entering room " << c.room << "\n"
        << service.log();
}

// A guest sent out of the site keeps his id out of every room only while
// it is his: the next guest it comes round to enters.
TEST(SiteBans, AGuestIdThatComesRoundIsNotTheLastHoldersBan) {
  ServiceProcess service{ServiceOptions{"kick_seconds = 600", 0, TwoServersSeed(1)}};
  RoomMember patrol(service, kPatrol, kRoomOnFirst);
  std::int64_t guestId = 0;
  {
    RoomMember guest(service.port("login"), "!", "", kRoomOnFirst);
    guestId = guest.id;
    ASSERT_NE(guestId, 0);
    EXPECT_EQ(Kick(patrol, guestId, 2), kOk) << "踢出大厅";
  }
  // The one guest id comes round once the service has seen its holder go.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  SignIn next;
  std::unique_ptr<SessionClient> lobby;
  do {
    lobby = std::make_unique<SessionClient>(service.port("login"));
    ASSERT_TRUE(lobby->connect());
    next = signIn(*lobby, "!", "");
  } while (next.result != kOk && std::chrono::steady_clock::now() < limit);
  ASSERT_EQ(next.result, kOk) << service.log();
  ASSERT_EQ(next.userId, guestId);
  const RoomGrant grant = askRoom(*lobby, kRoomOnSecond);
  SessionClient room(grant.server.port);
  ASSERT_TRUE(room.connect());
  EXPECT_EQ(room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(next, grant, kRoomOnSecond)).result, kOk) << service.log();
}

// The compere room shows one video window: its one public microphone is
// the only one. A member who queues while it is taken waits in the queue
// (none of the microphones no layout shows), and takes it when it frees.
TEST(CompereRoom, TheQueueWaitsForTheOnePublicMicrophone) {
  ServiceProcess service{ServiceOptions{"", 0, TwoServersSeed()}};
  RoomMember first(service, kBanned[0], kCompereRoom);
  RoomMember second(service, kBanned[1], kCompereRoom);
  auto onMics = [&] {
    const auto res =
        first.room->ask(E_MSG_KTV_REOPENSCHEDULE_REQ, MSG_KTV_REOPENSCHEDULE_REQ{}).as<MSG_KTV_REOPENSCHEDULE_RES>();
    std::vector<std::int64_t> users;
    for (const IE_PLAIN24& entry : res.list16) users.push_back(entry.words[0]);
    return users;
  };
  ASSERT_EQ(takeMicOn(*first.room, first.id, 0), kOk) << "上公麦";
  EXPECT_NE(takeMicOn(*second.room, second.id, 0), kOk) << "no second public microphone";
  MSG_KTV_WAITMIC_REQ queue;
  queue.userId = second.id;
  EXPECT_EQ(second.room->ask(E_MSG_KTV_WAITMIC_REQ, queue).result, kOk) << "排麦";
  EXPECT_EQ(onMics(), std::vector<std::int64_t>{first.id}) << "nobody on a microphone the layout does not show";
  // The first leaves it: the queue's first takes it.
  MSG_KTV_DOWNMIC_REQ down;
  down.targetid = first.id;
  down.sourceid = first.id;
  ASSERT_EQ(first.room->ask(E_MSG_KTV_DOWNMIC_REQ, down).result, kOk);
  EXPECT_EQ(onMics(), std::vector<std::int64_t>{second.id}) << service.log();
}
