// The lobby's sign-in against the local service over 127.0.0.1: success,
// refusals and failures, a service that is down or silent, the heartbeat's
// reconnect, change of account and the guest. Timers are fired by the test
// on a clock of its own, so nothing here waits for real time-outs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <platform/window.h>

#include "app/tests/common/QtTestApp.h"
#include "lobby/LobbySignIn.h"
#include "tests_service/SignInOwner.h"
#include "login/tests/TestFolder.h"
#include "util/HttpFetch.h"
#include "ServiceProcess.h"

namespace {

using service_test::ServiceOptions;
using service_test::ServiceProcess;

class RecordingView : public ISignInView {
 public:
  void EnableLoginControls(bool enable) override { enabled.push_back(enable); }
  void ClearPassword() override { ++passwordCleared; }
  void ShowLoginNotice(const CString& text) override { notices.push_back(text); }
  void ShowPlainNotice(const CString& text) override { plainNotices.push_back(text); }
  void ShowRefusal(std::int32_t code) override { refusals.push_back(code); }
  void RememberAccount(const TUserData& user) override { remembered.push_back(user.userId); }
  void ShowDialog() override {
    ++shown;
    visible = true;
  }
  void HideDialog() override { visible = false; }
  bool AskYesNo(const CString&) override { return yes; }
  bool RetriesUsedUp() override { return retriesUsedUp; }
  void RetryLogin() override { ++retries; }
  void ResetRetryState() override { ++retryResets; }
  void UpdateSavedPassword(const CString& password) override { savedPasswords.push_back(password); }
  void StartKeywordFilter(const CString& version, const CString& filter) override {
    keywordUrls.emplace_back(version, filter);
  }

  bool retriesUsedUp = false;
  int retries = 0, retryResets = 0;
  std::vector<CString> savedPasswords;
  std::vector<std::pair<CString, CString>> keywordUrls;
  std::vector<bool> enabled;
  int passwordCleared = 0;
  std::vector<CString> notices, plainNotices;
  std::vector<std::int32_t> refusals;
  std::vector<std::int64_t> remembered;
  int shown = 0;
  bool visible = true;
  bool yes = true;
};

class RecordingTimers : public ITimerHost {
 public:
  void StartTimer(UINT id, std::int64_t ms) override {
    running[id] = ms;
    ++starts[id];
  }
  void StopTimer(UINT id) override { running.erase(id); }
  bool Running(UINT id) const { return running.count(id) != 0; }
  std::map<UINT, std::int64_t> running;
  std::map<UINT, int> starts;
};

class RecordingHooks : public ILobbyFrameHooks {
 public:
  void FillRoomTree(const RoomTreeNode& root) override {
    ++fills;
    categories = root.children.size();
    rooms = 0;
    for (const RoomCategoryNode& category : root.children) rooms += category.children.size();
  }
  void ClearRoomTree() override { ++clears; }
  void OnSignInCompleted(const TUserData&) override { ++completions; }
  void ShowHallHome(const CString& key) override { hallKey = key; }
  void CloseAllFrames() override { ++framesClosed; }
  void OnSignedOut() override { ++signedOut; }
  void EnterRoomByLink(const CString& query) override { roomLinks.push_back(query); }
  int fills = 0, clears = 0, completions = 0, framesClosed = 0, signedOut = 0;
  size_t categories = 0;
  size_t rooms = 0;
  CString hallKey;
  std::vector<CString> roomLinks;
};

std::string SeedWithRefusedAccount() {
  std::string seed = service_test::testSeed();
  const std::string anchor = R"({"id": 20002,)";
  const std::string refused = R"({"id": 20003, "account": "mallory", "refused": "0x800A000B", "password_md5": ")" +
                              service_test::md5Hex("secret") + R"("},)";
  seed.insert(seed.find(anchor), refused);
  return seed;
}

ServerAddr Addr(uint16_t port) {
  ServerAddr a;
  a.host = u"127.0.0.1";
  a.port = port;
  a.ipclass = 1;
  return a;
}

// A port on which nothing listens.
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

class LobbySignInTest : public TestFolder {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_lobby_signin"); }
  void SetUp() override {
    TestFolder::SetUp();
    owner = std::make_unique<SignInOwnerWnd>();
    signIn = std::make_unique<LobbySignIn>(owner->m_hWnd, view, timers, [this] { return now; });
    signIn->SetFrameHooks(&hooks);
    owner->signIn = signIn.get();
  }
  void TearDown() override {
    signIn.reset();
    owner.reset();
    TestFolder::TearDown();
  }
  bool Pump(const std::function<bool()>& done) { return testsupport::PumpUntil(done, std::chrono::seconds(10)); }
  // The attempt ended: the dialog's inputs were enabled again.
  bool Ended() const { return !view.enabled.empty() && view.enabled.back(); }

