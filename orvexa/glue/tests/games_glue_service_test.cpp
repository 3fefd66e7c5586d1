// Songs and games through the real room windows and their glue against the
// local service: a host's song list edited in the song manager and read by
// another member's window (with the duplicate name refused), a game
// invitation accepted and one refused between two room windows, and the
// game plug-in loaded from the installation's folder, told its game room
// and taken down with the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <HtmlCtrl.h>

#include "RoomGlueFixture.h"
#include "chat/ChatPanes.h"
#include "chat/ToolBar.h"
#include "games/GameHost.h"
#include "games/GameWindows.h"
#include "games/WebDialogs.h"
#include "glue/GlueSongsGames.h"
#include "proto/GameInfoMap.h"
#include "songs/SongManagerDlg.h"

#include <platform/kernel_widget.h>
#include <platform/messages.h>

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr int kGameRoom = 5009;
// The plug-in stays loaded for the process's life once a test loaded it.
bool g_pluginLoaded = false;

// Bob is a one-star host (lobby level index 7), who keeps a song list.
std::string GamesSeed() {
  std::string seed = testSeed();
  const std::string bob = R"("nickname": "小波", )";
  seed.replace(seed.find(bob), bob.size(), bob + "\"level2\": " + std::to_string(GetLevelCodeOfIndex(7)) + ", ");
  // The shipped site's two games, as the lobby asks the service for them.
  const std::string games = R"("games": [{"name": "lucky", "title": "幸运转盘", "url": "{web}/lucky.html"}])";
  seed.replace(seed.find(games), games.size(),
               R"("games": [{"name": "lucky", "title": "幸运转盘", "url": "{web}/games/lucky.html", "id": 1},
    {"name": "dice", "title": "掷骰子", "url": "{web}/game/dice.html", "id": 2}])");
  const std::string anchor = R"("password": "8888"})";
  seed.insert(seed.find(anchor) + anchor.size(), R"(,
    {"id": 5009, "name": "游戏房间", "server": 7, "style": 1})");
  return seed;
}

QString PaneLines(chat::CChatPane& pane) {
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(pane.GetSurface());
  return surface ? surface->Lines().join("\n") : QString();
}

// A room's parent standing for the main frame: keeps the tip it is sent.
class TipHost : public CWnd {
 public:
  std::wstring tip;
  POINT at{};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER + 354 && wParam && lParam) {
      at = *reinterpret_cast<const POINT*>(wParam);
      tip = reinterpret_cast<const wchar_t*>(lParam);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

struct GameRoom {
  explicit GameRoom(OpenRoom& room) : room(room) {}
  glue::SongsGamesGlue& Parts() const {
    // The room logic's song and game parts, as the window's messages reach them.
    return *Glue();
  }
  glue::SongsGamesGlue* Glue() const;
  games::GameFeature& Games() const { return Parts().Games(); }
  // The prompt lines (type 13) of the second pane.
  QString Prompts() const {
    auto* bottom = dynamic_cast<chat::CWndChatBottom*>(room.room->GetUIStore()->GetPanel(kSlotSecondaryPane));
    return bottom ? PaneLines(bottom->FullView()) + PaneLines(bottom->PrivateView()) : QString();
  }
  OpenRoom& room;
};

}  // namespace

// The test reaches the logic's parts through a friend-free accessor: the
// room logic hands them out for tests.
glue::SongsGamesGlue* GameRoom::Glue() const { return room.Logic() ? room.Logic()->SongsGames() : nullptr; }

namespace {

class GamesGlueService : public GlueServiceTest {
 protected:
  GamesGlueService() : GlueServiceTest(GamesSeed(), "gift_catalog = " GIFT_XML_PATH) {}

  // The catalogue the lobby hands over: the key, the battle page, the name.
  void GiveGames(OpenRoom& room) {
    IE_GAMEINFO lucky;
    lucky.text0 = u"lucky";
    lucky.text24 = u"http://web.test/roomweb/battle.html";
    lucky.text48 = u"幸运转盘";
    lucky.val72 = 1;  // the game's number
    std::map<CString, IE_GAMEINFO> games{{L"lucky", lucky}};
    room.frame->SetData(L"GAME_INFO", &games);
  }

  // What the game-center page posts when the user picks a game.
  void PickGame(OpenRoom& room, const wchar_t* key) {
    games::CCameCenterDlg* center = GameRoom(room).Games().GameCenter();
    ASSERT_NE(center, nullptr);
    CString text;
    text.Format(L"gameid=%ls&", key);
    platform::PostMessageOwned(center->GetSafeHwnd(), WM_HTML_COMMAND, 36, std::make_unique<CString>(text));
  }

