// Against the local service over 127.0.0.1: the room list fills the tree,
// room entry (258/259) hands the frame a login record the room server
// accepts, with and without a room password, and Cancel in the password
// prompt sends nothing.
#include <gtest/gtest.h>

#include "FrameTestSupport.h"
#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "frame/LobbyListWnd.h"
#include "frame/MainFrameCore.h"
#include "lobby/LobbyRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QThread>

#include <functional>

#include <platform/unicode.h>

namespace {

using namespace frametest;
using namespace service_test;

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The lobby as room entry sees it, over a signed-in session of the service.
class ServiceLobby : public IRoomEntryLobby {
 public:
  explicit ServiceLobby(SessionClient& client, const SignIn& signin) : m_client(client), m_signin(signin) {
    m_user.idText = CString(std::to_wstring(signin.userId).c_str());
  }
  bool IsLoginConnected() override { return m_client.session().GetTransport() != nullptr; }
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) override {
    lastCookie = reinterpret_cast<std::uintptr_t>(cookie);
    ++sends;
    return m_client.send(type, *record, lastCookie);
  }
  TUserData* OwnUser() override { return &m_user; }
  CString SessionKeyText() override { return CString(platform::FromU16(wide(HexOf(m_signin.sessionKey))).c_str()); }
  SysConfig* Settings() override { return &m_settings; }
  int Ipclass() override { return 1; }
  void* KeywordFilter() override { return nullptr; }
  CString PasswordDigest() override { return CString(platform::FromU16(wide(m_signin.secret)).c_str()); }
  void ShowFailure(const CString& text) override { failures.push_back(text.GetString()); }
  void PromptVisitorReg() override { prompts.push_back("register page"); }
  void ShowRegistrationPrompt() override { prompts.push_back("register prompt"); }
  void PromptUserAuth() override { prompts.push_back("verify"); }
  HWND LobbyWindow() override { return nullptr; }
  std::vector<std::string> prompts;

  std::uint64_t lastCookie = 0;
  int sends = 0;
  std::vector<std::wstring> failures;

 private:
  SessionClient& m_client;
  const SignIn& m_signin;
  TUserData m_user;
  SysConfig m_settings;
};

std::unique_ptr<RvComEnvelope> Envelope(Received&& r) {
  auto env = std::make_unique<RvComEnvelope>();
  env->type = r.type;
  env->result = r.result;
  env->cookie = reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.cookie));
  env->record = std::move(r.record);
  return env;
}

class PlainHost : public CWnd {};

class FrameAgainstService : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    m_client = std::make_unique<SessionClient>(m_service.port("login"), L"alice");
    ASSERT_TRUE(m_client->connect());
    m_signin = signIn(*m_client, kAlice.account, kAlice.password);
    ASSERT_EQ(m_signin.result, 0);
    m_lobby = std::make_unique<ServiceLobby>(*m_client, m_signin);
    ASSERT_TRUE(m_host.CreateEx(0, nullptr, L"host", WS_POPUP, 0, 0, 1000, 700, nullptr, 0));
    ASSERT_TRUE(m_lobbyWnd.CreateEx(0, nullptr, L"lobby", WS_CHILD | WS_VISIBLE, 2, 32, 996, 666, m_host.m_hWnd, 1));
    m_core = std::make_unique<MainFrameCore>(&m_host, m_lobbyWnd.m_hWnd, *m_lobby, m_prompt, m_module.Resolver());
    m_core->CreateTabStrip();
    m_core->TabStrip().m_nStripWidth = 1500;
  }
  void TearDown() override {
    m_core.reset();
    m_lobbyWnd.DestroyWindow();
    m_host.DestroyWindow();
    m_client.reset();
    if (m_service.running()) EXPECT_EQ(m_service.stop(SIGTERM), 0) << m_service.log();
  }

  // The room answer of the last request, handed to room entry as the
  // lobby's dispatch hands it.
  void DeliverRoomAnswer() {
    Received r = m_client->waitFor(259);
    ASSERT_EQ(r.cookie, m_lobby->lastCookie) << "the answer keeps the request number";
    m_core->RoomEntry().OnRoomAddressAnswer(Envelope(std::move(r)));
  }

  // Logs in to the room server with what the frame was given.
  int RoomLogin(const FrameLog& log) {
    SessionClient room(log.address->port);
    if (!room.connect()) return -1;
    MSG_KTV_LOGIN_REQ req;
    req.loginEx = log.login->login;
    req.params.push_back({u"version", u"1.0.0.0"});
    return room.ask(E_MSG_KTV_LOGIN_REQ, req).as<MSG_KTV_LOGIN_RES>().result;
  }

  ServiceProcess m_service;
  std::unique_ptr<SessionClient> m_client;
  SignIn m_signin;
  std::unique_ptr<ServiceLobby> m_lobby;
  PlainHost m_host;
  PlainHost m_lobbyWnd;
  ScriptedPrompt m_prompt;
  RecordingModule m_module;
  std::unique_ptr<MainFrameCore> m_core;
};

