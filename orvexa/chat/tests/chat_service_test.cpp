// Chat against the local service over 127.0.0.1: real sessions of the
// client's transport, the lines the receivers build from what arrives.
#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

#include "Recording.h"

using namespace service_test;

namespace {

constexpr TestAccount kCarol{20003, "carol", "sea"};
constexpr TestAccount kBoss{20004, "boss", "office"};

std::string chatSeed() {
  std::ostringstream s;
  s << R"({"accounts": [)"
    << R"({"id": 20001, "account": "alice", "nickname": "爱丽丝", "level": 300, "password_md5": ")"
    << md5Hex(kAlice.password) << R"("},)"
    << R"({"id": 20002, "account": "bob", "nickname": "小波", "password_md5": ")" << md5Hex(kBob.password) << R"("},)"
    << R"({"id": 20003, "account": "carol", "nickname": "卡罗", "password_md5": ")" << md5Hex(kCarol.password)
    << R"("},)"
    << R"({"id": 20004, "account": "boss", "nickname": "房主", "password_md5": ")" << md5Hex(kBoss.password) << R"("}],
  "guests": {"first_id": 700000, "count": 10},
  "room_servers": [7],
  "categories": [{"id": 50, "name": "热门", "rooms": [
    {"id": 5001, "name": "星光大道", "server": 7, "style": 2, "staff": {"20004": 1400}}]}]
})";
  return s.str();
}

struct Member {
  std::unique_ptr<SessionClient> lobby;
  std::unique_ptr<SessionClient> room;
  SignIn signin;
};

void enter(ServiceProcess& service, Member& m, const TestAccount& who) {
  m.lobby = std::make_unique<SessionClient>(service.port("login"), CString(who.account));
  ASSERT_TRUE(m.lobby->connect());
  m.signin = signIn(*m.lobby, who.account, who.password);
  ASSERT_EQ(m.signin.result, 0);
  const RoomGrant grant = askRoom(*m.lobby, kOpenRoom);
  ASSERT_EQ(grant.answer.result, 0);
  m.room = std::make_unique<SessionClient>(grant.server.port);
  ASSERT_TRUE(m.room->connect());
  ASSERT_EQ(m.room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(m.signin, grant, kOpenRoom)).result, 0);
}

// A receiving client's chat: the room sends through its session; lines land
// in recording panes.
struct Client {
  chat_test::RecordingRoom room;
  chat_test::RecordingPanels panels;
  chat::ChatController chat{room, panels};
  SessionClient* session = nullptr;

  void Bind(SessionClient* s, std::int64_t ownId, const wchar_t* nick) {
    session = s;
    room.ownId = ownId;
    room.Add(ownId, nick, 5);
    room.connected = true;
  }
  // Sends through the real session (the recording room keeps a copy).
  int Say(const wchar_t* text, std::int64_t target = -1, bool whisper = false) {
    room.target = target;
    room.whisper = whisper;
    room.sent.clear();
    const int accepted = chat.SendChatText(text, false);
    for (const auto& s : room.sent) EXPECT_EQ(session->send(s.type, s.record, s.cookie), 0);
    return accepted;
  }
  void Hear(const Received& r) { chat.OnChatMessage(r.as<MSG_KTV_MESSEGE_REQ>()); }
};

class ChatService : public ::testing::Test {
 protected:
  ChatService() : service(ServiceOptions{"", 0, chatSeed()}) {}
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  ServiceProcess service;
};

}  // namespace

