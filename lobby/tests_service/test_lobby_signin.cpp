// The lobby's sign-in against the local service over 127.0.0.1: success,
// refusals and failures, a service that is down or silent, the heartbeat's
// reconnect, change of account and the guest. Timers are fired by the test
// on a clock of its own, so nothing here waits for real time-outs.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <platform/codepage.h>
#include <platform/profile.h>
#include <platform/window.h>

#include "app/tests/common/QtTestApp.h"
#include "core/AppConfig.h"
#include "core/LogSupport.h"
#include "lobby/KeywordFilter.h"
#include "lobby/LobbySettings.h"
#include "lobby/LobbySignIn.h"
#include "lobby/LoginStart.h"
#include "login/HardDrive.h"
#include "tests_service/SignInOwner.h"
#include "login/tests/TestFolder.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"
#include "uiskin/Logger.h"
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
  void StartUpdateChecks() override { ++updateChecks; }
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
  int updateChecks = 0;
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
  bool OpenGameFrame(int, const CString&, const CString&) override { return false; }
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope>) override {}
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope>) override {}
  void OnOwnUserChanged(const TUserData&) override { ++userChanges; }
  int userChanges = 0;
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

// With every level of the log switched on, a whole sign-in (negotiation,
// login, own details, room list, the site's pages) writes no secret: not
// the session key's text, not the password or its digest.
TEST_F(LobbySignInTest, NoSecretReachesTheLogAtItsMostVerboseLevel) {
  Logger& log = Logger::Instance();
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("signin-log-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(folder);
  log.CloseFiles();
  log.SetFolder(std::wstring(folder.begin(), folder.end()));
  log.SetEcho(false);
  log.m_mask = LOG_LEVEL_ALL;
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  Pump([] { return false; });
  const std::string key = signIn->GetSessionKeyText().ToQString().toStdString();
  log.CloseFiles();
  log.SetFolder(L"");
  log.SetEcho(true);
  log.m_mask = kLogDefaultMask;
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path());
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(folder);
  ASSERT_FALSE(text.empty()) << "nothing was logged";
  ASSERT_EQ(key.size(), 32u);
  for (const std::string& secret : {key, QString::fromStdString(key).toUpper().toStdString(), std::string("wonderland"),
                                    service_test::md5Hex("wonderland")})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the log:\n" << text.substr(0, 4000);
}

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
      {L"nobody", L"whatever", static_cast<std::int32_t>(0x800A0003), false, false},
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
      // An unknown account is named as such, not as a room.
      if (c.code == static_cast<std::int32_t>(0x800A0003)) {
        EXPECT_NE(view.notices[0].Find(L"用户名"), -1) << view.notices[0].GetString();
        EXPECT_EQ(view.notices[0].Find(L"房间"), -1);
      }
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

