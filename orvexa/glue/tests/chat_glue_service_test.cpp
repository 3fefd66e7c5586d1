// The room's chat through the real room windows and their glue against the
// local service: two members in two real room windows whisper both ways
// (chosen by a link in the pane and by the member list's message, the
// whisper box ticked), a third member in a bare session hears neither
// whisper; a face chosen in the picker reaches the input and leaves with
// the line; the colour the font bar posts reaches the input and the sent
// line; the chat panels' other messages reach their handlers.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QApplication>
#include <QColorDialog>
#include <QTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>

#include "RoomGlueFixture.h"
#include "common/PulseServer.h"
#include "glue/GlueAdmin.h"
#include "glue/GlueChat.h"
#include "MenuXP.h"
#include <FlashMgr.h>
#include "RoomTestHome.h"
#include "chat/BroadWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatMessages.h"
#include "chat/FacePicker.h"
#include "chat/FontBar.h"
#include "chat/ToolBar.h"
#include "OptionWnd.h"
#include "SkinSlider.h"
#include <audio/AudioConfig.h>
#include "core/AppConfig.h"
#include "room/MemberOrder.h"
#include "wnd/AutoReplyConfig.h"
#include "wnd/RoomConfig.h"

#include <QLabel>

#include <platform/kernel_widget.h>
#include <platform/messages.h>
#include <platform/unicode.h>
#include <proto/ChatRichText.h>

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr int kChatRoom = 5008;
constexpr TestAccount kCarol{20003, "carol", "caroline"};

// Alice and bob may whisper (room level 300: a VIP level); carol is a
// registered member; the room is of the horizontal layout, with the
// secondary pane that holds the private view.
std::string ChatSeed() {
  std::string seed = testSeed();
  const std::string bob = R"({"id": 20002, "account": "bob", "nickname": "小波", )";
  seed.replace(seed.find(bob), bob.size(),
               R"({"id": 20002, "account": "bob", "nickname": "小波", "level": 300, "coins": 100000, )");
  const std::string accountsEnd = R"("}],
  "guests")";
  seed.replace(seed.find(accountsEnd), accountsEnd.size(),
               std::string(R"("},
    {"id": 20003, "account": "carol", "nickname": "卡罗尔", "password_md5": ")") +
                   md5Hex(kCarol.password) + R"("}],
  "guests")");
  const std::string anchor = R"("password": "8888"})";
  seed.insert(seed.find(anchor) + anchor.size(), R"(,
    {"id": 5008, "name": "悄悄话房间", "server": 7, "style": 1})");
  return seed;
}

QString PaneText(chat::CChatPane& pane) {
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(pane.GetSurface());
  return surface ? surface->Lines().join("\n") : QString();
}

struct ChatRoom {
  explicit ChatRoom(OpenRoom& room) : room(room) {}
  UIStore* Store() const { return room.room->GetUIStore(); }
  chat::CToolBarWnd* ToolBar() const { return dynamic_cast<chat::CToolBarWnd*>(Store()->GetPanel(kSlotToolBar)); }
  chat::CChatWnd* Input() const { return dynamic_cast<chat::CChatWnd*>(Store()->GetPanel(kSlotChatInput)); }
  chat::CWndChatBottom* Bottom() const {
    return dynamic_cast<chat::CWndChatBottom*>(Store()->GetPanel(kSlotSecondaryPane));
  }
  chat::CHtmlFilterlWndH* Public() const {
    return dynamic_cast<chat::CHtmlFilterlWndH*>(Store()->GetPanel(kSlotPublicView));
  }
  HWND Hwnd() const { return room.room->GetRoomHwnd(); }
  QString PrivateText() const { return PaneText(Bottom()->PrivateView()); }
  QString FullText() const { return PaneText(Bottom()->FullView()); }
  // Ticks 悄悄话 as a click on the check box of the tool bar does.
  void TickWhisper() const {
    const HWND bar = ToolBar()->GetSafeHwnd();
    ::SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 12));
    ::SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(100, 12));
  }
  OpenRoom& room;
};

// Lets the windows run for a while.
void Settle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DeliverPostedMessages();
  }
}

// The next chat line `member` hears; its sender 0 when none came.
MSG_KTV_MESSEGE_REQ NextLine(BareMember& member) {
  const Received r = member.session->waitFor(E_MSG_KTV_MESSEGE_REQ);
  return r.type == static_cast<std::uint32_t>(E_MSG_KTV_MESSEGE_REQ) ? r.as<MSG_KTV_MESSEGE_REQ>()
                                                                     : MSG_KTV_MESSEGE_REQ{};
}

// `member` (whose id is `senderId`) sends a big horn to the room; the
// server's answer code.
int SendHorn(BareMember& member, std::int64_t senderId) {
  chat::ChatMessage horn;
  horn.senderId = senderId;
  horn.kind = chat::kChatBigHorn;
  horn.targetId = 1;
  horn.text = L"喇叭：大家好";
  MSG_KTV_MESSEGE_REQ record;
  horn.ToRecord(&record);
  return member.session->ask(E_MSG_KTV_MESSEGE_REQ, record).result;
}

class ChatGlueService : public GlueServiceTest {
 protected:
  ChatGlueService() : GlueServiceTest(ChatSeed()) {}
};

}  // namespace

