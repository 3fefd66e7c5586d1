// The local service over real sockets on 127.0.0.1, driven by the client's
// own transport: site query, sign-in, room list, room address, room login,
// chat forwarded to the room, notifications, and the failures.
#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace service_test;

namespace {

// The codes are written as unsigned hex and converted, because results are compared as signed
// 32-bit numbers. With the top bit set each one is negative: 0x800A0002 becomes -2146828286. That
// is why some tests can accept a refusal of unnamed kind with a plain "less than 0", while 0
// stands for success.
constexpr int32_t kWrongPassword = int32_t(0x800A0002);
constexpr int32_t kUnknownAccount = int32_t(0x800A0003);
constexpr int32_t kNoRight = int32_t(0x8001001A);
constexpr int32_t kInvalidRoom = int32_t(0x800A0005);
constexpr int32_t kInvalidSession = int32_t(0x80010016);
constexpr int32_t kRoomPasswordWrong = int32_t(0x80140003);

// A signed-in user with a lobby connection and a room connection.
struct Member {
  // Both connections stay null until they are made, since the room's port is known only after the
  // lobby has granted the room.
  std::unique_ptr<SessionClient> lobby;
  std::unique_ptr<SessionClient> room;
  SignIn signin;
  // The room's answer at the moment of entry. It is a snapshot: members who come or go later are
  // seen through notices, not here.
  MSG_KTV_LOGIN_RES entered;
};

// Takes a member through the whole way in: the sign-in yields the session, the session's lobby
// connection yields the room grant, and both go into the room login. It returns void because the
// ASSERT macros need that. A failed ASSERT leaves only this function, so the caller runs on with a
// partly filled member whose room may still be null.
void enter(ServiceProcess& service, Member& m, const TestAccount& who, int roomId) {
  m.lobby = std::make_unique<SessionClient>(service.port("login"), CString(who.account));
  ASSERT_TRUE(m.lobby->connect());
  m.signin = signIn(*m.lobby, who.account, who.password);
  ASSERT_EQ(m.signin.result, 0);
  const RoomGrant grant = askRoom(*m.lobby, roomId);
  ASSERT_EQ(grant.answer.result, 0);
  // The port comes from the grant and not from the service's port table, so entering a room also
  // proves that the address handed out can be dialled.
  m.room = std::make_unique<SessionClient>(grant.server.port);
  ASSERT_TRUE(m.room->connect());
  m.entered = m.room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(m.signin, grant, roomId)).as<MSG_KTV_LOGIN_RES>();
  ASSERT_EQ(m.entered.result, 0);
}

// Reads the first user group only and keeps its order, which callers compare exactly: present
// members come first and the newcomer last. With no group at all the result is empty.
std::vector<int64_t> memberIds(const MSG_KTV_LOGIN_RES& res) {
  std::vector<int64_t> ids;
  if (!res.userGroups.empty())
    for (const IE_USER& u : res.userGroups[0]) ids.push_back(u.userId);
  return ids;
}

// The test framework builds a new fixture for each test, so every test has its own service
// process. A password changed or a room entered in one test is not seen by the next.
class LocalService : public ::testing::Test {
 protected:
  // Every test ends with a clean stop: the service leaves with code 0.
  void TearDown() override {
    // A test may stop the service itself, as the one on closing connections does; the check on
    // running keeps it from being stopped twice. The log is printed when the exit code is not 0.
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }

  ServiceProcess service;
};

}  // namespace

