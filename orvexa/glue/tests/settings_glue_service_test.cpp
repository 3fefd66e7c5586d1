// Room administration through real room windows against the local service:
// the owner renames the room in the back office and every member's room
// takes the new name with its line; a member's forged settings request is
// refused by the service and changes nothing anywhere. Keeps the review
// pictures build/shots/backoffice.png and backoffice-greeter.png.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextEdit>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HttpGet.h"
#include "RoomGlueFixture.h"
#include "admin/BackOffice.h"
#include "chat/ChatMessages.h"
#include "chat/ChatPanes.h"
#include "glue/GlueAdmin.h"
#include "admin/RankPopup.h"
#include "games/WebDialogs.h"
#include "chat/ChatPanes.h"
#include "web/PageCommand.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

// The test seed with alice as the owner (room level 1400) of the open room.
std::string AdminSeed() {
  std::string seed = testSeed();
  const std::string anchor = R"("style": 2, "flags": 32})";
  seed.replace(seed.find(anchor), anchor.size(), R"("style": 2, "flags": 32, "staff": {"20001": 1400}})");
  // Bob is a one-star host (300), who may ask for addresses.
  const std::string bob = R"("nickname": "小波", )";
  seed.insert(seed.find(bob) + bob.size(), R"("level": 300, )");
  return seed;
}

class AdminGlueService : public GlueServiceTest {
 protected:
  AdminGlueService() : GlueServiceTest(AdminSeed()) {}
};

chat::CHtmlFilterlWndH* PublicView(OpenRoom& room) {
  return dynamic_cast<chat::CHtmlFilterlWndH*>(room.room->GetUIStore()->GetPanel(kSlotPublicView));
}

QString ChatViewText(OpenRoom& room) {
  auto* view = dynamic_cast<chat::CHtmlChatWnd*>(room.room->GetUIStore()->GetPanel(kSlotChatView));
  auto* surface = view ? dynamic_cast<skin::web::HeadlessHtmlSurface*>(view->AllView().GetSurface()) : nullptr;
  return surface ? surface->Lines().join("\n") : QString();
}

void SetBox(CRichEditEx& box, const wchar_t* text) {
  box.Clear();
  box.AppendText(text, FALSE);
}

// One HTTP POST on 127.0.0.1; the answer's body ("" when none came).
std::string PostBody(std::uint16_t port, const std::string& target, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request =
        "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      timeval wait{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const auto head = answer.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

}  // namespace

