// Gifts on the room servers over real sockets: the prop request answered
// with 275 and its codes, the notice to every member, the balances in the
// service's database changed by the price, and sends that cannot overspend,
// neither pipelined on one connection nor from two store connections at once.
#include <gtest/gtest.h>

#include <array>

#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "Config.h"
#include "Handshake.h"
#include "HttpGet.h"
#include "RoomMember.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "RoomGiftShows.h"
#include "RoomGifts.h"
#include "Store.h"
#include "Text.h"

namespace {

using namespace service_test;
using svc::utf8;

constexpr std::int32_t kNoCoins = static_cast<std::int32_t>(0x800A000C);
constexpr std::int32_t kBadParameter = static_cast<std::int32_t>(0x800A0008);
constexpr std::int32_t kTargetGone = static_cast<std::int32_t>(0x80140004);

std::int64_t columnInDatabase(const fs::path& db, std::int64_t id, const char* column) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, (std::string("SELECT ") + column + " FROM accounts WHERE id = ?1").c_str(), -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, id);
  std::int64_t coins = -1;
  if (sqlite3_step(s) == SQLITE_ROW) coins = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(h);
  return coins;
}
std::int64_t coinsInDatabase(const fs::path& db, std::int64_t id) { return columnInDatabase(db, id, "coins"); }
std::int64_t pointsInDatabase(const fs::path& db, std::int64_t id) { return columnInDatabase(db, id, "points"); }

// A parameter of a fresh room login answer of the member (empty: none).
std::string loginParam(ServiceProcess& service, const TestAccount& who, const std::u16string& name) {
  SessionClient lobby(service.port("login"), QString(who.account));
  EXPECT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, who.account, who.password);
  const RoomGrant grant = askRoom(lobby, kOpenRoom);
  SessionClient room(grant.server.port);
  EXPECT_TRUE(room.connect());
  const auto answer = room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, kOpenRoom)).as<MSG_KTV_LOGIN_RES>();
  for (const MsgParam& p : answer.params)
    if (p.name == name) return utf8(p.value);
  return {};
}

// A member in room 5001 over its own room session.
struct Member {
  // hidden: the entry asks to be unseen.
  Member(ServiceProcess& service, const TestAccount& who, bool hidden = false)
      : lobby(service.port("login"), QString(who.account)) {
    EXPECT_TRUE(lobby.connect());
    signin = signIn(lobby, who.account, who.password);
    const RoomGrant grant = askRoom(lobby, kOpenRoom);
    room = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(room->connect());
    MSG_KTV_LOGIN_REQ login = roomLogin(signin, grant, kOpenRoom);
    if (hidden) login.loginEx.login.visible = 0;
    EXPECT_EQ(room->ask(E_MSG_KTV_LOGIN_REQ, login).result, 0);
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
  // 450 arrive as notices of 200, 200 and 50.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 1001, 450, 2)).result, 0);
  std::vector<int> pieces;
  for (int i = 0; i < 3; ++i)
    pieces.push_back(bob.room->waitFor(E_MSG_KTV_PROP_REQ).as<MSG_KTV_PROP_REQ>().ie_prop.prop_count);
  EXPECT_EQ(pieces, (std::vector<int>{200, 200, 50}));
  EXPECT_EQ(coinsInDatabase(Database(), kAlice.id), before - 750);
}

// A receiver in the room has a gift from its notice alone (his history
// records it from that): no display notice, which would record it a second
// time. A receiver elsewhere (a world gift, with words) hears of it by the
// display notice in the room he is in, naming that room.
TEST_F(GiftService, OnlyAReceiverOutsideTheRoomIsToldOfHisGiftByADisplayNotice) {
  Member alice(service, kAlice), bob(service, kBob);
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 1004, 1, 1)).result, 0);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_PROP_REQ).as<MSG_KTV_PROP_REQ>().ie_prop.target_uid, kBob.id);
  // Whatever the service tells bob of the gift comes before the answer to
  // his next request.
  MSG_QUERY_USER_REQ query;
  query.userId = kAlice.id;
  EXPECT_EQ(bob.room->ask(E_MSG_QUERY_USER_REQ, query).result, 0);
  for (const auto& kept : bob.room->takeKept(E_MSG_KTV_CHANGE_NOTIFY))
    EXPECT_NE(kept.as<MSG_KTV_CHANGE_NOTIFY>().key, u"disp") << ascii(kept.as<MSG_KTV_CHANGE_NOTIFY>().value);

  // Bob goes over to the locked room; alice's world gift finds him there.
  bob.room->close();
  SessionClient lobby(service.port("login"), QString(kBob.account));
  ASSERT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, kBob.account, kBob.password);
  const RoomGrant grant = askRoom(lobby, kLockedRoom);
  SessionClient locked(grant.server.port);
  ASSERT_TRUE(locked.connect());
  ASSERT_EQ(locked.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, kLockedRoom, kLockedRoomPassword)).result, 0);
  MSG_KTV_PROP_REQ world = alice.Gift(kBob.id, 1004, 2, 2);
  world.extras.push_back(u"local");
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, world).result, 0);
  const std::string display = ascii(noticeOf(locked, u"disp").value);
  for (const std::string item : {"srcuid=20001;", "dstuid=20002;", "propid=1004;", "coin=200;", "dstrid=5002;"})
    EXPECT_NE(display.find(item), std::string::npos) << item << " in " << display;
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