  // A click on "[同意]" or "[拒绝]" of the first invitation.
  void Answer(OpenRoom& room, bool accept) {
    games::CGameMsgPage& list = GameRoom(room).Games().GameCenter()->List();
    const CPoint at = (accept ? list.AcceptZone(0) : list.RefuseZone(0)).CenterPoint();
    ::SendMessageW(list.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  }

  // The catalogue as the lobby hands it over: the service's game answer.
  void GiveServiceGames(LobbyMember& member, OpenRoom& room) {
    MSG_KTV_QUERY_GAMEINFO_REQ ask;
    const Received answer = member.lobby.ask(E_MSG_KTV_QUERY_GAMEINFO_REQ, ask);
    ASSERT_EQ(answer.result, 0);
    GameInfoMap games = GameInfoMapOf(answer.as<MSG_KTV_QUERY_GAMEINFO_RES>().games);
    room.frame->SetData(L"GAME_INFO", &games);
  }

  static std::size_t Invitations(OpenRoom& room) {
    games::CCameCenterDlg* center = GameRoom(room).Games().GameCenter();
    return center ? center->List().Entries().Size() : 0;
  }
};

TEST_F(GamesGlueService, AnInvitationIsAcceptedAndAnotherRefusedBetweenTwoRoomWindows) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  alice.settings.values[L"GameCenter"] = L"http://web.test/roomweb/gamecenter.html?sessionId=";
  OpenRoom aliceRoom(alice, Host(), kGameRoom);
  TipHost bobHost;
  ASSERT_TRUE(bobHost.CreateEx(0, nullptr, L"lobby", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
  OpenRoom bobRoom(bob, bobHost.GetSafeHwnd(), kGameRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  GiveGames(aliceRoom);
  GiveGames(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));

  // Alice invites bob: the game center opens on its page with her session.
  aliceRoom.room->InviteUserToGame(static_cast<int>(kBob.id));
  games::CCameCenterDlg* center = GameRoom(aliceRoom).Games().GameCenter();
  ASSERT_NE(center, nullptr);
  EXPECT_TRUE(center->IsWindowVisible());
  EXPECT_EQ(center->CurrentTab(), 1);
  EXPECT_EQ(center->InviteeId(), kBob.id);
  EXPECT_EQ(center->Page().View()->GetLocationURL(),
            CString(L"http://web.test/roomweb/gamecenter.html?sessionId=") + alice.sessionKey);
  PickGame(aliceRoom, L"lucky");
  ASSERT_TRUE(pumpUntil([&] { return Invitations(bobRoom) == 1; }));
  // The invitee sees the invitation list at once, to accept or refuse.
  games::CCameCenterDlg* bobCenter = GameRoom(bobRoom).Games().GameCenter();
  ASSERT_NE(bobCenter, nullptr);
  EXPECT_TRUE(bobCenter->IsWindowVisible()) << "the invitation list is shown";
  EXPECT_EQ(bobCenter->CurrentTab(), 0);
  QDir().mkpath(MORVIA_SHOTS_DIR);
  bobCenter->GetWidget()->grab().save(QString(MORVIA_SHOTS_DIR) + "/gameinvite.png");
  EXPECT_FALSE(center->IsWindowVisible());
  EXPECT_EQ(center->InviteeId(), -1);
  const games::GameInvitation& entry = GameRoom(bobRoom).Games().GameCenter()->List().Entries().At(0);
  EXPECT_EQ(entry.gameName, L"幸运转盘");
  EXPECT_EQ(entry.inviterIdText, std::to_wstring(kAlice.id));
  EXPECT_GT(entry.time, 0);
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(bobRoom).Prompts().contains(QStringLiteral("请求与您一起游戏")); }));
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(aliceRoom).Prompts().contains(QStringLiteral("发送邀请游戏请求")); }));
  EXPECT_EQ(GameRoom(bobRoom).Games().GameCenter()->InviteTab().GetWindowText(), CString(L"邀请(1)"));
  // Bob's main frame was asked for its tip over his toolbar's game button.
  EXPECT_EQ(bobHost.tip, L"有人邀请你玩游戏咯！");
  auto* toolbar = dynamic_cast<chat::CToolBarWnd*>(bobRoom.room->GetUIStore()->GetPanel(kSlotToolBar));
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(bobHost.at.x, toolbar->GetInviteAnchor().x);
  EXPECT_EQ(bobHost.at.y, toolbar->GetInviteAnchor().y);

  // Bob accepts: the entry goes at once, and both open the battle page,
  // each with the other as peer and his own role.
  Answer(bobRoom, true);
  EXPECT_EQ(Invitations(bobRoom), 0u);
  ASSERT_TRUE(pumpUntil([&] {
    return GameRoom(aliceRoom).Games().Battle() && GameRoom(bobRoom).Games().Battle() &&
           GameRoom(aliceRoom).Games().Battle()->IsOpen() && GameRoom(bobRoom).Games().Battle()->IsOpen();
  }));
  const CString aliceBattle = GameRoom(aliceRoom).Games().Battle()->View()->GetLocationURL();
  const CString bobBattle = GameRoom(bobRoom).Games().Battle()->View()->GetLocationURL();
  EXPECT_EQ(aliceBattle.Find(L"http://web.test/roomweb/battle.html?user=20001&sessionId=" + alice.sessionKey), 0)
      << aliceBattle.GetString();
  EXPECT_GE(aliceBattle.Find(L"&find_user_id=20002&flag=1&p_rnd="), 0) << aliceBattle.GetString();
  EXPECT_GE(bobBattle.Find(L"&find_user_id=20001&flag=0&p_rnd="), 0) << bobBattle.GetString();
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(aliceRoom).Prompts().contains(QStringLiteral("接受与您一起玩游戏")); }));
  EXPECT_TRUE(GameRoom(bobRoom).Prompts().contains(QStringLiteral("您接受用户")));

  // Alice at once again: the server refuses within 5 seconds.
  aliceRoom.room->InviteUserToGame(static_cast<int>(kBob.id));
  PickGame(aliceRoom, L"lucky");
  EXPECT_TRUE(pumpUntil([&] {
    return aliceRoom.PublicHas(QStringLiteral("发送请求小于5秒")) ||
           GameRoom(aliceRoom).Prompts().contains(QStringLiteral("发送请求小于5秒"));
  }));

  // Bob invites alice, who refuses: the entry goes, the game center stays
  // open, and both hear the refusal.
  bobRoom.room->InviteUserToGame(static_cast<int>(kAlice.id));
  PickGame(bobRoom, L"lucky");
  ASSERT_TRUE(pumpUntil([&] { return Invitations(aliceRoom) == 1; }));
  GameRoom(aliceRoom).Games().ShowGameCenter(0);
  // A picture of the game center's invitation list for review.
  QDir().mkpath(MORVIA_SHOTS_DIR);
  GameRoom(aliceRoom).Games().GameCenter()->GetWidget()->grab().save(QString(MORVIA_SHOTS_DIR) + "/game_center.png");
  Answer(aliceRoom, false);
  EXPECT_EQ(Invitations(aliceRoom), 0u);
  EXPECT_TRUE(GameRoom(aliceRoom).Games().GameCenter()->IsWindowVisible());
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(bobRoom).Prompts().contains(QStringLiteral("拒绝与您一起玩游戏")); }));
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(aliceRoom).Prompts().contains(QStringLiteral("您拒绝用户")); }));

  // A game named by its number is found in the catalogue too.
  aliceRoom.room->InviteUserToGame(static_cast<int>(kBob.id));
  aliceRoom.room->SendGameInvite(L"1");
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pumpUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_FALSE(GameRoom(aliceRoom).Prompts().contains(QStringLiteral("游戏不存在")));
  // A game the catalogue lacks is not sent.
  aliceRoom.room->InviteUserToGame(static_cast<int>(kBob.id));
  aliceRoom.room->SendGameInvite(L"chess");  // as a chat link's "gameid=" does
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(aliceRoom).Prompts().contains(QStringLiteral("游戏不存在")); }));

  // Closing the battle platform deletes it (a later battle makes a new one).
  GameRoom(bobRoom).Games().Battle()->PostMessage(WM_CLOSE);
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(bobRoom).Games().Battle() == nullptr; }));
}

