// The media library against a real PulseAudio server (a private daemon with
// a null sink and a null source, tests/common/PulseServer.h): the device list
// names the server's microphones, a microphone of the server is captured, and
// the sound received through the media relay is played into the server's
// sink, where its monitor hears the tone that was sent.
#include "../../../app/tests/common/PulseServer.h"
#include "MediaTestSupport.h"
#include "TestSignals.h"

#include <qncom/qnmedia.h>

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kRoom = 601;
constexpr int64_t kAlice = 2001, kBob = 2002;

using mediatest::Device;
using mediatest::WaitFor;
std::vector<Device> Devices() { return mediatest::ListDevices(); }

// Records what the sink plays, from its monitor, on a thread of its own.
class SinkMonitor {
 public:
  bool Start() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = 48000 / 50 * 2;
    int error = 0;
    const std::string monitor = std::string(testsupport::PulseServer::kSinkName) + ".monitor";
    m_pa = pa_simple_new(nullptr, "morvia-test", PA_STREAM_RECORD, monitor.c_str(), "monitor", &spec, nullptr, &attr,
                         &error);
    if (!m_pa) return false;
    m_thread = std::thread([this] {
      std::vector<int16_t> block(960);
      int err = 0;
      while (!m_stop && pa_simple_read(m_pa, block.data(), block.size() * 2, &err) == 0) {
        std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), block.begin(), block.end());
        while (m_samples.size() > 48000) m_samples.pop_front();
      }
    });
    return true;
  }
  ~SinkMonitor() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
  }
  // The strongest test tone in the latest 0.2 s heard (0: silence or too little).
  double Tone() {
    std::vector<int16_t> last;
    {
      std::lock_guard lock(m_mutex);
      if (m_samples.size() < 9600) return 0;
      last.assign(m_samples.end() - 9600, m_samples.end());
    }
    int peak = 0;
    for (int16_t s : last) peak = std::max(peak, std::abs(int(s)));
    if (peak < 1000) return 0;
    return qnmedia::StrongestTone(last.data(), int(last.size()), 48000, {300, 440, 550, 660, 880});
  }

 private:
  pa_simple* m_pa = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::deque<int16_t> m_samples;
};

struct Levels {
  std::atomic<int> blocks{0};
  std::atomic<int> peak{0};
};

void OnLevel(void* context, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format) {
  auto* l = static_cast<Levels*>(context);
  if (format->wBitsPerSample != 16) return;
  const auto* s = reinterpret_cast<const int16_t*>(pcm);
  for (int i = 0; i < bytes / 2; ++i) l->peak = std::max<int>(l->peak, std::abs(int(s[i])));
  ++l->blocks;
}

class MediaPulse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_media_pulse";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    unsetenv("MORVIA_MEDIA_NULL_AUDIO");  // this suite plays into the sound server
    qnmedia_set_option("nullaudio", "0");
    qnmedia_set_option("testdevices", "1");
    qnenc_init();
    qndec_init();
  }
  void SetUp() override { ASSERT_TRUE(m_pulse.Start()) << "pulseaudio did not start: " << m_pulse.Log(); }
  void TearDown() override {
    if (m_encoder) qnenc_delete(m_encoder);
    if (m_decoder) qndec_delete(m_decoder);
    m_pulse.Stop();
  }

  testsupport::PulseServer m_pulse;
  uint32_t m_encoder = 0, m_decoder = 0;
};

TEST_F(MediaPulse, TheServersMicrophoneIsListedAndCaptured) {
  const std::vector<Device> devices = Devices();
  int pulseMic = 0;
  for (const Device& d : devices) {
    EXPECT_EQ(d.name.find(L"Monitor"), std::wstring::npos) << "a sink's monitor is no microphone";
    if (!d.video && d.name != L"Morvia Test Tone" && !pulseMic) pulseMic = d.id;
  }
  ASSERT_NE(pulseMic, 0) << "the server's null source is not listed";

  // The null source gives silence, block after block, at its pace.
  m_encoder = qnenc_new(nullptr, 1, nullptr);
  Levels levels;
  qn_audio_param ap{48000, 1, 32000, 20, 0, 0, 0, 0};
  ASSERT_NE(0, qnenc_start_audio(m_encoder, pulseMic, ap, OnLevel, &levels, nullptr, 0));
  EXPECT_TRUE(WaitFor([&] { return levels.blocks >= 25; }, 10s)) << levels.blocks;
  EXPECT_EQ(levels.peak, 0);
  EXPECT_EQ(1, qnenc_stop_audio(m_encoder));
}

TEST_F(MediaPulse, ReceivedSoundIsPlayedIntoTheServersSink) {
  SinkMonitor monitor;
  ASSERT_TRUE(monitor.Start());
  mediatest::RelayRunner relay;
  const uint32_t ssrc = relay.publish(kRoom, kAlice);

  qnmedia_set_option("tonehz", "660");
  m_encoder = qnenc_new(nullptr, 1, nullptr);
  const qn_guid alice = relay.guid(kRoom, kAlice);
  ASSERT_EQ(1, qnenc_start_transfer(m_encoder, nullptr, nullptr, "127.0.0.1", relay.port(), 0, alice.bytes, 16));
  int tone = 0;
  for (const Device& d : Devices())
    if (d.name == L"Morvia Test Tone") tone = d.id;
  qn_audio_param ap{48000, 1, 32000, 20, 0, 0, 0, 0};
  ASSERT_NE(0, qnenc_start_audio(m_encoder, tone, ap, nullptr, nullptr, nullptr, 0));

  m_decoder = qndec_new();
  ASSERT_EQ(1, qndec_startstream(m_decoder, L"127.0.0.1", relay.port(), 0, 0, relay.guid(kRoom, kBob), 1, "0.0.0.0"));
  ASSERT_EQ(1, qndec_startdecode(m_decoder, 0, ssrc, nullptr, 1));

  EXPECT_TRUE(WaitFor([&] { return monitor.Tone() == 660.0; }, 6s)) << "the sink's monitor heard " << monitor.Tone();
  qndec_channel_stats stats{};
  qndec_stats(m_decoder, 0, &stats);
  EXPECT_GT(stats.played_samples, 48000u / 4);

  // Paused sound stops reaching the sink.
  ASSERT_EQ(1, qndec_playpause(m_decoder, 0, 1));
  EXPECT_TRUE(WaitFor([&] { return monitor.Tone() == 0; }, 10s)) << "still heard " << monitor.Tone();
  qnmedia_set_option("tonehz", "440");
}

}  // namespace
