#include "records/WireCodec.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <platform/unicode.h>

#include "records/RecordImpl.h"
#include "records/Records.h"

namespace records {

namespace {

// True when a text holds no surrogate at all, the common case; written so the
// compiler can check many units at a time.
bool hasNoSurrogate(const char16_t* s, size_t n) {
  unsigned seen = 0;
  for (size_t i = 0; i < n; ++i) seen |= unsigned((s[i] & 0xF800) == 0xD800);
  return seen == 0;
}

// Index of the first unit that breaks UTF-16 (an unpaired surrogate), or
// npos when the text is valid.
size_t findInvalidUtf16(const char16_t* s, size_t n) {
  if (hasNoSurrogate(s, n)) return std::u16string::npos;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return i;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return i;
    }
  }
  return std::u16string::npos;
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

void WireWriter::count(size_t n) {
  if (n > UINT32_MAX) {
    fail(WireError::CountTooLarge, "a list of " + std::to_string(n) + " elements is too long");
    return;
  }
  u32(uint32_t(n));
}

void WireWriter::grow(size_t n) { out_.resize(std::max({pos_ + n, out_.size() * 2, pos_ + 256})); }

void WireWriter::text(const std::u16string& s) {
  const size_t bad = findInvalidUtf16(s.data(), s.size());
  if (bad != std::u16string::npos) {
    fail(WireError::InvalidText, "text has an unpaired surrogate at unit " + std::to_string(bad));
    return;
  }
  count(s.size());
  if (!ok()) return;
  uint8_t* p = room(s.size() * 2);
  if constexpr (std::endian::native == std::endian::little) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size() * 2);
  } else {
    for (size_t i = 0; i < s.size(); ++i) {
      p[2 * i] = uint8_t(s[i]);
      p[2 * i + 1] = uint8_t(s[i] >> 8);
    }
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

void WireReader::text(std::u16string& s) {
  s.clear();
  const size_t at = offset();
  const uint32_t n = count(2);
  if (!ok() || n == 0) return;
  s.resize(n);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(s.data(), p_, size_t(n) * 2);
  } else {
    for (uint32_t i = 0; i < n; ++i) s[i] = char16_t(p_[2 * i] | (p_[2 * i + 1] << 8));
  }
  p_ += size_t(n) * 2;
  const size_t bad = findInvalidUtf16(s.data(), s.size());
  if (bad != std::u16string::npos) {
    s.clear();
    fail(WireError::InvalidText,
         "text at offset " + std::to_string(at) + " has an unpaired surrogate at unit " + std::to_string(bad));
  }
}

void WireReader::bytes(std::vector<uint8_t>& b) {
  b.clear();
  const uint32_t n = count(1);
  if (!ok() || n == 0) return;
  b.assign(p_, p_ + n);
  p_ += n;
}

// ---- Frames ----

WireStatus EncodeFrame(const FrameHead& head, const MsgRecord* record, std::vector<uint8_t>& out, size_t maxFrameSize) {
  std::unique_ptr<MsgRecord> blank;
  if (head.type != E_MSG_NONE_REQ) {
    const RecordTypeInfo* info = FindRecordType(head.type);
    if (!info) {
      return {WireError::UnknownType, "no record is known for type " + std::to_string(head.type)};
    }
    if (record && record->msgType() != head.type) {
      return {WireError::TypeMismatch, "a record of type " + std::to_string(record->msgType()) +
                                           " cannot be sent as type " + std::to_string(head.type)};
    }
    if (!record) {
      blank = info->create();
      record = blank.get();
    }
  } else if (record) {
    return {WireError::TypeMismatch, "type 0 carries no record"};
  }

  const size_t start = out.size();
  WireStatus status;
  {
    WireWriter w(out);
    w.u32(0);  // length, filled in below
    w.u32(head.type);
    w.u32(uint32_t(head.result));
    w.u64(head.cookie);
    w.u16(head.context.tag);
    w.u16(head.context.reserved);
    w.u32(head.context.value);
    if (record) record->encode(w);
    status = w.status();
  }  // the writer gives out its final size here
  if (!status.ok()) {
    out.resize(start);
    return status;
  }
  const size_t length = out.size() - start - kFramePrefixSize;
  if (length > maxFrameSize) {
    out.resize(start);
    return {WireError::FrameTooLarge,
            "frame of " + std::to_string(length) + " bytes is above the maximum of " + std::to_string(maxFrameSize)};
  }
  const uint32_t len32 = uint32_t(length);
  for (size_t i = 0; i < 4; ++i) out[start + i] = uint8_t(len32 >> (8 * i));
  return {};
}

WireStatus DecodeBody(uint32_t type, const uint8_t* data, size_t size, std::unique_ptr<MsgRecord>& out) {
  out.reset();
  if (type == E_MSG_NONE_REQ) {
    if (size != 0) {
      return {WireError::TrailingBytes, "type 0 carries no record but has " + std::to_string(size) + " body bytes"};
    }
    return {};
  }
  const RecordTypeInfo* info = FindRecordType(type);
  if (!info) return {WireError::UnknownType, "no record is known for type " + std::to_string(type)};
  auto record = info->create();
  WireReader r(data, size);
  record->decode(r);
  if (!r.ok()) {
    WireStatus s = r.status();
    s.message = std::string(info->recordName) + ": " + s.message;
    return s;
  }
  if (r.remaining() != 0) {
    return {WireError::TrailingBytes,
            std::string(info->recordName) + ": " + std::to_string(r.remaining()) + " bytes left after the record"};
  }
  out = std::move(record);
  return {};
}

WireStatus DecodeFrame(const uint8_t* data, size_t size, DecodedFrame& out, size_t maxFrameSize) {
  out = DecodedFrame{};
  WireReader r(data, size);
  const uint32_t length = r.u32();
  if (!r.ok()) return {WireError::Truncated, "no room for the frame's length"};
  if (length < kFrameHeaderSize) {
    return {WireError::FrameTooShort, "frame length " + std::to_string(length) + " is below the " +
                                          std::to_string(kFrameHeaderSize) + "-byte header"};
  }
  if (length > maxFrameSize) {
    return {WireError::FrameTooLarge,
            "frame length " + std::to_string(length) + " is above the maximum of " + std::to_string(maxFrameSize)};
  }
  if (r.remaining() < length) {
    return {WireError::Truncated,
            "frame length " + std::to_string(length) + " but only " + std::to_string(r.remaining()) + " bytes follow"};
  }
  if (r.remaining() > length) {
    return {WireError::TrailingBytes, std::to_string(r.remaining() - length) + " bytes follow the frame"};
  }
  FrameHead& h = out.head;
  h.type = r.u32();
  h.result = int32_t(r.u32());
  h.cookie = r.u64();
  h.context.tag = r.u16();
  h.context.reserved = r.u16();
  h.context.value = r.u32();
  return DecodeBody(h.type, data + kFramePrefixSize + kFrameHeaderSize, length - kFrameHeaderSize, out.record);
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