// Hidden entry is for the levels that have it (index 23, code 1700, and up):
// a plain member who asks for it enters seen. A gift notice names its sender
// from the account, whatever name the sender wrote.
TEST(HiddenEntry, OnlyHighLevelsEnterUnseenAndGiftNoticesNameTheAccount) {
  constexpr TestAccount kCarol{20003, "carol", "nightowl"};
  std::string seed = testSeed();
  seed.insert(seed.find('[') + 1,
              R"({"id": 20003, "account": "carol", "nickname": "卡萝", "coins": 1000, "level": 1700, )"
              R"("password_md5": ")" +
                  md5Hex(kCarol.password) + R"("},)");
  ServiceProcess service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, seed});
  Member bob(service, kBob);
  Member alice(service, kAlice, true);
  const auto entered = bob.room->waitFor(E_MSG_KTV_USER_NOTIFY).as<MSG_KTV_USER_NOTIFY>();
  ASSERT_FALSE(entered.users.empty() || entered.users[0].empty());
  EXPECT_EQ(entered.users[0][0].userId, kAlice.id) << "a plain member enters seen";
  Member carol(service, kCarol, true);
  // The entry's line is written beside the answer, not before it.
  EXPECT_TRUE(waitForLog(service, "user 20001 entered room 5001 (")) << service.log();
  EXPECT_TRUE(waitForLog(service, "user 20003 entered room 5001 hidden")) << service.log();

  // Both write another's name into their gift; the notices name the senders.
  for (Member* sender : {&alice, &carol}) {
    MSG_KTV_PROP_REQ gift = sender->Gift(kBob.id, 1004, 1, 1);
    gift.ie_prop.sender_name = u"系统管理员(10003)";
    EXPECT_EQ(sender->room->ask(E_MSG_KTV_PROP_REQ, gift).as<MSG_KTV_PROP_RES>().result, 0);
    const auto notice = bob.room->waitFor(E_MSG_KTV_PROP_REQ).as<MSG_KTV_PROP_REQ>();
    EXPECT_EQ(notice.ie_prop.sender_name, sender == &alice ? u"爱丽丝" : u"卡萝");
  }
}

TEST(GiftLogin, TheLoginAnswerCarriesTheIgnoredGifts) {
  std::string seed = testSeed();
  const std::string values = R"("site_values": {)";
  seed.insert(seed.find(values) + values.size(), R"("ignore_gift": "1002;1003", )");
  ServiceProcess service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, seed});
  EXPECT_EQ(loginParam(service, kAlice, u"ignore_gift"), "1002;1003");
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
          if (store.chargeGift(kAlice.id, kBob.id, 1001, 1, 100, 0, 0).paid) ++paid;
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

