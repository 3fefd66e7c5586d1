// Value math, geometry and rules of the slider, splitter, report list,
// combo box, progress bar and tips, called directly.
#include <gtest/gtest.h>

#include <core/StaticTables.h>

#include "BmpProgressCtrl.h"
#include "ComBoxEx.h"
#include "SliderMath.h"
#include "SmpList.h"
#include "TipLogic.h"

TEST(SliderMath, ValueAtTheEndsAndWithoutTrack) {
  // 43 px wide, 7 px thumb: a 36 px track.
  EXPECT_EQ(slider::TrackLength(43, 7), 36);
  EXPECT_EQ(slider::ValueOf(0, 36, 100), 0);
  EXPECT_EQ(slider::ValueOf(36, 36, 100), 100);
  EXPECT_EQ(slider::ValueOf(18, 36, 100), 50);
  // No track: always 0, never a division by zero.
  EXPECT_EQ(slider::ValueOf(5, 0, 100), 0);
  EXPECT_EQ(slider::ValueOf(5, -3, 100), 0);
  EXPECT_EQ(slider::ThumbOf(100, 36, 100), 36);
  EXPECT_EQ(slider::ThumbOf(0, 36, 100), 0);
}

TEST(SliderMath, DraggingPastEitherEndStaysOnTheTrack) {
  struct Case {
    int coord;
    bool horizontal;
    int expectedThumb;
    int expectedValue;
  } cases[] = {
      {-20, true, 0, 0},
      {500, true, 36, 100},
      {18, true, 18, 50},
      // Vertical, 69 high, 12 px thumb: a 57 px track counted from the bottom.
      {-20, false, 57, 100},
      {500, false, 0, 0},
      {57, false, 0, 0},
  };
  for (const Case& c : cases) {
    const int track = c.horizontal ? 36 : 57;
    const int thumb = slider::ThumbFromMouse(c.coord, c.horizontal, true, track, 0, 69, 12);
    EXPECT_EQ(thumb, c.expectedThumb) << c.coord << (c.horizontal ? " h" : " v");
    EXPECT_EQ(slider::ValueOf(thumb, track, 100), c.expectedValue) << c.coord;
  }
  // Without the thumb picture the point is not held to the track.
  EXPECT_EQ(slider::ThumbFromMouse(500, true, false, 36, 0, 12, 0), 500);
  // The drawn thumb never leaves the control.
  EXPECT_EQ(slider::HorizontalThumbX(0, 43, 500, 7), 36);
  EXPECT_EQ(slider::VerticalThumbTop(0, 69, 57, 12), 0);
  EXPECT_EQ(slider::VerticalThumbTop(0, 69, 0, 12), 57);
}

TEST(SplitterMath, OrientationThicknessClampAndDelta) {
  EXPECT_EQ(splitter::OrientationOf(RECT{0, 0, 0, 0}), splitter::kHorizontal);
  EXPECT_EQ(splitter::OrientationOf(RECT{10, 10, 14, 200}), splitter::kVertical);
  const RECT h = splitter::BarRect(RECT{0, 0, 0, 0}, splitter::kHorizontal);
  EXPECT_EQ(h.bottom - h.top, 5);
  const RECT v = splitter::BarRect(RECT{10, 10, 30, 200}, splitter::kVertical);
  EXPECT_EQ(v.right - v.left, 5);
  // Inside, below and above the range; a maximum under the minimum wins.
  EXPECT_EQ(splitter::Clamp(300, 200, 600), 300);
  EXPECT_EQ(splitter::Clamp(50, 200, 600), 200);
  EXPECT_EQ(splitter::Clamp(900, 200, 600), 600);
  EXPECT_EQ(splitter::Clamp(50, 200, 150), 150);
  EXPECT_EQ(splitter::Clamp(900, 200, 150), 150);
  EXPECT_EQ(splitter::Delta(splitter::kHorizontal, POINT{5, 100}, POINT{80, 160}), 60);
  EXPECT_EQ(splitter::Delta(splitter::kVertical, POINT{5, 100}, POINT{-20, 160}), -25);
  EXPECT_EQ(splitter::Delta(splitter::kHorizontal, POINT{5, 100}, POINT{5, 100}), 0);
  const RECT moved = splitter::MovedBar(RECT{0, 100, 300, 105}, splitter::kHorizontal, 0, 200);
  EXPECT_EQ((moved.top + moved.bottom) / 2, 200);
  EXPECT_EQ(moved.bottom - moved.top, 5);
  const RECT cell = splitter::GripCell(20, 16, splitter::kHorizontal, 2);
  EXPECT_EQ(cell.top, 8);
  EXPECT_EQ(cell.bottom, 12);
}

