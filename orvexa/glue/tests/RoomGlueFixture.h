// What the service tests of the room glue share: a member signed in at the
// lobby, a room window opened through the module's entry as the lobby opens
// it, and a member in a room through a bare session (the other client).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "Handshake.h"
#include "IAppFrame.h"
#include "MemberPages.h"
#include "MemberWnd.h"
#include "RoomWnd.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "UIStore.h"
#include "chat/ChatPanes.h"
#include "chat/ChatTypes.h"
#include "gifts/GiftHistoryDlg.h"
#include "glue/RoomLogic.h"
#include "glue/RoomNoticesGlue.h"
#include "RoomTestHome.h"
#include "core/AppConfig.h"
#include "lobby/KeywordMap.h"
#include "proto/UserRecordFill.h"
#include "web/HtmlSurface.h"

extern "C" IAppFrame* CreateAppFrame(HWND parent, int style);
extern "C" void DestroyAppFrame(IAppFrame* frame);
extern "C" void* GetAppFrameProc(const char* name);

namespace roomglue_test {

using namespace service_test;

inline std::vector<std::pair<std::wstring, int>> g_hostCalls;
inline void RecordHost(CString command, std::intptr_t, int roomId) {
  g_hostCalls.emplace_back(command.GetString(), roomId);
}

// The test seed (or the seed given) with one more open room of the layout
// style.
inline std::string SeedWithRoom(int id, const std::string& name, int style, std::string seed = testSeed()) {
  const std::string anchor = R"("password": "8888"})";
  seed.insert(seed.find(anchor) + anchor.size(), ",\n    {\"id\": " + std::to_string(id) + ", \"name\": \"" + name +
                                                     "\", \"server\": 7, \"style\": " + std::to_string(style) + "}");
  return seed;
}

// A member signed in at the lobby, as the lobby keeps it.
struct LobbyMember {
  LobbyMember(ServiceProcess& service, const TestAccount& who, const wchar_t* nick)
      : lobby(service.port("login"), CString(who.account)) {
    EXPECT_TRUE(lobby.connect());
    signin = signIn(lobby, who.account, who.password);
    EXPECT_EQ(signin.result, 0);
    own.userId = signin.userId;
    own.idText = UserIdToText(signin.userId);
    own.nickname = nick;
    for (std::uint8_t b : signin.sessionKey) {
      CString hex;
      hex.Format(L"%02x", b);
      sessionKey += hex;
    }
  }
  SessionClient lobby;
  SignIn signin;
  TUserData own;
  CString sessionKey;
  SysConfig settings;
  CString inRoomMessage;  // the site's "inroom_msg", as the lobby hands it to a room
};

// One room opened as the lobby opens it: the module's entry makes the
// frame, the keys arrive in the lobby's order, then Connect.
struct OpenRoom {
  OpenRoom(LobbyMember& member, HWND parent, int roomId, KeywordMap* keywords = nullptr)
      : member(member), roomId(roomId) {
    const RoomGrant grant = askRoom(member.lobby, roomId);
    EXPECT_EQ(grant.answer.result, 0);
    address = grant.server;
    login.login = roomLogin(member.signin, grant, roomId).loginEx;
    const int style = grant.answer.rooms.empty() ? 0 : static_cast<int>(grant.answer.rooms.front().val64);
    auto create = reinterpret_cast<IAppFrame* (*)(HWND, int)>(GetAppFrameProc("CreateAppFrame"));
    frame = create(parent, style);
    EXPECT_NE(frame, nullptr);
    if (!frame) return;
    room = dynamic_cast<CChatRoomWnd*>(frame);
    if (auto* dialog = dynamic_cast<CChatRoomDlg*>(frame)) room = dialog->GetRoom();  // in its own frame (style 3)
    // A room that closes with gift records shows its history dialog first;
    // here it is shown and dismissed at once, so that no test waits on it
    // (tests that look at it run their own).
    if (glue::RoomLogic* logic = Logic())
      logic->NoticesPort().SetDialogRunner([](gifts::CGiftDetailDlg& dialog) {
        if (dialog.Create(2007)) dialog.DestroyWindow();
      });
    frame->SetHostCallback(&RecordHost);
    frame->SetData(L"ROOM_ID", reinterpret_cast<void*>(static_cast<std::intptr_t>(roomId)));
    frame->SetData(L"SET_IP", &address);
    frame->SetData(L"SET_LOGIN", &login);
    frame->SetData(L"INIT_USERDATA", &member.own);
    frame->SetData(L"Session_ID", const_cast<wchar_t*>(member.sessionKey.GetString()));
    frame->SetData(L"ROOM_TYPE", reinterpret_cast<void*>(static_cast<std::intptr_t>(style)));
    const CString empty;
    for (const wchar_t* key : {L"VOTESCORE_URL", L"roompic", L"uploadroompic", L"grade_Info"})
      frame->SetData(key, const_cast<wchar_t*>(empty.GetString()));
    frame->SetData(L"inroom_msg", const_cast<wchar_t*>(member.inRoomMessage.GetString()));
    frame->SetData(L"sysconfig", &member.settings);
    frame->SetData(L"keyword_filter", keywords);
    frame->SetData(L"msgauthurl", const_cast<wchar_t*>(empty.GetString()));
    ::MoveWindow(frame->GetHwnd(), 0, 0, 1280, 800, TRUE);
    frame->Connect();
  }
  ~OpenRoom() { Close(); }
  // The frame is the lobby's to end from now on (the test's host took it);
  // the room window stays reachable until then.
  void HandOver() { frame = nullptr; }
  void Close() {
    if (!frame) return;
    auto destroy = reinterpret_cast<void (*)(IAppFrame*)>(GetAppFrameProc("DestroyAppFrame"));
    destroy(frame);
    frame = nullptr;
    room = nullptr;
  }