// Walks through a whole visit in the order a client needs it, since each step uses what the one
// before it returned. Alice's steps are written out here so that each answer can be examined; bob,
// who only has to be present, goes through enter().
TEST_F(LocalService, SignsInEntersARoomAndForwardsChatToTheRoom) {
  // The site query names the login server and the web domain.
  rvudp_set_default_server("127.0.0.1", service.port("site_query"));
  ensureApplication();
  OwnerWnd owner;
  RvComSession query(owner, L"", L"1", L"1");
  ASSERT_TRUE(pumpUntil([&] { return !owner.received.empty(); }));
  query.StopSiteQuery();
  const Received siteAnswer = std::move(owner.received.front());
  EXPECT_EQ(siteAnswer.type, uint32_t(E_MSG_SERVICE_RES));
  const MSG_SERVICE_RES siteRecord = siteAnswer.as<MSG_SERVICE_RES>();
  ASSERT_EQ(siteRecord.services.size(), 1u);
  const auto& addrs = siteRecord.services[0].addrs;
  ASSERT_EQ(addrs.size(), 2u);
  EXPECT_EQ(addrs[0].serverid, 11);
  // The expected text is built from the running process's port, as the login port is not a fixed
  // number. The port is followed by two more fields and a closing semicolon, all of which must
  // match.
  EXPECT_EQ(ascii(addrs[0].servaddr), "127.0.0.1:" + std::to_string(service.port("login")) + ":1:0;");
  EXPECT_EQ(addrs[1].serverid, 1);
  EXPECT_EQ(addrs[1].servaddr, u"web.test");
  ASSERT_FALSE(siteRecord.addrs.empty());
  EXPECT_EQ(siteRecord.addrs[0].ipclass, 1);

  // Sign-in with the digest over the negotiated keys.
  Member alice;
  alice.lobby = std::make_unique<SessionClient>(service.port("login"), L"alice");
  ASSERT_TRUE(alice.lobby->connect());
  alice.signin = signIn(*alice.lobby, kAlice.account, kAlice.password);
  ASSERT_EQ(alice.signin.result, 0);
  const IE_NEGOTIATE& n = alice.signin.negotiation.negotiate[0];
  EXPECT_EQ(n.sessionKey.size(), 16u);
  EXPECT_EQ(n.keyBlock2.size(), 16u);
  // Searched by name and value together, so the parameter may stand anywhere in the list and
  // others may be added around it.
  EXPECT_NE(
      std::find_if(alice.signin.negotiation.params.begin(), alice.signin.negotiation.params.end(),
                   [](const MsgParam& p) { return p.name == u"lobby" && p.value == u"http://web.test/lobby.html"; }),
      alice.signin.negotiation.params.end());
  const IE_USERINFO& me = alice.signin.answer.users.at(0);
  EXPECT_EQ(me.userId, kAlice.id);
  EXPECT_EQ(me.nickname, u"爱丽丝");
  EXPECT_EQ(me.levelCode, 300);
  EXPECT_EQ(me.sessionKey.size(), 16u);
  ASSERT_FALSE(alice.signin.answer.values.empty());
  EXPECT_EQ(alice.signin.answer.values[0], 45);

  MSG_HEART_BEAT_REQ beat;
  const Received beatAnswer = alice.lobby->ask(E_MSG_HEART_BEAT_REQ, beat);
  // In the lobby this field is the heartbeat interval, the same 45 that the sign-in and the room
  // login announce. A room answers the same request with its clock in this field, which the test
  // of refusals checks.
  EXPECT_EQ(beatAnswer.as<MSG_HEART_BEAT_RES>().interval, 45);

  MSG_KTV_QUERYSPEC_REQ spec;
  spec.userId = kAlice.id;
  const auto& details = alice.lobby->ask(E_MSG_KTV_QUERYSPEC_REQ, spec).as<MSG_KTV_QUERYSPEC_RES>();
  ASSERT_EQ(details.specs.size(), 1u);
  // The amounts are spread over 32-bit slots, with the low halves of coins and points at indexes 0
  // and 2. The numbers 1200 and 30 are alice's in the seed, so changing the seed means changing
  // them here.
  EXPECT_EQ(details.specs[0].values40[0], 1200u) << "coins, low half";
  EXPECT_EQ(details.specs[0].values40[2], 30u) << "points, low half";

  // The room list: a root of id 0, categories, rooms.
  MSG_ROOM_LISTEX_REQ list;
  const Received listed = alice.lobby->ask(E_MSG_ROOM_LISTEX_REQ, list);
  const auto& tree = listed.as<MSG_ROOM_LISTEX_RES>();
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].id, 0);
  ASSERT_EQ(tree.nodes[0].children.size(), 1u);
  const RoomCategoryNode& category = tree.nodes[0].children[0];
  EXPECT_EQ(category.name, u"热门");
  ASSERT_EQ(category.children.size(), 2u);
  EXPECT_EQ(category.children[0].id, kOpenRoom);
  // Alice is signed in to the lobby but in no room, so she is not counted yet. The same entry
  // reads 2 further down, once she and bob have both entered.
  EXPECT_EQ(category.children[0].onlineCount, 0);

  MSG_KTV_QUERY_GAMEINFO_REQ games;
  const Received gamesAnswer = alice.lobby->ask(E_MSG_KTV_QUERY_GAMEINFO_REQ, games);
  ASSERT_EQ(gamesAnswer.as<MSG_KTV_QUERY_GAMEINFO_RES>().games.size(), 1u);
  EXPECT_EQ(gamesAnswer.as<MSG_KTV_QUERY_GAMEINFO_RES>().games[0].text24, u"http://web.test/lucky.html");
  EXPECT_EQ(gamesAnswer.as<MSG_KTV_QUERY_GAMEINFO_RES>().games[0].text48, u"幸运转盘");

  // The room address with the room key; the answer keeps the request's cookie.
  MSG_KTV_QUERYROOMADDR_REQ where;
  where.roomId = kOpenRoom;
  const Received addressed = alice.lobby->ask(E_MSG_KTV_QUERYROOMADDR_REQ, where, 0x77);
  EXPECT_EQ(addressed.cookie, 0x77u);
  // Asks for the address a second time, now through the helper that also unpacks the room key and
  // the server's port, which the room login needs.
  const RoomGrant grant = askRoom(*alice.lobby, kOpenRoom);
  EXPECT_EQ(grant.roomKey.size(), 16u);
  EXPECT_EQ(grant.server.port, service.port("room.7"));
  ASSERT_EQ(grant.answer.rooms.size(), 1u);
  EXPECT_EQ(grant.answer.rooms[0].roomName, u"星光大道");
  EXPECT_EQ(grant.answer.rooms[0].val64, 2) << "room style";

  alice.room = std::make_unique<SessionClient>(grant.server.port);
  ASSERT_TRUE(alice.room->connect());
  alice.entered =
      alice.room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(alice.signin, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>();
  ASSERT_EQ(alice.entered.result, 0);
  EXPECT_EQ(memberIds(alice.entered), std::vector<int64_t>{kAlice.id});
  // One queue is present and it is empty, which is not the same as having no queue: the outer list
  // has size 1 and its only element has size 0.
  ASSERT_EQ(alice.entered.micQueue.size(), 1u);
  EXPECT_TRUE(alice.entered.micQueue[0].empty());
  ASSERT_FALSE(alice.entered.intervals.empty());
  EXPECT_EQ(alice.entered.intervals[0], 45);

  // A second member: the first hears of the entry; the list counts both.
  Member bob;
  // Alice has to be in the room before bob enters, otherwise she would get no notice of his entry
  // to wait for below.
  enter(service, bob, kBob, kOpenRoom);
  EXPECT_EQ(memberIds(bob.entered), (std::vector<int64_t>{kAlice.id, kBob.id}));
  const auto& entered = alice.room->waitFor(E_MSG_KTV_USER_NOTIFY).as<MSG_KTV_USER_NOTIFY>();
  // The flag tells what happened to the listed users. Across these tests 0 is an entry, 2 is a
  // departure and 3 tells a connection that its user signed in elsewhere.
  EXPECT_EQ(entered.flag, 0);
  ASSERT_EQ(entered.users.size(), 1u);
  ASSERT_FALSE(entered.users[0].empty());
  EXPECT_EQ(entered.users[0][0].userId, kBob.id);
  EXPECT_EQ(entered.users[0][0].nickname, u"小波");
  const auto& listedAgain = alice.lobby->ask(E_MSG_ROOM_LISTEX_REQ, list).as<MSG_ROOM_LISTEX_RES>();
  EXPECT_EQ(listedAgain.nodes.at(0).children.at(0).children.at(0).onlineCount, 2);

  // A member's address: for members of a level the room offers it to.
  MSG_KTV_QUERYSPEC_REQ whois;
  whois.userId = kAlice.id;
  // The same request gives coins and points on a lobby connection, but in the room it is judged by
  // the asker's level. Bob is refused alice's record, while alice, at level 300, gets bob's
  // address just below.
  EXPECT_LT(bob.room->ask(E_MSG_KTV_QUERYSPEC_REQ, whois).result, 0) << "bob's level is too low";
  whois.userId = kBob.id;
  const auto bobAddress = alice.room->ask(E_MSG_KTV_QUERYSPEC_REQ, whois).as<MSG_KTV_QUERYSPEC_RES>();
  ASSERT_EQ(bobAddress.specs.size(), 1u);
  EXPECT_EQ(bobAddress.specs[0].ip, u"127.0.0.1");
  MSG_QUERY_PLATFORM_REQ platforms;
  EXPECT_EQ(alice.room->ask(E_MSG_QUERY_PLATFORM_REQ, platforms).result, 0);

  // A chat line reaches every member of the room, the sender too.
  MSG_KTV_MESSEGE_REQ line;
  line.senderId = kAlice.id;
  line.kind = 0;
  line.message = u"大家好┃宋体┃12┃0┃0┃0┃0";
  // The last argument travels as the cookie and is only handed back in the answer. Naming bob
  // there does not make the line private, as both members are then shown to hear it.
  EXPECT_EQ(alice.room->send(E_MSG_KTV_MESSEGE_REQ, line, kBob.id), 0);
  const Received ack = alice.room->waitFor(E_MSG_KTV_MESSEGE_RES);
  EXPECT_EQ(ack.result, 0);
  EXPECT_EQ(ack.cookie, uint64_t(kBob.id));
  // Alice receives two records for her one line: the answer, already taken above, and the
  // forwarded copy, which has the request's type. The text must arrive unchanged, separators
  // included.
  for (SessionClient* room : {alice.room.get(), bob.room.get()}) {
    const Received heard = room->waitFor(E_MSG_KTV_MESSEGE_REQ);
    EXPECT_EQ(heard.as<MSG_KTV_MESSEGE_REQ>().senderId, kAlice.id);
    EXPECT_EQ(heard.as<MSG_KTV_MESSEGE_REQ>().message, line.message);
  }

  // The microphone queue is for members who may take a public microphone
  // themselves (the rights of the queue, test_service_rights): bob, a
  // registered member, is refused.
  MSG_KTV_WAITMIC_REQ queue;
  queue.userId = kBob.id;
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_WAITMIC_REQ, queue).result, int32_t(0x80010019));

  // Leaving: the others are told.
  bob.room->close();
  const auto& left = alice.room->waitFor(E_MSG_KTV_USER_NOTIFY).as<MSG_KTV_USER_NOTIFY>();
  EXPECT_EQ(left.flag, 2);
  ASSERT_FALSE(left.users.empty());
  ASSERT_FALSE(left.users[0].empty());
  EXPECT_EQ(left.users[0][0].userId, kBob.id);
}

