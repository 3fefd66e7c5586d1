// The gift shows in a real room window against the local service: another
// member sends a lucky gift (274), the service announces the win ("luck")
// and the room shows it in its lucky strip and its panes; the effect window
// plays over the room; the history button opens the history dialog. A room
// that closes with gift records shows its history first, modally, through
// the lobby's real host (tab close, the frame dialog's close button, the
// kick notice that closes every room), and goes once it is dismissed.
// Review pictures: build/shots/effect.png (the effect over the room mid-
// flight) and build/shots/lucky.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "RoomGlueFixture.h"
#include "gifts/BigGiftWnd.h"
#include "gifts/EffectManager.h"
#include "gifts/EffectWnd.h"
#include "gifts/GiftHistoryDlg.h"
#include "gifts/LuckyRewardWnd.h"
#include "frame/MainFrameCore.h"
#include "glue/RoomNoticesGlue.h"

using namespace service_test;
using namespace roomglue_test;

namespace {

constexpr int kLuckyClover = 2002;  // a lucky gift of the service
// The service's lucky draw with this seed makes its first unit win 500 times.
constexpr const char* kFirstDrawWins500 = "lucky_seed = 11598\n";

// The room's catalogue as the gift panel will give it: here two gifts.
class TestCatalogue : public gifts::IGiftCatalogueView {
 public:
  std::optional<gifts::GiftFacts> FindGift(int id) override {
    if (id == kLuckyClover) return gifts::GiftFacts{id, L"幸运草", 10, 10, 0};
    return std::nullopt;
  }
  bool IsGiftInGroup(int id, const std::wstring& group) override { return id == kLuckyClover && group == L"幸运"; }
  std::wstring GiftPicturePath(int) override {
    return (qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/ktvres/head/100.gif").toStdWString();
  }
  std::wstring GiftImageUrl(int) override { return L"file:///gift.gif"; }
};

constexpr int kLuckyRoom = 5008;
constexpr int kSecondRoom = 5009;
constexpr int kFrameRoom = 5010;  // in its own frame (style 3)

// The test seed and a room in the vertical layout (the lucky strip under the
// public view); two more rooms, one of them in its own frame.
std::string GiftShowSeed() {
  // Bob pays for the lucky gifts he sends.
  std::string seed = SeedWithRoom(kLuckyRoom, "幸运房间", 0);
  seed = SeedWithRoom(kSecondRoom, "第二房间", 0, seed);
  seed = SeedWithRoom(kFrameRoom, "独立房间", 3, seed);
  const std::string bob = R"("account": "bob", "nickname": "小波",)";
  seed.insert(seed.find(bob) + bob.size(), R"( "coins": 100,)");
  return seed;
}

class GiftShowGlue : public GlueServiceTest {
 protected:
  GiftShowGlue()
      : GlueServiceTest(GiftShowSeed(), std::string("gift_catalog = ") + GIFT_XML_PATH + "\n" + kFirstDrawWins500) {}
};

QImage Grab(HWND hwnd) {
  QWidget* widget = platform::WidgetFromHandle(hwnd);
  return widget ? widget->grab().toImage() : QImage();
}

std::string Shots() {
  std::filesystem::create_directories(MORVIA_SHOTS_DIR);
  return MORVIA_SHOTS_DIR;
}

}  // namespace

TEST_F(GiftShowGlue, ALuckyGiftFromAnotherMemberReachesTheStripAndTheEffectPlaysOverTheRoom) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Host(), kLuckyRoom);
  ASSERT_NE(room.room, nullptr);
  TestCatalogue catalogue;
  room.Logic()->NoticesPort().SetCatalogue(&catalogue);
  ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  BareMember other(bob, kLuckyRoom);
  ASSERT_TRUE(pumpUntil([&] { return room.HasMember(kBob.id); }));

  auto* strip = dynamic_cast<gifts::CLuckyRewardWnd*>(room.room->GetUIStore()->GetPanel(kSlotLuckyStrip));
  ASSERT_NE(strip, nullptr) << "the lucky strip replaced its placeholder";
  ASSERT_NE(dynamic_cast<gifts::CBigGiftWnd*>(room.room->GetUIStore()->GetPanel(kSlotBigGift)), nullptr);

  // Bob sends alice the lucky gift; the service claims the sender itself.
  MSG_KTV_PROP_REQ gift;
  gift.ie_prop.source_uid = 42;
  gift.ie_prop.target_uid = kAlice.id;
  gift.ie_prop.prop_id = kLuckyClover;
  gift.ie_prop.prop_count = 1;
  gift.ie_prop.prop_total = 1;
  EXPECT_EQ(other.session->ask(E_MSG_KTV_PROP_REQ, gift).result, 0);

  ASSERT_TRUE(pumpUntil([&] { return strip->Wins().Items().size() == 1; })) << "the win reached the lucky strip";
  const gifts::LuckyRewardItem& win = strip->Wins().Items().front();
  EXPECT_EQ(win.winner, L"小波(" + std::to_wstring(kBob.id) + L")");
  EXPECT_EQ(win.multiplier, L"500");
  EXPECT_EQ(win.coins, 5000);
  EXPECT_FALSE(platform::WidgetFromHandle(strip->GetSafeHwnd())->isHidden()) << "the layout shows the strip";
  // A big win also reaches the panes, with the win's picture.
  auto* bottom = dynamic_cast<chat::CWndChatBottom*>(room.room->GetUIStore()->GetPanel(kSlotSecondaryPane));
  ASSERT_NE(bottom, nullptr);
  auto* surface = dynamic_cast<skin::web::HeadlessHtmlSurface*>(bottom->FullView().GetSurface());
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return surface->Lines().join("\n").contains(QStringLiteral("获得了500倍幸运草奖")); }))
      << surface->Lines().join("\n").toStdString();
  // The win slides in from below on the strip's own timer.
  ASSERT_TRUE(pumpUntil([&] { return strip->SlideOffset() == 0; }));
  Grab(room.room->GetHwnd()).save(QString::fromStdString(Shots() + "/lucky.png"));

  // The room counted itself in with the effect manager, which made the
  // effect window; one of our installed effects plays over the room.
  gifts::CEffectManger* effects = gifts::CEffectManger::Peek();
  ASSERT_NE(effects, nullptr);
  EXPECT_EQ(effects->RoomCount(), 1);
  EXPECT_TRUE(effects->IsRunning());
  ASSERT_TRUE(effects->FindCardPos(520)) << "dynamic_config.xml of the installation was read";
  gifts::CEffectWnd* wnd = effects->EffectWnd();
  ASSERT_NE(wnd, nullptr);
  ASSERT_TRUE(wnd->LoadShape(gifts::CEffectWnd::ResourcePath(L"dynamic_effect/520.png"), catalogue.GiftPicturePath(0),
                             gifts::CEffectWnd::ResourcePath(L"dynamic_effect/520.ds")));
  ASSERT_TRUE(pumpUntil([&] { return wnd->Phase() == 1; }));
  while (wnd->Phase() == 1) wnd->Tick();
  for (int i = 0; i < 36; ++i) wnd->Tick();  // mid-flight
  QImage shot = Grab(room.room->GetHwnd()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage frame(gifts::CEffectWnd::kWidth, gifts::CEffectWnd::kHeight, QImage::Format_ARGB32_Premultiplied);
  wnd->RenderFrame(frame);
  {
    // The effect window is centred on the screen, as it is over the room.
    QPainter p(&shot);
    p.drawImage((shot.width() - frame.width()) / 2, (shot.height() - frame.height()) / 2, frame);
  }
  shot.save(QString::fromStdString(Shots() + "/effect.png"));

  // The history button's message opens the history on the received list:
  // bob's gift (10 coins) is in it.
  int opened = 0;
  std::wstring totalLine;
  room.Logic()->NoticesPort().SetDialogRunner([&](gifts::CGiftDetailDlg& dialog) {
    ++opened;
    ASSERT_TRUE(dialog.Create(2007, room.room));
    dialog.ShowWindow(SW_SHOW);
    totalLine = dialog.TotalLine();
    dialog.DestroyWindow();
  });
  ::SendMessageW(room.room->GetHwnd(), WM_USER + 146, 0, 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(totalLine, L"接受总额(单位/万)：0.001");

  // Closing the last room stops the effects' worker.
  room.Close();
  EXPECT_EQ(gifts::CEffectManger::Peek(), nullptr);
}

namespace {

// The application's main window as far as closing goes: its destruction
// closes every frame the lobby holds, as the main frame's does.
class MainWindowStandIn : public CWnd {
 public:
  std::function<void()> onDestroy;

 protected:
  void OnDestroy() override {
    if (onDestroy) onDestroy();
    CWnd::OnDestroy();
  }
};

// Rooms closed through the lobby's real host (its frame registry, tab strip
// and host command router) over a main window. A watcher finds a room's
// history dialog while its modal loop runs, notes what it shows, runs the
// test's step for that moment once and dismisses the dialog with its OK
// button, as the user does.
class GiftHistoryOnClose : public GiftShowGlue {
 protected:
  struct Seen {
    HWND over = nullptr;  // the window the dialog was made over
    bool overAlive = false;
    int frames = 0;  // the module's frames meanwhile
    std::size_t received = 0;
    std::wstring total;
  };

  void SetUp() override {
    GiftShowGlue::SetUp();
    m_main = std::make_unique<MainWindowStandIn>();
    ASSERT_TRUE(m_main->CreateEx(0, nullptr, L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 800, nullptr, 0));
    m_lobbyWnd = std::make_unique<CWnd>();
    ASSERT_TRUE(m_lobbyWnd->CreateEx(0, nullptr, L"lobby", WS_CHILD, 0, 0, 10, 10, Main(), 0));
    m_core = std::make_unique<MainFrameCore>(m_main.get(), m_lobbyWnd->GetSafeHwnd(), m_lobby, m_prompt);
    m_core->CreateTabStrip();
    m_main->onDestroy = [this] { m_core->CloseAllFrames(); };
    QObject::connect(&m_watch, &QTimer::timeout, [this] { Watch(); });
    m_watch.start(20);
  }
  void TearDown() override {
    m_during = nullptr;
    m_core.reset();  // ends the frames it still holds (the watcher dismisses their dialogs)
    m_watch.stop();
    m_lobbyWnd.reset();
    m_main.reset();
    GiftShowGlue::TearDown();
  }
  HWND Main() const { return m_main->GetSafeHwnd(); }

  void Watch() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      const HWND hwnd = platform::HandleOfWidgetOrAncestor(w);
      auto* dialog = dynamic_cast<gifts::CGiftDetailDlg*>(CWnd::FromHandlePermanent(hwnd));
      if (!dialog || !dialog->IsModal() || hwnd == m_lastDialog) continue;
      m_lastDialog = hwnd;
      Seen seen;
      seen.over = platform::HandleOfWidgetOrAncestor(w->parentWidget());
      seen.overAlive = ::IsWindow(seen.over) && ::IsWindowVisible(seen.over);
      seen.frames = RoomFrameCount();
      seen.received = dialog->Table().List(gifts::kHistoryReceived).size();
      seen.total = dialog->TotalLine();
      m_seen.push_back(seen);
      if (auto during = std::move(m_during)) {
        m_during = nullptr;
        during();
      }
      ::SendMessageW(hwnd, WM_COMMAND, gifts::CGiftDetailDlg::kOkId, 0);
    }
  }

  // The room in, with the test's catalogue and its history dialog run as
  // the program runs it.
  void Enter(OpenRoom& room) {
    ASSERT_NE(room.room, nullptr);
    room.Logic()->NoticesPort().SetCatalogue(&m_catalogue);
    room.Logic()->NoticesPort().SetDialogRunner(nullptr);
    ASSERT_TRUE(pumpUntil([&] { return room.InRoom(); }));
  }
  // Bob, in the room, sends alice the lucky gift (10 coins); her history
  // holds it.
  void GiftToAlice(OpenRoom& room, BareMember& bob) {
    ASSERT_TRUE(pumpUntil([&] { return room.Logic()->Core().Users().Get(kBob.id).has_value(); }));
    const std::size_t before = room.Logic()->Notices().History().Items().size();
    MSG_KTV_PROP_REQ gift;
    gift.ie_prop.source_uid = 42;
    gift.ie_prop.target_uid = kAlice.id;
    gift.ie_prop.prop_id = kLuckyClover;
    gift.ie_prop.prop_count = gift.ie_prop.prop_total = 1;
    EXPECT_EQ(bob.session->ask(E_MSG_KTV_PROP_REQ, gift).result, 0);
    // One record, from the gift's notice (the service tells a receiver in
    // the room of his gift by that notice alone).
    ASSERT_TRUE(pumpUntil([&] { return room.Logic()->Notices().History().Items().size() == before + 1; }));
  }
  // The lobby's host takes the frame as when it opened the room.
  void HandToLobby(OpenRoom& room, const wchar_t* title) {
    IAppFrame* frame = room.frame;
    frame->SetHostCallback(&HostCommandRouter::Callback);
    m_core->AddAppFrame(frame->GetHwnd(), frame);
    m_core->RegisterRoomFrame(room.roomId, frame->GetHwnd());
    m_core->AddAppTab(frame->GetHwnd(), title, 1, 1, 0);
    room.HandOver();
  }
  LRESULT ToMainFrame(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    m_core->HandleMessage(message, wParam, lParam, &result);
    return result;
  }

  TestCatalogue m_catalogue;
  NullRoomEntryLobby m_lobby;
  RoomPwdPrompt m_prompt;
  std::unique_ptr<MainWindowStandIn> m_main;
  std::unique_ptr<CWnd> m_lobbyWnd;
  std::unique_ptr<MainFrameCore> m_core;
  QTimer m_watch;
  HWND m_lastDialog = nullptr;
  std::vector<Seen> m_seen;
  std::function<void()> m_during;  // run once while the first dialog is up
};

}  // namespace

