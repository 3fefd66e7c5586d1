// The video window's flag machine, the floating dialog's pop-out and redock,
// the sound meter, and the review picture of a performer window.
#include "ActiveVideoDlg.h"
#include "FloatVideoDlg.h"
#include "MediaFakes.h"
#include "RoomMedia.h"
#include "VideoFlags.h"
#include "VideoWnd.h"

#include <core/AppConfig.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <type_traits>

using namespace media;
using namespace mediatest;

namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "test_orvexa_media";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

void Pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
  }
}

TEST(VideoFlagMachine, FreshUserFirstEmptyMessageOnlyClearsFresh) {
  VideoFlags f;
  f.freshUser = 1;
  const auto o = ApplyMediaState(f, 0, 0, false, kVideoWndVideoPictures, kVideoWndSoundPictures);
  EXPECT_EQ(f.freshUser, 0);
  EXPECT_EQ(f.audioClosed + f.videoClosed + f.audioShownClosed + f.videoShownClosed, 0);
  EXPECT_TRUE(o.videoOpen);
  EXPECT_TRUE(o.soundOpen);
  EXPECT_EQ(o.videoPicture, L"PVideo/btnVideoShowNor.png");
  EXPECT_EQ(o.videoTip, 10517);
}

TEST(VideoFlagMachine, SourceAndViewerClosesShowTheirPictures) {
  struct Case {
    const char* what;
    VideoFlags start;
    int audio, video;
    const wchar_t* videoPicture;
    const wchar_t* soundPicture;
    int videoTip, soundTip;
  } cases[] = {
      // The performer closes both: the source pictures, tips to reopen.
      {"source", {}, 1, 1, L"PVideo/btnVideoShowUserDis.png", L"PVideo/btnVideoSoundUserDis.png", 10520, 10521},
      // Both open again.
      {"open", {1, 1, 1, 1}, 2, 2, L"PVideo/btnVideoShowNor.png", L"PVideo/btnVideoSoundNor.png", 10517, 10518},
  };
  for (const auto& c : cases) {
    VideoFlags f = c.start;
    const auto o = ApplyMediaState(f, c.audio, c.video, false, kVideoWndVideoPictures, kVideoWndSoundPictures);
    EXPECT_EQ(o.videoPicture, c.videoPicture) << c.what;
    EXPECT_EQ(o.soundPicture, c.soundPicture) << c.what;
    EXPECT_EQ(o.videoTip, c.videoTip) << c.what;
    EXPECT_EQ(o.soundTip, c.soundTip) << c.what;
  }
  // A viewer's click echoes back without a command: the viewer's picture.
  VideoFlags f;
  ASSERT_TRUE(ClickVideo(f));
  EXPECT_EQ(f.videoClosed, 1);
  const auto o = ApplyMediaState(f, 0, 0, false, kVideoWndVideoPictures, kVideoWndSoundPictures);
  EXPECT_EQ(o.videoPicture, L"PVideo/btnVideoShowDis.png");
  EXPECT_EQ(f.videoClicked, 0);
  EXPECT_FALSE(o.videoOpen);
  // The floating slot uses the two closed pictures the other way round.
  VideoFlags g;
  const auto s = ApplyMediaState(g, 1, 1, false, kFloatVideoPictures, kFloatSoundPictures);
  EXPECT_EQ(s.videoPicture, L"btnVideoShowDis.bmp");
}

TEST(VideoFlagMachine, ClicksAndTheViewersMuteAcrossMembers) {
  VideoFlags f;
  f.videoClosedBySource = 1;
  f.videoShownClosed = 1;
  EXPECT_FALSE(ClickVideo(f));  // the performer closed it: nothing is sent
  EXPECT_EQ(f.videoShownClosed, 0);
  // The viewer mutes slot 1 ...
  VideoFlags slot;
  ASSERT_TRUE(ClickAudio(slot));
  EXPECT_EQ(slot.closeSound, 1);
  // ... the next member takes it; the mute stays and the first open report closes the sound again.
  ResetOnDownMic(slot);
  EXPECT_EQ(slot.closeSound, 1);
  EXPECT_EQ(slot.audioClosed, 0);
  slot.freshUser = 1;
  const auto o = ApplyMediaState(slot, 2, 2, false, kVideoWndVideoPictures, kVideoWndSoundPictures);
  EXPECT_TRUE(o.reapplyMute);
  EXPECT_EQ(slot.audioClosed, 1);
  // The own window never shows a closed-by-viewer latch.
  VideoFlags own;
  own.own = 1;
  own.videoShownClosed = 1;
  ApplyMediaState(own, 0, 0, true, kVideoWndVideoPictures, kVideoWndSoundPictures);
  EXPECT_EQ(own.videoShownClosed, 0);
}

