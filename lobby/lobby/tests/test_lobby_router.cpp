// The lobby's window-message table: every row reaches its handler, the
// small handlers write their files, rows of later parts reach the later
// handlers, and bad input (no text, empty device, no session) is dropped.
#include <gtest/gtest.h>

#include <QString>

#include <platform/profile.h>

#include <map>
#include <vector>

#include "lobby/LobbyPages.h"
#include "lobby/LobbyRouter.h"
#include "lobby/LobbySignIn.h"
#include "login/tests/TestFolder.h"

using namespace lobbymsg;

namespace {

class Host : public ILobbyRouterHost {
 public:
  void OnLobbyLogin(LPARAM what) override { logins.push_back(what); }
  void LoginWithAccount(const CString& account, const CString& password) override {
    fetched.emplace_back(account, password);
  }
  bool IsSessionConnected() override { return connected; }
  SysConfig& LobbySettings() override { return settings; }
  TUserData& OwnUserRecord() override { return user; }
  void EnterRoomByLink(const CString& link) override { roomLinks.push_back(link); }
  void ForwardRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) override {
    forwarded.push_back({message, wParam, lParam});
  }
  void ShowAboutBox() override { ++about; }
  void PostToFrame(UINT message, WPARAM wParam, LPARAM) override { framePosts.emplace_back(message, wParam); }
  void StartTimer(UINT id, std::int64_t ms) override { timers[id] = ms; }
  void StopTimer(UINT id) override { timers.erase(id); }
  bool IsWindow(HWND hwnd) override { return hwnd != nullptr && hwnd == liveWindow; }
  bool IsLoginDialogVisible() override { return dialogVisible; }
  void SaveProfile() override { ++profileSaves; }
  void StartAccountFetch() override { ++fetches; }
  void OnKeywordsReloaded() override { ++keywordCopies; }
  void PostTextToFrame(UINT message, WPARAM wParam, std::wstring text) override {
    framePosts.emplace_back(message, wParam);
    frameTexts.push_back(std::move(text));
  }
  int profileSaves = 0, fetches = 0, keywordCopies = 0;
  std::vector<std::wstring> frameTexts;
  bool dialogVisible = false;

  struct Forward {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<LPARAM> logins;
  std::vector<std::pair<CString, CString>> fetched;
  bool connected = false;
  SysConfig settings;
  TUserData user;
  std::vector<CString> roomLinks;
  std::vector<Forward> forwarded;
  int about = 0;
  std::vector<std::pair<UINT, WPARAM>> framePosts;
  std::map<UINT, std::int64_t> timers;
  HWND liveWindow = nullptr;
};

class Later : public ILobbyLaterHandlers {
 public:
  void OpenPage(WPARAM roomId, LPARAM kind) override {
    calls.push_back("page " + std::to_string(roomId) + "/" + std::to_string(kind));
  }
  void OpenQQLogin(int height) override { calls.push_back("qq " + std::to_string(height)); }
  void StartCameraCompanion(const CString&) override { calls.push_back("camera"); }
  void OnContactMessage(UINT message, WPARAM, LPARAM) override {
    calls.push_back("contact " + std::to_string(message));
  }
  void OnRenrenResult(LPARAM result) override { calls.push_back("renren " + std::to_string(result)); }
  void ClosePopup() override { calls.push_back("popup"); }
  void ShowRegistrationPrompt() override { calls.push_back("register"); }
  void OnRegistrationResult(WPARAM, LPARAM) override { calls.push_back("result"); }
  void HideOverlay() override { calls.push_back("hide"); }
  void OpenGameLink(const std::wstring&) override { calls.push_back("game link"); }
  void OpenUserCenter() override { calls.push_back("user centre"); }
  void OpenBankPage() override { calls.push_back("bank"); }
  void OpenHomePage() override { calls.push_back("home"); }
  void OnQQClosed() override { calls.push_back("qq closed"); }
  void OnQQResult(LPARAM) override { calls.push_back("qq result"); }
  void OpenRenrenLogin() override { calls.push_back("renren"); }
  void OnRenrenClosed() override { calls.push_back("renren closed"); }
  void OpenUserSettings() override { calls.push_back("user settings"); }
  void OpenSystemSettings(int page) override { calls.push_back("settings " + std::to_string(page)); }
  void OnGameAccountReady(WPARAM, LPARAM) override { calls.push_back("game account"); }
  std::vector<std::string> calls;
};

class LobbyRouterTest : public TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    router.SetConfigFile([this] { return At(L"config.dat"); });
    router.SetUserFolder([this](const CString& id) { return At(id); });
  }
  CString At(const CString& name) { return CString(m_dir.wstring().c_str()) + L"/" + name; }
  int ReadInt(const CString& file, const wchar_t* section, const wchar_t* key, int fallback = -99) {
    return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, file));
  }
  Host host;
  Later later;
  LobbyRouter router{host, &later};
};