TEST_F(ChatGlueService, WhispersBothWaysFacesColourAndLinksThroughTheRealRoomWindows) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  LobbyMember carol(service, kCarol, L"卡罗尔");
  OpenRoom aliceRoom(alice, Host(), kChatRoom);
  OpenRoom bobRoom(bob, Host(), kChatRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  ChatRoom a(aliceRoom), b(bobRoom);
  ASSERT_TRUE(a.ToolBar() && a.Input() && a.Bottom() && b.ToolBar() && b.Input() && b.Bottom());
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom(); }));
  BareMember third(carol, kChatRoom);
  ASSERT_TRUE(pumpUntil(
      [&] { return aliceRoom.HasMember(kBob.id) && aliceRoom.HasMember(kCarol.id) && bobRoom.HasMember(kAlice.id); }));
  // After the login answer the tool bar shows the own (visible) state:
  // "大家" is offered and the whisper box is clear.
  EXPECT_EQ(a.ToolBar()->GetChatTarget(), -1);
  EXPECT_FALSE(a.ToolBar()->IsWhisper());

  // Bob speaks; alice clicks his name in her public pane: the link reaches
  // her room window, which makes bob her chat target.
  ASSERT_TRUE(b.Input()->SendInput(L"大家好"));
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.PublicHas(QStringLiteral("大家好")); }));
  auto* publicSurface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(a.Public()->PublicPane().GetSurface());
  ASSERT_NE(publicSurface, nullptr);
  publicSurface->Click(QUrl(QStringLiteral("?userid=20002&nick=%E5%B0%8F%E6%B3%A2&")));
  ASSERT_TRUE(pumpUntil([&] { return a.ToolBar()->GetChatTarget() == kBob.id; }))
      << "the pane's link reached the room and chose the target";
  (void)NextLine(third);  // carol heard bob's public line

  // Alice ticks 悄悄话 and whispers: bob sees a whisper, carol nothing.
  a.TickWhisper();
  ASSERT_TRUE(a.ToolBar()->IsWhisper());
  ASSERT_TRUE(a.Input()->SendInput(L"只对你说"));
  ASSERT_TRUE(pumpUntil([&] { return b.PrivateText().contains(QStringLiteral("只对你说")); }))
      << b.FullText().toStdString();
  EXPECT_TRUE(b.PrivateText().contains(QStringLiteral("qiaoqiao"))) << "shown as a whisper";
  EXPECT_FALSE(bobRoom.PublicHas(QStringLiteral("只对你说")));

  // Alice hides her private view; bob answers: the member list's choice
  // (use 2) makes alice his target, and his whisper brings alice's tool bar
  // its notice through her second pane's own post (1192).
  ASSERT_TRUE(a.Bottom()->Model().PrivateShown());
  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 8);
  ASSERT_TRUE(pumpUntil([&] { return !a.Bottom()->Model().PrivateShown(); }));
  EXPECT_FALSE(a.ToolBar()->Tip().IsTipVisible());
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_SELECTUSER, 2, static_cast<LPARAM>(kAlice.id));
  ASSERT_TRUE(pumpUntil([&] { return b.ToolBar()->GetChatTarget() == kAlice.id; }));
  b.TickWhisper();
  ASSERT_TRUE(b.Input()->SendInput(L"收到了"));
  ASSERT_TRUE(pumpUntil([&] { return a.PrivateText().contains(QStringLiteral("收到了")); }));
  EXPECT_TRUE(a.PrivateText().contains(QStringLiteral("qiaoqiao")));
  ASSERT_TRUE(pumpUntil([&] { return a.ToolBar()->Tip().IsTipVisible(); })) << "the new whisper's notice";
  ASSERT_NE(a.ToolBar()->Tip().TextLabel(), nullptr);
  EXPECT_EQ(a.ToolBar()->Tip().TextLabel()->text(), QStringLiteral("您有新的悄悄话，点击查看"));
  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 8);
  ASSERT_TRUE(pumpUntil([&] { return a.Bottom()->Model().PrivateShown() && !a.ToolBar()->Tip().IsTipVisible(); }));

  // A public line after both whispers is the next thing carol hears.
  b.TickWhisper();
  ASSERT_FALSE(b.ToolBar()->IsWhisper());
  ASSERT_TRUE(b.Input()->SendInput(L"给大家的话"));
  const MSG_KTV_MESSEGE_REQ carolHeard = NextLine(third);
  EXPECT_EQ(carolHeard.senderId, kBob.id);
  EXPECT_EQ(carolHeard.kind, 0u);
  EXPECT_NE(carolHeard.message.find(u"给大家的话"), std::u16string::npos) << "no whisper reached carol before it";

  // A face chosen in alice's picker reaches her input and leaves with the line.
  chat::CToolBarWnd& tools = *a.ToolBar();
  ASSERT_TRUE(pumpUntil([&] { return tools.FacePicker().GetSafeHwnd() && tools.FacePicker().IsLoaded(); }))
      << "the picker read the installed faces";
  tools.OpenFacePicker();
  ASSERT_TRUE(pumpUntil([&] { return !tools.FacePicker().Page().Faces().empty(); }));
  ASSERT_TRUE(tools.FacePicker().Page().ClickAt(CPoint(15, 15)));
  ASSERT_TRUE(pumpUntil([&] { return a.Input()->GetInputText().Find(L"[/") >= 0; }))
      << "WM_ROOM_INSERTFACE reached the input";
  const CString faceCode = a.Input()->GetInputText();

  // The font bar's colour button opens the colour dialog; the chosen colour
  // reaches the input and the room settings.
  auto* fontBar = dynamic_cast<chat::CFontWnd*>(a.Store()->GetPanel(kSlotFontBar));
  ASSERT_NE(fontBar, nullptr);
  QTimer answer;
  bool dialogSeen = false;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QColorDialog*>(w); dialog && dialog->isVisible()) {
        dialogSeen = true;
        dialog->setCurrentColor(QColor(0xD0, 0x10, 0x20));
        dialog->accept();
      }
  });
  answer.start(20);
  ::SendMessageW(fontBar->GetSafeHwnd(), WM_COMMAND, 1204, 0);
  answer.stop();
  EXPECT_TRUE(dialogSeen) << "the colour button opened the colour dialog";
  ASSERT_TRUE(
      pumpUntil([&] { return CRoomConfig::Instance()->m_chatFont.color == static_cast<int>(RGB(0xD0, 0x10, 0x20)); }));
  a.TickWhisper();  // back to public lines, which carol hears
  ASSERT_FALSE(a.ToolBar()->IsWhisper());
  a.Input()->SendFromBox();
  EXPECT_TRUE(a.Input()->GetInputText().IsEmpty()) << "the line left";
  MSG_KTV_MESSEGE_REQ heard;
  for (int i = 0; i < 4 && heard.senderId != kAlice.id; ++i) heard = NextLine(third);
  ASSERT_EQ(heard.senderId, kAlice.id);
  const std::wstring text = platform::FromU16(heard.message);
  EXPECT_NE(text.find(faceCode.str()), std::wstring::npos) << "the face code left with the line";
  LOGFONTW font{};
  COLORREF colour = 0;
  ParseChatFont(CString(text), &font, &colour);
  EXPECT_EQ(colour, RGB(0xD0, 0x10, 0x20)) << "the chosen colour left with the line";
  EXPECT_TRUE(pumpUntil([&] { return b.FullText().contains(QStringLiteral("ktvres/face/")); }))
      << "bob's pane shows the face's picture\n"
      << b.FullText().toStdString();
}

