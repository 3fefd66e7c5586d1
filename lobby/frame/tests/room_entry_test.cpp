// Room entry driven through the main frame's core over a plain host window,
// with a recording room module: the order of the data a frame is given, the
// tab and registration, reuse, one room per style, the password prompt, a
// new address, game information for the room that asked.
#include <gtest/gtest.h>

#include "FrameTestSupport.h"
#include "frame/MainFrameCore.h"

namespace {

using namespace frametest;

// A main window that hands the frame side its messages, as CMainFrameWnd does.
class Host : public CWnd {
 public:
  MainFrameCore* core = nullptr;
  std::vector<WPARAM> userCards;  // the ids of the 1398 messages it received

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == framemsg::WM_LOBBY_CONTACTINFO) userCards.push_back(wParam);
    LRESULT result = 0;
    if (core && core->HandleMessage(message, wParam, lParam, &result)) return result;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class RoomEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(m_host.CreateEx(0, nullptr, L"host", WS_POPUP, 0, 0, 1000, 700, nullptr, 0));
    ASSERT_TRUE(
        m_lobbyWnd.CreateEx(0, nullptr, L"appHallWnd", WS_CHILD | WS_VISIBLE, 2, 32, 996, 666, m_host.m_hWnd, 1));
    m_core = std::make_unique<MainFrameCore>(&m_host, m_lobbyWnd.m_hWnd, m_lobby, m_prompt, m_module.Resolver());
    m_host.core = m_core.get();
    m_core->CreateTabStrip();
    m_core->showBox = [this](const CString& text, UINT) { m_boxes.push_back(text.GetString()); };
    m_core->TabStrip().m_nStripWidth = 1500;
    m_lobby.user.idText = L"9000000001";
    m_lobby.user.roomLevelIndex = 5;
  }
  void TearDown() override {
    m_host.core = nullptr;
    m_core.reset();
    m_lobbyWnd.DestroyWindow();
    m_host.DestroyWindow();
  }

  // Enters a room by link and answers its request as the service would.
  void EnterAndAnswer(int roomId, int style, const std::u16string& host = u"127.0.0.1") {
    CString link;
    link.Format(L"roomid=%d&roompwd=0&visable=1&type=100&rtype=1&", roomId);
    const size_t before = m_lobby.sent.size();
    m_core->RoomEntry().EnterRoomByLink(link);
    if (m_lobby.sent.size() == before) return;
    ASSERT_EQ(m_lobby.sent.back().type, 258u);
    m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(m_lobby.sent.back().cookie, roomId, style, host));
  }

  Host m_host;
  Host m_lobbyWnd;
  FakeLobby m_lobby;
  ScriptedPrompt m_prompt;
  RecordingModule m_module;
  std::unique_ptr<MainFrameCore> m_core;
  std::vector<std::wstring> m_boxes;
};