// The record the rooms share: a room's role and levels written into it stay
// through the lobby's messages and timer ticks, while what the sign-in learns
// afterwards (the coins of the own details) still arrives.
TEST_F(LobbySignInTest, TheRoomsOwnRoleSurvivesTheLobbysUpkeep) {
  ServiceProcess service;
  SharedOwnUser shared;
  owner->shared = &shared;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  ASSERT_EQ(shared.Record().userId, service_test::kAlice.id);

  // The room's login answer made her a star host and the room's owner.
  TUserData& own = shared.Record();
  own.roomRole = 4;
  own.lobbyLevelIndex = 9;
  own.roomLevelIndex = 21;
  own.roomLevelCode = 1830;
  own.micState = 1;
  ASSERT_TRUE(own.IsStarHost());

  // Heartbeats with their answers, and plain timer ticks.
  const std::int64_t interval = signIn->HeartbeatIntervalMs();
  for (int i = 0; i < 3; ++i) {
    now += interval + 1;
    signIn->OnTimer(LOBBY_TIMER_HEARTBEAT);
    shared.Sync(signIn->OwnUser());
    ASSERT_TRUE(Pump([&] { return signIn->LastMessageTick() == now; })) << service.log();
  }
  ASSERT_TRUE(Pump([&] { return shared.Record().coins == 1200; })) << "the sign-in's own details did not arrive";
  EXPECT_EQ(own.roomRole, 4);
  EXPECT_EQ(own.lobbyLevelIndex, 9);
  EXPECT_EQ(own.roomLevelIndex, 21);
  EXPECT_EQ(own.roomLevelCode, 1830);
  EXPECT_EQ(own.micState, 1);
  EXPECT_TRUE(own.IsStarHost());
  EXPECT_EQ(&own, &shared.Record()) << "one record, shared";

  // A value the sign-in changes afterwards is taken; another account
  // replaces the record whole.
  TUserData changed = signIn->OwnUser();
  changed.coins = 5;
  changed.roomRole = 0;  // as in the sign-in's last record: not a change
  shared.Sync(changed);
  EXPECT_EQ(own.coins, 5);
  EXPECT_EQ(own.roomRole, 4);
  TUserData other;
  other.idText = L"20002";
  other.userId = 20002;
  shared.Sync(other);
  EXPECT_EQ(own.userId, 20002);
  EXPECT_EQ(own.roomRole, 0);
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

  hooks.hallKey.Empty();
  signIn->Login(L"bob", L"builder");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 2; })) << service.log();
  EXPECT_EQ(signIn->OwnUser().userId, service_test::kBob.id);
  // The next user's hall is the signed-in one, with her own session.
  EXPECT_EQ(hooks.hallKey, signIn->GetSessionKeyText());
  EXPECT_FALSE(hooks.hallKey.IsEmpty());
}

// The automatic-login box of a sign-in is kept in config.dat as soon as the
// sign-in succeeds, ticked or not, without waiting for the lobby's end: a
// client that is killed after it starts with it. A failed sign-in keeps
// nothing.
TEST_F(LobbySignInTest, TheAutoLoginChoiceIsKeptWhenTheSignInSucceeds) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  const CString file = SiteDataFolder() + L"config.dat";
  auto kept = [&] {
    wchar_t text[16] = {};
    GetPrivateProfileStringW(L"Sysconfig", L"autologin", L"none", text, 16, file);
    return CString(text);
  };
  struct Case {
    const wchar_t* account;
    const wchar_t* password;
    int box;
    const wchar_t* kept;
  };
  const Case cases[] = {
      {L"alice", L"wrong", 1, L"none"},
      {L"alice", L"wonderland", 1, L"1"},
      {L"bob", L"builder", 0, L"0"},
      {L"alice", L"wonderland", 1, L"1"},
  };
  int completions = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE((CString(c.account) + L"/" + CString(c.password)).ToQString().toStdString());
    view = RecordingView();
    if (signIn->IsSignedIn()) ASSERT_TRUE(signIn->ChangeAccount());
    signIn->Settings().autoLogin = c.box;
    signIn->Login(c.account, c.password);
    const bool right = CString(c.password) != L"wrong";
    if (right) completions++;
    ASSERT_TRUE(Pump([&] { return right ? hooks.completions == completions : Ended(); })) << service.log();
    EXPECT_EQ(kept(), CString(c.kept));
  }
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

// The site query names another web domain than the site file's: the
// global-service fetch asks that domain from then on, never the old one.
TEST_F(LobbySignInTest, GlobalServiceFollowsTheDomainTheSiteQueryNames) {
  std::vector<std::string> asked;
  signIn->SetGlobalFetch([&](const std::string& url) { asked.push_back(url); });
  signIn->StartAddressPhase(CString(), CString(), L"plat", L"site", LobbySignIn::GlobalServiceUrl(L"old.example"));
  signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
  signIn->OnGlobalServiceAnswer(false, {});
  signIn->FollowWebDomain(L"new.example:8080");
  signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);  // no back-off left from the old address
  signIn->OnGlobalServiceAnswer(false, {});
  for (int i = 0; i < 3; ++i) {
    now += 60000;
    signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
    signIn->OnGlobalServiceAnswer(false, {});
  }
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked.front(), "http://old.example/qngolobal/global_service");
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i], "http://new.example:8080/qngolobal/global_service");
  // Once answered nothing is asked again, whatever domain is named later.
  now += 60000;
  signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
  signIn->OnGlobalServiceAnswer(true, "127.0.0.1:7101:1:0;");
  signIn->FollowWebDomain(L"third.example");
  now += 60000;
  signIn->OnTimer(LOBBY_TIMER_GLOBALSERVICE);
  EXPECT_EQ(asked.size(), 6u);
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

