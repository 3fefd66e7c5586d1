#pragma once
// The media library: capture, coding, transport and rendering of live sound
// and video (the qnenc_ encoder and qndec_ decoder calls).
//
// Handles are 32-bit; 0 is none. Every call runs on the user-interface thread,
// except qnenc_color_convert, which is meant for the frame callback.
//
// Threads: the library captures, encodes, sends, receives and decodes on its
// own threads and calls the callbacks there. The pointers a callback receives
// (frame, bitmap header, PCM, wave format) are valid only during the call; a
// receiver that keeps anything copies it. After qnenc_delete / qndec_delete
// (and after qnenc_stop_* / qndec_stopdecode for their callbacks) return, no
// callback of that object runs any more, so its context may be freed. A
// callback must not call qnenc_/qndec_ functions of its own object.
//
// Rendering: a window handle given to qnenc_start_video (preview) or
// qndec_startdecode is mapped by the platform layer to a video surface
// (platform/videosurface.h); decoded frames and the "WAITPIC" / "NOVIDEO"
// pictures are painted there on the user-interface thread.
//
// Test devices: with the environment value MORVIA_MEDIA_TEST_DEVICES=1 (or
// qnmedia_set_option("testdevices", "1")) the device list starts with a
// test-pattern camera ("Morvia Test Pattern") and a tone microphone
// ("Morvia Test Tone"). Without a sound server (or with
// MORVIA_MEDIA_NULL_AUDIO=1) playback goes to a null output that counts what
// it played (qndec_stats).

#include <cstddef>
#include <cstdint>

#include <platform/dc.h>
#include <platform/mmsystem.h>
#include <platform/types.h>

#if defined(QNMEDIA_BUILD)
#define QNMEDIA_API __attribute__((visibility("default")))
#else
#define QNMEDIA_API
#endif

// ---------------------------------------------------------------------------
// Records

// Video parameters, 28 bytes by value. The first six words are those of the
// room server's ie_video element; 0 in a field means the default.
struct qn_video_param {
  int32_t width;         // pixels, default 640
  int32_t height;        // pixels, default 480
  int32_t fps;           // frames a second, default 15
  int32_t bitrate_kbps;  // default 600
  int32_t key_interval;  // frames between key frames, default 4 * fps
  int32_t quality;       // 0 default; 1..51 a constant quantiser instead of a bit rate
  int32_t reserved;
};
static_assert(sizeof(qn_video_param) == 28);

// Audio parameters, 32 bytes by value. The first five words come from the
// room server's ie_audio element; the client puts AES, EchoLength and AGC
// into the sixth, seventh and eighth words.
struct qn_audio_param {
  int32_t sample_rate;  // 8000, 16000, 24000 or 48000; default 48000
  int32_t channels;     // 1 or 2; default 1
  int32_t bitrate_bps;  // Opus bit rate, default 32000
  int32_t frame_ms;     // 10, 20, 40 or 60; default 20
  int32_t reserved;
  int32_t aes;          // nonzero: echo cancellation (and noise suppression)
  int32_t echo_length;  // echo tail in ms (the canceller's stream delay hint)
  int32_t agc;          // nonzero: automatic gain control
};
static_assert(sizeof(qn_audio_param) == 32);

// One entry of the device list; the list ends with an entry of id 0.
struct qnenc_deviceinfo {
  int32_t id;         // nonzero; stable for the life of the process
  wchar_t name[128];  // the device's display name
  int32_t video;      // 1 camera, 0 microphone
};

// The 16-byte guid that identifies a stream at a media server, by value.
struct qn_guid {
  uint8_t bytes[16];
};

// Frame callback: a frame sent with bitmap header biCompression
// QN_FOURCC_I420 (planar Y, U, V; biBitCount 12; biSizeImage bytes), flag 0
// for a captured frame. qnenc_color_convert turns it into 24-bit RGB.
constexpr DWORD QN_FOURCC_I420 = 0x30323449u;  // 'I','4','2','0'

// Event codes of the encoder and decoder event callbacks.
constexpr int QN_EVENT_CONNECTED = 1;
constexpr int QN_EVENT_KEYFRAME = 2;      // (decoder) a key frame was requested after loss; value = channel
constexpr int QN_EVENT_DISCONNECTED = 3;  // the network connection was lost

// The notify message of qnenc_start_video / qnenc_start_audio: wParam 0 asks
// the window to call qnenc_event(encoder, 0, lParam) on the user-interface
// thread; other wParam is a fatal error (lParam 0 sound, else video).
constexpr UINT QN_WM_ENCODER_NOTIFY = 0x0400 + 195;

// ---------------------------------------------------------------------------
// Callbacks (library threads; see above)

using qnenc_event_callback = int (*)(uint32_t encoder, int code, intptr_t value, void* context);
using qnenc_frame_callback = void (*)(void* context, const uint8_t* frame, const BITMAPINFOHEADER* header, int flag);
using qnenc_level_callback = void (*)(void* context, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format);
using qndec_audioplay_callback = int (*)(int channel, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format,
                                         intptr_t value, void* context);
using qndec_event_callback = int (*)(int code, intptr_t value, void* context);

// ---------------------------------------------------------------------------
// Encoder

