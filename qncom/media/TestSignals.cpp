#include "TestSignals.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace qnmedia {

uint64_t NowUs() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

namespace {
constexpr int kBits = 32;
constexpr int kRowsPerPicture = 30;  // a stamp row is a thirtieth of the picture's height
// The stamp's first row, in stamp rows from the top: below the band where a
// shown picture carries its logo (top left) and its sound meter (top right),
// above the bouncing square (from the middle down), away from the bar of
// media buttons along the bottom. Read from the screen, a stamp under one of
// those showed their pixels for its blocks.
constexpr int kFirstStampRow = 11;

// Block b of a row spans [b * width / 32, (b + 1) * width / 32): the stamp
// scales with the picture, so a scaled copy still reads back.
void paintBits(I420Frame& f, int row, uint32_t value) {
  const int rh = f.height / kRowsPerPicture;
  const int top = (kFirstStampRow + row) * f.height / kRowsPerPicture;
  for (int b = 0; b < kBits; ++b) {
    const uint8_t lum = (value >> (kBits - 1 - b)) & 1 ? 235 : 16;
    const int x0 = b * f.width / kBits, x1 = (b + 1) * f.width / kBits;
    for (int yy = top; yy < top + rh; ++yy) std::memset(f.y() + size_t(yy) * f.width + x0, lum, size_t(x1 - x0));
  }
}

bool readBits(const uint8_t* luma, int width, int height, int stride, int row, uint32_t* value) {
  uint32_t v = 0;
  const int cy = StampRowMiddle(height, row);
  for (int b = 0; b < kBits; ++b) {
    const int cx = (2 * b + 1) * width / (2 * kBits);
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += luma[size_t(cy + dy) * stride + cx + dx];
    v = v << 1 | (sum / 9 > 125 ? 1u : 0u);
  }
  *value = v;
  return true;
}
}  // namespace

void PaintTestPattern(I420Frame& f, uint32_t counter, uint32_t captureMs) {
  const int w = f.width, h = f.height;
  // A diagonal gradient that slides with the counter, a square that bounces.
  for (int y = 0; y < h; ++y) {
    uint8_t* row = f.y() + size_t(y) * w;
    for (int x = 0; x < w; ++x) row[x] = uint8_t(40 + ((x + y + int(counter) * 4) & 127));
  }
  const int cw = w / 2, ch = h / 2;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      f.u()[size_t(y) * cw + x] = uint8_t(128 + ((x * 64 / cw) - 32));
      f.v()[size_t(y) * cw + x] = uint8_t(128 + ((y * 64 / ch) - 32));
    }
  const int side = h / 4;
  const int span = w - side;
  int pos = int(counter * 8 % uint32_t(2 * span));
  if (pos > span) pos = 2 * span - pos;
  for (int y = h / 2; y < h / 2 + side && y < h; ++y) std::memset(f.y() + size_t(y) * w + pos, 230, size_t(side));
  // The stamp rows stay neutral in colour so only luma carries them.
  const int stampTop = kFirstStampRow * h / kRowsPerPicture, stampRows = 2 * (h / kRowsPerPicture);
  for (int y = stampTop / 2; y < (stampTop + stampRows) / 2 + 1 && y < ch; ++y) {
    std::memset(f.u() + size_t(y) * cw, 128, size_t(cw));
    std::memset(f.v() + size_t(y) * cw, 128, size_t(cw));
  }
  paintBits(f, 0, counter);
  paintBits(f, 1, captureMs);
}

int StampRowMiddle(int height, int row) { return (2 * (kFirstStampRow + row) + 1) * height / (2 * kRowsPerPicture); }

bool ReadTestPattern(const uint8_t* luma, int width, int height, int stride, PatternStamp* out) {
  if (!luma || height < 6 * kRowsPerPicture || width < 4 * kBits || stride < width) return false;
  return readBits(luma, width, height, stride, 0, &out->counter) &&
         readBits(luma, width, height, stride, 1, &out->captureMs);
}

void FillTone(int16_t* samples, int frames, int channels, int sampleRate, double hz, double* phase) {
  const double step = 2 * M_PI * hz / sampleRate;
  for (int i = 0; i < frames; ++i) {
    const auto s = int16_t(std::lround(std::sin(*phase) * 9000.0));
    for (int c = 0; c < channels; ++c) samples[i * channels + c] = s;
    *phase += step;
    if (*phase > 2 * M_PI) *phase -= 2 * M_PI;
  }
}

double StrongestTone(const int16_t* samples, int count, int sampleRate, const std::vector<double>& candidates) {
  double best = 0, bestPower = -1;
  for (double hz : candidates) {
    const double coeff = 2 * std::cos(2 * M_PI * hz / sampleRate);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < count; ++i) {
      const double s0 = samples[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = hz;
    }
  }
  return best;
}

}  // namespace qnmedia