  glue::RoomLogic* Logic() const { return room ? dynamic_cast<glue::RoomLogic*>(room->GetLogic()) : nullptr; }
  bool InRoom() const { return Logic() && Logic()->Core().State().inRoom; }
  std::vector<MemberInfo> Members() const {
    IMemberPanel* panel = room ? room->GetUIStore()->GetMemberPanel() : nullptr;
    return panel ? panel->GetUserSet(0) : std::vector<MemberInfo>{};  // every level
  }
  bool HasMember(std::int64_t id) const {
    for (const MemberInfo& m : Members())
      if (m.userId == id) return true;
    return false;
  }
  // The lines the public pane (slot 16) was given.
  QString PublicText() const {
    auto* view = room ? dynamic_cast<chat::CHtmlFilterlWndH*>(room->GetUIStore()->GetPanel(kSlotPublicView)) : nullptr;
    auto* surface = view ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->PublicPane().GetSurface()) : nullptr;
    return surface ? surface->Lines().join("\n") : QString();
  }
  bool PublicHas(const QString& text) const { return PublicText().contains(text); }

  LobbyMember& member;
  int roomId;
  ServerAddr address;
  RoomLoginRecord login;
  IAppFrame* frame = nullptr;
  CChatRoomWnd* room = nullptr;
};

// A member in a room through a bare session (the other client).
struct BareMember {
  BareMember(LobbyMember& member, int roomId) {
    const RoomGrant grant = askRoom(member.lobby, roomId);
    EXPECT_EQ(grant.answer.result, 0);
    session = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(session->connect());
    EXPECT_EQ(session->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(member.signin, grant, roomId)).result, 0);
    ownId = member.own.userId;
  }
  void Say(const wchar_t* text, std::int64_t whisperTo = 0) {
    chat::ChatMessage body;
    body.senderId = ownId;
    body.kind = whisperTo ? chat::kChatAddressed : chat::kChatPublic;
    body.targetId = whisperTo;
    body.text = text;
    MSG_KTV_MESSEGE_REQ record;
    body.ToRecord(&record);
    EXPECT_EQ(session->ask(E_MSG_KTV_MESSEGE_REQ, record).result, 0);
  }
  std::unique_ptr<SessionClient> session;
  std::int64_t ownId = 0;
};

// A lobby window, the application's settings with the installed skin and
// room resources, headless panes, and the local service started from a seed.
class GlueServiceTest : public ::testing::Test {
 protected:
  explicit GlueServiceTest(std::string seed, std::string extraConfig = {})
      : service(ServiceOptions{std::move(extraConfig), 0, std::move(seed)}) {}
  explicit GlueServiceTest(ServiceOptions options) : service(std::move(options)) {}
  void SetUp() override {
    roomtest::Home();
    ensureApplication();
    CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
    const QString out = qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/";
    m_config.m_strSkinFolder = CString(out + "skin/skin_blue/");
    m_config.m_strInstallRoot = CString(out);
    m_config.m_strKtvResFolder = CString(out + "ktvres");
    g_pAppConfig = &m_config;
    g_hostCalls.clear();
    m_host = std::make_unique<CWnd>();
    ASSERT_TRUE(m_host->CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  }
  void TearDown() override {
    m_host.reset();
    platform::DeliverPostedMessages();
    CHtmlCtrl::SetSurfaceFactory(nullptr);
    g_pAppConfig = nullptr;
  }
  HWND Host() const { return m_host->GetSafeHwnd(); }

  ServiceProcess service;
  CAppConfig m_config;
  std::unique_ptr<CWnd> m_host;
};

}  // namespace roomglue_test