TEST_F(RoomEntryTest, AnAnswerOpensTheFrameWithItsDataInOrderAndATab) {
  m_lobby.settings.SetValue(L"CustSerUrl", L"http://s/vote");
  m_lobby.settings.SetValue(L"uploadroompic", L"http://s/up?rid=");
  EnterAndAnswer(2001, 2);
  ASSERT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.styles[0], 2);
  const FrameLog& log = *m_module.logs[0];
  const std::vector<std::wstring> order = {
      L"SetHostCallback", L"ROOM_ID",        L"SET_IP",     L"SET_LOGIN",  L"INIT_USERDATA", L"Session_ID",
      L"ROOM_TYPE",       L"VOTESCORE_URL",  L"inroom_msg", L"roompic",    L"uploadroompic", L"grade_Info",
      L"sysconfig",       L"keyword_filter", L"msgauthurl", L"LOBBY_HWND", L"Connect"};
  EXPECT_EQ(log.calls, order);
  EXPECT_EQ(log.ints.at(L"ROOM_ID"), 2001);
  EXPECT_EQ(log.ints.at(L"ROOM_TYPE"), 2);
  EXPECT_EQ(log.texts.at(L"VOTESCORE_URL"), L"http://s/vote?sessionid=00112233445566778899aabbccddeeff");
  EXPECT_EQ(log.texts.at(L"uploadroompic"), L"http://s/up?rid=2001&sessionId=00112233445566778899aabbccddeeff");
  ASSERT_TRUE(log.login);
  const IE_LOGINEX& l = log.login->login;
  EXPECT_EQ(l.login.userId, 9000000001LL);
  EXPECT_EQ(l.login.roomId, 2001);
  EXPECT_EQ(l.login.sessionKey.size(), 16u);
  EXPECT_EQ(l.login.sessionKey[1], 0x11);
  EXPECT_EQ(l.login.bytes28[0], 0x01);
  EXPECT_EQ(l.login.bytes40.size(), 16u);
  EXPECT_EQ(l.login.visible, 1);
  EXPECT_EQ(l.clientVersion, 5u);
  EXPECT_EQ(l.ipclass, 1);
  // The frame is recorded, registered, has its tab and is shown.
  IAppFrame* frame = m_core->FindFrameByRoomId(2001);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(m_core->Shown(), frame->GetHwnd());
  ASSERT_EQ(m_core->TabStrip().Items().size(), 1u);
  EXPECT_EQ(m_core->TabStrip().Items().front()->GetTitle(), CString(L"星光大道(2001)"));
  EXPECT_EQ(m_core->TabStrip().SelectedFrame(), frame->GetHwnd());
  // Then the game information is asked for; its answer goes to that room.
  ASSERT_EQ(m_lobby.sent.back().type, 340u);
  // Every game of the answer, under its key: the game-center page offers
  // each, and an invitation names it by that key.
  auto games = std::make_unique<MSG_KTV_QUERY_GAMEINFO_RES>();
  for (const char16_t* key : {u"lucky", u"dice"}) {
    IE_GAMEINFO game;
    game.text0 = key;
    games->games.push_back(game);
  }
  auto env = std::make_unique<RvComEnvelope>();
  env->cookie = m_lobby.sent.back().cookie;
  env->record = std::move(games);
  m_core->RoomEntry().OnGameInfoAnswer(std::move(env));
  EXPECT_EQ(m_module.logs[0]->gameNames, (std::vector<std::wstring>{L"dice", L"lucky"}));
  EXPECT_EQ(m_core->RoomEntry().OutstandingRequests(), 0u);
}

TEST_F(RoomEntryTest, EnteringAnOpenRoomAgainReusesItsFrameWithoutASecondTab) {
  EnterAndAnswer(2001, 0);
  ASSERT_EQ(m_module.logs.size(), 1u);
  // An open room's link only brings it forward; no request leaves.
  const size_t sent = m_lobby.sent.size();
  m_core->ShowAppFrame(m_lobbyWnd.m_hWnd);
  m_core->RoomEntry().EnterRoomByLink(L"roomid=2001&");
  EXPECT_EQ(m_lobby.sent.size(), sent);
  EXPECT_EQ(m_core->Shown(), m_core->FindFrameByRoomId(2001)->GetHwnd());
  // An answer for the open room hands the data and Connect again, no new tab.
  m_module.logs[0]->calls.clear();
  m_core->RoomEntry().OnNewAddress(0, 2001);  // makes a request whose answer we feed
  auto& pending = const_cast<std::map<int, PendingRoom>&>(m_core->RoomEntry().Pending());
  pending[2001].requery = 0;
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(m_lobby.sent.back().cookie, 2001, 0, u"127.0.0.1"));
  EXPECT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.logs[0]->calls.front(), L"SetHostCallback");
  EXPECT_EQ(m_module.logs[0]->calls.back(), L"Connect");
  EXPECT_EQ(m_core->TabStrip().Items().size(), 1u);
}

TEST_F(RoomEntryTest, OneRoomOfAStyleAtATime) {
  EnterAndAnswer(2001, 2);
  EnterAndAnswer(2002, 1);
  EnterAndAnswer(2003, 2);
  EXPECT_EQ(m_core->FindFrameByRoomId(2001), nullptr) << "the other style-2 room was closed first";
  EXPECT_NE(m_core->FindFrameByRoomId(2002), nullptr);
  EXPECT_NE(m_core->FindFrameByRoomId(2003), nullptr);
  EXPECT_EQ(m_core->TabStrip().Items().size(), 2u);
}