// A room in its own frame, closed from its close button with a gift in its
// history: the history comes up over the whole room; two more requests to
// close the frame meanwhile (the button again, the module's entry as a
// second host would call it) neither show a second dialog nor end it under
// the dialog; once dismissed, the frame goes, once.
TEST_F(GiftHistoryOnClose, AFrameClosedFromItsButtonShowsItsHistoryFirstAndGoesOnce) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom room(alice, Main(), kFrameRoom);
  ASSERT_NE(room.frame, nullptr);
  ASSERT_EQ(room.frame->IsFrameDialog(), 1);
  Enter(room);
  BareMember other(bob, kFrameRoom);
  GiftToAlice(room, other);
  IAppFrame* frame = room.frame;
  const HWND frameHwnd = frame->GetHwnd();
  const HWND roomHwnd = room.room->GetHwnd();
  HandToLobby(room, L"独立房间");
  const int frames = RoomFrameCount();

  m_during = [&] {
    ::SendMessageW(frameHwnd, WM_COMMAND, MAKEWPARAM(CBaseDlg::kCloseCommand, BN_CLICKED), 0);
    platform::DeliverPostedMessages();
    DestroyAppFrame(frame);
    EXPECT_TRUE(::IsWindow(roomHwnd));
  };
  ::SendMessageW(frameHwnd, WM_COMMAND, MAKEWPARAM(CBaseDlg::kCloseCommand, BN_CLICKED), 0);
  ASSERT_TRUE(pumpUntil([&] { return !::IsWindow(frameHwnd); }));
  ASSERT_EQ(m_seen.size(), 1u) << "one history dialog";
  EXPECT_EQ(m_seen[0].over, roomHwnd);
  EXPECT_TRUE(m_seen[0].overAlive) << "the room was all there under its history";
  EXPECT_EQ(m_seen[0].frames, frames);
  EXPECT_EQ(m_seen[0].received, 1u);
  EXPECT_EQ(m_seen[0].total, L"接受总额(单位/万)：0.001");  // received lists total the points
  EXPECT_FALSE(::IsWindow(roomHwnd));
  EXPECT_EQ(RoomFrameCount(), frames - 1) << "the frame was ended once";
  EXPECT_TRUE(m_core->Registry().Frames().empty());
}

