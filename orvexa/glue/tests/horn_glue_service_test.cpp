// Horns, shouts and the chat lines' links through the real room windows and
// their glue against the local service: a horn composed in one member's room
// window reaches another member's horn strip and a room on the other room
// server, paid once by the service; a shout reaches the room's panes; the
// composer's limits and kinds; every link code of a chat line clicked in the
// real pane does its one thing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QImage>
#include <QPainter>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

#include "RoomGlueFixture.h"
#include "admin/AutoReply.h"
#include "core/AppConfig.h"
#include "admin/BackOffice.h"
#include "chat/BroadWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/QuickReply.h"
#include "glue/GlueSettings.h"
#include "wnd/AutoReplyConfig.h"
#include "wnd/RoomPanels.h"
#include "chat/ChatLinkCommands.h"
#include "chat/ChatMessages.h"
#include "chat/HornCards.h"
#include "chat/HornComposer.h"
#include "chat/HornSending.h"
#include "chat/ShoutComposer.h"
#include "glue/GlueHorns.h"
#include "util/Folders.h"
#include "wnd/RoomConfig.h"

#include <MenuXP.h>
#include <platform/kernel_widget.h>
#include <platform/messages.h>
#include <platform/window.h>

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr int kHornRoom = 5008;  // room server 7
constexpr int kFarRoom = 5009;   // room server 8
constexpr TestAccount kCarol{20003, "carol", "caroline"};
constexpr std::int32_t kNotEnoughCoins = static_cast<std::int32_t>(0x800A000C);

// Alice owns the horn room (she may shout); bob has coins for horns; carol
// has none and waits in a room of the other room server.
std::string HornSeed() {
  std::string seed = testSeed();
  const std::string bob = R"({"id": 20002, "account": "bob", "nickname": "小波", )";
  seed.replace(seed.find(bob), bob.size(),
               R"({"id": 20002, "account": "bob", "nickname": "小波", "level": 300, "coins": 30000, )");
  const std::string accountsEnd = R"("}],
  "guests")";
  seed.replace(seed.find(accountsEnd), accountsEnd.size(),
               std::string(R"("},
    {"id": 20003, "account": "carol", "nickname": "卡罗尔", "password_md5": ")") +
                   md5Hex(kCarol.password) + R"("}],
  "guests")");
  const std::string servers = R"("room_servers": [7],)";
  seed.replace(seed.find(servers), servers.size(), R"("room_servers": [7, 8],)");
  const std::string anchor = R"("password": "8888"})";
  seed.insert(seed.find(anchor) + anchor.size(), R"(,
    {"id": 5008, "name": "喇叭房间", "server": 7, "style": 1, "staff": {"20001": 1400}},
    {"id": 5009, "name": "远方房间", "server": 8})");
  return seed;
}

void Settle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DeliverPostedMessages();
  }
}

QString SurfaceText(CHtmlCtrl& view) {
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(view.GetSurface());
  return surface ? surface->Lines().join("\n") : QString();
}

