#pragma once
// The wire encoding of the protocol (docs/wire-encoding.md describes it).
//
// A frame is a u32 length followed by that many bytes: the u32 type, the i32
// result, the u64 cookie, the 8-byte context header and the record's body.
// Numbers are little-endian and fixed-width; a text is a u32 count of UTF-16
// units and the units; a list or a byte string is a u32 count and the
// elements. Decoding never trusts a count: every count is checked against the
// bytes left before anything is allocated, and a frame's length against the
// maximum frame size before its body is waited for.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "records/Record.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace records {

namespace detail {
#if defined(__SSE2__)
// Whether the first `units` (0 to 8) of eight little-endian units held in v
// are valid UTF-16 on their own: the short texts that most members are. A
// high surrogate must be followed by a low one and a low one preceded by a
// high one (lanes as _mm_movemask_epi8 gives them, two bits a unit).
[[gnu::always_inline]] inline bool validShortUtf16(__m128i v, size_t units) {
  v = _mm_and_si128(v, _mm_set1_epi16(short(0xFC00)));
  const unsigned live = (1u << (2 * units)) - 1;
  const unsigned hi = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(short(0xD800))))) & live;
  const unsigned lo = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(short(0xDC00))))) & live;
  return (hi << 2) == lo;
}
#endif

// s made anew from the `All` units at p (no more than the string holds in
// itself, so a copy of a size known here, without a call) and cut to n.
// Flattened so that the string's constructor and cut are one call per short
// text instead of two.
template <size_t All>
[[gnu::noinline, gnu::flatten]] void remakeShortText(std::u16string& s, const char16_t* p, size_t n) {
  std::destroy_at(&s);
  std::construct_at(&s, p, All);
  s.erase(n);
}
}  // namespace detail

constexpr size_t kFramePrefixSize = 4;   // the u32 length
constexpr size_t kFrameHeaderSize = 24;  // type, result, cookie, context header
constexpr size_t kDefaultMaxFrameSize = 16u * 1024 * 1024;

enum class WireError {
  None,
  Truncated,      // a value runs past the end of the frame
  CountPastEnd,   // a list, text or byte count needs more bytes than are left
  InvalidText,    // a text is not valid UTF-16 (an unpaired surrogate)
  FrameTooShort,  // the length is below the fixed header
  FrameTooLarge,  // the length is above the maximum frame size
  UnknownType,    // no record is known for the type
  TypeMismatch,   // a record of another type was given to send
  TrailingBytes,  // the body is longer than its record
  CountTooLarge,  // a list too long to encode
};

const char* WireErrorName(WireError e);

struct WireStatus {
  WireError code = WireError::None;
  std::string message;
  bool ok() const { return code == WireError::None; }
  explicit operator bool() const { return ok(); }
};

// Appends to a byte vector. The vector is grown ahead in large steps and
// written through a pointer; finish() (or the destructor) gives it its final
// size, so read the vector only after that. The writer keeps raw pointers
// into the vector (not the vector and an offset), so a value written costs
// two loads of the writer's state rather than a chain through the vector.
class WireWriter {
 public:
  explicit WireWriter(std::vector<uint8_t>& out) : out_(out) { attach(out.size()); }
  // With room for `expected` bytes made at once, so that a frame of about
  // that size is written without growing the vector on the way.
  WireWriter(std::vector<uint8_t>& out, size_t expected) : out_(out) {
    const size_t pos = out.size();
    out.resize(pos + expected);
    attach(pos);
  }
  ~WireWriter() { finish(); }
  WireWriter(const WireWriter&) = delete;
  WireWriter& operator=(const WireWriter&) = delete;
  void finish() { out_.resize(size()); }
  [[gnu::always_inline]] void u8(uint8_t v) { *room(1) = v; }
  [[gnu::always_inline]] void u16(uint16_t v) { put(v); }
  [[gnu::always_inline]] void u32(uint32_t v) { put(v); }
  [[gnu::always_inline]] void u64(uint64_t v) { put(v); }
  // A frame's prefix and header with the length 0, in one step.
  void frameHead(uint32_t type, uint32_t result, uint64_t cookie, const qncom_context_header& context) {
    uint8_t* p = room(kFramePrefixSize + kFrameHeaderSize);
    putAt(p, uint32_t(0));
    putAt(p + 4, type);
    putAt(p + 8, result);
    putAt(p + 12, cookie);
    putAt(p + 20, context.tag);
    putAt(p + 22, context.reserved);
    putAt(p + 24, context.value);
  }
  // A count of list elements; fails beyond what a u32 holds.
  [[gnu::always_inline]] void count(size_t n) {
    if (n > UINT32_MAX) [[unlikely]]
      return countTooLarge(n);
    u32(uint32_t(n));
  }
  // A text. Short ones (up to eight units, whose storage holds at least 16
  // bytes: seven units and the terminator, or a block of its own) are checked
  // and moved with their count as one block inline; the rest go out of line.
  [[gnu::always_inline]] void text(const std::u16string& s) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
      const size_t n = s.size();
      if (n - 1 < 8 && ok()) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data()));
        if (detail::validShortUtf16(v, n)) [[likely]] {
          // The bytes past the text are written over next or cut off by
          // finish().
          uint8_t* p = room(20);
          putAt(p, uint32_t(n));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), v);
          cur_ -= 16 - n * 2;
          return;
        }
      }
    }
