/*
 * Presents the sound server's devices through a Windows-style mixer interface of device numbers,
 * line ids and control ids. OpenMixer binds the recording or playback side to a device name, and
 * the line functions turn a kind and a source index into a line id. ReadLine, WriteVolume and
 * WriteMute find the device behind that id with LineOwner and call PulseConnection. Recording
 * devices also appear as items of one select control; GetMixerLineNUM counts them, and the item
 * and microphone functions work from that stored count.
 */
#include "audio/AudioConfig.h"

#include "audio/PulseConnection.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cwchar>

namespace {

// Indexed by source index. Slot 0 is the destination line, which the lookups handle by themselves,
// so its -1 is a filler.
constexpr std::array<DWORD, 12> kComponentTypes = {
    static_cast<DWORD>(-1), 0x1003, 0x1002, 0x100A, 0x1008, 0x1000, 0x1001, 0x1004, 0x1005, 0x1006, 0x1007, 0x1009};
constexpr DWORD kComponentMicrophone = 0x1003;
constexpr DWORD kSelectControlId = 1;  // the one recording-select control
// Item ids start at 0x1000 and mixer lines at 0x10000, so LineOwner can tell them apart by range
// with up to 0xF000 items.
constexpr int kItemLineBase = 0x1000;  // line ids of the select control's items
constexpr int kLinesPerMixer = 0x10000;
constexpr std::uint32_t kRangeMax = audio::PulseConnection::kVolumeNorm;

// The buffer must hold 260 wide characters: longer names are cut to 259 and the closing zero
// follows. A null buffer is accepted, so a caller can just test whether an entry exists.
void CopyName(const std::string& utf8, wchar_t* out) {
  if (!out) return;
  const std::wstring wide = QString::fromStdString(utf8).toStdWString();
  const size_t n = std::min<size_t>(wide.size(), 259);
  std::wmemcpy(out, wide.data(), n);
  out[n] = 0;
}

}  // namespace

struct CAudioConfig::Mixer {
  bool source = false;
  std::string device;  // the server's device name
};

// 33 % of 65536 is stored as 21626; plain division would read that back as 32, and adding half the
// range first gives 33. An empty or reversed range gives 0.
std::uint32_t MixerPercentFromValue(std::uint32_t value, std::uint32_t minimum, std::uint32_t maximum) {
  const std::uint64_t range = maximum > minimum ? maximum - minimum : 0;
  if (range == 0) return 0;
  // Rounded, so a percent written and read again is the same percent.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * 100 + range / 2) / range);
}

// Percents above 100 count as 100, so the microphone boost, which goes past the maximum, writes
// its value without this function.
std::uint32_t MixerValueFromPercent(std::uint32_t percent, std::uint32_t minimum, std::uint32_t maximum) {
  const std::uint64_t range = maximum > minimum ? maximum - minimum : 0;
  return static_cast<std::uint32_t>(std::min<std::uint32_t>(percent, 100) * range / 100);
}

CAudioConfig::CAudioConfig() : m_pulse(std::make_unique<audio::PulseConnection>()) {}

CAudioConfig::~CAudioConfig() {
  m_recording.reset();
  m_playback.reset();
  m_pulse.reset();
}

// Tries again whenever the connection is not ready, so a restarted server is picked up by the next
// call, which can block for Connect's default timeout.
bool CAudioConfig::Connected() { return m_pulse->IsReady() || m_pulse->Connect("morvia mixer"); }

CAudioConfig::Mixer* CAudioConfig::MixerOf(int kind) const {
  if (kind == 1) return m_recording.get();
  if (kind == 2) return m_playback.get();
  return nullptr;
}

CAudioConfig::HMIXER CAudioConfig::GetMixerHandle(int mixerKind) const { return MixerOf(mixerKind); }

// deviceId is a position in the server's current list, not the server's own index, so it can mean
// another device after one is plugged in or removed. Kinds 0 and 2 both read the playback list.
BOOL CAudioConfig::GetDeviceName(int deviceKind, int deviceId, wchar_t* name) {
  if (deviceKind < 0 || deviceKind > 2 || deviceId < 0 || !Connected()) return FALSE;
  const auto devices = deviceKind == 1 ? m_pulse->Sources() : m_pulse->Sinks();
  if (deviceId >= static_cast<int>(devices.size())) return FALSE;
  CopyName(devices[deviceId].description.empty() ? devices[deviceId].name : devices[deviceId].description, name);
  return TRUE;
}