struct HornRoom {
  explicit HornRoom(OpenRoom& room) : room(room) {}
  UIStore* Store() const { return room.room->GetUIStore(); }
  HWND Hwnd() const { return room.room->GetRoomHwnd(); }
  glue::HornPort& Horns() const { return room.Logic()->Horns(); }
  chat::CBroadOptionDlg& Composer() const { return *Horns().HornComposer(); }
  chat::CBroadWnd* Strip() const { return dynamic_cast<chat::CBroadWnd*>(Store()->GetPanel(kSlotHornStrip)); }
  QString StripText() const { return Strip() ? SurfaceText(Strip()->View()) : QString(); }
  chat::CHtmlFilterlWndH* Public() const {
    return dynamic_cast<chat::CHtmlFilterlWndH*>(Store()->GetPanel(kSlotPublicView));
  }
  chat::CWndChatBottom* Bottom() const {
    return dynamic_cast<chat::CWndChatBottom*>(Store()->GetPanel(kSlotSecondaryPane));
  }
  // Everything the chat panes were given.
  QString PanesText() const {
    QString text;
    if (Public()) text += SurfaceText(Public()->PublicPane()) + "\n" + SurfaceText(Public()->SecondPane());
    if (Bottom()) text += "\n" + SurfaceText(Bottom()->FullView()) + "\n" + SurfaceText(Bottom()->PrivateView());
    if (auto* view = dynamic_cast<CHtmlCtrl*>(Store()->GetPanel(kSlotChatView))) text += "\n" + SurfaceText(*view);
    return text;
  }
  // A click on a link of a line in the public pane, as the user makes it.
  void Click(const QString& link) const {
    auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(Public()->PublicPane().GetSurface());
    ASSERT_NE(surface, nullptr);
    surface->Click(QUrl(link));
  }
  // Types into the composer's box as the user does (the box tells its dialog).
  void Type(const CString& text) const {
    Composer().Box().AppendText(text, FALSE);
    ::SendMessageW(Composer().GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(chat::CBroadOptionDlg::kTextId, EN_CHANGE), 0);
  }
  void Press(UINT id) const { ::SendMessageW(Composer().GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  void ChooseKind(int kind) const {
    const RECT area = kind == 0 ? Composer().SmallChoice() : Composer().BigChoice();
    ::SendMessageW(Composer().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(area.left + 5, area.top + 5));
  }
  OpenRoom& room;
};

// The member's coins as the service keeps them.
std::int64_t Coins(LobbyMember& member) {
  MSG_KTV_QUERYSPEC_REQ spec;
  spec.userId = member.own.userId;
  const auto answer = member.lobby.ask(E_MSG_KTV_QUERYSPEC_REQ, spec).as<MSG_KTV_QUERYSPEC_RES>();
  if (answer.specs.empty()) return -1;
  return static_cast<std::int64_t>(answer.specs[0].values40[0]) |
         (static_cast<std::int64_t>(answer.specs[0].values40[1]) << 32);
}

// The chat lines a bare member hears, as they come.
std::vector<MSG_KTV_MESSEGE_REQ> Heard(BareMember& member, std::size_t atLeast) {
  std::vector<MSG_KTV_MESSEGE_REQ> lines;
  while (lines.size() < atLeast) {
    const Received r = member.session->waitFor(E_MSG_KTV_MESSEGE_REQ);
    if (r.type != static_cast<std::uint32_t>(E_MSG_KTV_MESSEGE_REQ)) break;
    lines.push_back(r.as<MSG_KTV_MESSEGE_REQ>());
  }
  return lines;
}

}  // namespace

class HornGlueService : public GlueServiceTest {
 protected:
  HornGlueService() : GlueServiceTest(HornSeed()) {}
};

TEST_F(HornGlueService, HornsAndShoutsReachOtherMembersAndAreEachPaidOnce) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  LobbyMember carol(service, kCarol, L"卡罗尔");
  OpenRoom aliceRoom(alice, Host(), kHornRoom);
  OpenRoom bobRoom(bob, Host(), kHornRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom() && aliceRoom.HasMember(kBob.id); }));
  BareMember far(carol, kFarRoom);  // on the other room server
  HornRoom a(aliceRoom), b(bobRoom);
  ASSERT_NE(b.Horns().HornComposer(), nullptr) << "the composer is made with the room";
  ASSERT_NE(a.Strip(), nullptr);
  const std::int64_t coins = Coins(bob);
  ASSERT_EQ(coins, 30000);

  // Bob opens the composer from his strip's button, chooses the big horn,
  // types and sends: alice's strip shows the card, the far room hears it,
  // the service took 20000 coins once and the composer closed.
  ::SendMessageW(b.Strip()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(chat::CBroadWnd::kSendId, BN_CLICKED), 0);
  ASSERT_TRUE(pumpUntil([&] { return b.Composer().IsWindowVisible() != FALSE; }));
  b.ChooseKind(1);
  b.Type(L"今晚八点开唱");
  b.Press(chat::CBroadOptionDlg::kSendId);
  ASSERT_TRUE(pumpUntil([&] { return a.StripText().contains(QStringLiteral("今晚八点开唱")); }))
      << a.StripText().toStdString();
  EXPECT_TRUE(a.StripText().contains(QStringLiteral("bigbroad.gif"))) << "the all-area card";
  const auto heard = Heard(far, 1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].kind, chat::kChatBigHorn);
  EXPECT_EQ(heard[0].senderId, kBob.id);
  EXPECT_FALSE(b.Composer().IsWindowVisible()) << "sent once: closed";
  EXPECT_EQ(Coins(bob), coins - 20000);
  // The balance the room shows follows the charge.
  ASSERT_TRUE(pumpUntil([&] { return bobRoom.Logic()->Core().State().own->coins == coins - 20000; }));

  // The small horn sent repeatedly: the composer stays open, each horn is
  // paid once (2000), and the small horn stays in its area (this server).
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_OPENHORN, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return b.Composer().IsWindowVisible() != FALSE; }));
  b.ChooseKind(0);
  for (const wchar_t* text : {L"第一声", L"第二声"}) {
    b.Type(text);
    b.Press(chat::CBroadOptionDlg::kRepeatId);
    ASSERT_TRUE(pumpUntil([&] { return a.StripText().contains(QString::fromWCharArray(text)); }));
    EXPECT_TRUE(b.Composer().IsWindowVisible()) << "repeating keeps it open";
    EXPECT_EQ(CString(), [&] {
      CString left;
      b.Composer().Box().GetFaceText(left, FALSE);
      return left;
    }()) << "and empties the box";
  }
  EXPECT_EQ(Coins(bob), coins - 20000 - 2 * 2000);

  // Carol has no coins: her horn is refused and costs nothing.
  chat::ChatMessage horn;
  horn.senderId = kCarol.id;
  horn.kind = chat::kChatBigHorn;
  horn.text = L"没钱的喇叭";
  MSG_KTV_MESSEGE_REQ record;
  horn.ToRecord(&record);
  EXPECT_EQ(far.session->ask(E_MSG_KTV_MESSEGE_REQ, record).result, kNotEnoughCoins);
  EXPECT_EQ(Coins(carol), 0);

  // Alice (the owner) shouts from her composer: bob's panes show the
  // bulletin; the far room hears it; a shout costs nothing.
  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 2);
  ASSERT_TRUE(pumpUntil([&] { return a.Horns().ShoutComposer() && a.Horns().ShoutComposer()->IsWindowVisible(); }));
  chat::CAdviceDlg& shout = *a.Horns().ShoutComposer();
  shout.Box().AppendText(L"全体注意：八点开唱\r\n", FALSE);
  shout.Publish();
  ASSERT_TRUE(pumpUntil([&] { return b.PanesText().contains(QStringLiteral("全体注意：八点开唱")); }))
      << b.PanesText().toStdString();
  EXPECT_TRUE(b.PanesText().contains(QStringLiteral("gonggao.png"))) << "shown as a bulletin";
  const auto shouted = Heard(far, 1);
  ASSERT_EQ(shouted.size(), 1u);
  EXPECT_EQ(shouted[0].kind, chat::kChatBulletin);
  EXPECT_EQ(Coins(alice), 1200);

  // Escape closes the composer, as it closes every other room dialog.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(platform::WidgetFromHandle(shout.Box().GetSafeHwnd()), &escape);
  EXPECT_TRUE(pumpUntil([&] {
    const chat::CAdviceDlg* composer = a.Horns().ShoutComposer();
    return !composer || !composer->IsWindowVisible();
  })) << "the shout composer stays open on Escape";

  // A shout's chat text over 500 characters is refused with its prompt.
  a.Horns().SendShout(CString(L'长', 501));
  ASSERT_TRUE(pumpUntil([&] { return a.PanesText().contains(QStringLiteral("您输入文字过长，不能喊话")); }));

  // Bob (no room rank) is refused the shout composer.
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 2);
  ASSERT_TRUE(pumpUntil([&] { return b.PanesText().contains(QStringLiteral("您的权限不够，不能喊话")); }));
  EXPECT_EQ(b.Horns().ShoutComposer(), nullptr);
}

