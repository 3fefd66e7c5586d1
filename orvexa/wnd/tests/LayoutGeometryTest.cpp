// The layouts' placements as plain functions of the client size.
#include <gtest/gtest.h>

#include "LayoutGeometry.h"

namespace {

// Sets only the size and marks every slot present; the font bar, lucky pick, splitter offset and
// picture size keep their defaults until a test changes them.
LayoutInput AllPanels(int w, int h) {
  LayoutInput in;
  in.width = w;
  in.height = h;
  in.present.fill(true);
  return in;
}

struct Expect {
  int slot;
  PanelBox box;
};

// Looks only at the slots in the table. A missing slot ends this function through ASSERT_NE, but
// the calling test goes on with its later checks.
void Check(const LayoutPlacement& p, const std::vector<Expect>& table, const char* what) {
  for (const Expect& e : table) {
    const PanelBox* got = p.Find(e.slot);
    ASSERT_NE(got, nullptr) << what << " slot " << e.slot;
    EXPECT_EQ(*got, e.box) << what << " slot " << e.slot << " got " << got->x << "," << got->y << "," << got->cx << ","
                           << got->cy;
  }
}

}  // namespace

TEST(LayoutGeometry, CompereLayoutAt1280x800) {
  // The tool bar, chat input and bottom bar take 29 + 42 + 37 = 108, so the chat area ends at 692.
  // From 352 that leaves 340: 204 for the public view, 5 for the splitter and 131 for the
  // secondary pane. The web page ends at 68 + 390 = 458, below the gift panel's top at 369, so
  // these two overlap on purpose in the expected boxes.
  const LayoutPlacement p = ComputeLayoutC(AllPanels(1280, 800));
  // cw = 779; P = trunc((800 - 108 - 352) * 0.6) = 204
  Check(p,
        {{kSlotBigGift, {0, 0, 1280, 64}},
         {kSlotMemberPanel, {1, 64, 249, 689}},
         {kSlotOptionBar, {1, 755, 249, 45}},
         {kSlotGiftPanel, {1030, 369, 249, 297}},
         {kSlotHornStrip, {1030, 666, 249, 134}},
         {kSlotWebPage, {1030, 68, 269, 390}},
         {kSlotPublicView, {250, 352, 779, 204}},
         {kCtlSplitter, {250, 556, 779, 5}},
         {kSlotSecondaryPane, {250, 561, 779, 131}},
         {kSlotLuckyStrip, {251, 562, 777, 32}},
         {kCtlActiveVideo, {884, 417, 130, 40}},
         {kSlotToolBar, {250, 692, 779, 29}},
         {kSlotChatInput, {250, 721, 779, 42}},
         {kSlotBottomBar, {250, 763, 779, 37}}},
        "C");
  ASSERT_EQ(p.videos.size(), 1u);
  // Centred in the chat column: (779 - 362) / 2 = 208, so the video starts at x 458.
  EXPECT_EQ(p.videos[0], (PanelBox{250 + (779 - 362) / 2, 65, 362, 288}));
  EXPECT_EQ(p.splitterMin, 200);
  EXPECT_EQ(p.splitterMax, 600);
}

TEST(LayoutGeometry, HorizontalLayoutChoosesItsVideoRowByWidth) {
  struct Row {
    int w;
    int x0, memberY, rightY;
  };
  // At 1321 the three videos, 3 x 274 = 822 wide, fit between the side columns. One pixel less and
  // the right column drops below them to 315, while the videos are centred in 1320 - 249 = 1071.
  // At 1071 the member list drops as well and they are centred in the whole client.
  for (const Row& r :
       {Row{1321, 249 + 0, 64, 64}, Row{1320, 249 + 124, 64, 315}, Row{1071, (1071 - 822) / 2, 315, 315}}) {
    const LayoutPlacement p = ComputeLayoutH(AllPanels(r.w, 800));
    ASSERT_EQ(p.videos.size(), 3u);
    EXPECT_EQ(p.videos[0].x, r.x0) << r.w;
    EXPECT_EQ(p.videos[2].x, r.x0 + 548) << r.w;
    EXPECT_EQ(p.Find(kSlotMemberPanel)->y, r.memberY) << r.w;
    EXPECT_EQ(p.Find(kSlotMemberPanel)->cy, 800 - 47 - r.memberY) << r.w;
    EXPECT_EQ(p.Find(kSlotGiftPanel)->y, r.rightY) << r.w;
    // The horn strip starts 265 below the top of the gift panel, wherever the width puts that
    // panel.
    EXPECT_EQ(p.Find(kSlotHornStrip)->y, r.rightY + 265) << r.w;
  }
  // H places no bottom bar.
  EXPECT_EQ(ComputeLayoutH(AllPanels(1400, 800)).Find(kSlotBottomBar), nullptr);
}