// The test seed with the site values a test names.
std::string SeedWithValues(const std::string& values) {
  std::string seed = service_test::testSeed();
  const std::string anchor = R"("site_values": {)";
  seed.insert(seed.find(anchor) + anchor.size(), values + ",");
  return seed;
}

// A message of the site query that comes when its session is gone (lParam
// 0) is dropped and changes nothing.
TEST_F(LobbySignInTest, ASiteQueryMessageWithoutItsSessionIsDropped) {
  auto answer = std::make_unique<MSG_SERVICE_RES>();
  IE_SERVICE service;
  IE_SERVADDR address;
  address.serverid = 11;
  address.servaddr = u"10.0.0.1:5540:1:0;";
  service.addrs.push_back(address);
  answer->services.push_back(service);
  auto envelope = std::make_unique<RvComEnvelope>();
  envelope->type = E_MSG_SERVICE_RES;
  envelope->record = std::move(answer);
  ASSERT_TRUE(platform::PostMessageOwnedW(owner->m_hWnd, WM_RVCOM_MSG + E_MSG_SERVICE_RES, std::move(envelope), 0));
  testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(signIn->ServiceList().empty());
  EXPECT_TRUE(signIn->LoginList().empty());
}

// An address that arrives after the login session was made (here the
// global service's list) is dialled by the next attempt.
TEST_F(LobbySignInTest, ARedialDialsAddressesThatArrivedLater) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(ClosedPort())});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return Ended(); }));
  ASSERT_NE(signIn->LoginSession(), nullptr);
  signIn->OnGlobalServiceAnswer(true, "127.0.0.1:" + std::to_string(service.port("login")) + ":1:0;");
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  EXPECT_EQ(signIn->LoginSession()->GetServers().size(), 2u);
}

// The disk serial is read off the user-interface thread and never awaited
// on it: until the reader answers nothing is negotiated (while this thread
// keeps running), then the sign-in goes on by itself.
TEST_F(LobbySignInTest, TheNegotiationWaitsForTheSerialWithoutBlocking) {
  ServiceProcess service;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  struct Releaser {
    std::shared_ptr<std::promise<void>> promise;
    bool done = false;
    void Release() {
      if (!done) promise->set_value();
      done = true;
    }
    ~Releaser() { Release(); }
  } releaser{release};
  signIn->SetSerialQuery(std::make_unique<MachineSerialQuery>([released] {
    released.wait();
    return std::wstring(L"SN-0042");
  }));
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  int turns = 0;
  testsupport::PumpUntil([&] { return ++turns < 0; }, std::chrono::milliseconds(800));
  EXPECT_GT(turns, 10) << "the user-interface thread was held";
  EXPECT_EQ(hooks.completions, 0) << "negotiated before the serial was there";
  EXPECT_FALSE(Ended());
  releaser.Release();
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
}

// The disk serial is not read while the lobby is being made (its thread and
// its reading of the disks would only slow the first window): it is read
// from the address phase on, which the frame's first paint starts.
TEST_F(LobbySignInTest, TheSerialIsReadFromTheAddressPhaseOn) {
  auto reads = std::make_shared<std::atomic<int>>(0);
  signIn->SetSerialQuery(std::make_unique<MachineSerialQuery>([reads] {
    ++*reads;
    return std::wstring(L"SN-0042");
  }));
  testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(reads->load(), 0) << "read while the lobby was being made";
  signIn->StartAddressPhase(CString(), CString(), L"plat", L"local", "");
  ASSERT_TRUE(Pump([&] { return reads->load() == 1; }));
}

