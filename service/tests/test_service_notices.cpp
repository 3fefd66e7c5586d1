// What the room servers tell of their own accord, over real sockets: a site
// manager entering and his taking a member off a microphone, the site's
// placed notices, the performance microphone switched on, a red packet, the
// network status and the verification code answers; and the room management
// page.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Handshake.h"
#include "HttpGet.h"
#include "RoomMember.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "Text.h"

using namespace service_test;
using svc::utf8;

namespace {

constexpr TestAccount kPatrol{20003, "patrol", "on-duty"};
constexpr std::int32_t kWrongCode = static_cast<std::int32_t>(0x8001000E);
constexpr std::int32_t kTooMany = static_cast<std::int32_t>(0x80010024);
constexpr std::int32_t kNoSuchRoom = static_cast<std::int32_t>(0x800A0005);

// Alice owns the room; the patrol is a patrol manager of the site (巡管).
std::string NoticesSeed() {
  std::ostringstream s;
  s << R"({"accounts": [)"
    << R"({"id": 20001, "account": "alice", "nickname": "爱丽丝", "coins": 1000, "password_md5": ")"
    << md5Hex(kAlice.password) << R"("}, {"id": 20002, "account": "bob", "nickname": "小波", "password_md5": ")"
    << md5Hex(kBob.password)
    << R"("}, {"id": 20003, "account": "patrol", "nickname": "巡管小周", "level": 1850, "password_md5": ")"
    << md5Hex(kPatrol.password) << R"("}],
  "guests": {"first_id": 700000, "count": 10},
  "room_servers": [7],
  "categories": [{"id": 50, "name": "热门", "rooms": [
    {"id": 5001, "name": "星光大道", "server": 7, "style": 2, "flags": 32, "staff": {"20001": 1400}}]}],
  "room_notices": [{"place": 1, "msg": "<a href=\"{web}/help.html?sessionId=sid\">帮助</a>"},
                   {"place": 3, "msg": "K歌大赛"}],
  "site_values": {}
})";
  return s.str();
}

struct Member : RoomMember {
  Member(ServiceProcess& service, const TestAccount& who) : RoomMember(service, who, kOpenRoom) {}
  std::int32_t Verify(const std::string& code) {
    MSG_KTV_VERIFYCODE_REQ req;
    req.params.push_back({u"code", svc::utf16(code)});
    return room->ask(E_MSG_KTV_VERIFYCODE_REQ, req).result;
  }
};

