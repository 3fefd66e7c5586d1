// The decoder: receives the streams the relay forwards, reassembles and
// decodes video into the channels' windows, and plays sound through a
// jitter buffer with Opus loss concealment.

#include "Codecs.h"
#include "Devices.h"
#include "Internal.h"
#include "UdpLink.h"

#include <opus/opus.h>
#include <pthread.h>
#include <platform/videosurface.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <set>
#include <thread>

namespace qnmedia {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kOutputRate = 48000;
constexpr size_t kMaxPendingFrames = 16;
constexpr size_t kMaxJitterPackets = 25;  // half a second of 20 ms frames
constexpr int kJitterTargetMs = 40;
constexpr int kRestartDistance = 100;  // packets or frames

struct PendingFrame {
  std::vector<std::vector<uint8_t>> fragments;
  size_t received = 0;
  bool key = false;
  uint64_t captureUs = 0;
  Clock::time_point first;
};

struct AudioPacket {
  std::vector<uint8_t> data;
  uint64_t captureUs = 0;
};

struct Channel {
  int channel = 0;
  uint32_t ssrc = 0;
  HWND window = nullptr;
  bool remote = true;
  int playBits = 3;
  bool subscribed = false;  // the relay acknowledged

  // video
  VideoDecoder video;
  bool videoOpen = false;
  std::map<uint32_t, PendingFrame> pending;
  bool haveDecoded = false;
  uint32_t lastFrameId = 0;
  bool waitingKey = true;
  Clock::time_point lastKeyRequest{};
  I420Frame lastPicture;
  bool havePicture = false;

  // sound
  std::unique_ptr<OpusDecode> opus;
  int audioChannels = 0;
  int frameSamples = 0;  // per channel, at kOutputRate
  std::map<uint16_t, AudioPacket> jitter;
  bool playing = false;
  uint16_t nextSeq = 0;
  Clock::time_point firstArrival{};
  Clock::time_point nextPlay{};
  int underruns = 0;
  // The sound output, opened and written by the play thread only, outside
  // the decoder's lock (a sound server may be slow to answer). A format
  // change gives the channel a new one; the play thread keeps the old one
  // alive while it writes to it.
  struct Output {
    std::unique_ptr<AudioSink> sink;
  };
  std::shared_ptr<Output> output = std::make_shared<Output>();

  qndec_channel_stats stats{};
};

struct Decoder {
  uint32_t handle = 0;
  std::mutex mutex;  // channels, link, callbacks
  std::map<int, std::unique_ptr<Channel>> channels;
  std::shared_ptr<UdpLink> link;
  Guid guid{};
  qndec_audioplay_callback onAudio = nullptr;
  void* audioContext = nullptr;
  qndec_event_callback onEvent = nullptr;
  void* eventContext = nullptr;
  std::mutex callbackMutex;  // held while a callback runs; stop functions take it to wait for one

