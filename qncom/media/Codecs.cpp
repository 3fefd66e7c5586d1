/*
 * Wraps FFmpeg, Opus and WebRTC audio processing behind small classes for H.264 video, Opus audio
 * and capture clean-up, with free functions that change pixel formats and sizes. Raw pictures pass
 * between them as I420, held in one contiguous buffer whose plane addresses are worked out on
 * demand. Each codec object must be opened before it does any work; without its library context,
 * its encode and decode calls report failure. The audio processor differs: with no processing
 * requested it opens successfully and leaves the samples alone.
 */
#include "Codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <opus/opus.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace qnmedia {

namespace {
void quietLibraries() {
  // The FFmpeg log level belongs to the whole process, so it is set once however many encoders and
  // decoders are opened.
  static std::once_flag once;
  // Damaged or hostile streams make the decoder complain on every packet.
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

bool convert(AVPixelFormat srcFmt, const uint8_t* const srcPlanes[4], const int srcStrides[4], int width, int height,
             AVPixelFormat dstFmt, uint8_t* const dstPlanes[4], const int dstStrides[4], int dstWidth, int dstHeight) {
  // With equal sizes only the pixel format changes, so the cheap point filter is enough; a real
  // resize uses bilinear. The context is built and freed on each call, unlike the one VideoDecoder
  // keeps.
  SwsContext* sws =
      sws_getContext(width, height, srcFmt, dstWidth, dstHeight, dstFmt,
                     (dstWidth == width && dstHeight == height) ? SWS_POINT : SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws) return false;
  const int rows = sws_scale(sws, srcPlanes, srcStrides, 0, height, dstPlanes, dstStrides);
  sws_freeContext(sws);
  // A short count means the destination is only partly written, so it is reported as failure.
  return rows == dstHeight;
}

// Computes plane addresses inside a packed I420 buffer without copying, so the results live only
// as long as src. For 640x480, U starts at 307200 and V at 307200 + 320 * 240 = 384000. Width and
// height are expected to be even, since the chroma sizes are halved with integer division.
void i420Planes(const uint8_t* src, int width, int height, const uint8_t* planes[4], int strides[4]) {
  planes[0] = src;
  planes[1] = src + size_t(width) * height;
  planes[2] = planes[1] + size_t(width / 2) * (height / 2);
  planes[3] = nullptr;
  strides[0] = width;
  strides[1] = strides[2] = width / 2;
  strides[3] = 0;
}
}  // namespace

// ---------------------------------------------------------------------------
VideoEncoder::~VideoEncoder() {
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
}

bool VideoEncoder::open(int width, int height, int fps, int bitrateKbps, int keyInterval, int quantiser) {
  quietLibraries();
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return false;
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_ctx || !m_frame || !m_packet) return false;
  m_width = width;
  m_height = height;
  m_ctx->width = width;
  m_ctx->height = height;
  // One tick is one frame, which is why encode() can simply add 1 to the pts for each picture.
  m_ctx->time_base = AVRational{1, fps};
  m_ctx->framerate = AVRational{fps, 1};
  m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  m_ctx->gop_size = keyInterval;
  // B-frames would need later pictures first and so hold packets back.
  m_ctx->max_b_frames = 0;
  m_ctx->thread_count = 1;  // slice threads would add nothing at this size but contention
  // A positive quantiser fixes the quality and leaves the bit rate free; zero or less selects rate
  // control instead.
  if (quantiser > 0) {
    av_opt_set_int(m_ctx->priv_data, "qp", quantiser, 0);
  } else {
    m_ctx->bit_rate = int64_t(bitrateKbps) * 1000;
    m_ctx->rc_max_rate = m_ctx->bit_rate * 2;
    // The buffer holds about four average frames: 300 kbps at 15 fps gives 300000 / 15 * 4 = 80000
    // bits, with peaks allowed up to 600 kbps. The max() keeps a zero fps from dividing by zero
    // here.
    m_ctx->rc_buffer_size = int(m_ctx->bit_rate / std::max(1, fps) * 4);
  }
  // Private options must be set before avcodec_open2, which reads them when it creates the
  // encoder.
  av_opt_set(m_ctx->priv_data, "preset", "veryfast", 0);
  av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0);
  av_opt_set(m_ctx->priv_data, "profile", "baseline", 0);
  if (avcodec_open2(m_ctx, codec, nullptr) < 0) return false;
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = width;
  m_frame->height = height;
  return true;
}

