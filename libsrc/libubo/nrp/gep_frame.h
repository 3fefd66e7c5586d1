// Frames of the relay protocol: a 10-byte short header or a 76-byte long
// header, then the body, optionally compressed with bzip2 or snappy.
#pragma once

#include "../core/usys_data_block.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gep {

using usys::block_ptr;

// Result codes of the framing layer.
constexpr int32_t E_REFUSED = int32_t(0x81020000);
constexpr int32_t E_PACK = int32_t(0x81020001);
constexpr int32_t E_UNPACK = int32_t(0x81020002);
constexpr int32_t E_NO_TRANSCEIVER = int32_t(0x81020004);
constexpr int32_t E_NOMEM = int32_t(0x81020008);
constexpr int32_t E_COMPRESS_FLAG = int32_t(0x81020009);
constexpr int32_t E_LENGTH_MISMATCH = int32_t(0x8102000E);
constexpr int32_t E_SHORT = int32_t(0x8102000F);
constexpr int32_t E_DECOMPRESS = int32_t(0x81020010);

constexpr uint16_t magic_short = 0x5A;  // "Z"
constexpr uint16_t magic_ge = 0x4745;   // "GE"
constexpr uint16_t magic_vr = 0x5652;   // "VR"
constexpr size_t short_header = 10;
constexpr size_t long_header = 76;

enum compress_flag : uint16_t { compress_none = 0, compress_bzip2 = 1, compress_plain = 2, compress_snappy = 3 };

struct gep_header {
  uint16_t magic = magic_short;
  uint8_t version = 0;
  uint16_t compress = 0;
  uint16_t type = 0;
  uint16_t seq = 0;
  uint32_t body_len = 0;
};

inline size_t header_length(uint16_t magic) { return magic == magic_short ? short_header : long_header; }

// Decodes the header at the start of `p`; returns the header length or -1.
int decode_header(const uint8_t* p, size_t n, gep_header& h);
// Writes the short or long form (by h.magic) into `out`, which holds at least
// header_length(h.magic) bytes.
void encode_header(uint8_t* out, const gep_header& h);
// Length of the frame at `p`: 0 when more bytes are needed, -1 when damaged.
long frame_length(const uint8_t* p, size_t n);

// Turns a received frame into header + plain body. Flags 0 and 2 give the
// frame itself. Returns 0 or one of the codes above (-1 for an unknown flag).
int decompress_frame(const gep_header& h, const block_ptr& frame, size_t hlen, block_ptr& out);

// Compresses the body that lies at block offset hlen into a new block with
// the same header room. `flag` may fall back to 0 (the new block is then
// null and the original is used). Returns 0 or a negative code.
int compress_frame(uint16_t& flag, const uint8_t* body, size_t body_len, size_t hlen, block_ptr& out,
                   size_t& out_body_len);

// Length prefix of texts and byte strings: one byte up to 254, else 0xFF and 4 bytes.
inline size_t prefix_size(size_t len) { return len <= 254 ? 1 : 5; }

// A whole frame as bytes (header, optional compression, body), for peers and tools.
std::vector<uint8_t> build_frame(const gep_header& h, const uint8_t* body, size_t body_len);

}  // namespace gep