// The program's skin folder has no trailing "/" (the tests' have one); every
// skin picture of the media windows must name an existing path either way.
TEST(VideoGeometry, SkinPathsJoinWithOneSlash) {
  const struct {
    const wchar_t* folder;
    const wchar_t* relative;
    const wchar_t* joined;
  } cases[] = {
      {L"/r/skin/skin_blue", L"PVideo/novideo.png", L"/r/skin/skin_blue/PVideo/novideo.png"},
      {L"/r/skin/skin_blue/", L"PVideo/novideo.png", L"/r/skin/skin_blue/PVideo/novideo.png"},
      {L"/r/skin/skin_blue", L"/4tiqlogo.png", L"/r/skin/skin_blue/4tiqlogo.png"},
      {L"/r/skin/skin_blue/", L"/4tiqlogo.png", L"/r/skin/skin_blue/4tiqlogo.png"},
      {L"/r/skin/skin_blue", L"", L"/r/skin/skin_blue/"},
      {L"", L"PVideo/novideo.png", L"PVideo/novideo.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinSkinPath(c.folder, c.relative), CString(c.joined)) << c.folder;
}

TEST(VideoGeometry, PictureSizesAndDialogZoom) {
  EXPECT_EQ(VideoPictureSize(0, 959), CSize(256, 192));
  EXPECT_EQ(VideoPictureSize(0, 960), CSize(320, 240));
  EXPECT_EQ(VideoPictureSize(0, 1199), CSize(320, 240));
  EXPECT_EQ(VideoPictureSize(0, 1200), CSize(400, 300));
  for (int style : {1, 3, 4}) EXPECT_EQ(VideoPictureSize(style, 0), CSize(264, 216));
  EXPECT_EQ(VideoPictureSize(2, 0), CSize(256, 192));
  EXPECT_EQ(VideoPictureSize(5, 0), CSize(352, 264));
  EXPECT_EQ(FloatDialogSize(0), CSize(236, 218));
  EXPECT_EQ(FloatDialogSize(5), CSize(460, 386));
  EXPECT_EQ(FloatDialogSize(15), CSize(908, 722));
  EXPECT_EQ(CVideoSoundWndEx::BarHeight(0, 20), 4);
  EXPECT_EQ(CVideoSoundWndEx::BarHeight(1, 20), 4);
  EXPECT_EQ(CVideoSoundWndEx::BarHeight(150, 20), 20);
  EXPECT_EQ(CVideoSoundWndEx::BarHeight(50, 20), 10);
}

// The room window: hands its media messages to RoomMedia.
class RoomWnd : public CWnd {
 public:
  RoomMedia* media = nullptr;
  std::vector<std::pair<UINT, LPARAM>> received;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) received.emplace_back(message, lParam);
    LRESULT result = 0;
    if (media && media->OnRoomMessage(message, wParam, lParam, &result)) return result;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class VideoWindowTest : public ::testing::Test {
 protected:
  VideoWindowTest() : panels(0) {
    EnsureApplication();
    // The skin the build renders, as the installed client has it.
    config.m_strSkinFolder = CString(qEnvironmentVariable("MORVIA_OUT_DIR") + "/resources/skin/skin_blue/");
    g_pAppConfig = &config;
    room.CreateEx(0, nullptr, L"room", WS_POPUP, 0, 0, 800, 600, nullptr, 0);
    host.room = room.GetSafeHwnd();
    host.ownId = 1;
    host.AddUser(1, L"me");
    host.AddUser(2, L"bob");
    media = std::make_unique<RoomMedia>(host, panels, lib);
    room.media = media.get();
    video.SetRoom(media.get(), room.GetSafeHwnd());
    video.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 10, 10, 264, 240,
                   room.GetSafeHwnd(), 100);
    room.ShowWindow(SW_SHOW);
  }
  ~VideoWindowTest() override {
    video.DestroyWindow();
    room.media = nullptr;
    media.reset();
    room.DestroyWindow();
    g_pAppConfig = nullptr;
  }
  CAppConfig config;
  RoomWnd room;
  FakeHost host;
  FakePanels panels;
  FakeMediaLib lib;
  std::unique_ptr<RoomMedia> media;
  CVideoWnd video{0};

  // A floating slot of the room showing bob's stream 55 on channel 5.
  void OccupyAndShow(CFloatVideoDlg& slot) {
    slot.SetRoom(media.get(), room.GetSafeHwnd());
    ASSERT_TRUE(slot.Create(&room));
    slot.Occupy(L"2", L"bob", 55, 5, false, POINT{40, 30});
    slot.ShowNoActivate();
  }
};

TEST_F(VideoWindowTest, MemberOnAndOffTheSlot) {
  video.SetUser(L"2", L"");
  EXPECT_EQ(video.Name(), L"2");  // no name: the id in both places
  video.SetVideoStream(1, 99, 0);
  EXPECT_TRUE(video.Surface().IsWindowVisible());
  ::SendMessage(video.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 2, 1);  // sound open, video closed at the source
  EXPECT_FALSE(video.Surface().IsWindowVisible());
  EXPECT_EQ(video.LastOutcome().videoPicture, L"PVideo/btnVideoShowUserDis.png");
  // A click on the video of a performer who closed it sends nothing.
  const size_t sent = host.sent.size();
  video.ToggleVideo();
  EXPECT_EQ(host.sent.size(), sent);
  // The viewer's sound mute goes to the room as a watch request: video (closed at the source) and sound closed.
  video.ToggleAudio();
  ASSERT_NE(host.Last(E_MSG_KTV_WATCHMIC_REQ), nullptr);
  EXPECT_EQ(host.Last(E_MSG_KTV_WATCHMIC_REQ)->As<MSG_KTV_WATCHMIC_REQ>().closedMedia, 0x06u);
  EXPECT_EQ(lib.playPauses.back(), std::make_pair(0, 0));
  // The member leaves: the slot empties and the decoding of its channel stops.
  video.NotifyDownMic();
  EXPECT_TRUE(video.UserIdText().IsEmpty());
  EXPECT_EQ(video.Shown(), 0);
  EXPECT_EQ(lib.stoppedDecodes, std::vector<int>{0});
  EXPECT_EQ(video.Flags().closeSound, 1);  // the viewer's mute belongs to the slot
}

// The member shown is looked up in the room: special levels are named in
// red, managers and the top levels in blue.
TEST_F(VideoWindowTest, TheNameIsColouredByTheMembersLevelAndRole) {
  host.AddUser(3, L"carol", 5, 14);
  host.AddUser(4, L"dave").roomRole = 1;
  host.AddUser(5, L"erin").roomRole = 2;
  struct Case {
    const wchar_t* id;
    int special;
    COLORREF colour;
  };
  for (const Case& c : {Case{L"3", 1, RGB(0, 0, 0)}, Case{L"4", 0, RGB(33, 92, 134)}, Case{L"5", 0, RGB(0, 0, 0)},
                        Case{L"2", 0, RGB(0, 0, 0)}}) {
    SCOPED_TRACE(CStringA(c.id).GetString());
    video.SetUser(c.id, L"x");
    EXPECT_EQ(video.Special(), c.special);
    EXPECT_EQ(video.NameColour(), c.colour);
  }
}

TEST_F(VideoWindowTest, PopOutLendsTheSurfaceAndRedockTakesItBack) {
  video.SetUser(L"2", L"bob");
  video.SetVideoStream(1, 99, 1);
  const HWND surface = video.SurfaceHwnd();
  video.PopOutVideo();
  CFloatVideoDlg& pop = video.FloatDialog();
  ASSERT_NE(pop.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(pop.IsWindowVisible());
  EXPECT_EQ(::GetParent(surface), pop.GetSafeHwnd());
  EXPECT_EQ(pop.UserIdText(), L"2");
  // Zoom stays between 0 and 15.
  for (int i = 0; i < 20; ++i) pop.Zoom(1);
  EXPECT_EQ(pop.ZoomStep(), 15);
  CRect r;
  pop.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(908, 722));
  for (int i = 0; i < 20; ++i) pop.Zoom(-1);
  EXPECT_EQ(pop.ZoomStep(), 0);
  // A click on the surface while popped out reaches the dialog (its parent now).
  // Closing the pop-out returns the surface, shown, to the video window.
  pop.CloseDialog();
  Pump();
  EXPECT_FALSE(pop.IsWindowVisible());
  EXPECT_EQ(::GetParent(surface), video.GetSafeHwnd());
  EXPECT_TRUE(::IsWindowVisible(surface));
  // A second pop-out reuses the dialog.
  video.PopOutVideo();
  EXPECT_EQ(::GetParent(surface), pop.GetSafeHwnd());
  // The member leaves while popped out: the dialog hides and the surface comes home.
  video.NotifyDownMic();
  Pump();
  EXPECT_FALSE(pop.IsWindowVisible());
  EXPECT_EQ(::GetParent(surface), video.GetSafeHwnd());
}

TEST_F(VideoWindowTest, FloatingSlotPopOutRedockAndMemberLeaving) {
  CFloatVideoDlg slot(2);
  OccupyAndShow(slot);
  // A click on the name strip at the bottom locates the member in the list.
  CRect client;
  slot.GetClientRect(&client);
  ::SendMessage(slot.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.Width() / 2, client.bottom - 5));
  EXPECT_EQ(host.located, std::vector<std::int64_t>{2});
  const HWND surface = slot.OwnSurface().GetSafeHwnd();
  slot.PopOut();
  ASSERT_NE(slot.PopOutChild(), nullptr);
  EXPECT_EQ(::GetParent(surface), slot.PopOutChild()->GetSafeHwnd());
  // Closing the slot first takes the surface back from its pop-out.
  slot.CloseDialog();
  EXPECT_EQ(::GetParent(surface), slot.GetSafeHwnd());
  EXPECT_FALSE(slot.PopOutChild()->IsWindowVisible());
  // Popped out again, then the member leaves: the pop-out is destroyed and the slot freed.
  slot.ShowNoActivate();
  slot.PopOut();
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_DOWNMIC, 0, 0);
  EXPECT_EQ(slot.PopOutChild(), nullptr);
  EXPECT_EQ(::GetParent(surface), slot.GetSafeHwnd());
  EXPECT_EQ(lib.stoppedDecodes.back(), 5);
  CRect r;
  slot.GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 0);
  slot.DestroyWindow();
}

