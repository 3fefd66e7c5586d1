/*
 * Converts, searches, escapes and digests texts without keeping state between calls. Code-page
 * work is left to the platform's functions, and the CString overloads pass their inner string to
 * the std::wstring versions. The HTML and URL functions build a fresh string while walking the
 * input, so what they have written is not scanned again. Md5Hex is a thin layer over Md5String,
 * while Md5File feeds the file to the hash itself.
 */
#include "util/TextUtil.h"

#include <platform/codepage.h>
#include <platform/cstring.h>
#include <platform/guid.h>
#include <platform/path.h>
#include <platform/unicode.h>

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwctype>

namespace {

// The bytes of a text's storage up to its first zero byte.
std::string_view StorageBytes(const std::wstring& text) {
  const char* bytes = reinterpret_cast<const char*>(text.data());
  // The storage may hold no zero byte at all, so the scan is bounded by its full size in bytes.
  // The view points into the text and is valid only while that text is unchanged.
  return std::string_view(bytes, strnlen(bytes, text.size() * sizeof(wchar_t)));
}

bool StartsWithAt(std::wstring_view text, size_t at, std::wstring_view what) {
  // compare cuts the range at the end of the text, so a remainder shorter than what is simply
  // unequal. A position beyond the end would throw.
  return text.compare(at, what.size(), what) == 0;
}

}  // namespace

std::wstring AnsiToWide(const std::string& ansi) { return platform::Decode(CP_ACP, ansi); }

std::string WideToAnsi(const std::wstring& text) { return platform::Encode(CP_ACP, text); }

// The view reads the text's own storage, so the conversion has to be complete before the
// assignment replaces it.
void AnsiBytesToWide(std::wstring& text) { text = platform::Decode(CP_ACP, StorageBytes(text)); }

void AnsiBytesToWide(CString& text) { AnsiBytesToWide(text.str()); }

void Utf8BytesToWide(std::wstring& text) { text = platform::Decode(CP_UTF8, StorageBytes(text)); }

void Utf8BytesToWide(CString& text) { Utf8BytesToWide(text.str()); }

bool IsPlainTextBytes(std::string_view bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
  // The whole text must be valid in one of the two encodings; a mixture that is valid in neither
  // as a whole is refused.
  return platform::IsValidUtf8(bytes) || platform::DecodeStrict(CP_GBK, bytes).has_value();
}

bool IsDigitRange(const std::wstring& text, int from, int to) {
  // The order of the tests matters: once from is known not to be negative and to is not below it,
  // the cast of to cannot wrap. An empty text fails here too.
  if (to < from || from < 0 || size_t(to) >= text.size()) return false;
  for (int i = from; i <= to; ++i)
    if (text[size_t(i)] < L'0' || text[size_t(i)] > L'9') return false;
  return true;
}

std::wstring GetParamValue(const std::wstring& text, const std::wstring& key) {
  if (text.empty() || key.empty()) return {};
  // The key is matched literally, so it has to include its own "=": in "a=1;b=2" the key "b="
  // gives "2", while "b" gives "=2".
  const size_t at = text.find(key);
  if (at == std::wstring_view::npos) return {};
  const size_t begin = at + key.size();
  const size_t end = text.find(L';', at);
  return text.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
}

bool GetValueBetween(const std::wstring& text, const std::wstring& startMark, const std::wstring& endMark,
                     std::wstring& out) {
  if (text.empty() || startMark.empty() || endMark.empty()) return false;
  const size_t start = text.find(startMark);
  if (start == std::wstring_view::npos) return false;
  // Searching behind the start mark lets both marks be the same text: "|a|" with "|" twice gives
  // "a".
  const size_t end = text.find(endMark, start + startMark.size());
  if (end == std::wstring_view::npos) return false;
  const size_t begin = start + startMark.size();
  out = text.substr(begin, end - begin);
  return true;
}

bool GetValueBetween(const std::wstring& text, const std::wstring& startMark, const std::wstring& endMark,
                     CString& out) {
  return GetValueBetween(text, startMark, endMark, out.str());
}

bool EqualsHtmlTag(const std::wstring& text) { return text == L"<html>"; }

wchar_t* StripExtension(const wchar_t* path, wchar_t* out) {
  if (!path || !out) return nullptr;
  const wchar_t* dot = std::wcsrchr(path, L'.');
  if (!dot) return out;
  const size_t length = size_t(dot - path);
  // At most MAX_PATH - 1 characters are copied, which leaves the last place of a zero-filled
  // buffer as the terminator.
  if (length >= MAX_PATH) return nullptr;
  std::wmemcpy(out, path, length);
  return out;
}

std::wstring FormatWString(const wchar_t* format, ...) {
  if (!format) return {};
  va_list args;
  va_start(args, format);
  std::wstring text = platform::FormatV(format, args);
  va_end(args);
  return text;
}