TEST(ReportColumns, SharesWidthsAndDividerPairs) {
  EXPECT_EQ(report::ColumnShares(3), (std::vector<unsigned>{33, 33, 34}));
  EXPECT_EQ(report::ColumnShares(1), (std::vector<unsigned>{100}));
  EXPECT_EQ(report::ColumnShares(7).back(), 14u + 2u);
  EXPECT_TRUE(report::ColumnShares(0).empty());
  EXPECT_EQ(report::ColumnWidths(300, {33, 33, 34}), (std::vector<int>{99, 99, 102}));
  EXPECT_EQ(report::ColumnWidths(0, {33, 33, 34}), (std::vector<int>{0, 0, 0}));

  struct Case {
    int column, width;
    bool ok;
    std::vector<int> after;
  } cases[] = {
      {0, 60, true, {60, 40, 100}},   // the pair keeps its total of 100
      {0, 5, false, {50, 50, 100}},   // the column would be 5 px
      {0, 95, false, {50, 50, 100}},  // the neighbour would be 5 px
      {0, 6, true, {6, 94, 100}},     {0, 94, true, {94, 6, 100}},
      {2, 80, false, {50, 50, 100}},  // the last column's divider never moves
      {-1, 40, false, {50, 50, 100}},
  };
  for (const Case& c : cases) {
    std::vector<int> widths{50, 50, 100};
    EXPECT_EQ(report::ResizeColumnPair(widths, c.column, c.width), c.ok) << c.column << " " << c.width;
    EXPECT_EQ(widths, c.after) << c.column << " " << c.width;
  }
  EXPECT_EQ(report::DividerAt({50, 50, 100}, 51, 3), 0);
  EXPECT_EQ(report::DividerAt({50, 50, 100}, 98, 3), 1);
  EXPECT_EQ(report::DividerAt({50, 50, 100}, 75, 3), -1);
}

TEST(ComboCaptions, NumbersWithPresetsShowTheirCaption) {
  // The caption is the gift-quantity preset of exactly that number.
  const wchar_t* c520 = combo::ItemCaption(L"520");
  ASSERT_NE(c520, nullptr);
  EXPECT_STREQ(c520, FindGiftQuantityCaption(520));
  EXPECT_EQ(combo::ItemCaption(L"520朵"), c520);  // read as a number up to the first other character
  EXPECT_EQ(combo::ItemCaption(L" 520"), c520);
  for (const wchar_t* none : {L"7", L"", L"abc", L"99999999999999", L"-520"})
    EXPECT_EQ(combo::ItemCaption(none), nullptr) << CString(none).ToQString().toStdString();
  EXPECT_EQ(combo::ArrowFrame(true, true, false), 2);
  EXPECT_EQ(combo::ArrowFrame(true, false, false), 2);
  EXPECT_EQ(combo::ArrowFrame(false, false, true), 3);
  EXPECT_EQ(combo::ArrowFrame(false, true, true), 1);
  EXPECT_EQ(combo::ArrowFrame(false, true, false), 0);
  const RECT t = combo::TextRect(RECT{0, 0, 100, 22}, 64);
  EXPECT_EQ(t.left, 4);
  EXPECT_EQ(t.right, 100 - 16 - 2);
}

TEST(ProgressGeometry, RightCapOnlyAtTheEnd) {
  EXPECT_TRUE(progress::DrawsRightCap(100));
  EXPECT_FALSE(progress::DrawsRightCap(99));
  EXPECT_EQ(progress::FillLength(104, 50), 50);
  EXPECT_EQ(progress::FillLength(104, 100), 100);
  EXPECT_EQ(progress::FillLength(104, 0), 0);
}

