// Member administration through three real room windows (owner, manager,
// member) made through the module's entry against the local service: the
// owner's user menu on the member sends him out, the member loses the room
// and may not enter again for the kick time, the manager sees the line; a
// member's forged kick is refused by the server whatever it claims. Keeps
// build/shots/usermenu.png (the real menu open over the member list).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <sstream>

#include <QDir>
#include <QStandardPaths>

#include "common/QtTestApp.h"
#include "RoomGlueFixture.h"
#include "admin/UserMenu.h"
#include "admin/LuckyPickWnd.h"
#include "glue/GlueAdmin.h"
#include "glue/GlueVChat.h"
#include "chat/ChatPanes.h"
#include "media/OneOnOne.h"
#include "WebPageWnd.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr TestAccount kOwner{30001, "owner", "owner-pass"};
constexpr TestAccount kManager{30002, "manager", "manager-pass"};
constexpr TestAccount kMember{30003, "member", "member-pass"};
// Singers who take the three public microphones.
constexpr TestAccount kSingers[] = {
    {30011, "singer1", "sing-1"}, {30012, "singer2", "sing-2"}, {30013, "singer3", "sing-3"}};
constexpr int kRoom = 5001;
constexpr std::int32_t kSentOut = static_cast<std::int32_t>(0x80140006);
constexpr std::int32_t kNoRight = static_cast<std::int32_t>(0x80010019);  // "操作权限不足"

std::string AdminSeed() {
  std::ostringstream s;
  auto account = [&](const TestAccount& a, const char* nick, int level, int level2) {
    s << R"({"id": )" << a.id << R"(, "account": ")" << a.account << R"(", "nickname": ")" << nick << R"(", "level": )"
      << level << R"(, "level2": )" << level2 << R"(, "password_md5": ")" << md5Hex(a.password) << R"("})";
  };
  s << R"({"accounts": [)";
  account(kOwner, "室主", 100, 0);
  s << ",";
  account(kManager, "管理", 100, 0);
  s << ",";
  account(kMember, "<b>成员</b>", 300, 230);  // a one-star host, a lifetime VIP: appointable
  // VIPs: the microphone queue is for members who may take a public
  // microphone themselves.
  for (const TestAccount& singer : kSingers) {
    s << ",";
    account(singer, "歌手", 200, 0);
  }
  s << R"(],
  "guests": {"first_id": 700000, "count": 10},
  "room_servers": [7],
  "categories": [{"id": 50, "name": "热门", "rooms": [
    {"id": 5001, "name": "管理房间", "server": 7, "style": 1, "staff": {"30001": 1400, "30002": 1200}}]}],
  "site_values": {}
})";
  return s.str();
}

// The menu the window built last, and the command to choose in it.
std::vector<std::pair<UINT, bool>> g_lastMenu;
UINT g_choose = 0;
UINT ChooseAndRecord(CMenuXP& menu) {
  g_lastMenu.clear();
  for (int i = 0; i < menu.GetMenuItemCount(); ++i)
    g_lastMenu.emplace_back(menu.GetMenuItemID(i), (menu.GetMenuState(i) & MF_GRAYED) == 0);
  return g_choose;
}
bool MenuOffers(UINT command, bool* enabled = nullptr) {
  for (const auto& [id, on] : g_lastMenu)
    if (id == command) {
      if (enabled) *enabled = on;
      return true;
    }
  return false;
}

// The kick time is long enough that the steps between the kick and the first
// try to enter again fit in it on a slow (busy or sanitizer) machine, and
// short enough for the test to wait its end (under pumpUntil's 30 s).
class AdminGlueService : public GlueServiceTest {
 protected:
  AdminGlueService() : GlueServiceTest(AdminSeed(), "kick_seconds = 12") {}
};

// The real room window's own message for the member list's right click.
void RightClickMember(OpenRoom& room, std::int64_t id) {
  ::SendMessageW(room.room->GetRoomHwnd(), WM_USER + 134, 0, static_cast<LPARAM>(id));
}