// Several attempts share one connection on purpose: a refusal must leave it usable, so the correct
// attempt after the wrong ones has to succeed on the same socket.
TEST_F(LocalService, RefusesWrongCredentialsAndForgedRequests) {
  SessionClient lobby(service.port("login"));
  ASSERT_TRUE(lobby.connect());
  EXPECT_EQ(signIn(lobby, kAlice.account, "not-the-password").result, kWrongPassword);
  EXPECT_EQ(signIn(lobby, "nobody", "x").result, kUnknownAccount);
  EXPECT_EQ(signIn(lobby, std::to_string(kBob.id), kBob.password).result, 0) << "the numeric id signs in too";

  // A guest signs in with the random text of the negotiation.
  SessionClient guestLobby(service.port("login"), L"!");
  ASSERT_TRUE(guestLobby.connect());
  // The guest's account is "!" with an empty password. The id is given out by the service from
  // kFirstGuest upwards, so only this lower bound is checked, not a fixed number.
  const SignIn guest = signIn(guestLobby, "!", "");
  ASSERT_EQ(guest.result, 0);
  EXPECT_GE(guest.userId, kFirstGuest);
  EXPECT_EQ(guest.answer.users.at(0).levelCode, 0);

  // Nothing is served to a connection that did not sign in.
  SessionClient stranger(service.port("login"));
  ASSERT_TRUE(stranger.connect());
  MSG_KTV_QUERYROOMADDR_REQ where;
  where.roomId = kOpenRoom;
  // The room asked for exists, so the missing sign-in is the only ground for refusal. The next
  // request turns this round: the guest is signed in and the room does not exist.
  EXPECT_EQ(stranger.ask(E_MSG_KTV_QUERYROOMADDR_REQ, where).result, kInvalidSession);
  where.roomId = 999999;
  EXPECT_EQ(guestLobby.ask(E_MSG_KTV_QUERYROOMADDR_REQ, where).result, kInvalidRoom);

  // A locked room wants its password inside the room login digest.
  const RoomGrant locked = askRoom(guestLobby, kLockedRoom);
  ASSERT_EQ(locked.answer.result, 0);
  SessionClient room(locked.server.port);
  ASSERT_TRUE(room.connect());
  EXPECT_EQ(room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(guest, locked, kLockedRoom, "1234")).result, kRoomPasswordWrong);
  // Built with the right password and the guest's own grant, and altered only afterwards. The user
  // id is thus the single thing that does not fit, and the refusal must come from the session
  // check and not from the password.
  MSG_KTV_LOGIN_REQ forged = roomLogin(guest, locked, kLockedRoom, kLockedRoomPassword);
  forged.loginEx.login.userId = kAlice.id;  // somebody else's id with the guest's session
  EXPECT_EQ(room.ask(E_MSG_KTV_LOGIN_REQ, forged).result, kInvalidSession);
  const auto& inside =
      room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(guest, locked, kLockedRoom, kLockedRoomPassword)).as<MSG_KTV_LOGIN_RES>();
  EXPECT_EQ(inside.result, 0);
  EXPECT_EQ(memberIds(inside), std::vector<int64_t>{guest.userId});

  // A chat line in another member's name is refused and reaches nobody.
  MSG_KTV_MESSEGE_REQ line;
  line.senderId = kAlice.id;
  line.message = u"伪造";
  EXPECT_LT(room.ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
  // The heartbeat serves as a marker. Had the refused line been forwarded, its copy would lie
  // before the heartbeat's answer, so the next record is taken whatever its type instead of
  // waiting for a particular one.
  MSG_HEART_BEAT_REQ beat;
  EXPECT_EQ(room.send(E_MSG_HEART_BEAT_REQ, beat), 0);
  const Received beatAnswer = room.next();
  ASSERT_EQ(beatAnswer.type, uint32_t(E_MSG_HEART_BEAT_RES)) << "the refused line was not forwarded";
  // The room's heartbeat answer carries the server's clock in seconds, as
  // its login answer does.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Five seconds of difference are allowed for the time the exchange takes. The value 45, which
  // the lobby sends in this field, would fail by a wide margin.
  EXPECT_LE(std::llabs(now - beatAnswer.as<MSG_HEART_BEAT_RES>().interval), 5);
  ASSERT_FALSE(inside.times.empty());
  EXPECT_LE(std::llabs(now - static_cast<std::int64_t>(inside.times[0])), 5);
}