// A game's page opens in a style-3 frame with its data in order; another
// game replaces it; the same game again only comes forward; without the
// room module the user is told and nothing opens.
TEST_F(RoomEntryTest, GameFramesOneAtATimeAndTheSameGameComesForward) {
  EXPECT_TRUE(m_core->RoomEntry().OpenGameFrame(400, L"http://s/games/a.html", L"转盘"));
  ASSERT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.styles[0], 3);
  const FrameLog& first = *m_module.logs[0];
  EXPECT_EQ(first.calls, (std::vector<std::wstring>{L"SetHostCallback", L"ROOM_ID", L"INIT_USERDATA", L"Session_ID",
                                                    L"GAME_URL", L"ROOM_TYPE"}));
  EXPECT_EQ(first.ints.at(L"ROOM_ID"), 400);
  EXPECT_EQ(first.ints.at(L"ROOM_TYPE"), 3);
  EXPECT_NE(m_core->FindFrameByRoomId(400), nullptr);
  EXPECT_EQ(m_core->TabStrip().Items().size(), 1u);  // not a frame dialog: a tab with the address

  EXPECT_TRUE(m_core->RoomEntry().OpenGameFrame(400, L"http://s/games/a.html", L"转盘"));
  EXPECT_EQ(m_module.logs.size(), 1u) << "the same game reuses its frame";
  EXPECT_TRUE(m_core->RoomEntry().OpenGameFrame(401, L"http://s/games/b.html", L"棋牌"));
  EXPECT_EQ(m_module.logs.size(), 2u);
  EXPECT_EQ(m_core->FindFrameByRoomId(400), nullptr) << "the other game frame was closed first";
  EXPECT_NE(m_core->FindFrameByRoomId(401), nullptr);

  RecordingModule other;  // a fresh table: the missing module is looked up again
  MainFrameCore bare(&m_host, m_lobbyWnd.m_hWnd, m_lobby, m_prompt, other.Resolver());
  other.missing = true;
  bare.showBox = [this](const CString& text, UINT) { m_boxes.push_back(text.GetString()); };
  EXPECT_FALSE(bare.RoomEntry().OpenGameFrame(402, L"http://s/games/c.html", L"c"));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], L"当前软件可能遭到破坏，请到首页重新下载安装");
  RecordingModule::Current() = &m_module;
}

// A room that asks for its address again gets a login for its next
// re-login each time, the address only when the host changed.
TEST_F(RoomEntryTest, ARequeryHandsTheLoginAndANewHostsAddress) {
  EnterAndAnswer(2001, 0);
  FrameLog& log = *m_module.logs[0];
  log.calls.clear();
  m_core->RoomEntry().OnNewAddress(0, 2001);
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(m_lobby.sent.back().cookie, 2001, 0, u"127.0.0.1"));
  EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"SET_LOGIN", L"Session_ID"}));
  log.calls.clear();
  m_core->RoomEntry().OnNewAddress(0, 2001);
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(m_lobby.sent.back().cookie, 2001, 0, u"127.0.0.2"));
  EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"SET_IP", L"SET_LOGIN", L"Session_ID"}));
  EXPECT_EQ(log.address->host, u"127.0.0.2");
}