// The performer opens her sound while the watch is still being asked for:
// the grant plays what was open when it was asked (video only), and the
// empty message that follows the grant plays her sound too. The viewer's
// own mute still holds.
TEST_F(VideoWindowTest, AFloatingSlotPlaysTheSoundOpenedBeforeItsWatchWasGranted) {
  CFloatVideoDlg slot(2);
  OccupyAndShow(slot);
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 1, 2);  // taken with the sound closed
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 2, 2);  // she opens it: not connected yet
  EXPECT_TRUE(lib.playPauses.empty());
  slot.SetConnectState(4);  // granted with the bits asked for
  lib.PlayPause(0, 5, 1);
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 0, 0);
  EXPECT_EQ(lib.playPauses.back(), std::make_pair(5, 3));
  // Muted by the viewer, a later grant leaves the sound off.
  ::SendMessage(slot.GetSafeHwnd(), WM_COMMAND, 3303, 0);  // the slot's sound button
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 0, 0);
  EXPECT_EQ(lib.playPauses.back(), std::make_pair(5, 1));
  slot.DestroyWindow();
}

// The sound meter over a picture shows only its bars: a paint after taller
// bars leaves no key colour where the bars were.
TEST_F(VideoWindowTest, TheSoundMeterPaintsNoKeyColourWhenItsBarsShrink) {
  CVideoSoundWndEx meter;
  ASSERT_TRUE(meter.CreateEx(0, nullptr, L"videosoundex", WS_CHILD | WS_VISIBLE, 0, 0, 30, 40, room.GetSafeHwnd(), 0));
  const int tall[10] = {100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
  const int low[10] = {30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
  QWidget* widget = platform::WidgetFromHandle(meter.GetSafeHwnd());
  ASSERT_NE(widget, nullptr);
  for (const int* levels : {tall, low}) {
    meter.SetLevels(levels);
    const QImage shown = widget->grab().toImage();
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x)
        ASSERT_NE(shown.pixelColor(x, y), QColor(255, 0, 255)) << "key colour at " << x << "," << y;
  }
  meter.DestroyWindow();
}

// ReShow brings a slot back with the room's show command, and only while the
// room is the window the frame shows; a slot the room never showed stays hidden.
TEST_F(VideoWindowTest, AFloatingSlotReShowsOnlyWhileItsRoomIsShown) {
  CFloatVideoDlg slot(2);
  slot.SetRoom(media.get(), room.GetSafeHwnd());
  ASSERT_TRUE(slot.Create(&room));
  slot.Occupy(L"2", L"bob", 55, 5, false, POINT{40, 30});
  slot.ReShow();
  EXPECT_FALSE(slot.IsWindowVisible()) << "never shown by the room: no show command";
  slot.ShowNoActivate();
  EXPECT_EQ(slot.ShowCommand(), SW_SHOWNOACTIVATE);
  slot.Hide();
  room.ShowWindow(SW_HIDE);  // another tab, or the lobby hidden
  slot.ReShow();
  EXPECT_FALSE(slot.IsWindowVisible());
  room.ShowWindow(SW_SHOW);
  slot.ReShow();
  EXPECT_TRUE(slot.IsWindowVisible());
  // The performer closes her video and opens it again while the slot is hidden: it comes back.
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 2, 1);
  slot.Hide();
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 2, 2);
  EXPECT_TRUE(slot.IsWindowVisible());
  // Its viewer closes it (关闭所有私麦 does so for every slot): the empty
  // media message that follows the answer to the closing request must not
  // bring it back; the room's next showing (a new watch) does.
  ::SendMessage(slot.GetSafeHwnd(), WM_FLOATVIDEO_CLOSE, 0, 0);
  ASSERT_FALSE(slot.IsWindowVisible());
  ::SendMessage(slot.GetSafeHwnd(), WM_VIDEO_MEDIASTATE, 0, 0);
  EXPECT_FALSE(slot.IsWindowVisible()) << "a slot its viewer closed came back";
  slot.ShowNoActivate();
  EXPECT_TRUE(slot.IsWindowVisible());
  slot.Release();
  slot.Hide();
  slot.ReShow();
  EXPECT_FALSE(slot.IsWindowVisible()) << "a freed slot keeps no show command";
  slot.DestroyWindow();
}

