// Live media through the local service over 127.0.0.1: two members with real
// room sessions, each with its own RoomMedia on the real media library
// (QnMediaLib) and the test devices (test-pattern camera, tone microphone,
// null sound output). Alice takes the public microphone and publishes with
// the addresses the room server's answers give her; Bob watches with his,
// gets pictures whose counter advances and Alice's tone; when she leaves the
// microphone his stream ends, and what she still sends goes nowhere.
#include "LivePeer.h"
#include "TestSignals.h"

#include <core/AppConfig.h>
#include <platform/unicode.h>
#include <platform/videosurface.h>
#include <platform/window.h>
#include <qncom/qnmedia.h>
#include <records/Records.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace media;
using namespace mediatest;
using namespace service_test;
using namespace std::chrono_literals;

namespace {

// The real library, with what the room asks of it noted on the way and the
// decoded sound kept for the test (the room's own callbacks still get it).
class TeeMediaLib : public IMediaLib, private IMediaCallbacks {
 public:
  struct Address {
    std::string server;
    std::uint16_t port = 0;
    std::array<std::uint8_t, 16> guid{};
  };

  void Init() override { m_real.Init(); }
  std::uint32_t NewDecoder() override { return m_real.NewDecoder(); }
  std::uint32_t NewEncoder(IMediaCallbacks* events) override { return m_real.NewEncoder(events); }
  void SetGlobalProp(const char* name, const CString& path) override { m_real.SetGlobalProp(name, path); }
  int StartTransfer(std::uint32_t encoder, const char* tag, const std::string& server, std::uint16_t port,
                    std::uint32_t localIp, const std::uint8_t* guid16) override {
    std::lock_guard lock(m_mutex);
    transfers.push_back(AddressOf(server, port, guid16));
    return m_real.StartTransfer(encoder, tag, server, port, localIp, guid16);
  }
  std::vector<MediaDevice> EnumDevices() override { return m_real.EnumDevices(); }
  int StartVideo(std::uint32_t encoder, int device, const VideoParams& params, IMediaCallbacks* callbacks, HWND preview,
                 HWND notify, UINT message) override {
    return m_real.StartVideo(encoder, device, params, callbacks, preview, notify, message);
  }
  int StartAudio(std::uint32_t encoder, int device, const AudioParams& params, IMediaCallbacks* callbacks,
                 int levelChannel, HWND notify, UINT message) override {
    return m_real.StartAudio(encoder, device, params, callbacks, levelChannel, notify, message);
  }
  int StopVideo(std::uint32_t encoder) override { return m_real.StopVideo(encoder); }
  int StopAudio(std::uint32_t encoder) override { return m_real.StopAudio(encoder); }
  int ResizeVideo(std::uint32_t encoder) override { return m_real.ResizeVideo(encoder); }
  int DeleteEncoder(std::uint32_t encoder) override { return m_real.DeleteEncoder(encoder); }
  int EncoderEvent(std::uint32_t encoder, int code, LPARAM value) override {
    return m_real.EncoderEvent(encoder, code, value);
  }
  int ColorConvert(const std::uint8_t* frame, std::uint8_t* dst, const FrameHeader& header) override {
    return m_real.ColorConvert(frame, dst, header);
  }
  int StartStream(std::uint32_t decoder, const CString& server, std::uint16_t port, std::uint32_t localIp,
                  const std::uint8_t* guid16, std::uint16_t mediaClass) override {
    {
      std::lock_guard lock(m_mutex);
      streams.push_back(AddressOf(CStringA(server).GetString(), port, guid16));
    }
    return m_real.StartStream(decoder, server, port, localIp, guid16, mediaClass);
  }
  int StartDecode(std::uint32_t decoder, int channel, std::uint32_t ssrc, HWND window, int remote) override {
    decodes.push_back({channel, ssrc});
    return m_real.StartDecode(decoder, channel, ssrc, window, remote);
  }
  int StopDecode(std::uint32_t decoder, int channel) override { return m_real.StopDecode(decoder, channel); }
  int PlayPause(std::uint32_t decoder, int channel, int bits) override {
    return m_real.PlayPause(decoder, channel, bits);
  }
  int Snapshot(std::uint32_t decoder, int channel, std::uint8_t* buffer, int size) override {
    return m_real.Snapshot(decoder, channel, buffer, size);
  }
  bool SetDecoderCallbacks(std::uint32_t decoder, IMediaCallbacks* callbacks) override {
    m_room = callbacks;
    return m_real.SetDecoderCallbacks(decoder, this);
  }
  int StopStream(std::uint32_t decoder) override { return m_real.StopStream(decoder); }
  int DeleteDecoder(std::uint32_t decoder) override { return m_real.DeleteDecoder(decoder); }
  int OnTimer(std::uint32_t decoder) override { return m_real.OnTimer(decoder); }