TEST(TipGeometry, BalloonAndTimedTip) {
  EXPECT_EQ(tips::BalloonWidth(10), 135);
  const POINT o = tips::BalloonOrigin(POINT{500, 400}, 135);
  EXPECT_EQ(o.x, 500 - 67);
  EXPECT_EQ(o.y, 350);  // the pointer's tip is 50 px below the top
  const tips::MyTipFrame f = tips::MyTipFrameFor(SIZE{40, 14}, POINT{300, 200});
  EXPECT_EQ(f.width, 50);
  EXPECT_EQ(f.height, 24);
  EXPECT_EQ(f.origin.x, 300 - 50 + 5);
  EXPECT_EQ(f.origin.y, 200 - 39 + 5);
}

TEST(TipGeometry, HtmlBalloonPlacement) {
  const RECT screen{0, 0, 1000, 800};
  auto p = tips::PlaceBalloon(POINT{400, 400}, SIZE{200, 60}, screen);
  EXPECT_FALSE(p.below);
  EXPECT_FALSE(p.pointerRight);
  EXPECT_EQ(p.body.bottom, 400 - 16);
  EXPECT_EQ(p.body.left, 400 - 16);
  // Near the top edge: below the point.
  p = tips::PlaceBalloon(POINT{400, 30}, SIZE{200, 60}, screen);
  EXPECT_TRUE(p.below);
  EXPECT_EQ(p.body.top, 46);
  // Near the right edge: pointer near the right end, box inside the screen.
  p = tips::PlaceBalloon(POINT{950, 400}, SIZE{200, 60}, screen);
  EXPECT_TRUE(p.pointerRight);
  EXPECT_LE(p.body.right, 1000);
  EXPECT_EQ(p.body.right, 950 + 16);
  // Wider than either side allows: centred, and still kept on the screen.
  p = tips::PlaceBalloon(POINT{500, 400}, SIZE{900, 60}, screen);
  EXPECT_TRUE(p.centred);
  EXPECT_GE(p.body.left, 0);
  EXPECT_LE(p.body.right, 1000);
}

// The box is kept off the mouse pointer: a tip shown below the pointer (the
// bag's items) goes under its anchor rather than over the pointer; a hover
// tip, whose pointer's tip is the mouse pointer, stays above it; with no
// room on the other side the usual place stands.
TEST(TipGeometry, HtmlBalloonKeepsItsBoxOffThePointer) {
  const RECT screen{0, 0, 1000, 800};
  const SIZE body{200, 60};
  const struct {
    POINT anchor, pointer;
    bool below;
    int top;
  } cases[] = {
      {{400, 420}, {400, 400}, true, 436},   // the bag's tip, 20 below the pointer: under its anchor
      {{412, 416}, {400, 400}, true, 432},   // the member card, 12 right and 16 below
      {{400, 400}, {400, 400}, false, 324},  // a hover tip: above, its pointer on the mouse pointer
      {{400, 420}, {900, 100}, false, 344},  // the pointer elsewhere: the usual place
      {{400, 790}, {400, 770}, false, 714},  // no room below: the usual place stands
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor.y);
    const tips::PpPlacement p = tips::PlaceBalloonClearOf(c.anchor, body, screen, c.pointer);
    EXPECT_EQ(p.below, c.below);
    EXPECT_EQ(p.body.top, c.top);
    EXPECT_EQ(p.body.bottom - p.body.top, 60);
  }
}

namespace {
struct RulesFixture : ::testing::Test {
  tips::ToolTipRules rules;
  HWND toolbar = reinterpret_cast<HWND>(101);
  HWND button = reinterpret_cast<HWND>(102);
  void SetUp() override {
    const RECT vip{10, 10, 50, 30};
    rules.AddTool(toolbar, L"充值、购买VIP", &vip, 1);
    rules.AddTool(button, L"", nullptr, 0);
  }
  int Vip() const { return 0; }
  int Button() const { return 1; }
  using Shown = tips::ToolTipRules::Shown;
};
}  // namespace