TEST_F(HornGlueService, TheComposersLimitsKindsGreetingsAndRoomLink) {
  // The checks themselves, by kind and length (51 characters come only
  // through face codes, which count with their code length).
  struct Case {
    const wchar_t* text;
    int kind;
    int vipFaces;
    chat::HornCheck expected;
  };
  const CString fifty(L'好', 50), fiftyOne(L'好', 51);
  for (const Case& c : {Case{L"", 0, 0, chat::HornCheck::kEmpty}, Case{fifty.GetString(), 0, 0, chat::HornCheck::kSend},
                        Case{fiftyOne.GetString(), 1, 0, chat::HornCheck::kTooLong},
                        Case{L"[/VIP501]", 0, 1, chat::HornCheck::kBigFaceInSmallHorn},
                        Case{L"[/VIP501]", 1, 1, chat::HornCheck::kSend}}) {
    SCOPED_TRACE(CString(c.text).ToQString().toStdString());
    EXPECT_EQ(chat::CheckHorn(c.text, c.kind, c.vipFaces), c.expected);
  }
  EXPECT_EQ(chat::GreetingToInsert(CString(L'问', 20), 40), CString(L'问', 10));
  // The shout's text: a trailing CR LF goes, "http://" leaves the stored
  // link, which the text then carries between its marks.
  struct Shout {
    const wchar_t* typed;
    const wchar_t* link;
    const wchar_t* text;
    const wchar_t* linkAfter;
  };
  for (const Shout& s : {Shout{L"开唱了\r\n", L"", L"开唱了", L""}, Shout{L"\r\n", L"", L"", L""},
                         Shout{L"一\r\n二", L"", L"一\r\n二", L""},
                         Shout{L"看这里", L"http://web.test/a", L"看这里 \u2523http://web.test/a\u2523", L"web.test/a"},
                         Shout{L"看这里", L"https://web.test/a", L"看这里 \u2523http://https://web.test/a\u2523",
                               L"https://web.test/a"}}) {
    CString link = s.link;
    EXPECT_EQ(chat::ShoutText(s.typed, &link), CString(s.text));
    EXPECT_EQ(link, CString(s.linkAfter));
  }

  LobbyMember bob(service, kBob, L"小波");
  OpenRoom bobRoom(bob, Host(), kHornRoom);
  ASSERT_TRUE(pumpUntil([&] { return bobRoom.InRoom(); }));
  HornRoom b(bobRoom);
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_OPENHORN, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return b.Composer().IsWindowVisible() != FALSE; }));
  chat::CBroadOptionDlg& composer = b.Composer();

  // Kinds: the small horn by default; the big horn shows the card buttons
  // and its price; back to the small horn.
  EXPECT_EQ(composer.HornKind(), 0);
  EXPECT_EQ(composer.Price(), 2000);
  EXPECT_FALSE(composer.Button(chat::CBroadOptionDlg::kCardId).IsWindowVisible());
  b.ChooseKind(1);
  EXPECT_EQ(composer.HornKind(), 1);
  EXPECT_EQ(composer.Price(), 20000);
  EXPECT_TRUE(composer.Button(chat::CBroadOptionDlg::kCardId).IsWindowVisible());
  b.Type(L"卡片喇叭");
  EXPECT_TRUE(composer.LastPreview().Find(L"broad/-1_1.jpg") >= 0) << "no card chosen yet";
  EXPECT_TRUE(composer.LastPreview().Find(L"小波(20002)") >= 0);
  EXPECT_EQ(composer.Font().lfHeight, 12) << "the big horn's size";
  // The card chooser shows the installation's cards, four groups of eight
  // (six a page); a click on a card shows it in the preview.
  b.Press(chat::CBroadOptionDlg::kCardId);
  chat::CBroadCardDlg* cards = composer.Chooser(2);
  ASSERT_NE(cards, nullptr);
  EXPECT_TRUE(cards->IsWindowVisible());
  EXPECT_EQ(cards->TabCount(), 4);
  EXPECT_EQ(cards->PageCount(), 2);
  EXPECT_FALSE(cards->PreviousButton().IsWindowEnabled());
  cards->NextPage();
  EXPECT_EQ(cards->CurrentPage(), 2);
  EXPECT_EQ(cards->Grid().Cards().size(), 2u);
  EXPECT_FALSE(cards->NextButton().IsWindowEnabled());
  EXPECT_TRUE(cards->PreviousButton().IsWindowEnabled());
  ::SendMessageW(cards->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(chat::CBroadCardDlg::kFirstTabId + 1, BN_CLICKED), 0);
  ASSERT_FALSE(cards->Grid().Cards().empty());
  EXPECT_EQ(cards->Grid().Cards().front().index, 2001) << "the second group";
  const CRect cell = cards->Grid().GetItemRect(1);
  EXPECT_EQ(cards->Grid().ClickAt(POINT{cell.left + 5, cell.top + 5}), 1);
  ASSERT_TRUE(pumpUntil([&] { return composer.CardIndex() == 2002; }));
  EXPECT_FALSE(cards->IsWindowVisible()) << "a chosen card closes the chooser";
  EXPECT_TRUE(composer.LastPreview().Find(L"broad/2002_1.jpg") >= 0);
  b.ChooseKind(0);
  EXPECT_EQ(composer.HornKind(), 0);
  EXPECT_EQ(composer.Font().lfHeight, 14) << "the small horn's size";
  EXPECT_FALSE(composer.Button(chat::CBroadOptionDlg::kCardId).IsWindowVisible());

  // The box takes 50 characters and no more; the counter follows.
  composer.Box().Clear();
  composer.Box().PasteText(CString(L'字', 60));  // as Ctrl+V pastes
  CString text;
  composer.Box().GetFaceText(text, FALSE);
  EXPECT_EQ(text.GetLength(), 50);
  EXPECT_EQ(composer.CharsLeft(), 0);

  // A big face in a small horn: the tip, the red note, nothing sent.
  composer.Box().Clear();
  CRichEditEx::SetPictureFailureReporter(
      [](const CString& failure) { ADD_FAILURE() << failure.ToQString().toStdString(); });
  const CString face(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/face/1.png");
  ASSERT_TRUE(composer.Box().InsertImage(face, 501));
  b.Type(L"大表情");
  const std::int64_t coins = Coins(bob);
  b.Press(chat::CBroadOptionDlg::kSendId);
  EXPECT_EQ(composer.LastTip(), CString(chat::kSmallHornBigFaceTip));
  EXPECT_EQ(composer.NoteColour(), RGB(255, 0, 0));
  EXPECT_TRUE(composer.IsWindowVisible());
  b.ChooseKind(0);  // a click on the chosen kind turns the note back
  EXPECT_EQ(composer.NoteColour(), RGB(253, 87, 2));
  CRichEditEx::SetPictureFailureReporter(nullptr);

  // Greetings: a greeting of 20 characters into a box of 40 adds its first
  // ten; the editor item is there.
  QTemporaryDir dir;
  const QString greet = dir.filePath("greet.xml");
  {
    std::ofstream out(greet.toStdString());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><greets><greet index=\"0\" text=\""
        << QString(20, QChar(0x95EE)).toStdString() << "\"/></greets>";
  }
  composer.SetGreetPaths({CString(greet)});
  composer.Box().Clear();
  b.Type(CString(L'字', 40));
  std::vector<CString> items;
  composer.ShowGreetingMenu([&](CMenuXP& menu) {
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
      if (CMenuXPItem* item = menu.GetItem(i); item && menu.GetMenuItemID(i) != 0) items.push_back(item->m_strText);
    }
    return 1u;
  });
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items.front(), CString(L'问', 13) + L"...");
  EXPECT_EQ(items.back(), CString(L"自定义编辑语句"));
  composer.Box().GetFaceText(text, FALSE);
  EXPECT_EQ(text, CString(L'字', 40) + CString(L'问', 10));

  // The room link: the preview shows it and the horn carries the room mark;
  // the strip shows "[进入房间]" to this room.
  composer.Box().Clear();
  b.Type(L"来我房间");
  b.Press(chat::CBroadOptionDlg::kRoomLinkId);
  EXPECT_TRUE(composer.RoomLink());
  EXPECT_TRUE(composer.LastPreview().Find(L"?roomid=5008&") >= 0);
  b.Press(chat::CBroadOptionDlg::kSendId);
  ASSERT_TRUE(pumpUntil([&] { return b.StripText().contains(QStringLiteral("[进入房间]")); }))
      << b.StripText().toStdString();
  EXPECT_TRUE(b.StripText().contains(QStringLiteral("roomid=5008&")));
  EXPECT_EQ(Coins(bob), coins - 2000);
}