// Each refusal is followed by a valid request on the same connection, which shows that the refused
// one changed nothing: the old password still has to be correct for the last change.
TEST_F(LocalService, ChangesThePasswordAndTheOwnProfileOnly) {
  SessionClient lobby(service.port("login"));
  ASSERT_TRUE(lobby.connect());
  ASSERT_EQ(signIn(lobby, kBob.account, kBob.password).result, 0);

  MSG_CHGPWD_REQ change;
  change.oldDigest = wide(md5Hex("guess"));
  change.newDigest = wide(md5Hex("new secret"));
  EXPECT_EQ(lobby.ask(E_MSG_CHGPWD_REQ, change).result, kWrongPassword);
  change.oldDigest = wide(md5Hex(kBob.password));
  // The old digest is right this time, so only the form of the new one can be the reason for the
  // refusal.
  change.newDigest = u"not a digest";
  EXPECT_LT(lobby.ask(E_MSG_CHGPWD_REQ, change).result, 0);
  change.newDigest = wide(md5Hex("new secret"));
  EXPECT_EQ(lobby.ask(E_MSG_CHGPWD_REQ, change).result, 0);

  MSG_CHGINFO_REQ profile;
  IE_USERINFO info;
  info.userId = kAlice.id;
  info.nickname = u"冒名";
  profile.users.push_back(info);
  EXPECT_LT(lobby.ask(E_MSG_CHGINFO_REQ, profile).result, 0) << "somebody else's profile";
  profile.users[0].userId = kBob.id;
  profile.users[0].nickname = u"新名字";
  profile.users[0].city = u"成都";
  EXPECT_EQ(lobby.ask(E_MSG_CHGINFO_REQ, profile).result, 0);

  // A new connection is used, so the new password and profile must come from the service's
  // accounts and not from what the first connection remembers.
  SessionClient again(service.port("login"));
  ASSERT_TRUE(again.connect());
  EXPECT_EQ(signIn(again, kBob.account, kBob.password).result, kWrongPassword);
  const SignIn renewed = signIn(again, kBob.account, "new secret");
  ASSERT_EQ(renewed.result, 0);
  EXPECT_EQ(renewed.answer.users.at(0).nickname, u"新名字");
  EXPECT_EQ(renewed.answer.users.at(0).city, u"成都");
  SessionClient alice(service.port("login"));
  ASSERT_TRUE(alice.connect());
  const SignIn untouched = signIn(alice, kAlice.account, kAlice.password);
  EXPECT_EQ(untouched.answer.users.at(0).nickname, u"爱丽丝");
}

