// The service's side of stamps and the bag over real sockets: who may stamp
// and clear, what it costs, the noble stamp a room stamp cannot cover, the
// bag's items spent once, another member's bag refused, a treasure box
// opened once on its page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Handshake.h"
#include "HttpGet.h"
#include "ServiceProcess.h"
#include "RoomMember.h"
#include "SessionClient.h"

using namespace service_test;

namespace {

constexpr int kRoom = 5001;
constexpr TestAccount kCarol{20003, "carol", "caroline"};

std::string PropsServiceSeed() {
  std::string seed = testSeed();
  const std::string alice = R"("coins": 1200, "points": 30,)";
  seed.replace(seed.find(alice), alice.size(), R"("coins": 60000, "points": 30,)");
  const std::string accountsEnd = R"("}],
  "guests")";
  seed.replace(seed.find(accountsEnd), accountsEnd.size(),
               std::string(R"("},
    {"id": 20003, "account": "carol", "nickname": "卡罗尔", "coins": 3000, "password_md5": ")") +
                   md5Hex(kCarol.password) + R"("}],
  "guests")");
  return seed;
}

struct Member : RoomMember {
  Member(ServiceProcess& service, const TestAccount& who) : RoomMember(service, who, kRoom) {}
  // 314 and its answer's result.
  int Stamp(std::int64_t target, std::uint32_t stampId, const char16_t* text = u"", std::int64_t claimedSource = 0) {
    MSG_KTV_STAMPSEAL_REQ req;
    req.srcuid = claimedSource ? claimedSource : id;
    req.uid = target;
    req.stampid = stampId;
    req.text = text;
    return room->ask(E_MSG_KTV_STAMPSEAL_REQ, req).result;
  }
  MSG_KTV_STAMPSEAL_REQ NextStampNotice() {
    const Received r = room->waitFor(E_MSG_KTV_STAMPSEAL_REQ);
    return r.record ? r.as<MSG_KTV_STAMPSEAL_REQ>() : MSG_KTV_STAMPSEAL_REQ{};
  }
};

class PropsService : public ::testing::Test {
 protected:
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  ServiceProcess service{ServiceOptions{"", 0, PropsServiceSeed()}};
};

}  // namespace

TEST_F(PropsService, TheServiceDecidesWhoStampsWhomAndWhatItCosts) {
  Member alice(service, kAlice);
  Member bob(service, kBob);
  Member carol(service, kCarol);
  // The sender is the connection's member, whatever the record claims.
  EXPECT_EQ(alice.Stamp(kBob.id, 10001, u"", kCarol.id), 0);
  const MSG_KTV_STAMPSEAL_REQ seen = bob.NextStampNotice();
  EXPECT_EQ(seen.srcuid, kAlice.id);
  EXPECT_EQ(seen.stampid, 10001u);
  EXPECT_GT(seen.expr, 0);
  // Not enough coins (bob has none), an unknown stamp, an absent target.
  EXPECT_EQ(bob.Stamp(kAlice.id, 10001), static_cast<int>(0x800A000C));
  EXPECT_EQ(alice.Stamp(kBob.id, 10003 + 100), static_cast<int>(0x800A0008));
  EXPECT_EQ(alice.Stamp(99999, 10001), static_cast<int>(0x80140004));
  // A site-wide stamp is not covered by a room stamp.
  EXPECT_EQ(alice.Stamp(kBob.id, 40057), 0);
  EXPECT_EQ(carol.Stamp(kBob.id, 10001), static_cast<int>(0x80010019));
  // Clearing: not by a third member; the wearer pays half of the price.
  EXPECT_EQ(carol.Stamp(kBob.id, 40058), static_cast<int>(0x8001001A));
  EXPECT_EQ(bob.Stamp(kBob.id, 40058), static_cast<int>(0x800A000C)) << "half of 5000 is more than bob's coins";
  EXPECT_EQ(alice.Stamp(kBob.id, 40058), 0) << "the member who put it on may clear it";
  EXPECT_EQ(alice.Stamp(kBob.id, 40058), static_cast<int>(0x800A0008)) << "nothing left to clear";
}