BOOL CAudioConfig::OpenMixer(int mixerKind, int deviceId) {
  if (mixerKind != 1 && mixerKind != 2) return FALSE;
  auto& slot = mixerKind == 1 ? m_recording : m_playback;
  // Closed before anything can fail, so a failed open leaves this kind without a mixer rather than
  // with the former device.
  slot.reset();
  if (!Connected()) return FALSE;
  const bool source = mixerKind == 1;
  std::string device;
  // Negative means the server's default device. An id past the end leaves the name empty and is
  // refused below.
  if (deviceId < 0) {
    device = source ? m_pulse->DefaultSourceName() : m_pulse->DefaultSinkName();
  } else {
    const auto devices = source ? m_pulse->Sources() : m_pulse->Sinks();
    if (deviceId < static_cast<int>(devices.size())) device = devices[deviceId].name;
  }
  if (device.empty() || !m_pulse->GetLevel(source, device, nullptr)) return FALSE;
  slot = std::make_unique<Mixer>(Mixer{source, device});
  return TRUE;
}

int CAudioConfig::SourceIndexFromComponentType(DWORD componentType) {
  if (componentType == kComponentDstWaveIn) return 0;
  for (int i = 1; i < static_cast<int>(kComponentTypes.size()); ++i)
    if (kComponentTypes[i] == componentType) return i;
  return -1;
}

// Adds the source index to 0x10000 for recording or 0x20000 for playback, so the kind can be read
// back by division. Gives -1 when that mixer is not open or has no such line.
int CAudioConfig::GetLineId(int mixerKind, int sourceIndex) {
  if (!MixerOf(mixerKind)) return -1;
  const bool present = mixerKind == 1 ? (sourceIndex == kMixerDestination || sourceIndex == kMixerMicrophone)
                                      : (sourceIndex == kMixerDestination || sourceIndex == kMixerWaveOut);
  return present ? mixerKind * kLinesPerMixer + sourceIndex : -1;
}

std::vector<audio::PulseDevice> CAudioConfig::SelectItems() {
  if (!m_recording || !Connected()) return {};
  return m_pulse->Sources();
}

BOOL CAudioConfig::GetRecordSourceName(int connection, wchar_t* name) {
  const auto items = SelectItems();
  if (connection < 0 || connection >= static_cast<int>(items.size())) return FALSE;
  CopyName(items[connection].description.empty() ? items[connection].name : items[connection].description, name);
  return TRUE;
}

int CAudioConfig::GetRecordSourceIndex(int connection) {
  const auto items = SelectItems();
  if (connection < 0 || connection >= static_cast<int>(items.size())) return -1;
  return SourceIndexFromComponentType(kComponentMicrophone);
}

// Sets the count that limits the item numbers the other functions accept; -1 marks the items as
// unavailable. Call it again after devices change.
int CAudioConfig::GetMixerLineNUM() {
  m_selectItemCount = -1;
  if (!m_recording) return -1;
  const auto items = SelectItems();
  if (items.empty()) return -1;  // no control: the hosts fall back to the source lines
  m_selectControlId = kSelectControlId;
  m_selectItemCount = static_cast<int>(items.size());
  return m_selectItemCount;
}

BOOL CAudioConfig::GetMixerLineName(int item, wchar_t* name) {
  if (m_selectItemCount == -1 || item < 0 || item >= m_selectItemCount) return FALSE;
  const auto items = SelectItems();
  // The device may have gone since the count was taken, so the fresh list is checked as well.
  if (item >= static_cast<int>(items.size())) return FALSE;
  CopyName(items[item].description.empty() ? items[item].name : items[item].description, name);
  return TRUE;
}

// Matches by name, since positions shift as devices come and go. Gives -1 when the mixer's device
// is not listed, for example a monitor, which Sources() leaves out.
int CAudioConfig::GetSelectedMixLine() {
  if (m_selectItemCount == -1 || !m_recording) return -1;
  const auto items = SelectItems();
  for (int i = 0; i < static_cast<int>(items.size()); ++i)
    if (items[i].name == m_recording->device) return i;
  return -1;
}

BOOL CAudioConfig::SetMixLine(int item) {
  if (m_selectItemCount <= 0 || item < 0 || item >= m_selectItemCount || !m_recording) return FALSE;
  const auto items = SelectItems();
  if (item >= static_cast<int>(items.size())) return FALSE;
  // The server's default moves first and the mixer follows only if that worked. The default is
  // shared with the other programs on the same server.
  if (!m_pulse->SetDefaultSource(items[item].name)) return FALSE;
  m_recording->device = items[item].name;
  return TRUE;
}

