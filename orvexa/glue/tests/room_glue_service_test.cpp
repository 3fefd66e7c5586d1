// A real room window made through the module's entry, handed the keys in the
// lobby's order, logging into a seeded room of the local service over
// 127.0.0.1: its member list fills, another member's enter, chat line and
// leave reach it, its own chat line reaches the other member, and two rooms
// run side by side until one of them closes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <QFileInfo>
#include <optional>
#include <string>
#include <vector>

#include "Handshake.h"
#include "RoomGlueFixture.h"
#include "HtmlCtrl.h"
#include "IAppFrame.h"
#include "MemberPages.h"
#include "MemberWnd.h"
#include "RoomTestHome.h"
#include "RoomWnd.h"
#include "ServiceProcess.h"
#include "SessionClient.h"
#include "UIStore.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatPanes.h"
#include "chat/ChatTypes.h"
#include "core/AppConfig.h"
#include "glue/GluePanels.h"
#include "glue/RoomLogic.h"
#include "proto/UserRecordFill.h"
#include "room/MemberOrder.h"
#include "lobby/KeywordFilter.h"
#include "lobby/KeywordMap.h"
#include "web/HtmlSurface.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr int kSecondRoom = 5007;

// The test seed and one more open room, in the horizontal layout.
std::string GlueSeed() { return SeedWithRoom(kSecondRoom, "第二个房间", 1); }

class RoomGlueService : public GlueServiceTest {
 protected:
  RoomGlueService() : GlueServiceTest(GlueSeed()) {}
};

// The next chat line the member hears from the sender (a few lines of
// others before it are passed over); one with no sender when none came.
MSG_KTV_MESSEGE_REQ NextLineFrom(BareMember& member, std::int64_t sender) {
  MSG_KTV_MESSEGE_REQ heard;
  for (int i = 0; i < 3 && heard.senderId != sender; ++i) {
    const Received r = member.session->waitFor(E_MSG_KTV_MESSEGE_REQ);
    if (r.type != static_cast<std::uint32_t>(E_MSG_KTV_MESSEGE_REQ)) break;
    heard = r.as<MSG_KTV_MESSEGE_REQ>();
  }
  return heard;
}

}  // namespace

TEST_F(RoomGlueService, ARoomFromTheModuleEntryLogsInAndFollowsItsMembersAndChat) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kOpenRoom);
  ASSERT_NE(room.room, nullptr);
  ASSERT_NE(room.Logic(), nullptr) << "the module's entry registered the room logic";
  EXPECT_NE(dynamic_cast<chat::CHtmlFilterlWndH*>(room.room->GetUIStore()->GetPanel(kSlotPublicView)), nullptr)
      << "the chat part's public view, not a placeholder";
  // The view's award strip lives with it, hidden.
  auto* view = dynamic_cast<glue::PublicViewPanel*>(room.room->GetUIStore()->GetPanel(kSlotPublicView));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(::GetParent(view->AwardStrip().GetSafeHwnd()), view->GetSafeHwnd());
  EXPECT_FALSE(view->AwardStrip().IsWindowVisible());

  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kAlice.id); })) << "the member list holds the own user";
  ASSERT_TRUE(pumpUntil([&] { return room.PublicHas(QStringLiteral("登录房间成功")); }));

  // Another member enters and speaks.
  auto other = std::make_unique<BareMember>(bob, kOpenRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  EXPECT_EQ(room.Members().size(), 2u);
  ASSERT_TRUE(pumpUntil([&] { return room.PublicHas(QStringLiteral("进入房间")); }));
  other->Say(L"大家晚上好");
  ASSERT_TRUE(pumpUntil([&] { return room.PublicHas(QStringLiteral("大家晚上好")); }))
      << room.PublicText().toStdString();
  EXPECT_TRUE(room.PublicHas(QStringLiteral("userid=20002"))) << "the speaker's link";

  // The own chat line leaves through the room's session and reaches bob.
  auto* input = dynamic_cast<chat::CChatWnd*>(room.room->GetUIStore()->GetPanel(kSlotChatInput));
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->SendInput(L"你好，小波"));
  // Bob's own line came back to him first.
  MSG_KTV_MESSEGE_REQ heard;
  for (int i = 0; i < 3 && heard.senderId != kAlice.id; ++i) {
    const Received r = other->session->waitFor(E_MSG_KTV_MESSEGE_REQ);
    ASSERT_EQ(r.type, static_cast<std::uint32_t>(E_MSG_KTV_MESSEGE_REQ));
    heard = r.as<MSG_KTV_MESSEGE_REQ>();
  }
  EXPECT_EQ(heard.senderId, kAlice.id);
  EXPECT_NE(heard.message.find(u"你好，小波"), std::u16string::npos);

  // Bob leaves.
  other.reset();
  ASSERT_TRUE(pumpUntil([&] { return !room.HasMember(kBob.id); }));
  ASSERT_TRUE(pumpUntil([&] { return room.PublicHas(QStringLiteral("离开房间")); }));
  EXPECT_EQ(room.Members().size(), 1u);

  room.Close();
  EXPECT_TRUE(std::find(g_hostCalls.begin(), g_hostCalls.end(), std::make_pair(std::wstring(L"ROOM_CLOSE"), 5001)) !=
              g_hostCalls.end());
  pumpUntil([] { return RvComEnvelopesAlive() == 0; });
  EXPECT_LE(RvComEnvelopesAlive(), 2) << "envelopes are freed by the room";
}