TEST_F(AdminGlueService, TheOwnerRenamesTheRoomAndEveryMemberSeesIt) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom owner(alice, Host(), kOpenRoom);
  CWnd bobHost;
  ASSERT_TRUE(bobHost.CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  OpenRoom member(bob, bobHost.GetSafeHwnd(), kOpenRoom);
  ASSERT_TRUE(owner.room && member.room);
  ASSERT_TRUE(pumpUntil([&] { return owner.InRoom() && member.InRoom() && owner.HasMember(kBob.id); }));

  // A member may not open the back office: neither from the public view's
  // management button (the room's owner command) nor from its room menu.
  chat::CHtmlFilterlWndH* memberView = PublicView(member);
  ASSERT_NE(memberView, nullptr);
  ASSERT_NE(memberView->ManageButton().GetSafeHwnd(), nullptr);
  ::SendMessageW(memberView->GetSafeHwnd(), WM_COMMAND, 1124,
                 reinterpret_cast<LPARAM>(memberView->ManageButton().GetSafeHwnd()));
  ASSERT_TRUE(pumpUntil(
      [&] { return ChatViewText(member).contains(QStringLiteral("房间管理功能只有室长、副室长或者代理可以使用")); }));
  EXPECT_EQ(memberView->UpdateRoomMenu([](CMenuXP&) { return 1134u; }), 1134u);
  ASSERT_TRUE(
      pumpUntil([&] { return ChatViewText(member).contains(QStringLiteral("室长功能只有室长或者代理可以操作")); }));
  EXPECT_EQ(member.Logic()->SettingsAdmin().BackOffice(), nullptr);

  // The owner opens it from the public view's room menu ("房间管理设置")
  // and renames the room.
  chat::CHtmlFilterlWndH* ownerView = PublicView(owner);
  ASSERT_NE(ownerView, nullptr);
  EXPECT_NE(ownerView->RoomMenuButton().GetSafeHwnd(), nullptr) << "the room menu's button";
  bool offered = false;
  ownerView->UpdateRoomMenu([&](CMenuXP& menu) {
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) offered = offered || menu.GetMenuItemID(i) == 1134;
    return 1134u;
  });
  EXPECT_TRUE(offered);
  glue::SettingsPort& admin = owner.Logic()->SettingsAdmin();
  ASSERT_TRUE(pumpUntil([&] { return admin.BackOffice() && admin.BackOffice()->IsWindowVisible(); }));
  admin::CRoomAdminDlg& office = *admin.BackOffice();
  EXPECT_EQ(office.ShownPage(), 3);
  admin::CRoomSetupPage& setup = office.Setup();
  // The deputy box still showing its grey hint is refused with a line.
  ::SendMessageW(setup.GetSafeHwnd(), WM_COMMAND, 2801, 0);
  ASSERT_TRUE(pumpUntil([&] { return ChatViewText(owner).contains(QStringLiteral("输入的账号错误")); }));
  // A click takes the hint away: the id typed then (bob's) is the box's
  // whole text, and 设置副室主 takes it (no second refusal).
  auto* deputy = qobject_cast<QTextEdit*>(platform::WidgetFromHandle(setup.DeputyBox().GetSafeHwnd()));
  ASSERT_NE(deputy, nullptr);
  const QPointF at(10, 8);
  const auto click = [&] {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent event(type, at, deputy->viewport()->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(deputy->viewport(), &event);
    }
    QCoreApplication::processEvents();
  };
  click();
  const QString bobId = QString::number(kBob.id);
  for (const QChar digit : bobId) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + (digit.unicode() - u'0'), Qt::NoModifier, QString(digit));
    QCoreApplication::sendEvent(deputy, &key);
  }
  QCoreApplication::processEvents();
  CString typed;
  setup.DeputyBox().GetFaceText(typed, FALSE);
  EXPECT_EQ(typed.ToQString(), bobId);
  // A second click (to put the caret elsewhere) keeps the id typed.
  click();
  setup.DeputyBox().GetFaceText(typed, FALSE);
  EXPECT_EQ(typed.ToQString(), bobId) << "the second click wiped the id typed";
  ::SendMessageW(setup.GetSafeHwnd(), WM_COMMAND, 2801, 0);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_EQ(ChatViewText(owner).count(QStringLiteral("输入的账号错误")), 1) << "the typed id is not refused";
  SetBox(setup.NameBox(), L"  星光<新>");
  ::SendMessageW(setup.GetSafeHwnd(), WM_COMMAND, 2803, 0);
  for (OpenRoom* room : {&owner, &member}) {
    ASSERT_TRUE(pumpUntil([&] { return room->Logic()->Core().State().settings.roomName == L"星光<新>"; }));
    ASSERT_TRUE(pumpUntil([&] {
      return ChatViewText(*room).contains(QStringLiteral("把房间名设置成:星光&lt;新&gt;"));
    })) << ChatViewText(*room).toStdString();
    EXPECT_FALSE(ChatViewText(*room).contains(QStringLiteral("星光<新>"))) << "the name is escaped";
    EXPECT_EQ(room->Logic()->Core().State().editedSettings.roomName, L"星光<新>");
  }

  // A new password: the settings reach everybody, the password only those
  // who may change it.
  SetBox(setup.PasswordBox(), L"1234");
  ::SendMessageW(setup.GetSafeHwnd(), WM_COMMAND, 2802, 0);
  ASSERT_TRUE(pumpUntil([&] { return (member.Logic()->Core().State().roomFlags & 0x40) != 0; }));
  EXPECT_EQ(owner.Logic()->Core().State().editedSettings.password, L"1234");
  EXPECT_EQ(member.Logic()->Core().State().editedSettings.password, L"\u2503");
  EXPECT_EQ(member.Logic()->Core().State().settings.roomName, L"星光<新>") << "the name stays";

  // A bulletin, sent from the bulletin page, reaches the member's room.
  office.ShowPage(2);
  office.Bulletins().m_askText = [](const CString&, CString* text) {
    *text = L"今晚<b>八点</b>开唱";
    return true;
  };
  ::SendMessageW(office.Bulletins().GetSafeHwnd(), WM_COMMAND, 2701, 0);
  ::SendMessageW(office.Bulletins().GetSafeHwnd(), WM_COMMAND, 2711, 0);
  ASSERT_TRUE(pumpUntil([&] {
    const auto& bulletins = member.Logic()->Core().State().editedSettings.bulletins;
    return !bulletins.empty() && bulletins.back() == L"今晚<b>八点</b>开唱";
  }));
  ASSERT_TRUE(pumpUntil([&] { return ChatViewText(member).contains(QStringLiteral("修改了房间基本信息")); }));

  // The greeting: its font bar's colour becomes part of the greeting OK sends.
  office.ShowPage(1);
  admin::CRoomWelcomePage& greeter = office.Welcome();
  ::SendMessageW(greeter.GetSafeHwnd(), WM_COMMAND, 2601, 0);
  EXPECT_TRUE(greeter.FontBar().IsWindowVisible());
  ::SendMessageW(greeter.GetSafeHwnd(), chat::WM_ROOM_CHATFONT, 1, RGB(0xCC, 0, 0));
  SetBox(greeter.Editor(), L"欢迎<光临>");
  ::SendMessageW(office.GetSafeHwnd(), WM_COMMAND, 2505, 0);
  EXPECT_FALSE(office.IsWindowVisible()) << "OK closes the back office";
  ASSERT_TRUE(pumpUntil([&] {
    return member.Logic()->Core().State().editedSettings.greeting.find(L"欢迎<光临>") != std::wstring::npos;
  }));
  EXPECT_EQ(member.Logic()->Core().State().editedSettings.greeting,
            owner.Logic()->Core().State().editedSettings.greeting);
  // Again from the management button: the owner command opens it.
  ::SendMessageW(ownerView->GetSafeHwnd(), WM_COMMAND, 1124,
                 reinterpret_cast<LPARAM>(ownerView->ManageButton().GetSafeHwnd()));
  ASSERT_TRUE(pumpUntil([&] { return office.IsWindowVisible(); }));
  // Opened again, the deputy box shows its hint again, in grey (the first
  // click had turned the hint colour black).
  EXPECT_TRUE(setup.DeputyBox().m_bHintShown);
  EXPECT_EQ(setup.DeputyBox().m_crHint, 0xAEACABu);

  // The picture button opens the upload page on the address the lobby
  // handed over, which already holds the room and the session: taken as it
  // is, never with them added a second time. The page's "close=1" closes it
  // and the preview loads the picture again.
  const CString uploadPage = CString(L"http://web.test/uploadroompic.html?rid=5001&sessionId=") + alice.sessionKey;
  owner.room->SetData(L"uploadroompic", const_cast<wchar_t*>(uploadPage.GetString()));
  office.ShowPage(3);
  ::SendMessageW(setup.GetSafeHwnd(), WM_COMMAND, 2804, 0);
  ASSERT_TRUE(pumpUntil([&] { return setup.UploadDialog() && setup.UploadDialog()->IsWindowVisible(); }));
  games::CUploadRoomPicDlg& upload = *setup.UploadDialog();
  EXPECT_EQ(upload.Url().ToQString().toStdString(), uploadPage.ToQString().toStdString());
  platform::PostMessageOwned(upload.GetSafeHwnd(), WM_HTML_COMMAND, skin::web::kPageClose,
                             std::make_unique<CString>(L"http://web.test/uploadroompic.html?gameurl=1&close=1&"));
  ASSERT_TRUE(pumpUntil([&] { return !upload.IsWindowVisible(); }));

  // The review picture: the settings page of the back office over the room.
  office.ShowPage(3);
  // The drawn options and checks are reached by the keys: the page is a
  // stop of the dialog's Tab key, Tab goes from the options to the checks,
  // and Space ticks a check as a click does (twice: as it was).
  QWidget* page = platform::WidgetFromHandle(setup.GetSafeHwnd());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->focusPolicy() & Qt::TabFocus) << "the page's options and checks are no stop of the Tab key";
  {
    // By real keys: Tab from the name box goes down the page's buttons to
    // its options (one stop) and its seven checks, which lie below them,
    // and after the last check on to the dialog's own buttons.
    QWidget* dialog = platform::WidgetFromHandle(office.GetSafeHwnd());
    dialog->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return dialog->isActiveWindow(); }));
    setup.NameBox().SetFocus();
    auto pressTab = [&] {
      QWidget* at = QApplication::focusWidget();
      ASSERT_NE(at, nullptr);
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
      QApplication::sendEvent(at, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
      QApplication::sendEvent(QApplication::focusWidget(), &release);
      for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        platform::DeliverPostedMessages();
      }
    };
    for (int i = 0; i < 8 && QApplication::focusWidget() != page; ++i) {
      pressTab();
      ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page)
          << "Tab left the page for a control outside it before its options";
    }
    ASSERT_EQ(QApplication::focusWidget(), page) << "Tab never reached the page's options";
    std::vector<int> choices{setup.KeyAreas().Focused()};
    for (int i = 0; i < 8 && QApplication::focusWidget() == page; ++i) {
      pressTab();
      if (QApplication::focusWidget() == page) choices.push_back(setup.KeyAreas().Focused());
    }
    // The options' group at the chosen one (允许任何人), then the checks.
    EXPECT_EQ(choices, (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(page->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == page)
        << "Tab after the last check stayed in the page";
  }
  ASSERT_FALSE(setup.Modified());
  setup.SendMessage(WM_SETFOCUS, 0, 0);
  setup.SendMessage(WM_KEYDOWN, VK_TAB, 0);
  for (int i = 0; i < 2; ++i) {
    setup.SendMessage(WM_KEYDOWN, VK_SPACE, 0);
    setup.SendMessage(WM_KEYUP, VK_SPACE, 0);
  }
  EXPECT_TRUE(setup.Modified()) << "Space on a check reached by Tab ticked nothing";
  setup.SendMessage(WM_KILLFOCUS, 0, 0);
  setup.ClickAt(CPoint(30, 240));  // 关闭聊天室 ticked in the dialog (not sent)
  EXPECT_TRUE(setup.Modified());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  QWidget* window = platform::WidgetFromHandle(office.GetSafeHwnd());
  ASSERT_NE(window, nullptr);
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(window->grab().toImage().save(folder + "/backoffice.png", "PNG"));
  // The greeter page with its font bar shown (字体), for review.
  office.ShowPage(1);
  chat::CFontWnd& bar = office.Welcome().FontBar();
  const bool before = bar.IsWindowVisible();
  ::SendMessageW(office.Welcome().GetSafeHwnd(), WM_COMMAND, 2601, 0);
  EXPECT_TRUE(pumpUntil([&] { return bar.IsWindowVisible() != before; })) << "字体 did not toggle the font bar";
  if (!bar.IsWindowVisible()) ::SendMessageW(office.Welcome().GetSafeHwnd(), WM_COMMAND, 2601, 0);
  {
    // Its pictures are reached by Tab after the page's buttons, and Space
    // on B makes the greeting bold, as a click does.
    QWidget* dialog = platform::WidgetFromHandle(office.GetSafeHwnd());
    dialog->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return dialog->isActiveWindow(); }));
    office.Welcome().Editor().SetFocus();
    QWidget* bold = bar.BoldButton().GetWidget();
    auto press = [](Qt::Key key, const QString& text) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
      }
      for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        platform::DeliverPostedMessages();
      }
    };
    for (int i = 0; i < 6 && QApplication::focusWidget() != bold; ++i) press(Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_EQ(QApplication::focusWidget(), bold) << "Tab never reached the font bar's B";
    const LONG weight = office.Welcome().GreetingFont().lfWeight;
    press(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_NE(office.Welcome().GreetingFont().lfWeight, weight) << "Space on B changed nothing";
    press(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(office.Welcome().GreetingFont().lfWeight, weight);
    // On along the bar as it lies, the close button at its right end last.
    std::vector<int> ids;
    for (int i = 0; i < 6; ++i) {
      press(Qt::Key_Tab, QStringLiteral("\t"));
      ids.push_back(::GetDlgCtrlID(::GetFocus()));
    }
    EXPECT_EQ(ids, (std::vector<int>{1202, 1203, 1204, 1205, 1206, 1207}));
    // Space on the close button hides the bar and gives the keyboard back
    // to the greeting, not to no control.
    press(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(pumpUntil([&] {
      return !bar.IsWindowVisible() && ::GetFocus() == office.Welcome().Editor().GetSafeHwnd();
    })) << "the keyboard is at "
        << ::GetDlgCtrlID(::GetFocus()) << " after the bar closed";
    ::SendMessageW(office.Welcome().GetSafeHwnd(), WM_COMMAND, 2601, 0);
  }
  const auto shown = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pumpUntil([&] { return std::chrono::steady_clock::now() > shown; });
  EXPECT_TRUE(window->grab().toImage().save(folder + "/backoffice-greeter.png", "PNG"));
  office.ShowPage(3);
  // Cancel hides the dialog; the ticked option went nowhere.
  ::SendMessageW(office.GetSafeHwnd(), WM_COMMAND, 2506, 0);
  EXPECT_FALSE(office.IsWindowVisible());
  EXPECT_FALSE(member.Logic()->Core().State().settings.closed);
}

TEST_F(AdminGlueService, AMembersForgedSettingsRequestIsRefused) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom owner(alice, Host(), kOpenRoom);
  ASSERT_TRUE(owner.room);
  ASSERT_TRUE(pumpUntil([&] { return owner.InRoom(); }));
  BareMember forger(bob, kOpenRoom);
  ASSERT_TRUE(pumpUntil([&] { return owner.HasMember(kBob.id); }));

  // Bob claims to be the owner in the record; the service knows better.
  MSG_KTV_SETROOM_REQ forged;
  forged.roomId = kAlice.id;
  IE_ROOMSETTING element;
  element.text0 = u"被改了";
  element.text24 = u"\u2503";
  element.flags = 0x10;
  forged.settings.push_back(element);
  EXPECT_LT(forger.session->ask(E_MSG_KTV_SETROOM_REQ, forged).result, 0);
  MSG_KTV_ADMIN_SETPOST_REQ posts;
  IE_ADMINPOST item;
  item.itemIndex = 3;
  item.userId = kAlice.id;
  item.text = u"假公告";
  posts.posts.push_back(item);
  EXPECT_LT(forger.session->ask(E_MSG_KTV_ADMIN_SETPOST_REQ, posts).result, 0);

  // A real change of the owner afterwards is the first the room hears.
  room::RoomState& state = owner.Logic()->Core().State();
  state.editedSettings.roomName = L"主人改的";
  ::PostMessageW(owner.room->GetRoomHwnd(), admin::kWmApplySetting, 3, 0);
  ASSERT_TRUE(pumpUntil([&] { return state.settings.roomName == L"主人改的"; }));
  EXPECT_FALSE(state.settings.closed) << "the forged flags never arrived";
  EXPECT_FALSE(ChatViewText(owner).contains(QStringLiteral("被改了")));
  EXPECT_FALSE(ChatViewText(owner).contains(QStringLiteral("关闭了")));
  EXPECT_TRUE(std::find(state.notices.begin(), state.notices.end(), L"假公告") == state.notices.end());
}

// The rank pop-up fetches the hosts' daily scores from the service on its
// worker and shows them (build/shots/rankpopup.png); the owner's picture
// upload is checked by content and size, and a member's is refused.
TEST_F(AdminGlueService, TheRankPopupShowsTheHostsScoresAndThePictureUploadIsChecked) {
  const std::uint16_t web = service.port("http");
  CString site;
  site.Format(L"http://127.0.0.1:%u/service/zhuchiTopScoreDay.php?roomid=", static_cast<unsigned>(web));
  m_config.SetValue(L"ZhuchiTopScoreDay", site);
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom owner(alice, Host(), kOpenRoom);
  ASSERT_TRUE(owner.room);
  ASSERT_TRUE(pumpUntil([&] { return owner.InRoom(); }));

  glue::SettingsPort& admin = owner.Logic()->SettingsAdmin();
  admin.ShowRankPopup(RECT{600, 500, 660, 530});
  ASSERT_NE(admin.RankPopup(), nullptr);
  admin::CRoomRankWnd& rank = *admin.RankPopup();
  // The room's rich lists (day, month, top of the login answer) are the
  // pop-up's first tab.
  ASSERT_EQ(rank.RankItems().size(), 3u);
  EXPECT_EQ(rank.RankItems()[0].kind, 0u);
  EXPECT_EQ(rank.RankItems()[2].kind, 3u);
  ASSERT_TRUE(pumpUntil([&] { return rank.AnswersTaken() > 0; }));
  ASSERT_FALSE(rank.HostList().empty()) << "alice (300) is the seed's one host";
  EXPECT_EQ(rank.HostList().front().userId, kAlice.id);
  EXPECT_EQ(rank.HostList().front().nickname, L"爱丽丝");
  EXPECT_EQ(rank.HostList().front().score, 30);
  const std::uint64_t asked = rank.LastRequestMs();
  rank.ClickAt(CPoint(250, 20));  // the host tab, within the minute: no second request
  EXPECT_EQ(rank.CurrentTab(), 1);
  EXPECT_EQ(rank.LastRequestMs(), asked);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  QWidget* window = platform::WidgetFromHandle(rank.GetSafeHwnd());
  ASSERT_NE(window, nullptr);
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(window->grab().toImage().save(folder + "/rankpopup.png", "PNG"));

  // The upload page: the owner's PNG is kept, anything else refused.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
  auto target = [&](const CString& key) {
    return "/service/uploadRoomPic.php?rid=5001&sessionId=" + key.ToQString().toStdString();
  };
  EXPECT_EQ(PostBody(web, target(alice.sessionKey), "GIF89a" + std::string(300 * 1024, 'x')), "图片太大");
  EXPECT_EQ(PostBody(web, target(alice.sessionKey), "<html>not a picture</html>"), "只能上传PNG、JPG或GIF图片");
  EXPECT_EQ(PostBody(web, target(bob.sessionKey), png), "没有权限");
  EXPECT_EQ(PostBody(web, target(L"00"), png), "参数错误");
  EXPECT_EQ(PostBody(web, target(alice.sessionKey), png), "OK");
  // Kept in the service's data folder (beside its database), not its web root.
  EXPECT_FALSE(std::filesystem::exists(service.dir() / "web" / "roompic"));
  std::ifstream stored(service.dir() / "roompic" / "5001", std::ios::binary);
  const std::string kept((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, png);
  // The back office's preview shows it as a picture; a room without one
  // shows the service's no-picture image, not an error page.
  const std::string shown = service_test::httpGet(web, "/roompic/5001?t=1");
  EXPECT_EQ(shown.rfind("HTTP/1.1 200", 0), 0u) << shown.substr(0, 80);
  EXPECT_NE(shown.find("Content-Type: image/png"), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - png.size()), png);
  const std::string none = std::string("\x89PNG\r\n\x1a\n", 8) + "none";
  std::ofstream(service.dir() / "web" / "roompic-none.png", std::ios::binary) << none;
  const std::string empty = service_test::httpGet(web, "/roompic/5002");
  EXPECT_EQ(empty.rfind("HTTP/1.1 200", 0), 0u) << empty.substr(0, 80);
  EXPECT_NE(empty.find("Content-Type: image/png"), std::string::npos);
  EXPECT_EQ(empty.substr(empty.size() - none.size()), none);
}

// The address query through the room windows: the owner asks for bob's
// address and gets the place of it (not the address: only the patrol level
// sees that); bob, a one-star host, may not have the owner's: the service
// refuses it and his window shows no address.
TEST_F(AdminGlueService, TheAddressAnswerShowsWhatTheAskerMaySee) {
  CString location;
  location.Format(L"http://127.0.0.1:%u/service/getIpInfo.php", static_cast<unsigned>(service.port("http")));
  m_config.SetValue(L"iplocation", location);
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom owner(alice, Host(), kOpenRoom);
  CWnd bobHost;
  ASSERT_TRUE(bobHost.CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  OpenRoom member(bob, bobHost.GetSafeHwnd(), kOpenRoom);
  ASSERT_TRUE(owner.room && member.room);
  ASSERT_TRUE(pumpUntil(
      [&] { return owner.InRoom() && member.InRoom() && owner.HasMember(kBob.id) && member.HasMember(kAlice.id); }));

  // The client's own query address (the address encoded in it) is answered
  // with the place of 127.0.0.1, in a line of its own per lookup.
  owner.Logic()->SettingsAdmin().Settings().QueryAddress(kBob.id);
  ASSERT_TRUE(pumpUntil([&] { return ChatViewText(owner).contains(QStringLiteral("所在地(")); }))
      << ChatViewText(owner).toStdString();
  EXPECT_TRUE(ChatViewText(owner).contains(QStringLiteral("所在地(本机地址&nbsp;本机)")))
      << ChatViewText(owner).toStdString();
  owner.Logic()->SettingsAdmin().Settings().QueryAddress(kBob.id);
  ASSERT_TRUE(pumpUntil([&] { return ChatViewText(owner).count(QStringLiteral("所在地(本机地址")) == 2; }))
      << ChatViewText(owner).toStdString();
  EXPECT_EQ(ChatViewText(owner).count(QStringLiteral("<dt><font style=\"font-size:13px\">[系统消息]：用户 ")), 2)
      << "each lookup a line of its own: " << ChatViewText(owner).toStdString();
  EXPECT_FALSE(ChatViewText(owner).contains(QStringLiteral("的IP：127.0.0.1"))) << "the owner is not the patrol level";
  EXPECT_EQ(owner.Logic()->SettingsAdmin().Settings().LastQueriedAddress(), L"127.0.0.1");

  // A one-star host may not look up the owner's address: the service
  // refuses it by his rights (the masked form of an outranking member's
  // address is the service test's).
  member.Logic()->SettingsAdmin().Settings().QueryAddress(kAlice.id);
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  pumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_FALSE(ChatViewText(member).contains(QStringLiteral("的IP"))) << ChatViewText(member).toStdString();
  EXPECT_TRUE(member.Logic()->SettingsAdmin().Settings().LastQueriedAddress().empty());
}