std::int32_t EnterResult(LobbyMember& who) {
  const RoomGrant grant = askRoom(who.lobby, kRoom);
  SessionClient session(grant.server.port);
  if (!session.connect()) return -1;
  return session.ask(E_MSG_KTV_LOGIN_REQ, roomLogin(who.signin, grant, kRoom)).result;
}

}  // namespace

TEST_F(AdminGlueService, TheOwnersKickReachesTheMemberTheOthersSeeItAndReentryWaits) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember manager(service, kManager, L"管理");
  LobbyMember member(service, kMember, L"<b>成员</b>");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  OpenRoom managerRoom(manager, Host(), kRoom);
  OpenRoom memberRoom(member, Host(), kRoom);
  ASSERT_TRUE(pumpUntil([&] {
    return ownerRoom.HasMember(kMember.id) && managerRoom.HasMember(kMember.id) && memberRoom.HasMember(kOwner.id) &&
           memberRoom.HasMember(kManager.id);
  }));

  // The member's menu on the manager offers no kick; the owner's on the
  // member does, enabled.
  memberRoom.room->SetMenuChooser(&ChooseAndRecord);
  g_choose = 0;
  RightClickMember(memberRoom, kManager.id);
  ASSERT_FALSE(g_lastMenu.empty());
  EXPECT_FALSE(MenuOffers(admin::kCmdSendOut));
  EXPECT_TRUE(MenuOffers(admin::kCmdCopyId));

  ownerRoom.room->SetMenuChooser(&ChooseAndRecord);
  g_choose = admin::kCmdSendOut;
  testsupport::ModalAnswerer answerer(IDOK);  // the owner's question and the member's box
  RightClickMember(ownerRoom, kMember.id);
  bool enabled = false;
  ASSERT_TRUE(MenuOffers(admin::kCmdSendOut, &enabled));
  EXPECT_TRUE(enabled);

  // The member hears it and loses the room: no reconnect, a box, the
  // connection closed.
  ASSERT_TRUE(pumpUntil([&] { return !memberRoom.Logic()->Core().State().reloginOnClose; }));
  ASSERT_TRUE(pumpUntil([&] { return answerer.answered >= 2; })) << "the question and the member's box";
  // The others see the line naming the member by id, and the member leave.
  ASSERT_TRUE(pumpUntil([&] { return managerRoom.PublicHas(QStringLiteral("30003 被")); }))
      << managerRoom.PublicText().toStdString();
  EXPECT_TRUE(managerRoom.PublicHas(QStringLiteral("踢出房间")));
  ASSERT_TRUE(pumpUntil([&] { return !managerRoom.HasMember(kMember.id); }));

  // Entering again is refused for the kick time, then allowed.
  EXPECT_EQ(EnterResult(member), kSentOut);
  EXPECT_TRUE(pumpUntil([&] { return EnterResult(member) == 0; })) << "the kick time ends";
}

TEST_F(AdminGlueService, AMembersForgedKickIsRefused) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember manager(service, kManager, L"管理");
  LobbyMember member(service, kMember, L"成员");
  OpenRoom managerRoom(manager, Host(), kRoom);
  BareMember forger(member, kRoom);
  ASSERT_TRUE(pumpUntil([&] { return managerRoom.HasMember(kMember.id); }));
  // The member claims to be the owner and kicks the manager.
  MSG_KTV_KICKUSER_REQ kick;
  kick.targetId = kManager.id;
  kick.ownId = kOwner.id;
  kick.kind = 0;
  EXPECT_EQ(forger.session->ask(E_MSG_KTV_KICKUSER_REQ, kick).result, kNoRight);
  kick.kind = 2;
  EXPECT_EQ(forger.session->ask(E_MSG_KTV_KICKUSER_REQ, kick).result, kNoRight);
  // Nor may he mute or appoint anybody.
  MSG_KTV_SETSPEAK_REQ mute;
  mute.targetId = kManager.id;
  mute.ownId = kOwner.id;
  EXPECT_EQ(forger.session->ask(E_MSG_KTV_SETSPEAK_REQ, mute).result, kNoRight);
  MSG_KTV_SETLEVEL_REQ appoint;
  appoint.targetId = kMember.id;
  appoint.ownId = kOwner.id;
  appoint.levelCode = 1300;
  EXPECT_EQ(forger.session->ask(E_MSG_KTV_SETLEVEL_REQ, appoint).result, kNoRight);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_TRUE(managerRoom.InRoom());
  EXPECT_FALSE(managerRoom.PublicHas(QStringLiteral("踢出")));
}