TEST_F(RoomGlueService, TwoRoomsAtOnceAndClosingOneLeavesTheOther) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom first(alice, Host(), kOpenRoom);
  OpenRoom second(alice, Host(), kSecondRoom);
  ASSERT_TRUE(pumpUntil([&] { return first.InRoom() && second.InRoom(); }));
  EXPECT_NE(first.Logic()->Session(), second.Logic()->Session()) << "a session of its own per room";
  EXPECT_EQ(second.room->GetStyle(), 1);
  ASSERT_TRUE(pumpUntil([&] { return first.HasMember(kAlice.id) && second.HasMember(kAlice.id); }));

  first.Close();
  EXPECT_EQ(RoomFrameCount(), 1);

  // The second room still follows its members and chat.
  BareMember other(bob, kSecondRoom);
  ASSERT_TRUE(pumpUntil([&] { return second.HasMember(kBob.id); }));
  other.Say(L"第二个房间的一句话");
  ASSERT_TRUE(pumpUntil([&] { return second.PublicHas(QStringLiteral("第二个房间的一句话")); }));
  EXPECT_TRUE(second.InRoom());
}

// The main frame minimised and restored: the frame tells its rooms that
// they show again (WM_ROOM_FRAMESHOWN, wParam 1), and the room is laid out
// over its whole client area again, not at the 0 x 0 of the size message
// its glue posts to have it laid out.
TEST_F(RoomGlueService, AfterAMinimiseAndRestoreTheLayoutCoversTheRoom) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kOpenRoom);
  ASSERT_NE(room.room, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  UILayoutWnd* layout = room.room->GetLayoutWnd();
  ASSERT_NE(layout, nullptr);
  auto layoutFillsTheRoom = [&] {
    CRect client, placed;
    room.room->GetClientRect(&client);
    layout->GetWindowRect(&placed);
    return !client.IsRectEmpty() && placed.Width() == client.Width() && placed.Height() == client.Height();
  };
  ASSERT_TRUE(layoutFillsTheRoom());

  ::ShowWindow(Host(), SW_MINIMIZE);
  pumpUntil([&] { return ::IsIconic(Host()) != FALSE; });
  ::ShowWindow(Host(), SW_RESTORE);
  // What the main frame posts to every room frame once it is back.
  constexpr UINT kFrameShown = WM_USER + 328;
  ASSERT_TRUE(::PostMessageW(room.room->GetSafeHwnd(), kFrameShown, 1, 0));
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
  CRect client, placed;
  room.room->GetClientRect(&client);
  layout->GetWindowRect(&placed);
  EXPECT_EQ(placed.Width(), client.Width());
  EXPECT_EQ(placed.Height(), client.Height());
  EXPECT_TRUE(layout->IsWindowVisible());
}