// Timer 1001 drags a shown slot by its picture. A room holds ten slots,
// most of them hidden for all of its life: a hidden slot has no timer
// ticking; shown it ticks, popped out or closed by its viewer it does not.
// (KillTimer tells whether the timer ran, and stops it.)
TEST_F(VideoWindowTest, AFloatingSlotsDragTimerTicksOnlyWhileItIsShown) {
  constexpr UINT_PTR kDrag = 1001;
  CFloatVideoDlg slot(2);
  slot.SetRoom(media.get(), room.GetSafeHwnd());
  ASSERT_TRUE(slot.Create(&room));
  slot.ShowWindow(SW_HIDE);
  const HWND h = slot.GetSafeHwnd();
  EXPECT_FALSE(::KillTimer(h, kDrag)) << "a hidden slot's drag timer ticks";
  slot.Occupy(L"2", L"bob", 55, 5, false, POINT{40, 30});
  slot.ShowNoActivate();
  EXPECT_TRUE(::KillTimer(h, kDrag)) << "a shown slot cannot be dragged by its picture";
  slot.Hide();
  EXPECT_FALSE(::KillTimer(h, kDrag));
  slot.ShowNoActivate();
  EXPECT_TRUE(::KillTimer(h, kDrag)) << "shown again, the slot's drag timer stays off";
  ::SendMessage(h, WM_FLOATVIDEO_CLOSE, 0, 0);
  slot.ShowNoActivate();
  EXPECT_FALSE(::KillTimer(h, kDrag)) << "closed by its viewer, the timer stays stopped";
  ::SendMessage(h, WM_VIDEO_REDOCK, 0, 0);  // a pop-out given back starts it again
  slot.Hide();
  slot.ShowNoActivate();
  slot.PopOut();
  EXPECT_FALSE(::KillTimer(h, kDrag)) << "popped out";
  ::SendMessage(h, WM_VIDEO_REDOCK, 0, 0);
  EXPECT_TRUE(::KillTimer(h, kDrag)) << "docked again";
  slot.DestroyWindow();
}

