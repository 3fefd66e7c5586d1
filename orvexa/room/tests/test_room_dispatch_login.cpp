// The room's dispatch table, login and re-login, and the watchdog, driven
// headless with recording fakes.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "RoomFakes.h"
#include "room/Watchdog.h"

using namespace roomtest;

namespace {

// A record that counts its live instances, to prove every envelope's record
// is freed whatever its type.
std::atomic<int> g_countingAlive{0};
struct CountingRecord : records::MsgRecord {
  CountingRecord() { ++g_countingAlive; }
  CountingRecord(const CountingRecord&) : MsgRecord() { ++g_countingAlive; }
  ~CountingRecord() override { --g_countingAlive; }
  uint32_t msgType() const override { return 0; }
  std::unique_ptr<MsgRecord> clone() const override { return std::make_unique<CountingRecord>(*this); }
  bool sameAs(const MsgRecord&) const override { return false; }
  void encode(records::WireWriter&) const override {}
  void decode(records::WireReader&) override {}
  void describe(std::string&) const override {}
};

MSG_KTV_LOGIN_RES LoginAnswer() {
  MSG_KTV_LOGIN_RES res;
  res.times.push_back(1'699'999'000);
  res.intervals.push_back(30);
  res.userGroups.push_back(
      {Member(20001, u"me"), Member(20002, u"<b>bob</b>", 1000, 100), Member(20003, u"carol", 100, 1400)});
  res.micQueue.push_back({20002, 99999});
  IE_ROOMINFO room;
  room.roomId = 5001;
  room.roomName = u"星光大道";
  room.text68 = u"intro";
  room.val32 = 0x200 | 0x4;
  IE_ADMINPOST notice;
  notice.itemIndex = 3;
  notice.text = u"notice <one>";
  room.posts.push_back(notice);
  res.rooms.push_back(room);
  IE_PLATFORM platform;
  platform.platformId = 7;
  res.platforms.push_back(platform);
  res.params.push_back({u"mjor", u"name=major;majoruid=20003;madamuid=20002"});
  return res;
}

}  // namespace

TEST(RoomDispatch, EveryTypeIsRoutedAndEveryRecordFreed) {
  FakeRoom room;
  const int envelopesBefore = RvComEnvelopesAlive();
  std::vector<std::uint32_t> types;
  for (std::uint32_t t = 0; t <= 1100; ++t) types.push_back(t);
  for (std::uint32_t t : {1280u, 1289u, 4096u, 0x1FFFFu}) types.push_back(t);
  for (std::uint32_t t : types) {
    room.j.Take();
    room.Deliver(t, std::make_unique<CountingRecord>());
    EXPECT_EQ(g_countingAlive.load(), 0) << "record of type " << t << " was not freed";
    const room::DispatchEntry* e = room::FindDispatchEntry(t);
    const std::vector<std::string> lines = room.j.Take();
    std::string expected;
    if (e && e->group == room::HandlerGroup::kChat) expected = "chat:" + std::to_string(t);
    if (e && e->group == room::HandlerGroup::kMedia) expected = "media:" + std::to_string(t);
    if (e && e->group == room::HandlerGroup::kFeature) expected = "feature:" + std::to_string(t);
    if (expected.empty()) {
      // Room types with a record of the wrong type, 304, and types without
      // a handler do nothing at all.
      EXPECT_TRUE(lines.empty()) << "type " << t << ": " << (lines.empty() ? "" : lines[0]);
    } else {
      ASSERT_EQ(lines.size(), 1u) << "type " << t;
      EXPECT_EQ(lines[0], expected);
    }
  }
  EXPECT_EQ(RvComEnvelopesAlive(), envelopesBefore);
}

TEST(RoomDispatch, TableMatchesTheVocabulary) {
  // Every odd answer and every notice of the vocabulary has exactly one entry.
  std::set<std::uint32_t> seen;
  for (const room::DispatchEntry& e : room::DispatchTable()) EXPECT_TRUE(seen.insert(e.type).second) << e.type;
  for (std::uint32_t t : {1u, 2u, 29u, 276u, 296u, 304u, 1025u, 1036u, 272u, 344u, 345u})
    EXPECT_TRUE(seen.count(t)) << t;
  for (std::uint32_t t : {0u, 3u, 28u, 271u, 277u, 284u, 290u, 297u, 324u, 340u, 341u, 1024u, 1026u})
    EXPECT_FALSE(seen.count(t)) << t;
}

TEST(RoomDispatch, EventZeroDoesNotLogIn) {
  FakeRoom room;
  room.Event(0);
  EXPECT_TRUE(room.transport.sent.empty());
  room.Event(1);
  ASSERT_EQ(room.transport.sent.size(), 1u);
  EXPECT_EQ(room.transport.sent[0]->msgType(), static_cast<uint32_t>(E_MSG_KTV_LOGIN_REQ));
}

TEST(RoomDispatch, AnswerFailureUsesTableTextOrHex) {
  FakeRoom room;
  room::ReportAnswerFailure(E_MSG_KTV_UPMIC_RES, static_cast<int>(0x80010002), room.panes);
  room::ReportAnswerFailure(E_MSG_KTV_UPMIC_RES, static_cast<int>(0x80FF0F02), room.panes);
  const auto lines = room.j.With("sysmsg:");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "sysmsg:80ff0f02");
}

