#include "records/WireCodec.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <platform/unicode.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "records/RecordImpl.h"
#include "records/Records.h"

namespace records {

namespace {

constexpr size_t kNoError = std::u16string::npos;

// What a writer makes room for at first.
constexpr size_t kFirstRoom = 256;

// The unit at i of a text held as little-endian bytes.
inline char16_t unitAt(const uint8_t* p, size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    char16_t c;
    std::memcpy(&c, p + 2 * i, 2);
    return c;
  } else {
    return char16_t(p[2 * i] | (p[2 * i + 1] << 8));
  }
}

#if defined(__SSE2__)
// Whether n little-endian units are valid UTF-16, eight units at a time: a
// high surrogate must be followed by a low one and a low one preceded by a
// high one, so the high surrogates' lanes moved on by one unit must be
// exactly the low surrogates' lanes (lanes as _mm_movemask_epi8 gives them,
// two bits a unit; a high surrogate in the last unit of a block carries into
// the next). `readable` is how many bytes from p may be read (at least
// 2 * n): the last group is read whole when it can be and the units past n
// are masked off.
// With kCopy the units are also copied to dst in the same pass (each group
// loaded once, checked and stored): n is at least 8 then, and dst has room
// for 16 bytes past the text (written over next or cut off).
template <bool kCopy>
inline bool scanUtf16Sse2(uint8_t* dst, const uint8_t* p, size_t n, size_t readable, size_t before) {
  const __m128i kind = _mm_set1_epi16(short(0xFC00));
  const __m128i high = _mm_set1_epi16(short(0xD800));
  const __m128i low = _mm_set1_epi16(short(0xDC00));
  const auto copy = [dst](size_t at, __m128i u) {
    if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), u);
  };
  unsigned carry = 0;
  size_t i = 0;
  // Most texts hold no surrogate at all, which one compare a group shows;
  // only a text with one goes through the pairing check below from its
  // start. (Its last, partial group is checked below either way.)
  {
    const __m128i anyKind = _mm_set1_epi16(short(0xF800));
    __m128i any = _mm_setzero_si128();
    size_t j = 0;
    for (; j + 8 <= n; j += 8) {
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * j));
      copy(2 * j, u);
      any = _mm_or_si128(any, _mm_cmpeq_epi16(_mm_and_si128(u, anyKind), high));
    }
    if (_mm_movemask_epi8(any) == 0) [[likely]]
      i = j;
  }
  for (; i + 8 <= n; i += 8) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    copy(2 * i, u);
    const __m128i v = _mm_and_si128(u, kind);
    const unsigned hi = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, high)));
    const unsigned lo = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, low)));
    const unsigned expected = (hi << 2) | carry;
    if ((expected & 0xFFFF) != lo) return false;
    carry = expected >> 16;
  }
  if (i == n) return carry == 0;
  const size_t rest = 2 * (n - i);  // 2 to 14 bytes
  __m128i v;
  unsigned shift = 0;
  if (readable - 2 * i >= 16) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
    copy(2 * i, v);
  } else if (kCopy || n >= 8 || before >= 16 - rest) {
    // The 16 bytes that end with the text: the last eight units overlapping
    // the ones already checked, or a short text's units with the bytes
    // before it (the last text of a frame); the lanes before the rest are
    // shifted off below. (Copying the rest into a buffer and loading it
    // whole stalls on the store.)
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * n - 16));
    copy(2 * n - 16, v);
    shift = unsigned(16 - rest);
  } else {
    alignas(16) uint8_t last[16] = {};
    std::memcpy(last, p + 2 * i, rest);
    v = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
  }
  v = _mm_and_si128(v, kind);
  const unsigned live = (1u << rest) - 1;
  const unsigned hi = (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, high))) >> shift) & live;
  const unsigned lo = (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, low))) >> shift) & live;
  // A high surrogate in the last unit points past the text: no match.
  return ((hi << 2) | carry) == lo;
}
#endif