TEST_F(LobbyRouterTest, RowsReachTheirHandlersAndUnknownMessagesDoNot) {
  EXPECT_TRUE(router.Route(WM_LOBBY_LOGIN, 0, 0));
  EXPECT_TRUE(router.Route(WM_LOBBY_LOGIN, 0, 2));
  EXPECT_EQ(host.logins, (std::vector<LPARAM>{0, 2}));

  EXPECT_TRUE(router.Route(WM_LOBBY_OPENURL, 100, 7));
  EXPECT_TRUE(router.Route(WM_LOBBY_QQLOGIN, 0, 0));
  EXPECT_TRUE(router.Route(WM_LOBBY_PAGECOMMAND, 39, 0));
  EXPECT_TRUE(router.Route(WM_LOBBY_RENRENRESULT, 0, 1));
  EXPECT_TRUE(router.Route(WM_LOBBY_CONTACTDELETE, 0, 0));
  EXPECT_TRUE(router.Route(WM_LOBBY_KEYWORDSRELOADED, 0, 0));
  EXPECT_TRUE(router.Route(WM_LOBBY_CLOSEPOPUP, 0, 0));
  EXPECT_TRUE(router.Route(WM_LOBBY_FETCHACCOUNT, 0, 1));  // only lParam 2 fetches
  EXPECT_TRUE(router.Route(WM_LOBBY_FETCHACCOUNT, 0, 2));
  EXPECT_EQ(later.calls,
            (std::vector<std::string>{"page 100/7", "qq 355", "qq 400", "renren 1", "contact 1397", "popup"}));
  // The keyword copy and the account fetch are the lobby's own.
  EXPECT_EQ(host.keywordCopies, 1);
  EXPECT_EQ(host.fetches, 1);

  // Page commands other than 0, 5 and 39 change nothing.
  later.calls.clear();
  EXPECT_TRUE(router.Route(WM_LOBBY_PAGECOMMAND, 7, 0));
  EXPECT_TRUE(later.calls.empty());
  EXPECT_TRUE(host.roomLinks.empty());

  // Room entry goes on to the main frame's side unchanged.
  EXPECT_TRUE(router.Route(WM_LOBBY_ROOMPASSWORDERR, 1, 7));
  EXPECT_TRUE(router.Route(WM_LOBBY_GETNEWIP, 3, 8));
  ASSERT_EQ(host.forwarded.size(), 2u);
  EXPECT_EQ(host.forwarded[0].message, WM_LOBBY_ROOMPASSWORDERR);
  EXPECT_EQ(host.forwarded[1].wParam, 3u);
  EXPECT_EQ(host.forwarded[1].lParam, 8);

  EXPECT_TRUE(router.Route(WM_LOBBY_ABOUT, 0, 0));
  EXPECT_EQ(host.about, 1);

  // Messages without a row are left to the base procedure (the camera
  // preview's event, 1180, among them: the lobby does nothing with it).
  EXPECT_FALSE(router.Route(0x400 + 156, 1, 0));
  EXPECT_FALSE(router.Route(0x400 + 999, 0, 0));
  EXPECT_FALSE(router.Route(WM_LOBBY_PAGECOMMAND + 1, 0, 0));
}