QNMEDIA_API int qnenc_init();
// mode: 1 (sound and video). Returns the encoder handle, 0 on failure.
QNMEDIA_API uint32_t qnenc_new(qnenc_event_callback onEvent, int mode, void* context);
// tag "!" for a media server of class 2, else null; out is not read. The
// server address is 8-bit dotted text; local_ip in network order (0: any).
QNMEDIA_API int qnenc_start_transfer(uint32_t encoder, const char* tag, void* out, const char* server, uint16_t port,
                                     uint32_t local_ip, const uint8_t* guid, int guid_len);
// The device list (never null unless out of memory); release with qnenc_free_deviceinfo.
QNMEDIA_API qnenc_deviceinfo* qnenc_enum_device();
QNMEDIA_API void qnenc_free_deviceinfo(qnenc_deviceinfo* list);
// Nonzero on success. preview: the window that shows the own camera (may be
// null); notify/message: see QN_WM_ENCODER_NOTIFY.
QNMEDIA_API int qnenc_start_video(uint32_t encoder, int device, qn_video_param param, qnenc_frame_callback onFrame,
                                  void* context, HWND preview, HWND notify, UINT message);
QNMEDIA_API int qnenc_start_audio(uint32_t encoder, int device, qn_audio_param param, qnenc_level_callback onLevel,
                                  void* context, HWND notify, UINT message);
QNMEDIA_API int qnenc_stop_video(uint32_t encoder);
QNMEDIA_API int qnenc_stop_audio(uint32_t encoder);
QNMEDIA_API int qnenc_resize_video(uint32_t encoder);
QNMEDIA_API int qnenc_delete(uint32_t encoder);
// Work the library asked for through the notify message (wParam 0).
QNMEDIA_API int qnenc_event(uint32_t encoder, int code, LPARAM value);
// Converts a frame of the frame callback into bottom-up 24-bit BGR rows
// padded to 4 bytes (a BMP's pixel array); nonzero on success. dst holds
// ((width * 24 + 31) / 32) * 4 * height bytes.
QNMEDIA_API int qnenc_color_convert(const uint8_t* frame, uint8_t* dst, const BITMAPINFOHEADER* src);

// ---------------------------------------------------------------------------
// Decoder

QNMEDIA_API int qndec_init();
QNMEDIA_API uint32_t qndec_new();
// "WAITPIC" and "NOVIDEO": picture files shown by every video surface while
// it waits for the first frame, and when its channel has no video.
QNMEDIA_API int qndec_setglobalprop(const char* name, const wchar_t* value);
// 1 on success. server: dotted address text; local_ip network order (0: any);
// reserved 0; media_class the server's class; bind_address "0.0.0.0".
QNMEDIA_API int qndec_startstream(uint32_t decoder, const wchar_t* server, uint16_t port, uint32_t local_ip,
                                  int reserved, qn_guid guid, uint16_t media_class, const char* bind_address);
// Decodes stream ssrc as channel into window (may be null: sound only).
// remote 0 is the own microphone: the library subscribes nothing and plays
// no sound for it. Nonzero on success.
QNMEDIA_API int qndec_startdecode(uint32_t decoder, int channel, uint32_t ssrc, HWND window, int remote);
QNMEDIA_API int qndec_stopdecode(uint32_t decoder, int channel);
// bits: 1 plays video, 2 plays sound; 0 pauses both.
QNMEDIA_API int qndec_playpause(uint32_t decoder, int channel, int bits);
// Writes the channel's last picture as a complete BMP file (24-bit) into
// buffer; returns its size, below 1 on failure (no picture, too small).
QNMEDIA_API int qndec_snapshot(uint32_t decoder, int channel, uint8_t* buffer, int size);
QNMEDIA_API bool qndec_setaudioplaycallback(uint32_t decoder, qndec_audioplay_callback callback, void* context);
QNMEDIA_API bool qndec_seteventcallback(uint32_t decoder, qndec_event_callback callback, void* context);
QNMEDIA_API int qndec_stopstream(uint32_t decoder);
QNMEDIA_API int qndec_delete(uint32_t decoder);
// Every 5000 ms: keep-alive to the relay, loss detection (event 3).
QNMEDIA_API int qndec_ontimer(uint32_t decoder);

// ---------------------------------------------------------------------------
// Additions of this library (tests, benchmarks, diagnostics)

// "testdevices" "1"/"0": list the test-pattern camera and tone microphone.
// "nullaudio" "1": play into the null output even when a sound server runs.
// "tonehz" "<n>": the tone microphone's frequency (default 440).
// "holdaudio" "1": the null output blocks every write until "0" (a stalled
// sound server, for tests).
QNMEDIA_API void qnmedia_set_option(const char* name, const char* value);

// Counters of a decoder channel (channel -1: the sum of all channels).
struct qndec_channel_stats {
  uint64_t packets;  // media packets accepted
  uint64_t dropped;  // malformed or foreign packets dropped
  uint64_t lost;     // sequence gaps seen
  uint64_t frames;   // video frames decoded
  uint64_t keyframe_requests;
  uint64_t audio_frames;    // sound frames played (decoded or concealed)
  uint64_t concealed;       // of which concealed
  uint64_t played_samples;  // samples written to the output (also the null output)
  uint32_t last_counter;    // frame counter read from the last test-pattern frame (0 none)
  int64_t last_latency_us;  // capture to decoded, last video frame
  int64_t last_audio_latency_us;
};
QNMEDIA_API int qndec_stats(uint32_t decoder, int channel, qndec_channel_stats* out);