// The server's reg and loginurl pages keep the partner's suffix; the
// keyword filter gets its two addresses trimmed.
TEST_F(LobbySignInTest, NegotiatedPagesKeepThePartnerSuffix) {
  ServiceOptions options;
  options.seed = SeedWithValues(
      R"("reg": "{web}/register.html?partner=", "loginurl": "{web}/login.html?partner=",)"
      R"( "KeywordVersion": "  {web}/keywords/filterver.txt ", "IllegalKeywords": " {web}/keywords/filter.xml")");
  ServiceProcess service(options);
  signIn->Settings().agentName = L"p7";
  signIn->Settings().agentSetup = L"s1";
  signIn->Settings().agentBind = L"b2";
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  EXPECT_EQ(CString(signIn->Settings().GetValue(L"reg")),
            CString(L"http://web.test/register.html?partner=p7&setup=s1&bind=b2"));
  EXPECT_EQ(CString(signIn->Settings().GetValue(L"loginurl")),
            CString(L"http://web.test/login.html?partner=p7&setup=s1&bind=b2"));
  ASSERT_EQ(view.keywordUrls.size(), 1u);
  EXPECT_EQ(view.keywordUrls[0].first, CString(L"http://web.test/keywords/filterver.txt"));
  EXPECT_EQ(view.keywordUrls[0].second, CString(L"http://web.test/keywords/filter.xml"));
  // Without a setup name only the partner is appended.
  signIn->Settings().agentSetup.Empty();
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 2; })) << service.log();
  EXPECT_EQ(CString(signIn->Settings().GetValue(L"reg")), CString(L"http://web.test/register.html?partner=p7"));
}

// The server's own time-out (0x80010012): the dialog logs in again by
// itself (its login command) while it has retries; then the text is shown.
TEST_F(LobbySignInTest, TheServersOwnTimeOutRetriesThroughTheDialog) {
  ServiceOptions options;
  options.extraConfig = "login_busy = 2";
  ServiceProcess service(options);
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return view.retries == 1; })) << service.log();
  EXPECT_TRUE(view.notices.empty());
  EXPECT_FALSE(Ended());
  // The retry comes back the same way; the dialog's retries are used up.
  view.retriesUsedUp = true;
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return Ended(); })) << service.log();
  ASSERT_EQ(view.notices.size(), 1u);
  EXPECT_EQ(view.retries, 1);
  // The next request is answered: the sign-in completes and the retry
  // state starts over.
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  EXPECT_EQ(view.retryResets, 1);
}

// The phone requirement's answer (2236), fetched on its own thread from a
// page of the service: "true" sets the flag, anything else clears it, a
// failed fetch leaves it.
TEST_F(LobbySignInTest, ThePhoneRequirementComesFromItsPage) {
  CAppConfig config;
  g_pAppConfig = &config;
  ServiceProcess service;
  std::ofstream(service.dir() / "web" / "phone-yes.txt") << "true";
  std::ofstream(service.dir() / "web" / "phone-no.txt") << "false";
  const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(service.port("http")) + L"/";
  struct Case {
    const wchar_t* page;
    bool before;
    bool after;
  } cases[] = {{L"phone-yes.txt", false, true}, {L"phone-no.txt", true, false}, {L"missing.txt", true, true}};
  for (const Case& c : cases) {
    config.m_bMustBindPhone = c.before;
    auto task = std::make_unique<HttpGetTask>(base + c.page, owner->m_hWnd, WM_LOBBY_NEEDPHONEREADY);
    ASSERT_NE(task->Start(), 0u);
    task.release();
    testsupport::PumpUntil([&] { return config.m_bMustBindPhone != c.before; }, std::chrono::seconds(2));
    testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(config.m_bMustBindPhone, c.after) << CString(c.page).GetString();
  }
  g_pAppConfig = nullptr;
}