  std::thread netThread, playThread;
  std::atomic<bool> stop{false};
  // Told when sound comes into a channel and when the threads stop: the
  // playout waits on it while there is nothing to play.
  std::condition_variable soundArrived;
  std::atomic<bool> keepAliveNow{false};
  std::atomic<bool> disconnectedReported{false};
  uint64_t droppedWithoutChannel = 0;
};

HandleTable<Decoder>& decoders() {
  static HandleTable<Decoder> table;
  return table;
}

std::mutex g_pictureMutex;

int16_t seqDiff(uint16_t a, uint16_t b) { return int16_t(uint16_t(a - b)); }

void sendControl(Decoder& d, PacketType type, uint32_t value) {
  std::shared_ptr<UdpLink> link;
  Packet p;
  {
    std::lock_guard lock(d.mutex);
    link = d.link;
    p.guid = d.guid;
  }
  if (!link) return;
  p.type = type;
  p.flags = kRoleSubscriber;
  p.value = value;
  link->send(BuildPacket(p));
}

Channel* channelBySsrc(Decoder& d, uint32_t ssrc) {
  for (auto& [n, c] : d.channels)
    if (c->ssrc == ssrc && c->remote) return c.get();
  return nullptr;
}

void requestKey(Decoder& d, Channel& c, std::vector<uint32_t>* keyRequests) {
  const auto now = Clock::now();
  if (now - c.lastKeyRequest < std::chrono::milliseconds(200)) return;
  c.lastKeyRequest = now;
  ++c.stats.keyframe_requests;
  keyRequests->push_back(c.ssrc);
}

void decodeFrame(Decoder& d, Channel& c, uint32_t frameId, PendingFrame& f, std::vector<uint32_t>* keyRequests) {
  if (!f.key && (c.waitingKey || !c.haveDecoded || frameId != c.lastFrameId + 1)) {
    // A reference picture is missing: everything until the next key frame would be damaged.
    c.waitingKey = true;
    requestKey(d, c, keyRequests);
    return;
  }
  std::vector<uint8_t> unit;
  for (auto& part : f.fragments) unit.insert(unit.end(), part.begin(), part.end());
  if (!c.videoOpen) c.videoOpen = c.video.open();
  I420Frame picture;
  bool got = false;
  if (!c.videoOpen || !c.video.decode(unit.data(), unit.size(), &picture, &got)) {
    ++c.stats.dropped;
    c.video.reset();
    c.waitingKey = true;
    requestKey(d, c, keyRequests);
    return;
  }
  if (!got) {
    // Every unit of a low-latency stream gives a picture: one that does not is damaged.
    ++c.stats.dropped;
    c.video.reset();
    c.waitingKey = true;
    requestKey(d, c, keyRequests);
    return;
  }
  c.haveDecoded = true;
  c.lastFrameId = frameId;
  c.waitingKey = false;
  ++c.stats.frames;
  c.stats.last_latency_us = int64_t(NowUs()) - int64_t(f.captureUs);
  PatternStamp stamp;
  if (ReadTestPattern(picture.y(), picture.width, picture.height, picture.width, &stamp)) {
    // Glass to glass as the picture itself tells it (milliseconds, wrapping).
    c.stats.last_counter = stamp.counter;
    c.stats.last_latency_us = int64_t(int32_t(uint32_t(NowUs() / 1000) - stamp.captureMs)) * 1000;
  }
  if (c.window && (c.playBits & 1)) platform::VideoSurfacePresent(c.window, I420ToImage(picture));
  std::lock_guard lock(g_pictureMutex);
  c.lastPicture = std::move(picture);
  c.havePicture = true;
}

void onVideo(Decoder& d, Channel& c, const Packet& p, std::vector<uint32_t>* keyRequests) {
  const MediaHeader& m = p.media;
  const int32_t ahead = int32_t(m.frameId - c.lastFrameId);
  const bool key = m.flags & kMediaKeyFrame;
  if (c.haveDecoded && (ahead < -kRestartDistance || ahead > 10 * kRestartDistance || (ahead <= 0 && key))) {
    // The sender started again (or jumped): wait for its next key frame.
    c.haveDecoded = false;
    c.waitingKey = true;
    c.pending.clear();
  } else if (c.haveDecoded && ahead <= 0) {
    return;  // late or repeated
  }
  auto it = c.pending.find(m.frameId);
  if (it == c.pending.end()) {
    while (c.pending.size() >= kMaxPendingFrames) c.pending.erase(c.pending.begin());
    PendingFrame f;
    f.fragments.resize(m.fragCount);
    f.first = Clock::now();
    it = c.pending.emplace(m.frameId, std::move(f)).first;
  }
  PendingFrame& f = it->second;
  if (f.fragments.size() != m.fragCount) {  // the fragment count must not change within a frame
    ++c.stats.dropped;
    return;
  }
  auto& slot = f.fragments[m.fragIndex];
  if (!slot.empty()) return;  // duplicate
  slot.assign(p.payload, p.payload + p.payloadSize);
  ++f.received;
  f.key = f.key || (m.flags & kMediaKeyFrame);
  f.captureUs = m.captureUs;
  if (f.received < f.fragments.size()) return;
  const uint32_t id = it->first;
  PendingFrame done = std::move(f);
  // Frames older than a complete one will never be decoded now: that is loss.
  for (auto old = c.pending.begin(); old != c.pending.end() && int32_t(old->first - id) <= 0;) {
    if (old->first != id) ++c.stats.lost;
    old = c.pending.erase(old);
  }
  decodeFrame(d, c, id, done, keyRequests);
}

void onAudio(Channel& c, const Packet& p) {
  const MediaHeader& m = p.media;
  const int channels = opus_packet_get_nb_channels(p.payload);
  const int samples = opus_packet_get_nb_samples(p.payload, opus_int32(p.payloadSize), kOutputRate);
  if ((channels != 1 && channels != 2) || samples <= 0 || samples > kOutputRate / 10) {
    ++c.stats.dropped;
    return;
  }
  if (!c.opus || channels != c.audioChannels || samples != c.frameSamples) {
    if (c.opus && c.playing) ++c.stats.dropped;  // the sender changed its format: start again
    c.opus = std::make_unique<OpusDecode>();
    if (!c.opus->open(kOutputRate, channels)) {
      c.opus.reset();
      return;
    }
    c.audioChannels = channels;
    c.frameSamples = samples;
    c.jitter.clear();
    c.playing = false;
    c.output = std::make_shared<Channel::Output>();
  }
  if (c.playing && std::abs(seqDiff(m.seq, c.nextSeq)) > kRestartDistance) {
    // Far from where the playout stands: the sender started again.
    c.jitter.clear();
    c.playing = false;
  }
  if (c.playing && seqDiff(m.seq, c.nextSeq) < 0) return;  // too late to play
  if (c.jitter.empty() && !c.playing) c.firstArrival = Clock::now();
  c.jitter[m.seq] = AudioPacket{std::vector<uint8_t>(p.payload, p.payload + p.payloadSize), m.captureUs};
  while (c.jitter.size() > kMaxJitterPackets) {
    // More than the buffer holds: the playout fell behind, drop the oldest.
    auto oldest = c.jitter.begin();
    for (auto j = c.jitter.begin(); j != c.jitter.end(); ++j)
      if (seqDiff(j->first, oldest->first) < 0) oldest = j;
    if (c.playing && oldest->first == c.nextSeq) ++c.nextSeq;
    c.jitter.erase(oldest);
  }
}

constexpr auto kKeepAliveEvery = std::chrono::seconds(1);
constexpr auto kSilenceIsDisconnected = std::chrono::seconds(10);

// Milliseconds from now until due, rounded up (a wait that ends a little
// early would only loop once more for nothing).
int waitMs(Clock::time_point due) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
  return int(std::clamp<int64_t>(left, 0, 60'000));
}

// Asks the network loop to send its keep-alive and the missing subscriptions
// at once rather than at its next second.
void sendKeepAliveNow(Decoder& d) {
  d.keepAliveNow = true;
  std::shared_ptr<UdpLink> link;
  {
    std::lock_guard lock(d.mutex);
    link = d.link;
  }
  if (link) link->wake();
}

void decoderNetLoop(Decoder* d, std::shared_ptr<UdpLink> link) {
  uint8_t buffer[kMaxDatagram + 64];
  auto lastHeard = Clock::now();
  auto lastKeepAlive = Clock::time_point{};
  auto lastChallenge = Clock::time_point{};
  unsigned refreshCount = 0;
  pthread_setname_np(pthread_self(), "qndec-net");
  while (!d->stop) {
    const auto now = Clock::now();
    if (now - lastKeepAlive >= kKeepAliveEvery || d->keepAliveNow.exchange(false)) {
      lastKeepAlive = now;
      sendControl(*d, PacketType::KeepAlive, 0);
      // Unanswered subscriptions are repeated every second, standing ones
      // every fifth (a relay that restarted or lost them learns them again).
      const bool refresh = ++refreshCount % 5 == 0;
      std::vector<uint32_t> subscribe;
      {
        std::lock_guard lock(d->mutex);
        for (auto& [n, c] : d->channels)
          if (c->remote && (!c->subscribed || refresh)) subscribe.push_back(c->ssrc);
      }
      for (uint32_t ssrc : subscribe) sendControl(*d, PacketType::Subscribe, ssrc);
    }
    if (now - lastHeard > kSilenceIsDisconnected && !d->disconnectedReported.exchange(true)) {
      std::lock_guard cb(d->callbackMutex);
      if (d->onEvent) d->onEvent(QN_EVENT_DISCONNECTED, 0, d->eventContext);
    }
    // Sleep until a datagram comes, the next keep-alive or silence report is
    // due, or a caller wakes the link (subscribe now, stop).
    auto next = lastKeepAlive + kKeepAliveEvery;
    if (!d->disconnectedReported) next = std::min(next, lastHeard + kSilenceIsDisconnected);
    const int n = link->receive(buffer, sizeof buffer, waitMs(next));
    if (n <= 0) continue;
    ParseError error;
    auto packet = ParsePacket(buffer, size_t(n), &error);
    std::vector<uint32_t> keyRequests;
    std::vector<uint8_t> challengeAnswer;
    {
      std::lock_guard lock(d->mutex);
      if (!packet) {
        ++d->droppedWithoutChannel;
        continue;
      }
      lastHeard = Clock::now();
      d->disconnectedReported = false;
      if (packet->type == PacketType::Challenge) {
        // The relay takes this socket's address once it hears the nonce back
        // from it; what it dropped before (subscriptions) goes again at once.
        Packet answer = *packet;
        answer.guid = d->guid;
        answer.flags = kRoleSubscriber;
        challengeAnswer = BuildPacket(answer);
        if (Clock::now() - lastChallenge > std::chrono::milliseconds(200)) d->keepAliveNow = true;
        lastChallenge = Clock::now();
      } else if (packet->type == PacketType::Ack) {
        if (packet->flags == uint8_t(PacketType::Subscribe))
          if (Channel* c = channelBySsrc(*d, packet->value2)) c->subscribed = packet->value == kAckOk;
      }
      if (packet->type == PacketType::Media) {
        if (Channel* c = channelBySsrc(*d, packet->media.ssrc)) {
          ++c->stats.packets;
          if (packet->media.kind == MediaKind::Video)
            onVideo(*d, *c, *packet, &keyRequests);
          else {
            onAudio(*c, *packet);
            d->soundArrived.notify_one();
          }
        } else {
          ++d->droppedWithoutChannel;
        }
      }
    }
    if (!challengeAnswer.empty()) link->send(challengeAnswer);
    for (uint32_t ssrc : keyRequests) sendControl(*d, PacketType::KeyRequest, ssrc);
  }
}

struct PlayedBlock {
  int channel;
  std::vector<int16_t> pcm;
  int channels;
  std::shared_ptr<Channel::Output> output;
};

// One frame of a channel's sound: decoded, recovered from the next packet's
// forward error correction, or concealed. False when nothing should play.
bool playOne(Channel& c, std::vector<int16_t>* out) {
  out->assign(size_t(c.frameSamples) * c.audioChannels, 0);
  int got = -1;
  auto it = c.jitter.find(c.nextSeq);
  if (it != c.jitter.end()) {
    got = c.opus->decode(it->second.data.data(), it->second.data.size(), out->data(), c.frameSamples);
    if (got > 0) c.stats.last_audio_latency_us = int64_t(NowUs()) - int64_t(it->second.captureUs);
    c.jitter.erase(it);
    c.underruns = 0;
  } else {
    auto next = c.jitter.find(uint16_t(c.nextSeq + 1));
    if (next != c.jitter.end()) {
      got = c.opus->decode(next->second.data.data(), next->second.data.size(), out->data(), c.frameSamples, true);
      ++c.stats.lost;
    } else if (c.jitter.empty() && ++c.underruns > 3) {
      c.playing = false;  // the stream paused: buffer again before playing on
      return false;
    } else {
      if (!c.jitter.empty()) ++c.stats.lost;
    }
    if (got <= 0) got = c.opus->conceal(out->data(), c.frameSamples);
    ++c.stats.concealed;
  }
  if (got <= 0) {
    ++c.stats.dropped;
    std::fill(out->begin(), out->end(), 0);
  }
  ++c.stats.audio_frames;
  ++c.nextSeq;
  return true;
}

// Whether a channel plays or holds sound to start with (under the lock).
bool hasSound(const Decoder& d) {
  return std::any_of(d.channels.begin(), d.channels.end(), [](const auto& entry) {
    return entry.second->opus && (entry.second->playing || !entry.second->jitter.empty());
  });
}

void playLoop(Decoder* d) {
  while (!d->stop) {
    {
      // A silent room wakes nobody: without sound to play the playout
      // sleeps until some comes (its 5-ms ticks were an idle client's
      // largest cost after its paints).
      std::unique_lock lock(d->mutex);
      d->soundArrived.wait(lock, [d] { return d->stop || hasSound(*d); });
    }
    if (d->stop) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<PlayedBlock> blocks;
    {
      std::lock_guard lock(d->mutex);
      const auto now = Clock::now();
      for (auto& [n, cp] : d->channels) {
        Channel& c = *cp;
        if (!c.opus) continue;
        if (!c.playing) {
          if (c.jitter.empty()) continue;
          const bool enough = c.jitter.size() * size_t(c.frameSamples) * 1000 / kOutputRate >= size_t(kJitterTargetMs);
          if (!enough && now - c.firstArrival < std::chrono::milliseconds(kJitterTargetMs)) continue;
          c.playing = true;
          c.underruns = 0;
          c.nextSeq = c.jitter.begin()->first;
          for (auto& [seq, pkt] : c.jitter)  // the oldest in sequence order across a wrap
            if (seqDiff(seq, c.nextSeq) < 0) c.nextSeq = seq;
          c.nextPlay = now;
        }
        const auto frameTime = std::chrono::microseconds(int64_t(c.frameSamples) * 1000000 / kOutputRate);
        if (now - c.nextPlay > std::chrono::milliseconds(200)) c.nextPlay = now;  // after a stall, no burst
        while (c.playing && now >= c.nextPlay) {
          std::vector<int16_t> pcm;
          if (!playOne(c, &pcm)) break;
          c.nextPlay += frameTime;
          if (!(c.playBits & 2)) continue;
          c.stats.played_samples += uint64_t(c.frameSamples);
          blocks.push_back(PlayedBlock{c.channel, std::move(pcm), c.audioChannels, c.output});
        }
      }
    }
    if (blocks.empty()) continue;
    // The user-interface thread takes the decoder's lock (start, stop, pause,
    // statistics): the sound output is opened and written without it.
    for (auto& b : blocks) {
      if (!b.output->sink)
        b.output->sink = OpenAudioSink(kOutputRate, b.channels, "channel " + std::to_string(b.channel));
      b.output->sink->write(b.pcm.data(), int(b.pcm.size()) / b.channels);
    }
    std::lock_guard cb(d->callbackMutex);
    for (auto& b : blocks) {
      FeedEchoReference(b.pcm.data(), int(b.pcm.size()) / b.channels, kOutputRate, b.channels);
      if (!d->onAudio) continue;
      const WAVEFORMATEX format = PcmFormat(kOutputRate, b.channels);
      d->onAudio(b.channel, reinterpret_cast<const uint8_t*>(b.pcm.data()), int(b.pcm.size() * 2), &format, 0,
                 d->audioContext);
    }
  }
}

void stopThreads(Decoder& d) {
  {
    std::lock_guard lock(d.mutex);  // a playout about to wait sees it
    d.stop = true;
  }
  d.soundArrived.notify_all();
  std::shared_ptr<UdpLink> link;
  {
    std::lock_guard lock(d.mutex);
    link = d.link;
  }
  if (link) link->wake();  // the network loop sleeps up to a second otherwise
  if (d.netThread.joinable()) d.netThread.join();
  if (d.playThread.joinable()) d.playThread.join();
}

// The largest size of the picture's shape whose 24-bit BMP fits into size bytes.
bool fitSize(int w, int h, int size, int* outW, int* outH) {
  for (int tw = w; tw >= 16; tw -= 2) {
    const int th = std::max(2, int(int64_t(h) * tw / w) & ~1);
    const int64_t bytes = 54 + int64_t((tw * 24 + 31) / 32) * 4 * th;
    if (bytes <= size) {
      *outW = tw;
      *outH = th;
      return true;
    }
  }
  return false;
}

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, uint16_t(v));
  put16(p + 2, uint16_t(v >> 16));
}

}  // namespace

}  // namespace qnmedia

