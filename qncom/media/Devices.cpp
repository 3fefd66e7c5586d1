/*
 * Lists cameras and microphones, opens them as blocking sources, and opens the sound output.
 * EnumerateDevices() fills a table by id, and the open and control functions look device ids up
 * there, so it has to run before a real device is used; the two test devices have fixed ids and
 * need no entry. Cameras are read through mapped V4L2 buffers, sound goes through PulseAudio's
 * simple API, and the test sources pace themselves by the steady clock. Options set in the process
 * or the environment switch on the test devices and the null output. The options and the device
 * table each have their own mutex.
 */
#include "Devices.h"

#include "Codecs.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace qnmedia {

namespace {
std::mutex g_optMutex;
std::map<std::string, std::string> g_options;

// A value given through SetOption() wins over the environment, even an empty one: setting "" hides
// the variable. Empty is also the answer when neither is set.
std::string option(const std::string& name, const char* env) {
  {
    std::lock_guard lock(g_optMutex);
    auto it = g_options.find(name);
    if (it != g_options.end()) return it->second;
  }
  const char* v = std::getenv(env);
  return v ? v : "";
}

std::wstring widen(const std::string& s) {
  std::wstring w;
  // A stray or cut-off byte advances by one only, so a three-byte character with its last byte
  // missing at the end of the string gives two '?'.
  for (size_t i = 0; i < s.size();) {  // UTF-8 to code points; bad bytes become '?'
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp = '?';
    size_t n = 1;
    if (c < 0x80)
      cp = c;
    else if ((c >> 5) == 6 && i + 1 < s.size())
      cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F), n = 2;
    else if ((c >> 4) == 14 && i + 2 < s.size())
      cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F), n = 3;
    else if ((c >> 3) == 30 && i + 3 < s.size())
      cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F), n = 4;
    w.push_back(wchar_t(cp));
    i += n;
  }
  return w;
}

// Waits until the steady clock reaches due, in short steps so stop() is seen.
bool waitUntil(std::chrono::steady_clock::time_point due, const std::atomic<bool>& stop) {
  while (!stop) {
    auto now = std::chrono::steady_clock::now();
    if (now >= due) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(50)));
  }
  return false;
}

// --- test devices -----------------------------------------------------------
// The test camera's own controls (brightness and contrast, 0..255, 128 the
// pattern as drawn), shared by every source of it.
std::atomic<int> g_testBrightness{128};
std::atomic<int> g_testContrast{128};

// Changes only the luma plane, so colours stay. Contrast scales the distance from 128, then
// brightness shifts the result: y 200 with contrast 64 and brightness 148 gives 72 * 64 / 128 +
// 128 + 20 = 184.
void ApplyTestControls(I420Frame& frame) {
  const int brightness = g_testBrightness.load(), contrast = g_testContrast.load();
  if (brightness == 128 && contrast == 128) return;
  uint8_t* y = frame.y();
  const std::size_t n = std::size_t(frame.width) * frame.height;
  for (std::size_t i = 0; i < n; ++i) {
    // Computed in int, as the result can leave 0..255 on either side before the clamp.
    const int v = (int(y[i]) - 128) * contrast / 128 + 128 + (brightness - 128);
    y[i] = uint8_t(std::clamp(v, 0, 255));
  }
}

class TestPatternSource : public VideoSource {
 public:
  // fps must be above 0, as it divides here. The period is cut to whole microseconds: 33333 at 30
  // fps.
  TestPatternSource(int w, int h, int fps) : m_w(w), m_h(h), m_period(std::chrono::microseconds(1000000 / fps)) {}
  bool read(I420Frame* frame, uint64_t* captureUs) override {
    // The schedule starts at the first read, not at construction, so time spent before reading
    // does not count as delay.
    if (m_counter == 0) m_next = std::chrono::steady_clock::now();
    if (!waitUntil(m_next, m_stop)) return false;
    m_next += m_period;
    // A reader more than four periods late (400 ms at 10 fps) starts a new schedule from now.
    // Without this it would get a burst of frames with no wait between them until it had caught
    // up.
    if (m_next < std::chrono::steady_clock::now() - m_period * 4) m_next = std::chrono::steady_clock::now();
    if (frame->width != m_w || frame->height != m_h) frame->resize(m_w, m_h);
    *captureUs = NowUs();
    PaintTestPattern(*frame, ++m_counter, uint32_t(*captureUs / 1000));
    ApplyTestControls(*frame);
    return true;
  }