  // The strongest of the test tones in the latest 0.2 s of decoded sound (0: too little).
  double ReceivedTone() {
    std::lock_guard lock(m_mutex);
    const size_t n = std::min<size_t>(m_pcm.size(), 9600);
    if (n < 4800) return 0;
    return qnmedia::StrongestTone(m_pcm.data() + m_pcm.size() - n, int(n), 48000, {300, 440, 550, 660, 880});
  }
  Address Transfer() {
    std::lock_guard lock(m_mutex);
    return transfers.empty() ? Address{} : transfers.back();
  }
  Address Stream() {
    std::lock_guard lock(m_mutex);
    return streams.empty() ? Address{} : streams.back();
  }

  std::vector<std::pair<int, std::uint32_t>> decodes;  // UI thread only

 private:
  static Address AddressOf(const std::string& server, std::uint16_t port, const std::uint8_t* guid16) {
    Address a{server, port, {}};
    if (guid16) std::memcpy(a.guid.data(), guid16, 16);
    return a;
  }
  // Decoder callbacks (library threads): keep the sound, pass everything on.
  void OnEncoderEvent(std::uint32_t encoder, int code) override { m_room->OnEncoderEvent(encoder, code); }
  void OnCapturedFrame(const std::uint8_t* frame, const FrameHeader& header, int flag) override {
    m_room->OnCapturedFrame(frame, header, flag);
  }
  void OnCapturedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) override {
    m_room->OnCapturedPcm(channel, pcm, bytes, format);
  }
  void OnDecodedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) override {
    if (format.bitsPerSample == 16 && format.channels > 0) {
      std::lock_guard lock(m_mutex);
      const auto* s = reinterpret_cast<const std::int16_t*>(pcm);
      for (int i = 0; i < bytes / 2; i += format.channels) m_pcm.push_back(s[i]);
      if (m_pcm.size() > 48000 * 2) m_pcm.erase(m_pcm.begin(), m_pcm.begin() + 48000);
    }
    m_room->OnDecodedPcm(channel, pcm, bytes, format);
  }
  void OnDecoderEvent(int code) override { m_room->OnDecoderEvent(code); }

  IMediaLib& m_real = DefaultMediaLib();
  IMediaCallbacks* m_room = nullptr;
  std::mutex m_mutex;
  std::vector<Address> transfers, streams;
  std::vector<std::int16_t> m_pcm;
};

// A member of the room with a RoomMedia on the real library (noted on the way).
class Peer : public LivePeer {
 public:
  Peer(ServiceProcess& service, const TestAccount& who) : LivePeer(service, who) { Start(lib); }
  ~Peer() override { Stop(); }

  TeeMediaLib lib;
};

qndec_channel_stats Stats(std::uint32_t decoder, int channel) {
  qndec_channel_stats s{};
  qndec_stats(decoder, channel, &s);
  return s;
}

// Waits (delivering the windows' messages) without reading the room sessions.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    platform::DeliverPostedMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

bool AnyNonZero(const std::vector<int>& levels) {
  return std::any_of(levels.begin(), levels.end(), [](int v) { return v > 0; });
}

class LiveMediaOverService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("MORVIA_MEDIA_TEST_DEVICES", "1", 1);
    setenv("MORVIA_MEDIA_NULL_AUDIO", "1", 1);
  }
  void TearDown() override {
    if (service.running()) EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
  }
  ServiceProcess service{ServiceOptions{.seed = PublicMicSeed()}};
};