// The frame's restore reaches every room: the live panel of a room behind
// another tab stays hidden, the shown room's comes back.
TEST_F(VideoWindowTest, TheLivePanelReShowsOnlyWhileItsRoomIsShown) {
  CActiveVideoDlg live;
  live.SetRoom(media.get(), room.GetSafeHwnd());
  ASSERT_TRUE(live.CreatePanel());
  live.ShowNoActivate();
  live.ShowWindow(SW_HIDE);
  room.ShowWindow(SW_HIDE);
  live.ReShow();
  EXPECT_FALSE(live.IsVisible()) << "the panel of a room behind another tab came up";
  room.ShowWindow(SW_SHOW);
  live.ReShow();
  EXPECT_TRUE(live.IsVisible());
  live.DestroyWindow();
}

// A performer who comes while the user looks at another tab leaves the live
// panel of his room for that room's own tab: it does not come up over the
// room shown, and comes with its room.
TEST_F(VideoWindowTest, ThePanelOfARoomBehindAnotherTabWaitsForItsTab) {
  CActiveVideoDlg live;
  live.SetRoom(media.get(), room.GetSafeHwnd());
  ASSERT_TRUE(live.CreatePanel());
  room.ShowWindow(SW_HIDE);
  live.ShowNoActivate();
  EXPECT_FALSE(live.IsVisible()) << "the panel of a room behind another tab came up over the room shown";
  EXPECT_EQ(live.ShowState(), SW_SHOWNOACTIVATE);
  EXPECT_TRUE(live.Enabled());
  room.ShowWindow(SW_SHOW);
  live.ReShow();
  EXPECT_TRUE(live.IsVisible());
  live.DestroyWindow();
}