// A room closed from its tab shows its history; while it is up the room is
// kicked, and the main frame closes every room (notice 4): the other rooms
// wait, hidden, and none goes under the dialog. Once it is dismissed the
// first room goes, then the second, whose history is empty, at once, then
// the third (in its own frame) after its own history.
TEST_F(GiftHistoryOnClose, RoomsClosedWhileAHistoryIsUpWaitTheirTurn) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom first(alice, Main(), kLuckyRoom);
  Enter(first);
  OpenRoom second(alice, Main(), kSecondRoom);
  Enter(second);
  OpenRoom third(alice, Main(), kFrameRoom);
  Enter(third);
  BareMember inFirst(bob, kLuckyRoom);
  GiftToAlice(first, inFirst);
  BareMember inThird(bob, kFrameRoom);
  GiftToAlice(third, inThird);
  EXPECT_TRUE(second.Logic()->Notices().History().Empty());
  const HWND firstRoom = first.room->GetHwnd(), secondRoom = second.room->GetHwnd(), thirdRoom = third.room->GetHwnd(),
             thirdFrame = third.frame->GetHwnd();
  HandToLobby(first, L"幸运房间");
  HandToLobby(second, L"第二房间");
  HandToLobby(third, L"独立房间");
  const int frames = RoomFrameCount();

  bool othersWaited = false;
  m_during = [&] {
    ToMainFrame(WM_MAINFRAME_NOTICE, 0, 4);
    othersWaited = ::IsWindow(secondRoom) && !::IsWindowVisible(secondRoom) && ::IsWindow(thirdFrame) &&
                   !::IsWindowVisible(thirdFrame) && RoomFrameCount() == frames;
  };
  EXPECT_EQ(ToMainFrame(WM_APPTAB_CLOSE, reinterpret_cast<WPARAM>(firstRoom), 0), 1);
  EXPECT_TRUE(othersWaited) << "the rooms asked to close meanwhile were hidden and kept";
  ASSERT_EQ(m_seen.size(), 2u);
  EXPECT_EQ(m_seen[0].over, firstRoom);
  EXPECT_EQ(m_seen[0].received, 1u);
  EXPECT_EQ(m_seen[1].over, thirdRoom);
  EXPECT_EQ(m_seen[1].received, 1u);
  EXPECT_EQ(m_seen[1].frames, frames - 2) << "the first two had gone";
  EXPECT_FALSE(::IsWindow(firstRoom));
  EXPECT_FALSE(::IsWindow(secondRoom));
  EXPECT_FALSE(::IsWindow(thirdFrame));
  EXPECT_EQ(RoomFrameCount(), frames - 3);
  EXPECT_TRUE(m_core->Registry().Frames().empty());
  EXPECT_TRUE(m_core->Registry().Rooms().empty());
}

