// Frames as a relay node may send them: the length that cuts the stream, the
// header and the decompression of the body.
#include "nrp/gep_frame.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  long len = gep::frame_length(data, size);
  if (len <= 0 || size_t(len) > size || size_t(len) > 0x800000) return 0;
  gep::gep_header h;
  int hlen = gep::decode_header(data, size, h);
  if (hlen <= 0) return 0;
  usys::block_ptr frame = usys::make_block(data, size_t(len));
  usys::block_ptr out;
  if (gep::decompress_frame(h, frame, size_t(hlen), out) == 0 && out && out != frame) {
    // A decompressed block holds the header and what the stated length allows.
    if (out->length() < size_t(hlen) || out->length() > size_t(hlen) + 0x800000) __builtin_trap();
    if (std::memcmp(out->rd_ptr(), data, size_t(hlen)) != 0) __builtin_trap();
  }
  return 0;
}