TEST_F(LiveMediaOverService, AlicePublishesOnThePublicMicrophoneAndBobWatchesUntilSheLeaves) {
  ensureApplication();
  Peer alice(service, kAlice);
  Peer bob(service, kBob);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.FindUser(kBob.id) != nullptr; }));

  // Both ask for their media address (286) as the room does after its login,
  // and open their decoders on the relay the answer names.
  for (Peer* p : {&alice, &bob}) {
    p->media->OnRoomLoggedIn();
    ASSERT_TRUE(p->media->OnRoomTimer(kTimerReopen));
    ASSERT_TRUE(p->FeedUntil([&] { return p->delivered[E_MSG_KTV_REOPENSCHEDULE_RES] == 1; }));
    const auto stream = p->lib.Stream();
    EXPECT_EQ(stream.server, "127.0.0.1");
    EXPECT_EQ(stream.port, service.port("media"));
  }
  EXPECT_NE(alice.lib.Stream().guid, bob.lib.Stream().guid);

  // Alice takes the public microphone: the room server's 270 starts her
  // upload with her guid; she opens her sound (294).
  ASSERT_EQ(alice.media->ApplyUpMike(kAlice.id, kKindPublic, -1), 1);
  ASSERT_TRUE(alice.FeedUntil(
      [&] { return alice.State(kAlice.id) == kMicPublic && alice.delivered[E_MSG_KTV_RESCHEDULE_REQ] == 1; }));
  EXPECT_EQ(alice.lib.Transfer().port, service.port("media"));
  EXPECT_EQ(alice.lib.Transfer().guid, alice.lib.Stream().guid) << "one guid per member";
  EXPECT_EQ(alice.media->CameraStarted(), 1) << "the test-pattern camera";
  MultimediaRequest open;
  open.userId = kAlice.id;
  open.channel = alice.media->OwnMicIndex();
  ASSERT_EQ(open.channel, 0);
  alice.media->MultimediaOption(open);
  EXPECT_EQ(alice.media->OwnAudioOn(), 1) << "the tone microphone";

  // Bob sees her go on the microphone and decodes her stream into window 0.
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.State(kAlice.id) == kMicPublic; }));
  ASSERT_FALSE(bob.lib.decodes.empty());
  EXPECT_EQ(bob.lib.decodes.back().first, 0);
  const std::uint32_t ssrc = bob.lib.decodes.back().second;
  EXPECT_NE(ssrc, 0u);
  EXPECT_EQ(bob.panels.videos[0]->ssrc, ssrc);
  const std::uint32_t decoder = bob.media->Decoder();

  // Pictures whose counter advances, and the tone Alice's microphone makes.
  ASSERT_TRUE(WaitFor([&] { return Stats(decoder, 0).frames >= 10 && bob.lib.ReceivedTone() > 0; }, 10s))
      << "frames " << Stats(decoder, 0).frames << ", packets " << Stats(decoder, 0).packets << "\n"
      << service.log();
  const std::uint32_t first = Stats(decoder, 0).last_counter;
  ASSERT_TRUE(WaitFor([&] { return Stats(decoder, 0).last_counter >= first + 5; }, 10s));
  EXPECT_TRUE(WaitFor([&] { return bob.lib.ReceivedTone() == 440.0; }, 10s)) << bob.lib.ReceivedTone();
  EXPECT_GT(Stats(decoder, 0).played_samples, 48000u / 4);
  EXPECT_TRUE(WaitFor([&] { return platform::VideoSurfaceFrameCount(bob.panels.videos[0]->surface) > 5; }, 10s));
  qnmedia::PatternStamp stamp;
  const QImage shown =
      platform::VideoSurfaceLastFrame(bob.panels.videos[0]->surface).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_FALSE(shown.isNull());
  ASSERT_TRUE(
      qnmedia::ReadTestPattern(shown.constBits(), shown.width(), shown.height(), int(shown.bytesPerLine()), &stamp));
  EXPECT_GE(stamp.counter, first);
  // Levels move on both sides: her microphone, his playback.
  EXPECT_TRUE(WaitFor([&] { return AnyNonZero(alice.panels.videos[0]->levels); }, 10s));
  EXPECT_TRUE(WaitFor([&] { return AnyNonZero(bob.panels.videos[0]->levels); }, 10s));
  {
    const QByteArray out = qgetenv("MORVIA_OUT_DIR");
    const QString folder = (out.isEmpty() ? QDir::currentPath() : QFileInfo(QString(out)).absolutePath()) + "/shots";
    QDir().mkpath(folder);
    bob.Surface(0).grab().save(folder + "/media-live.png");
  }

  // Alice leaves the microphone: her upload stops, Bob's stream ends.
  const auto guid = alice.lib.Transfer().guid;
  ASSERT_EQ(alice.media->DownMike(kAlice.id), 1);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.State(kAlice.id) == kMicOff; }));
  EXPECT_EQ(alice.media->Encoder(), 0u);
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.State(kAlice.id) == kMicOff; }));
  EXPECT_EQ(bob.panels.videos[0]->downMics, 1);
  WaitFor([] { return false; }, 300ms);
  const auto ended = Stats(decoder, 0).packets;

  // Whatever still sends under her guid, off the microphone, reaches nobody.
  const std::uint32_t rogue = qnenc_new(nullptr, 1, nullptr);
  ASSERT_EQ(1, qnenc_start_transfer(rogue, nullptr, nullptr, "127.0.0.1", service.port("media"), 0, guid.data(), 16));
  qn_audio_param tone{48000, 1, 32000, 20, 0, 0, 0, 0};
  int toneDevice = 0;
  for (const MediaDevice& d : alice.lib.EnumDevices())
    if (!d.video) {
      toneDevice = d.id;
      break;
    }
  EXPECT_NE(0, qnenc_start_audio(rogue, toneDevice, tone, nullptr, nullptr, nullptr, 0));
  WaitFor([] { return false; }, 1200ms);
  EXPECT_EQ(Stats(decoder, 0).packets, ended) << "media from a member on no microphone was forwarded";
  qnenc_delete(rogue);
}

