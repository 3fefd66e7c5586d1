// The room logic driven by a real room session against the local service on
// 127.0.0.1: two members see each other enter and leave, a dropped room
// connection is followed by a new login, refusals reach the user.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "room/RoomCore.h"
#include "../RoomFakes.h"

using namespace service_test;

namespace {

// Runs RoomCore over a live RvComSession and checks it through the recording fakes. A Member signs
// in at the lobby, gets a grant for its room and builds a RoomWindow, which owns session and core;
// Enter then connects. Answers arrive as window messages, so nothing progresses unless pumpUntil
// runs the message loop, and one pump serves all members of a test, since their windows share its
// thread. WindowProc hands each message to the core, whose effects land in that member's own
// journal. Each service is declared before its members, so it outlives them.
constexpr int kClosedRoom = 5003;
constexpr int kVipRoom = 5004;
constexpr int kFullRoom = 5005;
constexpr int kStaffRoom = 5006;

// Adds four rooms to the standard seed by inserting text after the object that ends with the
// anchor; the leading comma in the extra text continues the array. The ids must match the
// constants above. testSeed() has to contain the anchor with exactly this spacing, so a change to
// the seed's layout needs the same change here.
std::string RoomSeed() {
  std::string seed = testSeed();
  const std::string extra =
      R"(,
    {"id": 5003, "name": "关闭的房间", "server": 7, "flags": 16},
    {"id": 5004, "name": "VIP房间", "server": 7, "flags": 4},
    {"id": 5005, "name": "满员房间", "server": 7, "capacity": 3},
    {"id": 5006, "name": "管理员房间", "server": 7, "staff": {"20001": 1200}})";
  const std::string anchor = R"("password": "8888"})";
  const auto at = seed.find(anchor);
  seed.insert(at + anchor.size(), extra);
  return seed;
}

// The room window as far as the logic needs one: it owns the session and
// the logic, and feeds every message of the session to it.
class RoomWindow : public CWnd, public room::IRoomTransport, public room::NoRoomHost, public room::IRoomPoster {
 public:
  // The window must exist first, because the session is given its handle. Clock, network and
  // settings are not taken from the fakes: the fake wall clock stands still at 1,700,000,000 and
  // could not give a small offset to a running service. The fakes' own core stays idle; the one
  // made here shares only the recording ports.
  RoomWindow(const ServerAddr& server, roomtest::FakeRoom& fakes) : m_fakes(fakes) {
    EXPECT_TRUE(CreateEx(0, nullptr, L"room", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
    m_session = std::make_unique<RvComSession>(m_hWnd, CString(L"room"), std::vector<ServerAddr>{server}, 0);
    room::RoomPorts p;
    p.panes = &fakes.panes;
    p.members = &fakes.members;
    p.host = this;
    p.transport = this;
    p.timers = &fakes.timers;
    p.poster = this;
    p.chat = &fakes.chat;
    p.media = &fakes.media;
    p.features = &fakes.features;
    core = std::make_unique<room::RoomCore>(p);
    core->SetDeviceProbes([] { return false; }, [] { return false; });
  }
  // The order matters. Shutdown ends the watchdog, which posts to this window, before the window
  // goes. The window is destroyed while the core and this class's WindowProc can still take its
  // last messages. The core is freed by hand because m_session is declared after it and would
  // otherwise be destroyed first, leaving the core with a transport that has no session.
  ~RoomWindow() override {
    core->Shutdown();
    m_session->Close();
    DestroyWindow();
    core.reset();
  }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsRvComMessage(message)) {
      // The envelope travels in wParam and is taken out exactly once, then handed on to the core.
      core->OnServerMessage(message, TakeRvComEnvelope(wParam));
      return 0;
    }
    std::intptr_t result = 0;
    // Creating the window already sends messages, before the core is made, hence the null test.
    // Messages the core does not claim go on to CWnd, and result counts only when it does.
    if (core && core->OnRoomMessage(message, wParam, lParam, result)) return result;
    return CWnd::WindowProc(message, wParam, lParam);
  }