// Index of the first unit of n little-endian units that breaks UTF-16 (an
// unpaired surrogate), or kNoError when the text is valid. Valid texts, the
// rule, are checked many units at a time; the unit-by-unit walk only finds
// where a bad one breaks.
// readable: bytes from p on that may be loaded; before: bytes before p that
// may be loaded.
inline size_t findInvalidUtf16(const uint8_t* p, size_t n, size_t readable, size_t before = 0) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    if (scanUtf16Sse2<false>(nullptr, p, n, readable, before)) [[likely]]
      return kNoError;
  }
#else
  (void)readable;
  (void)before;
#endif
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = unitAt(p, i);
    if ((c & 0xF800) != 0xD800) continue;
    if (c >= 0xDC00 || i + 1 >= n || (unitAt(p, i + 1) & 0xFC00) != 0xDC00) return i;
    ++i;
  }
  return kNoError;
}

template <class T>
T getLE(const uint8_t* p) {
  T v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof(T));
  } else {
    v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= T(p[i]) << (8 * i);
  }
  return v;
}

}  // namespace

const char* WireErrorName(WireError e) {
  switch (e) {
    case WireError::None:
      return "none";
    case WireError::Truncated:
      return "truncated";
    case WireError::CountPastEnd:
      return "count past end";
    case WireError::InvalidText:
      return "invalid text";
    case WireError::FrameTooShort:
      return "frame too short";
    case WireError::FrameTooLarge:
      return "frame too large";
    case WireError::UnknownType:
      return "unknown type";
    case WireError::TypeMismatch:
      return "type mismatch";
    case WireError::TrailingBytes:
      return "trailing bytes";
    case WireError::CountTooLarge:
      return "count too large";
  }
  return "?";
}

// ---- WireWriter ----

void WireWriter::countTooLarge(size_t n) {
  fail(WireError::CountTooLarge, "a list of " + std::to_string(n) + " elements is too long");
}

void WireWriter::grow(size_t n) {
  const size_t pos = size();
  out_.resize(std::max({pos + n, out_.size() * 2, pos + kFirstRoom}));
  attach(pos);
}

void WireWriter::textOutOfLine(const std::u16string& s) {
  const size_t n = s.size();
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    if (n > 8 && n <= UINT32_MAX && ok()) {
      // A long text is checked as it is copied; the bytes past it are
      // written over next or cut off by finish().
      const auto* units = reinterpret_cast<const uint8_t*>(s.data());
      uint8_t* p = room(4 + 2 * n + 16);
      cur_ -= 16;
      if (scanUtf16Sse2<true>(p + 4, units, n, (s.capacity() + 1) * 2, 0)) [[likely]] {
        putAt(p, uint32_t(n));
        return;
      }
      cur_ = p;  // the text is not sent; the index of the bad unit is found below
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const auto* units = reinterpret_cast<const uint8_t*>(s.data());
    // The string's storage (its capacity and the terminator) may be read.
    const size_t bad = findInvalidUtf16(units, n, (s.capacity() + 1) * 2);
    if (bad != kNoError) {
      fail(WireError::InvalidText, "text has an unpaired surrogate at unit " + std::to_string(bad));
      return;
    }
    count(n);
    if (!ok()) return;
    if (n <= 8) {
      // A short text's storage holds at least 16 bytes (seven units and the
      // terminator): moved as one fixed block, the bytes past the text are
      // written over next or cut off by finish().
      std::memcpy(room(16), units, 16);
      cur_ -= 16 - n * 2;
    } else {
      raw(units, n * 2);
    }
  } else {
    std::vector<uint8_t> le(n * 2);
    for (size_t i = 0; i < n; ++i) {
      le[2 * i] = uint8_t(s[i]);
      le[2 * i + 1] = uint8_t(s[i] >> 8);
    }
    const size_t bad = findInvalidUtf16(le.data(), n, le.size());
    if (bad != kNoError) {
      fail(WireError::InvalidText, "text has an unpaired surrogate at unit " + std::to_string(bad));
      return;
    }
    count(n);
    if (!ok()) return;
    raw(le.data(), le.size());
  }
}

void WireWriter::bytes(const std::vector<uint8_t>& b) {
  count(b.size());
  if (!ok()) return;
  if (!b.empty()) std::memcpy(room(b.size()), b.data(), b.size());
}

