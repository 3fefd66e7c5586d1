// The room's media calls bound to the media library (qnenc_/qndec_), where it
// is built in. The library's callbacks run on its threads; they are passed on
// to the room's IMediaCallbacks, which copy what they keep.
#if __has_include(<qncom/qnmedia.h>)
#include "MediaLib.h"

#include <qncom/qnmedia.h>

#include <cstring>
#include <map>
#include <mutex>

namespace media {

namespace {

// A null format becomes a default PcmFormat, so the receiver of the sound need not handle a
// missing one.
PcmFormat FormatOf(const WAVEFORMATEX* f) { return f ? PcmFormat{f->nChannels, f->wBitsPerSample} : PcmFormat{}; }

// Copies the Windows header field by field into the room's own type, which keeps library and
// platform types out of IMediaCallbacks. A null header gives a default FrameHeader. BitmapHeaderOf
// is the way back, so a field added to one belongs in the other too.
FrameHeader HeaderOf(const BITMAPINFOHEADER* h) {
  FrameHeader out;
  if (!h) return out;
  out.size = h->biSize;
  out.width = h->biWidth;
  out.height = h->biHeight;
  out.planes = h->biPlanes;
  out.bitCount = h->biBitCount;
  out.compression = h->biCompression;
  out.sizeImage = h->biSizeImage;
  out.xPelsPerMeter = h->biXPelsPerMeter;
  out.yPelsPerMeter = h->biYPelsPerMeter;
  out.clrUsed = h->biClrUsed;
  out.clrImportant = h->biClrImportant;
  return out;
}

BITMAPINFOHEADER BitmapHeaderOf(const FrameHeader& h) {
  BITMAPINFOHEADER out{};
  out.biSize = h.size;
  out.biWidth = h.width;
  out.biHeight = h.height;
  out.biPlanes = h.planes;
  out.biBitCount = h.bitCount;
  out.biCompression = h.compression;
  out.biSizeImage = h.sizeImage;
  out.biXPelsPerMeter = h.xPelsPerMeter;
  out.biYPelsPerMeter = h.yPelsPerMeter;
  out.biClrUsed = h.clrUsed;
  out.biClrImportant = h.clrImportant;
  return out;
}

// The microphone index handed back with the captured sound of an encoder.
struct LevelContext {
  // Not owned: the callbacks object has to outlive the sound of the encoder.
  IMediaCallbacks* callbacks;
  int channel;
};

// The context is the very IMediaCallbacks pointer that NewEncoder handed over, so the cast back
// from void* is exact. The same holds for the frame, play and decoder event functions below; Level
// alone gets a LevelContext.
int EncoderEventThunk(uint32_t encoder, int code, intptr_t, void* context) {
  if (context) static_cast<IMediaCallbacks*>(context)->OnEncoderEvent(encoder, code);
  return 0;
}
void Frame(void* context, const uint8_t* frame, const BITMAPINFOHEADER* header, int flag) {
  if (context) static_cast<IMediaCallbacks*>(context)->OnCapturedFrame(frame, HeaderOf(header), flag);
}
void Level(void* context, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format) {
  // Captured sound arrives without a channel, so the context brings the microphone index along
  // with the receiver.
  if (auto* c = static_cast<LevelContext*>(context); c && c->callbacks)
    c->callbacks->OnCapturedPcm(c->channel, pcm, bytes, FormatOf(format));
}
int AudioPlay(int channel, const uint8_t* pcm, int bytes, const WAVEFORMATEX* format, intptr_t, void* context) {
  if (context) static_cast<IMediaCallbacks*>(context)->OnDecodedPcm(channel, pcm, bytes, FormatOf(format));
  return 0;
}
int DecoderEvent(int code, intptr_t, void* context) {
  if (context) static_cast<IMediaCallbacks*>(context)->OnDecoderEvent(code);
  return 0;
}

// Forwards each call to the library and turns its C types into the room's. The one state it keeps
// for an encoder is the LevelContext, which has to live as long as the library may still call
// Level with it.
class QnMediaLib : public IMediaLib {
 public:
  void Init() override {
    // DefaultMediaLib hands out one shared object, and each RoomMedia constructor calls Init; the
    // flag lets the library's start run once.
    std::call_once(m_once, [] {
      qnenc_init();
      qndec_init();
    });
  }
  std::uint32_t NewDecoder() override { return qndec_new(); }
  std::uint32_t NewEncoder(IMediaCallbacks* events) override {
    // Without a receiver no event function is registered at all. The one-on-one encoder is made
    // this way.
    return qnenc_new(events ? &EncoderEventThunk : nullptr, 1, events);
  }
  void SetGlobalProp(const char* name, const CString& path) override { qndec_setglobalprop(name, path.GetString()); }
  int StartTransfer(std::uint32_t encoder, const char* tag, const std::string& server, std::uint16_t port,
                    std::uint32_t localIp, const std::uint8_t* guid16) override {
    return qnenc_start_transfer(encoder, tag, nullptr, server.c_str(), port, localIp, guid16, 16);
  }
  std::vector<MediaDevice> EnumDevices() override {
    std::vector<MediaDevice> devices;
    qnenc_deviceinfo* list = qnenc_enum_device();
    if (!list) return devices;
    // The list carries no count: an entry with id 0 ends it, so a real device never has id 0 and
    // callers can use 0 for "none". The entries are read out before the list is freed.
    for (const qnenc_deviceinfo* d = list; d->id != 0; ++d) devices.push_back({d->id, d->name, d->video != 0});
    qnenc_free_deviceinfo(list);
    return devices;
  }
  int StartVideo(std::uint32_t encoder, int device, const VideoParams& params, IMediaCallbacks* callbacks, HWND preview,
                 HWND notify, UINT message) override {
    qn_video_param p;
    // Copies the leading words as they lie, so their order has to match the library's struct and
    // the array must be at least as large as it.
    std::memcpy(&p, params.words, sizeof(p));
    return qnenc_start_video(encoder, device, p, &Frame, callbacks, preview, notify, message);
  }
  int StartAudio(std::uint32_t encoder, int device, const AudioParams& params, IMediaCallbacks* callbacks,
                 int levelChannel, HWND notify, UINT message) override {
    qn_audio_param p;
    std::memcpy(&p, params.words, sizeof(p));
    // One level context per encoder (its microphone). The library calls the
    // old one until its sound has stopped; then it may go.
    qnenc_stop_audio(encoder);
    auto context = std::make_unique<LevelContext>(LevelContext{callbacks, levelChannel});
    LevelContext* use = context.get();
    {
      // Storing the new context destroys the encoder's previous one, which is why the sound was
      // stopped first. The lock covers the map alone and is released before the library is called.
      // The raw pointer stays valid, as moving a unique_ptr does not move the object.
      std::lock_guard<std::mutex> guard(m_lock);
      m_levels[encoder] = std::move(context);
    }
    return qnenc_start_audio(encoder, device, p, &Level, use, notify, message);
  }
  int StopVideo(std::uint32_t encoder) override { return qnenc_stop_video(encoder); }
  int StopAudio(std::uint32_t encoder) override {
    // Stop first, drop afterwards: the other order would free the context while the library's
    // thread could still be in Level. DeleteEncoder keeps the same order.
    const int stopped = qnenc_stop_audio(encoder);
    DropLevelContext(encoder);
    return stopped;
  }
  int ResizeVideo(std::uint32_t encoder) override { return qnenc_resize_video(encoder); }
  int DeleteEncoder(std::uint32_t encoder) override {
    const int deleted = qnenc_delete(encoder);
    DropLevelContext(encoder);
    return deleted;
  }
  int EncoderEvent(std::uint32_t encoder, int code, LPARAM value) override { return qnenc_event(encoder, code, value); }
  int ColorConvert(const std::uint8_t* frame, std::uint8_t* dst, const FrameHeader& header) override {
    const BITMAPINFOHEADER h = BitmapHeaderOf(header);
    return qnenc_color_convert(frame, dst, &h);
  }
  int StartStream(std::uint32_t decoder, const CString& server, std::uint16_t port, std::uint32_t localIp,
                  const std::uint8_t* guid16, std::uint16_t mediaClass) override {
    // A null guid is passed on as sixteen zero bytes.
    qn_guid guid{};
    if (guid16) std::memcpy(guid.bytes, guid16, 16);
    return qndec_startstream(decoder, server.GetString(), port, localIp, 0, guid, mediaClass, "0.0.0.0");
  }
  int StartDecode(std::uint32_t decoder, int channel, std::uint32_t ssrc, HWND window, int remote) override {
    return qndec_startdecode(decoder, channel, ssrc, window, remote);
  }
  int StopDecode(std::uint32_t decoder, int channel) override { return qndec_stopdecode(decoder, channel); }
  int PlayPause(std::uint32_t decoder, int channel, int bits) override {
    return qndec_playpause(decoder, channel, bits);
  }
  int Snapshot(std::uint32_t decoder, int channel, std::uint8_t* buffer, int size) override {
    return qndec_snapshot(decoder, channel, buffer, size);
  }
  bool SetDecoderCallbacks(std::uint32_t decoder, IMediaCallbacks* callbacks) override {
    // Both registrations are tried even if the first fails; success needs both.
    const bool play = qndec_setaudioplaycallback(decoder, &AudioPlay, callbacks);
    const bool events = qndec_seteventcallback(decoder, &DecoderEvent, callbacks);
    return play && events;
  }
  int StopStream(std::uint32_t decoder) override { return qndec_stopstream(decoder); }
  int DeleteDecoder(std::uint32_t decoder) override { return qndec_delete(decoder); }
  int OnTimer(std::uint32_t decoder) override { return qndec_ontimer(decoder); }

 private:
  std::once_flag m_once;
  // After the library's stop or delete returned: it calls the context no more.
  void DropLevelContext(std::uint32_t encoder) {
    // Declared before the guard, so it is destroyed after it: the context is freed once the lock
    // is released. An encoder without a context is no error.
    std::unique_ptr<LevelContext> gone;
    std::lock_guard<std::mutex> guard(m_lock);
    if (auto it = m_levels.find(encoder); it != m_levels.end()) {
      gone = std::move(it->second);
      m_levels.erase(it);
    }
  }
  std::mutex m_lock;
  std::map<std::uint32_t, std::unique_ptr<LevelContext>> m_levels;
};

}  // namespace

IMediaLib& DefaultMediaLib() {
  // Built on the first call, which C++ makes thread-safe, and shared by all callers until the
  // program ends.
  static QnMediaLib lib;
  return lib;
}

}  // namespace media
#endif
