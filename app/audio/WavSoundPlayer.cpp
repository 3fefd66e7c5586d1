/*
 * Plays WAV files as sound effects, one playback stream per sound on a shared server connection.
 * Play reads the whole file into memory, opens a stream and returns; WriteMore then feeds the data
 * from the connection's event thread, and the sound is marked ended once the server has drained
 * it. The list of sounds is guarded by m_lock and the streams by the loop lock, and the two are
 * not held together. Init has to succeed before Play can make a sound.
 */
#include "audio/WavSoundPlayer.h"

#include "audio/PulseConnection.h"

#include <platform/path.h>
#include <platform/sync.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

constexpr const wchar_t* kPlayerEventName = L"{25802ABE-E375-4E11-999C-E782C679056E}";

// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 does not
// fit an int.
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool SampleFormatOf(const WavData& wav, pa_sample_format_t* format) {
  // Eight-bit WAV samples are unsigned, the wider ones signed and little-endian.
  switch (wav.bitsPerSample) {
    case 8:
      *format = PA_SAMPLE_U8;
      return true;
    case 16:
      *format = PA_SAMPLE_S16LE;
      return true;
    case 24:
      *format = PA_SAMPLE_S24LE;
      return true;
    case 32:
      *format = PA_SAMPLE_S32LE;
      return true;
    default:
      return false;
  }
}

}  // namespace

// Returns 1 when read, 0 when the path is too long or the file can't be opened, and -1 when the
// content is not usable. out is written only on 1 and may be null.
int ReadWavFile(const std::wstring& path, WavData* out) {
  if (path.size() >= 260) return 0;
  std::ifstream in(platform::NativePath(path.c_str()), std::ios::binary);
  if (!in) return 0;
  std::uint8_t head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return -1;
  // The chunks inside the RIFF chunk, bounded by its size.
  const std::uint64_t riffEnd = 8ULL + Le32(head + 4);
  std::uint64_t pos = 12;
  bool haveFormat = false;
  WavData wav;
  while (pos + 8 <= riffEnd) {
    std::uint8_t chunk[8];
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return -1;
    const std::uint32_t size = Le32(chunk + 4);
    const std::uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
      std::uint8_t fmt[16];
      if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) return -1;
      wav.formatTag = Le16(fmt);
      wav.channels = Le16(fmt + 2);
      wav.samplesPerSec = Le32(fmt + 4);
      wav.avgBytesPerSec = Le32(fmt + 8);
      wav.blockAlign = Le16(fmt + 12);
      wav.bitsPerSample = Le16(fmt + 14);
      // 1 is plain PCM; compressed formats are refused.
      if (wav.formatTag != 1) return -1;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return -1;  // the format comes first
      // A data size past the end of the file is a damaged file, not a huge allocation.
      in.seekg(0, std::ios::end);
      const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());
      if (body + size > fileSize) return -1;
      wav.data.resize(size);
      in.seekg(static_cast<std::streamoff>(body));
      if (size && !in.read(reinterpret_cast<char*>(wav.data.data()), size)) return -1;
      if (out) *out = std::move(wav);
      return 1;
    }
    // Chunks are padded to an even length that size leaves out: a 5-byte chunk at 36 puts the next
    // one at 50.
    pos = body + size + (size & 1);
  }
  return -1;
}

// libpulse holds a raw pointer to this, so the stream must be released before the object goes.
// ended is atomic because WaitAllEnded reads it without the loop lock.
struct WavSoundPlayer::Sound {
  pa_stream* stream = nullptr;
  std::vector<std::uint8_t> data;
  size_t offset = 0;
  std::atomic<bool> ended{false};
  std::atomic<std::uint64_t>* written = nullptr;
};