// The order of entry matters: alice first, then bob as a witness, then alice again. Bob must come
// between her two logins to see the first presence go and the second arrive.
TEST_F(LocalService, ASecondRoomLoginReplacesTheFirst) {
  Member first;
  enter(service, first, kAlice, kOpenRoom);
  Member watcher;
  enter(service, watcher, kBob, kOpenRoom);
  Member second;
  enter(service, second, kAlice, kOpenRoom);
  // Alice is listed once and after bob, although she entered before him. The second login removes
  // her old place and adds her at the end.
  EXPECT_EQ(memberIds(second.entered), (std::vector<int64_t>{kBob.id, kAlice.id}));

  // This notice of bob's entry was queued before the second login, so it has to be taken first;
  // otherwise the next wait would return it in place of the flag 3.
  EXPECT_EQ(first.room->waitFor(E_MSG_KTV_USER_NOTIFY).as<MSG_KTV_USER_NOTIFY>().flag, 0) << "bob entered";
  const auto elsewhere = first.room->waitFor(E_MSG_KTV_USER_NOTIFY).as<MSG_KTV_USER_NOTIFY>();
  EXPECT_EQ(elsewhere.flag, 3) << "signed in elsewhere";
  ASSERT_FALSE(elsewhere.users.empty());
  ASSERT_FALSE(elsewhere.users[0].empty());
  EXPECT_EQ(elsewhere.users[0][0].userId, kAlice.id);
  Received closed;
  // Skips ordinary records until an event arrives. A type of 0xFFFFFFFF ends the loop too, so a
  // close that does not come fails the check below and does not loop on.
  do closed = first.room->next();
  while (!closed.event && closed.type != 0xFFFFFFFF);
  EXPECT_EQ(closed.type, uint32_t(RVCOM_EVT_CLOSE));

  // The others see the old presence leave and the new one enter.
  std::vector<int32_t> flags;
  // Bob entered after alice's first login and is not told of his own entry, so the first two
  // notices he gets are about the replacement, in the order leave and enter.
  for (int i = 0; i < 2; ++i)
    flags.push_back(watcher.room->waitFor(E_MSG_KTV_USER_NOTIFY).as<MSG_KTV_USER_NOTIFY>().flag);
  EXPECT_EQ(flags, (std::vector<int32_t>{2, 0}));
}

TEST_F(LocalService, StoppingTheServiceClosesTheConnections) {
  Member alice;
  enter(service, alice, kAlice, kOpenRoom);
  // Stopped inside the test because the closing is what is examined; TearDown then finds the
  // service no longer running and skips its own stop.
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  for (SessionClient* c : {alice.lobby.get(), alice.room.get()}) {
    Received r;
    do r = c->next();
    while (!r.event && r.type != 0xFFFFFFFF);
    EXPECT_TRUE(r.event);
    EXPECT_EQ(r.type, uint32_t(RVCOM_EVT_CLOSE));
    // The state of an entry records whether dialling it worked. Losing an established connection
    // must not mark it failed; only the refused dial at the end of the test does.
    EXPECT_EQ(c->session().GetServers().at(0).state, kServerUsable) << "a connection that stood is no failed dial";
  }
  // Dialling again fails now, and the session marks the entry it dialled.
  EXPECT_FALSE(alice.lobby->connect()) << "nobody listens any more";
  EXPECT_EQ(alice.lobby->session().GetServers().at(0).state, kServerFailed);
}