void WireWriter::fail(WireError code, std::string message) {
  if (status_.ok()) status_ = WireStatus{code, std::move(message)};
}

namespace detail {

bool putLongText(uint8_t* p, const std::u16string& s) {
  const size_t n = s.size();
  const auto* units = reinterpret_cast<const uint8_t*>(s.data());
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    // The string's storage (its capacity and the terminator) may be read.
    if (n >= 8) return scanUtf16Sse2<true>(p, units, n, (s.capacity() + 1) * 2, 0);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, units, 2 * n);
    return findInvalidUtf16(units, n, (s.capacity() + 1) * 2) == kNoError;
  } else {
    for (size_t i = 0; i < n; ++i) detail::storeNumber(p + 2 * i, uint16_t(s[i]));
    return findInvalidUtf16(p, n, 2 * n) == kNoError;
  }
}

}  // namespace detail

// ---- WireReader ----

void WireReader::fail(WireError code, std::string message) {
  if (status_.ok()) status_ = WireStatus{code, std::move(message)};
  p_ = end_;
}

void WireReader::truncated(size_t n) {
  if (!ok()) return;
  fail(WireError::Truncated, "a " + std::to_string(n) + "-byte value at offset " + std::to_string(offset()) +
                                 " runs past the end (" + std::to_string(remaining()) + " bytes left)");
}

uint32_t WireReader::countPastEnd(const uint8_t* at, uint32_t n, size_t minElementSize) {
  if (!ok()) return 0;
  fail(WireError::CountPastEnd, "count " + std::to_string(n) + " at offset " + std::to_string(size_t(at - begin_)) +
                                    " needs at least " + std::to_string(uint64_t(n) * minElementSize) + " bytes, " +
                                    std::to_string(remaining()) + " left");
  return 0;
}

void WireReader::textOutOfLine(std::u16string& s) {
  const size_t at = offset();
  const uint32_t n = count(2);
  if (n == 0) {  // also after a failure, which leaves nothing to read
    s.clear();
    return;
  }
  const size_t bytes = size_t(n) * 2;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    if (n <= 7 && at + 4 + bytes >= 16) {
      // A short text too near the end of the body for the inline path's
      // 16-byte load (the last member of most records): the 16 bytes that
      // end with it are read instead, moved down to its first unit, and
      // stored whole, so that the string's own loads of them are served
      // from that one store.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + bytes - 16));
      switch (n) {
        case 1:
          v = _mm_srli_si128(v, 14);
          break;
        case 2:
          v = _mm_srli_si128(v, 12);
          break;
        case 3:
          v = _mm_srli_si128(v, 10);
          break;
        case 4:
          v = _mm_srli_si128(v, 8);
          break;
        case 5:
          v = _mm_srli_si128(v, 6);
          break;
        case 6:
          v = _mm_srli_si128(v, 4);
          break;
        default:
          v = _mm_srli_si128(v, 2);
          break;
      }
      if (detail::validShortUtf16(v, n)) [[likely]] {
        alignas(16) char16_t units[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(units), v);
        detail::remakeShortText<7>(s, units, n);
        p_ += bytes;
        return;
      }
    }
    if (n >= 8) {
      // Checked as it is copied into the string's fresh storage, in one pass
      // (at any alignment). Only the text's own bytes are read, so the last
      // group overlaps the one before it and nothing is written past the
      // text. A fresh record's strings are empty: a string made whole and
      // taken is the lighter path to a block of their own.
      if (s.empty())
        s = std::u16string(n, u'\0');
      else
        s.assign(n, u'\0');
      if (scanUtf16Sse2<true>(reinterpret_cast<uint8_t*>(s.data()), p_, n, bytes, 0)) [[likely]] {
        p_ += bytes;
        return;
      }
      s.clear();  // the index of the bad unit is found below
    }
  }