TEST_F(AdminGlueService, TheUserMenuOverTheMemberList) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember member(service, kMember, L"成员");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  BareMember other(member, kRoom);
  ASSERT_TRUE(pumpUntil([&] { return ownerRoom.HasMember(kMember.id); }));
  QWidget* top = platform::WidgetFromHandle(ownerRoom.frame->GetHwnd());
  ASSERT_NE(top, nullptr);
  top->show();
  CWnd* list = ownerRoom.room->GetUIStore()->GetPanel(kSlotMemberPanel);
  QWidget* listWidget = list ? platform::WidgetFromHandle(list->GetSafeHwnd()) : nullptr;
  auto shot = std::make_shared<QImage>();
  QPointer<QWidget> room(top);
  QPointer<QWidget> members(listWidget);
  QTimer::singleShot(300, [shot, room, members] {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup || !room) return;
    const QPoint at = members ? members->mapTo(room, QPoint(40, 60)) : QPoint(900, 200);
    popup->move(room->mapToGlobal(at));
    QImage image = room->grab().toImage();
    QPainter painter(&image);
    painter.drawImage(at, popup->grab().toImage());
    painter.end();
    *shot = image;
    popup->close();
  });
  ownerRoom.room->SetMenuChooser(nullptr);
  ::PostMessageW(ownerRoom.room->GetRoomHwnd(), WM_USER + 134, 0, static_cast<LPARAM>(kMember.id));
  pumpUntil([&] { return !shot->isNull(); });
  ASSERT_FALSE(shot->isNull()) << "the menu opened";
  QDir().mkpath(MORVIA_SHOTS_DIR);
  EXPECT_TRUE(shot->save(QStringLiteral(MORVIA_SHOTS_DIR "/usermenu.png")));
}

// "用户信息" on a member asks the application's main window (the lobby's
// frame, which hands it on to the lobby) for that member's user card.
TEST_F(AdminGlueService, UserInfoAsksTheMainWindowForTheMembersCard) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember member(service, kMember, L"成员");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  BareMember other(member, kRoom);
  ASSERT_TRUE(pumpUntil([&] { return ownerRoom.HasMember(kMember.id); }));
  struct MainWindow : CWnd {
    std::vector<WPARAM> cards;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_USER + 374) cards.push_back(wParam);
      return CWnd::WindowProc(message, wParam, lParam);
    }
  } main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, L"main", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  const HWND before = g_pAppConfig->m_hMainWnd;
  g_pAppConfig->m_hMainWnd = main.m_hWnd;
  ownerRoom.room->SetMenuChooser(&ChooseAndRecord);
  g_choose = admin::kCmdUserInfo;
  RightClickMember(ownerRoom, kMember.id);
  EXPECT_TRUE(MenuOffers(admin::kCmdUserInfo));
  EXPECT_TRUE(pumpUntil([&] { return !main.cards.empty(); }));
  g_pAppConfig->m_hMainWnd = before;
  EXPECT_EQ(main.cards, std::vector<WPARAM>{static_cast<WPARAM>(kMember.id)});
  main.DestroyWindow();
}