// The lobby's keyword filter reaches the room's chat: its words leave the
// client masked, whoever hears them.
TEST_F(RoomGlueService, TheLobbysKeywordsAreMaskedBeforeSending) {
  KeywordMap keywords;
  keywords.classes[L"other"][L"other"] = {L"坏蛋"};
  keywords.classes[L"http"][L"other"] = {L"qq.com"};  // only next to its group key
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kOpenRoom, &keywords);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kOpenRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  auto* input = dynamic_cast<chat::CChatWnd*>(room.room->GetUIStore()->GetPanel(kSlotChatInput));
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(input->SendInput(L"你是坏蛋吗 qq.com"));
  const MSG_KTV_MESSEGE_REQ heard = NextLineFrom(other, kAlice.id);
  ASSERT_EQ(heard.senderId, kAlice.id);
  EXPECT_EQ(heard.message.find(u"坏蛋"), std::u16string::npos);
  EXPECT_NE(heard.message.find(u"你是**吗"), std::u16string::npos);
  EXPECT_NE(heard.message.find(u"qq.com"), std::u16string::npos) << "a group's words only where its key is";
}

// A room opened before the lobby's keyword filter loaded its list (a new
// home: the first download comes minutes after the sign-in) masks the
// words of the list the filter loads afterwards, the one the service
// publishes: the room follows the lobby's index rather than keep its own.
TEST_F(RoomGlueService, ARoomAlreadyOpenMasksTheWordsOfAReloadedList) {
  KeywordMap keywords;  // the lobby's index, still empty
  KeywordFilter filter;
  filter.CopyKeywordMap(keywords);
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kOpenRoom, &keywords);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kOpenRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  auto* input = dynamic_cast<chat::CChatWnd*>(room.room->GetUIStore()->GetPanel(kSlotChatInput));
  ASSERT_NE(input, nullptr);
  // Before the list: the word goes out as typed.
  ASSERT_TRUE(input->SendInput(L"你是坏蛋吗"));
  MSG_KTV_MESSEGE_REQ heard = NextLineFrom(other, kAlice.id);
  ASSERT_EQ(heard.senderId, kAlice.id);
  EXPECT_NE(heard.message.find(u"坏蛋"), std::u16string::npos);

  // The filter thread loads the published list; the lobby refills its
  // index on the user-interface thread (message 1342).
  const std::filesystem::path published =
      std::filesystem::path(MORVIA_SEED_JSON).parent_path() / "web" / "keywords" / "filter.xml";
  std::ifstream in(published, std::ios::binary);
  ASSERT_TRUE(in) << published;
  ASSERT_TRUE(filter.Parse(std::string(std::istreambuf_iterator<char>(in), {})));
  filter.CopyKeywordMap(keywords);

  ASSERT_TRUE(input->SendInput(L"你是坏蛋吗"));
  heard = NextLineFrom(other, kAlice.id);
  ASSERT_EQ(heard.senderId, kAlice.id);
  EXPECT_EQ(heard.message.find(u"坏蛋"), std::u16string::npos);
  EXPECT_NE(heard.message.find(u"你是**吗"), std::u16string::npos);
}

// The same room with the real web view (offscreen): the lines the panes
// are given are in their pages, read back from the web engine.
class RoomGlueWeb : public RoomGlueService {
 protected:
  void SetUp() override {
    RoomGlueService::SetUp();
    CHtmlCtrl::SetSurfaceFactory(nullptr);  // the web engine's surface
  }
};

// The body of a pane's page once the web engine has answered; empty when
// it did not within the time.
QString PageBody(CHtmlCtrl& view) {
  auto body = std::make_shared<std::optional<CString>>();
  view.GetBodyHtml([body](const CString& html) { *body = html; });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!*body && std::chrono::steady_clock::now() < limit) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    platform::DeliverPostedMessages();
  }
  return *body ? (*body)->ToQString() : QString();
}

// Polls the page until it holds every text (30 s: the engine starts on
// the first view, slowly on a loaded machine).
bool PageHolds(CHtmlCtrl& view, const QStringList& texts, QString* last) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    *last = PageBody(view);
    bool all = true;
    for (const QString& t : texts) all = all && last->contains(t);
    if (all) return true;
  } while (std::chrono::steady_clock::now() < limit);
  return false;
}