TEST_F(VideoWindowTest, LevelsFromALibraryThreadArriveAsOwnedCopies) {
  // Levels of channel 5 go to the floating slot showing channel 5.
  FakeFloatSlot& slot = *panels.floats[3];
  slot.use = 2;
  slot.channel = 5;
  slot.idText = L"2";
  // The decoder's callbacks are registered when the stream opens.
  MSG_KTV_REOPENSCHEDULE_RES opened;
  IE_MEDIAADDR addr;
  addr.ip = u"127.0.0.1";
  addr.port = 7300;
  opened.addrs.push_back(addr);
  media->OnKTVReOpenScheduleRes(opened);
  ASSERT_NE(lib.decoderCallbacks, nullptr);
  std::thread([&] {
    // As the library does: a block that is gone as soon as the call returns.
    auto block = std::make_unique<std::vector<std::uint8_t>>(40, 0);
    for (size_t i = 0; i < block->size(); i += 2) (*block)[i + 1] = 0x40;  // 16384
    lib.decoderCallbacks->OnDecodedPcm(5, block->data(), static_cast<int>(block->size()), {1, 16});
    block.reset();
  }).join();
  EXPECT_TRUE(slot.levels.empty());  // nothing is shown from the library's thread
  Pump();
  ASSERT_EQ(slot.levels.size(), 10u);
  EXPECT_EQ(slot.levels[0], 25);
  EXPECT_EQ(slot.levels[9], 25);  // every second of twenty samples
}

// The bar of media buttons is a per-pixel-alpha layered popup over the
// picture's lower edge; drawn again on every placement, it keeps its
// buttons, and a click in its name strip selects the member.
TEST_F(VideoWindowTest, TheButtonBarIsALayeredPictureWithANameStrip) {
  video.SetUser(L"2", L"bob");
  video.SetVideoStream(1, 99, 0);
  CVideoLayerWnd& bar = video.ButtonBar();
  ASSERT_NE(bar.GetSafeHwnd(), nullptr);
  for (int i = 0; i < 4; ++i) video.ShowButtonLayer();  // each placement draws the picture again
  Pump();
  EXPECT_TRUE(bar.IsWindowVisible());
  EXPECT_FALSE(bar.LayeredFailed());
  EXPECT_TRUE(bar.GetExStyle() & WS_EX_LAYERED);
  CRect surface, placed;
  video.Surface().GetWindowRect(&surface);
  bar.GetWindowRect(&placed);
  EXPECT_EQ(placed.left, surface.left + 2);
  EXPECT_EQ(placed.Width(), surface.Width() - 4);
  EXPECT_EQ(placed.bottom, surface.bottom - 1);
  const QImage shown = bar.GetWidget()->grab().toImage();
  EXPECT_NE(QColor(shown.pixel(5, shown.height() / 2)), QColor(241, 248, 255))
      << "the skin's picture, not the fallback fill";
  for (int id = 1; id <= 4; ++id) EXPECT_TRUE(bar.Button(id)->IsWindowVisible()) << id;
  const CRect name = bar.NameArea();
  EXPECT_EQ(name.left, 20);
  EXPECT_EQ(name.right, placed.Width() - 93);
  room.received.clear();
  ::SendMessage(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(name.left + 1, name.top + 2));
  ::SendMessage(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));  // outside the strip: nothing
  Pump();
  const auto selected =
      std::count(room.received.begin(), room.received.end(), std::make_pair(WM_ROOM_SELECTUSER, LPARAM{2}));
  EXPECT_EQ(selected, 1);
}