#endif
  // Checked on the wire bytes, so a bad text costs no allocation.
  const size_t bad = findInvalidUtf16(p_, n, remaining(), offset());
  if (bad != kNoError) {
    s.clear();
    fail(WireError::InvalidText,
         "text at offset " + std::to_string(at) + " has an unpaired surrogate at unit " + std::to_string(bad));
    return;
  }
  if constexpr (std::endian::native == std::endian::little) {
    if (n == 1) {
      s.assign(1, unitAt(p_, 0));
    } else if ((reinterpret_cast<uintptr_t>(p_) & 1) == 0) {
      // Aligned units are copied (as bytes) straight into the string. A
      // fresh record's strings are empty: a string made from the units and
      // taken whole is the lighter path to a block of their own.
      const auto* units = reinterpret_cast<const char16_t*>(p_);
      if (s.empty())
        s = std::u16string(units, n);
      else
        s.assign(units, n);
    } else {
      // The wire may put a text at an odd byte: a short one goes through an
      // aligned buffer, a long one is copied into the string's own storage
      // (its zero fill is small beside the copy).
      constexpr size_t kShort = 64;
      if (n <= kShort) {
        char16_t buf[kShort];
        if (n <= 8 && remaining() >= 16)
          std::memcpy(buf, p_, 16);  // one fixed-size move for a short text
        else
          std::memcpy(buf, p_, bytes);
        if (s.empty())
          s.append(buf, n);
        else
          s.assign(buf, n);
      } else {
        s.resize(n);
        std::memcpy(s.data(), p_, bytes);
      }
    }
  } else {
    s.resize(n);
    for (uint32_t i = 0; i < n; ++i) s[i] = unitAt(p_, i);
  }
  p_ += bytes;
}

void WireReader::bytes(std::vector<uint8_t>& b) {
  b.clear();
  const uint32_t n = count(1);
  if (!ok() || n == 0) return;
  b.assign(p_, p_ + n);
  p_ += n;
}

// ---- Frames ----

namespace {

[[gnu::noinline, gnu::cold]] WireStatus unknownType(uint32_t type) {
  return {WireError::UnknownType, "no record is known for type " + std::to_string(type)};
}

[[gnu::noinline, gnu::cold]] WireStatus typeMismatch(uint32_t type, const MsgRecord* record) {
  if (type == E_MSG_NONE_REQ) return {WireError::TypeMismatch, "type 0 carries no record"};
  return {WireError::TypeMismatch,
          "a record of type " + std::to_string(record->msgType()) + " cannot be sent as type " + std::to_string(type)};
}

[[gnu::noinline, gnu::cold]] WireStatus frameTooLarge(size_t length, size_t maxFrameSize) {
  return {WireError::FrameTooLarge,
          "frame of " + std::to_string(length) + " bytes is above the maximum of " + std::to_string(maxFrameSize)};
}

}  // namespace