namespace {

// Builds a frame by hand, so that the header is well formed while the body can be anything,
// including what the encoder would not produce. The length field counts the header and the body
// through kFrameHeaderSize and must agree with the bytes that follow.
std::vector<uint8_t> frameWithBody(uint32_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  auto u32 = [&out](uint32_t v) {
    // Writes the low byte first: the type 4242, which is 0x1092, goes out as 92 10 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  u32(uint32_t(records::kFrameHeaderSize + body.size()));
  u32(type);
  u32(0);     // result
  u32(0);     // cookie, low
  u32(0);     // cookie, high
  u32(0x5A);  // context tag and reserved
  u32(0);     // context value
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> validNegotiation() {
  MSG_NEGOTIATE_REQ req;
  req.name = u"alice";
  req.params.push_back({u"harddrv", u"0000"});
  records::FrameHead head;
  head.type = E_MSG_NEGOTIATE_REQ;
  std::vector<uint8_t> out;
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(records::EncodeFrame(head, &req, out).ok());
  return out;
}

}  // namespace

TEST_F(LocalService, MalformedFramesCloseOnlyTheirConnection) {
  namespace asio = boost::asio;
  std::vector<uint8_t> truncated = validNegotiation();
  truncated.resize(truncated.size() - 6);
  // The length is lowered to match the shortened frame. With the old length the service would take
  // the frame for incomplete and wait for the six missing bytes; now the frame is complete and its
  // body ends too early.
  const uint32_t shorter = uint32_t(truncated.size() - records::kFramePrefixSize);
  std::copy_n(reinterpret_cast<const uint8_t*>(&shorter), 4, truncated.begin());

  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"random bytes", {0x13, 0x37, 0xC0, 0xDE, 0xFF, 0x00, 0x42, 0x99, 0x01, 0x02, 0x03, 0x04, 0x05}},
      {"a huge length", {0xF0, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00}},
      {"a truncated body", truncated},
      // The name's count claims a million UTF-16 units in an 8-byte body.
      {"a count past the end", frameWithBody(E_MSG_NEGOTIATE_REQ, {0x40, 0x42, 0x0F, 0x00, 0x41, 0x00, 0x42, 0x00})},
      // A name of one unpaired surrogate, the rest of the record empty.
      {"an invalid text",
       [] {
         std::vector<uint8_t> body = {0x01, 0x00, 0x00, 0x00, 0x00, 0xD8};
         // Zero bytes for the remaining fields, 27 in number, follow the count of 1 and the unit
         // 0xD800. The record is then long enough, so the text is what gets rejected and not a
         // missing field.
         body.resize(body.size() + 4 + 4 + 4 + 3 + 4 + 4 + 4, 0);
         return frameWithBody(E_MSG_NEGOTIATE_REQ, body);
       }()},
      {"an unknown type", frameWithBody(4242, {})},
  };
  asio::io_context io;
  for (const auto& c : cases) {
    for (const char* server : {"login", "room.7"}) {
      // Every case needs its own socket, as the service is expected to close it. Both kinds of
      // server are tried, since each reads frames from clients.
      asio::ip::tcp::socket socket(io);
      socket.connect({asio::ip::make_address("127.0.0.1"), service.port(server)});
      asio::write(socket, asio::buffer(c.bytes));
      std::array<uint8_t, 256> buf{};
      boost::system::error_code ec;
      while (!ec) socket.read_some(asio::buffer(buf), ec);
      // Reading goes on until an error, and that error must be the orderly end of the stream; a
      // reset connection would fail here.
      EXPECT_EQ(ec, asio::error::eof) << c.what << " on " << server << ": the service closes the connection";
    }
  }
  ASSERT_TRUE(service.running());
  const std::string log = service.log();
  // The length F0 FF FF FF is 0xFFFFFFF0, nearly 4 GiB, and only eight bytes are sent in that
  // case. The service has to refuse it from the length alone, without waiting for the rest.
  EXPECT_NE(log.find("malformed frame (frame too large)"), std::string::npos) << log;
  // The bytes 40 42 0F 00 are the count 1,000,000, with only two UTF-16 units behind it. The count
  // must be held against the bytes that remain before any text is read.
  EXPECT_NE(log.find("malformed frame (count past end)"), std::string::npos) << log;
  EXPECT_NE(log.find("malformed frame (invalid text)"), std::string::npos) << log;

  // The service still serves a fresh client.
  SessionClient fresh(service.port("login"));
  ASSERT_TRUE(fresh.connect());
  EXPECT_EQ(signIn(fresh, kAlice.account, kAlice.password).result, 0);
}

