/*
 * Builds and takes apart relay frames; a first byte of 0x5A selects the short header, anything
 * else the long one. For input, frame_length finds where a frame ends, decode_header reads its
 * fields and decompress_frame yields header plus plain body. For output, build_frame has
 * compress_frame settle the flag and body before encode_header writes them. A compressed body
 * starts with a 4-byte size that the decompressed length is checked against. The functions keep no
 * state between calls.
 */
#include "gep_frame.h"

#include "gep_bytes.h"

#include "../core/usys_log.h"

#include <bzlib.h>
#include <cstring>
#include <snappy.h>

namespace gep {

int decode_header(const uint8_t* p, size_t n, gep_header& h) {
  if (n >= 1 && p[0] == magic_short) {
    if (n < short_header) return -1;
    h.magic = magic_short;
    h.version = p[1] >> 4;
    h.compress = p[1] & 0x0F;
    h.type = be16(p + 2);
    // The short form has 24 bits for the body length, so bytes 00 01 02 give 258; byte 4 is not
    // read.
    h.body_len = uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    h.seq = be16(p + 8);
    return int(short_header);
  }
  if (n < 72) return -1;
  h.magic = be16(p);
  h.version = p[2];
  h.compress = be16(p + 4);
  h.type = be16(p + 6);
  // The long form carries 32 bits here, of which the low 16 are kept.
  h.seq = uint16_t(be32(p + 12));
  h.body_len = be32(p + 68);
  return int(long_header);
}

void encode_header(uint8_t* out, const gep_header& h) {
  if (h.magic == magic_short) {
    out[0] = magic_short;
    out[1] = uint8_t((h.version & 0x0F) << 4 | (h.compress & 0x0F));
    put16(out + 2, h.type);
    out[4] = 0;
    out[5] = uint8_t(h.body_len >> 16);
    out[6] = uint8_t(h.body_len >> 8);
    out[7] = uint8_t(h.body_len);
    put16(out + 8, h.seq);
    return;
  }
  // Bytes 3, 8 to 11, 16 to 67 and 72 to 75 belong to no field below, so clearing first keeps
  // stale memory out of the frame.
  std::memset(out, 0, long_header);
  put16(out, h.magic);
  out[2] = h.version;
  put16(out + 4, h.compress);
  put16(out + 6, h.type);
  put32(out + 12, h.seq);
  put32(out + 68, h.body_len);
}

long frame_length(const uint8_t* p, size_t n) {
  if (n < 2) return 0;
  if (p[0] == magic_short) {
    if (n < short_header) return 0;
    return long(uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]) + long(short_header);
  }
  if (n < long_header) return 0;
  gep_header h;
  // A body length of 0x80000000 or more counts as damage, not as a request to wait for more bytes.
  if (decode_header(p, n, h) < 0 || int32_t(h.body_len) < 0) return -1;
  return long(h.body_len) + long(long_header);
}

int decompress_frame(const gep_header& h, const block_ptr& frame, size_t hlen, block_ptr& out) {
  // Every failure below leaves out null. It must not be the same variable as frame, which would be
  // emptied here before it is read.
  out.reset();
  const uint8_t* p = frame->rd_ptr();
  size_t flen = frame->length();
  // Bytes after the stated body are kept away from the decompressor.
  if (hlen + size_t(h.body_len) < flen) flen = hlen + h.body_len;
  if (h.compress == compress_none || h.compress == compress_plain) {
    out = frame;
    return 0;
  }
  if (h.compress != compress_bzip2 && h.compress != compress_snappy) {
    USYS_LOG("decompress_block unknow compress_flag: %d", int(h.compress));
    return -1;
  }
  if (flen < hlen + 4) return E_SHORT;
  uint32_t n = be32(p + hlen);
  const char* src = reinterpret_cast<const char*>(p + hlen + 4);
  size_t src_len = flen - hlen - 4;
  // The stated size is bounded before it decides the allocation. For bzip2 it also has to exceed
  // hlen + 4, as compress_frame counts the header in it.
  if (n > 0x800000 || (h.compress == compress_bzip2 && n <= hlen + 4)) return E_SHORT;
  block_ptr b = usys::make<usys::usys_data_block>(size_t(n) + hlen);
  if (b->capacity() < size_t(n) + hlen) return E_NOMEM;
  b->write(p, hlen);
  char* dst = reinterpret_cast<char*>(b->wr_ptr());
  if (h.compress == compress_bzip2) {
    unsigned int got = n;
    int rc = BZ2_bzBuffToBuffDecompress(dst, &got, const_cast<char*>(src), unsigned(src_len), 0, 0);
    if (rc != BZ_OK) return E_DECOMPRESS;
    // Both ways of counting are accepted: a 1000-byte body behind a 10-byte header may state 1000,
    // or 1010 as compress_frame writes it.
    if (got != n && got != n - hlen) return E_LENGTH_MISMATCH;
    b->wr_advance(got);
  } else {
    size_t stated = 0;
    if (!snappy::GetUncompressedLength(src, src_len, &stated)) return E_DECOMPRESS;
    // RawUncompress takes no output limit and writes as much as the stream itself states, so that
    // must equal n, the room reserved behind the header.
    if (stated != n) return E_LENGTH_MISMATCH;
    if (!snappy::RawUncompress(src, src_len, dst)) return E_DECOMPRESS;
    b->wr_advance(n);
  }
  out = b;
  return 0;
}