#endif
    textOutOfLine(s);
  }
  void bytes(const std::vector<uint8_t>& b);
  // Room for n bytes, written by the caller through the pointer (a run of
  // numbers put down with one size check).
  [[gnu::always_inline]] uint8_t* take(size_t n) { return room(n); }
  // n bytes as they are (numbers already in wire order).
  void raw(const void* src, size_t n) {
    if (n != 0) std::memcpy(room(n), src, n);
  }
  bool ok() const { return status_.ok(); }
  const WireStatus& status() const { return status_; }
  WireStatus takeStatus() { return std::move(status_); }
  void fail(WireError code, std::string message);
  size_t size() const { return size_t(cur_ - base_); }

 private:
  // Numbers are the hottest path of the codec: kept inline.
  template <class T>
  [[gnu::always_inline]] void put(T v) {
    putAt(room(sizeof(T)), v);
  }
  template <class T>
  [[gnu::always_inline]] static void putAt(uint8_t* p, T v) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &v, sizeof(T));
    } else {
      for (size_t i = 0; i < sizeof(T); ++i) p[i] = uint8_t(v >> (8 * i));
    }
  }
  [[gnu::always_inline]] uint8_t* room(size_t n) {
    if (size_t(end_ - cur_) < n) [[unlikely]]
      grow(n);
    uint8_t* p = cur_;
    cur_ += n;
    return p;
  }
  // Points the writer at the vector as it is, at offset pos.
  void attach(size_t pos) {
    base_ = out_.data();
    cur_ = base_ + pos;
    end_ = base_ + out_.size();
  }
  void textOutOfLine(const std::u16string& s);
  void grow(size_t n);
  void countTooLarge(size_t n);
  std::vector<uint8_t>& out_;
  uint8_t* base_;  // out_.data()
  uint8_t* cur_;   // where the next value goes
  uint8_t* end_;   // out_.data() + out_.size()
  WireStatus status_;
};

// Reads from a bounded buffer. The first failure sticks: later reads return
// zero and empty values and allocate nothing.
class WireReader {
 public:
  WireReader(const uint8_t* data, size_t size) : p_(data), end_(data + size), begin_(data) {}
  [[gnu::always_inline]] uint8_t u8() { return get<uint8_t>(); }
  [[gnu::always_inline]] uint16_t u16() { return get<uint16_t>(); }
  [[gnu::always_inline]] uint32_t u32() { return get<uint32_t>(); }
  [[gnu::always_inline]] uint64_t u64() { return get<uint64_t>(); }
  // A count of elements each taking at least minElementSize bytes on the
  // wire; fails (and returns 0) when they cannot all fit in what is left.
  [[gnu::always_inline]] uint32_t count(size_t minElementSize) {
    const uint8_t* at = p_;
    const uint32_t n = u32();
    if (minElementSize == 0) minElementSize = 1;
    // After a failure p_ sits at the end, so n is 0 and nothing is left.
    if (n > remaining() / minElementSize) [[unlikely]]
      return countPastEnd(at, n, minElementSize);
    return n;
  }
  // A text. The short ones most members hold (up to seven units, what a
  // string keeps without a block of its own) are read with one 16-byte load
  // that is checked and copied as it is; the rest go out of line.
  [[gnu::always_inline]] void text(std::u16string& s) {
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
      // What the string holds in itself in the usual library; were it less,
      // a short text would still be made right, with a block of its own.
      // (Asking a string's capacity in a constant expression is not
      // accepted by every compiler.)
      constexpr size_t kShort = 7;
      if (size_t(end_ - p_) >= 4 + 16) [[likely]] {
        uint32_t n;
        std::memcpy(&n, p_, 4);
        if (n <= kShort) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 4));
          if (detail::validShortUtf16(v, n)) [[likely]] {
            // Made anew in place straight from the wire bytes (16 of them
            // are there): seven units are what the string holds in itself,
            // so this is a fixed-size copy, and cutting it to n only sets
            // the length. (Going through a stack copy of v stalled the
            // string's loads on that store.)
            detail::remakeShortText<kShort>(s, reinterpret_cast<const char16_t*>(p_ + 4), n);
            p_ += 4 + 2 * size_t(n);
            return;
          }
        }
      }
    }