// The chat panels' messages to the room window have their handlers: the
// font bar toggled, the private view toggled and its notice, the two-window
// mode written back, the recent faces hidden on 32962.
TEST_F(ChatGlueService, TheChatPanelsMessagesReachTheirHandlers) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_NE(room.room, nullptr);
  ChatRoom a(room);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  ILayoutBase* layout = room.room->GetLayout();
  ASSERT_NE(layout, nullptr);
  EXPECT_GT(room.Logic()->Chat().ColorWords().Size(), 0u) << "the installed colour words were read";

  // 1503: the font bar shows (and the layout makes room for it).
  CWnd* fonts = a.Store()->GetPanel(kSlotFontBar);
  ASSERT_NE(fonts, nullptr);
  ::SendMessageW(a.ToolBar()->GetSafeHwnd(), WM_COMMAND, 1503, 0);
  CRect shown;
  EXPECT_TRUE(pumpUntil([&] {
    fonts->GetWindowRect(&shown);
    return shown.Height() > 0;
  })) << "the layout gave the font bar its place";
  auto* fontBar = dynamic_cast<chat::CFontWnd*>(fonts);
  ASSERT_NE(fontBar, nullptr);
  EXPECT_EQ(fontBar->SizeList().GetCurSel(), chat::FontSizeIndexOfHeight(CRoomConfig::Instance()->m_chatFont.height))
      << "the bar shows the chat font's size";

  // The whisper strip: the private view hides; a new private line then
  // brings the tool bar's notice, opening the view takes it down.
  ASSERT_TRUE(a.Bottom()->Model().PrivateShown());
  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 8);
  ASSERT_TRUE(pumpUntil([&] { return !a.Bottom()->Model().PrivateShown(); }));
  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_NEWBOTTOMLINE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return a.ToolBar()->Tip().IsTipVisible(); }));
  ASSERT_NE(a.ToolBar()->Tip().TextLabel(), nullptr);
  EXPECT_EQ(a.ToolBar()->Tip().TextLabel()->text(), QStringLiteral("您有新的悄悄话，点击查看"));
  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SETTINGSMENU, 0, 8);
  ASSERT_TRUE(pumpUntil([&] { return a.Bottom()->Model().PrivateShown() && !a.ToolBar()->Tip().IsTipVisible(); }));

  // Menu 1131 of the public view flips the two-window mode; the room writes it.
  const int before = CRoomConfig::Instance()->bTwoChatWndMode;
  a.Public()->UpdateRoomMenu([](CMenuXP&) { return 1131u; });
  ASSERT_TRUE(pumpUntil([&] { return CRoomConfig::Instance()->bTwoChatWndMode != before; }));

  // 32962 from the recent faces: the pop-up is hidden.
  chat::CUsedFaceDlg& recent = a.ToolBar()->RecentFaces();
  ASSERT_TRUE(pumpUntil([&] { return recent.GetSafeHwnd() != nullptr; }));
  recent.ShowWindow(SW_SHOW);
  ::PostMessageW(a.Hwnd(), WM_COMMAND, chat::kHideRecentFacesCommand, reinterpret_cast<LPARAM>(recent.GetSafeHwnd()));
  ASSERT_TRUE(pumpUntil([&] { return !recent.IsWindowVisible(); }));

  // The tool bar's tip: the buy-VIP area is a tool of its own (id 1), the
  // private-chat button a tool without text.
  const auto& tools = a.ToolBar()->Tip().Rules().tools();
  const auto buyVip = std::find_if(tools.begin(), tools.end(),
                                   [&](const auto& t) { return t.owner == a.ToolBar()->GetSafeHwnd() && t.id == 1u; });
  ASSERT_NE(buyVip, tools.end());
  EXPECT_EQ(buyVip->text, CString(L"充值、购买VIP"));
  CRect bar;
  a.ToolBar()->GetClientRect(&bar);
  EXPECT_EQ(buyVip->rect.right - buyVip->rect.left, 90);
  EXPECT_EQ(buyVip->rect.left, bar.right - 92) << "moved with the tool bar's layout";
  EXPECT_TRUE(std::any_of(tools.begin(), tools.end(), [&](const auto& t) {
    return t.owner == a.Bottom()->PrivateButton().GetSafeHwnd() && t.text.IsEmpty();
  }));

  // The quick-reply menu: the switch is the saved automatic-reply flag; the
  // auto-reply editor opens and saves to its file; the phrase editor opens.
  chat::QuickReplySwitch::ResetForTests();
  const int flag = CAutoReplyConfig::Instance()->m_flag;
  a.Input()->ShowQuickReplyMenu([](CMenuXP&) { return chat::kAutoReplySwitchCommand; });
  EXPECT_NE(CAutoReplyConfig::Instance()->m_flag, flag);
  EXPECT_TRUE(QFileInfo::exists(UserFilePath(L"20001", L"AutoReply.xml").ToQString())) << "the flag was written";
  a.Input()->ShowQuickReplyMenu([](CMenuXP&) { return chat::kEditAutoReplyCommand; });
  a.Input()->ShowQuickReplyMenu([](CMenuXP&) { return chat::kEditAutoReplyCommand; });
  glue::SettingsPort& admin = a.room.Logic()->SettingsAdmin();
  ASSERT_TRUE(pumpUntil([&] {
    auto* editor = admin.TextEditor(admin::CTextReplyDlg::kAutoReply);
    return editor && editor->IsWindowVisible();
  })) << "the auto-reply editor opens from the menu";
  admin::CTextReplyDlg& editor = *admin.TextEditor(admin::CTextReplyDlg::kAutoReply);
  EXPECT_NE(dynamic_cast<admin::CReplyDlg*>(&editor), nullptr) << "the auto-reply editor's own class";
  ::SendMessageW(editor.GetSafeHwnd(), WM_COMMAND, 5001, 0);
  EXPECT_TRUE(editor.Faces().IsWindowVisible()) << "the face button shows the editor's face picker";
  ::SendMessageW(editor.GetSafeHwnd(), WM_COMMAND, 5001, 0);
  EXPECT_FALSE(editor.Faces().IsWindowVisible());
  // 107 characters with a face code are refused; the editor stays open.
  editor.Box().Clear();
  editor.Box().AppendText(CString(L"[/12]") + CString(std::wstring(102, L'长').c_str()), FALSE);
  EXPECT_FALSE(editor.Save());
  EXPECT_EQ(editor.Warning(), GetAppString(10456));
  EXPECT_TRUE(editor.IsWindowVisible());
  editor.Box().Clear();
  editor.Box().AppendText(L"稍后回来[/12]", FALSE);
  EXPECT_TRUE(editor.Save());
  EXPECT_FALSE(editor.IsWindowVisible());
  EXPECT_EQ(CAutoReplyConfig::Instance()->GetReplyText(), CString(L"稍后回来[/12]")) << "the room uses it at once";
  CAutoReplyConfig reread;
  ASSERT_TRUE(reread.Load(UserFilePath(L"20001", L"AutoReply.xml")));
  EXPECT_EQ(reread.GetReplyText(), CString(L"稍后回来[/12]")) << "and the file holds it";
  a.Input()->ShowQuickReplyMenu([](CMenuXP&) { return chat::kEditPhrasesCommand; });
  EXPECT_TRUE(pumpUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && dynamic_cast<chat::CEditChatDlg*>(CWnd::FromHandle(platform::HandleFromWidget(w))))
        return true;
    return false;
  })) << "the phrase editor is shown";

  // The stop link of an automatic reply (?AutoReply) reaches the room: later
  // automatic replies stay hidden and the room says so.
  platform::PostMessageOwned(a.Hwnd(), chat::WM_ROOM_CHATLINK, 34, std::make_unique<CString>(L"AutoReply=1&"));
  ASSERT_TRUE(pumpUntil([&] { return a.FullText().contains(QStringLiteral("您屏蔽了自动回复提示")); }));
}

