#pragma once
// WavSoundPlayer: plays short PCM WAV files once each through the sound
// server, several at a time (the server mixes them). Every room window owns
// one: Init with its window when the room opens, Play for each sound, the
// destructor tears it down.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <platform/types.h>

namespace audio {
class PulseConnection;
}

// A PCM WAV file read whole: the 16-byte PCM format and the sample bytes.
struct WavData {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::vector<std::uint8_t> data;
};

// Reads a WAV file: 1 read, 0 the file does not open, -1 not a RIFF/WAVE
// file, no "fmt " or "data" chunk, a short format or a format other than PCM
// (tag 1). A longer "fmt " chunk (18 bytes) is fine: its first 16 bytes count.
int ReadWavFile(const std::wstring& path, WavData* out);

class WavSoundPlayer {
 public:
  static constexpr size_t kMaxKept = 10;  // more listed than this: the oldest goes before the next is added

  WavSoundPlayer();
  ~WavSoundPlayer();
  WavSoundPlayer(const WavSoundPlayer&) = delete;
  WavSoundPlayer& operator=(const WavSoundPlayer&) = delete;

  // Connects to the sound server and makes the named event, once.
  BOOL Init(HWND window);
  // 1 played (or the data was read and the server refused it), 0 the file
  // does not open (or a path of 260 characters or more), -1 not a PCM WAV file.
  int Play(const wchar_t* path);
  void StopAll();

  bool IsInitialised() const;
  // For tests: the number of listed sounds, and a wait until every listed
  // sound has been played to its end (false on timeout).
  size_t ListedCount() const;
  bool WaitAllEnded(int timeoutMs) const;
  // Bytes the server has taken from all sounds so far.
  std::uint64_t BytesWritten() const;

  struct Sound;  // one playing sound (a server stream and its bytes)

 private:
  std::unique_ptr<audio::PulseConnection> m_pulse;
  HANDLE m_event = nullptr;
  mutable std::mutex m_lock;  // guards m_sounds
  std::vector<std::shared_ptr<Sound>> m_sounds;
  std::atomic<std::uint64_t> m_bytesWritten{0};
};