TEST_F(FrameAgainstService, TheRoomListFillsTheTree) {
  CLobbyListWnd list;
  ASSERT_TRUE(list.CreateEx(0, nullptr, nullptr, WS_POPUP, 0, 0, 240, 600, nullptr, 0));
  MSG_ROOM_LISTEX_REQ req;
  const auto res = m_client->ask(E_MSG_ROOM_LISTEX_REQ, req).as<MSG_ROOM_LISTEX_RES>();
  ASSERT_EQ(res.result, 0);
  ASSERT_EQ(res.nodes.size(), 1u);
  list.FillTree(res.nodes[0]);
  EXPECT_EQ(list.Tree().NodeCount(), 3u);  // one category, two rooms
  auto* room = list.Tree().FindNode(kLockedRoom);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(room->GetText(), CString(L"私人包厢"));
  EXPECT_EQ(room->m_pParent, list.Tree().FindNode(50));
}

TEST_F(FrameAgainstService, EntersAnOpenRoomWhoseServerAcceptsTheLoginRecord) {
  CString link;
  link.Format(L"roomid=%d&roompwd=0&visable=1&type=100&rtype=1&", kOpenRoom);
  m_core->RoomEntry().EnterRoomByLink(link);
  ASSERT_NO_FATAL_FAILURE(DeliverRoomAnswer());
  ASSERT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.styles[0], 2);
  const FrameLog& log = *m_module.logs[0];
  EXPECT_EQ(log.calls.back(), L"Connect");
  ASSERT_TRUE(log.login && log.address);
  EXPECT_EQ(log.address->port, m_service.port("room.7"));
  EXPECT_EQ(m_core->TabStrip().Items().front()->GetTitle(), CString(L"星光大道(5001)"));
  EXPECT_EQ(RoomLogin(log), 0);
  // The game information goes to that room.
  Received games = m_client->waitFor(341);
  m_core->RoomEntry().OnGameInfoAnswer(Envelope(std::move(games)));
  EXPECT_EQ(m_module.logs[0]->gameNames, std::vector<std::wstring>{L"lucky"});
}

TEST_F(FrameAgainstService, ALockedRoomGetsInWithThePasswordAndCancelSendsNothing) {
  CString link;
  link.Format(L"roomid=%d&roompwd=1&visable=1&type=100&rtype=1&", kLockedRoom);
  m_core->RoomEntry().EnterRoomByLink(link);
  ASSERT_NO_FATAL_FAILURE(DeliverRoomAnswer());
  ASSERT_EQ(m_module.logs.size(), 1u);
  // Without the password the room refuses the login.
  EXPECT_EQ(static_cast<uint32_t>(RoomLogin(*m_module.logs[0])), 0x80140003u);

  // The room reports it (PASSWORDERR); the user types the password.
  m_prompt.answer = CString(L"8888");
  m_core->RoomEntry().OnPasswordRefused(1, kLockedRoom);
  ASSERT_NO_FATAL_FAILURE(DeliverRoomAnswer());
  EXPECT_EQ(m_module.logs.size(), 1u) << "the open frame is reused";
  EXPECT_EQ(RoomLogin(*m_module.logs[0]), 0);

  // Cancel: no request leaves and the entry is forgotten.
  const int sends = m_lobby->sends;
  m_prompt.answer.reset();
  m_core->RoomEntry().OnPasswordRefused(1, kLockedRoom);
  EXPECT_EQ(m_lobby->sends, sends);
  EXPECT_EQ(m_core->RoomEntry().Pending().count(kLockedRoom), 0u);
}

