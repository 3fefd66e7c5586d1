// Gifts on the room servers over real sockets: the prop request answered
// with 275 and its codes, the notice to every member, the balances in the
// service's database changed by the price, and sends that cannot overspend,
// neither pipelined on one connection nor from two store connections at once.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "Store.h"

namespace {

using namespace service_test;

constexpr std::int32_t kNoCoins = static_cast<std::int32_t>(0x800A000C);
constexpr std::int32_t kBadParameter = static_cast<std::int32_t>(0x800A0008);
constexpr std::int32_t kTargetGone = static_cast<std::int32_t>(0x80140004);

std::int64_t coinsInDatabase(const fs::path& db, std::int64_t id) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, "SELECT coins FROM accounts WHERE id = ?1", -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, id);
  std::int64_t coins = -1;
  if (sqlite3_step(s) == SQLITE_ROW) coins = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(h);
  return coins;
}

// The next change notice of the key (others before it are passed over).
MSG_KTV_CHANGE_NOTIFY noticeOf(SessionClient& session, const std::u16string& key, const std::string& has = {}) {
  for (int i = 0; i < 8; ++i) {
    const auto n = session.waitFor(E_MSG_KTV_CHANGE_NOTIFY).as<MSG_KTV_CHANGE_NOTIFY>();
    if (n.key == key && ascii(n.value).find(has) != std::string::npos) return n;
  }
  ADD_FAILURE() << "no notice " << ascii(key);
  return {};
}

// A member in room 5001 over its own room session.
struct Member {
  Member(ServiceProcess& service, const TestAccount& who) : lobby(service.port("login"), QString(who.account)) {
    EXPECT_TRUE(lobby.connect());
    signin = signIn(lobby, who.account, who.password);
    const RoomGrant grant = askRoom(lobby, kOpenRoom);
    room = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(room->connect());
    EXPECT_EQ(room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, kOpenRoom)).result, 0);
  }
  MSG_KTV_PROP_REQ Gift(std::int64_t to, int gift, std::int32_t count, int seq) const {
    MSG_KTV_PROP_REQ r;
    r.ie_prop.source_uid = 99999;  // a false sender: the service goes by the session
    r.ie_prop.target_uid = to;
    r.ie_prop.prop_id = gift;
    r.ie_prop.send_seq = seq;
    r.ie_prop.prop_count = std::min(count, 200);
    r.ie_prop.prop_total = count;
    return r;
  }
  SessionClient lobby;
  SignIn signin;
  std::unique_ptr<SessionClient> room;
};

class GiftService : public ::testing::Test {
 protected:
  GiftService() : service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, ""}) {}
  fs::path Database() const { return service.dir() / "state.db"; }
  ServiceProcess service;
};

TEST_F(GiftService, AliceGivesBobAndEveryoneSeesItWhileTheDatabasePays) {
  Member alice(service, kAlice), bob(service, kBob);
  const std::int64_t before = coinsInDatabase(Database(), kAlice.id);
  ASSERT_EQ(before, 1200);
  // 3 x gift 1004 at 100 coins.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 1004, 3, 1)).as<MSG_KTV_PROP_RES>().result, 0);
  for (Member* m : {&alice, &bob}) {
    const auto n = m->room->waitFor(E_MSG_KTV_PROP_REQ).as<MSG_KTV_PROP_REQ>();
    EXPECT_EQ(n.ie_prop.source_uid, kAlice.id);
    EXPECT_EQ(n.ie_prop.target_uid, kBob.id);
    EXPECT_EQ(n.ie_prop.prop_total, 3);
    EXPECT_EQ(n.ie_prop.recv_total, 3);
    EXPECT_GT(n.ie_prop.time, 0);
  }
  EXPECT_EQ(coinsInDatabase(Database(), kAlice.id), before - 300);
  noticeOf(*alice.room, u"uown", "value=900;");  // the sender's balance follows
  noticeOf(*bob.room, u"disp", "dstrid=5001;");
  // 450 arrive as notices of 200, 200 and 50.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 1001, 450, 2)).result, 0);
  std::vector<int> pieces;
  for (int i = 0; i < 3; ++i)
    pieces.push_back(bob.room->waitFor(E_MSG_KTV_PROP_REQ).as<MSG_KTV_PROP_REQ>().ie_prop.prop_count);
  EXPECT_EQ(pieces, (std::vector<int>{200, 200, 50}));
  EXPECT_EQ(coinsInDatabase(Database(), kAlice.id), before - 750);
}

