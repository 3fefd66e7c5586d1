// Sound levels of PCM blocks, where they are shown, and the snapshots.
#include "AudioLevels.h"
#include "MediaFakes.h"
#include "RoomMedia.h"

#include <core/AppConfig.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace media;
using namespace mediatest;

namespace {

std::vector<std::uint8_t> Pcm16(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> out;
  for (int s : samples) {
    const auto v = static_cast<std::int16_t>(s);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

TEST(AudioLevels, EdgeCasesOfTheComputation) {
  MicLevelValues l{};
  auto nine = Pcm16({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FALSE(ComputeLevelValues(nine.data(), static_cast<int>(nine.size()), 1, 16, &l));
  auto ten = Pcm16({32767, 0, -32768, 0, 0, 0, 100, 0, 65, 0});
  ASSERT_TRUE(ComputeLevelValues(ten.data(), static_cast<int>(ten.size()), 1, 16, &l));
  EXPECT_EQ(l, (MicLevelValues{49, 50, 0, 0, 0, 0, 0, 0, 0, 0}));  // samples 0, 2, 4, 6, 8 and five zeros
  auto stereo = Pcm16({32767, 32767, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(ComputeLevelValues(stereo.data(), static_cast<int>(stereo.size()), 2, 16, &l));
  EXPECT_EQ(l[0], 99);
  std::vector<std::uint8_t> eight{128, 0, 255, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(ComputeLevelValues(eight.data(), 10, 1, 8, &l));
  EXPECT_EQ(l[0], 100);  // silence of 8-bit samples reads 100
  EXPECT_EQ(l[1], 199);
  ASSERT_TRUE(ComputeLevelValues(ten.data(), static_cast<int>(ten.size()), 3, 16, &l));
  EXPECT_EQ(l, MicLevelValues{});  // three channels: ten zeros
  EXPECT_FALSE(ComputeLevelValues(ten.data(), static_cast<int>(ten.size()), 1, 4, &l));
  // An odd byte count never reads past the block.
  EXPECT_TRUE(ComputeLevelValues(ten.data(), 21, 1, 16, &l));
}

class MediaRoomTest : public ::testing::Test {
 protected:
  explicit MediaRoomTest(int windows = 3) : panels(windows) {
    host.ownId = 1;
    host.AddUser(1, L"me");
    host.AddUser(2, L"bob");
    room = std::make_unique<RoomMedia>(host, panels, lib);
  }
  FakeHost host;
  FakePanels panels;
  FakeMediaLib lib;
  std::unique_ptr<RoomMedia> room;
};

TEST_F(MediaRoomTest, LevelsGoToOnePublicWindowOrTheFloatingSlot) {
  const MicLevelValues levels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  room->ShowMicLevels(1, levels);
  EXPECT_EQ(panels.videos[0]->active, 0);
  EXPECT_EQ(panels.videos[1]->active, 1);
  EXPECT_EQ(panels.videos[2]->active, 0);
  EXPECT_EQ(panels.videos[1]->levels[9], 10);
  panels.floats[0]->use = 2;
  panels.floats[0]->channel = 5;
  room->ShowMicLevels(5, levels);
  EXPECT_EQ(panels.floats[0]->levels.size(), 10u);
}

class OneWindowRoomTest : public MediaRoomTest {
 protected:
  OneWindowRoomTest() : MediaRoomTest(1) {}
};

TEST_F(OneWindowRoomTest, ChannelOneClearsWindowZeroAndReachesItsSlot) {
  panels.videos[0]->active = 1;
  panels.floats[2]->use = 2;
  panels.floats[2]->channel = 1;
  room->ShowMicLevels(1, MicLevelValues{3});
  EXPECT_EQ(panels.videos[0]->active, 0);
  EXPECT_EQ(panels.floats[2]->levels.size(), 10u);
}

class SnapshotTest : public MediaRoomTest {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("morvia-snapshot-" + std::to_string(getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    host.documents = CString(m_dir.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::vector<std::filesystem::path> Files() {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(m_dir / "snapshot"))
      for (auto& e : std::filesystem::directory_iterator(m_dir / "snapshot")) files.push_back(e.path());
    return files;
  }
  std::filesystem::path m_dir;
};

TEST_F(SnapshotTest, OwnSnapshotIsAValidBmpOfThePicture) {
  FrameHeader h;
  h.width = 4;
  h.height = 2;
  h.bitCount = 24;
  h.sizeImage = 2 * 12;
  std::vector<std::uint8_t> pixels(24);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(room->SaveOwnSnapshot(pixels.data(), h), 1);
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".bmp");
  EXPECT_EQ(files[0].stem().string().size(), 16u);  // year, month, day, hour, minute, second, random
  std::ifstream in(files[0], std::ios::binary);
  std::vector<std::uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bmp.size(), 54u + 24u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  std::uint32_t size = 0, offset = 0;
  std::memcpy(&size, &bmp[2], 4);
  std::memcpy(&offset, &bmp[10], 4);
  EXPECT_EQ(size, bmp.size());
  EXPECT_EQ(offset, 54u);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), bmp.begin() + 54));
  // A picture of 8 bits or fewer is not saved.
  h.bitCount = 8;
  EXPECT_EQ(room->SaveOwnSnapshot(pixels.data(), h), 8);
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_EQ(RoomMedia::SnapshotFileName(L"/d", 2026, 3, 4, 5, 6, 7, 8), L"/d/snapshot/2026030405060708.bmp");
}

TEST_F(SnapshotTest, DecoderSnapshotAndAnUncreatableFolder) {
  lib.snapshot = {'B', 'M', 1, 2, 3};
  room->SnapshotMic(0);
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(Files()[0]), 5u);
  // A folder that cannot be made: nothing is written.
  std::ofstream(m_dir / "blocker") << "x";
  host.documents = CString((m_dir / "blocker").wstring().c_str());
  room->SnapshotMic(0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "blocker" / "snapshot"));
}

TEST_F(MediaRoomTest, WatchRequestsAndAnswersOnBothSides) {
  // The owner on a public microphone with the sound off answers a request for sound with -2.
  host.FindUser(1)->micState = media::kMicPublic;
  MSG_KTV_UPMIC_REQ up;
  up.ie_index = 0;
  up.srcuid = 1;
  up.mics.push_back(IE_MIC{1, 0, 0, 0, 0, 0, 0x04});
  room->OnUpMicReq(up);
  ASSERT_EQ(room->OwnAudioOn(), 0);
  ASSERT_EQ(room->OwnVideoOn(), 1);
  MSG_KTV_WATCHMIC_REQ ask;
  ask.srcid = 2;
  ask.targetid = 1;
  const qncom_context_header route{0x5A, 0, 9};
  room->OnWatchMicReq(ask, route);
  ASSERT_NE(host.Last(E_MSG_KTV_WATCHMIC_RES), nullptr);
  EXPECT_EQ(host.Last(E_MSG_KTV_WATCHMIC_RES)->As<MSG_KTV_WATCHMIC_RES>().result, -2);
  EXPECT_EQ(host.Last(E_MSG_KTV_WATCHMIC_RES)->header, route);
  ask.closedMedia = 0x04;  // sound closed: the video runs, granted
  room->OnWatchMicReq(ask, route);
  EXPECT_EQ(host.Last(E_MSG_KTV_WATCHMIC_RES)->As<MSG_KTV_WATCHMIC_RES>().result, 0);
  // An owner on a private microphone does not answer.
  host.FindUser(1)->micState = media::kMicOpenPrivate;
  const size_t answers = host.Count(E_MSG_KTV_WATCHMIC_RES);
  room->OnWatchMicReq(ask, route);
  EXPECT_EQ(host.Count(E_MSG_KTV_WATCHMIC_RES), answers);

  // The requester: a private microphone of Bob is shown in a slot and asked for.
  host.FindUser(1)->roomLevelIndex = 20;  // may connect without asking the user
  MSG_KTV_UPMIC_REQ priv;
  priv.ie_index = 5;
  priv.srcuid = 2;
  priv.mics.push_back(IE_MIC{2, 66, 2, 0, 0, 0, 0x02});
  room->OnUpMicReq(priv);
  EXPECT_EQ(host.FindUser(2)->micState, media::kMicOpenPrivate);
  FakeFloatSlot& slot = *panels.floats[0];
  EXPECT_EQ(slot.use, 2);
  EXPECT_EQ(slot.channel, 5);
  // At the room's place of its slot.
  EXPECT_EQ(slot.place.x, 1000);
  EXPECT_EQ(slot.place.y, 2000);
  const SentRequest* watch = host.Last(E_MSG_KTV_WATCHMIC_REQ);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->As<MSG_KTV_WATCHMIC_REQ>().closedMedia, 0u);  // the request asks for everything
  EXPECT_EQ(room->PendingWatches().at(2), 0x02);
  // Granted with the video closed: only the sound plays.
  room->OnWatchMicRes(0, 2);
  EXPECT_EQ(slot.connect, 4);
  EXPECT_EQ(lib.playPauses.back(), std::make_pair(5, 2));
  EXPECT_TRUE(room->PendingWatches().empty());
  // Refused: the refusal line and the slot hides.
  room->PriMicSendConReq(2, 5, 66, 0, 0, 1);
  slot.visible = false;
  room->PriMicSendConReq(2, 5, 66, 0, 0, 1);
  room->OnWatchMicRes(-1, 2);
  EXPECT_EQ(slot.connect, 0);
  EXPECT_FALSE(slot.visible);
  CString refused;
  refused.Format(GetAppString(10324).GetString(), L"<bob>");
  EXPECT_EQ(host.prompts.back(), refused);
  // The host ends the connection (288 with 0x01, 0x02 and 0x04).
  slot.visible = true;
  slot.connect = 4;
  MSG_KTV_WATCHMIC_REQ ends;
  ends.srcid = 2;
  ends.targetid = 1;
  ends.micidx = 5;
  ends.closedMedia = 0x07;
  room->OnWatchMicReq(ends, route);
  EXPECT_EQ(slot.connect, 0);
  EXPECT_FALSE(slot.visible);
  // Granted while the frame is minimised: hidden, and shown again with the
  // frame (its restore re-shows only the slots the room showed).
  host.minimised = true;
  slot.shownByRoom = false;
  room->PriMicSendConReq(2, 5, 66, 0, 0, 1);
  room->OnWatchMicRes(0, 2);
  EXPECT_EQ(slot.connect, 4);
  EXPECT_FALSE(slot.visible);
  host.minimised = false;
  slot.ReShow();
  EXPECT_TRUE(slot.visible) << "a watch granted while the frame was minimised stays away after its restore";
  // A set-microphone notice about a user without a window changes nothing.
  MSG_KTV_SETMIC_REQ set;
  set.userId = set.userId2 = 77;
  set.closedMedia = 6;
  room->OnSetMicReq(set);
  // A channel above 13 is not asked for, but the slot shows.
  EXPECT_EQ(room->PriMicSendConReq(1, 14, 1, 0, 0, 1), 0);
  // In the next slot, at that slot's own place.
  EXPECT_EQ(panels.floats[1]->use, 2);
  EXPECT_EQ(panels.floats[1]->place.x, 1001);
  EXPECT_EQ(panels.floats[1]->place.y, 2001);
}

// A waiting request to watch the own private microphone, answered by the
// chat line's link: agree 0, refuse -1, each with the request's own route
// and once; a user gone or without a waiting request gets nothing.
TEST_F(MediaRoomTest, AWaitingWatchRequestIsAgreedOrRefusedOnce) {
  const qncom_context_header routeA{0x11, 0, 7}, routeB{0x12, 0, 8};
  room->WatchRequests().push_back({0, 2, routeA});
  room->WatchRequests().push_back({0, 3, routeB});
  const size_t before = host.Count(E_MSG_KTV_WATCHMIC_RES);
  room->AnswerWatchMicReq(5, true);  // nothing of his waits
  room->AnswerWatchMicReq(3, true);  // not in the room: his request stays
  EXPECT_EQ(host.Count(E_MSG_KTV_WATCHMIC_RES), before);
  ASSERT_EQ(room->WatchRequests().size(), 2u);
  struct {
    bool agree;
    std::int32_t result;
  } cases[] = {{false, -1}, {true, 0}};
  for (const auto& c : cases) {
    room->WatchRequests().insert(room->WatchRequests().begin(), {0, 2, routeA});
    const size_t count = host.Count(E_MSG_KTV_WATCHMIC_RES);
    room->AnswerWatchMicReq(2, c.agree);
    ASSERT_EQ(host.Count(E_MSG_KTV_WATCHMIC_RES), count + 1);
    EXPECT_EQ(host.Last(E_MSG_KTV_WATCHMIC_RES)->As<MSG_KTV_WATCHMIC_RES>().result, c.result);
    EXPECT_EQ(host.Last(E_MSG_KTV_WATCHMIC_RES)->header, routeA);
  }
  // One answer for each request: the second click finds none left but bob's old one.
  room->AnswerWatchMicReq(2, true);
  const size_t after = host.Count(E_MSG_KTV_WATCHMIC_RES);
  room->AnswerWatchMicReq(2, true);
  EXPECT_EQ(host.Count(E_MSG_KTV_WATCHMIC_RES), after);
  ASSERT_EQ(room->WatchRequests().size(), 1u);
  EXPECT_EQ(room->WatchRequests().front().userId, 3);
}

}  // namespace