TEST(RoomLogin, ConnectEventFillsAndSendsTheRequest) {
  FakeRoom room;
  TUserData own = OwnUser(20001);
  own.mediaSend = 0x1203;
  room.core->SetOwnUser(own);
  room.core->SetNetworkClass(2);
  MSG_KTV_LOGIN_REQ req;
  req.loginEx.login.userId = 20001;
  req.params.push_back({u"old", u"x"});
  room.core->SetLoginRequest(req);
  room.Event(1);
  const auto* first = room.transport.Last<MSG_KTV_LOGIN_REQ>();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(room.j.Has("send:1024:header"));
  EXPECT_EQ(first->loginEx.address, u"0.0.0.0");
  EXPECT_EQ(first->loginEx.login.hasCamera, 1);
  EXPECT_EQ(first->loginEx.login.hasMicrophone, 0);
  EXPECT_EQ(first->loginEx.mediaSendMode, 0x03);
  EXPECT_EQ(first->loginEx.ipclass, 2);
  ASSERT_EQ(first->params.size(), 1u);
  EXPECT_EQ(first->params[0].name, u"version");
  EXPECT_EQ(first->params[0].value, u"3.1.0.7");
  const uint16_t seq1 = first->loginEx.sequence;
  // A second room and a re-login take the next numbers of one counter.
  FakeRoom other;
  other.Event(1);
  room.Event(1);
  EXPECT_EQ(other.transport.Last<MSG_KTV_LOGIN_REQ>()->loginEx.sequence, static_cast<uint16_t>(seq1 + 1));
  EXPECT_EQ(room.transport.Last<MSG_KTV_LOGIN_REQ>()->loginEx.sequence, static_cast<uint16_t>(seq1 + 2));
  // Without a transport nothing is sent.
  room.transport.connected = false;
  const std::size_t before = room.transport.sent.size();
  room.Event(1);
  EXPECT_EQ(room.transport.sent.size(), before);
}