 private:
  int m_w, m_h;
  std::chrono::steady_clock::duration m_period;
  std::chrono::steady_clock::time_point m_next;
  uint32_t m_counter = 0;
};

class ToneSource : public AudioSource {
 public:
  // The frequency is read once here; a later change of the option reaches only sources opened
  // after it.
  ToneSource(int rate, int channels) : m_rate(rate), m_channels(channels), m_hz(ToneHz()) {}
  bool read(int16_t* pcm, int frames) override {
    if (!m_started) {
      m_next = std::chrono::steady_clock::now();
      m_started = true;
    }
    // The due time moves on before the wait, so a block arrives when its last sample would have
    // been recorded: 960 frames at 48000 Hz come 20 ms after the start. A late reader gets its
    // next blocks at once until it is back on schedule.
    m_next += std::chrono::microseconds(int64_t(frames) * 1000000 / m_rate);
    if (!waitUntil(m_next, m_stop)) return false;
    // The phase lives in the object, so it carries over from one block to the next.
    FillTone(pcm, frames, m_channels, m_rate, m_hz, &m_phase);
    return true;
  }

 private:
  int m_rate, m_channels;
  double m_hz;
  bool m_started = false;
  double m_phase = 0;
  std::chrono::steady_clock::time_point m_next;
};

// --- Video4Linux2 -----------------------------------------------------------
class V4l2Source : public VideoSource {
 public:
  // Also cleans up after an open() that failed halfway: m_fd tells whether there is anything to
  // release, and m_buffers holds just the mappings that were made. Streaming stops before the
  // memory under it is unmapped.
  ~V4l2Source() override {
    if (m_fd >= 0) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      ioctl(m_fd, VIDIOC_STREAMOFF, &type);
      for (auto& b : m_buffers) munmap(b.first, b.second);
      close(m_fd);
    }
  }
  bool open(const std::string& path, int w, int h, int fps) {
    // Non-blocking, so that taking a buffer in read() cannot hang; the waiting is done by select()
    // there.
    m_fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) return false;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = uint32_t(w);
    fmt.fmt.pix.height = uint32_t(h);
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver may change the request and writes back what it chose. Another size is accepted
    // and kept below, another pixel format is not, since read() converts YUYV only.
    if (ioctl(m_fd, VIDIOC_S_FMT, &fmt) < 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) return false;
    // Rounded down to even, because I420 has one chroma sample for each 2x2 block.
    m_w = int(fmt.fmt.pix.width) & ~1;
    m_h = int(fmt.fmt.pix.height) & ~1;
    m_stride = int(fmt.fmt.pix.bytesperline);
    // YUYV takes two bytes a pixel, so a 640 wide row needs at least 1280. A larger value from the
    // driver means padded rows and is kept.
    if (m_stride < m_w * 2) m_stride = m_w * 2;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = v4l2_fract{1, uint32_t(fps)};
    ioctl(m_fd, VIDIOC_S_PARM, &parm);  // a camera that keeps its own rate is fine
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // The driver may grant another number than four. With fewer than two it would have no buffer
    // to fill while read() copies from the other.
    if (ioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return false;
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      buf.index = i;
      if (ioctl(m_fd, VIDIOC_QUERYBUF, &buf) < 0) return false;
      void* p = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
      if (p == MAP_FAILED) return false;
      m_buffers.emplace_back(p, buf.length);
      // Every buffer is queued before streaming starts, so the driver has somewhere to put the
      // first frames.
      if (ioctl(m_fd, VIDIOC_QBUF, &buf) < 0) return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    return ioctl(m_fd, VIDIOC_STREAMON, &type) == 0;
  }
  bool read(I420Frame* frame, uint64_t* captureUs) override {
    // Twenty waits of 50 ms give the limit of about one second; stop() is checked between them.
    for (int tries = 0; tries < 20 && !m_stop; ++tries) {
      // select() changes both the set and the timeout, so they are built anew for each try.
      fd_set set;
      FD_ZERO(&set);
      FD_SET(m_fd, &set);
      timeval tv{0, 50000};
      const int r = select(m_fd + 1, &set, nullptr, nullptr, &tv);
      if (r < 0) return false;
      if (r == 0) continue;
      v4l2_buffer buf{};
      buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buf.memory = V4L2_MEMORY_MMAP;
      // A failed dequeue, such as no buffer being ready after all, uses up one try. The capture
      // time is taken right after a successful one, by this process's clock and not from the
      // driver's timestamp.
      if (ioctl(m_fd, VIDIOC_DQBUF, &buf) < 0) continue;
      *captureUs = NowUs();
      bool ok = false;
      // A frame shorter than the full picture is dropped and the loop waits for the next.
      if (buf.index < m_buffers.size() && buf.bytesused >= uint32_t(m_stride * m_h)) {
        m_packed.resize(size_t(m_w) * 2 * m_h);
        const auto* src = static_cast<const uint8_t*>(m_buffers[buf.index].first);
        // Copies row by row to drop the padding, as YuyvToI420() is given no stride.
        for (int y = 0; y < m_h; ++y)
          std::memcpy(&m_packed[size_t(y) * m_w * 2], src + size_t(y) * m_stride, size_t(m_w) * 2);
        ok = YuyvToI420(m_packed.data(), m_w, m_h, frame);
      }
      // Handed back even when the frame was dropped; otherwise the driver would run out of buffers
      // after a few bad frames.
      ioctl(m_fd, VIDIOC_QBUF, &buf);
      if (ok) return true;
    }
    return false;
  }

 private:
  int m_fd = -1;
  int m_w = 0, m_h = 0, m_stride = 0;
  std::vector<std::pair<void*, size_t>> m_buffers;
  std::vector<uint8_t> m_packed;
};