// The account fetch (1193): a page naming an id and a password gives the
// lobby a sign-in with them (1194, posted with its own copy); a page
// without both gives nothing.
TEST_F(LobbySignInTest, TheAccountFetchHandsTheLobbyAnAccount) {
  ServiceProcess service;
  std::ofstream(service.dir() / "web" / "account.xml") << R"(<root><a id="alice"/><b pwd="wonderland"/></root>)";
  std::ofstream(service.dir() / "web" / "half.xml") << R"(<root><a id="alice"/></root>)";
  std::vector<std::pair<CString, CString>> fetched;
  class Lobby : public CWnd {
   public:
    explicit Lobby(std::vector<std::pair<CString, CString>>& out) : m_out(out) {
      CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 10, 10, nullptr, 0);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == 0x400 + 170)
        if (auto account = platform::TakePayload<FetchedAccount>(wParam)) m_out.push_back(*account);
      return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<CString, CString>>& m_out;
  } lobby(fetched);
  const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(service.port("http")) + L"/";
  StartFetchAccount(lobby.m_hWnd, CString((base + L"half.xml?x=1").c_str()));
  StartFetchAccount(lobby.m_hWnd, CString(L"0http://ignored"));
  StartFetchAccount(lobby.m_hWnd, CString((base + L"account.xml?x=1").c_str()));
  ASSERT_TRUE(Pump([&] { return !fetched.empty(); }));
  testsupport::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].first, CString(L"alice"));
  EXPECT_EQ(fetched[0].second, CString(L"wonderland"));
}

// After the login answer the lobby's parent (the main frame) gets the own
// user's three notice values, one message each.
TEST_F(LobbySignInTest, TheMainFrameGetsTheUsersNoticeValues) {
  class Frame : public CWnd {
   public:
    Frame() { CreateEx(0, nullptr, L"frame", WS_POPUP, 0, 0, 100, 100, nullptr, 0); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_MAINFRAME_USERNOTICE) notices.emplace_back(wParam, lParam);
      return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, LPARAM>> notices;
  } frame;
  class Lobby : public CWnd {
   public:
    explicit Lobby(HWND parent) { CreateEx(0, nullptr, L"lobby", WS_CHILD, 0, 0, 10, 10, parent, 1); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (IsRvComMessage(message) && signIn) {
        signIn->OnServerMessage(message, wParam, lParam);
        return 0;
      }
      if (message == WM_LOBBY_SERIALREADY && signIn) signIn->OnSerialReady();
      return CWnd::WindowProc(message, wParam, lParam);
    }
    LobbySignIn* signIn = nullptr;
  } lobby(frame.m_hWnd);
  LobbySignIn child(lobby.m_hWnd, view, timers, [this] { return now; });
  child.SetFrameHooks(&hooks);
  lobby.signIn = &child;
  ServiceProcess service;
  child.SetLoginList({Addr(service.port("login"))});
  child.Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return frame.notices.size() == 3; })) << service.log();
  const TUserData& u = child.OwnUser();
  EXPECT_EQ(frame.notices,
            (std::vector<std::pair<WPARAM, LPARAM>>{{0, u.noticeValue0}, {1, u.noticeValue1}, {2, u.noticeValue2}}));
  lobby.signIn = nullptr;
}

// The advertisement day is decided at the sign-in of a member (not a
// guest): once a day, kept in the user's ad.dat.
TEST_F(LobbySignInTest, TheAdvertisementDayIsKeptAtSignIn) {
  ServiceOptions options;
  options.seed = SeedWithValues(R"("game_recommend": "{web}/recommend.html")");
  ServiceProcess service(options);
  signIn->SetLoginList({Addr(service.port("login"))});
  const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  ASSERT_GT(signIn->OwnUser().roomLevelIndex, 1);
  wchar_t text[64] = {};
  GetPrivateProfileStringW(L"advertisement", L"LastAdTime", L"", text, 64, UserDataFolder(L"20001") + L"/ad.dat");
  EXPECT_GE(std::wcstoll(text, nullptr, 10), before);
  EXPECT_FALSE(timers.Running(LOBBY_TIMER_AUTOROOM)) << "a member gets no automatic room";
}