TEST(RoomLogin, AnswerStepsInOrder) {
  FakeRoom room;
  room.core->SetOwnUser(OwnUser(20001));
  room.chat.enterLines[1] = L"";  // no level lines
  room.DeliverRecord(LoginAnswer());
  auto& j = room.j;
  // Heartbeat first, then the success tip, the table, the room, the panel,
  // the timers and the platform query.
  const int heartbeat = j.IndexOf("send:28");
  const int tip = j.IndexOf("tip:#5BB2F4:登录房间成功.");
  const int kill207 = j.IndexOf("killtimer:207");
  const int notices = j.IndexOf("notices:14");
  const int timer212 = j.IndexOf("settimer:212:600000");
  const int perfmic = j.IndexOf("perfmic:1");
  const int set = j.IndexOf("members.set:3");
  const int queued = j.IndexOf("members.addusers:1");
  const int t202 = j.IndexOf("settimer:202:1000");
  const int t209 = j.IndexOf("settimer:209:1000");
  const int placeholder = j.IndexOf("placeholder:");
  const int platform = j.IndexOf("send:34");
  const int t45 = j.IndexOf("settimer:45:1000");
  for (int i :
       {heartbeat, tip, kill207, notices, timer212, perfmic, set, queued, t202, t209, placeholder, platform, t45})
    EXPECT_GE(i, 0);
  EXPECT_LT(heartbeat, tip);
  EXPECT_LT(tip, kill207);
  EXPECT_LT(kill207, notices);
  EXPECT_LT(notices, timer212);
  EXPECT_LT(timer212, perfmic);
  EXPECT_LT(perfmic, set);
  EXPECT_LT(set, queued);
  EXPECT_LT(queued, t202);
  EXPECT_LT(t202, t209);
  EXPECT_LT(t209, placeholder);
  EXPECT_LT(placeholder, platform);
  EXPECT_LT(platform, t45);

  const room::RoomState& s = room.core->State();
  EXPECT_TRUE(s.inRoom);
  EXPECT_EQ(s.heartbeatIntervalMs.load(), 30000u);
  EXPECT_EQ(s.serverTimeOffset, 1000);
  EXPECT_EQ(s.roomId, 5001);
  EXPECT_EQ(s.roomName, L"星光大道");
  EXPECT_EQ(s.settings.entryMode, 2);
  EXPECT_TRUE(s.performanceMic);
  EXPECT_TRUE(s.settings.privateMicsOff);
  ASSERT_TRUE(s.platform);
  EXPECT_EQ(s.platform->platformId, 7);
  ASSERT_EQ(s.notices.size(), 1u);
  // The texts as written: the chat's list escapes them, once.
  EXPECT_TRUE(room.j.Has("notices:14:notice <one>"));
  // The mayor notice replayed from the key/value list: marks, no lines.
  EXPECT_EQ(s.mayorId, 20003);
  EXPECT_EQ(s.madamId, 20002);
  EXPECT_EQ(room.core->Users().Size(), 3u);
  EXPECT_EQ(room.core->Users().Get(20003)->titleMark, 2);
  // The queued member (20002) is in state 6; the unknown id 99999 is skipped.
  EXPECT_EQ(room.core->Users().Get(20002)->micState, 6);
  EXPECT_EQ(room.members.shown.at(20002).titleMark, 4);
  // The owner code 1400 in an ordinary room is index 20, role 4.
  EXPECT_EQ(room.core->Users().Get(20003)->roomRole, 4);
  EXPECT_NE(room.core->Watchdog(), nullptr);
  EXPECT_TRUE(room.core->Watchdog()->Running());
}

TEST(RoomLogin, AnswerWithoutIntervalHasNoWatchdog) {
  FakeRoom room;
  MSG_KTV_LOGIN_RES res = LoginAnswer();
  res.intervals.clear();
  room.DeliverRecord(res);
  EXPECT_EQ(room.core->Watchdog(), nullptr);
  EXPECT_FALSE(room.j.Has("send:28"));
  EXPECT_TRUE(room.core->State().inRoom);
}

TEST(RoomLogin, IntervalZeroMeansThirtySeconds) {
  FakeRoom room;
  MSG_KTV_LOGIN_RES res = LoginAnswer();
  res.intervals = {0};
  room.DeliverRecord(res);
  EXPECT_EQ(room.core->State().heartbeatIntervalMs.load(), 30000u);
}

// The clock offset (local minus server seconds) comes from the login answer's
// server time and from every heartbeat answer's; an answer without a time
// (0) keeps the offset instead of turning the room's clock back to 1970.
TEST(RoomLogin, ServerTimeOfLoginAndHeartbeatGivesTheClockOffset) {
  FakeRoom room;
  MSG_KTV_LOGIN_RES res = LoginAnswer();
  res.times = {0};
  room.DeliverRecord(res);
  EXPECT_EQ(room.core->State().serverTimeOffset, 0);  // the strip shows local time

  auto beat = [&](std::int32_t serverSeconds) {
    auto answer = std::make_unique<MSG_HEART_BEAT_RES>();
    answer->interval = serverSeconds;
    room.Deliver(E_MSG_HEART_BEAT_RES, std::move(answer));
  };
  beat(static_cast<std::int32_t>(room.clock.wall - 7));
  EXPECT_EQ(room.core->State().serverTimeOffset, 7);
  beat(0);
  EXPECT_EQ(room.core->State().serverTimeOffset, 7);
  beat(static_cast<std::int32_t>(room.clock.wall + 3));
  EXPECT_EQ(room.core->State().serverTimeOffset, -3);

  FakeRoom second;
  MSG_KTV_LOGIN_RES timed = LoginAnswer();
  timed.times = {static_cast<std::uint32_t>(second.clock.wall - 42)};
  second.DeliverRecord(timed);
  EXPECT_EQ(second.core->State().serverTimeOffset, 42);
}