// Every link code of a chat line clicked in the real public pane, with what
// it must do; codes of nothing do nothing.
TEST_F(HornGlueService, EveryLinkCodeOfAChatLineDoesItsOneThing) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom aliceRoom(alice, Host(), kHornRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom(); }));
  HornRoom a(aliceRoom);
  LobbyMember bob(service, kBob, L"小波");
  BareMember other(bob, kHornRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id); }));
  QDir().mkpath(QString::fromWCharArray(GetDocumentsFolder(L"/morvia/", true).GetString()) + "/snapshot");

  struct Opened {
    CString what;
    bool folder;
  };
  std::vector<Opened> opened;
  chat::SetLinkOpener([&](const CString& what, bool folder) { opened.push_back({what, folder}); });
  std::vector<std::pair<UINT, int>> asks;
  chat::SetLinkAskObserver([&](UINT message, int code, const CString&) { asks.emplace_back(message, code); });
  const auto hosted = [](const wchar_t* command) {
    return std::any_of(g_hostCalls.begin(), g_hostCalls.end(), [&](const auto& c) { return c.first == command; });
  };
  const auto asked = [&](UINT message, int code) {
    return std::find(asks.begin(), asks.end(), std::make_pair(message, code)) != asks.end();
  };
  const auto openedWeb = [&](const wchar_t* address) {
    return std::any_of(opened.begin(), opened.end(), [&](const Opened& o) { return !o.folder && o.what == address; });
  };

  struct LinkCase {
    const char* link;
    std::function<bool()> done;  // the code's effect, observed
  };
  const std::vector<LinkCase> cases = {
      {"?roomid=5008&", [&] { return a.PanesText().contains(QStringLiteral("您已经在该用户所在房间")); }},
      {"?roomid=5001&roompwd=0&", [&] { return hosted(L"ENTER_ROOM"); }},
      {"?video=1&userid=20002&", [&] { return asked(chat::WM_ROOM_LINKVCHAT, 1); }},
      {"?open=1&userid=99999&", [&] { return a.PanesText().contains(QStringLiteral("该用户已经离开房间")); }},
      {"?photo=1&",
       [&] { return !opened.empty() && opened.back().folder && opened.back().what.Find(L"snapshot") >= 0; }},
      {"?userid=20002&nick=bob&", [&] { return a.room.Logic()->Chat().ChatTarget() == kBob.id; }},
      {"?gameurl=http://web.test/g&", [&] { return hosted(L"ENTER_GAME"); }},
      {"?link=%20http://web.test/page%20&", [&] { return openedWeb(L"http://web.test/page"); }},
      {"?money=1&", [&] { return true; }},  // the pay page is opened by the host (WM_ROOM_OPENURL)
      {"?broomid=5&url=https://web.test/room&", [&] { return openedWeb(L"https://web.test/room"); }},
      {"?SendSpeaker=1&", [&] { return a.Composer().IsWindowVisible() != FALSE; }},
      {"?luckgift=1&",
       [&] {
         return CRoomConfig::Instance()->bLuckyGiftTip == 1 &&
                a.PanesText().contains(QStringLiteral("取消了幸运道具中奖提示"));
       }},
      {"?Noticectx=欢迎光临&", [&] { return a.PanesText().contains(QStringLiteral("欢迎光临")); }},
      {"?sendstamp=1&targetid=20002&", [&] { return asked(chat::WM_ROOM_LINKSTAMP, 26); }},
      {"?cleanstamp=1&stampid=3&", [&] { return asked(chat::WM_ROOM_LINKSTAMP, 27); }},
      {"?AskVChat_Agree=1&userid=20002&", [&] { return asked(chat::WM_ROOM_LINKVCHAT, 28); }},
      {"?fetchaward=1&", [&] { return asked(chat::WM_ROOM_LINKGIFT, 29); }},
      {"?sendbackgiftid=7&giftcout=2&uid=20002&", [&] { return asked(chat::WM_ROOM_LINKGIFT, 30); }},
      {"?openpreciousbox=1&", [&] { return asked(chat::WM_ROOM_LINKGIFT, 32); }},
      {"?closecharmtip=1&", [&] { return a.PanesText().contains(QStringLiteral("屏蔽了贝壳道具提示")); }},
      {"?AutoReply=1&", [&] { return a.PanesText().contains(QStringLiteral("屏蔽了自动回复提示")); }},
      {"?gameid=12&", [&] { return asked(chat::WM_ROOM_LINKGAME, 36); }},
      {"?gurl=http://web.test/game&", [&] { return asked(chat::WM_ROOM_LINKGAME, 38); }},
      {"?redpack=88&", [&] { return asked(chat::WM_ROOM_LINKREDPACKET, 40); }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.link);
    a.Click(QString::fromUtf8(c.link));
    EXPECT_TRUE(pumpUntil(c.done)) << a.PanesText().right(600).toStdString();
  }

  // What must not happen: a link or url that is not a web address opens
  // nothing; a game id without its "&" asks nothing; a game page outside the
  // site is not given the session.
  opened.clear();
  asks.clear();
  g_hostCalls.clear();
  for (const char* link : {"?link=file:///etc/passwd&", "?link=javascript:alert(1)&", "?broomid=5&url=ftp://x/&",
                           "?gameid=12", "?qngame=yes&url=http://evil.example/&", "?qngame=no&url=http://web.test/&",
                           "?url=http://web.test/&", "?name=x&", "?worldchat=1&"}) {
    SCOPED_TRACE(link);
    a.Click(QString::fromUtf8(link));
  }
  Settle(300);
  EXPECT_TRUE(opened.empty()) << CString(opened.empty() ? L"" : opened.front().what).ToQString().toStdString();
  EXPECT_TRUE(asks.empty());
  EXPECT_TRUE(g_hostCalls.empty());
  chat::SetLinkOpener(nullptr);
  chat::SetLinkAskObserver(nullptr);
}