// The host on a microphone chooses who may be drawn from the room's tool
// menu, starts and stops the pick in the real strip, and a right click on
// the pick opens that user's menu.
TEST_F(AdminGlueService, TheLuckyPickDrawsAmongTheMembersOfItsMode) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember member(service, kMember, L"成员");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  BareMember other(member, kRoom);
  ASSERT_TRUE(pumpUntil([&] { return ownerRoom.HasMember(kMember.id); }));
  auto* strip = dynamic_cast<admin::CCheckWnd*>(ownerRoom.room->GetUIStore()->GetPanel(kSlotLuckyPick));
  ASSERT_NE(strip, nullptr) << "the lucky pick's strip, not a placeholder";
  EXPECT_FALSE(strip->IsWindowVisible());
  // The host is on a public microphone (as the microphone part marks him).
  ownerRoom.Logic()->Core().Users().Update(kOwner.id, [](TUserData& u) { u.micState = 2; });

  ownerRoom.room->SetMenuChooser(&ChooseAndRecord);
  g_choose = 32927;  // all users
  ::SendMessageW(ownerRoom.room->GetRoomHwnd(), WM_USER + 124, 0, 4);
  // 所有用户 comes last.
  std::vector<UINT> order;
  for (const auto& [id, on] : g_lastMenu) order.push_back(id);
  EXPECT_EQ(order, (std::vector<UINT>{32924, 32925, 32926, 32927}));
  ASSERT_TRUE(strip->IsWindowVisible());
  CRect box;
  strip->GetClientRect(&box);
  EXPECT_GT(box.Width(), 0) << "the layout gave the strip its box";
  EXPECT_GT(box.Height(), 0);
  EXPECT_EQ(strip->Pick().Prompt(), L"在所有用户中挑选幸运选手");
  EXPECT_EQ(strip->Pick().Candidates().size(), 2u);

  strip->OnStartStop();
  ASSERT_TRUE(strip->Pick().Running());
  ASSERT_TRUE(pumpUntil([&] { return strip->Pick().Picked() != nullptr; }));
  strip->OnStartStop();
  EXPECT_FALSE(strip->Pick().Running());
  const admin::LuckyCandidate* picked = strip->Pick().Picked();
  ASSERT_NE(picked, nullptr);
  EXPECT_TRUE(picked->userId == kOwner.id || picked->userId == kMember.id);

  g_lastMenu.clear();
  g_choose = 0;
  strip->OnRightClick(CPoint(150, 10));
  ASSERT_TRUE(pumpUntil([&] { return !g_lastMenu.empty(); })) << "the picked user's menu";
  EXPECT_TRUE(MenuOffers(admin::kCmdCopyId));
}

// The owner appoints the member main manager from the menu: every window
// shows the line and the member's new role, the member's own record too.
TEST_F(AdminGlueService, AnAppointmentReachesEveryWindow) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember manager(service, kManager, L"管理");
  LobbyMember member(service, kMember, L"成员");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  OpenRoom managerRoom(manager, Host(), kRoom);
  OpenRoom memberRoom(member, Host(), kRoom);
  ASSERT_TRUE(pumpUntil([&] { return ownerRoom.HasMember(kMember.id) && managerRoom.HasMember(kMember.id); }));
  ownerRoom.room->SetMenuChooser(&ChooseAndRecord);
  g_choose = admin::kCmdMainAdmin;
  RightClickMember(ownerRoom, kMember.id);
  bool enabled = false;
  ASSERT_TRUE(MenuOffers(admin::kCmdMainAdmin, &enabled));
  EXPECT_TRUE(enabled);
  for (OpenRoom* room : {&ownerRoom, &managerRoom, &memberRoom}) {
    ASSERT_TRUE(pumpUntil([&] { return room->PublicHas(QStringLiteral("设置为正管")); }))
        << room->PublicText().toStdString();
    const TUserData* row = room->Logic()->Core().Users().Find(kMember.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->roomRole, 1);
    EXPECT_EQ(row->roomLevelIndex, 18);
  }
  EXPECT_EQ(member.own.roomRole, 1) << "the member's own record";
  // Dismissing him again: the menu reads "取消正管".
  RightClickMember(ownerRoom, kMember.id);
  ASSERT_TRUE(pumpUntil([&] { return managerRoom.PublicHas(QStringLiteral("取消正管")); }));
  EXPECT_EQ(managerRoom.Logic()->Core().Users().Find(kMember.id)->roomRole, 0);
}

namespace {
// Chooses the first member of the menu's queue submenu.
UINT ChooseFirstOfQueue(CMenuXP& menu) {
  for (int i = 0; i < menu.GetMenuItemCount(); ++i)
    if (CMenuXP* sub = menu.GetSubMenu(i); sub && sub->GetMenuItemCount() > 0) return sub->GetMenuItemID(0);
  return 0;
}
}  // namespace