TEST(LayoutGeometry, FontBarAndLuckyPickStackAboveTheToolBar) {
  LayoutInput in = AllPanels(1280, 800);
  // The pane's height without the font bar, to compare with below.
  const int before = ComputeLayoutH(in).Find(kSlotSecondaryPane)->cy;
  in.fontBar = true;
  LayoutPlacement p = ComputeLayoutH(in);
  EXPECT_EQ(p.Find(kSlotFontBar)->y, 800 - 91 - 24);
  EXPECT_EQ(p.Find(kSlotFontBar)->cy, 24);
  // The public view shrinks by 60 % of 24 (truncated), the pane by the rest.
  const int P0 = static_cast<int>((800 - 91 - 315) * 0.6), P1 = static_cast<int>((800 - 91 - 24 - 315) * 0.6);
  // P0 is trunc(394 * 0.6) = 236 and P1 is trunc(370 * 0.6) = 222, so the public view gives up 14
  // of the 24 pixels and the pane 10.
  EXPECT_EQ(p.Find(kSlotSecondaryPane)->cy, before - 24 + (P0 - P1));
  in.luckyPick = true;
  p = ComputeLayoutH(in);
  // With both open, the lucky pick lies on top of the font bar: 661 against 685, which stays where
  // it was.
  EXPECT_EQ(p.Find(kSlotLuckyPick)->y, 800 - 91 - 48);
  EXPECT_EQ(p.Find(kSlotFontBar)->y, 800 - 91 - 24);
  in.fontBar = in.luckyPick = false;
  p = ComputeLayoutH(in);
  // A bar that is present but switched off keeps an entry with an empty box, so Find does not
  // return null as it does for an absent slot.
  EXPECT_EQ(*p.Find(kSlotFontBar), (PanelBox{}));
  EXPECT_EQ(*p.Find(kSlotLuckyPick), (PanelBox{}));
}

TEST(LayoutGeometry, SplitterOffsetMovesTheBoundaryInEverySplitterLayout) {
  // Styles 2 and 3 are left out because they have no public view to split.
  for (int style : {0, 1, 4, 5}) {
    LayoutInput in = AllPanels(1366, 768);
    const LayoutPlacement a = ComputeLayout(style, in);
    in.splitterOffset = 30;
    const LayoutPlacement b = ComputeLayout(style, in);
    EXPECT_EQ(b.Find(kSlotPublicView)->cy, a.Find(kSlotPublicView)->cy + 30) << style;
    EXPECT_EQ(b.Find(kSlotSecondaryPane)->y, a.Find(kSlotSecondaryPane)->y + 30) << style;
    EXPECT_EQ(b.Find(kCtlSplitter)->y, a.Find(kCtlSplitter)->y + 30) << style;
  }
}

TEST(LayoutGeometry, VerticalLayoutCellsFollowThePictureSize) {
  LayoutInput in = AllPanels(1280, 1000);
  in.videoPictureWidth = 320;
  in.videoPictureHeight = 240;
  LayoutPlacement p = ComputeLayoutV(in);
  ASSERT_EQ(p.videos.size(), 3u);
  // A cell is the picture plus 10 in width and 24 in height, so 320 x 240 gives 330 x 264. The
  // cells stack without gaps: 1 + 264 = 265, then 529.
  EXPECT_EQ(p.videos[0], (PanelBox{1, 1, 330, 264}));
  EXPECT_EQ(p.videos[1].y, 265);
  EXPECT_EQ(p.videos[2].y, 529);
  EXPECT_EQ(p.Find(kSlotPublicView)->x, 333);
  EXPECT_EQ(p.Find(kSlotPublicView)->y, 67);         // below the big-gift banner
  in.videoPictureWidth = in.videoPictureHeight = 0;  // no first video window
  p = ComputeLayoutV(in);
  // With no picture size the cell is 266 x 216, the same as for a picture of 256 x 192.
  EXPECT_EQ(p.videos[0], (PanelBox{1, 1, 266, 216}));
  EXPECT_EQ(p.videos[1].y, 217);
  EXPECT_EQ(p.videos[2].y, 433);
  // Without the banner the public view moves up to the top edge.
  in.present[kSlotBigGift] = false;
  EXPECT_EQ(ComputeLayoutV(in).Find(kSlotPublicView)->y, 0);
  in.present[kSlotSecondaryPane] = false;
  EXPECT_EQ(ComputeLayoutV(in).Find(kSlotSecondaryPane), nullptr);
  // The lucky strip goes away together with the secondary pane, although its own slot is still
  // marked present.
  EXPECT_EQ(ComputeLayoutV(in).Find(kSlotLuckyStrip), nullptr);
}