int compress_frame(uint16_t& flag, const uint8_t* body, size_t body_len, size_t hlen, block_ptr& out,
                   size_t& out_body_len) {
  out.reset();
  out_body_len = body_len;
  if (flag == compress_bzip2) {
    // Small inputs get double room because bzip2's fixed overhead can outgrow them. If the result
    // still does not fit, the call fails and the body goes out plain.
    size_t room = body_len < 256 ? body_len * 2 : body_len;
    block_ptr b = usys::make<usys::usys_data_block>(hlen + 4 + room);
    if (b->capacity() < hlen + 4 + room) return -1;
    unsigned int got = unsigned(room);
    int rc =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(b->base() + hlen + 4), &got,
                                 const_cast<char*>(reinterpret_cast<const char*>(body)), unsigned(body_len), 9, 0, 30);
    if (rc != BZ_OK) {
      flag = compress_none;  // incompressible or failed: the frame goes plain
      return 0;
    }
    // The data is placed through base(), leaving the first hlen bytes for the caller's header and
    // the block's write position where it was.
    put32(b->base() + hlen, uint32_t(hlen + body_len));
    out = b;
    out_body_len = 4 + got;
    return 0;
  }
  if (flag == compress_snappy) {
    // RawCompress checks no output size; this exceeds snappy's worst case of 32 + n + n/6 bytes.
    size_t room = body_len + body_len / 6 + 36;
    block_ptr b = usys::make<usys::usys_data_block>(hlen + 4 + room);
    if (b->capacity() < hlen + 4 + room) return E_NOMEM;
    size_t got = 0;
    snappy::RawCompress(reinterpret_cast<const char*>(body), body_len, reinterpret_cast<char*>(b->base() + hlen + 4),
                        &got);
    if (got == 0) {
      flag = compress_none;
      return 0;
    }
    put32(b->base() + hlen, uint32_t(body_len));
    out = b;
    out_body_len = 4 + got;
    return 0;
  }
  return 0;
}

std::vector<uint8_t> build_frame(const gep_header& hin, const uint8_t* body, size_t body_len) {
  // The copy lets compress_frame change the flag that encode_header then writes, so a fallback to
  // plain shows in the header.
  gep_header h = hin;
  size_t hlen = header_length(h.magic);
  block_ptr packed;
  size_t len = body_len;
  if (body_len && (h.compress == compress_bzip2 || h.compress == compress_snappy))
    compress_frame(h.compress, body, body_len, hlen, packed, len);
  std::vector<uint8_t> out(hlen + len);
  // This is the length after compression: 1000 bytes packed into 300 give 304 with the size field,
  // and a 314-byte frame behind a short header.
  h.body_len = uint32_t(len);
  encode_header(out.data(), h);
  if (packed)
    std::memcpy(out.data() + hlen, packed->base() + hlen, len);
  else if (len)
    std::memcpy(out.data() + hlen, body, len);
  return out;
}

}  // namespace gep
