// Live media on loopback, 640x480 at 15 frames a second with the test
// devices, through the media relay of the local service:
//  - glass to glass: the capture time painted into the test pattern, read
//    back from the decoded picture when it is handed to the window (median);
//  - mouth to ear: capture time of a sound block to its playout (median);
//  - the bare encode+decode of one frame / one sound block in the same run,
//    as the floor of each;
//  - capture to paint: the same stamp read back when the window that shows
//    the stream paints it on the user-interface thread (the video surface of
//    a real window, scaled to a room's performer picture);
//  - CPU of the whole process per published stream, per watched stream and
//    with ten watched streams, without and with the windows painting them.
// Run by hand: build/bench/bench_media (Iterations are fixed; each session
// runs a few seconds).

#include "Codecs.h"
#include "MediaRelay.h"
#include "TestSignals.h"

#include <qncom/qnmedia.h>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <platform/videosurface.h>
#include <platform/window.h>
#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "FloorTable.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kRoom = 9;
constexpr int kWidth = 640, kHeight = 480, kFps = 15;

class Relay {
 public:
  Relay() : m_guard(asio::make_work_guard(m_io)) {
    m_relay = std::make_unique<svc::MediaRelay>(m_io, "127.0.0.1", 0);
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~Relay() {
    call([this] {
      m_relay->stop();
      return 0;
    });
    m_guard.reset();
    m_io.stop();
    m_thread.join();
  }
  template <class F>
  auto call(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    asio::post(m_io, [&task] { task(); });
    return result.get();
  }
  qn_guid guid(int64_t user) {
    auto g = call([&] { return m_relay->memberGuid(kRoom, user); });
    qn_guid out;
    std::memcpy(out.bytes, g.data(), 16);
    return out;
  }
  uint32_t publish(int64_t user) {
    return call([&] {
      const uint32_t s = m_relay->ssrcFor(kRoom, user);
      m_relay->setPublisher(kRoom, user, 0, s, true);
      return s;
    });
  }
  uint16_t port() {
    return call([&] { return m_relay->port(); });
  }
  svc::MediaRelay::Stats stats() {
    return call([&] { return m_relay->stats(); });
  }

 private:
  asio::io_context m_io;
  asio::executor_work_guard<asio::io_context::executor_type> m_guard;
  std::unique_ptr<svc::MediaRelay> m_relay;
  std::thread m_thread;
};

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static int argc = 1;
  static char name[] = "bench_media";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  qnmedia_set_option("testdevices", "1");
  qnmedia_set_option("nullaudio", "1");
}

int device(bool video) {
  qnenc_deviceinfo* list = qnenc_enum_device();
  int id = 0;
  for (auto* d = list; d && d->id && !id; ++d)
    if ((d->video != 0) == video) id = d->id;
  qnenc_free_deviceinfo(list);
  return id;
}

uint32_t publisher(Relay& relay, int64_t user) {
  relay.publish(user);
  const uint32_t enc = qnenc_new(nullptr, 1, nullptr);
  const qn_guid g = relay.guid(user);
  qnenc_start_transfer(enc, nullptr, nullptr, "127.0.0.1", relay.port(), 0, g.bytes, 16);
  qnenc_start_video(enc, device(true), qn_video_param{kWidth, kHeight, kFps, 600, 0, 0, 0}, nullptr, nullptr, nullptr,
                    nullptr, 0);
  qnenc_start_audio(enc, device(false), qn_audio_param{48000, 1, 32000, 20, 0, 0, 0, 0}, nullptr, nullptr, nullptr, 0);
  return enc;
}

uint32_t watcher(Relay& relay, int64_t user, uint32_t ssrc) {
  const uint32_t dec = qndec_new();
  qndec_startstream(dec, L"127.0.0.1", relay.port(), 0, 0, relay.guid(user), 1, "0.0.0.0");
  qndec_startdecode(dec, 0, ssrc, nullptr, 1);
  return dec;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One session: a publisher and a watcher; latencies sampled as they change.
void session(std::vector<double>* video, std::vector<double>* audio) {
  setup();
  Relay relay;
  const uint32_t ssrc = relay.publish(1);
  const uint32_t enc = publisher(relay, 1);
  const uint32_t dec = watcher(relay, 2, ssrc);
  std::this_thread::sleep_for(1500ms);  // key frame, jitter buffer filled
  uint64_t frames = 0, blocks = 0;
  const auto end = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < end) {
    qndec_channel_stats s{};
    qndec_stats(dec, 0, &s);
    if (s.frames != frames && s.last_counter) video->push_back(double(s.last_latency_us) / 1000.0);
    if (s.audio_frames != blocks) audio->push_back(double(s.last_audio_latency_us) / 1000.0);
    frames = s.frames;
    blocks = s.audio_frames;
    std::this_thread::sleep_for(2ms);
  }
  qndec_delete(dec);
  qnenc_delete(enc);
}

