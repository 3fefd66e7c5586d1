// The media library against the media relay of the local service over real
// UDP sockets on 127.0.0.1, with the test-pattern camera and the tone
// microphone: what one member publishes arrives, decoded, at another.
#include "Codecs.h"
#include "MediaProtocol.h"
#include "MediaRelay.h"
#include "MediaTestSupport.h"
#include "TestSignals.h"

#include <qncom/qnmedia.h>
#include <platform/videosurface.h>
#include <platform/window.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kRoom = 501;
constexpr int64_t kAlice = 1001, kBob = 1002, kCarol = 1003;

// The relay with this test's room.
class RelayRunner : public mediatest::RelayRunner {
 public:
  qn_guid guid(int64_t user) { return mediatest::RelayRunner::guid(kRoom, user); }
};

struct Received {
  std::mutex mutex;
  std::vector<int16_t> pcm;
  int channels = 0;
  int rate = 0;
  std::atomic<int> blocks{0};
};

int onAudio(int /*channel*/, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format, intptr_t, void* context) {
  auto* r = static_cast<Received*>(context);
  std::lock_guard lock(r->mutex);
  r->channels = format->nChannels;
  r->rate = int(format->nSamplesPerSec);
  const auto* s = reinterpret_cast<const int16_t*>(pcm);
  for (int i = 0; i < bytes / 2; i += format->nChannels) r->pcm.push_back(s[i]);
  if (r->pcm.size() > 48000 * 4) r->pcm.erase(r->pcm.begin(), r->pcm.begin() + 48000);
  ++r->blocks;
  return 0;
}

struct Captured {
  std::atomic<int> frames{0};
  std::atomic<int> converted{0};
  std::atomic<int> levels{0};
  std::atomic<int> maxSample{0};
};

void onFrame(void* context, const uint8_t* frame, const BITMAPINFOHEADER* header, int flag) {
  auto* c = static_cast<Captured*>(context);
  if (flag != 0 || header->biCompression != QN_FOURCC_I420) return;
  if (c->frames++ % 10 == 0) {  // the conversion the room uses for its own snapshot
    std::vector<uint8_t> rgb(size_t(((header->biWidth * 24 + 31) / 32) * 4 * header->biHeight));
    if (qnenc_color_convert(frame, rgb.data(), header)) ++c->converted;
  }
}

void onLevel(void* context, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format) {
  auto* c = static_cast<Captured*>(context);
  if (format->wBitsPerSample != 16) return;
  const auto* s = reinterpret_cast<const int16_t*>(pcm);
  for (int i = 0; i < bytes / 2; ++i) c->maxSample = std::max<int>(c->maxSample, std::abs(int(s[i])));
  ++c->levels;
}

using mediatest::FindDevice;
using mediatest::WaitFor;

qndec_channel_stats stats(uint32_t decoder, int channel) {
  qndec_channel_stats s{};
  qndec_stats(decoder, channel, &s);
  return s;
}

class MediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_media";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    qnmedia_set_option("testdevices", "1");
    qnmedia_set_option("nullaudio", "1");  // the null output counts what it plays
    qnenc_init();
    qndec_init();
  }

  void TearDown() override {
    if (m_encoder) qnenc_delete(m_encoder);
    if (m_decoder) qndec_delete(m_decoder);
    delete m_window;
  }

  // Alice publishes on channel 0 (public) with the test devices.
  // processing: echo cancellation, noise suppression and gain control on the microphone.
  uint32_t startPublisher(int width, int height, uint32_t* ssrcOut, bool processing = false) {
    const uint32_t ssrc = m_relay.run([this] {
      const uint32_t s = m_relay.relay().ssrcFor(kRoom, kAlice);
      m_relay.relay().setPublisher(kRoom, kAlice, 0, s, true);
      return s;
    });
    *ssrcOut = ssrc;
    m_encoder = qnenc_new(nullptr, 1, nullptr);
    const qn_guid g = m_relay.guid(kAlice);
    EXPECT_EQ(1, qnenc_start_transfer(m_encoder, nullptr, nullptr, "127.0.0.1", m_relay.port(), inet_addr("127.0.0.1"),
                                      g.bytes, 16));
    qn_video_param vp{width, height, 15, 500, 0, 0, 0};
    EXPECT_NE(0, qnenc_start_video(m_encoder, FindDevice(true), vp, onFrame, &m_captured, nullptr, nullptr, 0));
    qn_audio_param ap{48000, 1, 32000, 20, 0, processing ? 1 : 0, processing ? 60 : 0, processing ? 1 : 0};
    EXPECT_NE(0, qnenc_start_audio(m_encoder, FindDevice(false), ap, onLevel, &m_captured, nullptr, 0));
    return ssrc;
  }

  void startWatcher(int64_t user, uint32_t ssrc) {
    m_window = new QWidget;
    m_window->resize(320, 240);
    m_window->show();
    m_hwnd = platform::HandleFromWidget(m_window);
    m_decoder = qndec_new();
    ASSERT_TRUE(qndec_setaudioplaycallback(m_decoder, onAudio, &m_received));
    ASSERT_EQ(1, qndec_startstream(m_decoder, L"127.0.0.1", m_relay.port(), 0, 0, m_relay.guid(user), 1, "0.0.0.0"));
    ASSERT_EQ(1, qndec_startdecode(m_decoder, 0, ssrc, m_hwnd, 1));
  }

  double receivedTone() {
    std::lock_guard lock(m_received.mutex);
    const size_t n = std::min<size_t>(m_received.pcm.size(), 9600);
    if (n < 4800) return 0;
    return qnmedia::StrongestTone(m_received.pcm.data() + m_received.pcm.size() - n, int(n), 48000,
                                  {300, 440, 550, 660, 880});
  }

  RelayRunner m_relay;
  uint32_t m_encoder = 0, m_decoder = 0;
  Captured m_captured;
  Received m_received;
  QWidget* m_window = nullptr;
  HWND m_hwnd = nullptr;
};

TEST_F(MediaTest, WatcherGetsAdvancingFramesTheToneAndASnapshot) {
  uint32_t ssrc = 0;
  startPublisher(640, 480, &ssrc);
  startWatcher(kBob, ssrc);

  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).frames >= 10 && m_received.blocks > 25; }, 8s))
      << "frames " << stats(m_decoder, 0).frames << ", sound blocks " << m_received.blocks;
  const uint32_t first = stats(m_decoder, 0).last_counter;
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).last_counter >= first + 5; }, 10s));
  EXPECT_LT(stats(m_decoder, 0).last_counter, uint32_t(m_captured.frames) + 1) << "counter read back wrongly";
  EXPECT_GT(m_captured.converted, 0);
  EXPECT_GT(m_captured.levels, 10);
  EXPECT_GT(m_captured.maxSample, 4000);

  EXPECT_DOUBLE_EQ(receivedTone(), 440.0);
  EXPECT_GT(stats(m_decoder, 0).played_samples, 48000u / 2);
  EXPECT_EQ(stats(m_decoder, 0).dropped, 0u);

  // The window's surface holds the decoded picture; grab it for review.
  EXPECT_TRUE(WaitFor([&] { return platform::VideoSurfaceFrameCount(m_hwnd) > 5; }, 10s));
  const QImage shown = platform::VideoSurfaceLastFrame(m_hwnd);
  EXPECT_EQ(shown.size(), QSize(640, 480));
  const QByteArray out = qgetenv("MORVIA_OUT_DIR");
  const QString folder = (out.isEmpty() ? QDir::currentPath() : QFileInfo(QString(out)).absolutePath()) + "/shots";
  QDir().mkpath(folder);
  m_window->grab().save(folder + "/media-surface.png");

  // Snapshot: a complete BMP that fits the room's buffer and shows the pattern.
  std::vector<uint8_t> bmp(506880, 0);
  const int size = qndec_snapshot(m_decoder, 0, bmp.data(), int(bmp.size()));
  ASSERT_GT(size, 54);
  auto u32 = [&](int at) {
    return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | uint32_t(bmp[at + 3]) << 24);
  };
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(u32(2), uint32_t(size));
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  const int w = int(u32(18)), h = int(u32(22));
  EXPECT_NEAR(double(w) / h, 4.0 / 3.0, 0.02) << "the picture keeps its shape";
  EXPECT_EQ(bmp[28], 24);
  const int row = ((w * 24 + 31) / 32) * 4;
  EXPECT_EQ(size, 54 + row * h);
  // The counter row (the file's rows are stored bottom-up) reads back as a frame counter.
  std::vector<uint8_t> luma(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &bmp[54 + size_t(h - 1 - y) * row + size_t(x) * 3];
      luma[size_t(y) * w + x] = uint8_t((p[0] + p[1] + p[2]) / 3);
    }
  qnmedia::PatternStamp stamp;
  ASSERT_TRUE(qnmedia::ReadTestPattern(luma.data(), w, h, w, &stamp));
  EXPECT_GE(stamp.counter, first);
  EXPECT_LE(stamp.counter, uint32_t(m_captured.frames));

  // Stopping the channel returns the window to an empty surface; no more frames arrive.
  EXPECT_EQ(1, qndec_stopdecode(m_decoder, 0));
  EXPECT_EQ(platform::VideoSurfaceGetState(m_hwnd), platform::VideoSurfaceState::None);
  EXPECT_LT(qndec_snapshot(m_decoder, 0, bmp.data(), int(bmp.size())), 1);
}