WireStatus EncodeFrame(const FrameHead& head, const MsgRecord* record, std::vector<uint8_t>& out, size_t maxFrameSize) {
  std::unique_ptr<MsgRecord> blank;
  if (head.type != E_MSG_NONE_REQ) {
    const RecordTypeInfo* info = FindRecordType(head.type);
    if (!info) [[unlikely]]
      return unknownType(head.type);
    if (!record) {
      blank = info->create();
      record = blank.get();
    } else if (record->msgType() != head.type) [[unlikely]] {
      return typeMismatch(head.type, record);
    }
  } else if (record) {
    return typeMismatch(head.type, record);
  }

  const size_t start = out.size();
  // Most records are sized first and then written in one pass with no room
  // check per value. One that cannot be sent (or offers no size pass) goes
  // through the writer, which tells the error; so does a frame above the
  // maximum, so that an invalid text in it is still the error told.
  const size_t body = record ? record->wireSize() : 0;
  if (body != MsgRecord::kNoWireSize && body <= maxFrameSize - std::min(maxFrameSize, kFrameHeaderSize)) [[likely]] {
    const size_t length = kFrameHeaderSize + body;
    // 16 bytes of room past the frame for the write pass, cut off below.
    out.resize(start + kFramePrefixSize + length + 16);
    uint8_t* at = out.data() + start;
    detail::storeNumber(at, uint32_t(length));
    detail::storeNumber(at + 4, head.type);
    detail::storeNumber(at + 8, uint32_t(head.result));
    detail::storeNumber(at + 12, head.cookie);
    detail::storeNumber(at + 20, head.context.tag);
    detail::storeNumber(at + 22, head.context.reserved);
    detail::storeNumber(at + 24, head.context.value);
    uint8_t* const bodyAt = at + kFramePrefixSize + kFrameHeaderSize;
    uint8_t* const end = record ? record->encodeTo(bodyAt) : bodyAt;
    // The two passes agree by construction (and by test). A write pass that
    // ran past the size may have written past the buffer too: not let go
    // on. One that fell short wrote nothing it should not have: the writer
    // below makes the frame instead.
    if (end && end > bodyAt + body) [[unlikely]]
      std::abort();
    if (end == bodyAt + body) [[likely]] {
      out.erase(out.end() - 16, out.end());  // the room past the frame
      return {};
    }
    out.resize(start);  // an invalid text (the writer below tells which), or a short write
  }
  WireStatus status;
  {
    WireWriter w(out);
    w.frameHead(head.type, uint32_t(head.result), head.cookie, head.context);  // the length is filled in below
    if (record) record->encode(w);
    if (!w.ok()) [[unlikely]]
      status = w.takeStatus();
  }  // the writer gives out its final size here
  if (!status.ok()) [[unlikely]] {
    out.resize(start);
    return status;
  }
  const size_t length = out.size() - start - kFramePrefixSize;
  if (length > maxFrameSize) [[unlikely]] {
    out.resize(start);
    return frameTooLarge(length, maxFrameSize);
  }
  const uint32_t len32 = uint32_t(length);
  uint8_t* at = out.data() + start;
  for (size_t i = 0; i < 4; ++i) at[i] = uint8_t(len32 >> (8 * i));
  return {};
}

namespace {

// The error paths build their messages out of line, so the decoding path
// stays short.
[[gnu::noinline, gnu::cold]] WireStatus bodyError(const RecordTypeInfo& info, const WireReader& r) {
  if (!r.ok()) {
    WireStatus s = r.status();
    s.message = std::string(info.recordName) + ": " + s.message;
    return s;
  }
  return {WireError::TrailingBytes,
          std::string(info.recordName) + ": " + std::to_string(r.remaining()) + " bytes left after the record"};
}

[[gnu::noinline, gnu::cold]] WireStatus frameError(const uint8_t* data, size_t size, size_t maxFrameSize) {
  if (size < kFramePrefixSize) return {WireError::Truncated, "no room for the frame's length"};
  const uint32_t length = getLE<uint32_t>(data);
  const size_t follow = size - kFramePrefixSize;
  if (length < kFrameHeaderSize) {
    return {WireError::FrameTooShort, "frame length " + std::to_string(length) + " is below the " +
                                          std::to_string(kFrameHeaderSize) + "-byte header"};
  }
  if (length > maxFrameSize) {
    return {WireError::FrameTooLarge,
            "frame length " + std::to_string(length) + " is above the maximum of " + std::to_string(maxFrameSize)};
  }
  if (follow < length) {
    return {WireError::Truncated,
            "frame length " + std::to_string(length) + " but only " + std::to_string(follow) + " bytes follow"};
  }
  return {WireError::TrailingBytes, std::to_string(follow - length) + " bytes follow the frame"};
}

// A record body of a type other than 0, decoded into out (empty on entry):
// one lookup, the record made in its own arena, the body used up exactly.
[[gnu::always_inline]] inline WireStatus decodeRecord(uint32_t type, const uint8_t* data, size_t size,
                                                      std::unique_ptr<MsgRecord>& out) {
  const RecordTypeInfo* info = FindRecordType(type);
  if (!info) [[unlikely]]
    return unknownType(type);
  // The record and its lists share a few blocks sized from the body.
  RecordArena arena(size + 256);
  std::unique_ptr<MsgRecord> record = info->create();
  WireReader r(data, size);
  record->decode(r);
  if (!r.ok() || r.remaining() != 0) [[unlikely]]
    return bodyError(*info, r);
  out = std::move(record);
  return {};
}

}  // namespace

