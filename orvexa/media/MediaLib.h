#pragma once
// The media library as the room uses it: one virtual per qnenc_/qndec_ call,
// so the room's media code runs against the real library (QnMediaLib) or a
// test double. NullMediaLib is the default where no library is built in: every
// call does nothing, returns 0 and logs once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

namespace media {

struct MediaDevice {
  int id = 0;
  std::wstring name;
  bool video = false;
};

// The two fields of a wave format the level meter reads.
struct PcmFormat {
  int channels = 0;
  int bitsPerSample = 0;
};

// The 40-byte bitmap information header of a frame, as plain fields.
struct FrameHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

// Capture parameters, copied from ie_video / ie_audio (28 and 32 bytes).
struct VideoParams {
  std::int32_t words[7] = {};
};
struct AudioParams {
  std::int32_t words[8] = {};
};

// What the room registers with the library; called on library threads.
class IMediaCallbacks {
 public:
  virtual ~IMediaCallbacks() = default;
  virtual void OnEncoderEvent(std::uint32_t encoder, int code) = 0;
  virtual void OnCapturedFrame(const std::uint8_t* frame, const FrameHeader& header, int flag) = 0;
  virtual void OnCapturedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) = 0;
  virtual void OnDecodedPcm(int channel, const std::uint8_t* pcm, int bytes, const PcmFormat& format) = 0;
  virtual void OnDecoderEvent(int code) = 0;
};

class IMediaLib {
 public:
  virtual ~IMediaLib() = default;
  virtual void Init() = 0;
  virtual std::uint32_t NewDecoder() = 0;
  virtual std::uint32_t NewEncoder(IMediaCallbacks* events) = 0;  // null: no event callback
  virtual void SetGlobalProp(const char* name, const CString& path) = 0;
  virtual int StartTransfer(std::uint32_t encoder, const char* tag, const std::string& server, std::uint16_t port,
                            std::uint32_t localIp, const std::uint8_t* guid16) = 0;
  virtual std::vector<MediaDevice> EnumDevices() = 0;  // empty: no list
  virtual int StartVideo(std::uint32_t encoder, int device, const VideoParams& params, IMediaCallbacks* callbacks,
                         HWND preview, HWND notify, UINT message) = 0;
  // levelChannel: the microphone index handed back with each captured block.
  virtual int StartAudio(std::uint32_t encoder, int device, const AudioParams& params, IMediaCallbacks* callbacks,
                         int levelChannel, HWND notify, UINT message) = 0;
  virtual int StopVideo(std::uint32_t encoder) = 0;
  virtual int StopAudio(std::uint32_t encoder) = 0;
  virtual int ResizeVideo(std::uint32_t encoder) = 0;
  virtual int DeleteEncoder(std::uint32_t encoder) = 0;
  virtual int EncoderEvent(std::uint32_t encoder, int code, LPARAM value) = 0;
  // Converts a frame into bottom-up 24-bit rows; nonzero on success.
  virtual int ColorConvert(const std::uint8_t* frame, std::uint8_t* dst, const FrameHeader& header) = 0;
  virtual int StartStream(std::uint32_t decoder, const CString& server, std::uint16_t port, std::uint32_t localIp,
                          const std::uint8_t* guid16, std::uint16_t mediaClass) = 0;
  virtual int StartDecode(std::uint32_t decoder, int channel, std::uint32_t ssrc, HWND window, int remote) = 0;
  virtual int StopDecode(std::uint32_t decoder, int channel) = 0;
  virtual int PlayPause(std::uint32_t decoder, int channel, int bits) = 0;
  virtual int Snapshot(std::uint32_t decoder, int channel, std::uint8_t* buffer, int size) = 0;
  virtual bool SetDecoderCallbacks(std::uint32_t decoder, IMediaCallbacks* callbacks) = 0;
  virtual int StopStream(std::uint32_t decoder) = 0;
  virtual int DeleteDecoder(std::uint32_t decoder) = 0;
  virtual int OnTimer(std::uint32_t decoder) = 0;
};

// Does nothing; each call logs once.
class NullMediaLib : public IMediaLib {
 public:
  void Init() override;
  std::uint32_t NewDecoder() override;
  std::uint32_t NewEncoder(IMediaCallbacks*) override;
  void SetGlobalProp(const char*, const CString&) override;
  int StartTransfer(std::uint32_t, const char*, const std::string&, std::uint16_t, std::uint32_t,
                    const std::uint8_t*) override;
  std::vector<MediaDevice> EnumDevices() override;
  int StartVideo(std::uint32_t, int, const VideoParams&, IMediaCallbacks*, HWND, HWND, UINT) override;
  int StartAudio(std::uint32_t, int, const AudioParams&, IMediaCallbacks*, int, HWND, UINT) override;
  int StopVideo(std::uint32_t) override;
  int StopAudio(std::uint32_t) override;
  int ResizeVideo(std::uint32_t) override;
  int DeleteEncoder(std::uint32_t) override;
  int EncoderEvent(std::uint32_t, int, LPARAM) override;
  int ColorConvert(const std::uint8_t*, std::uint8_t*, const FrameHeader&) override;
  int StartStream(std::uint32_t, const CString&, std::uint16_t, std::uint32_t, const std::uint8_t*,
                  std::uint16_t) override;
  int StartDecode(std::uint32_t, int, std::uint32_t, HWND, int) override;
  int StopDecode(std::uint32_t, int) override;
  int PlayPause(std::uint32_t, int, int) override;
  int Snapshot(std::uint32_t, int, std::uint8_t*, int) override;
  bool SetDecoderCallbacks(std::uint32_t, IMediaCallbacks*) override;
  int StopStream(std::uint32_t) override;
  int DeleteDecoder(std::uint32_t) override;
  int OnTimer(std::uint32_t) override;
};

// The library built into this program: the real one when it is present,
// else a NullMediaLib. One per process.
IMediaLib& DefaultMediaLib();

}  // namespace media