TEST_F(PropsService, ABagItemIsSpentOnceAndOnlyItsOwnerSeesTheBag) {
  Member alice(service, kAlice);
  Member bob(service, kBob);
  MSG_KTV_ASK_PACKET_REQ other;
  other.userId = kBob.id;
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_ASK_PACKET_REQ, other).result, static_cast<int>(0x8001001A));
  MSG_KTV_ASK_PACKET_REQ own;
  own.userId = kAlice.id;
  const Received bag = alice.room->ask(E_MSG_KTV_ASK_PACKET_REQ, own);
  ASSERT_EQ(bag.result, 0);
  const auto items = bag.as<MSG_KTV_ASK_PACKET_RES>().items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].itemId, 20003);
  EXPECT_EQ(items[1].count, 1);
  // Two requests for the one item, sent at once: one goes through.
  MSG_KTV_STAMPSEAL_REQ req;
  req.srcuid = kAlice.id;
  req.uid = kBob.id;
  req.stampid = 20003;
  req.text = u"PACKET";
  ASSERT_EQ(alice.room->send(E_MSG_KTV_STAMPSEAL_REQ, req), 0);
  ASSERT_EQ(alice.room->send(E_MSG_KTV_STAMPSEAL_REQ, req), 0);
  const int first = alice.room->waitFor(E_MSG_KTV_STAMPSEAL_RES).result;
  const int second = alice.room->waitFor(E_MSG_KTV_STAMPSEAL_RES).result;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, static_cast<int>(0x800A0008));
  // The change notices: the own coins at login, then the bag's.
  bool sawPacket = false;
  for (int i = 0; i < 5 && !sawPacket; ++i) {
    const Received r = alice.room->waitFor(E_MSG_KTV_CHANGE_NOTIFY);
    if (!r.record) break;
    const auto n = r.as<MSG_KTV_CHANGE_NOTIFY>();
    if (n.key != u"packet") continue;
    EXPECT_EQ(n.value, u"name=packet;proptype=9;propid=20003;propnum=0;");
    sawPacket = true;
  }
  EXPECT_TRUE(sawPacket);
  // The bag no longer lists it; no coins were taken for a bag stamp.
  const auto after = alice.room->ask(E_MSG_KTV_ASK_PACKET_REQ, own).as<MSG_KTV_ASK_PACKET_RES>().items;
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].itemId, 10001);
  EXPECT_EQ(after[1].itemId, 1);
}