std::wstring HtmlEscape(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 4);
  for (wchar_t c : text) {
    switch (c) {
      case L'`':
      case L'\'':
        // Two characters share this replacement, so the way back is not exact: "it's" returns from
        // HtmlUnescape as "it`s".
        out += L'\u00B7';
        break;
      case L'&':
        out += L"&amp;";
        break;
      case L' ':
        out += L"&nbsp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\u00D7':
        out += L"&times;";
        break;
      case L'\u00F7':
        out += L"&divide;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

std::wstring HtmlUnescape(const std::wstring& whole) {
  const std::wstring_view text = whole;
  struct Entity {
    std::wstring_view name;
    wchar_t c;
  };
  // "&amp" without its semicolon comes last: it is the older form of "&amp;".
  static constexpr Entity kEntities[] = {
      {L"&amp;", L'&'},  {L"&nbsp;", L' '},       {L"&lt;", L'<'},          {L"&gt;", L'>'},
      {L"&quot;", L'"'}, {L"&times;", L'\u00D7'}, {L"&divide;", L'\u00F7'}, {L"&amp", L'&'},
  };
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const wchar_t c = text[i];
    if (c == L'\u00B7') {
      out += L'`';
      ++i;
      continue;
    }
    if (c == L'&') {
      bool matched = false;
      // The first match wins. If "&amp" were tried before "&amp;", the semicolon would be left
      // over and "&amp;" would become "&;".
      for (const Entity& e : kEntities) {
        if (StartsWithAt(text, i, e.name)) {
          out += e.c;
          i += e.name.size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    // An "&" that starts no known entity also ends up here, so "&copy;" passes through unchanged.
    out += c;
    ++i;
  }
  return out;
}

std::string UrlEncode(const std::string& ansi) {
  const std::string utf8 = platform::ToUtf8(platform::Decode(CP_ACP, ansi));
  std::string out;
  // Three characters per byte is the worst case, so the appends below need no reallocation.
  out.reserve(utf8.size() * 3);
  for (unsigned char c : utf8) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      out += char(c);
    } else if (c == ' ' || (c >= '\t' && c <= '\r')) {
      out += '+';
    } else {
      out += '%';
      platform::AppendHexByte(out, c, true);
    }
  }
  return out;
}

std::wstring FileUrlOf(const std::wstring& path) {
  std::wstring p = path;
  std::replace(p.begin(), p.end(), L'\\', L'/');
  const std::size_t start = p.find_first_not_of(L'/');
  const std::string utf8 = platform::ToUtf8(start == std::wstring::npos ? std::wstring() : p.substr(start));
  std::string out = "file:///";
  out.reserve(out.size() + utf8.size() * 3);
  for (unsigned char c : utf8) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/' || c == ':') {
      out += char(c);
    } else {
      out += '%';
      platform::AppendHexByte(out, c, true);
    }
  }
  // Only ASCII characters were appended, so widening them one by one is exact.
  return std::wstring(out.begin(), out.end());
}

// The result is the raw bytes with no code-page step, so text from UrlEncode comes back as UTF-8,
// not in code page 936.
std::string UrlDecode(const std::string& text) {
  // Leaves v alone when the digit is invalid, so the caller's starting value stands.
  auto hex = [](char c, int& v) {
    const int value = platform::HexValue(c);
    if (value >= 0) v = value;
    return value >= 0;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size()) {
      // Both characters are consumed even when invalid: "%G1" gives 0xF1 and "%4G" gives 0xFF.
      int high = 0xF, low = 0;
      hex(text[i + 1], high);
      out += hex(text[i + 2], low) ? char((high << 4) | low) : char(0xFF);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void Md5String(const void* bytes, size_t length, char* hexText, uint8_t* digest) {
  // Null bytes count as length 0, which yields the digest of empty input.
  const QByteArray sum = QCryptographicHash::hash(
      QByteArrayView(static_cast<const char*>(bytes), qsizetype(bytes ? length : 0)), QCryptographicHash::Md5);
  if (digest) std::memcpy(digest, sum.constData(), 16);
  // The caller's buffer needs 33 bytes: 32 digits and the zero.
  if (hexText) {
    const QByteArray hex = sum.toHex();
    std::memcpy(hexText, hex.constData(), 32);
    hexText[32] = '\0';
  }
}

std::string Md5Hex(std::string_view bytes) {
  char hex[33];
  Md5String(bytes.data(), bytes.size(), hex, nullptr);
  return hex;
}

std::wstring Md5File(const std::wstring& path) {
  QFile file(platform::NativeQPath(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Md5);
  // Reads the open file to its end; a read error gives an empty result instead of the digest of a
  // part.
  if (!hash.addData(&file)) return {};
  return platform::FromUtf8(hash.result().toHex().toStdString());
}

std::wstring NewGuidString() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return {};
  // The field widths add up to 32 digits, 34 characters with the braces.
  return platform::Format(L"{%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                          guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                          guid.Data4[6], guid.Data4[7]);
}