bool VideoEncoder::encode(const I420Frame& frame, bool forceKey, EncodedFrame* out) {
  out->data.clear();
  out->key = false;
  // The size is fixed at open(); a picture of another size is refused, with out already emptied.
  if (!m_ctx || frame.width != m_width || frame.height != m_height) return false;
  const uint8_t* planes[4];
  int strides[4];
  i420Planes(frame.data.data(), frame.width, frame.height, planes, strides);
  // The frame borrows the caller's pixels and owns no buffer. FFmpeg copies data that is not
  // reference counted when it is sent, so the caller's picture need not outlive this call.
  for (int i = 0; i < 3; ++i) {
    m_frame->data[i] = const_cast<uint8_t*>(planes[i]);
    m_frame->linesize[i] = strides[i];
  }
  m_frame->pts = m_pts++;
  // NONE leaves the choice of picture type to the encoder, which then follows the key interval
  // given to open().
  m_frame->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  m_frame->key_frame = forceKey ? 1 : 0;
  if (avcodec_send_frame(m_ctx, m_frame) < 0) return false;
  // Drains everything the encoder has ready into one buffer. True with empty data means the
  // picture was accepted but produced no packet yet.
  while (avcodec_receive_packet(m_ctx, m_packet) == 0) {
    out->data.insert(out->data.end(), m_packet->data, m_packet->data + m_packet->size);
    out->key = out->key || (m_packet->flags & AV_PKT_FLAG_KEY);
    av_packet_unref(m_packet);
  }
  return true;
}

// ---------------------------------------------------------------------------
VideoDecoder::~VideoDecoder() {
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  sws_freeContext(m_sws);
}

bool VideoDecoder::open() {
  quietLibraries();
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return false;
  m_ctx = avcodec_alloc_context3(codec);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_ctx || !m_frame || !m_packet) return false;
  m_ctx->thread_count = 1;  // frame threads would delay every picture
  m_ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  return avcodec_open2(m_ctx, codec, nullptr) == 0;
}

void VideoDecoder::reset() {
  // Drops the reference pictures and buffered data but keeps the decoder open, for use when the
  // stream jumps or restarts.
  if (m_ctx) avcodec_flush_buffers(m_ctx);
}

bool VideoDecoder::decode(const uint8_t* data, size_t size, I420Frame* out, bool* got) {
  *got = false;
  if (!m_ctx || !data || size == 0 || size > (64u << 20)) return false;
  m_padded.assign(data, data + size);
  // FFmpeg's bitstream readers may read past the end of the data, so the input is copied and
  // followed by zeroed padding. The packet size still counts only the real bytes.
  m_padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  m_packet->data = m_padded.data();
  m_packet->size = int(size);
  const int sent = avcodec_send_packet(m_ctx, m_packet);
  // The packet only borrowed m_padded, so the pointer is cleared before that buffer can be
  // reallocated by the next call.
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (sent < 0) return false;
  const int r = avcodec_receive_frame(m_ctx, m_frame);
  // The decoder wants more input before it can give a picture: this is success, with *got left
  // false.
  if (r == AVERROR(EAGAIN)) return true;
  if (r < 0) return false;
  // Clearing the low bit rounds odd sizes down to even ones, as I420 chroma needs: 641x481 becomes
  // 640x480. The range check comes before out is resized, so a stream cannot demand an arbitrarily
  // large picture.
  const int w = m_frame->width & ~1, h = m_frame->height & ~1;
  if (w < 2 || h < 2 || w > 4096 || h > 4096) {
    av_frame_unref(m_frame);
    return false;
  }
  // A picture the decoder marks as damaged is dropped rather than shown with errors in it.
  if (m_frame->decode_error_flags || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)) {
    av_frame_unref(m_frame);
    return false;
  }
  out->resize(w, h);
  // Reuses the scaler while the size and format stay the same and replaces it when the stream
  // changes either. The source keeps its undivided size, so an odd edge is absorbed by the
  // scaling.
  m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format), w, h,
                               AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  bool ok = false;
  if (m_sws) {
    uint8_t* dst[4] = {out->y(), out->u(), out->v(), nullptr};
    int dstStride[4] = {w, w / 2, w / 2, 0};
    ok = sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, dst, dstStride) == h;
  }
  av_frame_unref(m_frame);
  *got = ok;
  return ok;
}

// ---------------------------------------------------------------------------
bool I420ToBgra(const uint8_t* src, int width, int height, uint8_t* dst, int dstStride, int dstWidth, int dstHeight) {
  const uint8_t* planes[4];
  int strides[4];
  i420Planes(src, width, height, planes, strides);
  // BGRA is one packed plane, so only the first pointer and stride are used; dstStride is in
  // bytes.
  uint8_t* d[4] = {dst, nullptr, nullptr, nullptr};
  int ds[4] = {dstStride, 0, 0, 0};
  return convert(AV_PIX_FMT_YUV420P, planes, strides, width, height, AV_PIX_FMT_BGRA, d, ds, dstWidth, dstHeight);
}