// After the login answer the log folder keeps only today's files (once a
// run, on a thread of its own).
TEST_F(LobbySignInTest, OldLogFilesGoAfterTheFirstSignIn) {
  const std::filesystem::path folder(core_log::DefaultLogFolder());
  std::filesystem::create_directories(folder);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  std::snprintf(today, sizeof today, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const std::filesystem::path old = folder / "lobby20200101.log",
                              kept = folder / ("lobby" + std::string(today) + ".log");
  std::ofstream(old) << "old";
  std::ofstream(kept) << "today";
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  ASSERT_TRUE(Pump([&] { return !std::filesystem::exists(old); }));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

// Command 32794: the password page signed once a run with the session key
// and the password digest, kept as "savepwd"; the room-management page
// with the session key; a copy of the own user for the dialog.
TEST_F(LobbySignInTest, PersonalSettingsGetTheSignedPasswordPage) {
  ServiceOptions options;
  options.seed =
      SeedWithValues(R"("savepwd": "{web}/password.html?sessionid=", "manager_room": "{web}/manage.html?s=",)"
                     R"( "room_prizepool_url": "{web}/prize.html?")");
  ServiceProcess service(options);
  signIn->SetLoginList({Addr(service.port("login"))});
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
  // The prize pool's page carries the user, the session and a fresh guid.
  const CString key = signIn->GetSessionKeyText();
  const CString prize = signIn->Settings().GetValue(L"room_prizepool_url");
  EXPECT_EQ(prize.Left(prize.Find(L"&guid=")),
            CString(L"http://web.test/prize.html?user=20001&pwd=qvz&sessionId=") + key);
  EXPECT_GT(prize.GetLength() - prize.Find(L"&guid="), 6 + 30);
  signIn->PrepareUserSettings();
  const std::string sign = Md5Hex(WideToAnsi(std::wstring(key.GetString())) + Md5Hex("wonderland"));
  const CString expected = CString(L"http://web.test/password.html?sessionid=") + key + L"&sign=" +
                           CString(platform::FromAnsi(sign).c_str());
  EXPECT_EQ(CString(signIn->Settings().GetValue(L"savepwd")), expected);
  EXPECT_EQ(signIn->PersonalEdit().passwordPageUrl, expected);
  EXPECT_EQ(signIn->PersonalEdit().manageRoomUrl, CString(L"http://web.test/manage.html?s=") + key);
  EXPECT_EQ(signIn->PersonalEdit().user.userId, service_test::kAlice.id);
  // Asked again (even after another sign-in) the address stays the first one.
  signIn->Login(L"alice", L"wonderland");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 2; })) << service.log();
  signIn->PrepareUserSettings();
  EXPECT_EQ(CString(signIn->Settings().GetValue(L"savepwd")), expected);
}

// The start of a login: without an address service list the default list,
// classified; with one, that list as it is; the dialog's network choice
// sets the class in both cases. The sign-in then runs on what was chosen.
TEST_F(LobbySignInTest, ALoginStartsFromTheServiceListOrTheClassifiedDefault) {
  ServiceProcess service;
  const auto detect = [](const std::vector<ServerAddr>& list) { return DetectIpClass(list, SystemIpv4Resolver()); };
  const std::string port = std::to_string(service.port("login"));
  signIn->PrepareLogin(CString(platform::FromAnsi("127.0.0.1:" + port + ":2:0;").c_str()), 0, detect);
  ASSERT_EQ(signIn->LoginList().size(), 1u);
  EXPECT_EQ(signIn->Ipclass(), 2) << "the class of the default list's first entry";
  signIn->PrepareLogin(CString(platform::FromAnsi("127.0.0.1:" + port + ":2:0;").c_str()), 3, detect);
  EXPECT_EQ(signIn->Ipclass(), 3) << "the network choice";
  signIn->PrepareLogin(CString(), 0, detect);
  EXPECT_EQ(signIn->LoginList().size(), 1u) << "no default list: the list stays";

  // The address service's list (the global service page of the service).
  const HttpResult answer =
      HttpFetch("http://127.0.0.1:" + std::to_string(service.port("http")) + "/qngolobal/global_service?site=local");
  ASSERT_EQ(answer.status, 200) << answer.error;
  signIn->OnGlobalServiceAnswer(true, answer.body);
  ASSERT_EQ(signIn->ServiceList().size(), 1u);
  int detections = 0;
  signIn->PrepareLogin(L"127.0.0.1:1:2:0;", 1, [&](const std::vector<ServerAddr>&) { return ++detections, 2; });
  EXPECT_EQ(detections, 0) << "a service list is not classified";
  EXPECT_EQ(signIn->Ipclass(), 1);
  ASSERT_EQ(signIn->LoginList().size(), 1u);
  EXPECT_EQ(signIn->LoginList()[0].port, service.port("login"));
  signIn->Login(L"alice", L"wonderland");
  EXPECT_EQ(signIn->LoginSession()->GetIpclass(), 1);
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();
}