TEST_F(LobbyRouterTest, ProfileNeedsASessionAndTextsMustBeThere) {
  router.Route(WM_LOBBY_SAVEPROFILE, 0, 0);
  EXPECT_EQ(host.profileSaves, 0);
  host.connected = true;
  router.Route(WM_LOBBY_SAVEPROFILE, 0, 0);
  EXPECT_EQ(host.profileSaves, 1);

  // 1221 without a device name, 1194 without an account: dropped.
  later.calls.clear();
  router.Route(WM_LOBBY_VCAMCOMPANION, 0, 0);
  router.Route(WM_LOBBY_VCAMCOMPANION, 0, reinterpret_cast<LPARAM>(L""));
  EXPECT_TRUE(later.calls.empty());
  router.Route(WM_LOBBY_VCAMCOMPANION, 0, reinterpret_cast<LPARAM>(L"cam0"));
  EXPECT_EQ(later.calls, std::vector<std::string>{"camera"});

  router.Route(WM_LOBBY_ACCOUNTLOGIN, 0, reinterpret_cast<LPARAM>(L"pw"));
  router.Route(WM_LOBBY_ACCOUNTLOGIN, reinterpret_cast<WPARAM>(L""), reinterpret_cast<LPARAM>(L"pw"));
  EXPECT_TRUE(host.fetched.empty());
  router.Route(WM_LOBBY_ACCOUNTLOGIN, reinterpret_cast<WPARAM>(L"alice"), reinterpret_cast<LPARAM>(L"pw"));
  ASSERT_EQ(host.fetched.size(), 1u);
  EXPECT_EQ(host.fetched[0].first, CString(L"alice"));
  EXPECT_EQ(host.fetched[0].second, CString(L"pw"));
}

TEST_F(LobbyRouterTest, MediaSwitchesWriteConfigDat) {
  const CString config = At(L"config.dat");
  router.Route(WM_LOBBY_SETMEDIA, 1, 3);
  router.Route(WM_LOBBY_SETMEDIA, 2, 4);
  EXPECT_EQ(host.settings.mediaSend, 3);
  EXPECT_EQ(host.settings.mediaRecv, 4);
  EXPECT_EQ(ReadInt(config, L"Media", L"send"), 3);
  EXPECT_EQ(ReadInt(config, L"Media", L"recv"), 4);
  // wParam 3 writes nothing.
  router.Route(WM_LOBBY_SETMEDIA, 3, 9);
  EXPECT_EQ(ReadInt(config, L"Media", L"send"), 3);
  EXPECT_EQ(ReadInt(config, L"Media", L"recv"), 4);
  EXPECT_EQ(host.settings.mediaSend, 3);
}

TEST_F(LobbyRouterTest, ManualMicrophoneGoesToTheUsersRoomDat) {
  host.user.idText = L"20001";
  std::filesystem::create_directories(m_dir / "20001");
  router.Route(WM_LOBBY_SETMANUALMIC, 0, 1);
  EXPECT_EQ(host.settings.manualMic, 1);
  EXPECT_EQ(host.user.manualPrivateMic, 1);
  EXPECT_EQ(ReadInt(At(L"20001/room.dat"), L"PriMic", L"manualmic"), 1);
}

TEST_F(LobbyRouterTest, UserOptionsAreSetAndSavedTogether) {
  host.user.idText = L"20001";
  std::filesystem::create_directories(m_dir / "20001");
  const CString file = At(L"20001/userconfig.dat");
  struct Case {
    WPARAM option;
    int value;
    int LobbyUserOptions::*field;
  };
  const Case cases[] = {
      {0, 5, &LobbyUserOptions::autoClose},
      {2, 0, &LobbyUserOptions::showAgain},
      {3, 2, &LobbyUserOptions::acceptFriendType},
      {1, 7, &LobbyUserOptions::noTip},
      {4, 8, &LobbyUserOptions::noTip},
  };
  for (const Case& c : cases) {
    router.Route(WM_LOBBY_SETUSEROPTION, c.option, c.value);
    EXPECT_EQ(router.Options().*c.field, c.value) << c.option;
  }
  // All four are in the file, under their own spelling.
  EXPECT_EQ(ReadInt(file, L"User", L"AutoClose"), 5);
  EXPECT_EQ(ReadInt(file, L"User", L"NoTip"), 8);
  EXPECT_EQ(ReadInt(file, L"User", L"ShowAgain"), 0);
  EXPECT_EQ(ReadInt(file, L"User", L"AcceptFriendTyp"), 2);

  // A new router of the same user reads them back; a missing file gives
  // the defaults.
  LobbyRouter again(host, &later);
  again.SetUserFolder([this](const CString& id) { return At(id); });
  again.LoadUserOptions();
  EXPECT_EQ(again.Options().autoClose, 5);
  EXPECT_EQ(again.Options().acceptFriendType, 2);
  LobbyUserOptions defaults;
  EXPECT_TRUE(LoadSaveUserOptions(true, defaults, At(L"none/userconfig.dat")));
  EXPECT_EQ(defaults.showAgain, 1);
  EXPECT_EQ(defaults.noTip, 0);
  // A file that cannot be written is reported.
  EXPECT_FALSE(LoadSaveUserOptions(false, defaults, At(L"no/such/folder/userconfig.dat")));
}