  // IRoomTransport
  bool HasTransport() const override { return m_session->GetTransport() != nullptr; }
  // Returns -1 without a transport, which the tests' ASSERT_GE(..., 0) catches before they wait
  // for an answer that can't come. The client header is passed only when the core asks for it, as
  // with the login.
  int Send(std::uint32_t type, const records::MsgRecord& body, bool loginHeader) override {
    qncom* t = m_session->GetTransport();
    if (!t) return -1;
    const qncom_context_header header = qncom_context_header::Client();
    return t->send(type, &body, nullptr, loginHeader ? &header : nullptr);
  }
  void Close() override { m_session->Close(); }
  bool IsCurrent(const RvComEnvelope& envelope) const override { return m_session->IsCurrent(envelope); }
  // IRoomHost
  void Command(const wchar_t* command, std::intptr_t value) override { m_fakes.host.Command(command, value); }
  void ShowPromptBox(const std::wstring& text, const std::wstring& link, const std::wstring& url) override {
    m_fakes.host.ShowPromptBox(text, link, url);
  }
  // Unlike the fake host, this really connects again after noting the call, so a relogin can run
  // through to the service.
  void Reconnect() override {
    m_fakes.j.Add("reconnect");
    m_session->Connect();
  }
  void NotifyMainWindow(int lParam) override { m_fakes.host.NotifyMainWindow(lParam); }
  // IRoomPoster
  bool Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
    // Queues instead of calling, so a post from the watchdog's thread is handled later on the
    // window's own thread.
    return PostMessage(message, wParam, lParam);
  }

  void Connect() { m_session->Connect(); }
  std::unique_ptr<room::RoomCore> core;

 private:
  roomtest::FakeRoom& m_fakes;
  std::unique_ptr<RvComSession> m_session;
};

// One signed-in member about to enter a room.
struct Member {
  // Does all that comes before entering, in the order the data needs: the sign-in gives the user
  // id, the grant gives the room server's address for the window, and the login request is built
  // from both. Checks are EXPECT because ASSERT can't be used in a constructor.
  Member(ServiceProcess& service, const TestAccount& account, int roomId, const std::string& roomPassword = {})
      : lobby(service.port("login")) {
    EXPECT_TRUE(lobby.connect());
    signIn_ = signIn(lobby, account.account, account.password);
    EXPECT_GE(signIn_.result, 0);
    grant = askRoom(lobby, roomId);
    EXPECT_GE(grant.answer.result, 0);
    window = std::make_unique<RoomWindow>(grant.server, fakes);
    TUserData own;
    own.userId = signIn_.userId;
    own.idText = UserIdToText(own.userId);
    own.nickname = L"self";
    window->core->SetOwnUser(own);
    window->core->SetLobbyRoomId(roomId);
    window->core->SetLoginRequest(roomLogin(signIn_, grant, roomId, roomPassword));
  }
  void Enter() { window->Connect(); }
  bool InRoom() { return window->core->State().inRoom; }

  SessionClient lobby;
  SignIn signIn_;
  RoomGrant grant;
  roomtest::FakeRoom fakes;
  // Declared last so it is destroyed first: its core still points to the fakes while it shuts
  // down.
  std::unique_ptr<RoomWindow> window;
};

class RoomServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }
};

}  // namespace

TEST_F(RoomServiceTest, TwoMembersSeeEachOtherEnterAndLeave) {
  ServiceProcess service;
  Member alice(service, kAlice, kOpenRoom);
  alice.Enter();
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom(); }));
  EXPECT_TRUE(alice.fakes.j.Has("tip:#5BB2F4:登录房间成功."));
  // Only alice herself: the login puts the own user in the table too.
  EXPECT_EQ(alice.window->core->Users().Size(), 1u);
  EXPECT_EQ(alice.window->core->State().roomName, L"星光大道");
  EXPECT_TRUE(alice.window->core->State().platform.has_value());
  // The service's own-values notice reaches the own record.
  ASSERT_TRUE(pumpUntil([&] { return alice.window->core->State().own->coins == 1200; }));

  // On the heap so that he can leave in the middle of the test.
  auto bob = std::make_unique<Member>(service, kBob, kOpenRoom);
  bob->Enter();
  ASSERT_TRUE(pumpUntil([&] { return bob->InRoom(); }));
  // Not waited for: alice must already be in the list bob has when he counts as being in the room.
  // Alice, already inside, learns of bob by a later notice, so her side has to be pumped.
  EXPECT_EQ(bob->window->core->Users().Size(), 2u);
  ASSERT_TRUE(pumpUntil([&] { return alice.window->core->Users().Contains(kBob.id); }));
  EXPECT_TRUE(alice.fakes.j.Has("members.add:" + std::to_string(kBob.id)));
  EXPECT_TRUE(alice.fakes.j.Has("进入房间"));

  bob.reset();  // bob closes his room
  ASSERT_TRUE(pumpUntil([&] { return !alice.window->core->Users().Contains(kBob.id); }));
  EXPECT_TRUE(alice.fakes.j.Has("members.remove:" + std::to_string(kBob.id)));
  EXPECT_TRUE(alice.fakes.j.Has("离开房间"));
}

