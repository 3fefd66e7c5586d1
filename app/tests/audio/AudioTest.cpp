// The mixer and the sound-effect player against a private sound server with a
// null sink and a null source (tests/common/PulseServer.h).
#include "../common/PulseServer.h"
#include "../common/ScratchDir.h"

#include "audio/PulseConnection.h"

#include <audio/AudioConfig.h>
#include <audio/WavSoundPlayer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

TEST(MixerArithmetic, PercentAndValueTable) {
  // The percentage is value * 100 / (maximum - minimum), rounded, without subtracting the minimum:
  // 150 in 100..200 gives 150, not 50. An empty range, as in 5..5, gives 0 instead of dividing by
  // zero.
  struct Case {
    std::uint32_t value, minimum, maximum, percent;
  } reads[] = {{32768, 0, 65535, 50}, {150, 100, 200, 150}, {0, 0, 65535, 0}, {65535, 0, 65535, 100}, {10, 5, 5, 0}};
  for (const auto& c : reads)
    EXPECT_EQ(MixerPercentFromValue(c.value, c.minimum, c.maximum), c.percent)
        << c.value << " in " << c.minimum << ".." << c.maximum;
  // Percentages above 100 are cut to 100 before the conversion.
  EXPECT_EQ(MixerValueFromPercent(150, 0, 65535), 65535u);
  // 33 * 65535 / 100 is 21626.55 and the write drops the fraction. Reading 21626 back gives
  // 32.999, which has to be rounded to return to 33.
  EXPECT_EQ(MixerValueFromPercent(33, 0, 65535), 21626u);
  EXPECT_EQ(MixerValueFromPercent(50, 100, 200), 50u);  // the minimum is not added
  // Every percent written reads back as itself (a truncating read would drift down).
  for (std::uint32_t p = 0; p <= 100; ++p)
    EXPECT_EQ(MixerPercentFromValue(MixerValueFromPercent(p, 0, 65535), 0, 65535), p);
}

// Gives each test a sound server and a mixer object of its own, so volumes and mutes set by one
// test do not reach the next.
class SoundServerTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_TRUE(m_server.Start()) << "pulseaudio did not start: " << m_server.Log();
    // Drops a mixer object left from earlier, so that the next Instance() makes one while this
    // server is running.
    Singleton<CAudioConfig>::Destroy();
  }
  void TearDown() override {
    // The mixer goes before the server it is connected to.
    Singleton<CAudioConfig>::Destroy();
    m_server.Stop();
    ScratchDirTest::TearDown();
  }
  // Reads the level over a separate connection, which shows that a change reached the server and
  // not just the mixer's own record. True asks for the source, false for the sink. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  audio::PulseLevel Level(bool source) {
    audio::PulseConnection pulse;
    EXPECT_TRUE(pulse.Connect("test"));
    audio::PulseLevel level;
    EXPECT_TRUE(pulse.GetLevel(
        source, source ? testsupport::PulseServer::kSourceName : testsupport::PulseServer::kSinkName, &level));
    return level;
  }

  testsupport::PulseServer m_server;
};