#endif
    textOutOfLine(s);
  }
  void bytes(std::vector<uint8_t>& b);
  // The next n bytes, or null (nothing consumed, no error recorded) when
  // fewer are left: a run of numbers read with one bounds check.
  [[gnu::always_inline]] const uint8_t* take(size_t n) {
    if (size_t(end_ - p_) < n) [[unlikely]]
      return nullptr;
    const uint8_t* at = p_;
    p_ += n;
    return at;
  }
  // n bytes as they are into dst; on a short buffer dst is left alone.
  void raw(void* dst, size_t n) {
    if (size_t(end_ - p_) < n) return truncated(n);
    if (n != 0) std::memcpy(dst, p_, n);
    p_ += n;
  }
  size_t remaining() const { return size_t(end_ - p_); }
  size_t offset() const { return size_t(p_ - begin_); }
  bool ok() const { return status_.ok(); }
  const WireStatus& status() const { return status_; }
  void fail(WireError code, std::string message);

 private:
  // Inline fast path; a short buffer (or an earlier failure, which leaves
  // nothing to read) goes to the out-of-line error path.
  template <class T>
  [[gnu::always_inline]] T get() {
    if (size_t(end_ - p_) < sizeof(T)) [[unlikely]] {
      truncated(sizeof(T));
      return 0;
    }
    T v;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p_, sizeof(T));
    } else {
      v = 0;
      for (size_t i = 0; i < sizeof(T); ++i) v |= T(T(p_[i]) << (8 * i));
    }
    p_ += sizeof(T);
    return v;
  }
  void textOutOfLine(std::u16string& s);
  void truncated(size_t n);
  uint32_t countPastEnd(const uint8_t* at, uint32_t n, size_t minElementSize);
  const uint8_t* p_;
  const uint8_t* end_;
  const uint8_t* begin_;
  WireStatus status_;
};

struct FrameHead {
  uint32_t type = 0;
  int32_t result = 0;
  uint64_t cookie = 0;
  qncom_context_header context;
};

struct DecodedFrame {
  FrameHead head;
  std::unique_ptr<MsgRecord> record;  // none for type 0
};

// Appends one frame to out. A null record sends the type's record with every
// member zero or empty. Fails for a type without a record, a record of another
// type, an invalid text or a frame above maxFrameSize; out is left as it was.
WireStatus EncodeFrame(const FrameHead& head, const MsgRecord* record, std::vector<uint8_t>& out,
                       size_t maxFrameSize = kDefaultMaxFrameSize);

// Decodes exactly one whole frame, length prefix included.
WireStatus DecodeFrame(const uint8_t* data, size_t size, DecodedFrame& out, size_t maxFrameSize = kDefaultMaxFrameSize);

// Decodes a record body alone (no frame around it).
WireStatus DecodeBody(uint32_t type, const uint8_t* data, size_t size, std::unique_ptr<MsgRecord>& out);

// Cuts a byte stream into frames. After an error the stream is out of step
// and must be dropped (the connection closed).
class FrameAssembler {
 public:
  enum class Next { Frame, NeedMore, Error };

  explicit FrameAssembler(size_t maxFrameSize = kDefaultMaxFrameSize) : max_(maxFrameSize) {}
  void append(const uint8_t* data, size_t size);
  Next next(DecodedFrame& frame, WireStatus& status);
  size_t buffered() const { return buf_.size() - pos_; }

 private:
  size_t max_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  bool failed_ = false;
  WireStatus failure_;  // the first error, given again on later calls
};

}  // namespace records