TEST_F(RoomGlueWeb, ThePanesOfARealRoomWindowShowItsLinesInTheWebView) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kOpenRoom);
  ASSERT_NE(room.room, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(room.room->GetUIStore()->GetPanel(kSlotPublicView));
  auto* bottom = dynamic_cast<chat::CWndChatBottom*>(room.room->GetUIStore()->GetPanel(kSlotSecondaryPane));
  ASSERT_NE(view, nullptr);
  ASSERT_NE(bottom, nullptr) << "the horizontal layout has the secondary pane";
  ASSERT_EQ(dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->PublicPane().GetSurface()), nullptr)
      << "the web engine's surface, not the headless one";

  BareMember other(bob, kOpenRoom);
  other.Say(L"大家晚上好");
  other.Say(L"悄悄告诉你", kAlice.id);
  auto* input = dynamic_cast<chat::CChatWnd*>(room.room->GetUIStore()->GetPanel(kSlotChatInput));
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->SendInput(L"你好，小波"));

  QString body;
  EXPECT_TRUE(PageHolds(view->PublicPane(),
                        {QStringLiteral("登录房间成功"), QStringLiteral("进入房间"), QStringLiteral("大家晚上好"),
                         QStringLiteral("userid=20002")},
                        &body))
      << body.toStdString();
  // Two-window mode: the own line and the whisper go to the secondary pane.
  EXPECT_TRUE(PageHolds(bottom->FullView(), {QStringLiteral("你好，小波"), QStringLiteral("悄悄告诉你")}, &body))
      << body.toStdString();
  EXPECT_TRUE(PageHolds(bottom->PrivateView(), {QStringLiteral("悄悄告诉你")}, &body)) << body.toStdString();
  EXPECT_FALSE(body.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
}

// The other member of the end-to-end run (tests_e2e/room_e2e.sh): signs in,
// enters the room the real client opened and speaks there, then stays a
// moment so that the client's picture shows the member. Skipped unless the
// run names the service's login port.
TEST(RoomGlueE2E, AnotherMemberSpeaksInTheRoom) {
  const char* port = std::getenv("MORVIA_E2E_LOGIN_PORT");
  if (!port) GTEST_SKIP() << "only for the end-to-end run";
  ensureApplication();
  const char* account = std::getenv("MORVIA_E2E_ACCOUNT");
  const char* password = std::getenv("MORVIA_E2E_PASSWORD");
  const char* roomText = std::getenv("MORVIA_E2E_ROOM");
  const int roomId = roomText ? std::atoi(roomText) : 2001;
  SessionClient lobby(static_cast<std::uint16_t>(std::atoi(port)));
  ASSERT_TRUE(lobby.connect());
  const SignIn signin = signIn(lobby, account ? account : "bob", password ? password : "demo1002");
  ASSERT_EQ(signin.result, 0);
  const RoomGrant grant = askRoom(lobby, roomId);
  ASSERT_EQ(grant.answer.result, 0);
  SessionClient room(grant.server.port);
  ASSERT_TRUE(room.connect());
  ASSERT_EQ(room.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, roomId)).result, 0);
  auto say = [&](const wchar_t* text, std::int64_t target) {
    chat::ChatMessage body;
    body.senderId = signin.userId;
    body.kind = target ? chat::kChatAddressed : chat::kChatPublic;
    body.targetId = target;
    body.text = text;
    MSG_KTV_MESSEGE_REQ record;
    body.ToRecord(&record);
    ASSERT_EQ(room.ask(E_MSG_KTV_MESSEGE_REQ, record).result, 0);
  };
  for (const wchar_t* text : {L"大家晚上好！", L"欢迎来到星光大道 :)"}) say(text, 0);
  // A whisper to the member the run names (the client's own user).
  if (const char* to = std::getenv("MORVIA_E2E_WHISPER_TO")) say(L"悄悄话：只告诉你", std::atoll(to));
  // Stays until the run says it is done (a file appears), at most the time given.
  const char* stay = std::getenv("MORVIA_E2E_STAY_MS");
  const char* doneFile = std::getenv("MORVIA_E2E_STAY_UNTIL");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stay ? std::atoi(stay) : 4000);
  while (std::chrono::steady_clock::now() < until && !(doneFile && QFileInfo::exists(QString::fromUtf8(doneFile)))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    platform::DeliverPostedMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The member list's order for the members of the end-to-end room, filled as
// the room fills them from the server's records (lobby level, room level):
// the list sorts by the lobby level's weight (the room level counts only
// for deputies, owners and agents), then by the smaller id. Bob and the
// visitor have no lobby level, so they follow the registered simulated
// members 1 and 2 and precede member 0 by their smaller ids.
TEST(MemberListOrder, TheMembersOfTheEndToEndRoomInTheirOrder) {
  struct Member {
    std::int64_t id;
    int lobbyCode, roomCode;
  };
  const int levels[] = {0, 100, 100, 150, 200, 230, 300, 400, 500, 700, 1000, 1100, 1600};
  std::vector<Member> members;
  for (int i = 0; i < 12; ++i) members.push_back({800000 + i, levels[i % 13], levels[i % 13]});
  members.push_back({10002, 0, 100});      // bob: registered in the room, no lobby level
  members.push_back({10009, 0, 0});        // the visitor
  members.push_back({10003, 1300, 1300});  // a deputy by lobby level: weight 150
  members.push_back({10004, 300, 1300});   // a one-star host who is a deputy here: 150 + 0
  members.push_back({10005, 700, 1200});   // a five-star host and main manager: 110 + 1
  std::vector<MemberInfo> list;
  for (const Member& m : members) {
    IE_USER record;
    record.userId = m.id;
    record.levelCode = m.lobbyCode;
    record.roomLevelCode = static_cast<std::uint32_t>(m.roomCode);
    TUserData user;
    FillUserFromMember(user, record, nullptr, true);
    list.push_back(MakeMemberInfo(user));
  }
  SetMemberOrder(&room::MemberOrderLess);
  std::sort(list.begin(), list.end(), &room::MemberOrderLess);
  std::vector<std::int64_t> order;
  for (const MemberInfo& m : list) order.push_back(m.userId);
  const std::vector<std::int64_t> expected = {800011, 800010, 10003,  10004,  10005,  800009, 800008, 800007, 800006,
                                              800005, 800004, 800003, 800001, 800002, 10002,  10009,  800000};
  EXPECT_EQ(order, expected);
}

// ---------------------------------------------------------------------------
// The room's registrations, its message table and the style-3 frame, through
// the module's real entry and glue.

#include "MenuXP.h"
#include "RoomConfig.h"
#include "RoomLogicLink.h"
#include "RoomMessageTable.h"
#include "chat/ToolBar.h"

namespace {

std::vector<UINT> g_menuOffered;
UINT ChooseNothing(CMenuXP& menu) {
  g_menuOffered.clear();
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) g_menuOffered.push_back(menu.GetMenuItemID(i));
  return 0;
}

}  // namespace