using namespace qnmedia;

int qndec_init() { return 1; }

uint32_t qndec_new() {
  auto d = std::make_shared<Decoder>();
  d->handle = decoders().add(d);
  return d->handle;
}

int qndec_setglobalprop(const char* name, const wchar_t* value) {
  if (!name) return 0;
  const std::string n(name);
  if (n != "WAITPIC" && n != "NOVIDEO") return 0;
  platform::VideoSurfaceSetPicture(name, value ? std::wstring(value) : std::wstring());
  return 1;
}

int qndec_startstream(uint32_t decoder, const wchar_t* server, uint16_t port, uint32_t localIp, int /*reserved*/,
                      qn_guid guid, uint16_t /*mediaClass*/, const char* /*bind*/) {
  auto d = decoders().find(decoder);
  if (!d || !server) return 0;
  const std::string address = QString::fromWCharArray(server).toStdString();
  auto link = std::make_shared<UdpLink>();
  if (!link->open(address, port, localIp)) return 0;
  stopThreads(*d);
  {
    std::lock_guard lock(d->mutex);
    d->link = link;
    std::memcpy(d->guid.data(), guid.bytes, 16);
    for (auto& [n, c] : d->channels) c->subscribed = false;
  }
  d->stop = false;
  d->disconnectedReported = false;
  Packet hello;
  hello.type = PacketType::Hello;
  hello.flags = kRoleSubscriber;
  std::memcpy(hello.guid.data(), guid.bytes, 16);
  link->send(BuildPacket(hello));
  d->netThread = std::thread(decoderNetLoop, d.get(), link);
  d->playThread = std::thread(playLoop, d.get());
  return 1;
}

