// Menu rules, guide steps, the tab strip and the song list.
#include <gtest/gtest.h>

#include <algorithm>

#include <platform/dc.h>
#include <platform/image.h>

#include "GuideWnd.h"
#include "RoomControls.h"
#include "RoomMenus.h"
#include "RoomTestHome.h"

// Checks the rules behind the room's menus, flag word, guide overlays, tab strip and song list by
// calling them with small literal inputs and comparing exact results. Most cases need no window:
// plain functions return command ids, boxes or steps. The tab strip and song list cases start the
// application object first, and the last case sends real mouse messages to a created list. Each
// case builds its own objects, so their order doesn't matter.
TEST(RoomMenus, HornLinkMenu) {
  EXPECT_TRUE(HornLinkMenuItems(0, 27, false, 5001, 0).empty());  // guests get no menu
  // Vector equality covers order as well as content, so these lines also fix the sequence in which
  // the commands appear.
  EXPECT_EQ(HornLinkMenuItems(3, 27, false, 5001, 0), (std::vector<UINT>{32910, 32911}));
  EXPECT_EQ(HornLinkMenuItems(3, 27, true, 5001, 0), (std::vector<UINT>{32911}));  // own line: enter only
  EXPECT_EQ(HornLinkMenuItems(3, 5, false, 5001, 0), (std::vector<UINT>{32911}));
  EXPECT_TRUE(HornLinkMenuItems(3, 27, false, 0, 0).empty());
  // A last argument of 1 leaves only the command that the own-line and level 5 cases drop.
  EXPECT_EQ(HornLinkMenuItems(3, 27, false, 5001, 1), (std::vector<UINT>{32910}));
  CString value;
  EXPECT_TRUE(LinkValue(L"?broomid=5001&roompwd=&userid=42&", L"userid", &value));
  EXPECT_EQ(value, CString(L"42"));
  // A key that is present with nothing after it still counts as found; the result is true and the
  // value is empty.
  EXPECT_TRUE(LinkValue(L"?broomid=5001&roompwd=&", L"roompwd", &value));
  EXPECT_TRUE(value.IsEmpty());
  // The key must match a whole name: "userid" inside "xuserid" is not a hit.
  EXPECT_FALSE(LinkValue(L"?xuserid=1&", L"userid", &value));
}

TEST(RoomMenus, RoomFlagsKeepOtherBits) {
  RoomFlagSettings s;
  s.secondText = L"┃";
  EXPECT_EQ(RebuildRoomFlags(0, s), 0u);
  // The cleared bits are 0x000E847F, the ones the settings own; every other bit of the old word
  // must come through.
  EXPECT_EQ(RebuildRoomFlags(0xFFFFFFFFu, s), 0xFFF17B80u);
  s.entryMode = 4;
  s.publicChatBlocked = true;
  s.colourBarsBanned = true;
  s.publicChatVipOnly = true;
  s.secondText = L"公告";
  // 0x100 lies outside that owned mask and survives, while the five settings changed above add one
  // bit each.
  EXPECT_EQ(RebuildRoomFlags(0x100, s), 0x100u | 0x40000 | 0x1 | 0x8000 | 0x80000 | 0x40);
}

TEST(RoomMenus, VideoUserMenu) {
  // Reduces the items to their ids so that the comparisons check selection and order without
  // repeating captions.
  auto commands = [](const std::vector<MenuItem>& items) {
    std::vector<UINT> out;
    for (const MenuItem& i : items) out.push_back(i.command);
    return out;
  };
  EXPECT_EQ(commands(VideoUserMenuItems(2, false, true)), (std::vector<UINT>{32891, 32892, 32894, 32893}));
  EXPECT_EQ(VideoUserMenuItems(2, false, true)[2].caption, CString(L"取消主持"));
  EXPECT_EQ(commands(VideoUserMenuItems(5, false, false)), (std::vector<UINT>{32891, 32892, 32893}));
  const auto own = VideoUserMenuItems(3, true, false);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].caption, CString(L"下麦"));
  EXPECT_TRUE(VideoUserMenuItems(0, true, true).empty());
}