// A room with an empty history goes at once from its tab, without a dialog;
// when the program ends (its main window destroyed), a room with gifts goes
// without one too: nobody waits for a dialog then.
TEST_F(GiftHistoryOnClose, NoDialogForAnEmptyHistoryNorWhenTheProgramEnds) {
  LobbyMember alice(service, kAlice, L"爱丽丝");
  LobbyMember bob(service, kBob, L"小波");
  OpenRoom quiet(alice, Main(), kSecondRoom);
  Enter(quiet);
  OpenRoom lucky(alice, Main(), kLuckyRoom);
  Enter(lucky);
  BareMember other(bob, kLuckyRoom);
  GiftToAlice(lucky, other);
  const HWND quietRoom = quiet.room->GetHwnd(), luckyRoom = lucky.room->GetHwnd();
  HandToLobby(quiet, L"第二房间");
  HandToLobby(lucky, L"幸运房间");
  const int frames = RoomFrameCount();

  ToMainFrame(WM_APPTAB_CLOSE, reinterpret_cast<WPARAM>(quietRoom), 0);
  EXPECT_FALSE(::IsWindow(quietRoom)) << "gone at once";
  EXPECT_EQ(RoomFrameCount(), frames - 1);
  EXPECT_TRUE(m_seen.empty());

  m_main->DestroyWindow();
  EXPECT_FALSE(::IsWindow(luckyRoom));
  EXPECT_EQ(RoomFrameCount(), frames - 2);
  EXPECT_TRUE(m_seen.empty()) << "no history while the program ends";
}