// A sound output that stops taking sound (a stalled sound server) holds the
// play thread, never the calls the user-interface thread makes: statistics,
// pause, a new channel and stopping one return while it is stuck.
TEST_F(MediaTest, AStalledSoundOutputDoesNotBlockTheUserInterfaceThread) {
  uint32_t ssrc = 0;
  startPublisher(320, 240, &ssrc);
  startWatcher(kBob, ssrc);
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).played_samples > 0; }, 8s));
  qnmedia_set_option("holdaudio", "1");
  struct Release {
    ~Release() { qnmedia_set_option("holdaudio", "0"); }
  } release;
  std::this_thread::sleep_for(200ms);  // the play thread is inside a write now
  auto calls = std::async(std::launch::async, [&] {
    qndec_channel_stats s{};
    qndec_stats(m_decoder, 0, &s);
    qndec_playpause(m_decoder, 0, 1);
    qndec_playpause(m_decoder, 0, 3);
    qndec_startdecode(m_decoder, 1, ssrc, nullptr, 1);
    qndec_stopdecode(m_decoder, 1);
    return true;
  });
  EXPECT_EQ(calls.wait_for(3s), std::future_status::ready) << "a call waited for the stalled sound output";
  qnmedia_set_option("holdaudio", "0");
  calls.wait();
  const auto played = stats(m_decoder, 0).played_samples;
  EXPECT_TRUE(WaitFor([&] { return stats(m_decoder, 0).played_samples > played; }, 10s)) << "sound did not go on";
}

TEST_F(MediaTest, TenPercentLossStillPlaysAndVideoRecoversAfterAKeyFrameRequest) {
  uint32_t ssrc = 0;
  startPublisher(320, 240, &ssrc);
  startWatcher(kBob, ssrc);
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).frames >= 5 && m_received.blocks > 10; }, 8s));

  m_relay.run([this] {
    m_relay.relay().setImpairment(0.10, 0, 0);
    return 0;
  });
  const auto before = stats(m_decoder, 0);
  WaitFor([] { return false; }, 3s);
  const auto during = stats(m_decoder, 0);
  EXPECT_GT(during.concealed, before.concealed) << "lost sound frames are concealed";
  EXPECT_GE(during.audio_frames - before.audio_frames, 130u) << "sound keeps playing at its pace";
  EXPECT_GT(during.keyframe_requests, before.keyframe_requests);
  EXPECT_DOUBLE_EQ(receivedTone(), 440.0) << "the tone survives the loss";

  m_relay.run([this] {
    m_relay.relay().setImpairment(0, 0, 0);
    return 0;
  });
  const uint32_t sent = uint32_t(m_captured.frames);
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).last_counter > sent; }, 10s))
      << "video did not recover: last counter " << stats(m_decoder, 0).last_counter << ", sent " << sent;
  const auto after = stats(m_decoder, 0);
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).frames >= after.frames + 10; }, 10s));
}