// The lobby signed in anew (the servers restarted and forgot the old
// session): the open rooms ask for their addresses again and their logins
// carry the new session's key; a room entered under the new session, and
// a room whose frame is gone, are not asked for.
TEST_F(RoomEntryTest, ANewSessionRenewsTheOpenRoomsLogins) {
  EnterAndAnswer(2001, 0);
  EnterAndAnswer(2002, 1);
  EnterAndAnswer(2003, 2);
  m_core->CloseFrameByRoomId(2003);
  m_core->RoomEntry().RenewOpenRooms();
  const size_t before = m_lobby.sent.size();
  m_core->RoomEntry().RenewOpenRooms();
  EXPECT_EQ(m_lobby.sent.size(), before) << "the same session asks for nothing";

  m_lobby.sessionKey = L"ffeeddccbbaa99887766554433221100";
  EnterAndAnswer(2004, 3);
  for (const auto& l : m_module.logs) l->calls.clear();
  const size_t first = m_lobby.sent.size();
  m_core->RoomEntry().RenewOpenRooms();
  std::vector<int> asked;
  for (size_t i = first; i < m_lobby.sent.size(); ++i) {
    ASSERT_EQ(m_lobby.sent[i].type, 258u);
    asked.push_back(static_cast<int>(m_lobby.sent[i].roomId));
  }
  EXPECT_EQ(asked, (std::vector<int>{2001, 2002}));
  for (size_t i = first; i < m_lobby.sent.size(); ++i)
    m_core->RoomEntry().OnRoomAddressAnswer(
        RoomAnswer(m_lobby.sent[i].cookie, static_cast<int>(m_lobby.sent[i].roomId), 0, u"127.0.0.1"));
  for (int i : {0, 1}) {
    const FrameLog& log = *m_module.logs[static_cast<size_t>(i)];
    EXPECT_EQ(log.calls, (std::vector<std::wstring>{L"SET_LOGIN", L"Session_ID"})) << i;
    ASSERT_TRUE(log.login);
    EXPECT_EQ(log.login->login.login.sessionKey[0], 0xff) << i;
    EXPECT_EQ(log.texts.at(L"Session_ID"), L"ffeeddccbbaa99887766554433221100") << i;
  }
  EXPECT_TRUE(m_module.logs[3]->calls.empty());
  const size_t renewed = m_lobby.sent.size();
  m_core->RoomEntry().RenewOpenRooms();
  EXPECT_EQ(m_lobby.sent.size(), renewed) << "renewed once";
}

TEST_F(RoomEntryTest, AnswersAreMatchedToOurRequestsOnly) {
  // An answer whose cookie is no request of ours opens nothing, also when
  // it looks like an address.
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(reinterpret_cast<void*>(0x1234), 2001, 0, u"127.0.0.1"));
  EXPECT_TRUE(m_module.logs.empty());
  // The same answer twice: the second finds no request.
  m_core->RoomEntry().EnterRoomByLink(L"roomid=2001&");
  void* cookie = m_lobby.sent.back().cookie;
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(cookie, 2001, 0, u"127.0.0.1"));
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(cookie, 2001, 0, u"127.0.0.1"));
  EXPECT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.logs[0]->calls.back(), L"Connect");
  EXPECT_EQ(std::count(m_module.logs[0]->calls.begin(), m_module.logs[0]->calls.end(), L"Connect"), 1);
  // A failure shows the text and opens nothing.
  m_core->RoomEntry().EnterRoomByLink(L"roomid=2009&");
  auto env = RoomAnswer(m_lobby.sent.back().cookie, 2009, 0, u"127.0.0.1");
  env->Record<MSG_KTV_QUERYROOMADDR_RES>()->result = static_cast<int>(0x800A0005);
  m_core->RoomEntry().OnRoomAddressAnswer(std::move(env));
  EXPECT_EQ(m_lobby.failures.size(), 1u);
  EXPECT_EQ(m_core->FindFrameByRoomId(2009), nullptr);
  // A session the server no longer knows: the member is told to sign in again.
  m_core->RoomEntry().EnterRoomByLink(L"roomid=2009&");
  env = RoomAnswer(m_lobby.sent.back().cookie, 2009, 0, u"127.0.0.1");
  env->Record<MSG_KTV_QUERYROOMADDR_RES>()->result = static_cast<int>(0x80010016);
  m_core->RoomEntry().OnRoomAddressAnswer(std::move(env));
  ASSERT_EQ(m_lobby.failures.size(), 2u);
  EXPECT_NE(m_lobby.failures[1].find(L"请重新登录"), std::wstring::npos);
  EXPECT_EQ(m_lobby.failures[0].find(L"请重新登录"), std::wstring::npos);
  EXPECT_EQ(m_core->FindFrameByRoomId(2009), nullptr);
}

