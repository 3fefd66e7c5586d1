// The encoder: captures a camera and a microphone, encodes them and sends the
// packets to the media relay.

#include "Codecs.h"
#include "Devices.h"
#include "Internal.h"
#include "UdpLink.h"

#include <platform/videosurface.h>
#include <platform/window.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace qnmedia {

namespace {

// One publisher with up to three threads: network, video and sound. They hold plain pointers to
// it, so each must be joined before the last shared_ptr goes; destroying a std::thread that is
// still joinable would also end the process.
struct Encoder {
  uint32_t handle = 0;
  qnenc_event_callback onEvent = nullptr;
  void* eventContext = nullptr;

  // Both change together, so a packet cannot pair one transfer's guid with another's link.
  std::mutex linkMutex;  // link and guid
  std::shared_ptr<UdpLink> link;
  Guid guid{};
  std::thread netThread;
  std::atomic<bool> netStop{false};
  // Set by the network thread and by the start calls, taken by the video thread.
  std::atomic<bool> keyRequested{false};
  std::atomic<bool> disconnectedReported{false};

  std::thread videoThread;
  std::unique_ptr<VideoSource> videoSource;
  HWND preview = nullptr;
  std::atomic<bool> videoStop{false};
  // Counts fragments, not frames, and wraps from 65535 to 0. Restarting the video does not reset
  // it.
  std::atomic<uint16_t> videoSeq{0};
  uint32_t frameId = 0;

  std::thread audioThread;
  std::unique_ptr<AudioSource> audioSource;
  std::atomic<bool> audioStop{false};
  std::atomic<uint16_t> audioSeq{0};

  std::shared_ptr<AudioProcessor> processor;  // also fed by the echo reference
  std::mutex processorMutex;
};

HandleTable<Encoder>& encoders() {
  static HandleTable<Encoder> table;
  return table;
}

std::mutex g_echoMutex;
// Weak, so that this list does not keep a deleted encoder alive; FeedEchoReference() removes the
// expired entries.
std::vector<std::weak_ptr<Encoder>> g_echoEncoders;

// Takes the packet by value because it fills in the guid. The link is copied under the lock and
// used outside it, so it outlives a stopNet() running meanwhile. Without a link the packet is
// dropped, which lets capture run before a transfer starts.
void sendPacket(Encoder& e, Packet p) {
  std::shared_ptr<UdpLink> link;
  {
    std::lock_guard lock(e.linkMutex);
    link = e.link;
    p.guid = e.guid;
  }
  if (link) link->send(BuildPacket(p));
}

// Says Hello once a second until the relay's first good Ack, then KeepAlive at the same pace. It
// goes on through silence, so a relay that comes back is picked up again.
void encoderNetLoop(Encoder* e, std::shared_ptr<UdpLink> link) {
  uint8_t buffer[kMaxDatagram + 64];
  auto lastAck = std::chrono::steady_clock::now();
  // The clock's epoch, long past, so the first Hello goes out at once.
  auto lastHello = std::chrono::steady_clock::time_point{};
  bool everAcked = false;
  pthread_setname_np(pthread_self(), "qnenc-net");
  while (!e->netStop) {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastHello >= std::chrono::seconds(1)) {
      Packet p;
      p.type = everAcked ? PacketType::KeepAlive : PacketType::Hello;
      p.flags = kRolePublisher;
      sendPacket(*e, p);
      lastHello = now;
    }
    // The exchange makes this one event per outage; the next good Ack arms it again. The callback
    // runs on this thread, so it must not call qnenc_delete(), which joins it.
    if (now - lastAck > std::chrono::seconds(10) && !e->disconnectedReported.exchange(true)) {
      if (e->onEvent) e->onEvent(e->handle, QN_EVENT_DISCONNECTED, 0, e->eventContext);
    }
    // Sleep until a datagram comes or the next hello is due (it also carries
    // the silence check); stopNet() wakes the link.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(lastHello + std::chrono::seconds(1) -
                                                                   std::chrono::steady_clock::now());
    // The wait was rounded up to whole milliseconds: a rest of 0.4 ms would otherwise become 0 and
    // the loop would spin until the hello is due. A result of 0 or less carries no datagram and
    // just leads back to the checks above.
    const int n = link->receive(buffer, sizeof buffer, int(std::max<int64_t>(0, left.count())));
    if (n <= 0) continue;
    auto packet = ParsePacket(buffer, size_t(n));
    if (!packet) continue;
    // An Ack with another value does not count as a sign of life, so a relay that only refuses
    // still leads to the disconnected event.
    if (packet->type == PacketType::Ack && packet->value == kAckOk) {
      lastAck = std::chrono::steady_clock::now();
      everAcked = true;
      e->disconnectedReported = false;
    } else if (packet->type == PacketType::KeyRequest) {
      // Only a flag: several requests before the next frame lead to one key frame.
      e->keyRequested = true;
    } else if (packet->type == PacketType::Challenge) {
      // The relay takes this socket's address once it hears the nonce back from it.
      Packet answer = *packet;
      answer.flags = kRolePublisher;
      sendPacket(*e, answer);
    }
  }
}