// The prize pool's page opens the member's treasure box once: the box goes
// (its notice with the count left), a prize is named, and a second opening
// finds no box. A page without a valid session opens nothing.
TEST_F(PropsService, ATreasureBoxOpensOnceOnThePrizePoolPage) {
  Member alice(service, kAlice);
  static const char* hex = "0123456789abcdef";
  std::string session;
  for (std::uint8_t b : alice.signin.sessionKey) session += std::string{hex[b >> 4], hex[b & 15]};
  auto page = [&](const std::string& query) {
    const std::string answer = httpGet(service.port("http"), "/props/prizepool.html?" + query);
    return answer.substr(answer.find("\r\n\r\n") + 4);
  };
  const std::string query = "user=20001&pwd=qvz&sessionId=" + session + "&guid=abc";
  EXPECT_NE(page("user=20001&sessionId=00&open=1").find("会话无效"), std::string::npos);
  const std::string shown = page(query);
  EXPECT_NE(shown.find("您有 1 个宝箱"), std::string::npos) << shown;
  EXPECT_NE(shown.find("open=1"), std::string::npos) << shown;
  const std::string opened = page(query + "&open=1");
  EXPECT_NE(opened.find("恭喜您获得："), std::string::npos) << opened;
  EXPECT_NE(opened.find("您有 0 个宝箱"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("id=\"open\""), std::string::npos) << "no box left to open";
  EXPECT_NE(page(query + "&open=1").find("您没有宝箱了"), std::string::npos);
  bool boxGone = false;
  for (int i = 0; i < 8 && !boxGone; ++i) {
    const Received r = alice.room->waitFor(E_MSG_KTV_CHANGE_NOTIFY);
    if (!r.record) break;
    boxGone = r.as<MSG_KTV_CHANGE_NOTIFY>().value == u"name=packet;proptype=99;propid=1;propnum=0;";
  }
  EXPECT_TRUE(boxGone);
  MSG_KTV_ASK_PACKET_REQ own;
  own.userId = kAlice.id;
  for (const IE_BAGITEM& item : alice.room->ask(E_MSG_KTV_ASK_PACKET_REQ, own).as<MSG_KTV_ASK_PACKET_RES>().items)
    if (item.category == 99) EXPECT_EQ(item.count, 0);
}

namespace {

std::string bodyOf(const std::string& response) {
  const auto head = response.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : response.substr(head + 4);
}

// The order id a recharge page was made with.
std::string orderOf(const std::string& page) {
  const std::string mark = "id=\"order\" value=\"";
  const auto at = page.find(mark);
  if (at == std::string::npos) return {};
  return page.substr(at + mark.size(), page.find('"', at + mark.size()) - at - mark.size());
}

std::string pay(ServiceProcess& service, const std::string& form) {
  return bodyOf(httpAsk(service.port("http"), "POST", "/recharge/pay", form));
}

}  // namespace

// The recharge pages credit the member their page is signed in for (by the
// session it carries, else by the account and password typed on it), once
// per order, however often and however close together it is sent; what a
// page echoes is escaped.
TEST_F(PropsService, ARechargeCreditsTheSignedInMemberOncePerOrder) {
  Member alice(service, kAlice);
  const std::string session = sessionHex(alice.signin);
  const std::string roomPage = bodyOf(httpGet(service.port("http"), "/roompay.html?rid=5001&sessionId=" + session));
  EXPECT_NE(roomPage.find("爱丽丝"), std::string::npos) << roomPage;
  const std::string order = orderOf(roomPage);
  ASSERT_GE(order.size(), 16u) << roomPage;

  // One order sent by eight requests at once: credited once.
  std::vector<std::thread> senders;
  std::vector<std::string> answers(8);
  for (std::size_t i = 0; i < answers.size(); ++i)
    senders.emplace_back([&, i] { answers[i] = pay(service, "order=" + order + "&amount=10&sessionId=" + session); });
  for (auto& t : senders) t.join();
  int credited = 0;
  for (const std::string& a : answers) {
    credited += a.find("充值成功") != std::string::npos;
    EXPECT_NE(a.find("当前 61000 金币、130 贝壳"), std::string::npos) << a;
  }
  EXPECT_EQ(credited, 1);
  // The room hears the new balance.
  bool told = false;
  for (int i = 0; i < 8 && !told; ++i) {
    const Received r = alice.room->waitFor(E_MSG_KTV_CHANGE_NOTIFY);
    if (!r.record) break;
    told = r.as<MSG_KTV_CHANGE_NOTIFY>().value == u"value=61000;score=130";
  }
  EXPECT_TRUE(told);

  // The lobby's page carries the id only: the member signs in on it. Cases
  // that credit nobody, then one that credits alice.
  const std::string lobbyPage =
      bodyOf(httpGet(service.port("http"), "/recharge.html?id=%3Cscript%3Ealert(1)%3C%2Fscript%3E"));
  EXPECT_EQ(lobbyPage.find("<script>alert"), std::string::npos) << lobbyPage;
  EXPECT_NE(lobbyPage.find("&lt;script&gt;"), std::string::npos) << lobbyPage;
  const std::string next = orderOf(lobbyPage);
  ASSERT_GE(next.size(), 16u);
  const struct {
    std::string form;
    const char* answer;
  } refused[] = {
      {"order=" + next + "&amount=10&account=20001", "请输入帐号和密码"},
      {"order=" + next + "&amount=10&account=20001&pwd=guess", "帐号或密码错误"},
      {"order=" + next + "&amount=10&account=alice&pwd=builder", "帐号或密码错误"},
      {"order=" + next + "&amount=10&sessionId=00112233445566778899aabbccddeeff", "会话无效"},
      {"order=" + next + "&amount=7&account=alice&pwd=wonderland", "请选择充值金额"},
      {"order=short&amount=10&account=alice&pwd=wonderland", "订单无效"},
  };
  for (const auto& c : refused) EXPECT_NE(pay(service, c.form).find(c.answer), std::string::npos) << c.form;
  EXPECT_NE(pay(service, "order=" + next + "&amount=50&account=20001&pwd=wonderland").find("当前 66000 金币、630 贝壳"),
            std::string::npos);
  // Guessing alice's password here from the page is bounded as a sign-in
  // is: past a few wrong ones a minute even the right one is not looked at.
  for (int i = 0; i < 5; ++i) pay(service, "order=" + next + "&amount=50&account=20001&pwd=guess" + std::to_string(i));
  EXPECT_NE(pay(service, "order=" + next + "&amount=50&account=20001&pwd=wonderland").find("稍后再试"),
            std::string::npos);
  // Bob's session with alice's order and account: the order is done, and
  // bob is not credited for it.
  Member bob(service, kBob);
  EXPECT_NE(pay(service, "order=" + next + "&amount=50&sessionId=" + sessionHex(bob.signin)).find("已经完成"),
            std::string::npos);
  EXPECT_NE(bodyOf(httpGet(service.port("http"), "/recharge.html?sessionId=" + sessionHex(bob.signin)))
                .find("当前 0 金币、0 贝壳"),
            std::string::npos);
}

// The daily sign-in gives what its page says once a day per member, also
// when the page is asked many times at once.
TEST_F(PropsService, TheDailySignInGivesItsGiftOncePerDay) {
  Member bob(service, kBob);
  const std::string target = "/props/sign.html?from=room&sessionId=" + sessionHex(bob.signin);
  std::vector<std::thread> askers;
  std::vector<std::string> pages(8);
  for (std::size_t i = 0; i < pages.size(); ++i)
    askers.emplace_back([&, i] { pages[i] = bodyOf(httpGet(service.port("http"), target)); });
  for (auto& t : askers) t.join();
  int given = 0;
  for (const std::string& p : pages) {
    given += p.find("签到成功") != std::string::npos;
    EXPECT_NE(p.find("送 100 金币和 100 贝壳"), std::string::npos) << p;
    EXPECT_NE(p.find("您现在有 100 金币、100 贝壳"), std::string::npos) << p;
  }
  EXPECT_EQ(given, 1);
  EXPECT_NE(bodyOf(httpGet(service.port("http"), target)).find("今天已经签到过了"), std::string::npos);
  EXPECT_NE(bodyOf(httpGet(service.port("http"), "/props/sign.html?sessionId=00")).find("会话无效"), std::string::npos);
}