void BM_VideoGlassToGlass(benchmark::State& state) {
  std::vector<double> video, audio;
  for (auto _ : state) {
    session(&video, &audio);
    state.SetIterationTime(median(video) / 1000.0);
  }
  state.counters["median_ms"] = median(video);
  state.counters["samples"] = double(video.size());
  state.counters["sound_median_ms"] = median(audio);
}
BENCHMARK(BM_VideoGlassToGlass)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SoundMouthToEar(benchmark::State& state) {
  std::vector<double> video, audio;
  for (auto _ : state) {
    session(&video, &audio);
    state.SetIterationTime(median(audio) / 1000.0);
  }
  state.counters["median_ms"] = median(audio);
  state.counters["samples"] = double(audio.size());
}
BENCHMARK(BM_SoundMouthToEar)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A window showing one watched stream at a room's picture size (256x192);
// at each paint after the surface's, the stamp of the painted frame gives
// capture-to-paint.
class PaintedWindow : public QObject {
 public:
  explicit PaintedWindow(std::vector<double>* latencies = nullptr) : m_latencies(latencies) {
    m_widget.resize(256, 192);
    m_widget.show();
    m_widget.installEventFilter(this);
  }
  HWND hwnd() { return platform::HandleFromWidget(&m_widget); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || !m_latencies) return false;
    const QImage frame = platform::VideoSurfaceLastFrame(hwnd());
    if (frame.isNull()) return false;
    const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
    qnmedia::PatternStamp stamp;
    if (!qnmedia::ReadTestPattern(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()), &stamp) ||
        stamp.counter == m_lastCounter)
      return false;
    m_lastCounter = stamp.counter;
    const auto nowMs = uint32_t(qnmedia::NowUs() / 1000);
    m_latencies->push_back(double(int32_t(nowMs - stamp.captureMs)));
    return false;
  }

 private:
  QWidget m_widget;
  std::vector<double>* m_latencies;
  uint32_t m_lastCounter = 0;
};

// Runs the user-interface thread's events for a while (paints happen there).
void runEvents(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(1ms);
  }
}