// Alice is rich in coins and shells, bob has a few shells and no coins.
std::string EconomySeed() {
  std::string seed = testSeed();
  const std::string alice = R"("coins": 1200, "points": 30,)";
  seed.replace(seed.find(alice), alice.size(), R"("coins": 200000, "points": 1800,)");
  const std::string bob = R"("nickname": "小波",)";
  seed.replace(seed.find(bob), bob.size(), R"("nickname": "小波", "points": 20,)");
  return seed;
}

class GiftEconomy : public ::testing::Test {
 protected:
  GiftEconomy() : service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, EconomySeed()}) {}
  fs::path Database() const { return service.dir() / "state.db"; }
  std::int64_t Coins(std::int64_t id) const { return coinsInDatabase(Database(), id); }
  std::int64_t Shells(std::int64_t id) const { return pointsInDatabase(Database(), id); }
  std::int64_t Wealth() const { return Coins(kAlice.id) + Shells(kAlice.id) + Coins(kBob.id) + Shells(kBob.id); }
  // Points to coins on the web page, as the exchange dialog asks.
  std::string Exchange(const Member& who, std::int64_t score) const {
    const std::string session = sessionHex(who.signin);
    const std::string answer = httpGet(service.port("http"), "/props/changescore?roomid=5001&sessionId=" + session +
                                                                 "&score=" + std::to_string(score));
    return answer.substr(answer.find("\r\n\r\n") + 4);
  }
  ServiceProcess service;
};

TEST_F(GiftEconomy, FarmingFreeGiftsAndExchangingPointsMakesNoValue) {
  Member alice(service, kAlice), bob(service, kBob);
  const std::int64_t before = Wealth();
  int seq = 0;
  auto send = [&](Member& from, std::int64_t to, int gift, std::int32_t count) {
    return from.room->ask(E_MSG_KTV_PROP_REQ, from.Gift(to, gift, count, ++seq)).as<MSG_KTV_PROP_RES>().result;
  };
  constexpr std::int32_t kToOneself = static_cast<std::int32_t>(0x8001001A);
  // No one sends shells to oneself, and shells one has not are not given.
  EXPECT_EQ(send(alice, kAlice.id, 501, 9999), kToOneself);
  EXPECT_EQ(send(alice, kAlice.id, 502, 1), kToOneself);
  EXPECT_EQ(send(bob, kAlice.id, 501, 9999), kNoCoins);
  EXPECT_EQ(Shells(kAlice.id), 1800);
  // Shells pass on: what bob gains alice loses.
  EXPECT_EQ(send(alice, kBob.id, 501, 1800), 0);
  EXPECT_EQ(Shells(kAlice.id), 0);
  EXPECT_EQ(Shells(kBob.id), 1820);
  noticeOf(*bob.room, u"uown", "score=1820");
  EXPECT_EQ(send(alice, kBob.id, 501, 1), kNoCoins);
  // Bob turns 1000 of them into 100 coins, gives the rest back, and tries
  // the round again: each round loses value, none makes any.
  for (int round = 0; round < 3; ++round) {
    const std::int64_t shells = Shells(kBob.id);
    if (shells >= 1000) EXPECT_EQ(Exchange(bob, 1000), "1");
    const std::int64_t left = Shells(kBob.id);
    if (left > 0) EXPECT_EQ(send(bob, kAlice.id, 501, static_cast<std::int32_t>(left)), 0);
    const std::int64_t back = Shells(kAlice.id);
    if (back > 0) EXPECT_EQ(send(alice, kBob.id, 501, static_cast<std::int32_t>(back)), 0);
    EXPECT_LE(Wealth(), before) << "round " << round;
  }
  EXPECT_EQ(Coins(kBob.id), 100);
  EXPECT_EQ(Wealth(), before - 1000 + 100);
}