// The service's clock comes with the login answer and every heartbeat
// answer; both keep the room's clock offset near 0 (same machine), which the
// horn strip's clock subtracts.
TEST_F(RoomServiceTest, ServerTimeOfLoginAndHeartbeatKeepsTheClockOffsetSmall) {
  ServiceProcess service;
  Member alice(service, kAlice, kOpenRoom);
  alice.Enter();
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom(); }));
  EXPECT_LE(std::llabs(alice.window->core->State().serverTimeOffset), 5);
  // A value no answer would give. The login has already set a small offset, so without overwriting
  // it the last check would pass even if the heartbeat's answer were ignored.
  constexpr std::int64_t kUnset = 1'000'000'000;
  alice.window->core->State().serverTimeOffset = kUnset;
  // Sent by hand, so the test need not wait for the watchdog to find a heartbeat due.
  ASSERT_GE(alice.window->Send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}, false), 0);
  ASSERT_TRUE(pumpUntil([&] { return alice.window->core->State().serverTimeOffset != kUnset; }));
  EXPECT_LE(std::llabs(alice.window->core->State().serverTimeOffset), 5);
}

TEST_F(RoomServiceTest, DroppedConnectionLogsInAgain) {
  ServiceProcess service;
  Member alice(service, kAlice, kOpenRoom);
  alice.Enter();
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom(); }));
  // Drops the lines of the first login, so the single success tip counted at the end can only come
  // from the second.
  alice.fakes.j.Take();
  kill(service.pid(), SIGUSR1);  // the service drops every room connection
  ASSERT_TRUE(pumpUntil([&] { return !alice.InRoom(); }));
  EXPECT_TRUE(alice.fakes.j.Has("host:GET_NEW_IP:0"));
  ASSERT_EQ(alice.fakes.timers.running.count(room::kTimerRelogin), 1u);
  EXPECT_EQ(alice.fakes.timers.running[room::kTimerRelogin], 5000u);
  // The fake timer never fires, so the test stands in for it and needs no five-second wait.
  alice.window->core->OnTimer(room::kTimerRelogin);  // the window's timer, 5 s later
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom(); }));
  EXPECT_TRUE(alice.fakes.j.Has("正在重新登录...."));
  EXPECT_EQ(alice.fakes.j.With("tip:#5BB2F4:登录房间成功.").size(), 1u);
  EXPECT_EQ(alice.window->core->Users().Size(), 1u);
}

TEST_F(RoomServiceTest, RefusedLogins) {
  ServiceOptions options;
  options.seed = RoomSeed();
  // Three simulated members in a room with capacity 3 fill it before bob asks.
  options.extraConfig = "simulated_members = 5005:3\n";
  ServiceProcess service(options);
  struct Case {
    int room;
    std::string password;
    const char* expect;
  };
  // The expected text may be part of a line, as Has matches anywhere: the full-room entry stops
  // before the message's end. Closed room and VIP room share one prompt, so only the room number
  // printed on failure tells them apart.
  const Case cases[] = {
      {kLockedRoom, "0000", "host:PASSWORDERR:1"},
      {kClosedRoom, "", "prompt:进入房间失败（该房间已关闭或者仅限管理用户或VIP以上用户进入）"},
      {kVipRoom, "", "prompt:进入房间失败（该房间已关闭或者仅限管理用户或VIP以上用户进入）"},
      {kFullRoom, "", "prompt:进入房间失败(房间人数已满"},
  };
  for (const Case& c : cases) {
    Member bob(service, kBob, c.room, c.password);
    bob.Enter();
    ASSERT_TRUE(pumpUntil([&] { return bob.fakes.j.Has(c.expect); })) << c.room;
    EXPECT_FALSE(bob.InRoom());
    // A refused login must not be tried again when its connection closes, or the user would get
    // the same prompt over and over.
    EXPECT_FALSE(bob.window->core->State().reloginOnClose);
  }
  // The right password gets in.
  Member bob(service, kBob, kLockedRoom, kLockedRoomPassword);
  bob.Enter();
  ASSERT_TRUE(pumpUntil([&] { return bob.InRoom(); }));
}