TEST_F(MediaTest, OnlyTheMemberOnTheMicrophonePublishesAndOnlyAllowedMembersWatch) {
  uint32_t ssrc = 0;
  startPublisher(320, 240, &ssrc);
  // Carol (a member, not on a microphone) and a stranger with a made-up guid
  // send media too.
  const uint16_t port = m_relay.port();
  auto rogue = [&](qn_guid g) {
    const uint32_t enc = qnenc_new(nullptr, 1, nullptr);
    EXPECT_EQ(1, qnenc_start_transfer(enc, nullptr, nullptr, "127.0.0.1", port, 0, g.bytes, 16));
    qn_audio_param ap{48000, 1, 32000, 20, 0, 0, 0, 0};
    qnmedia_set_option("tonehz", "880");
    EXPECT_NE(0, qnenc_start_audio(enc, FindDevice(false), ap, nullptr, nullptr, nullptr, 0));
    return enc;
  };
  qn_guid stranger;
  for (auto& b : stranger.bytes) b = 0x5A;
  const uint32_t carol = rogue(m_relay.guid(kCarol));
  const uint32_t other = rogue(stranger);
  startWatcher(kBob, ssrc);
  ASSERT_TRUE(WaitFor([&] { return m_received.blocks > 40; }, 8s));
  EXPECT_DOUBLE_EQ(receivedTone(), 440.0) << "only Alice's tone reaches Bob";
  const auto relayStats = m_relay.run([this] { return m_relay.relay().stats(); });
  EXPECT_GT(relayStats.refused, 20u);
  qnenc_delete(carol);
  qnenc_delete(other);
  qnmedia_set_option("tonehz", "440");

  // A private microphone is watched only with the room server's consent.
  m_relay.run([this, ssrc] {
    m_relay.relay().setPublisher(kRoom, kAlice, 5, ssrc, false);
    return 0;
  });
  const uint32_t carolDec = qndec_new();
  ASSERT_EQ(1, qndec_startstream(carolDec, L"127.0.0.1", port, 0, 0, m_relay.guid(kCarol), 1, "0.0.0.0"));
  ASSERT_EQ(1, qndec_startdecode(carolDec, 5, ssrc, nullptr, 1));
  WaitFor([] { return false; }, 1500ms);
  EXPECT_EQ(stats(carolDec, 5).packets, 0u) << "watching a private microphone without consent";
  m_relay.run([this, ssrc] {
    m_relay.relay().allowWatch(kRoom, kCarol, ssrc, true);
    return 0;
  });
  EXPECT_TRUE(WaitFor([&] { return stats(carolDec, 5).audio_frames > 5; }, 10s)) << "consent given";
  m_relay.run([this, ssrc] {
    m_relay.relay().allowWatch(kRoom, kCarol, ssrc, false);
    return 0;
  });
  WaitFor([] { return false; }, 300ms);
  const uint64_t packets = stats(carolDec, 5).packets;
  WaitFor([] { return false; }, 1500ms);
  EXPECT_EQ(stats(carolDec, 5).packets, packets) << "consent withdrawn";
  qndec_delete(carolDec);
}