bool I420ToBmpRows(const uint8_t* src, int width, int height, uint8_t* dst, int dstWidth, int dstHeight) {
  const uint8_t* planes[4];
  int strides[4];
  i420Planes(src, width, height, planes, strides);
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (120 + 31) / 32
  // * 4 gives 16. The caller's buffer must hold rowBytes * dstHeight bytes.
  const int rowBytes = ((dstWidth * 24 + 31) / 32) * 4;
  // The scaler writes a row in whole blocks, a few pixels past its end when
  // the width is not a multiple of 8. Handed the BMP's bottom-up rows (the
  // last row with a negative stride), that spill lands on the start of the
  // row written just before: a band of wrong colours along the left edge.
  // So the rows are converted top-down into a buffer with room for the
  // spill, then stored bottom-up.
  std::vector<uint8_t> rows(size_t(rowBytes) * dstHeight + 64);
  uint8_t* d[4] = {rows.data(), nullptr, nullptr, nullptr};
  int ds[4] = {rowBytes, 0, 0, 0};
  if (!convert(AV_PIX_FMT_YUV420P, planes, strides, width, height, AV_PIX_FMT_BGR24, d, ds, dstWidth, dstHeight))
    return false;
  for (int y = 0; y < dstHeight; ++y)
    std::memcpy(dst + size_t(rowBytes) * (dstHeight - 1 - y), rows.data() + size_t(rowBytes) * y, size_t(rowBytes));
  return true;
}

bool YuyvToI420(const uint8_t* src, int width, int height, I420Frame* out) {
  out->resize(width, height);
  const uint8_t* s[4] = {src, nullptr, nullptr, nullptr};
  // YUYV packs two pixels into four bytes, hence two bytes per pixel in a row.
  int ss[4] = {width * 2, 0, 0, 0};
  uint8_t* d[4] = {out->y(), out->u(), out->v(), nullptr};
  int ds[4] = {width, width / 2, width / 2, 0};
  return convert(AV_PIX_FMT_YUYV422, s, ss, width, height, AV_PIX_FMT_YUV420P, d, ds, width, height);
}

bool ScaleI420(const I420Frame& src, I420Frame* dst, int width, int height) {
  // The destination is resized before the source planes are looked up, so src and dst must be
  // different frames.
  dst->resize(width, height);
  const uint8_t* planes[4];
  int strides[4];
  i420Planes(src.data.data(), src.width, src.height, planes, strides);
  uint8_t* d[4] = {dst->y(), dst->u(), dst->v(), nullptr};
  int ds[4] = {width, width / 2, width / 2, 0};
  return convert(AV_PIX_FMT_YUV420P, planes, strides, src.width, src.height, AV_PIX_FMT_YUV420P, d, ds, width, height);
}

// ---------------------------------------------------------------------------
OpusEncode::~OpusEncode() {
  if (m_enc) opus_encoder_destroy(m_enc);
}

bool OpusEncode::open(int sampleRate, int channels, int bitrate) {
  int err = 0;
  m_enc = opus_encoder_create(sampleRate, channels, OPUS_APPLICATION_VOIP, &err);
  if (!m_enc || err != OPUS_OK) return false;
  opus_encoder_ctl(m_enc, OPUS_SET_BITRATE(bitrate));
  // Opus adds recovery data for the previous frame only when it also expects some loss, so this
  // setting works together with the loss percentage below.
  opus_encoder_ctl(m_enc, OPUS_SET_INBAND_FEC(1));
  opus_encoder_ctl(m_enc, OPUS_SET_PACKET_LOSS_PERC(10));
  opus_encoder_ctl(m_enc, OPUS_SET_COMPLEXITY(5));
  return true;
}

std::vector<uint8_t> OpusEncode::encode(const int16_t* pcm, int frameSamples) {
  std::vector<uint8_t> out(1275);
  const int n = m_enc ? opus_encode(m_enc, pcm, frameSamples, out.data(), int(out.size())) : -1;
  // Errors and a missing encoder both come back as an empty vector.
  if (n <= 0) return {};
  out.resize(size_t(n));
  return out;
}

OpusDecode::~OpusDecode() {
  if (m_dec) opus_decoder_destroy(m_dec);
}

bool OpusDecode::open(int sampleRate, int channels) {
  int err = 0;
  m_dec = opus_decoder_create(sampleRate, channels, &err);
  return m_dec && err == OPUS_OK;
}

