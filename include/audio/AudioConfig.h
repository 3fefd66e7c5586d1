#pragma once
// CAudioConfig: the process-wide control of the sound server's volumes and
// mutes, in the shape of the desktop mixer interface the settings pages and
// the room are written against. Two "mixers": the recording mixer (kind 1) is
// one recording device (a PulseAudio source), the playback mixer (kind 2) one
// playback device (a sink). Their lines:
//   recording mixer: source index 0 (the wave-in destination) and 1 (the
//     microphone) are the source's own volume and mute;
//   playback mixer: source index 0 (the speakers) and 4 (wave out) are the
//     sink's volume and mute;
//   every other line is absent (-1), as on a card without it.
// The recording-select control lists the server's recording devices (sinks'
// monitors left out); selecting an item makes it the recording mixer's device
// and the server's default source. The recording mixer's microphone boost is
// its source's volume above 100 % (GetMicBoost / SetMicBoost); switched off,
// the source has the volume it had before again.
//
// All operations run on the user-interface thread; only creation of the
// instance is guarded (Singleton).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <core/Singleton.h>
#include <platform/types.h>

namespace audio {
class PulseConnection;
struct PulseDevice;
}  // namespace audio

// Source indexes (MixerSourceIndex) and their component types.
enum MixerSourceIndex : int {
  kMixerDestination = 0,
  kMixerMicrophone = 1,
  kMixerLineIn = 2,
  kMixerAnalog = 3,
  kMixerWaveOut = 4,
  kMixerUndefined = 5,
  kMixerDigital = 6,
  kMixerSynthesizer = 7,
  kMixerCompactDisc = 8,
  kMixerTelephone = 9,
  kMixerPcSpeaker = 10,
  kMixerAuxiliary = 11,
};
constexpr DWORD kComponentDstSpeakers = 4;
constexpr DWORD kComponentDstWaveIn = 7;

// Volume arithmetic of the mixer lines (plain functions, unit-tested). A read
// rounds to the nearest percent, so a value written from a percent reads back
// as that percent; the minimum is neither subtracted nor added.
std::uint32_t MixerPercentFromValue(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum);
std::uint32_t MixerValueFromPercent(std::uint32_t percent, std::uint32_t minimum, std::uint32_t maximum);

class CAudioConfig : public Singleton<CAudioConfig> {
 public:
  struct Mixer;           // one opened device
  using HMIXER = Mixer*;  // null when the mixer is not open

  CAudioConfig();
  ~CAudioConfig() override;

  BOOL GetDeviceName(int deviceKind, int deviceId, wchar_t* name /* 260 */);
  BOOL OpenMixer(int mixerKind, int deviceId);  // deviceId -1: the server's default device
  HMIXER GetMixerHandle(int mixerKind) const;
  int GetLineId(int mixerKind, int sourceIndex);
  static int SourceIndexFromComponentType(DWORD componentType);
  BOOL GetRecordSourceName(int connection, wchar_t* name);
  int GetRecordSourceIndex(int connection);
  int GetMixerLineNUM();
  BOOL GetMixerLineName(int item, wchar_t* name);
  int GetSelectedMixLine();
  BOOL SetMixLine(int item);
  int GetMixLineId(int item);
  int FindMixerSrcLine(int mixerKind, int sourceIndex);
  int GetSrcLineVolumeControlId(int mixerKind, int sourceIndex);
  BOOL GetVolumeRange(int mixerKind, int lineId, DWORD* minimum, DWORD* maximum, DWORD* steps);
  int GetSrcLineVolume(int sourceIndex);
  BOOL SetSrcLineVolume(int mixerKind, int percent, int sourceIndex);
  BOOL SetMixLineVolume(int percent, int item);
  int GetLineVolume(int sourceIndex);
  int SetLineVolume(int mixerKind, int percent, int sourceIndex);
  BOOL GetLineMute(int sourceIndex);
  // The mute of a line of either mixer (GetLineMute reads the playback mixer's).
  BOOL GetLineMute(int mixerKind, int sourceIndex);
  BOOL SetLineMute(int mixerKind, BOOL value, int sourceIndex);
  BOOL GetMicBoost(int mixerKind, BOOL* value);
  BOOL SetMicBoost(int mixerKind, BOOL value);

  DWORD SelectControlId() const { return m_selectControlId; }
  int SelectItemCount() const { return m_selectItemCount; }

 private:
  bool Connected();
  Mixer* MixerOf(int kind) const;
  // The device behind a line id of a mixer, or null.
  Mixer* LineOwner(int mixerKind, int lineId);
  bool ReadLine(int mixerKind, int lineId, std::uint32_t* value, bool* mute);
  bool WriteVolume(int mixerKind, int lineId, std::uint32_t value);
  bool WriteMute(int mixerKind, int lineId, bool mute);
  std::vector<audio::PulseDevice> SelectItems();

  std::unique_ptr<audio::PulseConnection> m_pulse;
  std::unique_ptr<Mixer> m_recording;
  std::unique_ptr<Mixer> m_playback;
  DWORD m_selectControlId = static_cast<DWORD>(-1);
  int m_selectItemCount = 0;
  // Each boosted source's volume before its boost, given back when the
  // boost is switched off.
  std::map<std::string, std::uint32_t> m_volumeBeforeBoost;
};