int qndec_startdecode(uint32_t decoder, int channel, uint32_t ssrc, HWND window, int remote) {
  auto d = decoders().find(decoder);
  if (!d) return 0;
  qndec_stopdecode(decoder, channel);
  auto c = std::make_unique<Channel>();
  c->channel = channel;
  c->ssrc = ssrc;
  c->window = window;
  c->remote = remote != 0;
  if (window && c->remote) platform::VideoSurfaceSetState(window, platform::VideoSurfaceState::Waiting);
  {
    std::lock_guard lock(d->mutex);
    d->channels[channel] = std::move(c);
  }
  sendKeepAliveNow(*d);  // subscribe at once
  return 1;
}

int qndec_stopdecode(uint32_t decoder, int channel) {
  auto d = decoders().find(decoder);
  if (!d) return 0;
  std::unique_ptr<Channel> gone;
  {
    std::lock_guard lock(d->mutex);
    auto it = d->channels.find(channel);
    if (it == d->channels.end()) return 0;
    gone = std::move(it->second);
    d->channels.erase(it);
  }
  { std::lock_guard cb(d->callbackMutex); }  // a running callback of the channel has finished
  if (gone->remote) {
    bool shared = false;
    {
      std::lock_guard lock(d->mutex);
      shared = channelBySsrc(*d, gone->ssrc) != nullptr;
    }
    if (!shared) sendControl(*d, PacketType::Unsubscribe, gone->ssrc);
  }
  if (gone->window && gone->remote) platform::VideoSurfaceDetach(gone->window);
  return 1;
}