  std::int64_t now = 1'000'000;
  RecordingView view;
  RecordingTimers timers;
  RecordingHooks hooks;
  std::unique_ptr<SignInOwnerWnd> owner;
  std::unique_ptr<LobbySignIn> signIn;
};

TEST_F(LobbySignInTest, SignInReachesTheRoomListAndStartsTheHeartbeat) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();

  EXPECT_TRUE(signIn->IsSignedIn());
  EXPECT_EQ(signIn->OwnUser().userId, service_test::kAlice.id);
  EXPECT_EQ(signIn->OwnUser().idText, CString(L"20001"));
  EXPECT_EQ(signIn->GetSessionKeyText().GetLength(), 32);
  EXPECT_EQ(hooks.hallKey, signIn->GetSessionKeyText());
  EXPECT_EQ(hooks.clears, 1);
  EXPECT_GE(hooks.fills, 1);
  EXPECT_EQ(hooks.categories, 1u);
  EXPECT_FALSE(view.visible);  // the dialog is hidden
  EXPECT_EQ(view.remembered, std::vector<std::int64_t>{service_test::kAlice.id});
  EXPECT_TRUE(view.notices.empty());
  // The service's interval (45 s) and the 5 s heartbeat timer; no login
  // time-out left running.
  EXPECT_EQ(signIn->HeartbeatIntervalMs(), 45000);
  EXPECT_EQ(timers.running[LOBBY_TIMER_HEARTBEAT], 5000);
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_LOGINTIMEOUT));
  // The own details (257) bring the coins as a 64-bit value.
  ASSERT_TRUE(Pump([&] { return signIn->OwnUser().coins == 1200; }));
  EXPECT_EQ(signIn->OwnUser().points, 30);
  // The login counter of this user: first login on this machine.
  EXPECT_EQ(signIn->LoginCount(), 0);
  // The account signs in by its id as well.
  EXPECT_TRUE(signIn->IsLoginConnected());
}

TEST_F(LobbySignInTest, FailedSignInsShowTheirTextAndLeaveTheDialogUsable) {
  ServiceOptions options;
  options.seed = SeedWithRefusedAccount();
  ServiceProcess service(options);
  struct Case {
    const wchar_t* account;
    const wchar_t* password;
    std::int32_t code;
    bool refusal;
    bool clearsPassword;
  };
  const Case cases[] = {
      {L"alice", L"wrong", lobby_result::kWrongPassword, false, true},
      {L"nobody", L"whatever", static_cast<std::int32_t>(0x800A0004), false, false},
      {L"mallory", L"secret", lobby_result::kAccountBanned, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.account).GetString());
    view = RecordingView();
    signIn->SetLoginList({Addr(service.port("login"))});
    signIn->Login(c.account, c.password);
    ASSERT_TRUE(Pump([&] { return Ended(); })) << service.log();
    EXPECT_FALSE(signIn->IsSignedIn());
    EXPECT_EQ(hooks.completions, 0);
    if (c.refusal) {
      EXPECT_EQ(view.refusals, std::vector<std::int32_t>{c.code});
      EXPECT_TRUE(view.visible);
    } else {
      ASSERT_EQ(view.notices.size(), 1u);
      EXPECT_NE(view.notices[0], CString(kLoginTimeoutText));
    }
    EXPECT_EQ(view.passwordCleared, c.clearsPassword ? 1 : 0);
    EXPECT_FALSE(timers.Running(LOBBY_TIMER_LOGINTIMEOUT));
  }
  // After the failures a correct sign-in still works on the same lobby.
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; }));
}

TEST_F(LobbySignInTest, ServiceDownTriesEveryServerThenEnds) {
  signIn->SetLoginList({Addr(ClosedPort()), Addr(ClosedPort())});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return Ended(); }));
  ASSERT_EQ(view.notices.size(), 1u);
  EXPECT_EQ(view.notices[0], CString(kServiceDownText));
  EXPECT_FALSE(signIn->IsSignedIn());
  // No reconnect loop keeps running behind the usable dialog.
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_RECONNECT));
}

