// The performance microphone in the live-video panel, headless: the panel
// goes live for a performer (decoding into its picture, or the own preview),
// takes the performance channel's levels, and its close button takes the own
// user off the microphone or pauses another performer's channel.
#include "MediaFakes.h"
#include "RoomMedia.h"

#include <records/Records.h>

#include <gtest/gtest.h>

using namespace media;
using namespace mediatest;

namespace livetest {

constexpr std::int64_t kSelf = 1001, kStar = 1002;

class LivePanelTest : public ::testing::Test {
 protected:
  LivePanelTest() : panels(3) {
    host.ownId = kSelf;
    host.performanceMic = true;
    host.AddUser(kSelf, L"me");
    host.AddUser(kStar, L"star");
    room = std::make_unique<RoomMedia>(host, panels, lib);
  }
  MSG_KTV_UPMIC_REQ Performer(std::int64_t user, std::uint32_t ssrc, int flags) {
    MSG_KTV_UPMIC_REQ r;
    r.ie_index = kPerformanceChannel;
    r.srcuid = user;
    IE_PLAIN24 e;
    e.words = {static_cast<std::uint32_t>(user), 0, ssrc, 3, static_cast<std::uint32_t>(flags), 0};
    r.list48.push_back(e);
    return r;
  }
  // The panel is live for another performer: named, shown, decoding his stream into its picture.
  void ExpectLiveFor(std::int64_t user, int ssrc) {
    const FakeLiveSlot& live = panels.live;
    EXPECT_EQ(host.FindUser(user)->micState, kMicPerformance);
    EXPECT_EQ(live.live, 1);
    EXPECT_EQ(live.channel, kPerformanceChannel);
    EXPECT_EQ(live.own, 0);
    EXPECT_EQ(live.idText, UserIdToText(user));
    EXPECT_TRUE(live.shown);
    ASSERT_FALSE(lib.decodes.empty());
    EXPECT_EQ(lib.decodes.back()[0], kPerformanceChannel);
    EXPECT_EQ(lib.decodes.back()[1], ssrc);
    EXPECT_EQ(lib.decodes.back()[2], 0x6001) << "decoded into the panel's picture";
    EXPECT_EQ(room->MicWindows().at(static_cast<std::int32_t>(user)), reinterpret_cast<HWND>(0x6001));
  }
  FakeHost host;
  FakePanels panels;
  FakeMediaLib lib;
  std::unique_ptr<RoomMedia> room;
};

TEST_F(LivePanelTest, AnotherPerformerIsDecodedIntoThePanelAndItsCloseButtonPausesHim) {
  room->OnUpMicReq(Performer(kStar, 91, 0x04));
  FakeLiveSlot& live = panels.live;
  ExpectLiveFor(kStar, 91);
  // The performance channel's levels go to the panel's meter.
  MicLevelValues levels{};
  levels[0] = 7;
  room->ShowMicLevels(kPerformanceChannel, levels);
  EXPECT_EQ(live.levels, 7);
  room->OnLivePanelClosed(kStar);
  ASSERT_FALSE(lib.playPauses.empty());
  EXPECT_EQ(lib.playPauses.back(), (std::pair<int, int>{kPerformanceChannel, 0}));
  // Shown again from the layout's button: both media play again.
  live.shown = false;
  room->ShowLivePanel();
  EXPECT_TRUE(live.shown);
  EXPECT_EQ(lib.playPauses.back(), (std::pair<int, int>{kPerformanceChannel, 3}));
}

TEST_F(LivePanelTest, TheOwnPerformanceShowsThePreviewAndClosingTakesTheOwnUserOff) {
  room->OnUpMicReq(Performer(kSelf, 92, 0));
  FakeLiveSlot& live = panels.live;
  EXPECT_EQ(live.own, 1);
  EXPECT_EQ(live.preview, panels.preview);
  EXPECT_EQ(room->MicWindows().at(static_cast<std::int32_t>(kSelf)), reinterpret_cast<HWND>(0x6000));
  EXPECT_TRUE(lib.decodes.empty()) << "the own stream is not decoded";
  room->OnLivePanelClosed(kSelf);
  const SentRequest* down = host.Last(E_MSG_KTV_DOWNMIC_REQ);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->As<MSG_KTV_DOWNMIC_REQ>().targetid, kSelf);
}

// A member who enters while someone performs learns of the performance from
// the reopen answer: the panel goes live, decodes, is named and shown, and
// the performer's media state reaches it.
TEST_F(LivePanelTest, TheReopenAnswerOfAPerformanceMicrophonePutsThePanelLive) {
  MSG_KTV_REOPENSCHEDULE_RES res;
  IE_MEDIAADDR addr;
  addr.ip = u"127.0.0.1";
  addr.port = 7300;
  res.addrs.push_back(addr);
  res.list16.resize(kPerformanceChannel + 1);
  res.list16[kPerformanceChannel].words = {static_cast<std::uint32_t>(kStar), 0, 93, 3, 0x04, 0};
  room->OnKTVReOpenScheduleRes(res);
  ExpectLiveFor(kStar, 93);
  const SentRequest* watch = host.Last(E_MSG_KTV_WATCHMIC_REQ);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->As<MSG_KTV_WATCHMIC_REQ>().targetid, kStar);
}

TEST_F(LivePanelTest, WithoutAPerformanceMicrophoneThePanelStaysIdle) {
  host.performanceMic = false;
  room->OnUpMicReq(Performer(kStar, 91, 0));
  EXPECT_EQ(panels.live.live, 0);
  EXPECT_FALSE(panels.live.shown);
}

}  // namespace livetest
