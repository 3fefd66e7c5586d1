// The gift shows' windows: the big-gift banner and its drop rule, the lucky
// strip keeping the last ten wins, and the effect window playing our own
// installed effect content. Review pictures: banner.png, effect-frame.png.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <fstream>

#include <platform/dc.h>
#include <platform/window.h>

#include "BigGiftWnd.h"
#include "EffectManager.h"
#include "EffectWnd.h"
#include "GiftCatalog.h"
#include "GiftTestSetup.h"
#include "LuckyRewardWnd.h"

using gifts::BigGiftItem;

namespace {

BigGiftItem Item(std::int32_t count, std::int32_t price, std::int64_t time) {
  BigGiftItem item;
  item.count = count;
  item.price = price;
  item.time = time;
  item.senderId = 10001;
  item.senderName = L"alice&lt;3";
  item.receiverId = 10002;
  item.receiverName = L"bob";
  item.unit = L"朵";
  item.giftName = L"玫瑰";
  item.closingText = L"爱你一万年";
  item.pictures = L"000406.png";
  return item;
}

std::int64_t g_now = 1'000'000;
std::int64_t TestNow() { return g_now; }

QImage Grab(CWnd& wnd) {
  QWidget* widget = platform::WidgetFromHandle(wnd.GetSafeHwnd());
  return widget ? widget->grab().toImage() : QImage();
}

}  // namespace

TEST(BigGiftDropRule, OnlyACostlyYoungEntryHoldsTheStripAgainstCheaperOnes) {
  const std::int64_t now = 1'000'000;
  const struct {
    const char* what;
    BigGiftItem onScreen, newcomer;
    std::int64_t now;
    bool dropped;
  } cases[] = {
      {"cheap entry on screen", Item(1314, 20, now), Item(1, 1, now), now, false},
      {"costly and young", Item(100, 100000, now - 29), Item(1314, 20, now), now, true},
      {"costly but 30 s old", Item(100, 100000, now - 30), Item(1, 1, now), now, false},
      {"equal worth", Item(100, 100000, now), Item(1000, 10000, now), now, false},
      {"newcomer worth more", Item(100, 100000, now), Item(101, 100000, now), now, false},
      {"worth wrapping 32 bits stays costly", Item(100000, 100000, now), Item(1, 1, now), now, true},
  };
  for (const auto& c : cases) EXPECT_EQ(gifts::DropsBigGift(c.onScreen, c.newcomer, c.now), c.dropped) << c.what;
  EXPECT_EQ(gifts::BigGiftPictureNames(L"a.gif;;b.gif;../x.gif;c\\d.gif;"),
            (std::vector<std::wstring>{L"a.gif", L"b.gif"}));
}

class GiftShowWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    giftstest::Config();
    ASSERT_TRUE(host.CreateEx(0, nullptr, L"room", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 700, nullptr, 0));
  }
  void TearDown() override {
    host.DestroyWindow();
    platform::DeliverPostedMessages();
  }
  CWnd host;
};

TEST_F(GiftShowWindows, BannerQueuesFinishesThePassFasterAndDrops) {
  gifts::CBigGiftWnd banner;
  banner.SetClock(&TestNow);
  ASSERT_TRUE(banner.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 900, 64, host.GetSafeHwnd(), 19));
  EXPECT_TRUE(banner.AddGift(Item(100, 100000, g_now), true));
  EXPECT_EQ(banner.ScrollStep(), 3);
  EXPECT_EQ(banner.PictureCount(), 1u);
  // A cheaper one offered with the rule is dropped; without it, it queues.
  EXPECT_FALSE(banner.AddGift(Item(1, 20, g_now), true));
  Grab(banner);  // painting measures the line
  ASSERT_GT(banner.ContentWidth(), 0);
  BigGiftItem second = Item(3, 20, g_now);
  second.senderId = 0;
  EXPECT_TRUE(banner.AddGift(second, false));
  EXPECT_EQ(banner.ScrollStep(), 7);
  // The first finishes its pass at 7 a tick, then the second starts at 3.
  int ticks = 0;
  while (banner.Queue().size() == 2 && ticks < 100000) {
    banner.Scroll();
    ++ticks;
  }
  ASSERT_EQ(banner.Queue().size(), 1u);
  EXPECT_EQ(banner.Queue().front().count, 3);
  EXPECT_EQ(banner.ScrollStep(), 3);
  EXPECT_EQ(banner.ScrollOffset(), 0);
  for (int i = 0; i < 260; ++i) banner.Scroll();  // the line well inside the strip
  Grab(banner).save(QString::fromStdString(giftstest::ShotsFolder() + "/banner.png"));
  // Thirty seconds on, nothing holds the strip.
  g_now += 30;
  EXPECT_TRUE(banner.AddGift(Item(1, 1, g_now), true));
}