TEST_F(LobbyRouterTest, GameWindowWatchStopsWhenTheWindowIsGone) {
  const HWND game = reinterpret_cast<HWND>(0x1234);
  host.liveWindow = game;
  router.Route(WM_LOBBY_WATCHGAMEWND, reinterpret_cast<WPARAM>(game), 0);
  EXPECT_EQ(host.timers[LOBBY_TIMER_GAMEWINDOW], 1000);
  EXPECT_TRUE(router.OnTimer(LOBBY_TIMER_GAMEWINDOW));
  EXPECT_EQ(router.WatchedGameWindow(), game);
  host.liveWindow = nullptr;
  router.OnTimer(LOBBY_TIMER_GAMEWINDOW);
  EXPECT_EQ(router.WatchedGameWindow(), nullptr);
  EXPECT_EQ(host.timers.count(LOBBY_TIMER_GAMEWINDOW), 0u);
  // 705 posts the what's-new text to the main frame once.
  host.settings.SetValue(L"whatnew", L"新功能");
  EXPECT_TRUE(router.OnTimer(LOBBY_TIMER_WHATSNEW));
  ASSERT_EQ(host.framePosts.size(), 1u);
  EXPECT_EQ(host.framePosts[0].first, WM_MAINFRAME_WHATSNEW);
  EXPECT_EQ(host.frameTexts, std::vector<std::wstring>{L"新功能"});
  EXPECT_FALSE(router.OnTimer(700));  // the sign-in's own timers are not the router's
}

// Timer 704 shows one prompt per start and none while the login dialog is
// up; either way it stops itself.
TEST_F(LobbyRouterTest, RegistrationPromptTimerFiresOnce) {
  host.timers[LOBBY_TIMER_REGPROMPT] = 180000;
  host.dialogVisible = true;
  EXPECT_TRUE(router.OnTimer(LOBBY_TIMER_REGPROMPT));
  EXPECT_TRUE(later.calls.empty());
  EXPECT_EQ(host.timers.count(LOBBY_TIMER_REGPROMPT), 0u);
  host.dialogVisible = false;
  host.timers[LOBBY_TIMER_REGPROMPT] = 180000;
  router.OnTimer(LOBBY_TIMER_REGPROMPT);
  EXPECT_EQ(later.calls, std::vector<std::string>{"register"});
  EXPECT_EQ(router.RegistrationPromptCount(), 1);
  EXPECT_EQ(host.timers.count(LOBBY_TIMER_REGPROMPT), 0u);
}

// A closed prompt asks again after three minutes the first time, a minute
// after that, and not after the third; a registration stops the timer.
TEST_F(LobbyRouterTest, ClosedPromptsComeBackTwiceAndAResultStopsThem) {
  const auto prompt = [&] {
    host.timers[LOBBY_TIMER_REGPROMPT] = 1;
    router.OnTimer(LOBBY_TIMER_REGPROMPT);
  };
  EXPECT_TRUE(router.Route(WM_LOBBY_REGCLOSED, 0, 0));  // closed before any timed prompt
  EXPECT_EQ(host.timers[LOBBY_TIMER_REGPROMPT], 180000);
  const std::int64_t expected[] = {60000, 60000, -1};
  for (std::int64_t next : expected) {
    prompt();
    router.Route(WM_LOBBY_REGCLOSED, 0, 0);
    if (next < 0)
      EXPECT_EQ(host.timers.count(LOBBY_TIMER_REGPROMPT), 0u);
    else
      EXPECT_EQ(host.timers[LOBBY_TIMER_REGPROMPT], next);
  }
  EXPECT_EQ(router.RegistrationPromptCount(), 3);

  host.timers[LOBBY_TIMER_REGPROMPT] = 60000;
  later.calls.clear();
  EXPECT_TRUE(router.Route(WM_LOBBY_REGRESULT, 0, 0));
  EXPECT_EQ(host.timers.count(LOBBY_TIMER_REGPROMPT), 0u);
  EXPECT_EQ(later.calls, (std::vector<std::string>{"hide", "result"}));
}