namespace {

void WriteMore(pa_stream* stream, size_t writable, void* user) {
  auto* sound = static_cast<WavSoundPlayer::Sound*>(user);
  if (sound->offset >= sound->data.size()) return;
  const size_t n = std::min(writable, sound->data.size() - sound->offset);
  if (n == 0) return;
  // With no free callback given, libpulse copies the bytes.
  if (pa_stream_write(stream, sound->data.data() + sound->offset, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    sound->ended = true;
    return;
  }
  sound->offset += n;
  sound->written->fetch_add(n);
  if (sound->offset >= sound->data.size()) {
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    // Played to its end once the server has drained it.
    if (pa_operation* op = pa_stream_drain(
            stream, [](pa_stream*, int, void* u) { static_cast<WavSoundPlayer::Sound*>(u)->ended = true; }, sound))
      pa_operation_unref(op);
    else
      sound->ended = true;
  }
}

void ReleaseStream(WavSoundPlayer::Sound& sound) {
  if (!sound.stream) return;
  // The callbacks come off first so that the disconnect can't call back into the Sound. The caller
  // holds the loop lock.
  pa_stream_set_write_callback(sound.stream, nullptr, nullptr);
  pa_stream_set_state_callback(sound.stream, nullptr, nullptr);
  pa_stream_disconnect(sound.stream);
  pa_stream_unref(sound.stream);
  sound.stream = nullptr;
}

}  // namespace

WavSoundPlayer::WavSoundPlayer() = default;

WavSoundPlayer::~WavSoundPlayer() {
  // The streams live on the connection, so they are released before it is.
  StopAll();
  m_pulse.reset();
  if (m_event) {
    SetEvent(m_event);
    CloseHandle(m_event);
    m_event = nullptr;
  }
}

bool WavSoundPlayer::IsInitialised() const { return m_pulse != nullptr; }

BOOL WavSoundPlayer::Init(HWND) {
  if (m_pulse || m_event) return TRUE;
  auto pulse = std::make_unique<audio::PulseConnection>();
  if (!pulse->Connect("morvia sounds")) return FALSE;
  // Kept only once connected, so a failed Init can be tried again.
  m_pulse = std::move(pulse);
  m_event = CreateEventW(nullptr, FALSE, FALSE, kPlayerEventName);
  return TRUE;
}

int WavSoundPlayer::Play(const wchar_t* path) {
  if (!path) return 0;
  WavData wav;
  const int read = ReadWavFile(path, &wav);
  if (read != 1) return read;
  pa_sample_format_t format;
  // A readable file returns 1 even when it can't be played, as when Init has not succeeded or the
  // sample width has no match.
  if (!m_pulse || !SampleFormatOf(wav, &format) || wav.channels == 0 || wav.channels > PA_CHANNELS_MAX) return 1;

  auto sound = std::make_shared<Sound>();
  sound->data = std::move(wav.data);
  sound->written = &m_bytesWritten;
  pa_sample_spec spec{format, wav.samplesPerSec, static_cast<std::uint8_t>(wav.channels)};
  if (!pa_sample_spec_valid(&spec)) return 1;

  m_pulse->Lock();
  sound->stream = pa_stream_new(m_pulse->Context(), "effect", &spec, nullptr);
  if (sound->stream) {
    pa_stream_set_write_callback(sound->stream, WriteMore, sound.get());
    if (pa_stream_connect_playback(sound->stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
      ReleaseStream(*sound);
  }
  m_pulse->Unlock();
  if (!sound->stream) return 1;
  // WriteMore returns early on empty data and would not mark the sound ended.
  if (sound->data.empty()) sound->ended = true;

  std::shared_ptr<Sound> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Once more than kMaxKept are listed the oldest goes, even if it is still playing. Its stream
    // is released further down, outside m_lock.
    if (m_sounds.size() > kMaxKept) {
      dropped = m_sounds.front();
      m_sounds.erase(m_sounds.begin());
    }
    m_sounds.push_back(sound);
  }
  if (dropped) {
    m_pulse->Lock();
    ReleaseStream(*dropped);
    m_pulse->Unlock();
  }
  return 1;
}

void WavSoundPlayer::StopAll() {
  std::vector<std::shared_ptr<Sound>> sounds;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    sounds.swap(m_sounds);
  }
  if (!m_pulse) return;
  m_pulse->Lock();
  for (auto& s : sounds) ReleaseStream(*s);
  m_pulse->Unlock();
}

// Sounds that have ended stay counted until they are dropped or stopped.
size_t WavSoundPlayer::ListedCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sounds.size();
}

// Checks about every 10 ms and lets go of the lock in between, so Play can go on adding sounds,
// which are then waited for too. An empty list is true at once.
bool WavSoundPlayer::WaitAllEnded(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool all = true;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (const auto& s : m_sounds) all = all && s->ended.load();
    }
    if (all) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Counts bytes handed to libpulse across all sounds, which can run ahead of what has been heard.
std::uint64_t WavSoundPlayer::BytesWritten() const { return m_bytesWritten.load(); }