void BM_VideoCaptureToPaint(benchmark::State& state) {
  setup();
  std::vector<double> painted;
  for (auto _ : state) {
    Relay relay;
    const uint32_t ssrc = relay.publish(1);
    const uint32_t enc = publisher(relay, 1);
    PaintedWindow window(&painted);
    const uint32_t dec = qndec_new();
    qndec_startstream(dec, L"127.0.0.1", relay.port(), 0, 0, relay.guid(2), 1, "0.0.0.0");
    qndec_startdecode(dec, 0, ssrc, window.hwnd(), 1);
    runEvents(1500ms);
    painted.clear();
    runEvents(6s);
    qndec_delete(dec);
    qnenc_delete(enc);
    state.SetIterationTime(median(painted) / 1000.0);
  }
  state.counters["median_ms"] = median(painted);
  state.counters["samples"] = double(painted.size());
}
BENCHMARK(BM_VideoCaptureToPaint)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor of the video figure: encode and decode one 640x480 frame, no transport.
void BM_BareVideoEncodeDecode(benchmark::State& state) {
  qnmedia::VideoEncoder enc;
  qnmedia::VideoDecoder dec;
  enc.open(kWidth, kHeight, kFps, 600, kFps * 4, 0);
  dec.open();
  qnmedia::I420Frame frame, out;
  frame.resize(kWidth, kHeight);
  uint32_t n = 0;
  for (auto _ : state) {
    qnmedia::PaintTestPattern(frame, ++n, n);
    qnmedia::EncodedFrame e;
    bool got = false;
    enc.encode(frame, n == 1, &e);
    dec.decode(e.data.data(), e.data.size(), &out, &got);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_BareVideoEncodeDecode)->Unit(benchmark::kMillisecond);

// The floor of the sound figure: encode and decode one 20 ms block.
void BM_BareSoundEncodeDecode(benchmark::State& state) {
  qnmedia::OpusEncode enc;
  qnmedia::OpusDecode dec;
  enc.open(48000, 1, 32000);
  dec.open(48000, 1);
  std::vector<int16_t> pcm(960), out(960);
  double phase = 0;
  for (auto _ : state) {
    qnmedia::FillTone(pcm.data(), 960, 1, 48000, 440, &phase);
    auto packet = enc.encode(pcm.data(), 960);
    benchmark::DoNotOptimize(dec.decode(packet.data(), packet.size(), out.data(), 960));
  }
}
BENCHMARK(BM_BareSoundEncodeDecode)->Unit(benchmark::kMicrosecond);

// Two members each publishing and watching the other, each with one guid
// for its encoder and its decoder (two sockets): media packets the decoders
// accepted per media packet the publishers sent, over 5 seconds (1.0: every
// packet reached its one watcher).
void BM_PublishAndWatchEachOther(benchmark::State& state) {
  setup();
  double ratio = 0;
  for (auto _ : state) {
    Relay relay;
    const uint32_t ssrc1 = relay.publish(1), ssrc2 = relay.publish(2);
    const uint32_t enc1 = publisher(relay, 1), enc2 = publisher(relay, 2);
    const uint32_t dec1 = watcher(relay, 1, ssrc2), dec2 = watcher(relay, 2, ssrc1);
    std::this_thread::sleep_for(1s);
    auto received = [&] {
      qndec_channel_stats a{}, b{};
      qndec_stats(dec1, 0, &a);
      qndec_stats(dec2, 0, &b);
      return a.packets + b.packets;
    };
    const uint64_t sent0 = relay.stats().published, got0 = received();
    std::this_thread::sleep_for(5s);
    const uint64_t sent = relay.stats().published - sent0, got = received() - got0;
    ratio = sent ? double(got) / double(sent) : 0;
    state.counters["packets_sent"] = double(sent);
    state.counters["packets_received"] = double(got);
    qndec_delete(dec1);
    qndec_delete(dec2);
    qnenc_delete(enc1);
    qnenc_delete(enc2);
    state.SetIterationTime(5);
  }
  state.counters["received_per_sent"] = ratio;
}
BENCHMARK(BM_PublishAndWatchEachOther)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// CPU share of one core used by the process for `publishers` published and
// `watchers` watched streams (of the one publisher), over 5 seconds.
void BM_Cpu(benchmark::State& state) {
  setup();
  const bool publish = state.range(0) != 0;
  const int watchers = int(state.range(1));
  double share = 0;
  for (auto _ : state) {
    Relay relay;
    uint32_t enc = 0;
    const uint32_t ssrc = relay.publish(1);
    if (publish) enc = publisher(relay, 1);
    std::vector<uint32_t> decs;
    for (int i = 0; i < watchers; ++i) decs.push_back(watcher(relay, 100 + i, ssrc));
    std::this_thread::sleep_for(1s);
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5s);
    share = (cpuSeconds() - c0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (uint32_t d : decs) qndec_delete(d);
    if (enc) qnenc_delete(enc);
    state.SetIterationTime(share);
  }
  state.counters["cpu_percent_of_a_core"] = share * 100;
}
BENCHMARK(BM_Cpu)->UseManualTime()->Iterations(1)->Args({1, 0})->Args({1, 1})->Args({1, 10})->ArgNames({"published",
                                                                                                        "watched"});

// As BM_Cpu for watched streams, each painted in its own window by the
// user-interface thread (the room's case).
void BM_CpuPainted(benchmark::State& state) {
  setup();
  const int watchers = int(state.range(0));
  double share = 0;
  for (auto _ : state) {
    Relay relay;
    const uint32_t ssrc = relay.publish(1);
    const uint32_t enc = publisher(relay, 1);
    std::vector<std::unique_ptr<PaintedWindow>> windows;
    std::vector<uint32_t> decs;
    for (int i = 0; i < watchers; ++i) {
      windows.push_back(std::make_unique<PaintedWindow>());
      const uint32_t dec = qndec_new();
      qndec_startstream(dec, L"127.0.0.1", relay.port(), 0, 0, relay.guid(100 + i), 1, "0.0.0.0");
      qndec_startdecode(dec, 0, ssrc, windows.back()->hwnd(), 1);
      decs.push_back(dec);
    }
    runEvents(1s);
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    runEvents(5s);
    share = (cpuSeconds() - c0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (uint32_t d : decs) qndec_delete(d);
    qnenc_delete(enc);
    state.SetIterationTime(share);
  }
  state.counters["cpu_percent_of_a_core"] = share * 100;
}
BENCHMARK(BM_CpuPainted)->UseManualTime()->Iterations(1)->Arg(1)->Arg(10)->ArgNames({"watched_painted"});

}  // namespace

MORVIA_BENCH_FLOOR("BM_VideoGlassToGlass", "BM_BareVideoEncodeDecode");
MORVIA_BENCH_FLOOR("BM_VideoCaptureToPaint", "BM_BareVideoEncodeDecode");
MORVIA_BENCH_FLOOR("BM_SoundMouthToEar", "BM_BareSoundEncodeDecode");