int CAudioConfig::GetMixLineId(int item) {
  if (m_selectControlId == static_cast<DWORD>(-1) || m_selectItemCount <= 0 || item < 0 || item >= m_selectItemCount)
    return 0;
  return kItemLineBase + item;
}

// Fails in two ways: 0 when no select control has been counted, -1 when the mixer or source has no
// matching line. Callers test for line <= 0 to cover both.
int CAudioConfig::FindMixerSrcLine(int mixerKind, int sourceIndex) {
  if (m_selectControlId == static_cast<DWORD>(-1) || m_selectItemCount == -1) return 0;
  if (GetLineId(mixerKind, kMixerDestination) == -1) return -1;
  if (sourceIndex < 0 || sourceIndex >= static_cast<int>(kComponentTypes.size())) return -1;
  const DWORD wanted =
      sourceIndex == 0 ? (mixerKind == 1 ? kComponentDstWaveIn : kComponentDstSpeakers) : kComponentTypes[sourceIndex];
  if (wanted != kComponentMicrophone) return -1;  // every item is a recording device
  // The item of the recording mixer's own device first, so its volume is the one changed.
  const int selected = GetSelectedMixLine();
  if (selected >= 0) return kItemLineBase + selected;
  return m_selectItemCount > 0 ? kItemLineBase : -1;
}

int CAudioConfig::GetSrcLineVolumeControlId(int mixerKind, int sourceIndex) {
  const int line = FindMixerSrcLine(mixerKind, sourceIndex);
  return line > 0 ? line : -1;  // one volume control per line, named by the line
}

// Turns a line id into the device behind it, or null. Item ids mean a recording device whatever
// mixerKind is; mixer line ids must belong to the kind given.
CAudioConfig::Mixer* CAudioConfig::LineOwner(int mixerKind, int lineId) {
  // The result for an item points at this one per-thread object, so it lasts until the next item
  // lookup on the thread; copy what has to live longer.
  static thread_local Mixer itemMixer;
  if (lineId >= kItemLineBase && lineId < kItemLineBase + std::max(m_selectItemCount, 0)) {
    const auto items = SelectItems();
    const size_t i = static_cast<size_t>(lineId - kItemLineBase);
    if (i >= items.size()) return nullptr;
    itemMixer = Mixer{true, items[i].name};
    return &itemMixer;
  }
  Mixer* mixer = MixerOf(mixerKind);
  if (!mixer || lineId / kLinesPerMixer != mixerKind) return nullptr;
  return GetLineId(mixerKind, lineId % kLinesPerMixer) == lineId ? mixer : nullptr;
}

bool CAudioConfig::ReadLine(int mixerKind, int lineId, std::uint32_t* value, bool* mute) {
  Mixer* owner = LineOwner(mixerKind, lineId);
  audio::PulseLevel level;
  if (!owner || !m_pulse->GetLevel(owner->source, owner->device, &level)) return false;
  if (value) *value = level.volume;
  if (mute) *mute = level.mute;
  return true;
}

bool CAudioConfig::WriteVolume(int mixerKind, int lineId, std::uint32_t value) {
  Mixer* owner = LineOwner(mixerKind, lineId);
  audio::PulseLevel level;
  // The level is read first for its channel count, which SetVolume needs. value may be above
  // kRangeMax; the microphone boost relies on that.
  if (!owner || !m_pulse->GetLevel(owner->source, owner->device, &level)) return false;
  return m_pulse->SetVolume(owner->source, owner->device, value, level.channels);
}

bool CAudioConfig::WriteMute(int mixerKind, int lineId, bool mute) {
  Mixer* owner = LineOwner(mixerKind, lineId);
  return owner && m_pulse->SetMute(owner->source, owner->device, mute);
}

BOOL CAudioConfig::GetVolumeRange(int mixerKind, int lineId, DWORD* minimum, DWORD* maximum, DWORD* steps) {
  if (!LineOwner(mixerKind, lineId)) return FALSE;
  if (minimum) *minimum = 0;
  if (maximum) *maximum = kRangeMax;
  if (steps) *steps = kRangeMax + 1;
  return TRUE;
}

// Gives 0 for silence and for failure alike. A boosted source reads above 100: 98304 gives 150.
int CAudioConfig::GetSrcLineVolume(int sourceIndex) {
  const int line = FindMixerSrcLine(1, sourceIndex);
  std::uint32_t value = 0;
  if (line <= 0 || !ReadLine(1, line, &value, nullptr)) return 0;
  return static_cast<int>(MixerPercentFromValue(value, 0, kRangeMax));
}