TEST(RoomRegistrations, TheModulesEntryMakesEveryRegistration) {
  roomtest::Home();
  ensureApplication();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, L"lobby", WS_POPUP, 0, 0, 800, 600, nullptr, 0));
  auto create = reinterpret_cast<IAppFrame* (*)(HWND, int)>(GetAppFrameProc("CreateAppFrame"));
  IAppFrame* frame = create(host.GetSafeHwnd(), 0);
  ASSERT_NE(frame, nullptr);
  const std::vector<std::string> missing = MissingRoomRegistrations();
  EXPECT_TRUE(missing.empty()) << missing.front();
  DestroyAppFrame(frame);
  platform::DeliverPostedMessages();
}

// The game room's frame shows the game's page over its whole client.
TEST(RoomRegistrations, TheGameFrameShowsTheGamesPage) {
  roomtest::Home();
  ensureApplication();
  CHtmlCtrl::SetSurfaceFactory([] { return std::make_unique<skin::web::HeadlessHtmlSurface>(); });
  auto create = reinterpret_cast<IAppFrame* (*)(HWND, int)>(GetAppFrameProc("CreateAppFrame"));
  IAppFrame* frame = create(nullptr, 3);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsFrameDialog());
  const CString url = L"http://127.0.0.1:1/roomweb/game.html?user=alice";
  frame->SetData(L"GAME_URL", const_cast<wchar_t*>(url.GetString()));
  auto* room = dynamic_cast<CChatRoomWnd*>(CWnd::FromHandle(::GetDlgItem(frame->GetHwnd(), 2001)));
  ASSERT_NE(room, nullptr);
  auto* page = dynamic_cast<CHtmlCtrl*>(room->GetUIStore()->GetLivePanel(kSlotWebPage));
  ASSERT_NE(page, nullptr) << "a real web view, not a placeholder";
  EXPECT_EQ(page->GetLocationURL(), url);
  DestroyAppFrame(frame);
  platform::DeliverPostedMessages();
  CHtmlCtrl::SetSurfaceFactory(nullptr);
}