// From the microphone queue's page the owner's menu offers to put a queued
// member before those the page lists ahead of him; choosing the first puts
// him at the queue's head, and the room hears the queue.
TEST_F(AdminGlueService, TheQueueSubmenuPlacesAQueuedMember) {
  LobbyMember owner(service, kOwner, L"室主");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  auto join = [](BareMember& who) {
    MSG_KTV_WAITMIC_REQ request;
    request.userId = who.ownId;
    EXPECT_EQ(who.session->ask(E_MSG_KTV_WAITMIC_REQ, request).result, 0);
  };
  // The singers queue first and take the three microphones.
  std::vector<std::unique_ptr<LobbyMember>> signedIn;
  std::vector<std::unique_ptr<BareMember>> singers;
  for (const TestAccount& singer : kSingers) {
    signedIn.push_back(std::make_unique<LobbyMember>(service, singer, L"歌手"));
    singers.push_back(std::make_unique<BareMember>(*signedIn.back(), kRoom));
    join(*singers.back());
  }
  LobbyMember manager(service, kManager, L"管理");
  LobbyMember member(service, kMember, L"成员");
  BareMember first(manager, kRoom);
  BareMember second(member, kRoom);
  join(first);
  join(second);
  ASSERT_TRUE(pumpUntil([&] {
    IMemberPanel* panel = ownerRoom.room->GetUIStore()->GetMemberPanel();
    return panel && panel->GetQueueList().size() == 2;
  }));
  ownerRoom.room->SetMenuChooser(&ChooseFirstOfQueue);
  // The page lists the latest to queue first: the manager comes after the member.
  const std::vector<MemberInfo> page = ownerRoom.room->GetUIStore()->GetMemberPanel()->GetQueueList();
  ASSERT_EQ(page.back().userId, kManager.id);
  ::SendMessageW(ownerRoom.room->GetRoomHwnd(), WM_USER + 134, 1, static_cast<LPARAM>(kManager.id));
  // The member's session hears the queue with the manager at its head.
  for (int i = 0; i < 6; ++i) {
    const Received r = second.session->waitFor(E_MSG_KTV_WAITMIC_REQ);
    ASSERT_EQ(r.type, static_cast<std::uint32_t>(E_MSG_KTV_WAITMIC_REQ));
    const auto& change = r.as<MSG_KTV_WAITMIC_REQ>();
    if (change.userId != kManager.id || change.queue.empty() || change.queue[0].size() != 2) continue;
    EXPECT_EQ(change.queue[0][0], kManager.id);
    EXPECT_EQ(change.queue[0][1], kMember.id);
    EXPECT_EQ(change.leave, 0);
    return;
  }
  ADD_FAILURE() << "no queue with the manager placed came";
}

// The owner invites the member to one-on-one video from the user menu (which
// also offers the song request, the game invitation and the home page); the
// member's line answers once: a second click on its links sends nothing.
namespace {
// The lines of the room's chat view and second pane (where prompt lines go)
// and of its public pane.
QString AllLines(OpenRoom& room) {
  QString text = room.PublicText();
  UIStore* store = room.room->GetUIStore();
  if (auto* view = dynamic_cast<chat::CHtmlChatWnd*>(store->GetPanel(kSlotChatView)))
    if (auto* s = dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->AllView().GetSurface()))
      text += s->Lines().join("\n");
  if (auto* bottom = dynamic_cast<chat::CWndChatBottom*>(store->GetPanel(kSlotSecondaryPane)))
    if (auto* s = dynamic_cast<skin::web::HeadlessHtmlSurface*>(bottom->FullView().GetSurface()))
      text += s->Lines().join("\n");
  return text;
}
}  // namespace