TEST_F(ChatService, TwoClientsChatBothWaysAndAWhisperReachesOnlyItsTarget) {
  ensureApplication();
  Member alice, bob, carol;
  enter(service, alice, kAlice);
  enter(service, bob, kBob);
  enter(service, carol, kCarol);
  Client a, b;
  a.Bind(alice.room.get(), kAlice.id, L"爱丽丝");
  b.Bind(bob.room.get(), kBob.id, L"小波");
  a.room.Add(kBob.id, L"小波", 1);
  b.room.Add(kAlice.id, L"爱丽丝", 5);

  // Alice to everybody: Bob's client shows her line; the identity is the
  // server's, whatever the record said.
  ASSERT_EQ(a.Say(L"你好，小波"), 1);
  EXPECT_EQ(alice.room->waitFor(E_MSG_KTV_MESSEGE_RES).result, 0);
  const Received heard = bob.room->waitFor(E_MSG_KTV_MESSEGE_REQ);
  EXPECT_EQ(heard.as<MSG_KTV_MESSEGE_REQ>().senderId, kAlice.id);
  EXPECT_EQ(heard.as<MSG_KTV_MESSEGE_REQ>().senderName, u"爱丽丝");
  b.Hear(heard);
  ASSERT_EQ(b.panels.publicView.lines.size(), 1u);
  EXPECT_NE(b.panels.publicView.lines[0].html.Find(L"你好，小波"), -1);
  EXPECT_NE(b.panels.publicView.lines[0].html.Find(L"userid=20001&nick=爱丽丝"), -1);
  carol.room->waitFor(E_MSG_KTV_MESSEGE_REQ);

  // Bob answers.
  ASSERT_EQ(b.Say(L"你好，爱丽丝"), 1);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_MESSEGE_RES).result, 0);
  EXPECT_EQ(bob.room->waitFor(E_MSG_KTV_MESSEGE_REQ).as<MSG_KTV_MESSEGE_REQ>().senderId, kBob.id)
      << "the own line back";
  a.Hear(alice.room->waitFor(E_MSG_KTV_MESSEGE_REQ));
  a.Hear(alice.room->waitFor(E_MSG_KTV_MESSEGE_REQ));
  EXPECT_NE(CString(a.panels.AllText()).Find(L"你好，爱丽丝"), -1);
  carol.room->waitFor(E_MSG_KTV_MESSEGE_REQ);

  // A whisper from Alice to Bob: Bob and Alice get it, Carol does not.
  ASSERT_EQ(a.Say(L"只给你", kBob.id, true), 1);
  EXPECT_EQ(alice.room->waitFor(E_MSG_KTV_MESSEGE_RES).result, 0);
  const Received whisper = bob.room->waitFor(E_MSG_KTV_MESSEGE_REQ);
  EXPECT_EQ(whisper.as<MSG_KTV_MESSEGE_REQ>().kind, 1u);
  EXPECT_NE(whisper.as<MSG_KTV_MESSEGE_REQ>().message.find(u"只给你"), std::u16string::npos);
  b.Hear(whisper);
  EXPECT_NE(CString(b.panels.secondary.Text()).Find(L"对 我"), -1) << "the whisper line in bob's private view";
  EXPECT_EQ(alice.room->waitFor(E_MSG_KTV_MESSEGE_REQ).as<MSG_KTV_MESSEGE_REQ>().kind, 1u) << "and back to alice";
  MSG_HEART_BEAT_REQ beat;
  ASSERT_EQ(carol.room->send(E_MSG_HEART_BEAT_REQ, beat), 0);
  EXPECT_EQ(carol.room->next().type, uint32_t(E_MSG_HEART_BEAT_RES)) << "the whisper did not reach carol";

  // A line in somebody else's name is refused and reaches nobody.
  MSG_KTV_MESSEGE_REQ forged;
  forged.senderId = kAlice.id;
  forged.message = u"伪造";
  EXPECT_LT(carol.room->ask(E_MSG_KTV_MESSEGE_REQ, forged).result, 0);
  // To a member who is not there: 0x80140004.
  MSG_KTV_MESSEGE_REQ gone;
  gone.kind = 1;
  gone.targetId = 99999;
  gone.message = u"?";
  EXPECT_EQ(carol.room->ask(E_MSG_KTV_MESSEGE_REQ, gone, 99999).result, int32_t(0x80140004));
}

TEST_F(ChatService, AMutedUserAndAClosedChatAreRefused) {
  ensureApplication();
  Member boss, bob;
  enter(service, boss, kBoss);
  enter(service, bob, kBob);

  // Bob is not a manager: he cannot mute anybody.
  MSG_KTV_SETSPEAK_REQ mute;
  mute.targetId = kBoss.id;
  mute.allow = 0;
  EXPECT_LT(bob.room->ask(E_MSG_KTV_SETSPEAK_REQ, mute).result, 0);

  mute.targetId = kBob.id;
  ASSERT_EQ(boss.room->ask(E_MSG_KTV_SETSPEAK_REQ, mute).result, 0);
  MSG_KTV_MESSEGE_REQ line;
  line.message = u"能说话吗";
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, int32_t(0x80140001));
  // The client shows the server's refusal.
  Client b;
  b.Bind(bob.room.get(), kBob.id, L"小波");
  b.chat.OnChatMessageRes(int32_t(0x80140001), 0);
  EXPECT_NE(CString(b.panels.AllText()).Find(L"您被禁言了"), -1);

  mute.allow = 1;
  ASSERT_EQ(boss.room->ask(E_MSG_KTV_SETSPEAK_REQ, mute).result, 0);
  EXPECT_EQ(bob.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);

  // The public chat closed: members below the open-chat level are refused;
  // the owner still speaks.
  MSG_KTV_SETSPEAK_REQ close;
  close.targetId = 0;
  close.allow = 0;
  ASSERT_EQ(boss.room->ask(E_MSG_KTV_SETSPEAK_REQ, close).result, 0);
  EXPECT_LT(bob.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
  EXPECT_EQ(boss.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
  // Bulletins need a manager.
  line.kind = 3;
  EXPECT_LT(bob.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
  EXPECT_EQ(boss.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
  line.kind = 9;
  EXPECT_LT(boss.room->ask(E_MSG_KTV_MESSEGE_REQ, line).result, 0);
}