// --- PulseAudio -------------------------------------------------------------
std::vector<std::pair<std::string, std::string>> pulseSources() {
  std::vector<std::pair<std::string, std::string>> out;  // name, description
  if (NullAudioForced()) return out;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return out;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "morvia-media");
  bool done = false;
  // NOAUTOSPAWN: asking for the list does not start a sound server.
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* op = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // Iterates without blocking, so the deadline is checked every round. The list callback runs
      // inside this call, on this thread, and so writes to out without a lock.
      if (pa_mainloop_iterate(loop, 0, nullptr) < 0) break;
      const pa_context_state_t st = pa_context_get_state(ctx);
      if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) break;
      // The query can only be sent once the context is ready; op being set keeps it from being
      // sent again on later rounds.
      if (st == PA_CONTEXT_READY && !op) {
        op = pa_context_get_source_info_list(
            ctx,
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
              auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(user);
              // Monitor sources carry what an output plays, not a microphone, and are left out. A
              // nonzero eol ends the list and comes without an entry.
              if (eol || !info || info->monitor_of_sink != PA_INVALID_INDEX) return;
              list->emplace_back(info->name ? info->name : "", info->description ? info->description : "");
            },
            &out);
      }
      if (op && pa_operation_get_state(op) != PA_OPERATION_RUNNING) done = true;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (op) pa_operation_unref(op);
    pa_context_disconnect(ctx);
  }
  // The context uses the main loop's API, so it is released before the loop is freed.
  if (ctx) pa_context_unref(ctx);
  pa_mainloop_free(loop);
  return out;
}

class PulseSource : public AudioSource {
 public:
  ~PulseSource() override {
    if (m_pa) pa_simple_free(m_pa);
  }
  bool open(const std::string& device, int rate, int channels) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), uint8_t(channels)};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // Two 10 ms pieces of 16-bit samples: 48000 Hz mono gives 480 * 1 * 2 * 2 = 1920 bytes.
    attr.fragsize = uint32_t(rate / 100 * channels * 2 * 2);  // 20 ms: keeps capture latency low
    int err = 0;
    // An empty name becomes null, which PulseAudio takes as its default source.
    m_pa = pa_simple_new(nullptr, "morvia", PA_STREAM_RECORD, device.empty() ? nullptr : device.c_str(), "microphone",
                         &spec, nullptr, &attr, &err);
    m_channels = channels;
    return m_pa != nullptr;
  }
  bool read(int16_t* pcm, int frames) override {
    int err = 0;
    // Blocks until the whole block is recorded. stop() is looked at only before the read, so a
    // read already waiting finishes first.
    return !m_stop && pa_simple_read(m_pa, pcm, size_t(frames) * m_channels * 2, &err) == 0;
  }

 private:
  pa_simple* m_pa = nullptr;
  int m_channels = 1;
};

