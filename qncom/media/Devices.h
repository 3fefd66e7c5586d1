#pragma once
// Capture and playback devices: Video4Linux2 cameras, PulseAudio
// microphones and outputs, and the test devices. Sources block in read()
// until their next block is due; each is used by one thread.

#include "TestSignals.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qnmedia {

constexpr int kTestCameraId = 1;
constexpr int kToneMicrophoneId = 2;
constexpr int kV4l2Base = 100;    // + the /dev/videoN number
constexpr int kPulseBase = 1000;  // + the index in the source list

struct DeviceEntry {
  int id = 0;
  std::wstring name;
  bool video = false;
  std::string address;  // /dev/videoN or the PulseAudio source name
};

// Settings of the library (qnmedia_set_option and the environment).
bool TestDevicesEnabled();
bool NullAudioForced();
double ToneHz();
void SetOption(const std::string& name, const std::string& value);

std::vector<DeviceEntry> EnumerateDevices();

// One of a camera's own controls (brightness, contrast, ...): the driver's
// controls of a V4L2 camera; the test camera has brightness and contrast,
// which its pattern follows.
struct CameraControl {
  uint32_t id = 0;  // the V4L2 control id
  std::wstring name;
  int minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
  bool toggle = false;  // an on/off control
};
// The controls of a camera of the last enumeration; empty without any.
std::vector<CameraControl> CameraControls(int deviceId);
// Sets a control (clamped to its range); false when the camera refuses it.
bool SetCameraControl(int deviceId, uint32_t controlId, int value);

class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // Blocks until the next frame (at most ~1 s); false on a device error or stop().
  virtual bool read(I420Frame* frame, uint64_t* captureUs) = 0;
  void stop() { m_stop = true; }

 protected:
  std::atomic<bool> m_stop{false};
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Fills frames samples per channel (interleaved 16-bit); blocks until they are captured.
  virtual bool read(int16_t* pcm, int frames) = 0;
  void stop() { m_stop = true; }

 protected:
  std::atomic<bool> m_stop{false};
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual bool write(const int16_t* pcm, int frames) = 0;
  virtual bool isNull() const { return false; }
};

std::unique_ptr<VideoSource> OpenVideoSource(int deviceId, int width, int height, int fps);
std::unique_ptr<AudioSource> OpenAudioSource(int deviceId, int sampleRate, int channels);
// A PulseAudio playback stream, or the null output without a sound server.
std::unique_ptr<AudioSink> OpenAudioSink(int sampleRate, int channels, const std::string& streamName);

}  // namespace qnmedia