int OpusDecode::decode(const uint8_t* data, size_t size, int16_t* pcm, int frameSamples, bool fec) {
  if (!m_dec || !data || size == 0 || size > 1275) return -1;
  // A packet that would decode to more than one frame is not ours.
  const int samples = opus_decoder_get_nb_samples(m_dec, data, opus_int32(size));
  // Checking the duration first keeps the decoded audio within the frameSamples per channel that
  // pcm has room for.
  if (samples <= 0 || samples > frameSamples) return -1;
  // With fec set, Opus rebuilds the frame before this packet from its recovery data; the same
  // packet is then decoded again without fec for its own audio. Returns samples per channel, or a
  // negative value on error.
  return opus_decode(m_dec, data, opus_int32(size), pcm, frameSamples, fec ? 1 : 0);
}

int OpusDecode::conceal(int16_t* pcm, int frameSamples) {
  // A null packet tells Opus that a frame was lost, and it fills pcm by extrapolating from its
  // earlier state.
  return m_dec ? opus_decode(m_dec, nullptr, 0, pcm, frameSamples, 0) : -1;
}

// ---------------------------------------------------------------------------
AudioProcessor::~AudioProcessor() { delete m_apm; }

bool AudioProcessor::open(int sampleRate, int channels, bool aes, int echoLengthMs, bool agc) {
  if (!aes && !agc) return true;  // nothing to do: stay inactive
  m_apm = webrtc::AudioProcessing::Create();
  if (!m_apm) return false;
  m_rate = sampleRate;
  m_channels = channels;
  // Limits the delay to 0 to 500 ms, so 900 becomes 500 and -20 becomes 0.
  m_delay = std::max(0, std::min(echoLengthMs, 500));
  m_apm->echo_cancellation()->enable_drift_compensation(false);
  m_apm->echo_cancellation()->Enable(aes);
  m_apm->noise_suppression()->set_level(webrtc::NoiseSuppression::kModerate);
  // Noise suppression has no switch of its own and follows the echo canceller's.
  m_apm->noise_suppression()->Enable(aes);
  m_apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
  m_apm->gain_control()->Enable(agc);
  return true;
}

// Processes interleaved samples in 10 ms blocks, the unit WebRTC works in: at 16000 Hz a block is
// 160 frames, so 500 frames give three blocks and the last 20 are left untouched. Both directions
// share m_planes as scratch space, so capture and render calls must not overlap.
void AudioProcessor::run(int16_t* pcm, int frames, bool render) {
  const int block = m_rate / 100;
  m_planes.resize(size_t(block) * m_channels);
  webrtc::StreamConfig config(m_rate, m_channels, false);
  for (int start = 0; start + block <= frames; start += block) {
    std::vector<float*> ptrs(static_cast<size_t>(m_channels));
    for (int c = 0; c < m_channels; ++c) {
      ptrs[size_t(c)] = m_planes.data() + size_t(c) * block;
      // Splits the interleaved samples into one float plane per channel, scaled to the range -1 to
      // 1.
      for (int i = 0; i < block; ++i) ptrs[size_t(c)][i] = pcm[(start + i) * m_channels + c] / 32768.0f;
    }
    // Playback audio is only the reference for echo cancellation, so nothing is written back to
    // pcm.
    if (render) {
      m_apm->ProcessReverseStream(ptrs.data(), config, config, ptrs.data());
      continue;
    }
    m_apm->set_stream_delay_ms(m_delay);
    // If processing fails, the block keeps its original samples.
    if (m_apm->ProcessStream(ptrs.data(), config, config, ptrs.data()) != 0) continue;
    for (int c = 0; c < m_channels; ++c)
      for (int i = 0; i < block; ++i) {
        // Clamping before the multiplication by 32767 keeps a processed peak above 1.0 from
        // overflowing int16_t.
        const float v = std::max(-1.0f, std::min(1.0f, ptrs[size_t(c)][i]));
        pcm[(start + i) * m_channels + c] = int16_t(v * 32767.0f);
      }
  }
}

void AudioProcessor::processCapture(int16_t* pcm, int frames) {
  if (m_apm) run(pcm, frames, false);
}

void AudioProcessor::processRender(const int16_t* pcm, int frames, int sampleRate, int channels) {
  // The reference must match the capture format given to open(); other audio is ignored, not
  // resampled.
  if (!m_apm || sampleRate != m_rate || channels != m_channels) return;
  std::vector<int16_t> copy(pcm, pcm + size_t(frames) * channels);
  run(copy.data(), frames, true);
}

}  // namespace qnmedia
