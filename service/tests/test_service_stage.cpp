// Members who set up, over real sockets, the situations in which a room
// member's user menu offers its rarer entries: two members in a one-on-one
// video (one of them the site's customer service), a member muted by the
// room's owner, a member on a public microphone, a member on the
// performance microphone, a member on an open private microphone, and a
// stamp put on the watching member.
//
// StagedRoom.APatrolMemberIsToldOfEveryStagedSituation stages them in front
// of a patrol administrator and checks that he is told each, and that he may
// watch the one-on-one. UserMenuStage.* are the second members of the end-to-
// end run of the user menus (scripts/reach/reach_usermenu_e2e.sh): they run
// only under it, against its service and seed.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Handshake.h"
#include "RoomMember.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

constexpr std::uint32_t kPublicMic = 0;
constexpr std::uint32_t kOpenPrivateMic = 2;
constexpr std::uint32_t kPerformanceMic = 3;
constexpr int kPerformanceChannel = 13;
constexpr std::uint32_t kStamp = 10001;

// A member of the staging, by its sign-in name and password.
struct Stager {
  std::string account;
  std::string password;
};

std::unique_ptr<RoomMember> Enter(std::uint16_t loginPort, const Stager& who, int roomId) {
  return std::make_unique<RoomMember>(loginPort, who.account, who.password, roomId);
}

// The inviter asks the invitee for a one-on-one video and the invitee agrees.
void OneOnOne(RoomMember& inviter, RoomMember& invitee) {
  MSG_KTV_ASKVCHAT_REQ ask;
  ask.ownId = inviter.id;
  ask.peerId = invitee.id;
  ask.texts.push_back(wide("stage-" + std::to_string(inviter.id) + "-" + std::to_string(invitee.id)));
  ASSERT_EQ(inviter.room->ask(E_MSG_KTV_ASKVCHAT_REQ, ask).result, 0);
  const auto invitation = invitee.room->waitFor(E_MSG_KTV_ASKVCHAT_REQ).as<MSG_KTV_ASKVCHAT_REQ>();
  ASSERT_EQ(invitation.ownId, inviter.id);
  MSG_KTV_ANSWERVCHAT_REQ agree;
  agree.result = 0;
  agree.id8 = invitee.id;
  agree.val16 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(inviter.id));
  agree.val20 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(inviter.id) >> 32);
  agree.texts = invitation.texts;
  ASSERT_EQ(invitee.room->ask(E_MSG_KTV_ANSWERVCHAT_REQ, agree).result, 0);
}

// The member takes a microphone of the kind (0 public, 2 open private, 3
// performance).
std::int32_t TakeMic(RoomMember& m, std::uint32_t kind) { return takeMicOn(*m.room, m.id, kind); }

std::int32_t Mute(RoomMember& actor, std::int64_t target) {
  MSG_KTV_SETSPEAK_REQ req;
  req.targetId = target;
  req.ownId = actor.id;
  req.allow = 0;
  req.scope = 0;
  return actor.room->ask(E_MSG_KTV_SETSPEAK_REQ, req).result;
}

std::int32_t Stamp(RoomMember& actor, std::int64_t target) {
  MSG_KTV_STAMPSEAL_REQ req;
  req.srcuid = actor.id;
  req.uid = target;
  req.stampid = kStamp;
  return actor.room->ask(E_MSG_KTV_STAMPSEAL_REQ, req).result;
}

// In the room: the customer service member and his partner in a one-on-one,
// the partner muted by the owner, the owner on the first public microphone,
// another member on an open private microphone and the stamp on the watcher.
void StageRoom(RoomMember& service, RoomMember& partner, RoomMember& owner, RoomMember& privateMic,
               std::int64_t watcher) {
  ASSERT_NO_FATAL_FAILURE(OneOnOne(partner, service));
  EXPECT_EQ(Mute(owner, partner.id), 0);
  EXPECT_EQ(TakeMic(owner, kPublicMic), 0);
  EXPECT_EQ(TakeMic(privateMic, kOpenPrivateMic), 0);
  EXPECT_EQ(Stamp(owner, watcher), 0);
}

constexpr TestAccount kPatrol{20010, "patrol", "patrol1850"};
constexpr TestAccount kService{20011, "kefu", "kefu1010"};
constexpr TestAccount kOwner{20003, "carol", "caroline"};
constexpr TestAccount kDave{20012, "dave", "diver"};