namespace {

// A room window and a banner that count their paints.
class PaintCountingWnd : public CWnd {
 public:
  int paints = 0;

 protected:
  void OnPaint() override {
    CPaintDC dc(this);
    ++paints;
  }
};
class PaintCountingBanner : public gifts::CBigGiftWnd {
 public:
  int paints = 0;

 protected:
  void OnPaint() override {
    ++paints;
    CBigGiftWnd::OnPaint();
  }
};

void RunEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

// After a big gift the strip scrolls every 20 ms: each tick repaints the
// strip alone, not the room under it; the ticks run only while the strip
// has a line and shows.
TEST_F(GiftShowWindows, TheBannersTicksRepaintOnlyTheStripAndRunOnlyWhileItHasALine) {
  PaintCountingWnd room;
  ASSERT_TRUE(room.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 1000, 700, host.GetSafeHwnd(), 1));
  PaintCountingBanner banner;
  banner.SetClock(&TestNow);
  ASSERT_TRUE(banner.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 900, 64, room.GetSafeHwnd(), 19));
  RunEventsFor(100);
  EXPECT_FALSE(banner.Scrolling()) << "nothing to scroll";
  room.paints = banner.paints = 0;
  BigGiftItem cars = Item(8, 1314, g_now);
  ASSERT_TRUE(banner.AddGift(cars, true));
  EXPECT_TRUE(banner.Scrolling());
  // Waits for the ticks themselves (a busy machine makes them late, never
  // fewer): each one moves the line and repaints the strip.
  const int start = banner.ScrollOffset();
  EXPECT_TRUE(testsupport::PumpUntil([&] { return banner.paints > 3 && banner.ScrollOffset() >= start + 4 * 3; }))
      << banner.paints << " paints, offset " << banner.ScrollOffset();
  EXPECT_EQ(room.paints, 0) << "the strip's ticks repainted the room beneath it";
  // Hidden, it stops; shown again, it goes on.
  banner.ShowWindow(SW_HIDE);
  EXPECT_FALSE(banner.Scrolling());
  const int offset = banner.ScrollOffset();
  RunEventsFor(100);
  EXPECT_EQ(banner.ScrollOffset(), offset);
  banner.ShowWindow(SW_SHOW);
  EXPECT_TRUE(banner.Scrolling());
}

TEST(LuckyRewardList, KeepsTheLastTenAndStepsBackToTheOldest) {
  gifts::LuckyRewardList list;
  for (int i = 1; i <= 11; ++i) list.Add({406, L"玫瑰", L"", L"w" + std::to_wstring(i), L"10", i});
  ASSERT_EQ(list.Items().size(), 10u);
  EXPECT_EQ(list.Items().front().winner, L"w2");
  EXPECT_EQ(list.Current(), 9);
  EXPECT_EQ(list.Leaving(), 8);
  int steps = 0;
  while (list.Previous()) ++steps;
  EXPECT_EQ(steps, 9);
  EXPECT_EQ(list.Items()[static_cast<size_t>(list.Current())].winner, L"w2");
  EXPECT_FALSE(list.CanGoBack());
  EXPECT_TRUE(list.CanGoOn());
  EXPECT_EQ(list.Leaving(), -1);
}