TEST_F(RoomEntryTest, LinksWithoutARoomOrWithoutASessionSendNothing) {
  m_core->RoomEntry().EnterRoomByLink(L"roomid=7");  // no '&': unreadable
  m_core->RoomEntry().EnterRoomByLink(L"roomid=0&");
  EXPECT_TRUE(m_lobby.sent.empty());
  m_lobby.connected = false;
  m_core->RoomEntry().EnterRoomByLink(L"roomid=7&");
  EXPECT_TRUE(m_core->RoomEntry().Pending().empty());
  m_lobby.connected = true;
  // A link's values land in the pending entry; a second link keeps the first.
  m_core->RoomEntry().EnterRoomByLink(L"roomid=7&roompwd=3&visable=1&type=100&rtype=1&");
  m_core->RoomEntry().EnterRoomByLink(L"roomid=7&roompwd=9&visable=0&type=1&rtype=2&");
  EXPECT_EQ(m_lobby.sent.size(), 2u);
  const PendingRoom& e = m_core->RoomEntry().Pending().at(7);
  EXPECT_EQ(e.roomPassword, 3);
  EXPECT_EQ(e.visible, 1);
  EXPECT_EQ(e.type, 100);
  EXPECT_EQ(e.rtype, 1);
}

TEST_F(RoomEntryTest, PasswordPromptOkAsksAgainWithThePasswordCancelForgets) {
  m_core->RoomEntry().EnterRoomByLink(L"roomid=3002&");
  const size_t sent = m_lobby.sent.size();
  m_prompt.answer = CString(L"8888");
  m_core->RoomEntry().OnPasswordRefused(1, 3002);
  EXPECT_EQ(m_prompt.asked, 1);
  ASSERT_EQ(m_lobby.sent.size(), sent + 1);
  EXPECT_EQ(m_core->RoomEntry().Pending().at(3002).passwordText, CString(L"8888"));
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(m_lobby.sent.back().cookie, 3002, 0, u"127.0.0.1"));
  ASSERT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.logs[0]->login->login.login.visible & 2, 2) << "the password flag is set";

  // Cancel: nothing is sent and the entry is gone.
  m_core->RoomEntry().EnterRoomByLink(L"roomid=3003&");
  const size_t before = m_lobby.sent.size();
  m_prompt.answer.reset();
  m_core->RoomEntry().OnPasswordRefused(1, 3003);
  EXPECT_EQ(m_lobby.sent.size(), before);
  EXPECT_EQ(m_core->RoomEntry().Pending().count(3003), 0u);
  // Giving up (0) forgets too; a room without an entry changes nothing.
  m_core->RoomEntry().OnPasswordRefused(0, 3002);
  EXPECT_EQ(m_core->RoomEntry().Pending().count(3002), 0u);
  m_core->RoomEntry().OnPasswordRefused(1, 4444);
  EXPECT_EQ(m_prompt.asked, 2);

  // A room whose frame and tab are up and whose room server wants the
  // password: cancelling the prompt closes both, no empty tab stays.
  EnterAndAnswer(3005, 2);
  ASSERT_NE(m_core->FindFrameByRoomId(3005), nullptr);
  const size_t tabs = m_core->TabStrip().Items().size();
  m_core->RoomEntry().OnPasswordRefused(1, 3005);
  EXPECT_EQ(m_core->FindFrameByRoomId(3005), nullptr);
  EXPECT_EQ(m_core->TabStrip().Items().size(), tabs - 1);
}

TEST_F(RoomEntryTest, AMissingModuleShowsNothingOpenAndIsAskedAgainNextTime) {
  m_module.missing = true;
  EnterAndAnswer(2001, 0);
  EXPECT_TRUE(m_module.logs.empty());
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], L"当前软件可能遭到破坏，请到首页重新下载安装");
  EXPECT_EQ(m_core->FindFrameByRoomId(2001), nullptr);
  // Nothing was stored: once the module is there, the next entry opens.
  m_module.missing = false;
  EnterAndAnswer(2001, 0);
  EXPECT_EQ(m_module.logs.size(), 1u);
}

