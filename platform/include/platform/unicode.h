// Code-unit conversions and hexadecimal digits that need nothing but the
// standard library, so that the transport and the record codec (which stand
// apart from the rest of the layer) use the same ones as the client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// UTF-16 <-> wide (UTF-32). Lone surrogates and values beyond U+10FFFF
// become U+FFFD, so the result always encodes.
inline std::u16string ToU16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = static_cast<uint32_t>(wc);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Writes the wide form of `text` to `out` (room for text.size() characters;
// the wide form is never longer) and returns its length.
inline size_t FromU16(std::u16string_view text, wchar_t* out) {
  wchar_t* p = out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      *p++ = static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      *p++ = L'\xFFFD';
    } else {
      *p++ = static_cast<wchar_t>(c);
    }
  }
  return static_cast<size_t>(p - out);
}

inline std::wstring FromU16(std::u16string_view text) {
  std::wstring out(text.size(), L'\0');
  out.resize(FromU16(text, out.data()));
  return out;
}

// The hexadecimal digit of a value 0..15.
inline char HexDigit(unsigned value, bool upper = false) {
  return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

// Two digits for a byte, high digit first.
inline void AppendHexByte(std::string& out, uint8_t byte, bool upper = false) {
  out += HexDigit(byte >> 4, upper);
  out += HexDigit(byte, upper);
}

// The value of a hexadecimal digit (either case); -1 for any other character.
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace platform