TEST_F(GiftShowWindows, LuckyStripSlidesAWinInAndItsButtonsStep) {
  gifts::CLuckyRewardWnd strip;
  ASSERT_TRUE(strip.CreateEx(0, nullptr, L"", WS_CHILD | WS_VISIBLE, 0, 0, 600, 32, host.GetSafeHwnd(), 6));
  ::SendMessageW(strip.GetSafeHwnd(), WM_SIZE, 0, MAKELPARAM(600, 32));
  EXPECT_EQ(strip.SlideInterval(), 93u);  // about three seconds for 32 pixels
  const std::wstring picture = (giftstest::SiteFolder() / "gift" / "000406.png").wstring();
  strip.AddReward({406, L"玫瑰", picture, L"alice(10001)", L"10", 200});
  EXPECT_EQ(strip.SlideOffset(), 32);
  EXPECT_FALSE(strip.Button(gifts::CLuckyRewardWnd::kPreviousId).IsWindowEnabled());
  strip.AddReward({406, L"玫瑰", picture, L"bob(10002)", L"500", 10000});
  EXPECT_TRUE(strip.Button(gifts::CLuckyRewardWnd::kPreviousId).IsWindowEnabled());
  EXPECT_FALSE(strip.Button(gifts::CLuckyRewardWnd::kNextId).IsWindowEnabled());
  // Previous during the slide: the slide stops and the earlier win shows alone.
  ::SendMessageW(strip.GetSafeHwnd(), WM_COMMAND, gifts::CLuckyRewardWnd::kPreviousId, 0);
  EXPECT_EQ(strip.SlideOffset(), 0);
  EXPECT_EQ(strip.Wins().Current(), 0);
  EXPECT_EQ(strip.Wins().Leaving(), -1);
  EXPECT_TRUE(strip.Button(gifts::CLuckyRewardWnd::kNextId).IsWindowEnabled());
  ::SendMessageW(strip.GetSafeHwnd(), WM_COMMAND, gifts::CLuckyRewardWnd::kCloseId, 0);
  EXPECT_FALSE(strip.IsWindowVisible());
  // A picture outside the installation is refused, the line still drawn.
  EXPECT_FALSE(gifts::IsInstalledPicturePath(L"/etc/passwd"));
  EXPECT_FALSE(gifts::IsInstalledPicturePath(picture.substr(0, picture.size() - 10) + L"../../x.png"));
  EXPECT_TRUE(gifts::IsInstalledPicturePath(picture));
}

TEST_F(GiftShowWindows, EffectWindowPlaysTheInstalledEffectToItsEnd) {
  gifts::CEffectManger manager;
  ASSERT_TRUE(manager.LoadConfig(gifts::CEffectWnd::ResourcePath(L"dynamic_effect/dynamic_config.xml")));
  manager.CreateEffectWnd();
  gifts::CEffectWnd* wnd = manager.EffectWnd();
  ASSERT_NE(wnd, nullptr);
  // It takes no input and no focus.
  EXPECT_TRUE(wnd->GetExStyle() & WS_EX_TRANSPARENT);
  EXPECT_TRUE(wnd->GetExStyle() & WS_EX_NOACTIVATE);
  EXPECT_FALSE(wnd->IsWindowVisible());
  ASSERT_TRUE(wnd->Play({520, 406, L"520朵玫瑰", L"alice", L"bob"}));
  platform::DeliverPostedMessages();
  ASSERT_EQ(wnd->Phase(), 1);
  EXPECT_EQ(wnd->PointCount(), 241u);
  EXPECT_TRUE(wnd->IsWindowVisible());
  // Start points stay at least half a picture inside the window.
  for (const gifts::ShapePoint& s : wnd->StartPoints()) {
    EXPECT_GE(s.x, 12);
    EXPECT_LE(s.x, gifts::CEffectWnd::kWidth - 12);
    EXPECT_GE(s.y, 12);
    EXPECT_LE(s.y, gifts::CEffectWnd::kHeight - 12);
  }
  // 241 points: 15 ticks of 4 more pictures, then 60 steps of the gather.
  int ticks = 0;
  while (wnd->Phase() == 1 && ticks < 100) {
    wnd->Tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 15);
  EXPECT_EQ(wnd->ShownCount(), 60);
  for (int i = 0; i < 30; ++i) wnd->Tick();
  QImage mid(gifts::CEffectWnd::kWidth, gifts::CEffectWnd::kHeight, QImage::Format_ARGB32_Premultiplied);
  wnd->RenderFrame(mid);
  EXPECT_EQ(mid.pixelColor(5, 5).alpha(), 0);  // see-through around the pictures
  while (wnd->Phase() == 2) wnd->Tick();
  EXPECT_EQ(wnd->Step(), 60);
  QImage last(gifts::CEffectWnd::kWidth, gifts::CEffectWnd::kHeight, QImage::Format_ARGB32_Premultiplied);
  wnd->RenderFrameAt(last, 2, 60);  // the frame of the last step, held for four seconds
  last.save(QString::fromStdString(giftstest::ShotsFolder() + "/effect-frame.png"));
  // The card's number field (white on the card) shows the count.
  EXPECT_GT(last.pixelColor(wnd->Origin().x() + 300 + 150, wnd->Origin().y() + 280 + 170).alpha(), 0);
  wnd->Tick();  // the hold ends
  EXPECT_FALSE(wnd->IsWindowVisible());
  EXPECT_EQ(wnd->Phase(), 0);
}

