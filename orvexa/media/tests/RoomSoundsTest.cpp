// The room's sounds made at build time (morvia_soundres): the horn's chime
// and the media wizard's test sound are PCM WAV files the players read.
#include <audio/WavSoundPlayer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

TEST(RoomSounds, TheHornChimeIsAPcmWavTheRoomsPlayerReads) {
  const char* out = std::getenv("MORVIA_OUT_DIR");
  ASSERT_NE(out, nullptr) << "MORVIA_OUT_DIR must point at the build's output";
  const std::string path = std::string(out) + "/resources/ktvres/sound/msg.wav";
  WavData wav;
  ASSERT_EQ(ReadWavFile(std::wstring(path.begin(), path.end()), &wav), 1) << path;
  EXPECT_EQ(wav.formatTag, 1);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.samplesPerSec, 22050u);
  EXPECT_EQ(wav.bitsPerSample, 16);
  // About a quarter of a second, not silence.
  EXPECT_GT(wav.data.size(), 22050u / 4 * 2);
  int loudest = 0;
  for (size_t i = 0; i + 1 < wav.data.size(); i += 2)
    loudest =
        std::max(loudest, std::abs(static_cast<int>(static_cast<std::int16_t>(wav.data[i] | wav.data[i + 1] << 8))));
  EXPECT_GT(loudest, 4000);
}

// The wizard's "播放测试音" plays Sound/sound.wav of the room resources.
TEST(RoomSounds, TheWizardsTestSoundIsShipped) {
  const char* out = std::getenv("MORVIA_OUT_DIR");
  ASSERT_NE(out, nullptr) << "MORVIA_OUT_DIR must point at the build's output";
  const std::string path = std::string(out) + "/resources/ktvres/Sound/sound.wav";
  WavData wav;
  ASSERT_EQ(ReadWavFile(std::wstring(path.begin(), path.end()), &wav), 1) << path;
  EXPECT_EQ(wav.formatTag, 1);
  EXPECT_EQ(wav.samplesPerSec, 22050u);
  EXPECT_GT(wav.data.size(), 22050u * 2) << "long enough to be heard: over a second";
}

}  // namespace