TEST(LayoutGeometry, TenRoomAndGameRoom) {
  const LayoutPlacement t = ComputeLayoutT(AllPanels(1000, 800));
  // The side columns take 268 each, which leaves 1000 - 536 = 464; the host ends at 100 + 482 =
  // 582, 218 above the bottom.
  EXPECT_EQ(*t.Find(kSlotGameHost), (PanelBox{268, 100, 464, 482}));
  EXPECT_EQ(t.Find(kSlotHornStrip)->cy, 151);
  // The horn strip below the gift panel, down to the lower video: the Part's
  // boxes at a client of 749 or more, below that the strip keeps 100 pixels
  // and the gift panel is shorter (the client's default room is ~706 high).
  struct Column {
    int h;
    PanelBox gifts, horn;
  } columns[] = {{800, {0, 218, 266, 215}, {0, 431, 266, 151}},
                 {749, {0, 218, 266, 215}, {0, 431, 266, 100}},
                 {706, {0, 218, 266, 172}, {0, 388, 266, 100}}};
  // At 706 the strip must end at 706 - 218 = 488, so with its 100 pixels it starts at 388. The
  // gift panel ends at 218 + 172 = 390; the 2 pixel overlap is the same at all three heights.
  for (const Column& c : columns) {
    const LayoutPlacement p = ComputeLayoutT(AllPanels(1000, c.h));
    EXPECT_EQ(*p.Find(kSlotGiftPanel), c.gifts) << c.h;
    EXPECT_EQ(*p.Find(kSlotHornStrip), c.horn) << c.h;
    EXPECT_EQ(p.Find(kSlotHornStrip)->y + p.Find(kSlotHornStrip)->cy, c.h - 218) << c.h;
  }
  ASSERT_EQ(t.videos.size(), 4u);
  EXPECT_EQ(t.videos[3], (PanelBox{734, 584, 266, 216}));
  EXPECT_EQ(t.videoCorners, (std::vector<int>{3, 4, 2, 1}));
  EXPECT_EQ(t.Find(kSlotPublicView), nullptr);
  EXPECT_EQ(*t.Find(kSlotChatInput), (PanelBox{494, 613, 238, 187}));
  // The two tabs halve the 266 pixel column, and the member panel starts right below them at 218 +
  // 25 = 243.
  EXPECT_EQ(*t.Find(kCtlTabMembers), (PanelBox{734, 218, 133, 25}));
  EXPECT_EQ(*t.Find(kCtlTabGifts), (PanelBox{867, 218, 133, 25}));
  EXPECT_EQ(*t.Find(kSlotMemberPanel), (PanelBox{734, 243, 266, 339}));
  // A client without size gives no placement at all, so callers must expect Find to return null.
  EXPECT_TRUE(ComputeLayoutT(AllPanels(0, 0)).panels.empty());

  const LayoutPlacement g = ComputeLayoutG(AllPanels(900, 700));
  // Every slot is marked present, yet the game room places the web page alone, over the whole
  // client.
  ASSERT_EQ(g.panels.size(), 1u);
  EXPECT_EQ(*g.Find(kSlotWebPage), (PanelBox{0, 0, 900, 700}));
}

TEST(LayoutGeometry, H2AndSmallSizesPassNegativeSizesThrough) {
  const LayoutPlacement p = ComputeLayoutH2(AllPanels(1320, 768));
  EXPECT_EQ(p.videos[0].x, 249);
  EXPECT_EQ(p.videos[1].x, 525);
  EXPECT_EQ(*p.Find(kSlotWebPage), (PanelBox{1070, 25, 249, 268}));
  EXPECT_EQ(*p.Find(kSlotMemberPanel), (PanelBox{1, 0, 249, 713}));
  // A tiny client: sizes come out negative and are passed on as they are.
  const LayoutPlacement tiny = ComputeLayoutC(AllPanels(300, 200));
  // Whoever applies a placement has to cope with a negative width; it is not clamped here.
  EXPECT_LT(tiny.Find(kSlotPublicView)->cx, 0);
}