// Cuts a frame into fragments that share its id and capture time. Were kMaxPayload 1000, a frame
// of 2500 bytes would go out as 1000, 1000 and 500.
void sendVideo(Encoder& e, const EncodedFrame& encoded, uint64_t captureUs) {
  const size_t count = (encoded.data.size() + kMaxPayload - 1) / kMaxPayload;
  if (count == 0 || count > kMaxFragments) return;  // nothing, or larger than the protocol carries
  // Taken after the size check, so a frame that is not sent leaves no gap in the ids.
  const uint32_t id = ++e.frameId;
  for (size_t i = 0; i < count; ++i) {
    Packet p;
    p.type = PacketType::Media;
    p.media.kind = MediaKind::Video;
    p.media.flags = encoded.key ? kMediaKeyFrame : 0;
    p.media.seq = e.videoSeq++;
    p.media.captureUs = captureUs;
    p.media.frameId = id;
    p.media.fragIndex = uint16_t(i);
    p.media.fragCount = uint16_t(count);
    p.payload = encoded.data.data() + i * kMaxPayload;
    p.payloadSize = std::min(kMaxPayload, encoded.data.size() - i * kMaxPayload);
    sendPacket(e, p);
  }
}

// Reads, scales, shows, encodes and sends one frame per round, all on this thread. param must have
// passed withDefaults(), as the sizes are used unchecked.
void videoLoop(Encoder* e, qn_video_param param, qnenc_frame_callback onFrame, void* context, HWND preview, HWND notify,
               UINT message) {
  VideoEncoder encoder;
  const bool opened =
      encoder.open(param.width, param.height, param.fps, param.bitrate_kbps, param.key_interval, param.quality);
  I420Frame frame, scaled;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = param.width;
  header.biHeight = param.height;
  header.biPlanes = 1;
  header.biBitCount = 12;
  header.biCompression = QN_FOURCC_I420;
  // A full luma plane and two quarter-size chroma planes: 640 x 480 gives 460800 bytes.
  header.biSizeImage = DWORD(param.width * param.height * 3 / 2);
  bool first = true;
  while (!e->videoStop) {
    uint64_t captureUs = 0;
    if (!opened || !e->videoSource->read(&frame, &captureUs)) {
      // Not posted when the read ended because of stopVideo(). An encoder that did not open ends
      // here too, in the first round.
      if (!e->videoStop && notify) PostMessageW(notify, message, 1, 1);  // fatal: video
      break;
    }
    const I420Frame* use = &frame;
    // The camera picks its own size, but the encoder and the header are fixed to the requested
    // one.
    if (frame.width != param.width || frame.height != param.height) {
      if (!ScaleI420(frame, &scaled, param.width, param.height)) continue;
      use = &scaled;
    }
    // The picture's memory is reused for the next frame, so the callback must copy what it wants
    // to keep.
    if (onFrame) onFrame(context, use->data.data(), &header, 0);
    if (preview) platform::VideoSurfacePresent(preview, I420ToImage(*use));
    EncodedFrame encoded;
    // The exchange stands first so that it runs even while first is true; the other way round, a
    // pending request would survive and force a second key frame. first stays set until a frame
    // has been encoded.
    const bool forceKey = e->keyRequested.exchange(false) || first;
    if (encoder.encode(*use, forceKey, &encoded) && !encoded.data.empty()) {
      first = false;
      sendVideo(*e, encoded, captureUs);
    }
  }
}

