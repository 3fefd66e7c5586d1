// Feeds outside bytes to the frame decoder, whole and as a stream: it must
// give a frame or an error, never crash, hang or over-read. A decoded frame
// must encode again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "records/Records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace records;
  constexpr size_t kMax = 1 << 20;

  DecodedFrame frame;
  WireStatus status = DecodeFrame(data, size, frame, kMax);
  if (status.ok()) {
    std::vector<uint8_t> again;
    if (!EncodeFrame(frame.head, frame.record.get(), again, kMax).ok()) std::abort();
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    if (frame.record) {
      auto copy = frame.record->clone();
      if (!copy->sameAs(*frame.record)) std::abort();
      (void)DescribeRecord(*copy);
    }
  }

  // The same bytes as a stream, split in two.
  FrameAssembler stream(kMax);
  const size_t half = size / 2;
  stream.append(data, half);
  DecodedFrame f;
  WireStatus s;
  while (stream.next(f, s) == FrameAssembler::Next::Frame) {
  }
  stream.append(data + half, size - half);
  while (stream.next(f, s) == FrameAssembler::Next::Frame) {
  }
  return 0;
}