// The automatic reply of the own user's AutoReply.xml answers a whisper
// through the room's session; a member in the blocked set gets the blocking
// notice instead, and the own user sees no line of theirs.
TEST_F(ChatGlueService, TheAutoReplyFileAnswersAWhisperAndTheBlockedSetRefuses) {
  {
    std::ofstream file(UserFilePath(L"20001", L"AutoReply.xml").ToQString().toStdString());
    file << R"(<reply><context text="我现在不在，稍后回复"/><AutoReply Flag="1"/></reply>)";
  }
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_NE(room.room, nullptr);
  ChatRoom a(room);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  EXPECT_EQ(room.Logic()->Chat().AutoReplyText(), CString(L"我现在不在，稍后回复")) << "loaded at the login answer";

  other.Say(L"在吗？", kAlice.id);
  MSG_KTV_MESSEGE_REQ heard;
  for (int i = 0; i < 4 && heard.senderId != kAlice.id; ++i) heard = NextLine(other);
  ASSERT_EQ(heard.senderId, kAlice.id) << "the automatic reply came back";
  const chat::ChatMessage reply = chat::ChatMessage::FromRecord(heard);
  EXPECT_EQ(reply.kind, chat::kChatAddressed);
  EXPECT_EQ(reply.targetId, kBob.id);
  EXPECT_NE(reply.text.Find(L"我现在不在，稍后回复"), -1);
  ASSERT_FALSE(reply.extras.empty());
  EXPECT_EQ(reply.extras.front().first, CString(L"autoreply"));
  ASSERT_TRUE(pumpUntil([&] { return a.PrivateText().contains(QStringLiteral("在吗")); }));

  room.Logic()->Chat().SetChatBlocked(kBob.id, true);
  other.Say(L"还在吗？", kAlice.id);
  heard = MSG_KTV_MESSEGE_REQ{};
  for (int i = 0; i < 4 && heard.senderId != kAlice.id; ++i) heard = NextLine(other);
  ASSERT_EQ(heard.senderId, kAlice.id);
  EXPECT_NE(heard.message.find(u"已屏蔽对你的聊天"), std::u16string::npos);
  Settle(200);
  EXPECT_FALSE(a.PrivateText().contains(QStringLiteral("还在吗"))) << "no line of a blocked member";
}

// A horn heard in the room plays the site's "sound/msg.wav" through the
// room's sound player.
TEST_F(ChatGlueService, AHornPlaysTheSitesSound) {
  struct RecordingSound : IEffectSound {
    std::vector<std::wstring> played;
    void Stop() override {}
    void PlayAsync(const std::wstring& file) override { played.push_back(file); }
  };
  QTemporaryDir site;
  ASSERT_TRUE(QDir(site.path()).mkpath("sound"));
  QFile wav(site.path() + "/sound/msg.wav");
  ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
  wav.write("RIFF");
  wav.close();
  m_config.m_strSiteFolder = CString(site.path() + "/");
  auto sound = std::make_shared<RecordingSound>();
  glue::SetRoomSoundPlayer(sound);

  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  ASSERT_EQ(SendHorn(other, kBob.id), 0);
  EXPECT_TRUE(pumpUntil([&] { return !sound->played.empty(); }));
  glue::SetRoomSoundPlayer(nullptr);
  ASSERT_FALSE(sound->played.empty());
  EXPECT_EQ(QDir::cleanPath(QString::fromStdWString(sound->played.front())), site.path() + "/sound/msg.wav");
}

// After the login the site's in-room message shows as a system broadcast card
// (a horn line) with the skin's broadcast picture.
TEST_F(ChatGlueService, TheInRoomMessageShowsAsACardAfterLogin) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  alice.inRoomMessage = L"欢迎来到<b>悄悄话房间</b>";
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  ChatRoom chat(room);
  const auto shown = [&] {
    return PaneText(chat.Public()->PublicPane()) + "\n" + PaneText(chat.Public()->SecondPane()) + "\n" +
           chat.FullText();
  };
  ASSERT_TRUE(pumpUntil([&] { return shown().contains("sysbroad.gif"); })) << shown().toStdString();
  const QString text = shown();
  EXPECT_TRUE(text.contains(QString::fromWCharArray(L"欢迎来到<b>悄悄话房间</b>"))) << text.toStdString();
  EXPECT_TRUE(text.contains("/broad/sysbroad.gif"));
  EXPECT_TRUE(text.contains("file://"));
}