// A gift's effect file may lie in a folder below the gift folder, as the
// catalogue's flash files do; a name never leads out of it.
// The worker drops effects while the main window is minimised: the effect
// window keeps that state for it as the main window is minimised and
// brought back.
TEST_F(GiftShowWindows, EffectWindowKeepsTheMainWindowsMinimisedStateForTheWorker) {
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, L"test", L"main", WS_POPUP | WS_MINIMIZEBOX, RECT{0, 0, 300, 200}, nullptr, 0));
  main.ShowWindow(SW_SHOW);
  gifts::CEffectManger manager;
  manager.SetMainWindow(main.GetSafeHwnd());
  manager.CreateEffectWnd();
  gifts::CEffectWnd* wnd = manager.EffectWnd();
  ASSERT_NE(wnd, nullptr);
  EXPECT_FALSE(wnd->MainWindowMinimised());
  main.ShowWindow(SW_MINIMIZE);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return wnd->MainWindowMinimised(); })) << "the minimise was not kept";
  main.ShowWindow(SW_RESTORE);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return !wnd->MainWindowMinimised(); })) << "the restore was not kept";
  main.DestroyWindow();
}

TEST_F(GiftShowWindows, GiftFilesAreFoundBelowTheGiftFolderAndNeverOutsideIt) {
  const std::wstring flash = gifts::FindGiftFile(L"flash/6001.png");
  ASSERT_FALSE(flash.empty());
  EXPECT_TRUE(flash.ends_with(L"gift/flash/6001.png")) << QString::fromStdWString(flash).toStdString();
  EXPECT_FALSE(gifts::FindGiftFile(L"000406.png").empty());
  for (const wchar_t* name : {L"", L".", L"..", L"../gift/gift.xml", L"flash/../000406.png", L"/etc/passwd",
                              L"flash//6001.png", L"flash/", L"flash\\6001.png", L"C:6001.png", L"./000406.png"})
    EXPECT_TRUE(gifts::FindGiftFile(name).empty()) << QString::fromWCharArray(name).toStdString();
}

TEST_F(GiftShowWindows, EffectWithAMissingOrBadShapeShowsNothingAndAMissingGiftPictureDrawsAsNothing) {
  gifts::CEffectManger manager;
  ASSERT_TRUE(manager.LoadConfig(gifts::CEffectWnd::ResourcePath(L"dynamic_effect/dynamic_config.xml")));
  manager.CreateEffectWnd();
  gifts::CEffectWnd* wnd = manager.EffectWnd();
  ASSERT_NE(wnd, nullptr);
  EXPECT_FALSE(wnd->Play({99, 406, L"", L"a", L"b"}));  // no such effect
  const auto bad = giftstest::SiteFolder() / "bad.ds";
  { std::ofstream(bad) << "qnsde-not-a-shape"; }
  const std::wstring background = gifts::CEffectWnd::ResourcePath(L"dynamic_effect/520.png");
  const std::wstring gift = (giftstest::SiteFolder() / "gift" / "000406.png").wstring();
  EXPECT_FALSE(wnd->LoadShape(background, gift, bad.wstring()));
  platform::DeliverPostedMessages();
  EXPECT_FALSE(wnd->IsWindowVisible());
  // A gift without a picture: the effect runs with the gift drawn as nothing.
  EXPECT_TRUE(wnd->Play({520, 555, L"", L"a", L"b"}));
  platform::DeliverPostedMessages();
  EXPECT_TRUE(wnd->IsWindowVisible());
}