TEST_F(RulesFixture, HoverDelayRestartsWithEveryMove) {
  EXPECT_EQ(rules.HitTest(toolbar, POINT{20, 20}, SIZE{300, 40}), Vip());
  EXPECT_EQ(rules.HitTest(toolbar, POINT{200, 20}, SIZE{300, 40}), -1);
  EXPECT_EQ(rules.HitTest(button, POINT{3, 3}, SIZE{20, 20}), Button());  // whole window
  rules.OnMouseMove(Vip(), POINT{20, 20}, false, 0);
  rules.Tick(400);
  EXPECT_EQ(rules.shown(), Shown::None);
  rules.OnMouseMove(Vip(), POINT{21, 20}, false, 400);
  rules.Tick(800);
  EXPECT_EQ(rules.shown(), Shown::None);  // 500 ms start again from the last move
  rules.Tick(900);
  EXPECT_EQ(rules.shown(), Shown::Hover);
  EXPECT_EQ(rules.text(), CString(L"充值、购买VIP"));
  // A one-pixel move inside takes it down, and it stays away...
  rules.OnMouseMove(Vip(), POINT{22, 20}, false, 1000);
  EXPECT_EQ(rules.shown(), Shown::None);
  rules.Tick(3000);
  EXPECT_EQ(rules.shown(), Shown::None);
  // ...until the pointer has left the tool and come back.
  rules.OnMouseMove(-1, POINT{200, 20}, false, 3000);
  rules.OnMouseMove(Vip(), POINT{20, 20}, false, 3100);
  rules.Tick(3600);
  EXPECT_EQ(rules.shown(), Shown::Hover);
  rules.Tick(3600 + 5000);
  EXPECT_EQ(rules.shown(), Shown::None);  // auto-hide after 5 s
}

TEST_F(RulesFixture, EmptyToolTakesTheTipDownAndShowsNothing) {
  rules.OnMouseMove(Vip(), POINT{20, 20}, false, 0);
  rules.Tick(500);
  ASSERT_EQ(rules.shown(), Shown::Hover);
  rules.OnMouseMove(Button(), POINT{400, 20}, false, 600);
  EXPECT_EQ(rules.shown(), Shown::None);
  rules.Tick(5000);
  EXPECT_EQ(rules.shown(), Shown::None);
}

TEST_F(RulesFixture, NoticeStaysUntilInputAndBlocksHover) {
  rules.OnMouseMove(Vip(), POINT{20, 20}, false, 0);
  rules.Tick(500);
  rules.ShowNotice(POINT{408, 608}, L"您有新的悄悄话，点击查看");
  EXPECT_EQ(rules.shown(), Shown::Notice);
  rules.OnMouseMove(Vip(), POINT{25, 20}, false, 600);
  rules.Tick(100000);
  EXPECT_EQ(rules.shown(), Shown::Notice);  // no time-out, no hover tip over it
  EXPECT_EQ(rules.anchor().x, 408);
  rules.OnDismissInput();
  EXPECT_EQ(rules.shown(), Shown::None);
  rules.ShowNotice(POINT{1, 1}, L"x");
  rules.OnDeactivate();
  EXPECT_EQ(rules.shown(), Shown::None);
}

TEST_F(RulesFixture, HideLeavesAPendingTipWaitingAndMovingAreasWorks) {
  rules.OnMouseMove(Vip(), POINT{20, 20}, false, 0);
  rules.Hide();  // nothing shown: nothing to do
  rules.Tick(500);
  EXPECT_EQ(rules.shown(), Shown::Hover);
  EXPECT_TRUE(rules.SetToolRect(toolbar, 1, RECT{100, 0, 140, 20}));
  EXPECT_FALSE(rules.SetToolRect(toolbar, 7, RECT{0, 0, 1, 1}));
  EXPECT_EQ(rules.HitTest(toolbar, POINT{120, 10}, SIZE{300, 40}), Vip());
  EXPECT_EQ(rules.HitTest(toolbar, POINT{20, 20}, SIZE{300, 40}), -1);
}