TEST_F(GiftService, RefusalsLeaveTheBalances) {
  Member alice(service, kAlice), bob(service, kBob);
  struct Case {
    Member* from;
    std::int64_t to;
    int gift;
    std::int32_t count;
    std::int32_t code;
  } cases[] = {
      {&bob, kAlice.id, 1001, 1, kNoCoins},               // bob has no coins
      {&alice, kBob.id, 1006, 1, kNoCoins},               // 1314 > 1200
      {&alice, kBob.id, 1001, 10000, kBadParameter},      // above the cap
      {&alice, kBob.id, 1001, -5, kBadParameter},         // negative
      {&alice, kBob.id, 4242, 1, kBadParameter},          // no such gift
      {&alice, 31337, 1001, 1, kTargetGone},              // not in the room
      {&alice, kBob.id, 1006, INT32_MAX, kBadParameter},  // a total that would wrap 32 bits
      {&alice, kBob.id, 411, 1, kNoCoins},                // a cheque of 10,000 > 1200
      {&alice, kBob.id, 1721, 13, kNoCoins},              // 13 x 100 > 1200
      {&alice, kBob.id, 411, INT32_MAX, kBadParameter},   // a cheque's count past the cap
  };
  int seq = 0;
  for (const Case& c : cases) {
    const auto res = c.from->room->ask(E_MSG_KTV_PROP_REQ, c.from->Gift(c.to, c.gift, c.count, ++seq));
    EXPECT_EQ(res.as<MSG_KTV_PROP_RES>().result, c.code) << c.gift << " x " << c.count;
  }
  EXPECT_EQ(coinsInDatabase(Database(), kAlice.id), 1200);
  EXPECT_EQ(coinsInDatabase(Database(), kBob.id), 0);
}

TEST_F(GiftService, PipelinedSendsCannotOverspend) {
  Member alice(service, kAlice), bob(service, kBob);
  // 20 sends of 100 coins go out at once against 1200 coins.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(alice.room->send(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 1004, 1, i + 1)), 0);
  int paid = 0, refused = 0;
  for (int i = 0; i < 20; ++i) {
    const int result = alice.room->waitFor(E_MSG_KTV_PROP_RES).as<MSG_KTV_PROP_RES>().result;
    (result == 0 ? paid : refused) += 1;
    if (result != 0) EXPECT_EQ(result, kNoCoins);
  }
  EXPECT_EQ(paid, 12);
  EXPECT_EQ(refused, 8);
  EXPECT_EQ(coinsInDatabase(Database(), kAlice.id), 0);
}

TEST(GiftLogin, TheLoginAnswerCarriesTheIgnoredGifts) {
  std::string seed = testSeed();
  const std::string values = R"("site_values": {)";
  seed.insert(seed.find(values) + values.size(), R"("ignore_gift": "1002;1003", )");
  ServiceProcess service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, seed});
  SessionClient lobby(service.port("login"), QString("alice"));
  ASSERT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, kAlice.account, kAlice.password);
  const RoomGrant grant = askRoom(lobby, kOpenRoom);
  SessionClient room(grant.server.port);
  ASSERT_TRUE(room.connect());
  const auto answer = room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>();
  bool found = false;
  for (const MsgParam& p : answer.params) found |= p.name == u"ignore_gift" && p.value == u"1002;1003";
  EXPECT_TRUE(found);
}

TEST(GiftStore, TwoConnectionsAtOnceCannotOverspend) {
  const fs::path dir = fs::temp_directory_path() / ("gift-store-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "seed.json") << testSeed();
  { svc::Store first(dir / "state.db", dir / "seed.json", true); }
  std::atomic<int> paid{0};
  auto spend = [&] {
    // Opening waits too while the other connection writes.
    std::unique_ptr<svc::Store> opened;
    while (!opened) {
      try {
        opened = std::make_unique<svc::Store>(dir / "state.db", dir / "seed.json", false);
      } catch (const svc::StoreError&) {
        std::this_thread::yield();
      }
    }
    svc::Store& store = *opened;
    for (int i = 0; i < 50; ++i) {
      for (;;) {
        try {
          if (store.chargeGift(kAlice.id, kBob.id, 1001, 1, 100, 0).paid) ++paid;
          break;
        } catch (const svc::StoreError&) {
          std::this_thread::yield();  // the other connection holds the write lock: again
        }
      }
    }
  };
  std::thread a(spend), b(spend);
  a.join();
  b.join();
  EXPECT_EQ(paid.load(), 12);  // 1200 coins pay for 12 of 100
  EXPECT_EQ(coinsInDatabase(dir / "state.db", kAlice.id), 0);
  fs::remove_all(dir);
}

}  // namespace