// Every row of the room's table that the room handles is handled by the real
// window and glue; the panels-and-menus family acts on the real panels.
TEST_F(RoomGlueService, EveryRoomMessageOfTheTableReachesAHandler) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kOpenRoom);
  ASSERT_NE(room.room, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kOpenRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  room.room->SetMenuChooser(&ChooseNothing);
  room.Logic()->NoticesPort().SetDialogRunner([](gifts::CGiftDetailDlg&) {});  // no modal loop here

  for (const RoomMessageRow& row : RoomMessageTable()) {
    LRESULT result = -1;
    EXPECT_TRUE(room.room->DispatchRoomMessage(row.message, 0, 0, &result)) << row.name;
  }
  platform::DeliverPostedMessages();

  // One record of the signed-in user: the lobby's manual private-microphone
  // setting (181) lands in the lobby's own record, which the media reads.
  alice.own.manualPrivateMic = 0;
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 181, 0, 1);
  EXPECT_EQ(alice.own.manualPrivateMic, 1);
  EXPECT_EQ(room.Logic()->Core().State().own, &alice.own);

  // A member chosen as the chat target (use 2) reaches the tool bar.
  auto* tools = dynamic_cast<chat::CToolBarWnd*>(room.room->GetUIStore()->GetPanel(kSlotToolBar));
  ASSERT_NE(tools, nullptr);
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 118, 2, static_cast<LPARAM>(kBob.id));
  EXPECT_EQ(tools->GetChatTarget(), kBob.id);

  // The font bar's toggle shows the bar; a colour from the bar is kept.
  UILayoutWnd* layout = room.room->GetLayoutWnd();
  const BOOL fontBar = layout->IsFontBarShown();
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 121, 0, 0);
  EXPECT_NE(layout->IsFontBarShown(), fontBar);
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 105, 1, RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(CRoomConfig::Instance()->m_chatFont.color, static_cast<int>(RGB(0x12, 0x34, 0x56)));

  // The lucky pick's menu is for members on a microphone only (a system
  // line: the chat view of this layout shows every line).
  auto* chatView = dynamic_cast<chat::CHtmlChatWnd*>(room.room->GetUIStore()->GetPanel(kSlotChatView));
  ASSERT_NE(chatView, nullptr);
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(chatView->AllView().GetSurface());
  ASSERT_NE(surface, nullptr);
  // The table's queue row (above) may have put alice on a free microphone
  // by now, depending on how fast the service answered: then the menu is
  // hers and no line comes.
  const auto onMicrophone = [&] {
    const TUserData* row = room.Logic()->Core().Users().Find(kAlice.id);
    return row && row->micState > media::kMicOff && row->micState != media::kMicQueued;
  };
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 124, 0, 4);
  ASSERT_TRUE(pumpUntil([&] {
    return onMicrophone() || surface->Lines().join("\n").contains(QStringLiteral("此功能仅对上麦主持用户开放"));
  })) << surface->Lines().join("\n").toStdString();

  // The video user menu of bob, who is on no microphone: select and target.
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 136, 0, static_cast<LPARAM>(kBob.id));
  EXPECT_EQ(g_menuOffered, (std::vector<UINT>{32891, 32892, 32893}));

  // The menu of a horn line's link to another room: only "进入该用户所在房间"
  // for a member who may not silence horns.
  auto link = std::make_unique<CString>(L"?broomid=5007&roompwd=0&userid=20002&world=0&roomtype=0&");
  EXPECT_TRUE(platform::PostMessageOwned(room.room->GetHwnd(), WM_USER + 31, 1, std::move(link)));
  platform::DeliverPostedMessages();
  EXPECT_EQ(g_menuOffered, (std::vector<UINT>{32911}));

  // A message of a later feature takes its owned text and frees it.
  auto text = std::make_unique<CString>(L"?gurl=x&");
  EXPECT_TRUE(platform::PostMessageOwned(room.room->GetHwnd(), WM_USER + 30, 0, std::move(text)));
  platform::DeliverPostedMessages();

  // The lobby's game map is the room's copy.
  std::map<CString, IE_GAMEINFO> games;
  games[L"幸运转盘"] = IE_GAMEINFO{};
  room.frame->SetData(L"GAME_INFO", &games);
  games.clear();
  EXPECT_EQ(room.room->GetGames().size(), 1u);

  // Escape inside the room is the main frame's (it closes the rooms): the
  // room keeps none of it.
  MSG escape{room.room->GetUIStore()->GetPanel(kSlotChatInput)->GetSafeHwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_FALSE(room.room->PreTranslateMessage(&escape));
}