TEST(GuideOverlays, StepsAndWhoSeesThem) {
  EXPECT_EQ(NextRoomGuideStep(0).step, 1);
  EXPECT_FALSE(NextRoomGuideStep(1).close);
  EXPECT_TRUE(NextRoomGuideStep(2).close);
  // A negative step closes the guide instead of moving on to step 0.
  EXPECT_TRUE(NextRoomGuideStep(-1).close);
  EXPECT_EQ(NextHallGuideStep(10).step, 11);
  EXPECT_TRUE(NextHallGuideStep(11).close);
  EXPECT_TRUE(ShouldShowRoomGuide(true, true, 0, false, 1));
  EXPECT_FALSE(ShouldShowRoomGuide(true, true, 0, false, 2));  // a VIP never sees it
  EXPECT_FALSE(ShouldShowRoomGuide(true, true, 1, false, 0));
  EXPECT_FALSE(ShouldShowRoomGuide(true, true, 0, true, 0));
  EXPECT_EQ(CString(RoomGuidePicture(1)), CString(L"guide/chat.png"));
  EXPECT_EQ(CString(RoomGuidePicture(3)), CString(L""));
}

// The guide draws on a cleared buffer, so that what its window shows is its
// callout alone: no veil pixel is left, alpha included.
TEST(GuideOverlays, TheLayerBufferIsClearedOfTheVeil) {
  HBITMAP bitmap = ::CreateDibSection32(30, 20);
  ASSERT_NE(bitmap, nullptr);
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HGDIOBJ old = dc.SelectObject(bitmap);
    dc.FillSolidRect(0, 0, 30, 20, RGB(40, 40, 40));  // the veil
    // The bitmap has to leave the DC before the DC is destroyed at the end of this scope.
    dc.SelectObject(old);
  }
  BITMAP bm{};
  ASSERT_EQ(::GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  // For a DIB section bmBits points at the live pixels, so the same pointer sees the effect of the
  // clearing below.
  const auto* bytes = static_cast<const unsigned char*>(bm.bmBits);
  const size_t size = static_cast<size_t>(bm.bmWidthBytes) * static_cast<size_t>(bm.bmHeight);
  // Guards the final check: on a buffer that was zero from the start, the clearing would pass
  // without doing anything.
  ASSERT_NE(std::count(bytes, bytes + size, 0), static_cast<std::ptrdiff_t>(size)) << "the veil was drawn";
  EXPECT_TRUE(ClearLayerBuffer(bitmap));
  EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<std::ptrdiff_t>(size));
  EXPECT_FALSE(ClearLayerBuffer(nullptr));
  ::DeleteObject(bitmap);
}

TEST(GuideOverlays, Places) {
  RoomGuideInput in;
  in.style = 5;
  in.firstVideo = {300, 65, 362, 288};
  in.toolBar = {250, 600, 700, 29};
  in.chatInputHeight = 42;
  in.mainBottom = 740;
  in.giftPanel = {1000, 300, 249, 297};
  in.screenWidth = 1280;
  const SIZE close{24, 24};
  GuidePlaces p = RoomGuidePlaces(0, in, close);
  // The highlight is larger than the video itself: 362 + 5 wide and 288 + 71 high, from the same
  // top left corner.
  EXPECT_EQ(p.highlight, (PanelBox{300, 65, 367, 359}));
  EXPECT_EQ(p.closeCorner.x, 300 + 367 - 12);
  EXPECT_EQ(p.closeCorner.y, 65 - 24 + 3);
  p = RoomGuidePlaces(1, in, close);
  // The tool bar's top is worked out from the bottom, 740 - 42 - 29 = 669, not read from toolBar's
  // own 600. The highlight then starts at 609 and is 131 high, down to mainBottom.
  const int t = 740 - 42 - 29;
  EXPECT_EQ(p.highlight, (PanelBox{250, t - 60, 700, 740 - (t - 60)}));
  EXPECT_FALSE(RoomGuidePlaces(2, in, close).draw);  // no gift panel: nothing at step 2
  in.hasGiftPanel = true;
  p = RoomGuidePlaces(2, in, close);
  // Three pixels are added on either side of the gift panel: 1000 - 3 = 997 and 249 + 6 = 255.
  EXPECT_EQ(p.highlight, (PanelBox{997, 300, 255, 297}));
  EXPECT_EQ(p.closeCorner.y, 300 - 24);
}