// The game-center page offers each game of the site by its key; 掷骰子 is
// the second game of the service's answer, not only the first.
TEST_F(GamesGlueService, ADiceInvitationFromTheServicesCatalogueArrivesAndBothPlay) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  alice.settings.values[L"GameCenter"] = L"http://web.test/roomweb/gamecenter.html?sessionId=";
  OpenRoom aliceRoom(alice, Host(), kGameRoom);
  OpenRoom bobRoom(bob, Host(), kGameRoom);
  ASSERT_TRUE(aliceRoom.room && bobRoom.room);
  ASSERT_NO_FATAL_FAILURE(GiveServiceGames(alice, aliceRoom));
  ASSERT_NO_FATAL_FAILURE(GiveServiceGames(bob, bobRoom));
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));

  aliceRoom.room->InviteUserToGame(static_cast<int>(kBob.id));
  PickGame(aliceRoom, L"dice");
  ASSERT_TRUE(pumpUntil([&] { return Invitations(bobRoom) == 1; })) << GameRoom(aliceRoom).Prompts().toStdString();
  EXPECT_FALSE(GameRoom(aliceRoom).Prompts().contains(QStringLiteral("游戏不存在")));
  EXPECT_EQ(GameRoom(bobRoom).Games().GameCenter()->List().Entries().At(0).gameName, L"掷骰子");
  EXPECT_TRUE(pumpUntil([&] { return GameRoom(aliceRoom).Prompts().contains(QStringLiteral("发送邀请游戏请求")); }));

  Answer(bobRoom, true);
  ASSERT_TRUE(pumpUntil([&] {
    return GameRoom(aliceRoom).Games().Battle() && GameRoom(bobRoom).Games().Battle() &&
           GameRoom(aliceRoom).Games().Battle()->IsOpen() && GameRoom(bobRoom).Games().Battle()->IsOpen();
  }));
  const CString aliceBattle = GameRoom(aliceRoom).Games().Battle()->View()->GetLocationURL();
  const CString bobBattle = GameRoom(bobRoom).Games().Battle()->View()->GetLocationURL();
  EXPECT_EQ(aliceBattle.Find(L"http://web.test/game/dice.html?user=20001&"), 0) << aliceBattle.GetString();
  EXPECT_GE(aliceBattle.Find(L"&find_user_id=20002&flag=1&"), 0) << aliceBattle.GetString();
  EXPECT_EQ(bobBattle.Find(L"http://web.test/game/dice.html?user=20002&"), 0) << bobBattle.GetString();
  EXPECT_GE(bobBattle.Find(L"&find_user_id=20001&flag=0&"), 0) << bobBattle.GetString();
  EXPECT_NE(service.log().find("user 20001 invites 20002 to a game"), std::string::npos);
}