void audioLoop(Encoder* e, qn_audio_param param, qnenc_level_callback onLevel, void* context, HWND notify,
               UINT message) {
  // Samples per channel: 48000 Hz and 20 ms give 960.
  const int frameSamples = param.sample_rate * param.frame_ms / 1000;
  OpusEncode opus;
  const bool opened = opus.open(param.sample_rate, param.channels, param.bitrate_bps);
  std::vector<int16_t> pcm(size_t(frameSamples) * param.channels);
  const WAVEFORMATEX format = PcmFormat(param.sample_rate, param.channels);
  uint32_t position = 0;
  while (!e->audioStop) {
    if (!opened || !e->audioSource->read(pcm.data(), frameSamples)) {
      if (!e->audioStop && notify) PostMessageW(notify, message, 1, 0);  // fatal: sound
      break;
    }
    // The read returns when the last sample is in, so the start lies one block earlier.
    const uint64_t captureUs = NowUs() - uint64_t(param.frame_ms) * 1000;  // the block's first sample
    {
      // Runs before the level callback and the encoder, so both get the processed sound. The lock
      // keeps out FeedEchoReference(), which uses the same processor from its caller's thread.
      std::lock_guard lock(e->processorMutex);
      if (e->processor) e->processor->processCapture(pcm.data(), frameSamples);
    }
    if (onLevel) onLevel(context, reinterpret_cast<const uint8_t*>(pcm.data()), int(pcm.size() * 2), &format);
    auto packet = opus.encode(pcm.data(), frameSamples);
    if (packet.empty()) continue;
    Packet p;
    p.type = PacketType::Media;
    p.media.kind = MediaKind::Audio;
    p.media.seq = e->audioSeq++;
    p.media.captureUs = captureUs;
    // For sound this is the position of the block's first sample, per channel: 0, 960, 1920 and so
    // on at 48000 Hz and 20 ms.
    p.media.frameId = position;
    position += uint32_t(frameSamples);
    p.payload = packet.data();
    p.payloadSize = packet.size();
    sendPacket(*e, p);
  }
}

// A value out of range is replaced by the default, not cut to the limit: a width of 2000 becomes
// 640, not 1920.
qn_video_param withDefaults(qn_video_param p) {
  if (p.width <= 0 || p.width > 1920) p.width = 640;
  if (p.height <= 0 || p.height > 1080) p.height = 480;
  p.width &= ~1;
  p.height &= ~1;
  if (p.fps <= 0 || p.fps > 60) p.fps = 15;
  if (p.bitrate_kbps <= 0 || p.bitrate_kbps > 20000) p.bitrate_kbps = 600;
  // Needs the final fps, so it comes after that check: 15 fps gives a key frame every 60 frames,
  // or four seconds.
  if (p.key_interval <= 0 || p.key_interval > 600) p.key_interval = p.fps * 4;
  if (p.quality < 0 || p.quality > 51) p.quality = 0;
  return p;
}

qn_audio_param withDefaults(qn_audio_param p) {
  if (p.sample_rate != 8000 && p.sample_rate != 16000 && p.sample_rate != 24000 && p.sample_rate != 48000)
    p.sample_rate = 48000;
  if (p.channels != 1 && p.channels != 2) p.channels = 1;
  if (p.bitrate_bps < 6000 || p.bitrate_bps > 256000) p.bitrate_bps = 32000;
  if (p.frame_ms != 10 && p.frame_ms != 20 && p.frame_ms != 40 && p.frame_ms != 60) p.frame_ms = 20;
  return p;
}

// The flag is set before the source is stopped, so the failing read is not reported as an error.
// The source and the preview are released after the join, because the thread uses both. Does
// nothing harmful when no video runs, but must not be called from the frame callback, as a thread
// cannot join itself.
void stopVideo(Encoder& e) {
  e.videoStop = true;
  if (e.videoSource) e.videoSource->stop();
  if (e.videoThread.joinable()) e.videoThread.join();
  e.videoSource.reset();
  if (e.preview) platform::VideoSurfaceDetach(e.preview);
  e.preview = nullptr;
}

void stopAudio(Encoder& e) {
  e.audioStop = true;
  if (e.audioSource) e.audioSource->stop();
  if (e.audioThread.joinable()) e.audioThread.join();
  e.audioSource.reset();
  // FeedEchoReference() may be using the processor; the lock waits for it to finish.
  std::lock_guard lock(e.processorMutex);
  e.processor.reset();
}