TEST_F(SoundServerTest, PlaybackMixerVolumeAndMuteRoundTrip) {
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  // The first argument names the mixer: 1 is recording, 2 is playback, and 3 is refused.
  EXPECT_FALSE(mixer->OpenMixer(3, 0));
  EXPECT_EQ(mixer->GetMixerHandle(2), nullptr);
  EXPECT_EQ(mixer->GetLineVolume(kMixerDestination), 0);  // before the open every read fails
  EXPECT_TRUE(mixer->GetLineMute(kMixerDestination));     // and a missing line reads as muted
  ASSERT_TRUE(mixer->OpenMixer(2, -1));
  ASSERT_NE(mixer->GetMixerHandle(2), nullptr);

  // Covers both ends of the range as well as values between them, and goes up and down so that a
  // stale reading would show.
  for (int percent : {37, 50, 100, 0, 73}) {
    EXPECT_EQ(mixer->SetLineVolume(2, percent, kMixerDestination), 1);
    EXPECT_EQ(mixer->GetLineVolume(kMixerDestination), percent);
    EXPECT_EQ(mixer->GetLineVolume(kMixerWaveOut), percent);  // wave out is the same device
  }
  // 73 was the loop's last percentage, so the server must hold its converted value.
  EXPECT_EQ(Level(false).volume, MixerValueFromPercent(73, 0, audio::PulseConnection::kVolumeNorm));
  EXPECT_EQ(mixer->SetLineVolume(2, 150, kMixerDestination), 1);
  EXPECT_EQ(mixer->GetLineVolume(kMixerDestination), 100);

  EXPECT_TRUE(mixer->SetLineMute(2, TRUE, kMixerDestination));
  EXPECT_TRUE(mixer->GetLineMute(kMixerDestination));
  EXPECT_TRUE(Level(false).mute);
  EXPECT_TRUE(mixer->SetLineMute(2, FALSE, kMixerDestination));
  EXPECT_FALSE(mixer->GetLineMute(kMixerDestination));
  EXPECT_FALSE(Level(false).mute);

  // Lines the device does not have.
  EXPECT_EQ(mixer->SetLineVolume(2, 40, kMixerLineIn), -1);
  EXPECT_FALSE(mixer->SetLineMute(2, TRUE, kMixerCompactDisc));
  EXPECT_TRUE(mixer->GetLineMute(kMixerTelephone));
  EXPECT_EQ(mixer->GetLineVolume(kMixerSynthesizer), 0);
  BOOL boost = TRUE;
  EXPECT_FALSE(mixer->GetMicBoost(2, &boost));
}

TEST_F(SoundServerTest, RecordingMixerSelectControlAndMicrophone) {
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  ASSERT_TRUE(mixer->OpenMixer(1, -1));
  EXPECT_EQ(mixer->FindMixerSrcLine(1, kMixerMicrophone), 0);  // before the discovery
  // Counting the lines is the discovery that the check above comes before. Valid indexes run from
  // 0 to items - 1, so the calls below that pass items itself must fail.
  const int items = mixer->GetMixerLineNUM();
  ASSERT_GE(items, 1);
  EXPECT_EQ(mixer->SelectItemCount(), items);
  wchar_t name[260] = {};
  EXPECT_TRUE(mixer->GetMixerLineName(0, name));
  EXPECT_NE(name[0], 0);
  EXPECT_FALSE(mixer->GetMixerLineName(items, name));
  EXPECT_EQ(mixer->GetSelectedMixLine(), 0);
  EXPECT_TRUE(mixer->SetMixLine(0));
  EXPECT_FALSE(mixer->SetMixLine(items));

  EXPECT_TRUE(mixer->SetSrcLineVolume(1, 64, kMixerMicrophone));
  EXPECT_EQ(mixer->GetSrcLineVolume(kMixerMicrophone), 64);
  EXPECT_TRUE(mixer->SetMixLineVolume(21, 0));
  EXPECT_EQ(mixer->GetSrcLineVolume(kMixerMicrophone), 21);
  EXPECT_EQ(Level(true).volume, MixerValueFromPercent(21, 0, audio::PulseConnection::kVolumeNorm));
  // The room switches the microphone mutes off when its user goes on a microphone.
  EXPECT_TRUE(mixer->SetLineMute(1, TRUE, kMixerMicrophone));
  EXPECT_TRUE(Level(true).mute);
  EXPECT_TRUE(mixer->SetLineMute(1, FALSE, kMixerMicrophone));
  EXPECT_FALSE(Level(true).mute);
  EXPECT_FALSE(mixer->SetLineMute(2, FALSE, kMixerMicrophone));  // the playback mixer has no microphone line

  // The boost: the source's volume above 100 %, back to what it was (40 %)
  // when switched off.
  ASSERT_TRUE(mixer->SetSrcLineVolume(1, 40, kMixerMicrophone));
  // Preset to the opposite of the expected answer, so that FALSE afterwards proves that the call
  // filled it in.
  BOOL boost = TRUE;
  ASSERT_TRUE(mixer->GetMicBoost(1, &boost));
  EXPECT_FALSE(boost);
  EXPECT_TRUE(mixer->SetMicBoost(1, TRUE));
  ASSERT_TRUE(mixer->GetMicBoost(1, &boost));
  EXPECT_TRUE(boost);
  EXPECT_GT(Level(true).volume, audio::PulseConnection::kVolumeNorm);
  EXPECT_TRUE(mixer->SetMicBoost(1, FALSE));
  ASSERT_TRUE(mixer->GetMicBoost(1, &boost));
  EXPECT_FALSE(boost);
  EXPECT_EQ(mixer->GetSrcLineVolume(kMixerMicrophone), 40) << "the volume before the boost";
  EXPECT_TRUE(mixer->SetMicBoost(1, FALSE)) << "already off: nothing changes";
  EXPECT_EQ(mixer->GetSrcLineVolume(kMixerMicrophone), 40);
  EXPECT_FALSE(mixer->SetMicBoost(2, TRUE)) << "the playback mixer has no boost";

  EXPECT_TRUE(mixer->GetDeviceName(1, 0, name));
  EXPECT_TRUE(mixer->GetDeviceName(2, 0, name));
  EXPECT_FALSE(mixer->GetDeviceName(2, 99, name));
  EXPECT_FALSE(mixer->GetDeviceName(3, 0, name));
  // 0 is a valid index here, so a type without one is reported as -1.
  EXPECT_EQ(CAudioConfig::SourceIndexFromComponentType(7), 0);
  EXPECT_EQ(CAudioConfig::SourceIndexFromComponentType(0x1009), 11);
  EXPECT_EQ(CAudioConfig::SourceIndexFromComponentType(4), -1);
}