TEST(LobbyLinks, GameAppNamesAndTheAccountRequest) {
  const struct {
    const wchar_t* url;
    const wchar_t* name;
  } cases[] = {
      {L"http://d/games/KVGameSetup.exe", L"kvgame"},
      {L"http://d/games/Chess.EXE", L"chess"},
      {L"http://d/games/cards", L"cards"},
      {L"http://d/games/mysetupgame.exe", L"my"},
      {L"http://d/", L""},
      {L"http://d/games/..setup.exe", L""},  // ".." is no folder of its own
      {L"http://d/games/.Setup.exe", L""},
      {L"http://d/games/a\\..setup.exe", L""},
      {L"no-slash", L"before"},  // the previous name stays
  };
  for (const auto& c : cases)
    EXPECT_EQ(GameAppNameFromUrl(c.url, L"before"), CString(c.name)) << CString(c.url).ToQString().toStdString();

  SysConfig settings;
  LobbyPageContext context;
  context.settings = &settings;
  context.sessionKeyText = L"abc";
  EXPECT_TRUE(LobbyGameAccountAddress(context).IsEmpty());
  settings.SetValue(L"gameaccount", L"http://s:8080/");
  EXPECT_EQ(LobbyGameAccountAddress(context), CString(L"http://s:8080/api/BindKVGameUser/?sessionId=abc"));
}

TEST(LobbyLinks, PhonePromptNeedsAddressAndSize) {
  SysConfig settings;
  LobbyPageContext context;
  context.settings = &settings;
  context.sessionKeyText = L"K1";
  settings.SetValue(L"M_RegPhone", L"http://w/phone.aspx;520;400");
  const std::optional<PhonePromptPage> page = LobbyPhonePromptPage(context);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->address, CString(L"http://w/phone.aspx?sessionId=K1"));
  EXPECT_EQ(page->width, 520);
  EXPECT_EQ(page->height, 400);
  for (const wchar_t* partial : {L"http://w/phone.aspx", L"http://w/phone.aspx;520", L""}) {
    settings.SetValue(L"M_RegPhone", partial);
    EXPECT_FALSE(LobbyPhonePromptPage(context).has_value()) << CString(partial).ToQString().toStdString();
  }
}

TEST(LobbyLinks, TreeNodeSearchAndHomeAddresses) {
  EXPECT_EQ(TreeNodeUrl(L"http://w/hall.html?node=3", L"abc", L"{G}"),
            CString(L"http://w/hall.html?node=3&sessionId=abc&guid={G}"));
  EXPECT_TRUE(TreeNodeUrl(L"", L"abc", L"{G}").IsEmpty());
  EXPECT_EQ(TreeNodeUrl(L"http://w/game/flip.html", L"abc", L"{G}"),
            CString(L"http://w/game/flip.html?sessionId=abc&guid={G}"));

  EXPECT_EQ(RoomSearchUrl(L"http://w/search.html?", L"k", L"1234"),
            CString(L"http://w/search.html?sessionId=k&roomidx=1234"));
  // A name never adds parameters of its own.
  EXPECT_EQ(RoomSearchUrl(L"http://w/search.html?", L"k", L"a&b=c"),
            CString(L"http://w/search.html?sessionId=k&ac=ls&roomname=a%26b%3Dc"));
  EXPECT_EQ(RoomSearchUrl(L"http://w/search.html?", L"k", L"星光"),
            CString(L"http://w/search.html?sessionId=k&ac=ls&roomname=%E6%98%9F%E5%85%89"));
  EXPECT_TRUE(RoomSearchUrl(L"", L"k", L"12").IsEmpty());

  EXPECT_EQ(LobbyHomeUrl(L"http://w/lobby.html?sessionid=", L"k"), CString(L"http://w/lobby.html?sessionid=k"));
  EXPECT_TRUE(LobbyHomeUrl(L"", L"k").IsEmpty());
  EXPECT_EQ(RoomNodeLink(100005), CString(L"roomid=100005&roompwd=0&visable=1&"));
}

}  // namespace