// A song request sends one song doll (gift 301, a shell gift): it costs the
// catalogue's value in shells, the price its tip gives ("价值：N点贝壳"),
// and no coins; shells that do not cover it send nothing.
TEST_F(GiftEconomy, ASongDollCostsItsCataloguePriceInShellsAndNoCoins) {
  const svc::GiftPrices prices = svc::loadGiftPrices(GIFT_XML_PATH);
  ASSERT_TRUE(prices.count(301));
  const svc::GiftPrice& doll = prices.at(301);
  ASSERT_EQ(doll.kind, 5) << "a shell gift";
  ASSERT_GT(doll.value, 0);
  Member alice(service, kAlice), bob(service, kBob);
  const std::int64_t coins = Coins(kAlice.id), shells = Shells(kAlice.id), bobShells = Shells(kBob.id);
  MSG_KTV_PROP_REQ request = alice.Gift(kBob.id, 301, 1, 1);
  request.ie_prop.words = u"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\">点播歌曲《月亮》</font>";
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, request).as<MSG_KTV_PROP_RES>().result, 0) << service.log();
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_PROP_REQ).as<MSG_KTV_PROP_REQ>().ie_prop.prop_id, 301);
  EXPECT_EQ(Coins(kAlice.id), coins) << "no coins for a song";
  EXPECT_EQ(Shells(kAlice.id), shells - doll.value);
  EXPECT_EQ(Shells(kBob.id), bobShells);
  // Bob's 20 shells do not pay for a doll of 100: refused, nothing spent.
  ASSERT_LT(Shells(kBob.id), doll.value);
  MSG_KTV_PROP_REQ poor = bob.Gift(kAlice.id, 301, 1, 1);
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_PROP_REQ, poor).as<MSG_KTV_PROP_RES>().result, kNoCoins);
  EXPECT_EQ(Shells(kBob.id), bobShells);
  EXPECT_EQ(Coins(kBob.id), 0);
}

TEST_F(GiftEconomy, LoweringAMembersPointsCostsTheSenderAsMuch) {
  Member alice(service, kAlice), bob(service, kBob);
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 502, 10, 1)).result, 0);
  EXPECT_EQ(Shells(kAlice.id), 1790);
  EXPECT_EQ(Shells(kBob.id), 10);
  noticeOf(*alice.room, u"uown", "score=1790");
  noticeOf(*bob.room, u"uown", "score=10");
  // Bob has 10 shells: lowering alice by 50 is more than he can pay.
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_PROP_REQ, bob.Gift(kAlice.id, 502, 50, 1)).result, kNoCoins);
  EXPECT_EQ(Shells(kAlice.id), 1790);
  // No send takes a member below 0, and the sender still pays what he sent.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 502, 100, 2)).result, 0);
  EXPECT_EQ(Shells(kBob.id), 0);
  EXPECT_EQ(Shells(kAlice.id), 1690);
}

// Alice with more than a million coins, for a hundred thousand lucky gifts.
std::string LuckySeed() {
  std::string seed = testSeed();
  const std::string alice = R"("coins": 1200, "points": 30,)";
  seed.replace(seed.find(alice), alice.size(), R"("coins": 1100000, "points": 30,)");
  return seed;
}

std::int64_t ItemNumber(const std::string& value, const std::string& key) {
  const auto at = value.find(key + "=");
  return at == std::string::npos ? -1 : std::stoll(value.substr(at + key.size() + 1));
}

class LuckyGifts : public ::testing::Test {
 protected:
  // The shipped odds (one in 5000, 500 and 20) with a fixed seed.
  LuckyGifts()
      : service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH +
                                   "\nlucky_odds = 5000 500 20\nlucky_seed = 64064\n"
                                   // bob only listens, however long the sends take on a busy machine
                                   "idle_timeout_seconds = 3600\n",
                               0, LuckySeed()}) {}
  std::int64_t Coins(std::int64_t id) const { return coinsInDatabase(service.dir() / "state.db", id); }
  ServiceProcess service;
};