// A room's member menu asks the application's main window for a user card
// (1398): the frame hands it on, with the whole id, to the lobby window.
TEST_F(RoomEntryTest, AUserCardRequestGoesOnToTheLobbyWindow) {
  ::PostMessageW(m_host.m_hWnd, framemsg::WM_LOBBY_CONTACTINFO, static_cast<WPARAM>(5000000001LL), 0);
  platform::DeliverPostedMessages();
  platform::DeliverPostedMessages();
  EXPECT_EQ(m_lobbyWnd.userCards, std::vector<WPARAM>{static_cast<WPARAM>(5000000001LL)});
}

TEST_F(RoomEntryTest, TabsCloseFramesAndClosingTheShownOneShowsTheLobby) {
  EnterAndAnswer(2001, 0);
  EnterAndAnswer(2002, 1);
  const HWND first = m_core->FindFrameByRoomId(2001)->GetHwnd();
  const HWND second = m_core->FindFrameByRoomId(2002)->GetHwnd();
  EXPECT_EQ(m_core->Shown(), second);
  // Closing a hidden frame leaves the shown one.
  LRESULT r = 0;
  m_core->HandleMessage(WM_APPTAB_CLOSE, reinterpret_cast<WPARAM>(first), 0, &r);
  EXPECT_EQ(m_core->Shown(), second);
  EXPECT_EQ(m_core->TabStrip().Items().size(), 1u);
  // The back button (0) shows the lobby; the exit prompt's "exit room"
  // then closes the frame of the smallest room id.
  m_core->HandleMessage(WM_APPTAB_SHOW, 0, 0, &r);
  EXPECT_EQ(m_core->Shown(), m_lobbyWnd.m_hWnd);
  EXPECT_FALSE(m_core->FrameShown());
  EXPECT_EQ(m_core->CarryOutExitChoice(0x800), ExitChoice::ExitRoom);
  EXPECT_EQ(m_core->FindFrameByRoomId(2002), nullptr);
  EXPECT_TRUE(m_core->TabStrip().Items().empty());
  // Quit and change user go to their callbacks; cancel does nothing.
  int quit = 0, change = 0;
  m_core->onQuit = [&] { ++quit; };
  m_core->onChangeUser = [&] { ++change; };
  m_core->CarryOutExitChoice(2);
  m_core->CarryOutExitChoice(0x400);
  m_core->CarryOutExitChoice(0x200 | 0x400);
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(change, 1);
}