TEST_F(LobbySignInTest, SilentServiceIsATimeOutAndTheNextServerIsTried) {
  ServiceOptions silentOptions;
  silentOptions.extraConfig = "login_silent = yes";
  ServiceProcess silent(silentOptions);
  ServiceProcess answering;

  // One silent server only: the time-out ends the attempt with its own text.
  signIn->SetLoginList({Addr(silent.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return timers.Running(LOBBY_TIMER_LOGINTIMEOUT); })) << silent.log();
  now += LobbySignIn::kLoginTimeoutMs;
  signIn->OnTimer(LOBBY_TIMER_LOGINTIMEOUT);
  EXPECT_TRUE(signIn->IsLoginTimedOut());
  ASSERT_TRUE(Ended());
  ASSERT_EQ(view.notices.size(), 1u);
  EXPECT_EQ(view.notices[0], CString(kLoginTimeoutText));
  EXPECT_EQ(view.passwordCleared, 0);  // not a wrong password

  // Silent first, answering second: the time-out moves on and signs in.
  view = RecordingView();
  signIn->SetLoginList({Addr(silent.port("login")), Addr(answering.port("login"))});
  signIn.reset();
  signIn = std::make_unique<LobbySignIn>(owner->m_hWnd, view, timers, [this] { return now; });
  signIn->SetFrameHooks(&hooks);
  owner->signIn = signIn.get();
  signIn->SetLoginList({Addr(silent.port("login")), Addr(answering.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return timers.Running(LOBBY_TIMER_LOGINTIMEOUT); }));
  signIn->OnTimer(LOBBY_TIMER_LOGINTIMEOUT);
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << answering.log();
  EXPECT_TRUE(view.notices.empty());
}

TEST_F(LobbySignInTest, HeartbeatSilenceRedialsAndSignsInAgain) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"bob", L"builder");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; }));
  const std::int64_t interval = signIn->HeartbeatIntervalMs();

  // Quiet for less than an interval: nothing is sent.
  now += interval / 2;
  const std::int64_t before = signIn->LastMessageTick();
  signIn->OnTimer(LOBBY_TIMER_HEARTBEAT);
  // Between one and two intervals: a heartbeat goes out and its answer
  // moves the last-message time.
  now += interval;
  signIn->OnTimer(LOBBY_TIMER_HEARTBEAT);
  ASSERT_TRUE(Pump([&] { return signIn->LastMessageTick() == now; }));
  EXPECT_GT(signIn->LastMessageTick(), before);

  // Three intervals without a word: the session is closed and dialled again,
  // and the sign-in runs once more (without a second hall page).
  now += 3 * interval + interval / 2;
  signIn->OnTimer(LOBBY_TIMER_HEARTBEAT);
  EXPECT_FALSE(signIn->IsSignedIn());
  ASSERT_TRUE(Pump([&] { return hooks.completions == 2; })) << service.log();
  EXPECT_TRUE(signIn->Reconnected());
  EXPECT_EQ(signIn->OwnUser().userId, service_test::kBob.id);
  EXPECT_EQ(signIn->SignInCount(), 2);
}

TEST_F(LobbySignInTest, ServerLossSchedulesTheReconnect) {
  auto service = std::make_unique<ServiceProcess>();
  signIn->SetLoginList({Addr(service->port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; }));
  service.reset();  // the connection ends
  ASSERT_TRUE(Pump([&] { return timers.Running(LOBBY_TIMER_RECONNECT); }));
  EXPECT_EQ(timers.running[LOBBY_TIMER_RECONNECT], 5000);
  EXPECT_TRUE(view.notices.empty());  // a signed-in lobby does not pop up the dialog
}

TEST_F(LobbySignInTest, ChangeAccountAsksSignsOutAndAllowsTheNextSignIn) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; }));

  view.yes = false;
  EXPECT_FALSE(signIn->ChangeAccount());
  EXPECT_TRUE(signIn->IsSignedIn());
  EXPECT_TRUE(signIn->IsLoginConnected());
  EXPECT_EQ(hooks.framesClosed, 0);

  view.yes = true;
  EXPECT_TRUE(signIn->ChangeAccount());
  EXPECT_EQ(hooks.framesClosed, 1);
  EXPECT_EQ(hooks.signedOut, 1);
  EXPECT_FALSE(signIn->IsSignedIn());
  EXPECT_FALSE(signIn->IsLoginConnected());
  EXPECT_TRUE(signIn->GetSessionKeyText().IsEmpty());
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_HEARTBEAT));
  EXPECT_TRUE(view.visible);

  signIn->Login(L"bob", L"builder");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 2; })) << service.log();
  EXPECT_EQ(signIn->OwnUser().userId, service_test::kBob.id);
}