// The bar's buttons are PNG buttons it hosts: they paint nothing of their
// own, the bar draws them into its picture, and a button asking the bar to
// draw (as every paint of it does) does not set off an endless round of
// drawing and painting.
TEST_F(VideoWindowTest, TheButtonBarDrawsItsHostedPngButtons) {
  static_assert(std::is_same_v<decltype(video.ButtonBar().Button(1)), CDuiPngButton*>);
  video.SetUser(L"2", L"bob");
  video.SetVideoStream(1, 99, 0);
  CVideoLayerWnd& bar = video.ButtonBar();
  video.ShowButtonLayer();
  Pump();
  ASSERT_TRUE(bar.IsWindowVisible());
  QWidget* widget = bar.GetWidget();
  ASSERT_NE(widget, nullptr);
  const QImage shown = widget->grab().toImage();
  CRect zoom;
  bar.Button(1)->GetWindowRect(&zoom);
  bar.ScreenToClient(&zoom);
  // The zoom picture stands where its button is, with the lines of its
  // drawing: not a flat square of the window colour laid over the bar by
  // the button's own window.
  bool flat = true;
  for (int y = zoom.top; y < zoom.bottom; ++y)
    for (int x = zoom.left; x < zoom.right; ++x) {
      const QRgb px = shown.pixel(x, y) & 0xFFFFFFu;
      flat = flat && px == (shown.pixel(zoom.left, zoom.top) & 0xFFFFFFu);
    }
  EXPECT_FALSE(flat) << "the zoom button is drawn into the bar's picture";

  struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } count;
  widget->installEventFilter(&count);
  bar.Button(1)->Redraw();  // what a button's paint or state change does
  for (int i = 0; i < 20; ++i) Pump();
  widget->removeEventFilter(&count);
  EXPECT_LT(count.paints, 5) << "the bar and its buttons keep repainting each other";
}

// A window narrower than its picture (the H2 layout's videos at the
// client's default width) shows the picture shrunk into it, shape kept; a
// cell made for the picture keeps it whole.
TEST_F(VideoWindowTest, APictureShrinksIntoANarrowWindow) {
  const CSize whole = video.GetPictureSize();
  video.MoveWindow(10, 10, 170, 150);
  Pump();
  const CSize shrunk = video.GetPictureSize();
  EXPECT_EQ(shrunk.cx, 160);
  EXPECT_EQ(shrunk.cy, 160 * whole.cy / whole.cx);
  CRect surface;
  video.Surface().GetWindowRect(&surface);
  EXPECT_EQ(surface.Width(), shrunk.cx) << "the picture's window follows";
  video.MoveWindow(10, 10, 264, 240);
  Pump();
  EXPECT_EQ(video.GetPictureSize(), whole);
}

// The logo stands at the picture's top-left corner as soon as a stream is
// shown there, and goes with it.
TEST_F(VideoWindowTest, TheLogoComesAndGoesWithThePicture) {
  CLogoAlphaWnd& logo = video.Logo();
  ASSERT_NE(logo.GetSafeHwnd(), nullptr) << "the skin has no video logo";
  EXPECT_FALSE(logo.IsWindowVisible());
  video.SetUser(L"2", L"bob");
  video.SetVideoStream(1, 99, 0);
  Pump();
  ASSERT_TRUE(logo.IsWindowVisible()) << "a shown picture has no logo";
  CRect surface, placed;
  video.Surface().GetWindowRect(&surface);
  logo.GetWindowRect(&placed);
  EXPECT_EQ(placed.left, surface.left + 2);
  EXPECT_EQ(placed.top, surface.top + 2);
  video.SetVideoStream(0, 0, 0);
  Pump();
  EXPECT_FALSE(logo.IsWindowVisible());
}