TEST_F(MediaTest, HostileMediaIsDroppedAndCountedAndDecodingGoesOn) {
  const uint32_t ssrc = m_relay.run([this] {
    const uint32_t s = m_relay.relay().ssrcFor(kRoom, kAlice);
    m_relay.relay().setPublisher(kRoom, kAlice, 0, s, true);
    return s;
  });
  startWatcher(kBob, ssrc);
  WaitFor([] { return false; }, 300ms);  // subscribed

  // Alice's guid from a socket of its own, sending damaged sound and video.
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(m_relay.port());
  to.sin_addr.s_addr = inet_addr("127.0.0.1");
  const qn_guid g = m_relay.guid(kAlice);
  {
    // The socket proves its address as Alice's publishing socket first (the
    // relay's challenge answered), as her encoder would.
    qnmedia::Packet hello;
    hello.type = qnmedia::PacketType::Hello;
    hello.flags = qnmedia::kRolePublisher;
    std::memcpy(hello.guid.data(), g.bytes, 16);
    const auto bytes = qnmedia::BuildPacket(hello);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd pfd{fd, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    uint8_t challenge[64];
    const ssize_t n = recv(fd, challenge, sizeof challenge, 0);
    auto c = qnmedia::ParsePacket(challenge, size_t(std::max<ssize_t>(n, 0)));
    ASSERT_TRUE(c && c->type == qnmedia::PacketType::Challenge);
    sendto(fd, challenge, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    const ssize_t m = recv(fd, challenge, sizeof challenge, 0);
    auto ack = qnmedia::ParsePacket(challenge, size_t(std::max<ssize_t>(m, 0)));
    ASSERT_TRUE(ack && ack->type == qnmedia::PacketType::Ack && ack->value == qnmedia::kAckOk);
  }
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> payload(size_t(1 + random() % 1200));
    for (auto& b : payload) b = uint8_t(random());
    if (i % 3 == 0 && payload.size() > 4) payload[0] = 0, payload[1] = 0, payload[2] = 0, payload[3] = 1;  // start code
    qnmedia::Packet p;
    p.type = qnmedia::PacketType::Media;
    std::memcpy(p.guid.data(), g.bytes, 16);
    p.media.kind = i % 2 ? qnmedia::MediaKind::Video : qnmedia::MediaKind::Audio;
    p.media.flags = uint8_t(random());
    p.media.seq = uint16_t(random());
    p.media.frameId = uint32_t(i / 4);
    p.media.fragCount = p.media.kind == qnmedia::MediaKind::Video ? uint16_t(1 + i % 3) : 1;
    p.media.fragIndex = uint16_t(random() % p.media.fragCount);
    p.payload = payload.data();
    p.payloadSize = payload.size();
    const auto bytes = qnmedia::BuildPacket(p);
    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (i % 50 == 0) std::this_thread::sleep_for(5ms);
  }
  // Not packets at all: the relay drops and counts them.
  for (int i = 0; i < 10; ++i) {
    std::vector<uint8_t> junk(size_t(1 + random() % 1500));
    for (auto& b : junk) b = uint8_t(random());
    sendto(fd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).packets >= 300; }, 10s)) << stats(m_decoder, 0).packets;
  EXPECT_GT(stats(m_decoder, 0).dropped, 0u);
  // The junk went out last: give the relay's thread time to read it.
  EXPECT_TRUE(WaitFor([&] { return m_relay.run([this] { return m_relay.relay().stats().malformed; }) >= 10u; }, 10s))
      << m_relay.run([this] { return m_relay.relay().stats().malformed; });

  // The real publisher takes over: pictures and sound come through intact.
  uint32_t again = 0;
  startPublisher(320, 240, &again, true);
  ASSERT_EQ(again, ssrc);
  const uint32_t sent = uint32_t(m_captured.frames);
  ASSERT_TRUE(WaitFor([&] { return stats(m_decoder, 0).last_counter > sent + 5; }, 6s))
      << "counter " << stats(m_decoder, 0).last_counter << " frames " << stats(m_decoder, 0).frames << " packets "
      << stats(m_decoder, 0).packets << " dropped " << stats(m_decoder, 0).dropped << " key requests "
      << stats(m_decoder, 0).keyframe_requests;
  EXPECT_TRUE(WaitFor([&] { return receivedTone() == 440.0; }, 10s));
}

// The wake-ups of a thread of this process so far: the times it gave up the
// processor by waiting (named threads only; -1 when there is none).
long voluntarySwitches(const std::string& threadName) {
  for (const auto& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm("/proc/self/task/" + task + "/comm");
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed().toStdString() != threadName) continue;
    QFile status("/proc/self/task/" + task + "/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const auto& line : status.readAll().split('\n'))
      if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
  }
  return -1;
}