// The login answer's server time: the first pair spelling GMT in any case,
// its value a 32-bit decimal number (anything else reads as 0).
TEST(RoomLogin, ServerTimeIsTheFirstGmtPairInAnyCase) {
  const struct {
    std::vector<MsgParam> params;
    std::int64_t time;
  } cases[] = {
      {{{u"gMt", u"1700000000"}, {u"GMT", u"5"}}, 1700000000},
      {{{u"other", u"9"}, {u"Gmt", u"soon"}, {u"GMT", u"5"}}, 0},
      {{{u"GMT", u"99999999999"}}, 0},
      {{{u"GMTX", u"7"}}, 0},
  };
  for (const auto& c : cases) {
    FakeRoom room;
    MSG_KTV_LOGIN_RES res = LoginAnswer();
    for (const MsgParam& p : c.params) res.params.push_back(p);
    room.DeliverRecord(res);
    EXPECT_EQ(room.core->ServerTime(), c.time) << c.params.front().value.size();
  }
}

TEST(RoomLogin, EachRefusalCodeHasItsTextAndAction) {
  struct Case {
    uint32_t code;
    const char* expect;     // a journal line that must appear
    bool relogin;           // timer 207 started
    const char* notExpect;  // a journal prefix that must not appear
  };
  const Case cases[] = {
      {0x80140002, "prompt:进入房间失败(房间人数已满，VIP会员可进入人满房间！", false, "host:PASSWORDERR"},
      {0x80140003, "host:PASSWORDERR:1", false, "prompt:"},
      {0x800A0002, "host:PASSWORDERR:1", false, "prompt:"},
      {0x80010004, "tip:#5BB2F4:进入房间失败(", true, "prompt:"},
      {0x80010016, "tip:#5BB2F4:进入房间失败(无效服务ID", true, "prompt:"},
      {0x8014000F, "prompt:进入房间失败（该房间已关闭或者仅限管理用户或VIP以上用户进入）|升级为vip享受超多特权", false,
       "tip:"},
      {0x80010019, "prompt:进入房间失败（该房间已关闭或者仅限管理用户或VIP以上用户进入）|升级为vip享受超多特权", false,
       "tip:"},
      {0x80FF0F02, "prompt:进入房间失败(错误代码： 80ff0f02)", false, "tip:"},
  };
  for (const Case& c : cases) {
    FakeRoom room;
    MSG_KTV_LOGIN_RES res;
    res.result = static_cast<int32_t>(c.code);
    room.DeliverRecord(res, res.result);
    EXPECT_TRUE(room.j.Has(c.expect)) << std::hex << c.code;
    EXPECT_EQ(room.j.Has("settimer:207:5000"), c.relogin) << std::hex << c.code;
    EXPECT_TRUE(room.j.With(c.notExpect).empty()) << std::hex << c.code;
    EXPECT_FALSE(room.core->State().reloginOnClose);
    EXPECT_FALSE(room.core->State().inRoom);
    EXPECT_EQ(room.core->Users().Size(), 0u);
    // After a refusal a close event neither asks for an address nor re-logs in.
    room.j.Take();
    room.Event(2);
    EXPECT_FALSE(room.j.Has("host:GET_NEW_IP"));
    EXPECT_FALSE(room.j.Has("settimer:207"));
  }
}

TEST(RoomLogin, SecondPasswordRefusalOpensTheBox) {
  FakeRoom room;
  MSG_KTV_LOGIN_RES res;
  res.result = static_cast<int32_t>(0x80140003);
  room.DeliverRecord(res, res.result);
  room.DeliverRecord(res, res.result);
  EXPECT_EQ(room.j.With("host:PASSWORDERR").size(), 1u);
  EXPECT_EQ(room.j.With("prompt:进入房间失败(输入的密码错误").size(), 1u);
}

TEST(RoomLogin, TransportFailureRetries) {
  FakeRoom room;
  room.Deliver(E_MSG_KTV_LOGIN_RES, nullptr, -5);
  EXPECT_TRUE(room.j.Has("settimer:207:5000"));
  EXPECT_TRUE(room.j.Has("tip:#5BB2F4:登录房间超时,正在重新登录......"));
  EXPECT_TRUE(room.core->State().reloginOnClose);
}