TEST_F(LocalService, ServesPagesOfTheWebDomainAndNothingOutside) {
  namespace asio = boost::asio;
  asio::io_context io;
  // Sends one request and reads until the service closes the connection. The close is the only end
  // it knows, so a connection kept open after the answer would make it wait.
  auto exchange = [&](const std::string& request) {
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), service.port("http")});
    asio::write(socket, asio::buffer(request));
    std::string response;
    std::array<char, 4096> buf{};
    boost::system::error_code ec;
    while (!ec) {
      const size_t n = socket.read_some(asio::buffer(buf), ec);
      response.append(buf.data(), n);
    }
    return response;
  };
  // The status is compared as a prefix, so a bare code leaves the reason phrase open. An empty
  // body means it is not compared, except for HEAD. The last request never finishes its headers:
  // 431 must come on size alone, without waiting for the blank line.
  const struct {
    std::string request;
    std::string status;
    std::string body;
  } cases[] = {
      {"GET /page.html?sessionid=abc HTTP/1.1\r\nHost: web.test\r\n\r\n", "HTTP/1.1 200 OK", "<p>页面</p>"},
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "<p>index</p>"},
      {"GET /index.aspx HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "<p>大厅</p>"},
      {"HEAD /page.html HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", ""},
      {"GET /../seed.json HTTP/1.1\r\n\r\n", "HTTP/1.1 400", ""},      // above the root or an encoded slash
      {"GET /%2e%2e/seed.json HTTP/1.1\r\n\r\n", "HTTP/1.1 400", ""},  // above the root or an encoded slash
      {"GET /..%2Fseed.json HTTP/1.1\r\n\r\n", "HTTP/1.1 400", ""},    // above the root or an encoded slash
      {"GET /link.json HTTP/1.1\r\n\r\n", "HTTP/1.1 404", ""},
      {"GET /missing.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404", ""},
      {"GET /page%zz.html HTTP/1.1\r\n\r\n", "HTTP/1.1 400", ""},  // a malformed escape
      {"POST /page.html HTTP/1.1\r\n\r\n", "HTTP/1.1 405", ""},
      {"garbage\r\n\r\n", "HTTP/1.1 400", ""},
      {"GET /page.html HTTP/1.1\r\nX-Long: " + std::string(20000, 'a'), "HTTP/1.1 431", ""},
  };
  for (const auto& c : cases) {
    const std::string response = exchange(c.request);
    // Searching backwards from position 0 can match only at the very start, so this tests whether
    // the response begins with the status.
    EXPECT_EQ(response.rfind(c.status, 0), 0u) << c.request.substr(0, 40) << " -> " << response.substr(0, 80);
    const size_t bodyAt = response.find("\r\n\r\n");
    if (!c.body.empty() && bodyAt != std::string::npos)
      EXPECT_EQ(response.substr(bodyAt + 4), c.body) << c.request.substr(0, 40);
    if (c.request.rfind("HEAD", 0) == 0) EXPECT_EQ(response.substr(bodyAt + 4), "") << "HEAD has no body";
    EXPECT_EQ(response.find("password_md5"), std::string::npos) << "the seed never leaves";
  }
  // The hall's index page is a web page, not a download.
  EXPECT_NE(exchange("GET /index.aspx HTTP/1.1\r\n\r\n").find("Content-Type: text/html"), std::string::npos);
  EXPECT_TRUE(service.running());
}