TEST_F(GamesGlueService, AHostsSongListIsEditedAndReadThroughTheSongManager) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom aliceRoom(alice, Host(), kGameRoom);
  OpenRoom bobRoom(bob, Host(), kGameRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.HasMember(kBob.id) && bobRoom.HasMember(kAlice.id); }));
  GameRoom a(aliceRoom), b(bobRoom);
  ASSERT_EQ(b.Parts().Songs().Book().OwnListUser(), kBob.id);
  EXPECT_EQ(a.Parts().Songs().Book().OwnListUser(), -1);

  // Bob opens his own list and adds two songs through the add dialog.
  bobRoom.room->RequestSongList(static_cast<int>(kBob.id));
  songs::CSongManagerDlg* bobSongs = b.Parts().SongManager();
  ASSERT_NE(bobSongs, nullptr);
  EXPECT_TRUE(bobSongs->IsWindowVisible());
  ASSERT_TRUE(pumpUntil([&] { return b.Parts().Songs().Book().Singer(static_cast<std::int32_t>(kBob.id)); }));
  EXPECT_EQ(b.Parts().Songs().Book().Singer(static_cast<std::int32_t>(kBob.id))->name, L"我的点歌单");
  EXPECT_TRUE(bobSongs->AddButton().IsWindowVisible());
  for (const wchar_t* name : {L"月亮代表我的心", L"<b>甜蜜蜜</b>"}) {
    ::SendMessageW(bobSongs->GetSafeHwnd(), WM_COMMAND, songs::kAddSongCommand, 0);
    bobSongs->AddDialog().NameBox().SetWindowText(name);
    ASSERT_TRUE(bobSongs->AddDialog().Accept());
    const std::size_t before = bobSongs->OwnSongs().Songs().size();
    ASSERT_TRUE(pumpUntil([&] { return bobSongs->OwnSongs().Songs().size() == before + 1; })) << name;
  }
  // A name typed and Enter, or the keypad's Enter, is added once: the key
  // is not taken a second time by the dialog's default button. A last add by
  // 确定 is answered after anything a second send of those would have brought.
  const auto count = [&](const std::string& text) {
    const std::string log = service.log();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const std::size_t addsBefore = count("user 20002 adds song");
  const struct {
    const wchar_t* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } entered[] = {{L"夜来香", Qt::Key_Return, Qt::NoModifier}, {L"Moon River", Qt::Key_Enter, Qt::KeypadModifier}};
  for (const auto& e : entered) {
    ::SendMessageW(bobSongs->GetSafeHwnd(), WM_COMMAND, songs::kAddSongCommand, 0);
    ASSERT_TRUE(bobSongs->AddDialog().IsWindowVisible());
    bobSongs->AddDialog().NameBox().SetWindowText(e.name);
    QWidget* box = platform::WidgetFromHandle(bobSongs->AddDialog().NameBox().GetSafeHwnd());
    ASSERT_NE(box, nullptr);
    QKeyEvent press(QEvent::KeyPress, e.key, e.modifiers);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, e.key, e.modifiers);
    QCoreApplication::sendEvent(box, &release);
    EXPECT_FALSE(bobSongs->AddDialog().IsWindowVisible()) << "Enter is 确定";
    const std::size_t before = bobSongs->OwnSongs().Songs().size();
    ASSERT_TRUE(pumpUntil([&] { return bobSongs->OwnSongs().Songs().size() >= before + 1; })) << e.key;
  }
  ::SendMessageW(bobSongs->GetSafeHwnd(), WM_COMMAND, songs::kAddSongCommand, 0);
  bobSongs->AddDialog().NameBox().SetWindowText(L"小城故事");
  ASSERT_TRUE(bobSongs->AddDialog().Accept());
  ASSERT_TRUE(pumpUntil([&] {
    const auto& rows = bobSongs->OwnSongs().Songs();
    return !rows.empty() && rows.back().name == CString(L"小城故事");
  }));
  EXPECT_EQ(count("user 20002 adds song"), addsBefore + 3) << service.log();
  EXPECT_EQ(count("adds a song of a name the list holds"), 0u) << "nothing was sent twice";
  for (const wchar_t* name : {L"夜来香", L"Moon River"})
    EXPECT_EQ(std::count_if(bobSongs->OwnSongs().Songs().begin(), bobSongs->OwnSongs().Songs().end(),
                            [&](const auto& song) { return song.name == CString(name); }),
              1)
        << "shown once";
  // Back to the two songs the rest of the test counts on.
  for (int i = 0; i < 3; ++i) {
    const auto& rows = bobSongs->OwnSongs().Songs();
    b.Parts().Songs().RequestRemoveSong(static_cast<std::int32_t>(kBob.id),
                                        static_cast<std::int32_t>(rows.back().songId));
    const std::size_t before = rows.size();
    ASSERT_TRUE(pumpUntil([&] { return bobSongs->OwnSongs().Songs().size() == before - 1; }));
  }

  // The same name again (other case, blanks): refused, nothing sent.
  ::SendMessageW(bobSongs->GetSafeHwnd(), WM_COMMAND, songs::kAddSongCommand, 0);
  bobSongs->AddDialog().NameBox().SetWindowText(L"  <B>甜蜜蜜</B> ");
  bobSongs->AddDialog().Accept();
  EXPECT_TRUE(pumpUntil([&] { return b.Prompts().contains(QStringLiteral("不能添加重复的歌曲名")); }));

  // Alice reads bob's list: two songs, under his nickname, with "点歌".
  aliceRoom.room->RequestSongList(static_cast<int>(kBob.id));
  songs::CSongManagerDlg* aliceSongs = a.Parts().SongManager();
  ASSERT_TRUE(pumpUntil([&] { return aliceSongs->OtherSongs().Rows().size() == 2; }));
  EXPECT_FALSE(aliceSongs->AddButton().IsWindowVisible());
  EXPECT_EQ(aliceSongs->OtherSongs().Rows()[1].name, L"<b>甜蜜蜜</b>");
  // The rows as drawn: numbered from 1, another's with a leading blank and
  // a black 点歌 (one's own list is the room's song list, whose numbers and
  // red 删除 its own test checks).
  EXPECT_EQ(aliceSongs->OtherSongs().ShownText(1), CString(L" 2.<b>甜蜜蜜</b>"));
  EXPECT_EQ(aliceSongs->OtherSongs().LinkColour(), RGB(0, 0, 0));
  ASSERT_EQ(aliceSongs->Singers().Rows().size(), 1u);
  EXPECT_EQ(aliceSongs->Singers().Rows()[0].name, L"小波");

  // "点歌" on the second row opens the request for that song and bob.
  const CRect link = aliceSongs->OtherSongs().LinkZone(1);
  ::SendMessageW(aliceSongs->OtherSongs().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(link.CenterPoint().x, link.CenterPoint().y));
  ASSERT_TRUE(pumpUntil([&] { return aliceSongs->RequestDialog().IsWindowVisible(); }));
  EXPECT_EQ(aliceSongs->RequestDialog().SongName(), CString(L"<b>甜蜜蜜</b>"));
  EXPECT_EQ(aliceSongs->RequestDialog().Recipient().userId, kBob.id);
  // "发送": the room's words prop carries the request (the gift feature's
  // record) and the dialog closes.
  ::SendMessageW(aliceSongs->RequestDialog().GetSafeHwnd(), WM_COMMAND, IDOK, 0);
  EXPECT_FALSE(aliceSongs->RequestDialog().IsWindowVisible());

  // Bob removes his first song: selected first, then "删除".
  const CRect row = bobSongs->OwnSongs().GetItemRect(0);
  ::SendMessageW(bobSongs->OwnSongs().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, row.top + 5));
  EXPECT_EQ(bobSongs->OwnSongs().GetSelected(), 0);
  CRect client;
  bobSongs->OwnSongs().GetClientRect(&client);
  ::SendMessageW(bobSongs->OwnSongs().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(client.right - 40, row.top + 5));
  ASSERT_TRUE(pumpUntil([&] { return bobSongs->OwnSongs().Songs().size() == 1; }));
  EXPECT_EQ(bobSongs->OwnSongs().Songs()[0].name, CString(L"<b>甜蜜蜜</b>"));

  QDir().mkpath(MORVIA_SHOTS_DIR);
  aliceSongs->GetWidget()->grab().save(QString(MORVIA_SHOTS_DIR) + "/songs.png");
}