TEST_F(AdminGlueService, AOneOnOneInvitationFromTheMenuIsAnsweredOnce) {
  LobbyMember owner(service, kOwner, L"室主");
  LobbyMember member(service, kMember, L"成员");
  OpenRoom ownerRoom(owner, Host(), kRoom);
  OpenRoom memberRoom(member, Host(), kRoom);
  ASSERT_TRUE(pumpUntil([&] { return ownerRoom.HasMember(kMember.id) && memberRoom.HasMember(kOwner.id); }));
  ownerRoom.room->SetMenuChooser(&ChooseAndRecord);
  g_choose = admin::kCmdOneOnOne;
  RightClickMember(ownerRoom, kMember.id);
  EXPECT_TRUE(MenuOffers(admin::kCmdOneOnOne));
  EXPECT_TRUE(MenuOffers(admin::kCmdSongList1));
  EXPECT_TRUE(MenuOffers(admin::kCmdInviteGame));
  EXPECT_TRUE(MenuOffers(admin::kCmdHomePage));

  ASSERT_TRUE(pumpUntil([&] { return AllLines(memberRoom).contains(QStringLiteral("请求与您一对一视频聊天")); }))
      << AllLines(memberRoom).toStdString();
  QString text = AllLines(memberRoom);
  text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  const int at = text.indexOf(QStringLiteral("AskVChat_Refuse=1&"));
  ASSERT_GE(at, 0) << text.toStdString();
  const int end = text.indexOf(QStringLiteral("agree=1&"), at);
  ASSERT_GT(end, at);
  const CString link(text.mid(at, end + 8 - at).toStdWString().c_str());
  media::OneOnOneVideo* vchat = memberRoom.Logic()->VChat().Logic();
  ASSERT_NE(vchat, nullptr);
  vchat->ReplyOneOnOneInvite(link);
  ASSERT_TRUE(pumpUntil([&] { return AllLines(ownerRoom).contains(QStringLiteral("拒绝与您一对一视频私聊")); }))
      << AllLines(ownerRoom).toStdString();
  const int refusals = AllLines(ownerRoom).count(QStringLiteral("拒绝与您一对一视频私聊"));
  vchat->ReplyOneOnOneInvite(link);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(AllLines(ownerRoom).count(QStringLiteral("拒绝与您一对一视频私聊")), refusals);

  // 个人主页: the member's home page in the desktop's browser, or in a
  // window of the client on a desktop without one (as other pages do).
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
    qunsetenv("BROWSER");
    g_pAppConfig->SetValue(L"userhome", L"http://127.0.0.1:1/userhome.html?idx=");
    const int open = CWebPageWnd::OpenCount();
    g_choose = admin::kCmdHomePage;
    RightClickMember(ownerRoom, kMember.id);
    ASSERT_TRUE(pumpUntil([&] { return CWebPageWnd::OpenCount() == open + 1; }));
    CWebPageWnd* page = CWebPageWnd::Last();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->View()->GetLocationURL().ToQString().endsWith(QString::number(kMember.id)))
        << page->View()->GetLocationURL().ToQString().toStdString();
    page->SendMessage(WM_CLOSE, 0, 0);
  }
}

// A kick sent from a member's own room without the right (the menu offers
// 请出房间 to the mayor whatever the service's rights say) is refused, and
// the member reads that he lacks the right, not a type error.
TEST_F(AdminGlueService, AKickWithoutTheRightReadsThatTheRightIsMissing) {
  LobbyMember manager(service, kManager, L"管理");
  LobbyMember member(service, kMember, L"<b>成员</b>");
  OpenRoom managerRoom(manager, Host(), kRoom);
  OpenRoom memberRoom(member, Host(), kRoom);
  ASSERT_TRUE(pumpUntil([&] { return memberRoom.HasMember(kManager.id) && managerRoom.HasMember(kMember.id); }));
  testsupport::ModalAnswerer answerer(IDOK);  // the kick's question
  memberRoom.Logic()->Admin().Requests().KickUser(kManager.id, 0);
  ASSERT_TRUE(pumpUntil([&] { return AllLines(memberRoom).contains(QStringLiteral("操作权限不足")); }))
      << AllLines(memberRoom).toStdString();
  EXPECT_FALSE(AllLines(memberRoom).contains(QStringLiteral("类型错误")));
  EXPECT_TRUE(managerRoom.InRoom());
  EXPECT_TRUE(memberRoom.HasMember(kManager.id));
}