TEST_F(LuckyGifts, AHundredThousandUnitsGiveBackLessThanNinetyPercentAndEveryWinIsAnnounced) {
  Member alice(service, kAlice), bob(service, kBob);
  constexpr std::int64_t kPrice = 10;  // 幸运草 (2002)
  std::int64_t spent = 0, announced = 0, units = 0;
  int seq = 0, losing = 0, winning = 0;
  std::set<std::int64_t> rates;
  auto send = [&](std::int32_t count) {
    const std::int64_t before = Coins(kAlice.id);
    const std::int32_t result = alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 2002, count, ++seq)).result;
    if (result != 0) return false;
    // Alice's notices up to her new balance: the wins of this send.
    std::int64_t won = 0;
    for (;;) {
      const auto n = alice.room->waitFor(E_MSG_KTV_CHANGE_NOTIFY).as<MSG_KTV_CHANGE_NOTIFY>();
      const std::string value = utf8(n.value);
      if (n.key == u"uown") break;
      if (n.key != u"luck") continue;
      EXPECT_EQ(ItemNumber(value, "uid"), kAlice.id) << value;
      EXPECT_NE(value.find("propname=幸运草;"), std::string::npos) << value;
      const std::int64_t rate = ItemNumber(value, "rate");
      // The notice's coins are its units times the multiplier and price.
      EXPECT_EQ(ItemNumber(value, "coin"), rate * kPrice * ItemNumber(value, "propnum")) << value;
      rates.insert(rate);
      won += ItemNumber(value, "coin");
    }
    // Every coin paid out was announced.
    EXPECT_EQ(Coins(kAlice.id), before - kPrice * count + won) << "send " << seq;
    spent += kPrice * count;
    announced += won;
    units += count;
    (won == 0 ? losing : winning) += 1;
    return true;
  };
  // The balance the room login told her comes first.
  noticeOf(*alice.room, u"uown");
  // One at a time: most sends lose.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(send(1)) << "send " << seq;
  while (units < 100000)
    ASSERT_TRUE(send(static_cast<std::int32_t>(std::min<std::int64_t>(9999, 100000 - units)))) << "send " << seq;
  EXPECT_EQ(units, 100000);
  EXPECT_GT(losing, 20);
  EXPECT_GT(winning, 0);
  EXPECT_GT(announced, 0);
  EXPECT_LT(announced * 10, spent * 9) << announced << " won of " << spent << " spent";
  EXPECT_LT(Coins(kAlice.id), 1100000);
  for (std::int64_t rate : rates) EXPECT_TRUE(rate == 500 || rate == 100 || rate == 10) << rate;
  EXPECT_EQ(rates.size(), 3u);
  // Bob heard of the same wins.
  noticeOf(*bob.room, u"luck", "name=luck;uid=" + std::to_string(kAlice.id) + ";");
}

TEST(LuckyOdds, TheDrawGivesBackLessThanNinetyPercentWhateverTheSeed) {
  for (std::uint64_t seed : {1u, 7u, 2026u, 64064u}) {
    svc::LuckyDraw draw({5000, 500, 20}, seed);
    std::int64_t paid = 0;
    for (int send = 0; send < 100; ++send) {
      const auto wins = draw.draw(1000);
      paid += 500 * wins[0] + 100 * wins[1] + 10 * wins[2];
    }
    EXPECT_LT(paid * 10, 100000 * 9) << "seed " << seed;
  }
  // Odds that never win give nothing back.
  svc::LuckyDraw never({0, 0, 0}, 5);
  EXPECT_EQ(never.draw(100000), (std::array<std::int64_t, 3>{0, 0, 0}));
}