// The addresses that answered a probe are kept as "loginaddr" for the next
// start (not when this start's came from LoginAddress.xml); the probe's
// connection, which signs nobody in, is then closed by the client, not
// left to the server to drop as a connection without a sign-in.
TEST_F(LobbySignInTest, ProbeAnswersAreStoredForTheNextStart) {
  CAppConfig config;
  config.m_strSiteId = L"local";
  g_pAppConfig = &config;
  ServiceOptions options;
  options.extraConfig = "debug_log = true\nhandshake_timeout_seconds = 1\n";
  ServiceProcess service(options);
  signIn->StartAddressPhase(CString(), CString(), L"plat", L"local", "");
  signIn->SetLoginList({Addr(service.port("login")), Addr(ClosedPort())});
  now += 3000;
  signIn->OnTimer(LOBBY_TIMER_ADDRESSQUERY);
  const bool stored = Pump([] { return !ReadRegistryLoginAddresses().IsEmpty(); });
  const CString text = ReadRegistryLoginAddresses();
  g_pAppConfig = nullptr;
  ASSERT_TRUE(stored) << service.log();
  EXPECT_EQ(text, CString(platform::FromAnsi("127.0.0.1:" + std::to_string(service.port("login")) + ":1:0;").c_str()));
  EXPECT_TRUE(Pump([&] { return service.log().find(") closed by the peer") != std::string::npos; })) << service.log();
  // Past the server's time for a sign-in (1 s), it has dropped nothing.
  EXPECT_FALSE(testsupport::PumpUntil([&] { return service.log().find(") closed: ") != std::string::npos; },
                                      std::chrono::seconds(3)))
      << "the server dropped the probe's connection:\n"
      << service.log();
}