TEST(RoomLogin, DropThenReloginWithTheClock) {
  FakeRoom room;
  room.core->SetOwnUser(OwnUser(20001));
  room.DeliverRecord(LoginAnswer());
  ASSERT_TRUE(room.core->State().inRoom);
  room.j.Take();
  room.Event(2);  // the server dropped the connection
  auto lines = room.j.Take();
  const std::vector<std::string> expected = {"transport.close", "members.clear", "media.closed", "host:GET_NEW_IP:0",
                                             "settimer:207:5000"};
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(room.core->State().inRoom);
  EXPECT_EQ(room.core->Users().Size(), 0u);
  // The window's timer fires 5 s later.
  room.clock.now += 5000;
  room.core->OnTimer(room::kTimerRelogin);
  lines = room.j.Take();
  const std::vector<std::string> relogin = {"killtimer:207", "tip:#5BB2F4:正在重新登录....", "reconnect"};
  EXPECT_EQ(lines, relogin);
  room.Event(1);
  EXPECT_TRUE(room.j.Has("send:1024:header"));
  room.DeliverRecord(LoginAnswer());
  EXPECT_TRUE(room.core->State().inRoom);
  EXPECT_EQ(room.core->Users().Size(), 3u);
  EXPECT_EQ(room.core->State().loginTickMs, room.clock.now.load());
}

TEST(RoomLogin, CloseBeforeAnyLoginAsksForAnAddress) {
  FakeRoom room;
  room.Event(2);
  const std::vector<std::string> expected = {"transport.close", "host:GET_NEW_IP:0", "settimer:207:5000"};
  EXPECT_EQ(room.j.Take(), expected);
}

TEST(RoomLogin, StaleEnvelopesAreDropped) {
  struct StaleTransport : FakeTransport {
    using FakeTransport::FakeTransport;
    bool IsCurrent(const RvComEnvelope&) const override { return false; }
  };
  Journal j;
  StaleTransport transport(j);
  room::RoomPorts p;
  p.transport = &transport;
  room::RoomCore core(p);
  auto env = std::make_unique<RvComEnvelope>();
  env->event = true;
  env->type = 2;
  core.OnServerMessage(WM_RVCOM_MSG + 2, std::move(env));
  EXPECT_TRUE(j.lines.empty());
}

// ---- Watchdog ----

TEST(RoomWatchdog, StepsFollowTheSilence) {
  struct Case {
    uint64_t elapsed;
    bool heartbeat;
    bool lost;
  };
  const Case cases[] = {{0, false, false},    {30000, false, false}, {30001, true, false},
                        {59999, true, false}, {60000, true, true},   {90000, true, true}};
  for (const Case& c : cases) {
    const room::WatchdogStep s = room::EvaluateWatchdog(1'000'000 + c.elapsed, 1'000'000, 30000);
    EXPECT_EQ(s.sendHeartbeat, c.heartbeat) << c.elapsed;
    EXPECT_EQ(s.lost, c.lost) << c.elapsed;
  }
  EXPECT_FALSE(room::EvaluateWatchdog(5'000'000, 0, 0).sendHeartbeat);  // no interval: no watchdog work
  // A tick in the future (pushed by a loss report) is no silence.
  EXPECT_FALSE(room::EvaluateWatchdog(100, 200, 30000).sendHeartbeat);
}

TEST(RoomWatchdog, LossReportAndNetworkDownTip) {
  FakeRoom room;
  room.DeliverRecord(LoginAnswer());
  room::HeartbeatWatchdog* dog = room.core->Watchdog();
  ASSERT_NE(dog, nullptr);
  dog->Stop();  // drive its wakes by hand
  room.poster.Take();
  auto has = [](const auto& posted, unsigned message, std::uintptr_t w) {
    for (const auto& [m, wp, lp] : posted)
      if (m == message && wp == w) return true;
    return false;
  };
  const uint64_t start = room.clock.now.load();
  room.clock.now = start + 30001;
  dog->Wake();
  auto posted = room.poster.Take();
  EXPECT_TRUE(has(posted, room::kWmHeartbeatDue, 0));
  EXPECT_FALSE(has(posted, room::kWmNetLost, 1));
  room.network.alive = false;
  room.clock.now = start + 60000;
  dog->Wake();
  posted = room.poster.Take();
  EXPECT_TRUE(has(posted, room::kWmNetLost, 2));
  // The next report comes no earlier than 35 s later.
  room.clock.now = start + 60000 + 34999;
  dog->Wake();
  EXPECT_FALSE(has(room.poster.Take(), room::kWmNetLost, 2));
  room.clock.now = start + 60000 + 35000;
  dog->Wake();
  EXPECT_TRUE(has(room.poster.Take(), room::kWmNetLost, 2));

  // The window turns the posts into the heartbeat and the tip.
  std::intptr_t result = 0;
  room.j.Take();
  EXPECT_TRUE(room.core->OnRoomMessage(room::kWmHeartbeatDue, 0, 0, result));
  EXPECT_TRUE(room.j.Has("send:28"));
  EXPECT_TRUE(room.core->OnRoomMessage(room::kWmNetLost, 1, 0, result));
  EXPECT_FALSE(room.j.Has("请检查您的网络连接是否正常."));
  EXPECT_TRUE(room.core->OnRoomMessage(room::kWmNetLost, 2, 0, result));
  EXPECT_TRUE(room.j.Has("tip:#5BB2F4:请检查您的网络连接是否正常."));
  // A heartbeat answer renews the tick: silence starts again.
  room.Deliver(E_MSG_HEART_BEAT_RES, std::make_unique<MSG_HEART_BEAT_RES>());
  EXPECT_EQ(room.core->State().lastAnswerMs.load(), room.clock.now.load());
  // Without a transport the due heartbeat is not sent.
  room.transport.connected = false;
  room.j.Take();
  room.core->OnRoomMessage(room::kWmHeartbeatDue, 0, 0, result);
  EXPECT_FALSE(room.j.Has("send:28"));
}