// A RIFF file made of the given chunks.
std::string Riff(const char* form, const std::string& chunks) {
  std::string s = "RIFF";
  // The RIFF size covers the four-letter form and the chunks but not the eight bytes before them:
  // 24 bytes of chunks give 28.
  const std::uint32_t size = static_cast<std::uint32_t>(4 + chunks.size());
  s.append(reinterpret_cast<const char*>(&size), 4);
  s += form;
  return s + chunks;
}
std::string Chunk(const char* id, const std::string& body) {
  std::string s = id;
  const std::uint32_t size = static_cast<std::uint32_t>(body.size());
  s.append(reinterpret_cast<const char*>(&size), 4);
  s += body;
  // Chunks start at even offsets, so an odd body gets a filler byte that its size does not count.
  // A body of 3 bytes records size 3 and takes 12 bytes with its header.
  if (body.size() & 1) s += '\0';
  return s;
}
std::string Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                   size_t extra = 0) {
  // The fields fill 16 bytes; extra adds zero bytes behind them, so extra = 2 makes the 18-byte
  // form with a cbSize of 0.
  std::string f(16 + extra, '\0');
  // Bytes for one sample of all channels: 16-bit mono and 8-bit stereo both give 2, and so 16000
  // bytes a second at 8000 Hz.
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  const std::uint32_t bytesPerSec = rate * align;
  std::memcpy(&f[0], &tag, 2);
  std::memcpy(&f[2], &channels, 2);
  std::memcpy(&f[4], &rate, 4);
  std::memcpy(&f[8], &bytesPerSec, 4);
  std::memcpy(&f[12], &align, 2);
  std::memcpy(&f[14], &bits, 2);
  return f;
}

class WavPlayerTest : public SoundServerTest {
 protected:
  std::wstring Write(const std::string& name, const std::string& bytes) {
    const auto path = m_dir / name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.wstring();
  }
};