// A window that counts one message (a dialog's notify window).
class CountingWnd : public CWnd {
 public:
  explicit CountingWnd(UINT message) : m_message(message) {}
  int count = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == m_message) ++count;
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  UINT m_message;
};

// In 新增歌曲, Tab moves the keyboard from the name box to 确定 and 取消;
// Enter or Space then presses the button that has it: 取消 closes the dialog
// and adds nothing, 确定 adds the name once.
TEST_F(GamesGlueService, TabToAButtonOfTheAddSongDialogAndEnterOrSpacePressesIt) {
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom bobRoom(bob, Host(), kGameRoom);
  GameRoom b(bobRoom);
  ASSERT_TRUE(pumpUntil([&] { return b.Parts().Songs().Book().OwnListUser() == kBob.id; }));
  bobRoom.room->RequestSongList(static_cast<int>(kBob.id));
  songs::CSongManagerDlg* bobSongs = b.Parts().SongManager();
  ASSERT_NE(bobSongs, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return b.Parts().Songs().Book().Singer(static_cast<std::int32_t>(kBob.id)); }));
  const auto adds = [&] {
    const std::string log = service.log();
    std::size_t n = 0;
    for (auto at = log.find("user 20002 adds song"); at != std::string::npos;
         at = log.find("user 20002 adds song", at + 1))
      ++n;
    return n;
  };
  const std::size_t addsBefore = adds();
  const std::size_t songsBefore = bobSongs->OwnSongs().Songs().size();
  const struct Case {
    const wchar_t* name;
    std::vector<Qt::Key> moves;
    Qt::Key press;
    bool added;
  } cases[] = {
      {L"取消回车", {Qt::Key_Tab, Qt::Key_Tab}, Qt::Key_Return, false},
      {L"取消空格", {Qt::Key_Tab, Qt::Key_Tab}, Qt::Key_Space, false},
      {L"反向取消", {Qt::Key_Backtab}, Qt::Key_Return, false},
      {L"确定回车", {Qt::Key_Tab}, Qt::Key_Return, true},
  };
  for (const Case& c : cases) {
    ::SendMessageW(bobSongs->GetSafeHwnd(), WM_COMMAND, songs::kAddSongCommand, 0);
    songs::CAddSongDlg& dialog = bobSongs->AddDialog();
    ASSERT_TRUE(dialog.IsWindowVisible());
    QWidget* window = dialog.GetWidget();
    // The offscreen platform activates a window shown again only when told.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(pumpUntil([&] { return window->isActiveWindow(); })) << QString::fromWCharArray(c.name).toStdString();
    dialog.NameBox().SetWindowText(c.name);
    ::SetFocus(dialog.NameBox().GetSafeHwnd());
    const auto key = [&](Qt::Key k) {
      QWidget* at = window->focusWidget();
      ASSERT_NE(at, nullptr);
      const Qt::KeyboardModifiers mods = k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
      const QString text = k == Qt::Key_Space    ? QStringLiteral(" ")
                           : k == Qt::Key_Return ? QStringLiteral("\r")
                                                 : QString();
      QKeyEvent press(QEvent::KeyPress, k, mods, text);
      QCoreApplication::sendEvent(at, &press);
      QKeyEvent release(QEvent::KeyRelease, k, mods, text);
      QCoreApplication::sendEvent(at, &release);
    };
    for (Qt::Key k : c.moves) key(k);
    const HWND expected =
        c.added ? ::GetDlgItem(dialog.GetSafeHwnd(), IDOK) : ::GetDlgItem(dialog.GetSafeHwnd(), IDCANCEL);
    ASSERT_EQ(platform::HandleOfWidgetOrAncestor(window->focusWidget()), expected)
        << QString::fromWCharArray(c.name).toStdString();
    key(c.press);
    EXPECT_FALSE(dialog.IsWindowVisible()) << QString::fromWCharArray(c.name).toStdString();
  }
  // The add by 确定 is answered after anything the cancelled ones would have sent.
  ASSERT_TRUE(pumpUntil([&] { return bobSongs->OwnSongs().Songs().size() == songsBefore + 1; }));
  EXPECT_EQ(adds(), addsBefore + 1) << service.log();
  for (const Case& c : cases)
    EXPECT_EQ(std::count_if(bobSongs->OwnSongs().Songs().begin(), bobSongs->OwnSongs().Songs().end(),
                            [&](const auto& song) { return song.name == CString(c.name); }),
              c.added ? 1 : 0)
        << QString::fromWCharArray(c.name).toStdString();
}