TEST_F(RoomServiceTest, SimulatedRoomFillsTheTable) {
  ServiceOptions options;
  // The login answer lists all thousand members, so the frame limit is set to 1 MiB here.
  options.extraConfig = "simulated_members = 5001:1000\nmax_frame_bytes = 1048576\n";
  ServiceProcess service(options);
  Member alice(service, kAlice, kOpenRoom);
  alice.Enter();
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom(); }));
  // 1,000 simulated members plus alice. The table and the panel are checked apart, since one could
  // be filled without the other.
  EXPECT_EQ(alice.window->core->Users().Size(), 1001u);
  EXPECT_EQ(alice.fakes.members.shown.size(), 1001u);
  // A whisper to a simulated member and its address answer, without a
  // connection behind it.
  MSG_KTV_MESSEGE_REQ line;
  line.senderId = kAlice.id;
  line.targetId = 800001;
  line.kind = 1;
  line.message = u"hi";
  ASSERT_GE(alice.window->Send(E_MSG_KTV_MESSEGE_REQ, line, false), 0);
  MSG_KTV_QUERYSPEC_REQ address;
  address.userId = 800001;
  ASSERT_GE(alice.window->Send(E_MSG_KTV_QUERYSPEC_REQ, address, false), 0);
  // The fakes journal the answer's type number: 273 goes to the chat handler, 257 to the feature
  // handler. The two may come in either order, so both are awaited together.
  ASSERT_TRUE(pumpUntil([&] { return alice.fakes.j.Has("chat:273") && alice.fakes.j.Has("feature:257"); }));
  EXPECT_TRUE(service.running());
}

TEST_F(RoomServiceTest, KickAndReEnterReachTheOthers) {
  ServiceOptions options;
  options.seed = RoomSeed();
  ServiceProcess service(options);
  Member alice(service, kAlice, kStaffRoom);
  alice.Enter();
  ASSERT_TRUE(pumpUntil([&] { return alice.InRoom(); }));
  Member bob(service, kBob, kStaffRoom);
  bob.Enter();
  ASSERT_TRUE(pumpUntil([&] { return bob.InRoom() && alice.window->core->Users().Contains(kBob.id); }));

  // Bob enters again from a second client: the first gets kind 3 and does
  // not log in again; alice sees him leave and come back.
  Member bob2(service, kBob, kStaffRoom);
  bob2.Enter();
  ASSERT_TRUE(pumpUntil([&] { return bob2.InRoom(); }));
  ASSERT_TRUE(pumpUntil([&] { return bob.fakes.j.Has("mainwindow:1"); }));
  ASSERT_TRUE(pumpUntil([&] { return !bob.InRoom(); }));
  // The dropped-connection test shows this command as a sign that a relogin is coming; here it
  // must be absent, or the two clients would keep pushing each other out.
  EXPECT_FALSE(bob.fakes.j.Has("host:GET_NEW_IP"));
  // Counts over the whole test, as the journal is not emptied: one line for the first entry, one
  // for the return. Waiting just for bob to be in alice's table would succeed before he had left.
  ASSERT_TRUE(pumpUntil([&] { return alice.fakes.j.With("members.add:" + std::to_string(kBob.id)).size() == 2; }));
  EXPECT_TRUE(alice.window->core->Users().Contains(kBob.id));

  // Alice (a manager here) sends bob out: the kick notice reaches bob's
  // feature handler, alice sees him leave.
  MSG_KTV_KICKUSER_REQ kick;
  kick.targetId = kBob.id;
  kick.ownId = kAlice.id;
  ASSERT_GE(alice.window->Send(E_MSG_KTV_KICKUSER_REQ, kick, false), 0);
  ASSERT_TRUE(pumpUntil([&] { return !alice.window->core->Users().Contains(kBob.id); }));
  // Looks at the second client, the one whose connection is in the room now; the first is already
  // out.
  ASSERT_TRUE(pumpUntil([&] { return bob2.fakes.j.Has("feature:264"); }));
  // Not awaited: it has to have come in while the two waits above pumped messages.
  EXPECT_TRUE(alice.fakes.j.Has("feature:265"));
}