class PulseSink : public AudioSink {
 public:
  ~PulseSink() override {
    if (m_pa) pa_simple_free(m_pa);
  }
  bool open(int rate, int channels, const std::string& name) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), uint8_t(channels)};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    // 48000 Hz mono gives 48 * 60 * 1 * 2 = 5760 bytes. The fields set to -1 leave the choice to
    // the server.
    attr.tlength = uint32_t(rate / 1000 * 60 * channels * 2);  // 60 ms in the server
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    int err = 0;
    m_pa = pa_simple_new(nullptr, "morvia", PA_STREAM_PLAYBACK, nullptr, name.c_str(), &spec, nullptr, &attr, &err);
    m_channels = channels;
    return m_pa != nullptr;
  }
  bool write(const int16_t* pcm, int frames) override {
    int err = 0;
    return pa_simple_write(m_pa, pcm, size_t(frames) * m_channels * 2, &err) == 0;
  }

 private:
  pa_simple* m_pa = nullptr;
  int m_channels = 1;
};

// Read anew at each call, so a NullSink that is blocking goes on as soon as the option is cleared.
bool AudioHeld() {
  const std::string v = option("holdaudio", "MORVIA_MEDIA_HOLD_AUDIO");
  return !v.empty() && v != "0";
}

// The null output: takes everything at once (the caller counts what it
// played), or, held for a test, blocks as a stalled sound server would.
class NullSink : public AudioSink {
 public:
  bool write(const int16_t*, int) override {
    while (AudioHeld()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
  bool isNull() const override { return true; }
};

// Guards g_lastDevices. It is held for lookups and copies only, not while a device is opened.
std::mutex g_devMutex;
std::map<int, DeviceEntry> g_lastDevices;  // what the last enumeration handed out, by id

}  // namespace

// Decides only whether the test devices are listed; their ids can be opened either way.
bool TestDevicesEnabled() {
  const std::string v = option("testdevices", "MORVIA_MEDIA_TEST_DEVICES");
  return !v.empty() && v != "0";
}
bool NullAudioForced() {
  const std::string v = option("nullaudio", "MORVIA_MEDIA_NULL_AUDIO");
  return !v.empty() && v != "0";
}
double ToneHz() {
  const std::string v = option("tonehz", "MORVIA_MEDIA_TONE_HZ");
  const double hz = v.empty() ? 440.0 : std::atof(v.c_str());
  // Text that is not a number reads as 0 and so falls back to 440, like a value outside the range;
  // 20 and 20000 themselves are outside too.
  return hz > 20 && hz < 20000 ? hz : 440.0;
}
void SetOption(const std::string& name, const std::string& value) {
  std::lock_guard lock(g_optMutex);
  g_options[name] = value;
}

// The order is test devices, cameras, microphones. Nodes that cannot be opened are left out.
std::vector<DeviceEntry> EnumerateDevices() {
  std::vector<DeviceEntry> list;
  if (TestDevicesEnabled()) {
    list.push_back({kTestCameraId, L"Morvia Test Pattern", true, ""});
    list.push_back({kToneMicrophoneId, L"Morvia Test Tone", false, ""});
  }
  for (int n = 0; n < 64; ++n) {
    const std::string path = "/dev/video" + std::to_string(n);
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // One camera can have several nodes. capabilities describes the whole device, device_caps
      // this node alone, so the latter is used where the driver fills it; a node that only
      // delivers metadata then does not show up as a camera.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
        list.push_back({kV4l2Base + n, widen(reinterpret_cast<const char*>(cap.card)), true, path});
    }
    close(fd);
  }
  const auto sources = pulseSources();
  for (size_t i = 0; i < sources.size(); ++i)
    list.push_back({kPulseBase + int(i), widen(sources[i].second.empty() ? sources[i].first : sources[i].second), false,
                    sources[i].first});
  std::lock_guard lock(g_devMutex);
  // Stored by id over earlier entries; an id that is not in this list keeps the entry it had.
  for (const auto& d : list) g_lastDevices[d.id] = d;
  return list;
}

namespace {

// The /dev/videoN of a camera of the last enumeration; empty for none.
std::string CameraAddress(int deviceId) {
  std::lock_guard lock(g_devMutex);
  const auto it = g_lastDevices.find(deviceId);
  return it == g_lastDevices.end() || !it->second.video ? std::string() : it->second.address;
}

}  // namespace