TEST_F(FrameAgainstService, AnUnknownRoomShowsTheFailureAndOpensNothing) {
  m_core->RoomEntry().EnterRoomByLink(L"roomid=4242&");
  ASSERT_NO_FATAL_FAILURE(DeliverRoomAnswer());
  EXPECT_TRUE(m_module.logs.empty());
  EXPECT_EQ(m_lobby->failures.size(), 1u);
}

void DeliverPosted() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

bool DeliverUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 200 && !done(); ++i) {
    DeliverPosted();
    QThread::msleep(10);
  }
  return done();
}

// The hall list's owner as the lobby is: a room row entered goes to room
// entry with the room's link.
class EnteringOwner : public ILobbyListOwner {
 public:
  explicit EnteringOwner(MainFrameCore& core) : m_core(core) {}
  void OpenTreeNode(int, const CString&, int, const CString&) override {}
  void SearchRooms(const CString&) override {}
  void ShowLobbyHome(const CString&) override {}
  void EnterRoomNode(int roomId) override { m_core.RoomEntry().EnterRoomByLink(RoomNodeLink(roomId)); }

 private:
  MainFrameCore& m_core;
};

// Return on the room row that has the keyboard in the room tree enters the
// room, as a double click does; on the category row it enters nothing.
TEST_F(FrameAgainstService, ReturnOnARoomOfTheTreeEntersIt) {
  EnteringOwner owner(*m_core);
  CLobbyListWnd list;
  list.SetOwner(&owner);
  ASSERT_TRUE(list.CreateEx(0, nullptr, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 240, 600, nullptr, 0));
  MSG_ROOM_LISTEX_REQ req;
  const auto res = m_client->ask(E_MSG_ROOM_LISTEX_REQ, req).as<MSG_ROOM_LISTEX_RES>();
  ASSERT_EQ(res.result, 0);
  ASSERT_EQ(res.nodes.size(), 1u);
  list.FillTree(res.nodes[0]);
  CRoomListCtrlTree& tree = list.Tree();
  ASSERT_NE(tree.FindNode(kOpenRoom), nullptr);
  QWidget* widget = tree.GetWidget();
  widget->window()->activateWindow();
  ASSERT_TRUE(DeliverUntil([&] { return widget->window()->isActiveWindow(); }));
  tree.SetFocus();
  ASSERT_TRUE(DeliverUntil([&] { return QApplication::focusWidget() == widget; }));
  const auto pressReturn = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(QApplication::focusWidget(), &release);
    DeliverPosted();
  };
  // The category: nothing is asked of the service.
  tree.SelectItem(tree.FindNode(50));
  const int sends = m_lobby->sends;
  pressReturn();
  EXPECT_EQ(m_lobby->sends, sends);
  EXPECT_TRUE(m_module.logs.empty());
  // The room: its address is asked for, and the frame opened with the answer
  // logs in to the room server.
  tree.SelectItem(tree.FindNode(kOpenRoom));
  pressReturn();
  ASSERT_EQ(m_lobby->sends, sends + 1) << "Return on the room asked for no room";
  ASSERT_NO_FATAL_FAILURE(DeliverRoomAnswer());
  ASSERT_EQ(m_module.logs.size(), 1u);
  EXPECT_EQ(m_module.logs[0]->calls.back(), L"Connect");
  EXPECT_EQ(RoomLogin(*m_module.logs[0]), 0);
  list.DestroyWindow();
}

}  // namespace