void stopNet(Encoder& e) {
  e.netStop = true;
  std::shared_ptr<UdpLink> link;
  {
    std::lock_guard lock(e.linkMutex);
    link = e.link;
  }
  if (link) link->wake();  // the network loop sleeps up to a second otherwise
  if (e.netThread.joinable()) e.netThread.join();
  // Sent after the join, so that no KeepAlive can follow it, and before the reset, as it still
  // needs the link.
  Packet bye;
  bye.type = PacketType::Bye;
  sendPacket(e, bye);
  std::lock_guard lock(e.linkMutex);
  e.link.reset();
}

}  // namespace

void FeedEchoReference(const int16_t* pcm, int frames, int sampleRate, int channels) {
  // Collects strong references first and releases the list's lock before the processing, so a slow
  // processor does not hold up qnenc_new(), and no encoder is destroyed while it is being fed.
  std::vector<std::shared_ptr<Encoder>> live;
  {
    std::lock_guard lock(g_echoMutex);
    for (auto it = g_echoEncoders.begin(); it != g_echoEncoders.end();) {
      if (auto e = it->lock()) {
        live.push_back(std::move(e));
        ++it;
      } else {
        it = g_echoEncoders.erase(it);
      }
    }
  }
  for (auto& e : live) {
    std::lock_guard lock(e->processorMutex);
    if (e->processor) e->processor->processRender(pcm, frames, sampleRate, channels);
  }
}

WAVEFORMATEX PcmFormat(int sampleRate, int channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = WORD(channels);
  f.nSamplesPerSec = DWORD(sampleRate);
  f.wBitsPerSample = 16;
  // Bytes for one sample of all channels: stereo has 4, which at 48000 Hz makes 192000 bytes a
  // second.
  f.nBlockAlign = WORD(channels * 2);
  f.nAvgBytesPerSec = DWORD(sampleRate * channels * 2);
  return f;
}

QImage I420ToImage(const I420Frame& frame) {
  // On a little-endian machine RGB32 lies in memory as B, G, R and a filler byte, which is what
  // I420ToBgra() writes. On failure the result is a null image.
  QImage img(frame.width, frame.height, QImage::Format_RGB32);
  if (img.isNull() || !I420ToBgra(frame.data.data(), frame.width, frame.height, img.bits(), int(img.bytesPerLine()),
                                  frame.width, frame.height))
    return {};
  return img;
}

}  // namespace qnmedia

using namespace qnmedia;

int qnenc_init() { return 1; }

// Starts no thread. The handle table keeps the encoder alive until qnenc_delete().
uint32_t qnenc_new(qnenc_event_callback onEvent, int /*mode*/, void* context) {
  auto e = std::make_shared<Encoder>();
  e->onEvent = onEvent;
  e->eventContext = context;
  e->handle = encoders().add(e);
  std::lock_guard lock(g_echoMutex);
  g_echoEncoders.push_back(e);
  return e->handle;
}

int qnenc_start_transfer(uint32_t encoder, const char* /*tag*/, void* /*out*/, const char* server, uint16_t port,
                         uint32_t localIp, const uint8_t* guid, int guidLen) {
  auto e = encoders().find(encoder);
  if (!e || !server || !guid || guidLen != 16) return 0;
  auto link = std::make_shared<UdpLink>();
  // The new link is opened before the old one is stopped, so a failure here leaves a running
  // transfer untouched.
  if (!link->open(server, port, localIp)) return 0;
  stopNet(*e);
  {
    std::lock_guard lock(e->linkMutex);
    std::memcpy(e->guid.data(), guid, 16);
    e->link = link;
  }
  // Cleared only now that stopNet() has joined the old thread, which would otherwise miss its
  // stop.
  e->netStop = false;
  e->disconnectedReported = false;
  e->keyRequested = true;  // whoever watches already needs a key frame
  e->netThread = std::thread(encoderNetLoop, e.get(), link);
  return 1;
}

qnenc_deviceinfo* qnenc_enum_device() {
  const auto devices = EnumerateDevices();
  // One element more than there are devices, all zeroed: the entry with id 0 ends the list. The
  // caller gives it back through qnenc_free_deviceinfo().
  auto* list = new (std::nothrow) qnenc_deviceinfo[devices.size() + 1]();
  if (!list) return nullptr;
  for (size_t i = 0; i < devices.size(); ++i) {
    list[i].id = devices[i].id;
    list[i].video = devices[i].video ? 1 : 0;
    // Longer names are cut to leave room for the closing zero.
    const size_t n = std::min(devices[i].name.size(), std::size(list[i].name) - 1);
    std::copy_n(devices[i].name.data(), n, list[i].name);
    list[i].name[n] = 0;
  }
  return list;
}