// Menu 1131 flips the two-window mode: the two views' tab pictures follow it,
// a guest is shown the registration tip, and a click on the tip has the host
// prompt the registration.
TEST_F(ChatGlueService, TheTwoWindowFlipSetsTheTabsAndShowsAGuestTheRegistrationTip) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  ChatRoom chat(room);
  chat::CRegistTipWnd& tip = chat.Public()->RegistTip();
  ASSERT_NE(tip.GetSafeHwnd(), nullptr);
  EXPECT_EQ(tip.Receiver(), chat.Hwnd()) << "the room took the view's posts over";
  const TUserData* own = room.room->GetOwnUser();
  ASSERT_NE(own, nullptr);
  const bool guest = own->lobbyLevelIndex == 0 || own->roomLevelIndex == 0;
  ASSERT_TRUE(guest) << "alice has no level in this seed";
  for (int flip = 0; flip < 2; ++flip) {
    SCOPED_TRACE(flip);
    const int before = CRoomConfig::Instance()->bTwoChatWndMode;
    chat.Public()->UpdateRoomMenu([](CMenuXP&) { return 1131u; });
    ASSERT_TRUE(pumpUntil([&] { return CRoomConfig::Instance()->bTwoChatWndMode != before; }));
    Settle(50);
    const bool two = CRoomConfig::Instance()->bTwoChatWndMode != 0;
    EXPECT_EQ(chat.Public()->TabPicture(), CString(two ? L"ChatRoomH/PrivateTab.bmp" : L"ChatRoomH/PublicTab.bmp"));
    EXPECT_EQ(chat.Bottom()->TabPicture(), CString(two ? L"ChatRoomH/PrivateTab2.bmp" : L"ChatRoomH/PrivateTab.bmp"));
    EXPECT_EQ(tip.IsWindowVisible() != FALSE, guest);
  }
  // A click on the tip: the room asks its host to prompt a guest.
  g_hostCalls.clear();
  ::SendMessageW(tip.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  Settle(50);
  const bool prompted = std::any_of(g_hostCalls.begin(), g_hostCalls.end(),
                                    [](const auto& call) { return call.first == L"PROMPT_VISITOR_REG"; });
  EXPECT_EQ(prompted, own->lobbyLevelIndex < 1);
  // A member with levels is never shown the tip.
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom bobRoom(bob, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return bobRoom.InRoom(); }));
  ChatRoom bobChat(bobRoom);
  const TUserData* bobOwn = bobRoom.room->GetOwnUser();
  ASSERT_NE(bobOwn, nullptr);
  if (bobOwn->lobbyLevelIndex != 0 && bobOwn->roomLevelIndex != 0) {
    bobChat.Public()->UpdateRoomMenu([](CMenuXP&) { return 1131u; });
    Settle(100);
    EXPECT_FALSE(bobChat.Public()->RegistTip().IsWindowVisible());
  }
}

// A horn heard in the room plays the site's msg.wav through the room's own
// WAV player into a real (private, silent) sound server: no stand-in.
TEST_F(ChatGlueService, AHornPlaysMsgWavThroughTheRoomsOwnPlayer) {
  if (!QFileInfo::exists("/usr/bin/pulseaudio")) GTEST_SKIP() << "pulseaudio is missing";
  setenv("MORVIA_MEDIA_NULL_AUDIO", "1", 1);  // the media library stays off the sound server
  testsupport::PulseServer pulse;
  ASSERT_TRUE(pulse.Start()) << "pulseaudio did not start: " << pulse.Log();
  // A short PCM WAV: 0.2 s of 8-bit silence at 8000 Hz, mono.
  QTemporaryDir site;
  ASSERT_TRUE(QDir(site.path()).mkpath("sound"));
  QFile wav(site.path() + "/sound/msg.wav");
  ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
  const quint32 samples = 1600;
  auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  wav.write("RIFF" + le32(36 + samples) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000) +
            le16(1) + le16(8) + "data" + le32(samples) + QByteArray(samples, '\x80'));
  wav.close();
  m_config.m_strSiteFolder = CString(site.path() + "/");
  glue::SetRoomSoundPlayer(nullptr);  // the room's own player, not an effect sound in its place

  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  WavSoundPlayer* player = room.Logic()->Sounds();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->ListedCount(), 0u);
  BareMember other(bob, kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));
  ASSERT_EQ(SendHorn(other, kBob.id), 0);
  ASSERT_TRUE(pumpUntil([&] { return player->IsInitialised() && player->ListedCount() > 0; }))
      << "the room's player was never asked to play";
  EXPECT_TRUE(player->WaitAllEnded(5000));
  EXPECT_EQ(player->BytesWritten(), samples) << "the whole sound went to the server";
  room.Close();
  pulse.Stop();
}

// The review pictures, drawn with the web engine's panes: alice's room window
// after a whisper each way (build/shots/whisper.png) and with the face picker
// open over it and a face in the input (build/shots/faces.png).
class ChatGlueShots : public ChatGlueService {
 protected:
  void SetUp() override {
    ChatGlueService::SetUp();
    m_config.LoadSkinColors();
    CHtmlCtrl::SetSurfaceFactory(nullptr);  // the web engine's surface
  }
};

namespace {

// Waits until the pane's page body holds `text` (the engine starts slowly).
bool PageShows(CHtmlCtrl& pane, const QString& text) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    auto body = std::make_shared<std::optional<CString>>();
    pane.GetBodyHtml([body](const CString& html) { *body = html; });
    while (!*body && std::chrono::steady_clock::now() < limit) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      platform::DeliverPostedMessages();
    }
    if (*body && (*body)->ToQString().contains(text)) return true;
  }
  return false;
}

// The window and, drawn over it at their places, the pop-ups given.
QImage Shot(QWidget* window, const std::vector<QWidget*>& popups) {
  QImage image = window->grab().toImage();
  QPainter painter(&image);
  for (QWidget* popup : popups)
    if (popup && popup->isVisible())
      painter.drawImage(window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab().toImage());
  return image;
}

}  // namespace

TEST_F(ChatGlueShots, WhisperAndFacePictures) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kChatRoom);
  ASSERT_TRUE(aliceRoom.room);
  CWnd bobHost;
  ASSERT_TRUE(bobHost.CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  OpenRoom bobRoom(bob, bobHost.GetSafeHwnd(), kChatRoom);
  ASSERT_TRUE(bobRoom.room);
  ChatRoom a(aliceRoom), b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom() && aliceRoom.HasMember(kBob.id); }));

  ::PostMessageW(a.Hwnd(), chat::WM_ROOM_SELECTUSER, 2, static_cast<LPARAM>(kBob.id));
  ::PostMessageW(b.Hwnd(), chat::WM_ROOM_SELECTUSER, 2, static_cast<LPARAM>(kAlice.id));
  ASSERT_TRUE(
      pumpUntil([&] { return a.ToolBar()->GetChatTarget() == kBob.id && b.ToolBar()->GetChatTarget() == kAlice.id; }));
  a.TickWhisper();
  b.TickWhisper();
  ASSERT_TRUE(b.Input()->SendInput(L"大家晚上好！"));  // whispered to alice
  ASSERT_TRUE(a.Input()->SendInput(L"悄悄告诉你：今晚八点开唱"));
  ASSERT_TRUE(PageShows(a.Bottom()->PrivateView(), QStringLiteral("今晚八点开唱")));
  ASSERT_TRUE(PageShows(a.Bottom()->PrivateView(), QStringLiteral("大家晚上好")));
  Settle(800);

  QWidget* window = platform::WidgetFromHandle(Host());
  ASSERT_NE(window, nullptr);
  const QString folder = QStringLiteral(MORVIA_SHOTS_DIR);
  QDir().mkpath(folder);
  EXPECT_TRUE(Shot(window, {}).save(folder + "/whisper.png", "PNG"));

  chat::CToolBarWnd& tools = *a.ToolBar();
  ASSERT_TRUE(pumpUntil([&] { return tools.FacePicker().GetSafeHwnd() && tools.FacePicker().IsLoaded(); }));
  tools.OpenFacePicker();
  ASSERT_TRUE(pumpUntil([&] { return !tools.FacePicker().Page().Faces().empty(); }));
  ASSERT_TRUE(tools.FacePicker().Page().ClickAt(CPoint(45, 15)));
  ASSERT_TRUE(pumpUntil([&] { return a.Input()->GetInputText().Find(L"[/") >= 0; }));
  tools.OpenFacePicker();  // shown again over the room for the picture
  Settle(500);
  EXPECT_TRUE(
      Shot(window, {platform::WidgetFromHandle(tools.FacePicker().GetSafeHwnd())}).save(folder + "/faces.png", "PNG"));
}