std::vector<CameraControl> CameraControls(int deviceId) {
  std::vector<CameraControl> list;
  if (deviceId == kTestCameraId) {
    list.push_back({V4L2_CID_BRIGHTNESS, L"亮度", 0, 255, 1, 128, g_testBrightness.load(), false});
    list.push_back({V4L2_CID_CONTRAST, L"对比度", 0, 255, 1, 128, g_testContrast.load(), false});
    return list;
  }
  const std::string path = CameraAddress(deviceId);
  if (path.empty()) return list;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return list;
  v4l2_queryctrl query{};
  // With this flag the driver answers with the first control whose id is above the given one and
  // writes that id back. Starting from 0 and setting the flag again after each answer walks all
  // controls, until the call fails at the end.
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  while (ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
    const bool usable =
        !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_INACTIVE)) &&
        (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
         query.type == V4L2_CTRL_TYPE_MENU);
    // A control with a single possible value has nothing to set and is left out.
    if (usable && query.maximum > query.minimum) {
      v4l2_control current{};
      current.id = query.id;
      CameraControl c;
      c.id = query.id;
      c.name = widen(reinterpret_cast<const char*>(query.name));
      c.minimum = query.minimum;
      c.maximum = query.maximum;
      c.step = query.step > 0 ? query.step : 1;
      c.defaultValue = query.default_value;
      // A control that cannot be read is still listed, showing its default.
      c.value = ioctl(fd, VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value;
      c.toggle = query.type == V4L2_CTRL_TYPE_BOOLEAN;
      list.push_back(c);
    }
    query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  close(fd);
  return list;
}

bool SetCameraControl(int deviceId, uint32_t controlId, int value) {
  if (deviceId == kTestCameraId) {
    const int v = std::clamp(value, 0, 255);
    // The values are shared, so each open test camera follows from its next frame.
    if (controlId == V4L2_CID_BRIGHTNESS) return g_testBrightness = v, true;
    if (controlId == V4L2_CID_CONTRAST) return g_testContrast = v, true;
    return false;
  }
  const std::string path = CameraAddress(deviceId);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_queryctrl query{};
  query.id = controlId;
  bool done = false;
  if (ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
    v4l2_control control{};
    control.id = controlId;
    // The range is asked from the driver just before: 300 for a control of 0..255 is set as 255.
    // An unknown control id fails the query, and nothing is set.
    control.value = std::clamp(value, query.minimum, query.maximum);
    done = ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
  }
  close(fd);
  return done;
}

// Null for an unknown id, for a microphone's id and for a camera that does not open. The camera
// may choose another size than asked, so the caller has to look at each frame's own.
std::unique_ptr<VideoSource> OpenVideoSource(int deviceId, int width, int height, int fps) {
  if (deviceId == kTestCameraId) return std::make_unique<TestPatternSource>(width, height, fps);
  DeviceEntry entry;
  {
    std::lock_guard lock(g_devMutex);
    auto it = g_lastDevices.find(deviceId);
    if (it == g_lastDevices.end() || !it->second.video) return nullptr;
    // Copied, so the lock is released before the camera is opened, which can take a while.
    entry = it->second;
  }
  auto src = std::make_unique<V4l2Source>();
  if (!src->open(entry.address, width, height, fps)) return nullptr;
  return src;
}

std::unique_ptr<AudioSource> OpenAudioSource(int deviceId, int sampleRate, int channels) {
  if (deviceId == kToneMicrophoneId) return std::make_unique<ToneSource>(sampleRate, channels);
  DeviceEntry entry;
  {
    std::lock_guard lock(g_devMutex);
    auto it = g_lastDevices.find(deviceId);
    // The mirror of the check for cameras: a camera's id is refused here.
    if (it == g_lastDevices.end() || it->second.video) return nullptr;
    entry = it->second;
  }
  auto src = std::make_unique<PulseSource>();
  if (!src->open(entry.address, sampleRate, channels)) return nullptr;
  return src;
}

// Does not return null: when the stream cannot be opened or the null output is forced, the caller
// gets a NullSink and can tell by isNull().
std::unique_ptr<AudioSink> OpenAudioSink(int sampleRate, int channels, const std::string& streamName) {
  if (!NullAudioForced()) {
    auto sink = std::make_unique<PulseSink>();
    if (sink->open(sampleRate, channels, streamName)) return sink;
  }
  return std::make_unique<NullSink>();
}

}  // namespace qnmedia

#include "DeviceApi.h"

extern "C" const qnmedia::DeviceApi* qnmedia_device_api() {
  // The entries are given by position and must follow the order of the fields in DeviceApi. The
  // table is static, so the pointer stays good as long as the library is loaded.
  static const qnmedia::DeviceApi api{&qnmedia::EnumerateDevices, &qnmedia::CameraControls,  &qnmedia::SetCameraControl,
                                      &qnmedia::OpenVideoSource,  &qnmedia::OpenAudioSource, &qnmedia::I420ToBgra};
  return &api;
}