std::string StageSeed() {
  std::string seed = testSeed();
  const std::string accountsEnd = R"("}],
  "guests")";
  seed.replace(seed.find(accountsEnd), accountsEnd.size(),
               std::string(R"("},
    {"id": 20003, "account": "carol", "nickname": "卡罗尔", "coins": 30000, "password_md5": ")") +
                   md5Hex(kOwner.password) + R"("},
    {"id": 20010, "account": "patrol", "nickname": "巡管", "level": 1850, "level2": 1850, "password_md5": ")" +
                   md5Hex(kPatrol.password) + R"("},
    {"id": 20011, "account": "kefu", "nickname": "客服", "level": 1010, "level2": 1010, "password_md5": ")" +
                   md5Hex(kService.password) + R"("},
    {"id": 20012, "account": "dave", "nickname": "大卫", "password_md5": ")" +
                   md5Hex(kDave.password) + R"("}],
  "guests")");
  const std::string openRoom = R"("style": 2, "flags": 32})";
  seed.replace(seed.find(openRoom), openRoom.size(), R"("style": 2, "flags": 32, "staff": {"20003": 1400}})");
  return seed;
}

TEST(StagedRoom, APatrolMemberIsToldOfEveryStagedSituation) {
  ensureApplication();
  ServiceProcess service{ServiceOptions{"", 0, StageSeed()}};
  const std::uint16_t login = service.port("login");
  auto patrol = Enter(login, {kPatrol.account, kPatrol.password}, kOpenRoom);
  auto kefu = Enter(login, {kService.account, kService.password}, kOpenRoom);
  auto bob = Enter(login, {kBob.account, kBob.password}, kOpenRoom);
  auto carol = Enter(login, {kOwner.account, kOwner.password}, kOpenRoom);
  auto dave = Enter(login, {kDave.account, kDave.password}, kOpenRoom);
  auto alice = Enter(login, {kAlice.account, kAlice.password}, kOpenRoom);
  ASSERT_FALSE(HasFailure()) << service.log();
  StageRoom(*kefu, *bob, *carol, *dave, patrol->id);
  EXPECT_EQ(TakeMic(*alice, kPerformanceMic), 0);
  ASSERT_FALSE(HasFailure()) << service.log();

  // The patrol member is told: both sides of the one-on-one, ...
  for (const std::int64_t side : {bob->id, kefu->id}) {
    const auto note = patrol->room->waitFor(E_MSG_KTV_VCHATSTART_REQ).as<MSG_KTV_VCHATSTART_REQ>();
    EXPECT_EQ(note.id8, 1) << "a participant's notice";
    EXPECT_EQ(note.id16, side);
    EXPECT_TRUE(note.addrs48.empty()) << "a third member gets no media address";
  }
  // ... bob muted, ...
  const auto mute = patrol->room->waitFor(E_MSG_KTV_SETSPEAK_REQ).as<MSG_KTV_SETSPEAK_REQ>();
  EXPECT_EQ(mute.targetId, bob->id);
  EXPECT_EQ(mute.ownId, carol->id);
  EXPECT_EQ(mute.allow, 0u);
  // ... carol on the first public microphone, dave on a private one, alice
  // on the performance one, ...
  const auto carolOn = patrol->room->waitFor(E_MSG_KTV_UPMIC_REQ).as<MSG_KTV_UPMIC_REQ>();
  ASSERT_FALSE(carolOn.mics.empty());
  EXPECT_EQ(carolOn.mics[0].userId, carol->id);
  EXPECT_EQ(carolOn.ie_index, 0);
  EXPECT_EQ(carolOn.mics[0].priv, kPublicMic);
  const auto daveOn = patrol->room->waitFor(E_MSG_KTV_UPMIC_REQ).as<MSG_KTV_UPMIC_REQ>();
  ASSERT_FALSE(daveOn.mics.empty());
  EXPECT_EQ(daveOn.mics[0].userId, dave->id);
  EXPECT_EQ(daveOn.mics[0].priv, kOpenPrivateMic);
  // ... and the stamp he wears.
  const auto stamp = patrol->room->waitFor(E_MSG_KTV_STAMPSEAL_REQ).as<MSG_KTV_STAMPSEAL_REQ>();
  EXPECT_EQ(stamp.uid, patrol->id);
  EXPECT_EQ(stamp.srcuid, carol->id);
  EXPECT_GT(stamp.expr, 0);
  const auto aliceOn = patrol->room->waitFor(E_MSG_KTV_UPMIC_REQ).as<MSG_KTV_UPMIC_REQ>();
  ASSERT_FALSE(aliceOn.mics.empty());
  EXPECT_EQ(aliceOn.mics[0].userId, alice->id);
  EXPECT_EQ(aliceOn.ie_index, kPerformanceChannel);

  // The patrol administrator may watch a side of the one-on-one; the owner
  // of the room may not.
  MSG_KTV_VCHATSTART_REQ watch;
  watch.id16 = kefu->id;
  EXPECT_EQ(patrol->room->ask(E_MSG_KTV_VCHATSTART_REQ, watch).result, 0) << service.log();
  EXPECT_NE(carol->room->ask(E_MSG_KTV_VCHATSTART_REQ, watch).result, 0);
}