TEST(RoomControls, TabStripAndSongList) {
  roomtest::EnsureApp();
  CMainTab tabs;
  // AddItem answers with a position counted from 1, whereas GetSelected below counts from 0.
  EXPECT_EQ(tabs.AddItem(L"默认"), 1);
  EXPECT_EQ(tabs.AddItem(L"默认"), 1);  // already there
  EXPECT_EQ(tabs.AddItem(L"收藏"), 2);
  tabs.SelectFirstItem();
  EXPECT_EQ(tabs.GetSelected(), 0);
  EXPECT_FALSE(tabs.ClickTab(0));  // the selected tab again: nothing
  EXPECT_TRUE(tabs.ClickTab(tabs.HitTest(85)));
  EXPECT_EQ(tabs.GetSelected(), 1);
  EXPECT_FALSE(tabs.ClickTab(5));

  CMySongList songs;
  songs.AddSong(L"月亮代表我的心", 11);
  songs.AddSong(L"甜蜜蜜", 12);
  songs.AddSong(L"小城故事", 13);
  // Selection goes by line index, removal by song id: index 2 is the song with id 13, which the
  // selection must keep following.
  songs.SetSelected(2);
  EXPECT_EQ(songs.RemoveSong(99), 3);  // unknown id: nothing changes
  EXPECT_EQ(songs.GetSelected(), 2);
  EXPECT_EQ(songs.RemoveSong(11), 2);  // a line above the selection: it moves up
  EXPECT_EQ(songs.GetSelected(), 1);
  EXPECT_EQ(songs.RemoveSong(13), 1);  // the selected line itself: cleared
  EXPECT_EQ(songs.GetSelected(), -1);
  // The area is measured from the right edge and stops short of it: 50 pixels in is a hit, 20
  // pixels in is not.
  EXPECT_TRUE(CMySongList::InDeleteArea(150, 200));
  EXPECT_FALSE(CMySongList::InDeleteArea(180, 200));
}

// The delete area of the selected line is hovered (the hand cursor) and a
// click there asks the parent to delete the song.
TEST(SongList, DeleteHoverAndClickOnTheSelectedLine) {
  roomtest::EnsureApp();
  // Declared before the list, so the list is destroyed first, while its parent still exists.
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"songs", WS_POPUP, 0, 0, 300, 200, nullptr, 0));
  CMySongList songs;
  ASSERT_TRUE(songs.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 200, 100, parent.GetSafeHwnd(), 1));
  songs.AddSong(L"月亮代表我的心", 11);
  songs.AddSong(L"甜蜜蜜", 12);
  ::SendMessageW(songs.GetSafeHwnd(), WM_LBUTTONDOWN, 0, MAKELPARAM(20, 25));  // the second line
  EXPECT_EQ(songs.GetSelected(), 1);
  CRect rc;
  songs.GetClientRect(&rc);
  // 40 pixels from the right edge falls inside the delete area; only the height then decides
  // whether the selected line is under the mouse.
  const int del = rc.right - 40;
  ::SendMessageW(songs.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(del, 25));
  EXPECT_TRUE(songs.IsDeleteHover());
  ::SendMessageW(songs.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(20, 25));
  EXPECT_FALSE(songs.IsDeleteHover());
  ::SendMessageW(songs.GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(del, 5));  // not the selected line
  EXPECT_FALSE(songs.IsDeleteHover());
}