BOOL CAudioConfig::SetSrcLineVolume(int mixerKind, int percent, int sourceIndex) {
  const int line = FindMixerSrcLine(mixerKind, sourceIndex);
  if (line <= 0) return FALSE;
  return WriteVolume(mixerKind, line, MixerValueFromPercent(static_cast<std::uint32_t>(percent), 0, kRangeMax));
}

BOOL CAudioConfig::SetMixLineVolume(int percent, int item) {
  const int line = GetMixLineId(item);
  if (line <= 0) return FALSE;
  return WriteVolume(1, line, MixerValueFromPercent(static_cast<std::uint32_t>(percent), 0, kRangeMax));
}

int CAudioConfig::GetLineVolume(int sourceIndex) {
  const int line = GetLineId(2, sourceIndex);
  std::uint32_t value = 0;
  if (line == -1 || !ReadLine(2, line, &value, nullptr)) return 0;
  return static_cast<int>(MixerPercentFromValue(value, 0, kRangeMax));
}

// Tells a missing line (-1) from a failed write (0).
int CAudioConfig::SetLineVolume(int mixerKind, int percent, int sourceIndex) {
  const int line = GetLineId(mixerKind, sourceIndex);
  if (line == -1) return -1;
  return WriteVolume(mixerKind, line, MixerValueFromPercent(static_cast<std::uint32_t>(percent), 0, kRangeMax)) ? 1 : 0;
}

BOOL CAudioConfig::GetLineMute(int sourceIndex) { return GetLineMute(2, sourceIndex); }

BOOL CAudioConfig::GetLineMute(int mixerKind, int sourceIndex) {
  const int line = GetLineId(mixerKind, sourceIndex);
  bool mute = true;
  if (line == -1 || !ReadLine(mixerKind, line, nullptr, &mute)) return TRUE;  // a missing line reads as muted
  return mute ? TRUE : FALSE;
}

BOOL CAudioConfig::SetLineMute(int mixerKind, BOOL value, int sourceIndex) {
  const int line = GetLineId(mixerKind, sourceIndex);
  if (line == -1) return FALSE;
  return WriteMute(mixerKind, line, value != FALSE) ? TRUE : FALSE;
}

// The sound server has no boost switch; a source's volume above 100 % is its
// boost. Only the recording mixer's microphone has one: on, it is raised to
// 150 % (from 100 % or below); off, a volume above 100 % comes back to what
// it was before the boost (100 % when this process did not boost it).
namespace {
constexpr std::uint32_t kBoostedVolume = kRangeMax + kRangeMax / 2;
}  // namespace

// No boost flag is kept: a volume above 100 % counts as boosted, whoever raised it.
BOOL CAudioConfig::GetMicBoost(int mixerKind, BOOL* value) {
  const int line = mixerKind == 1 ? FindMixerSrcLine(1, kMixerMicrophone) : -1;
  std::uint32_t volume = 0;
  if (line <= 0 || !ReadLine(1, line, &volume, nullptr)) return FALSE;
  if (value) *value = volume > kRangeMax ? TRUE : FALSE;
  return TRUE;
}

BOOL CAudioConfig::SetMicBoost(int mixerKind, BOOL value) {
  const int line = mixerKind == 1 ? FindMixerSrcLine(1, kMixerMicrophone) : -1;
  std::uint32_t volume = 0;
  if (line <= 0 || !ReadLine(1, line, &volume, nullptr)) return FALSE;
  const Mixer* owner = LineOwner(1, line);
  // Copied now, because WriteVolume calls LineOwner again and that reuses the object owner points
  // to.
  const std::string device = owner ? owner->device : std::string();
  if (value && volume <= kRangeMax) {
    if (!WriteVolume(1, line, kBoostedVolume)) return FALSE;
    // Stored once the write has worked. A volume of 39321 (60 %) goes to 98304, and switching the
    // boost off returns it to 39321.
    m_volumeBeforeBoost[device] = volume;
    return TRUE;
  }
  if (!value && volume > kRangeMax) {
    const auto before = m_volumeBeforeBoost.find(device);
    const std::uint32_t restored = before != m_volumeBeforeBoost.end() ? before->second : kRangeMax;
    if (!WriteVolume(1, line, restored)) return FALSE;
    if (before != m_volumeBeforeBoost.end()) m_volumeBeforeBoost.erase(before);
  }
  return TRUE;
}