// Message 1136's requests against the service: the password (22) and the
// profile (24) change there, and the lobby takes both over when they are
// accepted; a refused profile changes nothing and says why.
TEST_F(LobbySignInTest, PasswordAndProfileChangesReachTheServiceAndAreTakenOver) {
  ServiceProcess service;
  signIn->SetLoginList({Addr(service.port("login"))});
  EXPECT_FALSE(signIn->SaveProfile()) << "nothing goes without a session";
  signIn->Login(L"bob", L"builder");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 1; })) << service.log();

  PersonalSettingsEdit& edit = signIn->PersonalEdit();
  edit.newPassword = L"new-secret-9";
  edit.user = signIn->OwnUser();
  edit.user.nickname = L"波波";
  edit.user.city = L"杭州";
  edit.user.birthYear = 1990;
  edit.user.birthMonth = 5;
  edit.user.birthDay = 1;
  edit.user.avatar = 0;
  ASSERT_TRUE(signIn->SaveProfile());
  ASSERT_TRUE(Pump([&] { return CString(signIn->OwnUser().nickname.GetString()) == L"波波"; })) << service.log();
  ASSERT_TRUE(Pump([&] { return !view.savedPasswords.empty(); }));
  EXPECT_EQ(view.savedPasswords, std::vector<CString>{L"new-secret-9"});
  EXPECT_EQ(signIn->OwnUser().city, CString(L"杭州"));
  EXPECT_EQ(signIn->OwnUser().avatar, 1) << "an avatar of 0 becomes 1";
  EXPECT_TRUE(view.plainNotices.empty());
  // 应用 remembers the changed account, and starts no update check (and so
  // no second download of the client's package).
  EXPECT_EQ(view.remembered.size(), 2u);
  EXPECT_EQ(view.updateChecks, 1);

  // A profile the service refuses (no nickname): its text, nothing taken.
  edit.newPassword.Empty();
  edit.user.nickname = L"";
  ASSERT_TRUE(signIn->SaveProfile());
  ASSERT_TRUE(Pump([&] { return view.plainNotices.size() == 1; })) << service.log();
  EXPECT_EQ(CString(signIn->OwnUser().nickname.GetString()), CString(L"波波"));

  // The service learnt both: the old password no longer signs in, the new
  // one does and brings the new nickname.
  signIn->Login(L"bob", L"builder");
  ASSERT_TRUE(Pump([&] { return Ended() && !view.notices.empty(); }));
  signIn->Login(L"bob", L"new-secret-9");
  ASSERT_TRUE(Pump([&] { return hooks.completions == 2; })) << service.log();
  EXPECT_EQ(CString(signIn->OwnUser().nickname.GetString()), CString(L"波波"));
}

// The keyword filter's updater against the service's pages: the published
// filter is fetched (no local copy yet), filed by class and sub-key, the
// owner is told (1342) and the index copies into the lobby's map in the
// form the rooms' chat masks with. Kept locally with its version.
TEST_F(LobbySignInTest, TheKeywordFilterComesFromTheServiceIntoTheLobbysMap) {
  ServiceProcess service;
  const std::filesystem::path web = service.dir() / "web" / "keywords";
  std::filesystem::create_directories(web);
  std::ofstream(web / "filter.xml") << R"(<?xml version="1.0" encoding="UTF-8"?>)"
                                    << R"(<filters><filter word="坏蛋"/><filter word="http://bad.com"/>)"
                                    << R"(<filter word="abc"/></filters>)";
  std::ofstream(web / "filterver.txt") << "7";
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port("http")) + "/keywords/";
  int reloads = 0;
  class Owner : public CWnd {
   public:
    explicit Owner(int& count) : m_count(count) { CreateEx(0, nullptr, L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, 0); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == 0x400 + 318) ++m_count;
      return CWnd::WindowProc(message, wParam, lParam);
    }
    int& m_count;
  } keywordOwner(reloads);
  KeywordFilter filter;
  filter.SetDataFolder(CString(m_dir.wstring().c_str()));
  // Periods of a few milliseconds instead of minutes.
  filter.SetPeriodWait([](std::int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  ASSERT_TRUE(filter.Init(keywordOwner.m_hWnd, CString(platform::FromAnsi(base + "filterver.txt").c_str()),
                          CString(platform::FromAnsi(base + "filter.xml").c_str())));
  ASSERT_TRUE(filter.Start());
  // The local load (nothing there yet) and the download each tell the owner.
  ASSERT_TRUE(Pump([&] { return reloads >= 2; })) << service.log();
  filter.Stop();
  KeywordMap lobbyMap;
  filter.CopyKeywordMap(lobbyMap);
  const auto& other = lobbyMap.classes[L"other"][L"other"];
  EXPECT_EQ(std::count(other.begin(), other.end(), L"坏蛋"), 3);
  EXPECT_EQ(std::count(other.begin(), other.end(), L"http://bad.com"), 2);
  EXPECT_EQ(lobbyMap.classes[L"http"][L"com"], std::vector<std::wstring>{L"http://bad.com"});
  EXPECT_TRUE(std::filesystem::exists(m_dir / "filter.xml"));
  EXPECT_EQ(ReadBytes(m_dir / "ResourceVer" / "filterver.dat"), std::string("7\0", 2));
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