TEST(LuckyOdds, SettingsThatGiveBackMoreThanNinetyPercentAreRefused) {
  const struct {
    const char* line;
    bool accepted;
  } cases[] = {
      {"lucky_odds = 5000 500 20", true},   // 80%
      {"lucky_odds = 0 0 20", true},        // 50%
      {"lucky_odds = 1000 500 50", true},   // 90% exactly
      {"lucky_odds = 1000 500 49", false},  // just over
      {"lucky_odds = 1 1 1", false},        // every unit wins
      {"lucky_odds = 5000 500", false},     // two numbers
      {"lucky_odds = 5000 500 20 1", false}, {"lucky_odds = 5000 -1 20", false},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("database = d.db\nseed = s.json\n") + c.line + "\n";
    if (c.accepted) {
      EXPECT_NO_THROW(svc::parseConfig(text, "/tmp", "test.conf")) << c.line;
    } else {
      try {
        svc::parseConfig(text, "/tmp", "test.conf");
        ADD_FAILURE() << c.line << " was accepted";
      } catch (const svc::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("test.conf:3"), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(GiftEconomy, TheBiggestSpenderBecomesMayorAndWearsNoStamp) {
  Member alice(service, kAlice), bob(service, kBob);
  // 10 x gift 1004 (100 coins): alice leads the rich list but has not spent
  // enough to be mayor.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 1004, 10, 1)).result, 0);
  const auto rank = bob.room->waitFor(E_MSG_KTV_ROOMRANK_NOTIFY).as<MSG_KTV_ROOMRANK_NOTIFY>();
  ASSERT_EQ(rank.ranks.size(), 3u);
  ASSERT_FALSE(rank.ranks[0].items.empty());
  EXPECT_EQ(rank.ranks[0].items[0].userId, kAlice.id);
  EXPECT_EQ(rank.ranks[0].items[0].value, 1000);
  // 10 cheques (100,000 coins): now she is the mayor.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 411, 10, 2)).result, 0);
  noticeOf(*bob.room, u"mjor", "name=major;majoruid=" + std::to_string(kAlice.id) + ";");
  // Bob's bag stamp on the mayor is refused and stays in his bag.
  MSG_KTV_STAMPSEAL_REQ stamp;
  stamp.srcuid = kBob.id;
  stamp.uid = kAlice.id;
  stamp.stampid = 10001;
  stamp.text = u"PACKET";
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_STAMPSEAL_REQ, stamp).result, static_cast<std::int32_t>(0x8001001A));
  MSG_KTV_ASK_PACKET_REQ bag;
  bag.userId = kBob.id;
  const auto items = bob.room->ask(E_MSG_KTV_ASK_PACKET_REQ, bag).as<MSG_KTV_ASK_PACKET_RES>().items;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].itemId, 10001);
  EXPECT_EQ(items[0].count, 2);
  // A member entering later learns of the mayor from the login answer.
  EXPECT_NE(loginParam(service, kBob, u"mjor").find("majoruid=" + std::to_string(kAlice.id) + ";"), std::string::npos);
}

TEST_F(GiftEconomy, ABigGiftIsToldToTheSite) {
  Member alice(service, kAlice), bob(service, kBob);
  // 2 x gift 6002 (5000 coins each).
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 6002, 2, 1)).result, 0);
  for (Member* m : {&alice, &bob}) {
    const auto big = noticeOf(*m->room, u"mjor", "name=bigavatar;");
    const std::string value = utf8(big.value);
    EXPECT_NE(value.find("srcuid=" + std::to_string(kAlice.id) + ";"), std::string::npos) << value;
    EXPECT_NE(value.find("avataridx=6002;avatarnum=2;"), std::string::npos) << value;
    EXPECT_NE(value.find("roomid=5001;roomname=星光大道;"), std::string::npos) << value;
  }
  // The sender wins a treasure box: the chest line and the bag's count.
  noticeOf(*alice.room, u"packet", "name=chest;propnum=1;");
  noticeOf(*alice.room, u"packet", "name=packet;proptype=99;propid=1;propnum=2;");
  // 1 x gift 6002 is a smaller send: the site-wide line only.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 6002, 1, 2)).result, 0);
  noticeOf(*bob.room, u"mjor", "name=checkavatar;");
}