// Both members on a public microphone, each watching the other: a member's
// encoder and decoder send from two sockets with one guid, and each gets its
// own packets. Then Alice's upload reconnects (the library reported the
// connection lost): Bob keeps decoding her under the stream id the room
// server stated, which the media server assigned.
TEST_F(LiveMediaOverService, TwoMembersPublishAndWatchEachOtherAndKeepTheStreamAcrossAReconnect) {
  ensureApplication();
  Peer alice(service, kAlice);
  Peer bob(service, kBob);
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.FindUser(kBob.id) != nullptr; }));
  ASSERT_TRUE(alice.OpenMedia());
  ASSERT_TRUE(bob.OpenMedia());
  ASSERT_TRUE(alice.TakePublicMicrophone());
  alice.OpenSound();
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.State(kAlice.id) == kMicPublic; }));
  ASSERT_TRUE(bob.TakePublicMicrophone());
  bob.OpenSound();
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.State(kBob.id) == kMicPublic; }));
  const int aliceChannel = alice.media->OwnMicIndex(), bobChannel = bob.media->OwnMicIndex();
  ASSERT_NE(aliceChannel, bobChannel);
  ASSERT_FALSE(bob.lib.decodes.empty());
  ASSERT_EQ(bob.lib.decodes.back().first, aliceChannel);
  const std::uint32_t aliceSsrc = bob.lib.decodes.back().second;

  // Both see and hear the other; on loopback nothing is lost.
  const std::uint32_t aliceDecoder = alice.media->Decoder(), bobDecoder = bob.media->Decoder();
  auto flowing = [&] {
    return Stats(aliceDecoder, bobChannel).frames >= 20 && Stats(bobDecoder, aliceChannel).frames >= 20 &&
           alice.lib.ReceivedTone() > 0 && bob.lib.ReceivedTone() > 0;
  };
  ASSERT_TRUE(WaitFor(flowing, 10s)) << "Alice got " << Stats(aliceDecoder, bobChannel).packets << " packets, Bob "
                                     << Stats(bobDecoder, aliceChannel).packets << "\n"
                                     << service.log();
  for (auto [decoder, channel] : {std::pair{aliceDecoder, bobChannel}, std::pair{bobDecoder, aliceChannel}}) {
    const auto s = Stats(decoder, channel);
    EXPECT_LE(s.lost * 50, s.packets) << "channel " << channel << ": " << s.lost << " lost of " << s.packets;
  }

  // Alice's upload reconnects: off, then back on the same microphone (342).
  LRESULT result = 0;
  const int schedules = alice.delivered[E_MSG_KTV_RESCHEDULE_REQ];
  ASSERT_TRUE(
      alice.media->OnRoomMessage(WM_ROOM_MEDIARECONNECT, static_cast<WPARAM>(alice.media->Encoder()), 0, &result));
  EXPECT_EQ(alice.media->Encoder(), 0u);
  ASSERT_TRUE(alice.media->OnRoomTimer(kTimerMicReconnect));
  ASSERT_TRUE(alice.FeedUntil([&] { return alice.delivered[E_MSG_KTV_RESCHEDULE_REQ] > schedules; }));
  EXPECT_NE(alice.media->Encoder(), 0u);
  ASSERT_TRUE(bob.FeedUntil([&] { return bob.delivered[E_MSG_KTV_RECONNMIC_REQ] >= 1; }));
  ASSERT_EQ(bob.lib.decodes.back().first, aliceChannel);
  EXPECT_EQ(bob.lib.decodes.back().second, aliceSsrc) << "Bob decodes another stream after her reconnect";
  const auto before = Stats(bobDecoder, aliceChannel).frames;
  EXPECT_TRUE(WaitFor([&] { return Stats(bobDecoder, aliceChannel).frames >= before + 10; }, 10s))
      << "Bob lost Alice's stream: " << Stats(bobDecoder, aliceChannel).frames << " frames";
}

}  // namespace