int qndec_playpause(uint32_t decoder, int channel, int bits) {
  auto d = decoders().find(decoder);
  if (!d) return 0;
  HWND window = nullptr;
  bool hadVideo = false;
  {
    std::lock_guard lock(d->mutex);
    auto it = d->channels.find(channel);
    if (it == d->channels.end()) return 0;
    Channel& c = *it->second;
    hadVideo = c.playBits & 1;
    c.playBits = bits & 3;
    window = c.remote ? c.window : nullptr;
  }
  if (window && !(bits & 1)) platform::VideoSurfaceSetState(window, platform::VideoSurfaceState::NoVideo);
  if (window && (bits & 1) && !hadVideo) platform::VideoSurfaceSetState(window, platform::VideoSurfaceState::Waiting);
  return 1;
}

int qndec_snapshot(uint32_t decoder, int channel, uint8_t* buffer, int size) {
  auto d = decoders().find(decoder);
  if (!d || !buffer || size < 54) return 0;
  I420Frame picture;
  {
    std::lock_guard lock(d->mutex);
    auto it = d->channels.find(channel);
    if (it == d->channels.end()) return 0;
    std::lock_guard pic(g_pictureMutex);
    if (!it->second->havePicture) return 0;
    picture = it->second->lastPicture;
  }
  // A picture larger than the buffer is scaled down to fit, keeping its shape.
  int w = 0, h = 0;
  if (!fitSize(picture.width, picture.height, size, &w, &h)) return 0;
  const uint32_t rowBytes = uint32_t((w * 24 + 31) / 32) * 4;
  const uint32_t imageBytes = rowBytes * uint32_t(h);
  const uint32_t fileBytes = 54 + imageBytes;
  std::memset(buffer, 0, 54);
  buffer[0] = 'B';
  buffer[1] = 'M';
  put32(buffer + 2, fileBytes);
  put32(buffer + 10, 54);
  put32(buffer + 14, 40);
  put32(buffer + 18, uint32_t(w));
  put32(buffer + 22, uint32_t(h));
  put16(buffer + 26, 1);
  put16(buffer + 28, 24);
  put32(buffer + 30, 0);
  put32(buffer + 34, imageBytes);
  put32(buffer + 38, 2835);  // 72 dots an inch
  put32(buffer + 42, 2835);
  if (!I420ToBmpRows(picture.data.data(), picture.width, picture.height, buffer + 54, w, h)) return 0;
  return int(fileBytes);
}