TEST_F(GiftEconomy, GiftsToEverybodyAndToTheRoomAreToldToTheirRoomWhateverTheyCost) {
  Member alice(service, kAlice), bob(service, kBob);
  // 全场鲜花 (801, kind 8, 1 coin) for both members, then 房间礼炮 (802,
  // kind 9, 1000 coins): both far below the site's big-gift cost.
  const std::pair<int, int> sends[] = {{801, 2}, {802, 1}};
  for (const auto& [gift, count] : sends) {
    EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, gift, count, gift)).result, 0);
    for (Member* m : {&alice, &bob}) {
      const std::string value = utf8(noticeOf(*m->room, u"mjor", "name=bigavatar;").value);
      EXPECT_NE(value.find("srcuid=" + std::to_string(kAlice.id) + ";srcnick=爱丽丝;"), std::string::npos) << value;
      // The room is the receiver.
      EXPECT_NE(value.find("detuid=5001;detnick=星光大道;"), std::string::npos) << value;
      EXPECT_NE(value.find("avataridx=" + std::to_string(gift) + ";avatarnum=" + std::to_string(count) + ";"),
                std::string::npos)
          << value;
      EXPECT_NE(value.find("roomid=5001;"), std::string::npos) << value;
    }
  }
  EXPECT_EQ(Coins(kAlice.id), 200000 - 2 - 1000);
  // The store names the room as their receiver, not the sender.
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Database().c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* rows = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(h, "SELECT gift_id, receiver_id, to_room FROM gift_sends ORDER BY id", -1, &rows, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(h);
  std::vector<std::array<std::int64_t, 3>> stored;
  while (sqlite3_step(rows) == SQLITE_ROW)
    stored.push_back({sqlite3_column_int64(rows, 0), sqlite3_column_int64(rows, 1), sqlite3_column_int64(rows, 2)});
  sqlite3_finalize(rows);
  sqlite3_close(h);
  EXPECT_EQ(stored, (std::vector<std::array<std::int64_t, 3>>{{801, 0, 5001}, {802, 0, 5001}}));
}

// Alice (a woman) and bob (a man) both rich in coins, for the room's titles.
std::string TitlesSeed() {
  std::string seed = testSeed();
  const std::string alice = R"("coins": 1200, "points": 30,)";
  seed.replace(seed.find(alice), alice.size(), R"("coins": 300000, "gender": 2,)");
  const std::string bob = R"("nickname": "小波",)";
  seed.replace(seed.find(bob), bob.size(), R"("nickname": "小波", "coins": 300000, "gender": 1,)");
  return seed;
}

TEST(GiftTitles, TheRoomHearsOfItsVipMayorAndMayoress) {
  ServiceProcess service(ServiceOptions{std::string("gift_catalog = ") + GIFT_XML_PATH, 0, TitlesSeed()});
  Member alice(service, kAlice), bob(service, kBob);
  const std::string aliceId = std::to_string(kAlice.id), bobId = std::to_string(kBob.id);
  // One cheque (10,000 coins) today: alice is the room's VIP.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 411, 1, 1)).result, 0);
  noticeOf(*bob.room, u"mjor", "name=vip;vipuid=" + aliceId + ";");
  // Ten more: she is the mayor, and the room is told in a line.
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_PROP_REQ, alice.Gift(kBob.id, 411, 10, 2)).result, 0);
  const auto mayor = noticeOf(*bob.room, u"majorActivity", "name=majorActivity;text=");
  EXPECT_NE(utf8(mayor.value).find("爱丽丝 成为本房间的市长;time="), std::string::npos) << utf8(mayor.value);
  // Bob outspends her: he is the VIP and the mayor, she his mayoress.
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_PROP_REQ, bob.Gift(kAlice.id, 411, 12, 1)).result, 0);
  noticeOf(*alice.room, u"mjor", "name=vip;vipuid=" + bobId + ";");
  noticeOf(*alice.room, u"mjor", "name=major;majoruid=" + bobId + ";madamuid=" + aliceId + ";");
  EXPECT_NE(utf8(noticeOf(*alice.room, u"majorActivity").value).find("小波 成为本房间的市长"), std::string::npos);
  EXPECT_NE(utf8(noticeOf(*alice.room, u"kpar").value).find("爱丽丝 成为本房间的市长夫人"), std::string::npos);
}

}  // namespace