void qnenc_free_deviceinfo(qnenc_deviceinfo* list) { delete[] list; }

int qnenc_start_video(uint32_t encoder, int device, qn_video_param param, qnenc_frame_callback onFrame, void* context,
                      HWND preview, HWND notify, UINT message) {
  auto e = encoders().find(encoder);
  if (!e || device == 0) return 0;
  // Stopped before the new source is opened, since it may be the same camera, still busy with the
  // old stream. If opening then fails, the video stays off.
  stopVideo(*e);
  param = withDefaults(param);
  auto source = OpenVideoSource(device, param.width, param.height, param.fps);
  if (!source) return 0;
  e->videoSource = std::move(source);
  e->videoStop = false;
  e->keyRequested = true;
  e->preview = preview;
  if (preview) platform::VideoSurfaceSetState(preview, platform::VideoSurfaceState::Waiting);
  // Started last, when all the fields it reads are set.
  e->videoThread = std::thread(videoLoop, e.get(), param, onFrame, context, preview, notify, message);
  return 1;
}

int qnenc_start_audio(uint32_t encoder, int device, qn_audio_param param, qnenc_level_callback onLevel, void* context,
                      HWND notify, UINT message) {
  auto e = encoders().find(encoder);
  if (!e || device == 0) return 0;
  stopAudio(*e);
  const int aes = param.aes, echo = param.echo_length, agc = param.agc;
  param = withDefaults(param);
  auto source = OpenAudioSource(device, param.sample_rate, param.channels);
  if (!source) return 0;
  auto processor = std::make_shared<AudioProcessor>();
  // Sound goes on without processing when the processor cannot be set up.
  if (!processor->open(param.sample_rate, param.channels, aes != 0, echo, agc != 0)) processor.reset();
  {
    std::lock_guard lock(e->processorMutex);
    e->processor = processor;
  }
  e->audioSource = std::move(source);
  e->audioStop = false;
  e->audioThread = std::thread(audioLoop, e.get(), param, onLevel, context, notify, message);
  return 1;
}

// Returns 1 for a known encoder even if no video was running.
int qnenc_stop_video(uint32_t encoder) {
  auto e = encoders().find(encoder);
  if (!e) return 0;
  stopVideo(*e);
  return 1;
}

int qnenc_stop_audio(uint32_t encoder) {
  auto e = encoders().find(encoder);
  if (!e) return 0;
  stopAudio(*e);
  return 1;
}

int qnenc_resize_video(uint32_t encoder) {
  // The preview surface scales each frame to its window when it paints.
  return encoders().find(encoder) ? 1 : 0;
}

int qnenc_delete(uint32_t encoder) {
  // Taken out of the table first, so no new call finds the handle; the local reference keeps the
  // encoder alive until its threads are joined. Video and sound stop before the network, so the
  // Bye is the last packet.
  auto e = encoders().remove(encoder);
  if (!e) return 0;
  stopVideo(*e);
  stopAudio(*e);
  stopNet(*e);
  return 1;
}

int qnenc_event(uint32_t encoder, int /*code*/, LPARAM /*value*/) { return encoders().find(encoder) ? 1 : 0; }

int qnenc_color_convert(const uint8_t* frame, uint8_t* dst, const BITMAPINFOHEADER* src) {
  if (!frame || !dst || !src || src->biCompression != QN_FOURCC_I420) return 0;
  // The height's sign is dropped; negative marks a top-down picture in this header.
  const int w = src->biWidth, h = src->biHeight < 0 ? -src->biHeight : src->biHeight;
  // I420 needs even sizes, and the upper limit keeps w * h * 3 / 2 within an int: 4096 x 4096
  // gives 25165824.
  if (w < 2 || h < 2 || w > 4096 || h > 4096 || (w & 1) || (h & 1)) return 0;
  // A size of 0 means not stated and passes; a stated one must cover the whole picture.
  if (src->biSizeImage && src->biSizeImage < DWORD(w * h * 3 / 2)) return 0;
  return I420ToBmpRows(frame, w, h, dst, w, h) ? 1 : 0;
}

void qnmedia_set_option(const char* name, const char* value) {
  // A null value is stored as an empty string, which still overrides the environment variable.
  if (name) SetOption(name, value ? value : "");
}