TEST(RoomWatchdog, ThreadWakesAndStopsPromptly) {
  FakeClock clock;
  FakeNetwork network;
  FakePoster poster;
  std::atomic<uint64_t> tick{clock.now.load()};
  std::atomic<uint64_t> interval{1000};
  room::HeartbeatWatchdog dog(tick, interval, poster, clock, network, 5);
  ASSERT_TRUE(dog.Start());
  clock.now += 2500;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (dog.Wakes() < 3 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(dog.Wakes(), 3u);
  const auto before = std::chrono::steady_clock::now();
  dog.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_FALSE(dog.Running());
  bool lost = false;
  for (const auto& [m, w, l] : poster.Take()) lost |= m == room::kWmNetLost;
  EXPECT_TRUE(lost);
}

// A re-login of the same window brings the room record again: its welcome
// whisper and notices are not added a second time; changed notices are.
TEST(RoomLogin, ReloginDoesNotRepeatTheWelcomeAndTheNotices) {
  FakeRoom room;
  room.core->SetOwnUser(OwnUser(20001));
  room.chat.enterLines[1] = L"";
  room.settings.twoWindows = false;  // the whisper's text on a line of its own
  MSG_KTV_LOGIN_RES answer = LoginAnswer();
  IE_ADMINPOST welcome;
  welcome.itemIndex = 0;
  welcome.userId = 20003;
  welcome.text = u"欢迎光临";
  answer.rooms[0].posts.push_back(welcome);
  room.DeliverRecord(answer);
  room.DeliverRecord(answer);
  room.DeliverRecord(answer);
  EXPECT_EQ(room.j.With("notices:14").size(), 1u);
  ASSERT_EQ(room.j.With("chatline:4:").size(), 1u);
  EXPECT_NE(room.j.With("chatline:4:")[0].find("</font></br>&nbsp;&nbsp;&nbsp;&nbsp;"), std::string::npos)
      << room.j.With("chatline:4:")[0];
  answer.rooms[0].posts[0].text = u"new notice";
  room.DeliverRecord(answer);
  EXPECT_EQ(room.j.With("notices:14").size(), 2u);
  EXPECT_EQ(room.j.With("chatline:4:").size(), 1u);
}

// The watchdog's hide message hides the lucky strip and clears the layout's
// tip only 10 s after each was shown.
TEST(RoomWatchdog, HidesTheStripAndTheTipTenSecondsAfterEachWasShown) {
  FakeRoom room;
  std::intptr_t result = 0;
  room.core->NoteLuckyStripShown();
  room.clock.now += 4000;
  room.core->NoteLayoutTipSet();
  room.clock.now += 5999;
  room.core->OnRoomMessage(room::kWmHideStripOrTip, 0, 0, result);
  EXPECT_FALSE(room.j.Has("hidestrip"));
  EXPECT_FALSE(room.j.Has("layouttip:0"));
  room.clock.now += 1;
  room.core->OnRoomMessage(room::kWmHideStripOrTip, 0, 0, result);
  EXPECT_TRUE(room.j.Has("hidestrip"));
  EXPECT_FALSE(room.j.Has("layouttip:0"));
  room.clock.now += 4000;
  room.core->OnRoomMessage(room::kWmHideStripOrTip, 0, 0, result);
  EXPECT_TRUE(room.j.Has("layouttip:0"));
}