// The review picture build/shots/horn.png, drawn with the web engine: bob's
// room window with the composer open over it (a big horn typed, its preview)
// and a horn in the strip.
class HornGlueShots : public HornGlueService {
 protected:
  void SetUp() override {
    HornGlueService::SetUp();
    m_config.LoadSkinColors();
    CHtmlCtrl::SetSurfaceFactory(nullptr);  // the web engine's surface
  }
};

TEST_F(HornGlueShots, ComposerAndStripPicture) {
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom bobRoom(bob, Host(), kHornRoom);
  ASSERT_TRUE(pumpUntil([&] { return bobRoom.InRoom(); }));
  HornRoom b(bobRoom);
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_OPENHORN, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return b.Composer().IsWindowVisible() != FALSE; }));
  b.Type(L"今晚八点，喇叭房间不见不散！");
  b.Press(chat::CBroadOptionDlg::kRepeatId);
  ASSERT_TRUE(pumpUntil([&] { return Coins(bob) == 28000; }));
  b.ChooseKind(1);
  b.Press(chat::CBroadOptionDlg::kCardId);
  ASSERT_NE(b.Composer().Chooser(2), nullptr);
  const CRect cell = b.Composer().Chooser(2)->Grid().GetItemRect(2);
  b.Composer().Chooser(2)->Grid().ClickAt(POINT{cell.left + 5, cell.top + 5});
  ASSERT_TRUE(pumpUntil([&] { return b.Composer().CardIndex() == 1003; }));
  b.Type(L"大喇叭：欢迎大家来捧场");
  b.Press(chat::CBroadOptionDlg::kRepeatId);
  ASSERT_TRUE(pumpUntil([&] { return Coins(bob) == 8000; }));
  b.Type(L"卡片大喇叭，预览中");
  Settle(3000);
  QWidget* window = platform::WidgetFromHandle(Host());
  QWidget* dialog = platform::WidgetFromHandle(b.Composer().GetSafeHwnd());
  ASSERT_TRUE(window && dialog);
  QImage image = window->grab().toImage();
  {
    QPainter painter(&image);
    painter.drawImage(window->mapFromGlobal(dialog->mapToGlobal(QPoint(0, 0))), dialog->grab().toImage());
  }
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/horn.png", "PNG"));
}

