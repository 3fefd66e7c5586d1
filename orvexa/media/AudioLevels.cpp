/*
 * Reduces raw PCM to ten meter values in one pass, keeping no state between blocks.
 */
#include "AudioLevels.h"

#include <cstring>

namespace media {

namespace {

unsigned Magnitude(const std::uint8_t* p) {
  std::int16_t sample;
  // Copied because the bytes may not be aligned for a 16-bit read.
  std::memcpy(&sample, p, 2);
  // As an unsigned 16-bit magnitude: -32768 gives 32768.
  return sample < 0 ? static_cast<unsigned>(-static_cast<int>(sample)) : static_cast<unsigned>(sample);
}

}  // namespace

bool ComputeLevelValues(const std::uint8_t* data, int bytes, int channels, int bitsPerSample, MicLevelValues* out) {
  MicLevelValues levels{};
  // Cleared first, so an early return leaves zeros.
  if (out) *out = levels;
  const int b = bitsPerSample / 8;
  if (!data || b < 1 || bytes < 0) return false;
  if (bytes / b < 10) return false;
  int made = 0;
  if (channels == 1) {
    // Ten 16-bit samples are 20 bytes: offsets 0, 4, 8, 12 and 16 make five levels, and the other
    // five stay 0.
    for (int offset = 0; offset + b <= bytes && made < 10; offset += 2 * b) {
      if (b == 1)
        levels[made++] = data[offset] * 100 / 128;
      else
        levels[made++] = static_cast<int>((Magnitude(data + offset) / 2) * 100 / 32768);
    }
  } else if (channels == 2) {
    for (int offset = 0; offset + 2 * b <= bytes && made < 10; offset += 4 * b) {
      if (b == 1)
        levels[made++] = ((data[offset] + data[offset + 1]) / 2) * 100 / 128;
      else
        levels[made++] =
            static_cast<int>(((Magnitude(data + offset) + Magnitude(data + offset + b)) / 2) * 100 / 32768);
    }
  }
  if (out) *out = levels;
  return true;
}

}  // namespace media