std::string Body(const std::string& answer) {
  const auto head = answer.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

class RoomNotices : public ::testing::Test {
 protected:
  std::string Page(const std::string& target) { return Body(httpGet(service.port("http"), target)); }
  ServiceProcess service{ServiceOptions{"", 0, NoticesSeed()}};
};

TEST_F(RoomNotices, ASiteManagerIsAnnouncedAndHisTakingAMemberOffIsForced) {
  Member bob(service, kBob);
  Member patrol(service, kPatrol);
  const std::string entered = utf8(noticeOf(*bob.room, u"magr", "name=manager;useridx=20003;").value);
  EXPECT_NE(entered.find("username=巡管小周;level=1850;"), std::string::npos) << entered;
  // Bob takes a microphone; the patrol takes him off.
  EXPECT_EQ(takeMicOn(*bob.room, kBob.id, 0), 0);
  bob.room->waitFor(E_MSG_KTV_UPMIC_REQ);
  MSG_KTV_DOWNMIC_REQ down;
  down.targetid = kBob.id;
  down.sourceid = kPatrol.id;
  EXPECT_EQ(patrol.room->ask(E_MSG_KTV_DOWNMIC_REQ, down).result, 0);
  noticeOf(*bob.room, u"force_downmic", "name=force_downmic;dstuid=20002;");
}

TEST_F(RoomNotices, TheSitesPlacedNoticesReachAMemberWhoEnters) {
  Member bob(service, kBob);
  const std::string web = "http://web.test/help.html?sessionId=sid";
  EXPECT_NE(ascii(noticeOf(*bob.room, u"notify", "name=notify;place=1;msg=").value).find(web), std::string::npos);
  noticeOf(*bob.room, u"notify", "name=notify;place=3;msg=");
}

TEST_F(RoomNotices, TheOwnerSwitchingThePerformanceMicrophoneChangesTheRoomsFlags) {
  Member alice(service, kAlice), bob(service, kBob);
  MSG_KTV_SETROOM_REQ req;
  req.roomId = kAlice.id;
  IE_ROOMSETTING element;
  element.text0 = u"星光大道";
  element.text24 = u"\u2503";
  element.flags = 32 | 0x200;
  req.settings.push_back(element);
  EXPECT_EQ(alice.room->ask(E_MSG_KTV_SETROOM_REQ, req).result, 0);
  noticeOf(*bob.room, u"rmfg", "name=roomflag;flag=544;");
}

// The owner closes his room from the management page (after confirming):
// the members inside get the failed room query answer (the room no longer
// exists), and nobody can ask its address any more. Nobody else may close
// it.
TEST_F(RoomNotices, AClosedRoomTellsItsMembersItNoLongerExists) {
  Member alice(service, kAlice), bob(service, kBob);
  const std::string close = "/manage.html?sessionid=" + sessionHex(alice.signin) + "&close=5001";
  EXPECT_NE(Page(close).find("关闭房间</a>"), std::string::npos);
  EXPECT_NE(Page("/manage.html?sessionid=" + sessionHex(bob.signin) + "&close=5001&confirm=1").find("只有室主"),
            std::string::npos);
  const std::string asked = Page(close);
  EXPECT_NE(asked.find("确定关闭房间"), std::string::npos) << asked;
  EXPECT_NE(asked.find("close=5001&amp;confirm=1\">确定关闭"), std::string::npos) << asked;
  EXPECT_TRUE(askRoom(*bob.lobby, kOpenRoom).answer.result == 0) << "asking alone closes nothing";
  const std::string closed = Page(close + "&confirm=1");
  EXPECT_NE(closed.find("已关闭房间星光大道"), std::string::npos) << closed << service.log();
  EXPECT_NE(closed.find("您还没有管理的房间"), std::string::npos) << closed;
  for (Member* member : {&alice, &bob}) {
    const auto gone = member->room->waitFor(E_MSG_KTV_QUERYROOM_RES).as<MSG_KTV_QUERYROOM_RES>();
    EXPECT_EQ(gone.result, kNoSuchRoom);
  }
  EXPECT_EQ(askRoom(*bob.lobby, kOpenRoom).answer.result, kNoSuchRoom);
}

TEST_F(RoomNotices, ARedPacketIsToldToTheRoomAndSharedOnceEach) {
  Member alice(service, kAlice), bob(service, kBob), patrol(service, kPatrol);
  const std::string sent =
      Page("/roomweb/redpacket/send?roomidx=5001&sessionId=" + sessionHex(alice.signin) + "&coins=101&count=2");
  EXPECT_NE(sent.find("红包已发出"), std::string::npos) << sent;
  noticeOf(*alice.room, u"uown", "value=899;");
  const std::string line = ascii(noticeOf(*bob.room, u"redpack", "place=1;msg=").value);
  const auto at = line.find("?redpack=");
  ASSERT_NE(at, std::string::npos) << line;
  const std::string id = line.substr(at + 9, line.find('&', at) - at - 9);
  const auto take = [&](const Member& who) {
    return Page("/roomweb/redpacket/get?ppGUID=" + id + "&sessionId=" + sessionHex(who.signin));
  };
  // The room's red packet page lists it while shares are left.
  const std::string list = "/roomweb/redpacket/list?roomidx=5001&sessionId=" + sessionHex(bob.signin);
  EXPECT_NE(Page(list).find("ppGUID=" + id + "&amp;"), std::string::npos);
  EXPECT_NE(take(bob).find("id=\"coins\">50<"), std::string::npos);
  EXPECT_NE(take(bob).find("已经抢过"), std::string::npos);
  EXPECT_NE(take(alice).find("id=\"coins\">51<"), std::string::npos);  // the last share takes the rest
  EXPECT_NE(take(patrol).find("已抢完"), std::string::npos);
  EXPECT_NE(Page(list).find("暂时没有可抢的红包"), std::string::npos);
  // Refused: more shares than coins, more coins than she has, no session.
  const std::string base = "/roomweb/redpacket/send?roomidx=5001&sessionId=" + sessionHex(alice.signin);
  EXPECT_NE(Page(base + "&coins=1&count=2").find("金额或个数不对"), std::string::npos);
  EXPECT_NE(Page(base + "&coins=5000&count=2").find("金币不足"), std::string::npos);
  EXPECT_NE(httpGet(service.port("http"), "/roomweb/redpacket/send?roomidx=5001&coins=10&count=1").find(" 403 "),
            std::string::npos);
}

TEST_F(RoomNotices, NetworkStatusAndTheVerificationCodeAreAnswered) {
  Member bob(service, kBob);
  const auto status = bob.room->ask(E_MSG_KTV_QUERY_NETSTATUS_REQ, MSG_KTV_QUERY_NETSTATUS_REQ{});
  EXPECT_EQ(status.result, 0);
  EXPECT_EQ(ascii(status.as<MSG_KTV_QUERY_NETSTATUS_RES>().text32), "127.0.0.1");
  // No code handed out yet: any code is wrong.
  EXPECT_EQ(bob.Verify("123456"), kWrongCode);
  // The short-message page shows him his code; wrong codes run out.
  const auto code = [&] {
    const std::string page = Page("/msgauth.html?sessionid=" + sessionHex(bob.signin));
    const auto at = page.find("id=\"code\">");
    return at == std::string::npos ? std::string() : page.substr(at + 10, 6);
  };
  std::string given = code();
  ASSERT_EQ(given.size(), 6u);
  const std::string wrong = given == "999999" ? "999998" : "999999";
  EXPECT_EQ(bob.Verify(wrong), kWrongCode);
  EXPECT_EQ(bob.Verify(wrong), kWrongCode);
  EXPECT_EQ(bob.Verify(wrong), kTooMany);
  EXPECT_EQ(bob.Verify(given), kTooMany);
  given = code();
  EXPECT_EQ(bob.Verify(given), 0);
  EXPECT_EQ(bob.Verify(given), kWrongCode);  // spent
  EXPECT_NE(Page("/msgauth.html").find("登录后打开本页"), std::string::npos);
}

TEST_F(RoomNotices, TheRoomManagementPageListsTheRoomsOfTheStaffAndSwitchesThePerformanceMicrophone) {
  Member alice(service, kAlice), bob(service, kBob);
  const std::string own = Page("/manage.html?sessionid=" + sessionHex(alice.signin));
  EXPECT_NE(own.find("星光大道</a> (5001) 室主"), std::string::npos) << own;
  EXPECT_NE(own.find("/roomadmin.html?rid=5001"), std::string::npos) << own;
  EXPECT_NE(Page("/manage.html?sessionid=" + sessionHex(bob.signin)).find("您还没有管理的房间"), std::string::npos);
  EXPECT_NE(Page("/manage.html?sessionid=00").find("请先登录"), std::string::npos);
  // The owner switches the performance microphone on from the page; the room
  // hears the new flags. Bob may not.
  EXPECT_NE(Page("/manage.html?sessionid=" + sessionHex(bob.signin) + "&rid=5001&perfmic=1").find("您不能更改"),
            std::string::npos);
  const std::string on = Page("/manage.html?sessionid=" + sessionHex(alice.signin) + "&rid=5001&perfmic=1");
  EXPECT_NE(on.find("已开启表演麦"), std::string::npos) << on;
  EXPECT_NE(on.find("perfmic=0\">关闭表演麦"), std::string::npos) << on;
  noticeOf(*bob.room, u"rmfg", "name=roomflag;flag=544;");
}

}  // namespace