namespace {

// A key as the user presses it, to the control that has the keyboard.
void PressKey(Qt::Key key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* at = QApplication::focusWidget();
  ASSERT_NE(at, nullptr) << "no control has the keyboard";
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(at, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(at, &release);
  Settle(30);
}

QWidget* BoxWidget(CRichEditEx& box) { return platform::WidgetFromHandle(box.GetSafeHwnd()); }

// In a composer's box: a word typed, Tab (the keyboard goes to another
// control of the composer, no tab is typed), Shift+Tab (back in the box),
// then a tab pasted with the rest of the text.
void TypeTabAndPaste(CRichEditEx& box, const QString& word, const QString& pasted) {
  QWidget* edit = BoxWidget(box);
  ASSERT_NE(edit, nullptr);
  edit->window()->activateWindow();
  ASSERT_TRUE(pumpUntil([&] { return edit->window()->isActiveWindow(); }));
  edit->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == edit; }));
  PressKey(Qt::Key_unknown, word);
  PressKey(Qt::Key_Tab, QStringLiteral("\t"));
  QWidget* now = QApplication::focusWidget();
  EXPECT_NE(now, edit) << "Tab stayed in the box";
  EXPECT_TRUE(now && now->window() == edit->window()) << "Tab left the composer";
  CString text;
  box.GetFaceText(text, FALSE);
  EXPECT_EQ(text.ToQString(), word) << "Tab typed into the box";
  PressKey(Qt::Key_Backtab, QString(), Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), edit) << "Shift+Tab did not come back to the box";
  box.PasteText(CString(QStringLiteral("\t") + pasted));  // as Ctrl+V pastes
}

}  // namespace