// Every message a chat panel posts to the room window (the panes, the input
// bar, the font bar, the tool bar and the face windows) has a handler in the
// room's logic. The tool menus 1-7 of WM_ROOM_SETTINGSMENU, the horn
// composer (WM_ROOM_OPENHORN), the pages (WM_ROOM_OPENURL), the lucky strip
// and the management commands 32828 and 52829 are the room window's own
// table's rows.
TEST_F(ChatGlueService, EveryMessageTheChatPanelsPostHasAHandler) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_NE(room.room, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  struct Posted {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Posted posted[] = {
      {"WM_ROOM_CHATLINK", chat::WM_ROOM_CHATLINK, 34, 0},
      {"WM_ROOM_INSERTFACE", chat::WM_ROOM_INSERTFACE, 0, 0},
      {"WM_ROOM_CHATFONT", chat::WM_ROOM_CHATFONT, 1, 0},
      {"WM_ROOM_SELECTUSER", chat::WM_ROOM_SELECTUSER, 2, static_cast<LPARAM>(kAlice.id)},
      {"WM_ROOM_TOGGLEFONTBAR", chat::WM_ROOM_TOGGLEFONTBAR, 0, 0},
      {"WM_ROOM_REENABLE", chat::WM_ROOM_REENABLE, 0, 0},
      {"WM_ROOM_SETTINGSMENU 8", chat::WM_ROOM_SETTINGSMENU, 0, 8},
      {"WM_ROOM_NEWBOTTOMLINE", chat::WM_ROOM_NEWBOTTOMLINE, 0, 0},
      {"WM_ROOM_RESOURCEBUSY", chat::WM_ROOM_RESOURCEBUSY, 0, 0},
      {"WM_ROOM_SHOWNOTICES", chat::WM_ROOM_SHOWNOTICES, 14, 0},
      {"WM_ROOM_SETONLINESTATE", chat::WM_ROOM_SETONLINESTATE, 1, 0},
      {"WM_ROOM_CHATTABS", chat::WM_ROOM_CHATTABS, 0, 0},
      {"WM_ROOM_RELOADENTERTIPS", chat::WM_ROOM_RELOADENTERTIPS, 0, 0},
      {"WM_ROOM_PROMPTAUTH", chat::WM_ROOM_PROMPTAUTH, 0, 0},
      {"WM_ROOM_OWNERCMD", chat::WM_ROOM_OWNERCMD, 0, 0},
      {"WM_ROOM_OPENGAMECENTER", chat::WM_ROOM_OPENGAMECENTER, 0, 0},
      {"WM_COMMAND 32962", WM_COMMAND, chat::kHideRecentFacesCommand, 0},
      {"MorviaResourceUpdateSucced", ::RegisterWindowMessageW(L"MorviaResourceUpdateSucced"), 0, 0},
  };
  for (const Posted& p : posted) {
    LRESULT result = 0;
    EXPECT_TRUE(room.Logic()->OnWindowMessage(p.message, p.wParam, p.lParam, &result)) << p.name << " has no handler";
  }
}

namespace {

// The colour-word menu's third word (recorded for the test).
UINT g_chosenColourWord = 0;
UINT ChooseThirdColourWord(CMenuXP& menu) {
  g_chosenColourWord = menu.GetMenuItemCount() > 2 ? menu.GetMenuItemID(2) : 0;
  return g_chosenColourWord;
}

// The colour-word id of a chat line's text, -1 when it carries none.
int ColourWordOf(const MSG_KTV_MESSEGE_REQ& line) {
  const std::wstring text = platform::FromU16(line.message);
  const size_t at = text.find(L"colorword=");
  return at == std::wstring::npos ? -1 : static_cast<int>(wcstol(text.c_str() + at + 10, nullptr, 10));
}

}  // namespace

// The tool bar's colour bar: its button (1510) sends a bar at once, its arrow
// (1511) offers the colour words and sends the one chosen, which later bars
// then repeat; the other members hear them and see the word's picture.
TEST_F(ChatGlueService, TheColourBarAndItsWordsReachTheOtherMembers) {
  LobbyMember bob(service, kBob, L"小波");
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember carol(service, kCarol, L"卡罗尔");
  OpenRoom bobRoom(bob, Host(), kChatRoom);
  OpenRoom aliceRoom(alice, Host(), kChatRoom);
  ASSERT_TRUE(bobRoom.room && aliceRoom.room);
  ChatRoom b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return bobRoom.InRoom() && aliceRoom.InRoom(); }));
  BareMember third(carol, kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return bobRoom.HasMember(kCarol.id) && bobRoom.HasMember(kAlice.id); }));
  const size_t words = bobRoom.Logic()->Chat().ColorWords().Size();
  ASSERT_GT(words, 2u) << "the installed colour words were read";

  // The button: a bar of some word goes out at once.
  ::SendMessageW(b.ToolBar()->GetSafeHwnd(), WM_COMMAND, 1510, 0);
  MSG_KTV_MESSEGE_REQ heard;
  for (int i = 0; i < 4 && heard.senderId != kBob.id; ++i) heard = NextLine(third);
  ASSERT_EQ(heard.senderId, kBob.id) << "no colour bar left";
  const int first = ColourWordOf(heard);
  const std::vector<chat::ColorWord> installed = bobRoom.Logic()->Chat().ColorWords().Words();
  EXPECT_TRUE(
      std::any_of(installed.begin(), installed.end(), [&](const chat::ColorWord& w) { return w.index == first; }))
      << "the bar names word " << first << ", which is not installed";
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.PublicHas(QStringLiteral("colorword/")); }))
      << "alice's pane shows the word's picture\n"
      << aliceRoom.PublicText().toStdString();

  // The arrow: the menu of the words; the third is chosen and sent.
  bobRoom.room->SetMenuChooser(&ChooseThirdColourWord);
  ::SendMessageW(b.ToolBar()->GetSafeHwnd(), WM_COMMAND, 1511, 0);
  ASSERT_TRUE(pumpUntil([&] { return g_chosenColourWord != 0; })) << "the colour-word menu did not open";
  heard = NextLine(third);
  EXPECT_EQ(heard.senderId, kBob.id);
  EXPECT_EQ(ColourWordOf(heard), static_cast<int>(g_chosenColourWord));
  EXPECT_EQ(bobRoom.Logic()->Chat().ColourWordChoice(), static_cast<int>(g_chosenColourWord));
  // The next bar repeats the choice.
  ::SendMessageW(b.ToolBar()->GetSafeHwnd(), WM_COMMAND, 1510, 0);
  heard = NextLine(third);
  EXPECT_EQ(ColourWordOf(heard), static_cast<int>(g_chosenColourWord));
  bobRoom.room->SetMenuChooser(nullptr);
}