TEST_F(GamesGlueService, GamePagesToolbarPagesAndTheWebDialogsOfARoom) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  alice.settings.values[L"redpack"] = L"http://web.test/roomweb/redpacket.html;350;400";
  alice.settings.values[L"SendCaiQuan"] = L"http://web.test/roomweb/caiquan.html;320;240";
  bob.settings.values[L"GameCenterex"] = L"http://web.test/roomweb/center.html?sessionId=";
  OpenRoom aliceRoom(alice, Host(), kGameRoom);
  OpenRoom bobRoom(bob, Host(), kGameRoom);
  ASSERT_TRUE(pumpUntil([&] { return aliceRoom.InRoom() && bobRoom.InRoom(); }));
  GameRoom a(aliceRoom), b(bobRoom);

  // The entertainment center is for registered members: alice (lobby
  // level 0) is prompted to register, bob gets the 1004 x 657 page.
  ::SendMessageW(aliceRoom.room->GetRoomHwnd(), games::kWmOpenGameCenter, 0, 0);
  EXPECT_EQ(a.Games().EntertainmentCenter(), nullptr);
  EXPECT_TRUE(std::any_of(g_hostCalls.begin(), g_hostCalls.end(),
                          [](const auto& call) { return call.first == L"PROMPT_VISITOR_REG"; }));
  ::SendMessageW(bobRoom.room->GetRoomHwnd(), games::kWmOpenGameCenter, 0, 0);
  games::CGameCenterExDlg* center = b.Games().EntertainmentCenter();
  ASSERT_NE(center, nullptr);
  CRect box;
  center->GetWindowRect(&box);
  EXPECT_EQ(box.Size(), CSize(1004, 657));
  EXPECT_EQ(center->Url(), CString(L"http://web.test/roomweb/center.html?sessionId=") + bob.sessionKey);

  // A game link: a dialog of the game's size titled with the decoded name;
  // the center hides meanwhile. Without the "&" after the name, nothing.
  const CString link = L"gurl=http://web.test/roomweb/game.html?g=1&user=20002&sessionId=" + bob.sessionKey +
                       L"&W=600&H=400&gname=%D0%D2%D4%CB%D7%AA%C5%CC&";
  bobRoom.room->OpenGamePage(link.Left(link.GetLength() - 1));
  EXPECT_EQ(b.Games().GamePage(), nullptr);
  bobRoom.room->OpenGamePage(link);
  games::CGameCenterExDlg* page = b.Games().GamePage();
  ASSERT_NE(page, nullptr);
  page->GetWindowRect(&box);
  EXPECT_EQ(box.Size(), CSize(604, 434));
  EXPECT_EQ(page->GetCaption(), CString(L"幸运转盘"));
  EXPECT_EQ(page->Url(), L"http://web.test/roomweb/game.html?g=1&user=20002&sessionId=" + bob.sessionKey);
  EXPECT_FALSE(center->IsWindowVisible());
  // A second link replaces the first dialog.
  bobRoom.room->OpenGamePage(link);
  EXPECT_NE(b.Games().GamePage(), nullptr);
  page = b.Games().GamePage();
  // Minimised: the bar; closed from the bar: blank, hidden, center back.
  ::SendMessageW(page->GetSafeHwnd(), WM_COMMAND, games::CGameCenterExDlg::kMinimise, 0);
  ASSERT_TRUE(pumpUntil([&] { return b.Games().GameBar() && b.Games().GameBar()->IsWindowVisible(); }));
  EXPECT_FALSE(page->IsWindowVisible());
  ::SendMessageW(b.Games().GameBar()->GetSafeHwnd(), WM_COMMAND, games::CMinGameCenter::kClose, 0);
  ASSERT_TRUE(pumpUntil([&] { return center->IsWindowVisible(); }));
  EXPECT_EQ(page->Url(), CString(L"about:blank"));
  EXPECT_FALSE(page->IsWindowVisible());
  EXPECT_FALSE(b.Games().GameBar()->IsWindowVisible());

  // The toolbar's red packets: one dialog, the second replacing the first;
  // the interactive games beside it, to everybody (toidx 0).
  auto* toolbar = dynamic_cast<chat::CToolBarWnd*>(aliceRoom.room->GetUIStore()->GetPanel(kSlotToolBar));
  ASSERT_NE(toolbar, nullptr);
  ::SendMessageW(toolbar->GetSafeHwnd(), WM_COMMAND, 1520, 0);
  ASSERT_TRUE(pumpUntil([&] { return a.Parts().RedPacketPage() != nullptr; }));
  games::CRedPacketDlg* first = a.Parts().RedPacketPage();
  EXPECT_EQ(first->Url(), L"http://web.test/roomweb/redpacket.html?roomidx=5009&sessionId=" + alice.sessionKey);
  first->GetWindowRect(&box);
  EXPECT_EQ(box.Size(), CSize(350, 400));
  EXPECT_EQ(first->GetCaption(), CString(L"红包"));
  ::SendMessageW(toolbar->GetSafeHwnd(), WM_COMMAND, 1521, 0);
  ASSERT_TRUE(pumpUntil([&] { return a.Parts().InteractivePage() != nullptr; }));
  EXPECT_EQ(a.Parts().InteractivePage()->Url(),
            L"http://web.test/roomweb/caiquan.html?roomidx=5009&sessionId=" + alice.sessionKey + L"&type=2&toidx=0");
  EXPECT_EQ(a.Parts().RedPacketPage(), first);
  toolbar->OpenGetRedPacket(L"abc-123");
  ASSERT_TRUE(pumpUntil([&] { return a.Parts().RedPacketPage() != first; }));
  // No "getredpack" value: nothing opens, the slot's dialog is gone all the same.
  EXPECT_EQ(a.Parts().RedPacketPage(), nullptr);
  EXPECT_NE(a.Parts().InteractivePage(), nullptr);

  // The customer rating closes on "closewnd=ok" in any case, not otherwise.
  aliceRoom.room->ShowVoteScoreDlg(static_cast<int>(kBob.id));
  games::CVoteScore* vote = a.Parts().VoteScore();
  ASSERT_TRUE(vote && vote->IsWindowVisible());
  // The member rated and a rating of its own; placed 328 x 418, made anew each time.
  EXPECT_TRUE(vote->Url().Find(L"&kfidx=" + CString(std::to_wstring(kBob.id).c_str()) + L"&GUID={") >= 0)
      << vote->Url().ToQString().toStdString();
  CRect placed;
  vote->GetWindowRect(&placed);
  EXPECT_EQ(placed.Width(), 328);
  EXPECT_EQ(placed.Height(), 418);
  const CString firstUrl = vote->Url();
  aliceRoom.room->ShowVoteScoreDlg(static_cast<int>(kBob.id));
  vote = a.Parts().VoteScore();
  ASSERT_TRUE(vote && vote->IsWindowVisible());
  EXPECT_NE(vote->Url(), firstUrl) << "a new rating";
  platform::PostMessageOwned(vote->GetSafeHwnd(), WM_HTML_COMMAND, 24, std::make_unique<CString>(L"closewnd=no&"));
  platform::DeliverPostedMessages();
  platform::DeliverPostedMessages();
  EXPECT_TRUE(vote->IsWindowVisible());
  platform::PostMessageOwned(vote->GetSafeHwnd(), WM_HTML_COMMAND, 24, std::make_unique<CString>(L"closewnd=OK&"));
  EXPECT_TRUE(pumpUntil([&] { return !vote->IsWindowVisible(); }));

  // The level pop-up: the member's level page beside the cursor; it stays
  // while the cursor is over it and hides once the cursor has left.
  const CString grade = L"http://web.test/grade.html";
  aliceRoom.frame->SetData(L"grade_Info", const_cast<wchar_t*>(grade.GetString()));
  ::SetCursorPos(700, 400);
  ::SendMessageW(aliceRoom.room->GetRoomHwnd(), glue::kWmRoomGradePage, static_cast<WPARAM>(kBob.id), 0);
  games::CGradeInfoPage* level = a.Parts().GradePage();
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->IsWindowVisible());
  EXPECT_EQ(level->View()->GetLocationURL().Find(L"http://web.test/grade.html?idx=20002&type=3&t="), 0)
      << level->View()->GetLocationURL().GetString();
  CRect pop;
  level->GetWindowRect(&pop);
  EXPECT_EQ(pop.Size(), CSize(300, 200));
  ::SetCursorPos(pop.left + 10, pop.top + 10);
  level->OnHideTick();
  EXPECT_TRUE(level->IsWindowVisible());
  ::SetCursorPos(pop.right + 50, pop.bottom + 50);
  level->OnHideTick();
  EXPECT_FALSE(level->IsWindowVisible());

  // The upload page closes its dialog with "close=1" and tells its notify window.
  CountingWnd notify(WM_USER + 171);
  ASSERT_TRUE(notify.CreateEx(0, nullptr, L"notify", WS_POPUP, 0, 0, 10, 10, nullptr, 0));
  games::CUploadRoomPicDlg upload(aliceRoom.room);
  ASSERT_TRUE(upload.Create(2007, aliceRoom.room));
  upload.SetNotifyWnd(notify.GetSafeHwnd());
  upload.ShowWindow(SW_SHOW);
  platform::PostMessageOwned(upload.GetSafeHwnd(), WM_HTML_COMMAND, 5,
                             std::make_unique<CString>(L"gameurl=1&close=0&"));
  platform::DeliverPostedMessages();
  EXPECT_TRUE(upload.IsWindowVisible());
  platform::PostMessageOwned(upload.GetSafeHwnd(), WM_HTML_COMMAND, 5,
                             std::make_unique<CString>(L"gameurl=1&close=1&"));
  EXPECT_TRUE(pumpUntil([&] { return !upload.IsWindowVisible() && notify.count == 1; }));
}

