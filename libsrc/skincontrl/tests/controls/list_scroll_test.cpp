// The owner-drawn list (item geometry, hit tests, scrolling) and the drawn
// scroll bar (thumb size and place, drag mapping, clicks).
#include <gtest/gtest.h>

#include "BitmapPool.h"
#include "ScrollBar_Bmp.h"
#include "SkinList.h"
#include "support.h"

using namespace testsupport;

namespace {

class TestList : public CSkinList {
 public:
  std::vector<int> drawn;

 protected:
  void DrawItem(CDC* dc, int index, RECT* rect) override {
    drawn.push_back(index);
    dc->FillSolidRect(rect, RGB(index * 10 % 256, 0, 0));
  }
};

class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(host.CreateAt(200, 200, 320, 300));
  }
  void TearDown() override {
    host.DestroyWindow();
    Singleton<BitmapPool>::Destroy();
  }
  HostWnd host;
};

TEST_F(ListFixture, GridHitTestsAndItemRects) {
  TestList list;
  list.m_nItemCount = 25;
  list.m_nItemHeight = 40;
  list.m_nCellWidth = 64;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 120), &host, 1));
  EXPECT_EQ(list.GetColumnCount(), 3);
  EXPECT_EQ(list.GetTotalHeight(), 9 * 40);
  RECT r;
  list.GetItemRect(&r, 7);
  EXPECT_EQ(CRect(r), CRect(64, 80, 128, 120));
  struct Case {
    int x, y, index;
  } cases[] = {
      {70, 85, 7},    // row 2, column 1
      {0, 0, 0},      // first cell
      {191, 39, 2},   // last pixel of the third column
      {195, 10, -1},  // right of the last column
      {-1, 10, -1},   // outside the client area
      {10, 119, 6},   // bottom row of the client area
  };
  for (const Case& c : cases) EXPECT_EQ(list.HitTest(c.x, c.y), c.index) << c.x << "," << c.y;
  list.GetItemRect(&r, 25);
  EXPECT_TRUE(CRect(r).IsRectNull());
  list.GetItemRectFromPoint(&r, 195, 10);
  EXPECT_TRUE(CRect(r).IsRectNull());
}

TEST_F(ListFixture, RowsFollowTheScrollPosition) {
  TestList list;
  list.m_nItemCount = 10;
  list.m_nItemHeight = 40;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 120), &host, 1));
  skin::ScrollInfo si;
  skin::GetScrollInfo(list, SB_VERT, &si);
  EXPECT_EQ(si.nMax, 400);
  EXPECT_EQ(si.nPage, 120u);
  skin::SetScrollPos(list, SB_VERT, 80);
  EXPECT_EQ(list.HitTest(5, 5), 2);
  EXPECT_EQ(list.HitTest(5, 119), 4);
  EXPECT_EQ(list.GetFirstVisibleIndex(), 2);
  // Below the last item nothing is hit.
  list.m_nItemCount = 3;
  EXPECT_EQ(list.HitTest(5, 50), -1);
}

TEST_F(ListFixture, WheelAndScrollRequests) {
  TestList list;
  list.m_nItemCount = 20;
  list.m_nItemHeight = 40;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 120), &host, 1));
  auto pos = [&] { return skin::GetScrollPos(list, SB_VERT); };
  auto wheel = [&](int delta) { list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0); };
  wheel(60);  // less than a notch counts as down
  EXPECT_EQ(pos(), 40);
  wheel(240);  // one line whatever the delta
  EXPECT_EQ(pos(), 0);
  list.SendMessage(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(pos(), 800 - 120 + 1);  // clamped to max - page + 1
  const int last = pos();
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(pos(), last);
  list.SendMessage(WM_VSCROLL, SB_TOP, 0);
  list.SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(pos(), 120);
  list.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(pos(), 80);
}

TEST_F(ListFixture, GridWiderCellThanClientHasNoRangeButStillPaints) {
  TestList list;
  list.m_nItemCount = 3;
  list.m_nItemHeight = 30;
  list.m_nCellWidth = 500;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 120), &host, 1));
  EXPECT_EQ(list.GetTotalHeight(), 0);
  skin::ScrollInfo si;
  skin::GetScrollInfo(list, SB_VERT, &si);
  EXPECT_EQ(si.nMax, 0);
  list.drawn.clear();
  const QImage shot = Grab(list);
  EXPECT_EQ(list.drawn, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(shot.pixel(150, 45) & 0xFFFFFF, 0x0A0000u);  // item 1 at full width
}

TEST(ScrollGeometry, ThumbLength) {
  struct Case {
    UINT page;
    int max, track, length;
  } cases[] = {
      {10, 999, 200, 12},   // x = 2.0: raised to the minimum
      {50, 99, 200, 100},   // half the range, half the track
      {120, 399, 270, 81},  // 81.0
      {200, 99, 200, 12},   // longer than the track: 0, then raised (the bar is hidden then)
      {0, 99, 200, 0},      // no page: no thumb
  };
  for (const Case& c : cases)
    EXPECT_EQ(CScrollBar_Bmp::ThumbLength(c.page, c.max, c.track), c.length) << c.page << "/" << c.max;
}