// The bar of media buttons is a window of its own over the picture: a
// dialog opened over the room (the game page, say) must stay on top of it,
// also while the cursor rests on the dialog where the picture lies below.
TEST_F(VideoWindowTest, AVideoBarNeverComesUpOverADialogOpenedOverThePicture) {
  video.SetUser(L"2", L"bob");
  video.SetVideoStream(1, 99, 0);
  Pump();
  CRect surface;
  video.Surface().GetWindowRect(&surface);
  const CPoint cursor(surface.CenterPoint().x, surface.top + surface.Height() / 3);
  const CPoint barPlace(surface.CenterPoint().x, surface.bottom - 10);
  ::SetCursorPos(cursor.x, cursor.y);
  // Nothing over the picture: the cursor brings the bar, where the bar is.
  video.OnOverlayTimer();
  Pump();
  ASSERT_TRUE(video.ButtonBar().IsWindowVisible());
  ASSERT_EQ(::WindowFromPoint(barPlace), video.ButtonBar().GetSafeHwnd());
  video.ButtonBar().ShowWindow(SW_HIDE);

  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, L"game", WS_POPUP | WS_VISIBLE, surface.left - 20, surface.top - 20,
                              surface.Width() + 40, surface.Height() + 40, room.GetSafeHwnd(), 0));
  Pump();
  const auto onDialog = [&](CPoint at) {
    const HWND top = ::WindowFromPoint(at);
    return top == dialog.GetSafeHwnd() || ::IsChild(dialog.GetSafeHwnd(), top);
  };
  ASSERT_TRUE(onDialog(cursor));
  // A top-level window shown now is mapped above the dialog on a screen (the
  // platform here may not stack it so): the bar must either stay hidden or
  // be part of the video window, under the dialog.
  CVideoLayerWnd& bar = video.ButtonBar();
  for (int tick = 0; tick < 3; ++tick) {
    video.OnOverlayTimer();
    Pump();
    const bool topLevelShown = bar.IsWindowVisible() && !(bar.GetStyle() & WS_CHILD);
    EXPECT_FALSE(topLevelShown) << "the video's bar came up over the dialog (tick " << tick << ")";
    EXPECT_TRUE(onDialog(barPlace)) << "the video's bar covers the dialog (tick " << tick << ")";
  }
  dialog.DestroyWindow();
}

TEST_F(VideoWindowTest, ReviewPicture) {
  const char* out = getenv("MORVIA_OUT_DIR");
  video.SetUser(L"2", L"bob");
  video.SetVideoStream(1, 99, 0);
  // Until the received test pattern is wired in, a frame pushed into the surface.
  QImage frame(320, 240, QImage::Format_RGB32);
  frame.fill(Qt::black);
  QPainter p(&frame);
  const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
  for (int i = 0; i < 7; ++i) p.fillRect(i * 320 / 7, 0, 320 / 7 + 1, 180, bars[i]);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 190, 320, 40), Qt::AlignCenter, "frame 42");
  p.end();
  video.Surface().ShowFrame(frame);
  const int levels[10] = {20, 40, 60, 80, 100, 80, 60, 40, 20, 10};
  video.SetSoundLevels(levels);
  video.SetSoundActive(1);
  Pump();
  QWidget* widget = video.GetWidget();
  ASSERT_NE(widget, nullptr);
  QImage shot = widget->grab().toImage();
  // The button bar is a popup of its own: laid over the shot where it floats.
  video.ShowButtonLayer();
  Pump();
  if (QWidget* bar = video.ButtonBar().GetWidget(); bar && bar->isVisible()) {
    QPainter over(&shot);
    over.drawImage(widget->mapFromGlobal(bar->pos()), bar->grab().toImage());
  }
  EXPECT_FALSE(shot.isNull());
  if (out) {
    const std::filesystem::path dir = std::filesystem::path(out).parent_path() / "shots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(shot.save(QString::fromStdString((dir / "video.png").string())));
  }
}

}  // namespace
