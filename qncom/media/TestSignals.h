#pragma once
// The test devices: a camera that paints a moving picture with its frame
// counter and capture time in two rows of black and white blocks (readable
// back after lossy coding, and clear of what a shown picture carries over
// it), and a microphone that plays a sine tone.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qnmedia {

// Microseconds of the wall clock (the capture time carried in packets).
uint64_t NowUs();

struct I420Frame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> data;  // Y plane, then U, then V (each width/2 x height/2)
  uint8_t* y() { return data.data(); }
  uint8_t* u() { return data.data() + std::size_t(width) * height; }
  uint8_t* v() { return u() + std::size_t(width / 2) * (height / 2); }
  const uint8_t* y() const { return data.data(); }
  void resize(int w, int h) {
    width = w;
    height = h;
    data.assign(std::size_t(w) * h * 3 / 2, 0);
  }
};

// Paints frame number counter captured at captureMs into frame (even sizes, at least 64x48).
void PaintTestPattern(I420Frame& frame, uint32_t counter, uint32_t captureMs);

struct PatternStamp {
  uint32_t counter = 0;
  uint32_t captureMs = 0;
};
// The middle line of the stamp's row (0 the counter, 1 the capture time) in
// a picture height rows tall.
int StampRowMiddle(int height, int row);
// Reads the blocks back from a luma plane (stride bytes a row); false when
// the picture is too small.
bool ReadTestPattern(const uint8_t* luma, int width, int height, int stride, PatternStamp* out);

// Fills samples (interleaved 16-bit, channels) with a sine of hz, continuing at phase.
void FillTone(int16_t* samples, int frames, int channels, int sampleRate, double hz, double* phase);

// The strongest of the candidate frequencies in a mono block (Goertzel).
double StrongestTone(const int16_t* samples, int count, int sampleRate, const std::vector<double>& candidates);

}  // namespace qnmedia