// ------------------------------------------------------------ the e2e run --

Stager StagerOf(const std::string& text) {
  const std::size_t colon = text.find(':');
  return {text.substr(0, colon), colon == std::string::npos ? std::string() : text.substr(colon + 1)};
}

// Delivers what came in, and keeps the members' sessions alive (the service
// drops a session that sends nothing within its heartbeat allowance) until
// the file exists or the time is up.
void StayUntil(const std::vector<RoomMember*>& members, const QString& file, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto beat = std::chrono::steady_clock::now();
  while (!QFileInfo::exists(file) && std::chrono::steady_clock::now() < until) {
    if (std::chrono::steady_clock::now() >= beat) {
      for (RoomMember* m : members) {
        m->lobby->send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});
        m->room->send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{});
      }
      beat += std::chrono::seconds(15);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::DeliverPostedMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The run's second members. Environment: MORVIA_E2E_LOGIN_PORT, the
// service's login port; MORVIA_E2E_ROOM, the room staged first (the walker,
// MORVIA_E2E_WALKER, is in it already); MORVIA_E2E_STAGERS, "account:
// password" of the customer service member, his partner, the room's owner,
// the member on a private microphone and the performer, comma-separated; MORVIA_E2E_PERFORMANCE_ROOM, where the
// performer takes the performance microphone once the file
// "<MORVIA_E2E_STAY_UNTIL>.1" exists; everybody stays until the file
// MORVIA_E2E_STAY_UNTIL exists. Each stage ends with a line "staged room <id>".
TEST(UserMenuStage, SecondMembersOfTheUserMenuRun) {
  const char* port = std::getenv("MORVIA_E2E_LOGIN_PORT");
  const char* stagers = std::getenv("MORVIA_E2E_STAGERS");
  if (!port || !stagers) GTEST_SKIP() << "only for the end-to-end run of the user menus";
  ensureApplication();
  const auto login = static_cast<std::uint16_t>(std::atoi(port));
  auto env = [](const char* name) { return std::getenv(name) ? std::string(std::getenv(name)) : std::string(); };
  const int roomId = std::atoi(env("MORVIA_E2E_ROOM").c_str());
  const int stageRoomId = std::atoi(env("MORVIA_E2E_PERFORMANCE_ROOM").c_str());
  const std::int64_t walker = std::atoll(env("MORVIA_E2E_WALKER").c_str());
  const QString until = QString::fromStdString(env("MORVIA_E2E_STAY_UNTIL"));
  std::vector<Stager> who;
  for (const QString& item : QString::fromUtf8(stagers).split(',', Qt::SkipEmptyParts))
    who.push_back(StagerOf(item.toStdString()));
  ASSERT_EQ(who.size(), 5u) << "five stagers: customer service, partner, owner, private microphone, performer";
  ASSERT_TRUE(roomId > 0 && stageRoomId > 0 && walker > 0 && !until.isEmpty());

  auto kefu = Enter(login, who[0], roomId);
  auto partner = Enter(login, who[1], roomId);
  auto owner = Enter(login, who[2], roomId);
  auto privateMic = Enter(login, who[3], roomId);
  ASSERT_FALSE(HasFailure());
  StageRoom(*kefu, *partner, *owner, *privateMic, walker);
  ASSERT_FALSE(HasFailure());
  std::cout << "staged room " << roomId << std::endl;
  std::vector<RoomMember*> members{kefu.get(), partner.get(), owner.get(), privateMic.get()};

  StayUntil(members, until + ".1", std::chrono::seconds(240));
  if (QFileInfo::exists(until + ".1")) {
    auto performer = Enter(login, who[4], stageRoomId);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(TakeMic(*performer, kPerformanceMic), 0);
    ASSERT_FALSE(HasFailure());
    std::cout << "staged room " << stageRoomId << std::endl;
    members.push_back(performer.get());
    StayUntil(members, until, std::chrono::seconds(240));
  }
}

}  // namespace