TEST_F(GamesGlueService, ThePluginIsLoadedFromTheInstallationToldItsRoomAndTakenDownWithTheRoom) {
  // The installation is the build's output folder, where the plug-in lies.
  setenv("MORVIA_INSTALL_DIR", qgetenv("MORVIA_OUT_DIR").constData(), 1);
  const CString secret = L"0123456789abcdef0123456789abcdef";
  m_config.SetValue(L"SessionID", secret);
  m_config.SetValue(L"Password", L"fedcba9876543210fedcba9876543210");
  LobbyMember alice(service, kAlice, L"爱丽丝");
  OpenRoom room(alice, Host(), 5001);  // the ten-seat layout
  ASSERT_TRUE(room.room);
  auto* panel = dynamic_cast<games::CWndGame*>(room.room->GetUIStore()->GetPanel(kSlotGameHost));
  ASSERT_NE(panel, nullptr);

  // The room's web page names a game room: the layout hands it to the panel.
  platform::PostMessageOwned(room.room->GetLayoutWnd()->GetSafeHwnd(), WM_USER + 30, 42,
                             std::make_unique<CString>(L"gamename=骰子&rid=5002&"));
  ASSERT_TRUE(pumpUntil([&] { return panel->GameWindow() != nullptr; }));
  g_pluginLoaded = true;
  EXPECT_EQ(panel->GetRoomId(), 5002);
  HWND game = panel->GameHwnd();
  ASSERT_TRUE(game && ::IsWindow(game));
  EXPECT_EQ(::GetParent(game), panel->GetSafeHwnd());
  EXPECT_TRUE(CWnd::FromHandle(game)->GetWindowText().Find(L"room=5002;") == 0);

  // The lobby's answer for the game room reaches the panel as the lobby
  // forwards it; the plug-in connects to the servers it names.
  const RoomGrant grant = askRoom(alice.lobby, 5002);
  ASSERT_EQ(grant.answer.result, 0);
  auto envelope = std::make_unique<RvComEnvelope>();
  envelope->type = E_MSG_KTV_QUERYROOMADDR_RES;
  envelope->record = grant.answer.clone();
  platform::PostMessageOwnedW(panel->GetSafeHwnd(), WM_RVCOM_MSG, std::move(envelope), 0);
  CString expected;
  expected.Format(L"servers=127.0.0.1:%d:%d:0;", static_cast<int>(grant.server.port),
                  static_cast<int>(grant.server.ipclass));
  ASSERT_TRUE(pumpUntil([&] { return CWnd::FromHandle(game)->GetWindowText().Find(expected) > 0; }))
      << CWnd::FromHandle(game)->GetWindowText().GetString();
  EXPECT_GE(CWnd::FromHandle(game)->GetWindowText().Find(L"connected=1"), 0);
  EXPECT_EQ(std::wstring(panel->GetSessionId()), secret.GetString());

  // A picture of the game panel for review.
  QDir().mkpath(MORVIA_SHOTS_DIR);
  ::SendMessageW(game, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  panel->GetWidget()->grab().save(QString(MORVIA_SHOTS_DIR) + "/game.png");
  room.room->GetWidget()->grab().save(QString(MORVIA_SHOTS_DIR) + "/game_room.png");

  // The room closes: the game window goes with it.
  room.Close();
  platform::DeliverPostedMessages();
  EXPECT_FALSE(::IsWindow(game));

  // The session id and password never reached a log.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(roomtest::Home())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("0123456789abcdef0123456789abcdef"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("fedcba9876543210fedcba9876543210"), std::string::npos) << entry.path();
  }
}

TEST_F(GamesGlueService, APluginOutsideTheInstallationIsNeverLoaded) {
  // An installation whose plug-in is missing, then one whose plug-in file is
  // no library: neither loads, and the plug-in of the build's output folder
  // (on the loader's own search path for this test program) is not taken
  // instead.
  if (g_pluginLoaded) GTEST_SKIP() << "the plug-in was loaded by an earlier test of this process";
  QTemporaryDir install;
  setenv("MORVIA_INSTALL_DIR", install.path().toUtf8().constData(), 1);
  EXPECT_EQ(games::CWndGame::PluginPath(), install.path().toStdWString() + L"/libDrovel.so");
  EXPECT_EQ(games::CWndGame::LoadPlugin(), -1);
  std::ofstream(std::filesystem::path(install.path().toStdString()) / "libDrovel.so") << "not a library";
  EXPECT_EQ(games::CWndGame::LoadPlugin(), -1);
  unsetenv("MORVIA_INSTALL_DIR");
}

}  // namespace