TEST_F(LobbySignInTest, GuestSignsInWithTheNegotiatedSecret) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->LoginAsGuest();
  EXPECT_TRUE(signIn->IsGuestLogin());
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  EXPECT_GE(signIn->OwnUser().userId, service_test::kFirstGuest);
  EXPECT_EQ(signIn->OwnUser().roomLevelIndex, 0);
  // A guest's login session takes its id as name, so a redial signs in as
  // that guest; the automatic room entry and the registration prompt start.
  EXPECT_EQ(signIn->LoginSession()->GetName(), signIn->OwnUser().idText);
  EXPECT_TRUE(timers.Running(LOBBY_TIMER_AUTOROOM));
  EXPECT_TRUE(timers.Running(LOBBY_TIMER_REGPROMPT));
}

TEST_F(LobbySignInTest, GlobalServiceFetchBacksOffAndNoticesAtMostOnce) {
  int fetches = 0;
  signIn->SetGlobalFetch([&](const std::string&) { ++fetches; });
  signIn->StartAddressPhase(CString(), CString(), L"plat", L"site", "http://127.0.0.1:1/qngolobal/global_service");
  EXPECT_EQ(timers.running[LOBBY_TIMER_GLOBALSERVICE], 200);
  // A fetch runs at a time; failures wait longer and longer.
  signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
  signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
  EXPECT_EQ(fetches, 1);
  for (int i = 0; i < 5; ++i) {
    signIn->OnGlobalServiceAnswer(false, {});
    signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);  // too early: nothing
    now += 60000;
    signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
  }
  EXPECT_EQ(fetches, 6);
  EXPECT_TRUE(view.notices.empty() && view.plainNotices.empty());  // logged, no box per failure
  // An answer fills the list and ends both address timers.
  signIn->OnGlobalServiceAnswer(true, "127.0.0.1:7101:1:0;");
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_GLOBALSERVICE));
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_ADDRESSQUERY));
  bool found = false;
  for (const ServerAddr& a : signIn->LoginList()) found |= a.port == 7101 && a.host == u"127.0.0.1";
  EXPECT_TRUE(found);
}

TEST_F(LobbySignInTest, GlobalServicePageListsTheLoginServer) {
  ServiceProcess service;
  const std::string url =
      "http://127.0.0.1:" + std::to_string(service.port("http")) + "/qngolobal/global_service?site=local";
  const HttpResult answer = HttpFetch(url);
  ASSERT_EQ(answer.status, 200) << answer.error;
  EXPECT_EQ(answer.body, "127.0.0.1:" + std::to_string(service.port("login")) + ":1:0;");
  // What the page lists is what the lobby probes and signs in with.
  signIn->OnGlobalServiceAnswer(true, answer.body);
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
}

TEST_F(LobbySignInTest, NetworkClassSwitchRedials) {
  signIn->SetLoginList({Addr(ClosedPort())});
  EXPECT_EQ(signIn->SwitchNetworkClass(), 0);  // no class yet: unchanged, no session
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_RECONNECT));
  signIn->Login(L"alice", L"x");
  EXPECT_EQ(signIn->Ipclass(), 1);
  EXPECT_EQ(signIn->SwitchNetworkClass(), 2);
  EXPECT_EQ(timers.running[LOBBY_TIMER_RECONNECT], 200);
  EXPECT_EQ(signIn->SwitchNetworkClass(), 1);
}

}  // namespace

namespace {

// The seed of the tree benchmark: the shipped seed with generated rooms up
// to the count, made by the project's own script.
std::string BigRoomSeed(int rooms, const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "seed-big.json";
  const std::string command = "python3 '" MORVIA_SOURCE_DIR "/service/data/make_room_seed.py' " +
                              std::to_string(rooms) + " '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// 10,000 rooms come in one room list answer (above the service's limit for
// what it receives, which the answer is not held to) and fill the tree.
TEST_F(LobbySignInTest, TenThousandRoomsArriveInOneAnswer) {
  ServiceOptions options;
  options.seed = BigRoomSeed(10000, m_dir);
  ASSERT_FALSE(options.seed.empty()) << "make_room_seed.py failed";
  ServiceProcess service(options);
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"demo1001");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  EXPECT_EQ(hooks.rooms, 10000u);
  EXPECT_GT(hooks.categories, 14u);
  EXPECT_TRUE(signIn->RoomListReceived());
}
