#pragma once
// Thin owners of the coding libraries: H.264 through libavcodec (libx264 to
// encode), Opus, libswscale for colour conversion, and the WebRTC audio
// processing module. Each object is used by one thread at a time.

#include "TestSignals.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct OpusEncoder;
struct OpusDecoder;

namespace webrtc {
class AudioProcessing;
}

namespace qnmedia {

struct EncodedFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

class VideoEncoder {
 public:
  ~VideoEncoder();
  bool open(int width, int height, int fps, int bitrateKbps, int keyInterval, int quantiser);
  // Encodes one frame; forceKey makes it a key frame. Output may be empty
  // (never with the zero-latency settings, but callers cope).
  bool encode(const I420Frame& frame, bool forceKey, EncodedFrame* out);
  int width() const { return m_width; }
  int height() const { return m_height; }

 private:
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int64_t m_pts = 0;
  int m_width = 0, m_height = 0;
};

// A decoded picture in I420, owned.
class VideoDecoder {
 public:
  ~VideoDecoder();
  bool open();
  // Decodes one complete access unit. Returns false when the data does not
  // decode (the caller then waits for a key frame); true with *got false
  // when no picture came out yet.
  bool decode(const uint8_t* data, size_t size, I420Frame* out, bool* got);
  void reset();

 private:
  AVCodecContext* m_ctx = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwsContext* m_sws = nullptr;
  std::vector<uint8_t> m_padded;
};

// I420 to packed 32-bit (B, G, R, 255 in memory: QImage's RGB32) or to
// bottom-up BGR24 rows padded to 4 bytes (a BMP pixel array), scaled to
// dstWidth x dstHeight.
bool I420ToBgra(const uint8_t* src, int width, int height, uint8_t* dst, int dstStride, int dstWidth, int dstHeight);
bool I420ToBmpRows(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight);
// Packed YUYV (V4L2 cameras) to I420 of the same size.
bool YuyvToI420(const uint8_t* src, int width, int height, I420Frame* out);
// Scales an I420 frame.
bool ScaleI420(const I420Frame& src, I420Frame* dst, int width, int height);

class OpusEncode {
 public:
  ~OpusEncode();
  bool open(int sampleRate, int channels, int bitrate);
  // frameSamples per channel; returns the packet (empty on error).
  std::vector<uint8_t> encode(const int16_t* pcm, int frameSamples);

 private:
  OpusEncoder* m_enc = nullptr;
};

class OpusDecode {
 public:
  ~OpusDecode();
  bool open(int sampleRate, int channels);
  // Decodes a packet into pcm (frameSamples per channel); fec decodes the
  // in-band copy of the previous frame a packet carries. Returns the samples
  // per channel written, <= 0 for a packet that does not decode.
  int decode(const uint8_t* data, size_t size, int16_t* pcm, int frameSamples, bool fec = false);
  // Loss concealment for one missing frame.
  int conceal(int16_t* pcm, int frameSamples);

 private:
  OpusDecoder* m_dec = nullptr;
};

// Echo cancellation, gain control and noise suppression on 10 ms blocks.
class AudioProcessor {
 public:
  ~AudioProcessor();
  bool open(int sampleRate, int channels, bool aes, int echoLengthMs, bool agc);
  bool active() const { return m_apm != nullptr; }
  // Processes interleaved 16-bit samples in place (any multiple of 10 ms).
  void processCapture(int16_t* pcm, int frames);
  // Feeds what the speakers play (the echo reference).
  void processRender(const int16_t* pcm, int frames, int sampleRate, int channels);

 private:
  void run(int16_t* pcm, int frames, bool render);
  webrtc::AudioProcessing* m_apm = nullptr;
  int m_rate = 0, m_channels = 0, m_delay = 0;
  std::vector<float> m_planes;
};

}  // namespace qnmedia