WireStatus DecodeBody(uint32_t type, const uint8_t* data, size_t size, std::unique_ptr<MsgRecord>& out) {
  out.reset();
  if (type == E_MSG_NONE_REQ) {
    if (size != 0) {
      return {WireError::TrailingBytes, "type 0 carries no record but has " + std::to_string(size) + " body bytes"};
    }
    return {};
  }
  return decodeRecord(type, data, size, out);
}

WireStatus DecodeFrame(const uint8_t* data, size_t size, DecodedFrame& out, size_t maxFrameSize) {
  out.record.reset();
  out.head = FrameHead{};
  // The length must be there, fit the header and the maximum and match the
  // bytes given exactly; the message for each case is built out of line.
  if (size < kFramePrefixSize + kFrameHeaderSize) [[unlikely]]
    return frameError(data, size, maxFrameSize);
  const uint32_t length = getLE<uint32_t>(data);
  if (length < kFrameHeaderSize || length > maxFrameSize || size - kFramePrefixSize != length) [[unlikely]]
    return frameError(data, size, maxFrameSize);
  FrameHead& h = out.head;
  h.type = getLE<uint32_t>(data + 4);
  h.result = int32_t(getLE<uint32_t>(data + 8));
  h.cookie = getLE<uint64_t>(data + 12);
  h.context.tag = getLE<uint16_t>(data + 20);
  h.context.reserved = getLE<uint16_t>(data + 22);
  h.context.value = getLE<uint32_t>(data + 24);
  const uint8_t* body = data + kFramePrefixSize + kFrameHeaderSize;
  const size_t bodySize = length - kFrameHeaderSize;
  if (h.type == E_MSG_NONE_REQ) return DecodeBody(h.type, body, bodySize, out.record);
  return decodeRecord(h.type, body, bodySize, out.record);
}

void FrameAssembler::append(const uint8_t* data, size_t size) {
  if (failed_) return;
  // Drop what was consumed before growing the buffer further.
  if (pos_ > 0 && (pos_ == buf_.size() || pos_ >= 64 * 1024)) {
    buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(pos_));
    pos_ = 0;
  }
  buf_.insert(buf_.end(), data, data + size);
}

FrameAssembler::Next FrameAssembler::next(DecodedFrame& frame, WireStatus& status) {
  if (failed_) {
    status = failure_;
    return Next::Error;
  }
  const size_t avail = buf_.size() - pos_;
  if (avail < kFramePrefixSize) return Next::NeedMore;
  const uint8_t* p = buf_.data() + pos_;
  const uint32_t length = getLE<uint32_t>(p);
  // Check the length before waiting for the body, so a forged length
  // neither makes us buffer without end nor wait forever.
  if (length < kFrameHeaderSize || length > max_) {
    status = DecodeFrame(p, kFramePrefixSize, frame, max_);
    failed_ = true;
    failure_ = status;
    return Next::Error;
  }
  if (avail - kFramePrefixSize < length) return Next::NeedMore;
  const size_t total = kFramePrefixSize + length;
  status = DecodeFrame(p, total, frame, max_);
  pos_ += total;
  if (!status.ok()) {
    failed_ = true;
    failure_ = status;
    return Next::Error;
  }
  return Next::Frame;
}

// ---- Printing ----

namespace detail {

void describeText(std::string& out, const std::u16string& s) {
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      out += "\\x";
      platform::AppendHexByte(out, uint8_t(c));
    } else if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  out += '"';
}

void describeBytes(std::string& out, const std::vector<uint8_t>& b) {
  out += "0x";
  for (uint8_t c : b) platform::AppendHexByte(out, c);
}

bool isSecretField(std::string_view name) {
  for (std::string_view secret : {"igest", "sessionKey", "keyBlock"}) {
    if (name.find(secret) != std::string_view::npos) return true;
  }
  return false;
}

std::string_view FieldNames::next() {
  while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == ',')) rest_.remove_prefix(1);
  size_t end = rest_.find(',');
  std::string_view name = rest_.substr(0, end);
  rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name.empty() ? std::string_view("?") : name;
}

}  // namespace detail

}  // namespace records