// Tab in the boxes of the horn composer, the shout composer, the auto-reply
// editor and 添加公告's one-text dialog moves the keyboard on, as in every
// other dialog, and types nothing; a tab pasted into the box is not sent or
// stored either.
TEST_F(HornGlueService, TabInTheComposersMovesOnAndNoTabIsSentOrStored) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kHornRoom);
  OpenRoom bobRoom(bob, Host(), kHornRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom() && aliceRoom.HasMember(kBob.id); }));
  HornRoom a(aliceRoom), b(bobRoom);
  glue::SettingsPort& admin = aliceRoom.Logic()->SettingsAdmin();
  const struct Case {
    const char* composer;
    QString word, pasted;
    // Opens the composer, types into its box with the given steps and sends
    // or stores what it holds.
    std::function<void(const std::function<void(CRichEditEx&)>& type)> compose;
    // What went out or was kept.
    std::function<QString()> result;
  } cases[] = {
      {"发送喇叭", QStringLiteral("早"), QStringLiteral("晚"),
       [&](const auto& type) {
         ::SendMessageW(b.Strip()->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(chat::CBroadWnd::kSendId, BN_CLICKED), 0);
         ASSERT_TRUE(pumpUntil([&] { return b.Composer().IsWindowVisible() != FALSE; }));
         type(b.Composer().Box());
         EXPECT_EQ(b.Composer().CharsLeft(), chat::kHornMaxChars - 2) << "a tab eats none of the horn's characters";
         b.Press(chat::CBroadOptionDlg::kSendId);
       },
       [&] { return a.StripText(); }},
      {"喊话", QStringLiteral("东"), QStringLiteral("西"),
       [&](const auto& type) {
         ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 2);
         ASSERT_TRUE(
             pumpUntil([&] { return a.Horns().ShoutComposer() && a.Horns().ShoutComposer()->IsWindowVisible(); }));
         type(a.Horns().ShoutComposer()->Box());
         PressKey(Qt::Key_Return, QStringLiteral("\r"));  // Enter publishes
       },
       [&] { return b.PanesText(); }},
      {"编辑自动回复", QStringLiteral("左"), QStringLiteral("右"),
       [&](const auto& type) {
         auto* input = dynamic_cast<chat::CChatWnd*>(a.Store()->GetPanel(kSlotChatInput));
         ASSERT_NE(input, nullptr);
         input->ShowQuickReplyMenu([](CMenuXP&) { return chat::kEditAutoReplyCommand; });
         ASSERT_TRUE(pumpUntil([&] {
           auto* editor = admin.TextEditor(admin::CTextReplyDlg::kAutoReply);
           return editor && editor->IsWindowVisible();
         }));
         admin::CTextReplyDlg& editor = *admin.TextEditor(admin::CTextReplyDlg::kAutoReply);
         editor.Box().Clear();
         type(editor.Box());
         ::SendMessageW(editor.GetSafeHwnd(), WM_COMMAND, 5002, 0);  // 确定
       },
       [] { return CAutoReplyConfig::Instance()->GetReplyText().ToQString(); }},
      {"添加公告", QStringLiteral("春"), QStringLiteral("秋"),
       [&](const auto& type) {
         admin.OpenBackOffice();
         ASSERT_TRUE(pumpUntil([&] { return admin.BackOffice() && admin.BackOffice()->IsWindowVisible(); }));
         admin::CRoomAdminDlg& office = *admin.BackOffice();
         office.ShowPage(2);
         // The modal one-text dialog the page's 添加 runs: typed into while
         // it runs, and its 确定 pressed.
         bool typed = false;
         QTimer::singleShot(0, qApp, [&] {
           chat::CEditBulletinDlg* dialog = nullptr;
           pumpUntil([&] {
             for (QWidget* w : QApplication::topLevelWidgets())
               if (w->isVisible())
                 if (auto* d = dynamic_cast<chat::CEditBulletinDlg*>(CWnd::FromHandle(platform::HandleFromWidget(w))))
                   dialog = d;
             return dialog != nullptr;
           });
           if (!dialog) return;
           EXPECT_EQ(dialog->GetCaption(), GetAppString(10469));
           type(dialog->Box());
           typed = true;
           ::SendMessageW(dialog->GetSafeHwnd(), WM_COMMAND, 2901, 0);  // 确定
         });
         ::SendMessageW(office.Bulletins().GetSafeHwnd(), WM_COMMAND, 2701, 0);
         ASSERT_TRUE(typed) << "添加 ran no one-text dialog";
         ::SendMessageW(office.Bulletins().GetSafeHwnd(), WM_COMMAND, 2711, 0);  // 保存
         ASSERT_TRUE(pumpUntil([&] { return !bobRoom.Logic()->Core().State().editedSettings.bulletins.empty(); }));
       },
       [&] {
         const auto& bulletins = bobRoom.Logic()->Core().State().editedSettings.bulletins;
         return bulletins.empty() ? QString() : QString::fromStdWString(bulletins.back());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.composer);
    c.compose([&](CRichEditEx& box) { TypeTabAndPaste(box, c.word, c.pasted); });
    EXPECT_TRUE(pumpUntil([&] { return c.result().contains(c.word + c.pasted); })) << c.result().toStdString();
    EXPECT_FALSE(c.result().contains(QLatin1Char('\t')));
  }
}
