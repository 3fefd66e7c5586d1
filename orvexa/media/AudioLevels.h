#pragma once
// Ten sound levels of a block of PCM samples, for the level meters.

#include <array>
#include <cstdint>

namespace media {

using MicLevelValues = std::array<int, 10>;

// Reads every second sample (mono) or sample pair (stereo) of the block until
// ten levels are made. False (levels all zero, nothing to show) when the
// format has fewer than 8 bits per sample or the block holds fewer than ten
// samples; other channel counts give ten zeros and true.
bool ComputeLevelValues(const std::uint8_t* data, int bytes, int channels, int bitsPerSample, MicLevelValues* out);

// An owned copy of one channel's levels, posted to the room window.
struct MicLevels {
  int channel = 0;
  MicLevelValues values{};
};

}  // namespace media