TEST(ColourWords, ARandomBarNeverPicksWordZero) {
  for (unsigned seed : {0u, 1u, 7u, 12345u, 0xFFFFFFFFu}) {
    EXPECT_EQ(chat::RandomColourWord(0, seed), 1) << "no words: word 1";
    const int id = chat::RandomColourWord(5, seed);
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 5);
  }
}

// The enter-room tips shipped with the client, through the room's real
// callers: a login answer with members of every kind of level (the
// already-here lines at login) and members entering afterwards (the entry
// lines). Only the rich members (level indexes 14, 17, 22) have a title of
// their own (大亨, 超亨, 财主), named with the nickname escaped once; a star
// host, a registered member or a VIP is named by nobody's title.
TEST_F(ChatGlueService, EnterTipsNameTheTitleOfTheRichAndOfNobodyElse) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_NE(room.room, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  ASSERT_FALSE(room.Logic()->Chat().EnterTips().Tips().empty()) << "head/enterroomtip.xml was not found or read";
  ChatRoom r(room);
  auto text = [&]() -> QString {
    return PaneText(r.Public()->PublicPane()) + "\n" + PaneText(r.Public()->SecondPane()) + "\n" + r.FullText();
  };
  auto deliver = [&](std::uint32_t type, std::unique_ptr<records::MsgRecord> record) {
    auto env = std::make_unique<RvComEnvelope>();
    env->type = type;
    env->record = std::move(record);
    // As the room's own connection delivers it (others' are dropped).
    RvComSession* session = room.Logic()->Session();
    env->sessionGeneration = session->GetGeneration();
    env->transportGeneration = session->GetTransportGeneration();
    room.Logic()->Core().OnServerMessage(WM_RVCOM_MSG + type, std::move(env));
    Settle(50);
  };
  auto member = [](std::int64_t id, const std::u16string& nick, std::int32_t lobbyCode, std::uint32_t roomCode) {
    IE_USER u;
    u.userId = id;
    u.nickname = nick;
    u.levelCode = lobbyCode;
    u.roomLevelCode = roomCode;
    u.avatar = 3;
    return u;
  };
  struct Case {
    std::int64_t id;
    const char16_t* nick;
    std::int32_t lobbyCode;  // the second level index: 100 -> 1, 300 -> 7, 1000 -> 14 ...
    std::uint32_t roomCode;  // the level index: 1300 a deputy owner (a host)
    const char* line;        // the already-here line's words; none: no line
  };
  const Case present[] = {
      {30001, u"甲", 100, 100, nullptr},                               // a registered member
      {30002, u"乙", 150, 150, nullptr},                               // level index 2
      {30003, u"丙", 300, 1300, nullptr},                              // a one-star host
      {30004, u"Bo b&c", 1000, 1000, "大亨[Bo&nbsp;b&amp;c](30004)"},  // level index 14
      {30005, u"丁", 1100, 1100, "超亨[丁](30005)"},                   // 17
      {30006, u"戊", 1600, 1600, "财主[戊](30006)"},                   // 22
      {30007, u"己", 1750, 1750, nullptr},                             // 24
      {30008, u"庚", 300, 300, nullptr},                               // 7, no host
  };
  auto login = std::make_unique<MSG_KTV_LOGIN_RES>();
  login->userGroups.push_back({member(kAlice.id, u"爱丽丝", 300, 300)});
  for (const Case& c : present) login->userGroups[0].push_back(member(c.id, c.nick, c.lobbyCode, c.roomCode));
  deliver(MSG_KTV_LOGIN_RES::MSG_TYPE, std::move(login));
  const QString atLogin = text();
  const QStringList titles = {"大亨", "超亨", "财主", "富豪", "一星", "二星", "三星", "超主"};
  for (const Case& c : present) {
    const QString id = QStringLiteral("](%1)").arg(c.id);
    if (!c.line) {
      EXPECT_FALSE(atLogin.contains(id)) << c.id << ": no already-here line\n" << atLogin.toStdString();
      continue;
    }
    EXPECT_TRUE(atLogin.contains(QString::fromUtf8(c.line) + "</strong>")) << c.id << ": " << c.line << "\n"
                                                                           << atLogin.toStdString();
  }
  EXPECT_FALSE(atLogin.contains("&amp;amp;")) << "the nickname is escaped once";

  // Members entering: the entry line names each; no level gets an enter-tip
  // line of a title (a star id of 0 has no badge).
  const Case entering[] = {{30011, u"辛", 100, 100, nullptr},
                           {30012, u"壬", 1000, 1000, nullptr},
                           {30013, u"癸", 300, 1300, nullptr},
                           {30014, u"子", 150, 150, nullptr}};
  for (const Case& c : entering) {
    auto notify = std::make_unique<MSG_KTV_USER_NOTIFY>();
    notify->flag = 0;
    notify->users.push_back({member(c.id, c.nick, c.lobbyCode, c.roomCode)});
    deliver(MSG_KTV_USER_NOTIFY::MSG_TYPE, std::move(notify));
  }
  ASSERT_TRUE(pumpUntil([&] { return text().count(QStringLiteral("进入房间")) >= 4; })) << text().toStdString();
  const QString afterEntries = text();
  for (const Case& c : entering)
    EXPECT_TRUE(afterEntries.contains(QString::fromStdU16String(c.nick))) << c.id << "\n" << afterEntries.toStdString();
  for (const QString& title : titles)
    EXPECT_EQ(afterEntries.count(title), atLogin.count(title)) << title.toStdString() << "\n"
                                                               << afterEntries.toStdString();
}