// H2 at the client's default width (the main frame's 1022 less its border):
// the videos stay in the centre column, clear of the member list and of the
// right column's page and gift panel, and over nothing of the chat.
TEST(LayoutGeometry, H2AtTheDefaultWidthKeepsTheVideosInTheCentreColumn) {
  for (int width : {1018, 1022, 1100, 1300}) {
    SCOPED_TRACE(width);
    const LayoutPlacement p = ComputeLayoutH2(AllPanels(width, 704));
    const PanelBox members = *p.Find(kSlotMemberPanel);
    const PanelBox page = *p.Find(kSlotWebPage);
    const PanelBox gifts = *p.Find(kSlotGiftPanel);
    const PanelBox chat = *p.Find(kSlotPublicView);
    ASSERT_EQ(p.videos.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const PanelBox& v = p.videos[i];
      EXPECT_GE(v.x, members.x + members.cx) << "video " << i << " over the member list";
      EXPECT_LE(v.x + v.cx, page.x) << "video " << i << " over the right column";
      EXPECT_LE(v.x + v.cx, gifts.x);
      EXPECT_LE(v.y + v.cy, chat.y) << "video " << i << " over the public view";
      EXPECT_GE(v.y, 64);
      EXPECT_GT(v.cx, 100);
      // Compares cross products to avoid a division. The expected shape is 274 x 240, and the
      // tolerance of 274 equals one pixel of height, enough for rounding.
      EXPECT_NEAR(v.cy * 274, v.cx * 240, 274) << "the picture keeps its shape";
      if (i) EXPECT_GE(v.x, p.videos[i - 1].x + p.videos[i - 1].cx) << "videos overlap";
    }
  }
}

TEST(LayoutGeometry, FloatingSlotsAndFrameDialog) {
  const auto initial = InitialVideoSlots();
  EXPECT_EQ(initial[0], (PanelBox{250, 65, 236, 218}));
  EXPECT_EQ(initial[9], (PanelBox{958, 65, 236, 218}));
  const auto moved = FloatingVideoSlots(100);
  EXPECT_EQ(moved[4], (PanelBox{344, 255, 236, 218}));
  // The room gets 1024 - 4 = 1020 by 740 - 36 = 704. The buttons touch each other, 934 + 30 = 964,
  // and the tabs must end 5 pixels before the left one.
  const FrameDialogPlacement f = ComputeFrameDialog(1024, 740);
  EXPECT_EQ(f.maximizeButton, (PanelBox{964, 2, 30, 30}));
  EXPECT_EQ(f.minimizeButton, (PanelBox{934, 2, 30, 30}));
  EXPECT_EQ(f.tabRightLimit, 929);
  EXPECT_EQ(f.room, (PanelBox{2, 32, 1020, 704}));
  EXPECT_EQ(TipsBannerBox({100, 200, 500, 300}), (PanelBox{102, 225, 478, 54}));
}

// Narrower than the layouts are drawn for (1024): the side columns give up
// width in proportion with the chat column, and keep a usable minimum.
TEST(LayoutGeometry, NarrowClientsShrinkTheSideColumnsToo) {
  // These are the styles that have both a tool bar and a member column to compare. The web page is
  // left out of the last check because it can be wider than its column: in the compere layout at
  // 1280 it ends at 1030 + 269 = 1299.
  for (int style : {0, 1, 4, 5}) {
    const LayoutPlacement wide = ComputeLayout(style, AllPanels(1024, 740));
    const LayoutPlacement narrow = ComputeLayout(style, AllPanels(800, 600));
    const PanelBox* chatWide = wide.Find(kSlotToolBar);
    const PanelBox* chat = narrow.Find(kSlotToolBar);
    const PanelBox* members = narrow.Find(kSlotMemberPanel);
    const PanelBox* membersWide = wide.Find(kSlotMemberPanel);
    // Stops before the pointers are used, since Find returns null for a slot that was not placed.
    ASSERT_TRUE(chat && members && chatWide && membersWide) << style;
    EXPECT_GE(chat->cx, 340) << style;  // room for the tool bar's check box and buttons
    EXPECT_GE(members->cx, 160) << style;
    EXPECT_LT(members->cx, membersWide->cx) << style;
    // The chat column keeps about its share of what the columns have.
    const double shareWide = static_cast<double>(chatWide->cx) / (chatWide->cx + membersWide->cx);
    // The right column is not part of the share. The margin of 0.08 allows for rounding and for a
    // column held at its minimum width.
    const double share = static_cast<double>(chat->cx) / (chat->cx + members->cx);
    EXPECT_NEAR(share, shareWide, 0.08) << style;
    // Nothing leaves the client on the right.
    for (const auto& [slot, box] : narrow.panels)
      if (slot != kSlotWebPage && box.cx > 0) EXPECT_LE(box.x + box.cx, 800) << style << " slot " << slot;
  }
}