TEST(ScrollGeometry, ThumbPositionStaysBetweenTheArrows) {
  struct Case {
    int length, breadth, max, pos, thumb, at;
  } cases[] = {
      {300, 10, 100, 0, 40, 10},     // top
      {300, 10, 100, 50, 40, 150},   // 10 + 280 / 100 * 50
      {300, 10, 100, 100, 40, 250},  // clamped to length - breadth - thumb
      {300, 10, 0, 0, 40, 10},       // empty range: at the start of the track
  };
  for (const Case& c : cases)
    EXPECT_EQ(CScrollBar_Bmp::ThumbPosition(c.length, c.breadth, c.max, c.pos, c.thumb), c.at) << c.pos;
}

TEST(ScrollGeometry, DragMapsTheCursorOntoTheRange) {
  skin::ScrollInfo si;
  si.nMin = 0;
  si.nMax = 999;
  si.nPage = 100;
  // length 300, breadth 10, thumb 30: the thumb travels 250 pixels for 900 positions.
  struct Case {
    int along, grab, pos;
  } cases[] = {
      {15, 5, 0},     // thumb start at the track start
      {0, 5, 0},      // above the track: raised
      {140, 5, 450},  // (140 - 5 - 10) * 900 / 250
      {265, 5, 900},  // the end of the travel
      {299, 5, 900},  // beyond: clamped to max - page + 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(CScrollBar_Bmp::DragPosition(si, c.along, c.grab, 300, 10, 30), c.pos) << c.along;
  EXPECT_EQ(CScrollBar_Bmp::DragPosition(si, 100, 5, 300, 10, 280), 0);  // no travel at all
}

TEST_F(ListFixture, BarShowsTheOwnersStateAndScrollsIt) {
  QTemporaryDir dir;
  // A bar image of the skin's layout: 10 wide, six arrow cells, three thumb cells and the track row.
  QImage img(10, 121, QImage::Format_RGB32);
  img.fill(0x404040);
  const QString path = dir.path() + "/bar.bmp";
  ASSERT_TRUE(img.save(path, "BMP"));

  TestList list;
  list.m_nItemCount = 20;
  list.m_nItemHeight = 40;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 200), &host, 1));
  CScrollBar_Bmp& bar = list.ScrollBar();
  ASSERT_TRUE(bar.GetSafeHwnd());
  bar.SetBitmap(CString(path).GetString());
  list.OnSize(SIZE_RESTORED, 200, 200);
  Pump();
  EXPECT_TRUE(bar.IsWindowVisible());
  CRect rc;
  bar.GetClientRect(&rc);
  EXPECT_EQ(rc.Width(), 10);
  EXPECT_EQ(rc.Height(), 200);
  // page 200 of 800: a quarter of the 180-pixel track.
  EXPECT_EQ(bar.GetThumbLength(), 45);
  EXPECT_EQ(bar.GetThumbPosition(), 10);

  // A click on the bottom arrow scrolls one line at the release.
  Mouse(bar, WM_LBUTTONDOWN, 5, 195, MK_LBUTTON);
  Mouse(bar, WM_LBUTTONUP, 5, 195);
  EXPECT_EQ(skin::GetScrollPos(list, SB_VERT), 40);

  // Dragging the thumb to the end sets the owner's position.
  const int thumb = bar.GetThumbPosition();
  Mouse(bar, WM_LBUTTONDOWN, 5, thumb + 2, MK_LBUTTON);
  EXPECT_EQ(bar.GetVisualState(), 3);
  Mouse(bar, WM_MOUSEMOVE, 5, 199, MK_LBUTTON);
  EXPECT_EQ(skin::GetScrollPos(list, SB_VERT), 800 - 200 + 1);
  Mouse(bar, WM_LBUTTONUP, 5, 199);
  EXPECT_EQ(bar.GetVisualState(), 2);
  EXPECT_EQ(bar.GetThumbPosition(), 200 - 10 - 45);

  // A short click on the track pages once, after the delay.
  Mouse(bar, WM_LBUTTONDOWN, 5, 20, MK_LBUTTON);
  Mouse(bar, WM_LBUTTONUP, 5, 20);
  const int before = skin::GetScrollPos(list, SB_VERT);
  EXPECT_TRUE(PumpUntil([&] { return skin::GetScrollPos(list, SB_VERT) != before; }));
  EXPECT_EQ(skin::GetScrollPos(list, SB_VERT), before - 200);

  // The bar goes back to normal once the cursor is elsewhere.
  ::SetCursorPos(5, 5);
  Mouse(bar, WM_MOUSEMOVE, 5, 100);
  EXPECT_TRUE(PumpUntil([&] { return bar.GetVisualState() == 1; }));

  // Content that fits hides the bar.
  list.m_nItemCount = 2;
  list.UpdateScrollRange();
  bar.UpdateBar();
  EXPECT_FALSE(bar.IsWindowVisible());
}

}  // namespace

// A list sets its scroll range from its own paint; an unchanged range must
// not invalidate it again, or it paints without end and starves every
// other window of the thread (a room's web panes showed nothing).
TEST_F(ListFixture, APaintedListWithAnUnchangedRangeIsNotPaintedAgain) {
  TestList list;
  list.m_nItemCount = 40;
  list.m_nItemHeight = 20;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 120), &host, 1));
  ASSERT_TRUE(PumpUntil([&] { return !list.drawn.empty(); }));
  for (int i = 0; i < 20; ++i) Pump();
  list.drawn.clear();
  for (int i = 0; i < 20; ++i) Pump();
  EXPECT_TRUE(list.drawn.empty()) << list.drawn.size() << " items drawn by repaints nobody asked for";
  // A real change still repaints.
  list.m_nItemCount = 80;
  list.Invalidate();
  EXPECT_TRUE(PumpUntil([&] { return !list.drawn.empty(); }));
}