TEST_F(WavPlayerTest, BadFilesAreRefusedAndNothingIsListed) {
  WavSoundPlayer player;
  ASSERT_TRUE(player.Init(nullptr));
  // Plain sample data, so that a refusal is due to the header around it.
  const std::string tone(800, '\x10');
  // -1 means that the file was read but cannot be played; 0, checked after the loop, that it could
  // not be read. In "truncated.wav" the data chunk claims far more than the three bytes that
  // follow it. Its "abc" is a separate literal because a, b and c are hex digits and would
  // otherwise be taken into the preceding escape.
  struct Case {
    const char* name;
    std::string bytes;
    int result;
  } cases[] = {
      {"text.wav", "just some text, not a sound", -1},
      {"avi.wav", Riff("AVI ", Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("data", tone)), -1},
      {"nofmt.wav", Riff("WAVE", Chunk("data", tone)), -1},
      {"nodata.wav", Riff("WAVE", Chunk("fmt ", Format(1, 1, 8000, 16))), -1},
      {"float.wav", Riff("WAVE", Chunk("fmt ", Format(3, 1, 8000, 32)) + Chunk("data", tone)), -1},
      {"shortfmt.wav", Riff("WAVE", Chunk("fmt ", std::string(10, '\1')) + Chunk("data", tone)), -1},
      {"truncated.wav", Riff("WAVE", Chunk("fmt ", Format(1, 1, 8000, 16))) + "data\xff\xff\xff\x7f" + "abc", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(player.Play(Write(c.name, c.bytes).c_str()), c.result) << c.name;
  EXPECT_EQ(player.Play((m_dir / "missing.wav").wstring().c_str()), 0);
  // An overlong path gives the same result as a missing file.
  EXPECT_EQ(player.Play(std::wstring(300, L'a').c_str()), 0);
  EXPECT_EQ(player.ListedCount(), 0u);
}

TEST_F(WavPlayerTest, PlaysToTheEndAndKeepsElevenAtMost) {
  WavSoundPlayer player;
  ASSERT_TRUE(player.Init(nullptr));
  EXPECT_TRUE(player.Init(nullptr));  // a second Init keeps the first connection
  std::string tone(1600, '\0');       // 0.1 s of 8 kHz 16-bit mono
  // Sets the high byte of each sample and changes its sign every 16 bytes, or 8 samples: a square
  // wave between -8192 and 8192 that repeats every 16 samples, 500 Hz at this rate.
  for (size_t i = 0; i < tone.size(); i += 2) tone[i + 1] = static_cast<char>((i / 16) % 2 ? 0x20 : 0xE0);
  const auto plain = Write("plain.wav", Riff("WAVE", Chunk("fmt ", Format(1, 1, 8000, 16)) + Chunk("data", tone)));
  // An 18-byte format chunk (with cbSize) plays like a 16-byte one.
  const auto longFmt = Write(
      "long.wav", Riff("WAVE", Chunk("fmt ", Format(1, 2, 8000, 8, 2)) + Chunk("LIST", "xy") + Chunk("data", tone)));
  EXPECT_EQ(player.Play(plain.c_str()), 1);
  EXPECT_EQ(player.Play(longFmt.c_str()), 1);
  EXPECT_TRUE(player.WaitAllEnded(5000));
  // Both files hold the same 1600 bytes of sound, so 3200 shows that headers and the LIST chunk in
  // the second file were not played.
  EXPECT_EQ(player.BytesWritten(), 2 * tone.size());

  // The two sounds above have already ended but still count as listed, so these ten bring the
  // plays to twelve, one over the limit.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(player.Play(plain.c_str()), 1);
  EXPECT_EQ(player.ListedCount(), 11u);  // twelve plays: the first is no longer listed
  EXPECT_TRUE(player.WaitAllEnded(5000));
  // Waiting for the end does not empty the list; StopAll does.
  player.StopAll();
  EXPECT_EQ(player.ListedCount(), 0u);
}

TEST(WavPlayerWithoutServer, InitFailsAndPlayReadsOnly) {
  // Set before Init, which then looks for a socket that does not exist and fails without a server
  // having to be stopped.
  setenv("PULSE_SERVER", "unix:/nonexistent/morvia-no-server", 1);
  WavSoundPlayer player;
  EXPECT_FALSE(player.Init(nullptr));
  // Even after a failed Init an unreadable file gives 0, the same answer as with a working
  // connection.
  EXPECT_EQ(player.Play(L"/nonexistent/file.wav"), 0);
  unsetenv("PULSE_SERVER");
}

}  // namespace