// The option bar's two volume sliders start at the sound server's volumes
// and set them: the speaker's is the playback device's, the microphone's the
// recording device's own (a sound server has no microphone line on the
// playback side). Against a real, private sound server.
TEST_F(ChatGlueService, TheOptionBarsSlidersStartAtAndSetTheSoundServersVolumes) {
  if (!QFileInfo::exists("/usr/bin/pulseaudio")) GTEST_SKIP() << "pulseaudio is missing";
  setenv("MORVIA_MEDIA_NULL_AUDIO", "1", 1);  // the media library stays off the sound server
  testsupport::PulseServer pulse;
  ASSERT_TRUE(pulse.Start()) << "pulseaudio did not start: " << pulse.Log();
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  ASSERT_TRUE(mixer->OpenMixer(2, 0) && mixer->OpenMixer(1, 0));
  ASSERT_GE(mixer->GetMixerLineNUM(), 1);  // finds the recording device's lines
  ASSERT_EQ(mixer->SetLineVolume(2, 40, kMixerDestination), 1);
  ASSERT_TRUE(mixer->SetSrcLineVolume(1, 70, kMixerMicrophone));

  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  auto* bar = dynamic_cast<media::COptionWnd*>(room.room->GetUIStore()->GetPanel(kSlotOptionBar));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->SpeakerPanel().GetSafeHwnd() && bar->MicPanel().GetSafeHwnd());
  ASSERT_TRUE(pumpUntil([&] { return bar->SpeakerVolume() == 40 && bar->MicVolume() == 70; }))
      << "the bar starts at " << bar->SpeakerVolume() << " and " << bar->MicVolume();

  ::SendMessageW(bar->SpeakerPanel().GetSafeHwnd(), WM_SLIDER_POS, 1, 25);
  EXPECT_TRUE(pumpUntil([&] { return mixer->GetLineVolume(kMixerDestination) == 25; }))
      << "the speaker reads " << mixer->GetLineVolume(kMixerDestination);
  ::SendMessageW(bar->MicPanel().GetSafeHwnd(), WM_SLIDER_POS, 1, 55);
  EXPECT_TRUE(pumpUntil([&] { return mixer->GetSrcLineVolume(kMixerMicrophone) == 55; }))
      << "the microphone reads " << mixer->GetSrcLineVolume(kMixerMicrophone);
  room.Close();
  pulse.Stop();
}

// A saved snapshot gives its line, whose link opens the snapshot folder.
TEST_F(ChatGlueService, ASavedSnapshotShowsItsLine) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  ChatRoom a(room);
  ::PostMessageW(a.Hwnd(), WM_USER + 196, 0, 0);  // the media part's notice of a saved snapshot
  ASSERT_TRUE(pumpUntil([&] { return (room.PublicText() + a.FullText()).contains(QStringLiteral("拍照成功")); }))
      << (room.PublicText() + a.FullText()).toStdString();
  EXPECT_TRUE((room.PublicText() + a.FullText()).contains(QStringLiteral("?photo=1&")));
}

// The horn strip's auto-scroll button flips the setting "bChatBroad" and
// shows it: its tip names what the next click does.
TEST_F(ChatGlueService, TheHornStripsScrollButtonFlipsAutoScroll) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  auto* strip = dynamic_cast<chat::CBroadWnd*>(room.room->GetUIStore()->GetPanel(kSlotHornStrip));
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->ScrollButton().GetSafeHwnd()) << "the strip has no scroll button";
  CRoomConfig* config = CRoomConfig::Instance();
  const bool before = config->bChatBroad != 0;
  EXPECT_EQ(strip->ShownScrollSetting(), before);
  EXPECT_EQ(strip->ScrollButtonTip(), CString(before ? L"停止自动滚屏" : L"启用自动滚屏"));
  ::SendMessageW(strip->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(chat::CBroadWnd::kScrollId, BN_CLICKED), 0);
  ASSERT_TRUE(pumpUntil([&] { return (config->bChatBroad != 0) != before; })) << "the click did not flip the setting";
  EXPECT_EQ(strip->AutoScroll(), !before);
  EXPECT_EQ(strip->ShownScrollSetting(), !before);
  EXPECT_EQ(strip->ScrollButtonTip(), CString(!before ? L"停止自动滚屏" : L"启用自动滚屏"));
  ::SendMessageW(strip->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(chat::CBroadWnd::kScrollId, BN_CLICKED), 0);
  ASSERT_TRUE(pumpUntil([&] { return (config->bChatBroad != 0) == before; }));
  EXPECT_EQ(strip->ScrollButtonTip(), CString(before ? L"停止自动滚屏" : L"启用自动滚屏"));
}

// Alice chooses carol as her chat target; carol leaves: the box shows no
// target and a line is refused with "已经离开房间". Carol comes back: she is
// the target again, through the room's own enter notice, and the next line
// reaches her.
TEST_F(ChatGlueService, AChatTargetWhoLeftAndCameBackIsTheTargetAgain) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember carol(service, kCarol, L"卡罗尔");
  OpenRoom aliceRoom(alice, Host(), kChatRoom);
  ChatRoom a(aliceRoom);
  ASSERT_TRUE(a.ToolBar() && a.Input());
  auto away = std::make_unique<BareMember>(carol, kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && aliceRoom.HasMember(kCarol.id); }));
  const TUserData* chosen = aliceRoom.Logic()->Core().Users().Find(kCarol.id);
  ASSERT_NE(chosen, nullptr);
  a.ToolBar()->UpdateChatTarget(*chosen, true, true);
  ASSERT_EQ(a.ToolBar()->GetChatTarget(), kCarol.id);

  away.reset();
  ASSERT_TRUE(pumpUntil([&] { return !aliceRoom.HasMember(kCarol.id); }));
  EXPECT_EQ(a.ToolBar()->GetChatTarget(), -2) << "the box shows no target once she left";
  EXPECT_FALSE(a.Input()->SendInput(L"还在吗")) << "refused while she is away";

  BareMember back(carol, kChatRoom);
  ASSERT_TRUE(pumpUntil([&] { return a.ToolBar()->GetChatTarget() == kCarol.id; }))
      << "she came back: the target is hers again";
  ASSERT_TRUE(a.Input()->SendInput(L"欢迎回来"));
  const MSG_KTV_MESSEGE_REQ heard = NextLine(back);
  EXPECT_EQ(heard.senderId, kAlice.id);
  EXPECT_EQ(heard.targetId, kCarol.id) << "addressed to her";
}
