#pragma once
// One connection to the sound server (PulseAudio) with its own event thread,
// and blocking helpers over it: the mixer and the sound-effect player both
// stand on it. The server is the one the environment names (PULSE_SERVER) or
// the user's default; nothing is spawned.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_operation;

namespace audio {

struct PulseDevice {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
};

struct PulseLevel {
  std::uint32_t volume = 0;  // average over the channels, 0..PulseConnection::kVolumeNorm (and above)
  std::uint8_t channels = 0;
  bool mute = false;
};

class PulseConnection {
 public:
  static constexpr std::uint32_t kVolumeNorm = 0x10000U;  // 100 % (PA_VOLUME_NORM)

  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects and waits (up to timeoutMs) for the ready state; false when
  // there is no server. Safe to call again after a failure.
  bool Connect(const char* clientName, int timeoutMs = 3000);
  bool IsReady() const;
  void Disconnect();

  // Sinks (playback devices) and sources (recording devices, monitors left
  // out), in the server's order.
  std::vector<PulseDevice> Sinks();
  std::vector<PulseDevice> Sources();
  std::string DefaultSinkName();
  std::string DefaultSourceName();

  bool GetLevel(bool source, const std::string& name, PulseLevel* out);
  bool SetVolume(bool source, const std::string& name, std::uint32_t volume, std::uint8_t channels);
  bool SetMute(bool source, const std::string& name, bool mute);
  bool SetDefaultSource(const std::string& name);

  // For the player: the raw context and loop. Callers lock the loop around
  // context calls (Lock/Unlock) as libpulse requires.
  pa_context* Context() const { return m_context; }
  pa_threaded_mainloop* Loop() const { return m_loop; }
  void Lock();
  void Unlock();

 private:
  // Runs an operation made by `start` (under the loop lock) and waits for it
  // to finish; false when it could not start or the connection failed.
  bool RunOperation(const std::function<pa_operation*()>& start);

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
};

}  // namespace audio