bool qndec_setaudioplaycallback(uint32_t decoder, qndec_audioplay_callback callback, void* context) {
  auto d = decoders().find(decoder);
  if (!d) return false;
  std::lock_guard cb(d->callbackMutex);
  d->onAudio = callback;
  d->audioContext = context;
  return true;
}

bool qndec_seteventcallback(uint32_t decoder, qndec_event_callback callback, void* context) {
  auto d = decoders().find(decoder);
  if (!d) return false;
  std::lock_guard cb(d->callbackMutex);
  d->onEvent = callback;
  d->eventContext = context;
  return true;
}

int qndec_stopstream(uint32_t decoder) {
  auto d = decoders().find(decoder);
  if (!d) return 0;
  sendControl(*d, PacketType::Bye, 0);
  stopThreads(*d);
  std::lock_guard lock(d->mutex);
  d->link.reset();
  for (auto& [n, c] : d->channels) {
    c->subscribed = false;
    c->jitter.clear();
    c->playing = false;
    c->pending.clear();
    c->waitingKey = true;
  }
  return 1;
}

int qndec_delete(uint32_t decoder) {
  auto d = decoders().remove(decoder);
  if (!d) return 0;
  stopThreads(*d);
  std::vector<HWND> windows;
  {
    std::lock_guard lock(d->mutex);
    for (auto& [n, c] : d->channels)
      if (c->window && c->remote) windows.push_back(c->window);
    d->channels.clear();
  }
  for (HWND w : windows) platform::VideoSurfaceDetach(w);
  return 1;
}

int qndec_ontimer(uint32_t decoder) {
  auto d = decoders().find(decoder);
  if (!d) return 0;
  sendKeepAliveNow(*d);
  return 1;
}

int qndec_stats(uint32_t decoder, int channel, qndec_channel_stats* out) {
  auto d = decoders().find(decoder);
  if (!d || !out) return 0;
  std::lock_guard lock(d->mutex);
  *out = qndec_channel_stats{};
  for (auto& [n, c] : d->channels) {
    if (channel >= 0 && n != channel) continue;
    const auto& s = c->stats;
    out->packets += s.packets;
    out->dropped += s.dropped;
    out->lost += s.lost;
    out->frames += s.frames;
    out->keyframe_requests += s.keyframe_requests;
    out->audio_frames += s.audio_frames;
    out->concealed += s.concealed;
    out->played_samples += s.played_samples;
    out->last_counter = s.last_counter;
    out->last_latency_us = s.last_latency_us;
    out->last_audio_latency_us = s.last_audio_latency_us;
    if (channel >= 0) return 1;
  }
  if (channel < 0) out->dropped += d->droppedWithoutChannel;
  return channel < 0 ? 1 : 0;
}