TEST_F(RoomEntryTest, HostCommandsFromAFrameReachRoomEntryThroughPostedMessages) {
  EnterAndAnswer(2001, 0);
  RecordingFrame* frame = static_cast<RecordingFrame*>(m_core->FindFrameByRoomId(2001));
  ASSERT_NE(frame->host, nullptr);
  // The room asks to enter another room: posted, then handled.
  frame->host(L"ENTER_ROOM", reinterpret_cast<std::intptr_t>(L"roomid=2002&visable=1&"), 2001);
  const size_t before = m_lobby.sent.size();
  testsupport::EnsureQtApp("test_lobby_frame");
  for (int i = 0; i < 20 && m_lobby.sent.size() == before; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
  ASSERT_EQ(m_lobby.sent.size(), before + 1);
  EXPECT_EQ(m_lobby.sent.back().roomId, 2002);
  // ROOM_CLOSE forgets the pending entry; ROOM_CLOSE_EX closes the frame.
  frame->host(L"ROOM_CLOSE", 0, 2002);
  EXPECT_EQ(m_core->RoomEntry().Pending().count(2002), 0u);
  frame->host(L"ROOM_CLOSE_EX", 0, 2001);
  EXPECT_EQ(m_core->FindFrameByRoomId(2001), nullptr);
}

// A room's ask to verify the account: the registration prompt for a
// visitor (first level index 0), the verification page for a member. A room
// writes its member list's lobby level (the second level code, 0 for an
// ordinary member) into the shared own record; that does not make the
// member a visitor.
TEST_F(RoomEntryTest, VerifyAskOpensRegistrationOnlyForAVisitor) {
  EnterAndAnswer(2001, 0);
  RecordingFrame* frame = static_cast<RecordingFrame*>(m_core->FindFrameByRoomId(2001));
  ASSERT_NE(frame->host, nullptr);
  struct Case {
    int levelIndex, secondLevelIndex, levelCode, secondLevelCode;
    const char* prompt;
  };
  for (const Case& c : {Case{2, 0, 150, 0, "verify"}, Case{2, 2, 150, 150, "verify"},
                        Case{0, 0, 0, 0, "register prompt"}, Case{0, 2, 0, 150, "register prompt"}}) {
    m_lobby.user.roomLevelIndex = c.levelIndex;
    m_lobby.user.lobbyLevelIndex = c.secondLevelIndex;
    m_lobby.user.roomLevelCode = c.levelCode;
    m_lobby.user.lobbyLevelCode = c.secondLevelCode;
    m_lobby.prompts.clear();
    frame->host(L"PROMPT_USER_AUTH", 0, 2001);
    EXPECT_EQ(m_lobby.prompts, std::vector<std::string>{c.prompt}) << c.levelIndex << " " << c.secondLevelCode;
  }
}

// A room's game panel asks for its game room's addresses with its own window
// in wParam: the answer goes to that window as it came, and no frame opens.
TEST_F(RoomEntryTest, AGamePanelsAddressRequestIsAnsweredToThePanel) {
  class Panel : public CWnd {
   public:
    int answers = 0;

   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_RVCOM_MSG) {
        if (auto envelope = TakeRvComEnvelope(wParam); envelope && envelope->type == E_MSG_KTV_QUERYROOMADDR_RES)
          ++answers;
        return 0;
      }
      return CWnd::WindowProc(message, wParam, lParam);
    }
  } panel;
  ASSERT_TRUE(panel.CreateEx(0, nullptr, L"game", WS_CHILD, 0, 0, 10, 10, m_host.m_hWnd, 2));
  const size_t before = m_lobby.sent.size();
  ::SendMessageW(m_host.m_hWnd, framemsg::WM_LOBBY_GETNEWIP, reinterpret_cast<WPARAM>(panel.m_hWnd), 5002);
  ASSERT_EQ(m_lobby.sent.size(), before + 1);
  EXPECT_EQ(m_lobby.sent.back().roomId, 5002);
  m_core->RoomEntry().OnRoomAddressAnswer(RoomAnswer(m_lobby.sent.back().cookie, 5002, 2, u"127.0.0.1"));
  platform::DeliverPostedMessages();
  EXPECT_EQ(panel.answers, 1);
  EXPECT_EQ(m_core->FindFrameByRoomId(5002), nullptr);
  EXPECT_TRUE(m_module.logs.empty());
}

// The frame side's own boxes (the module-missing box, the notices of 1178)
// show once each: every modal box that opens is counted and answered.
TEST_F(RoomEntryTest, EachNoticeShowsOneBox) {
  m_core->showBox = nullptr;  // the real skinned box
  testsupport::ModalAnswerer answer(IDOK);
  m_core->ShowModuleMissing();
  EXPECT_EQ(answer.answered, 1);
  LRESULT r = 0;
  m_core->HandleMessage(WM_MAINFRAME_NOTICE, 0, 6, &r);
  EXPECT_EQ(answer.answered, 2);
}

// The lobby's first-use guide is asked for when the shown frame closes and
// the lobby comes back, not when a hidden one does.
TEST_F(RoomEntryTest, ClosingTheShownFrameAsksForTheHallGuide) {
  int asked = 0;
  m_core->onShownFrameClosed = [&] { ++asked; };
  EnterAndAnswer(2001, 0);
  EnterAndAnswer(2002, 1);
  m_core->CloseFrame(m_core->FindFrameByRoomId(2001)->GetHwnd());
  EXPECT_EQ(asked, 0);
  m_core->CloseFrame(m_core->FindFrameByRoomId(2002)->GetHwnd());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(m_core->Shown(), m_lobbyWnd.m_hWnd);
}

}  // namespace