// A relay that never answers: the network loops of a decoder and an encoder
// that hear nothing sleep between their once-a-second keep-alives (they used
// to read their socket every 20 and 100 ms, a busy idle client's largest
// cost after its paints). The loop's wake-ups are counted against the
// keep-alives it sent meanwhile, so a slow machine changes neither.
TEST(MediaIdle, ANetworkLoopWithNoTrafficWakesOnlyForItsKeepAlives) {
  struct Case {
    const char* thread;
    std::function<uint32_t(uint16_t port, const qn_guid&)> start;
    std::function<void(uint32_t)> stop;
  };
  const Case cases[] = {
      {"qndec-net",
       [](uint16_t port, const qn_guid& g) {
         const uint32_t d = qndec_new();
         return qndec_startstream(d, L"127.0.0.1", port, 0, 0, g, 0, nullptr) ? d : 0;
       },
       [](uint32_t d) {
         EXPECT_TRUE(qndec_stopstream(d));
         qndec_delete(d);
       }},
      {"qnenc-net",
       [](uint16_t port, const qn_guid& g) {
         const uint32_t e = qnenc_new(nullptr, 0, nullptr);
         return qnenc_start_transfer(e, "", nullptr, "127.0.0.1", port, 0, g.bytes, 16) ? e : 0;
       },
       [](uint32_t e) { qnenc_delete(e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thread);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length), 0);
    // Waits for the next datagram from the loop (it sends at least one a second).
    const auto nextDatagram = [fd] {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) return false;
      uint8_t buffer[2048];
      return recv(fd, buffer, sizeof buffer, 0) > 0;
    };
    qn_guid g{};
    g.bytes[0] = 7;
    const uint32_t handle = c.start(ntohs(at.sin_port), g);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(nextDatagram());  // hello
    ASSERT_TRUE(nextDatagram());  // the first keep-alive (or hello again)
    const long before = voluntarySwitches(c.thread);
    ASSERT_GE(before, 0) << "no thread named " << c.thread;
    constexpr int kKeepAlives = 3;
    for (int i = 0; i < kKeepAlives; ++i) ASSERT_TRUE(nextDatagram());
    const long wakeUps = voluntarySwitches(c.thread) - before;
    // One wait a keep-alive, and a little room for a lock it met taken.
    EXPECT_LE(wakeUps, 2 * kKeepAlives + 2);
    c.stop(handle);
    close(fd);
  }
}

// A snapshot's BMP rows are the picture the window shows, flipped: every
// pixel, also along the left edge, for widths the scaler fills in whole
// blocks and for widths it does not (a 640 x 480 picture fits the room's
// snapshot buffer at 474 x 354). Rows that differ from each other show a
// spill from one row into the next.
TEST(SnapshotRows, TheBmpRowsAreTheShownPictureUpsideDownToTheLeftEdge) {
  const int w = 640, h = 480;
  std::vector<uint8_t> picture(size_t(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture[size_t(y) * w + x] = uint8_t(x + 2 * y);
  for (size_t i = size_t(w) * h; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
  const struct { int width, height; } sizes[] = {{474, 354}, {476, 356}, {472, 354}, {640, 480}};
  for (const auto& size : sizes) {
    const int row = ((size.width * 24 + 31) / 32) * 4;
    std::vector<uint8_t> bmp(size_t(row) * size.height);
    std::vector<uint8_t> shown(size_t(size.width) * size.height * 4);
    ASSERT_TRUE(qnmedia::I420ToBmpRows(picture.data(), w, h, bmp.data(), size.width, size.height));
    ASSERT_TRUE(qnmedia::I420ToBgra(picture.data(), w, h, shown.data(), size.width * 4, size.width, size.height));
    int wrong = 0, widest = -1;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const int a = bmp[size_t(size.height - 1 - y) * row + size_t(x) * 3 + c];
          const int b = shown[(size_t(y) * size.width + x) * 4 + c];
          if (std::abs(a - b) > 2) {
            ++wrong;
            widest = std::max(widest, x);
          }
        }
    EXPECT_EQ(wrong, 0) << size.width << " x " << size.height << ": wrong colours up to x = " << widest;
  }
}

}  // namespace