// The updater's folder under "/update/" (its own files only), and open byte
// ranges, with which a cut download goes on where it stopped.
TEST(LocalServiceUpdates, ServesTheUpdateFolderAndTheRestOfAFile) {
  namespace asio = boost::asio;
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // folder.
  const fs::path updates = fs::temp_directory_path() / ("morvia-updates-" + std::to_string(getpid()));
  fs::create_directories(updates);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the service starts.
  std::ofstream(updates / "setup.xml") << "<version ver=\"2\" file=\"setup.run\"/>";
  ServiceProcess service(ServiceOptions{"update_root = " + updates.string() + "\n"});
  asio::io_context io;
  auto exchange = [&](const std::string& request) {
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), service.port("http")});
    asio::write(socket, asio::buffer(request));
    std::string response;
    std::array<char, 4096> buf{};
    boost::system::error_code ec;
    while (!ec) response.append(buf.data(), socket.read_some(asio::buffer(buf), ec));
    return response;
  };
  // The file is 35 bytes long. A range from 9 skips the nine bytes of "<version " and leaves 26;
  // one from 999 starts past the end and gets 416. The path with ".." stays below the site's root
  // but leaves the update folder, and is answered as not found.
  const struct {
    std::string request;
    std::string status;
    std::string body;
  } cases[] = {
      {"GET /update/setup.xml HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "<version ver=\"2\" file=\"setup.run\"/>"},
      {"GET /update/setup.xml HTTP/1.1\r\nRange: bytes=9-\r\n\r\n", "HTTP/1.1 206", "ver=\"2\" file=\"setup.run\"/>"},
      {"GET /update/setup.xml HTTP/1.1\r\nRange: bytes=999-\r\n\r\n", "HTTP/1.1 416", ""},
      // Only an open range is served as one; anything else gets the whole file.
      {"GET /update/setup.xml HTTP/1.1\r\nRange: bytes=0-3\r\n\r\n", "HTTP/1.1 200 OK",
       "<version ver=\"2\" file=\"setup.run\"/>"},
      {"GET /update/../web/page.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404", ""},
      {"GET /update/missing.7z HTTP/1.1\r\n\r\n", "HTTP/1.1 404", ""},
      {"GET /page.html HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "<p>页面</p>"},
  };
  for (const auto& c : cases) {
    const std::string response = exchange(c.request);
    EXPECT_EQ(response.rfind(c.status, 0), 0u) << c.request.substr(0, 60) << " -> " << response.substr(0, 80);
    const size_t bodyAt = response.find("\r\n\r\n");
    if (!c.body.empty() && bodyAt != std::string::npos) EXPECT_EQ(response.substr(bodyAt + 4), c.body) << c.request;
  }
  // The range names the first and last byte, counted from 0, and then the full size: 35 bytes end
  // at index 34.
  EXPECT_NE(exchange("GET /update/setup.xml HTTP/1.1\r\nRange: bytes=9-\r\n\r\n").find("Content-Range: bytes 9-34/35"),
            std::string::npos);
  // This test has no fixture to stop the service, so it does so itself, and before the folder
  // being served is deleted.
  EXPECT_EQ(service.stop(SIGTERM), 0);
  fs::remove_all(updates);
}

// Contacts: every request acts for the connection's signed-in user whatever
// id its record names, messages go only between contacts, and a request is
// answered by one of the other's own.
TEST_F(LocalService, ContactRequestsActForTheSignedInUserOnly) {
  SessionClient alice(service.port("login")), bob(service.port("login"));
  ASSERT_TRUE(alice.connect());
  ASSERT_TRUE(bob.connect());
  ASSERT_EQ(signIn(alice, kAlice.account, kAlice.password).result, 0);
  ASSERT_EQ(signIn(bob, kBob.account, kBob.password).result, 0);

  MSG_CONTACT_IMADD_REQ message;
  message.senderId = kBob.id;
  message.receiverId = kBob.id;
  message.message = u"not yet";
  EXPECT_EQ(alice.ask(E_MSG_CONTACT_IMADD_REQ, message).result, kNoRight) << "not a contact yet";

  MSG_CONTACT_ADD_REQ add;
  add.ownId = kBob.id;  // claims to be bob: still alice's request
  add.targetId = kBob.id;
  EXPECT_EQ(alice.ask(E_MSG_CONTACT_ADD_REQ, add).result, 0);
  // The push names the request that caused it in its second value and the user who acted in its
  // third. Alice's id there shows that the claimed ownId was ignored.
  const auto asked = bob.waitFor(E_MSG_PUSH_NOTIFY).as<MSG_PUSH_NOTIFY>();
  EXPECT_EQ(asked.values0[0], 512u);
  EXPECT_EQ(asked.values0[1], static_cast<uint32_t>(E_MSG_CONTACT_ADD_REQ));
  EXPECT_EQ(asked.values0[2], static_cast<uint32_t>(kAlice.id));
  add.targetId = kAlice.id;
  // There is no separate request for agreeing: adding the one who asked makes the two contacts of
  // each other, after which alice's list holds bob.
  EXPECT_EQ(bob.ask(E_MSG_CONTACT_ADD_REQ, add).result, 0);  // agreeing

  MSG_CONTACT_LIST_REQ list;
  const auto friends = alice.ask(E_MSG_CONTACT_LIST_REQ, list).as<MSG_CONTACT_LIST_RES>();
  ASSERT_EQ(friends.contacts.size(), 1u);
  ASSERT_EQ(friends.contacts[0].size(), 1u);
  EXPECT_EQ(friends.contacts[0][0].userId, kBob.id);

  message.senderId = 424242;  // a forged sender is replaced by the signed-in one
  message.message = u"<b>hello</b>";
  EXPECT_EQ(alice.ask(E_MSG_CONTACT_IMADD_REQ, message).result, 0);
  // Bob's pushes: the list change, then the message from alice.
  for (;;) {
    // Pushes of other kinds may come first, such as the one for the changed list, so they are
    // passed over until the message arrives.
    const auto push = bob.waitFor(E_MSG_PUSH_NOTIFY).as<MSG_PUSH_NOTIFY>();
    if (push.values0[1] != static_cast<uint32_t>(E_MSG_CONTACT_IMADD_REQ)) continue;
    EXPECT_EQ(push.values0[2], static_cast<uint32_t>(kAlice.id));
    ASSERT_EQ(push.params.size(), 1u);
    // The message arrives exactly as sent, with its markup neither escaped nor removed; whoever
    // displays it has to deal with that.
    EXPECT_EQ(push.params[0].value, u"<b>hello</b>");
    break;
  }
}
