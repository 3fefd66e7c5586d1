/*
 * Text conversions that keep no state between calls: between encodings, into forms fit for logs,
 * HTML and JSON, and out of query strings and digits. The escaping loops go byte by byte, which
 * suits UTF-8 because every byte of a multi-byte character is 0x80 or above and never equals an
 * ASCII sign. queryValue returns its value still encoded, so percentDecoded belongs after it:
 * decoding first could turn a "%26" into a separator.
 */
#include "Text.h"

#include <cctype>
#include <charconv>

#include <QString>

#include <iconv.h>

namespace svc {

std::u16string utf16(const std::string& utf8Text) {
  return QString::fromUtf8(utf8Text.data(), static_cast<qsizetype>(utf8Text.size())).toStdU16String();
}

std::string utf8(const std::u16string& text) { return QString::fromStdU16String(text).toUtf8().toStdString(); }

// With max 2, "aé" (61 C3 A9) would be cut before A9, a continuation byte, so end steps back to 1
// and the result is "a…".
std::string clip(const std::string& utf8Text, std::size_t max) {
  std::size_t end = utf8Text.size();
  if (end > max) {
    end = max;
    while (end > 0 && (static_cast<unsigned char>(utf8Text[end]) & 0xC0) == 0x80) --end;
  }
  std::string out = utf8Text.substr(0, end);
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, and every
  // non-ASCII character would turn into '?'.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // no control characters from a peer in the log
  return end < utf8Text.size() ? out + "…" : out;
}

std::string expandWeb(const std::string& text, const std::string& webDomain) {
  static const std::string kToken = "{web}";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kToken); at != std::string::npos; at = text.find(kToken, from)) {
    out.append(text, from, at - from);
    out += "http://" + webDomain;
    // The search goes on in the source text after the token, so a "{web}" inside webDomain is not
    // expanded again and the loop ends.
    from = at + kToken.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::string scriptSafeJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

std::string htmlEscaped(const std::string& utf8Text) {
  std::string out;
  out.reserve(utf8Text.size());
  for (char c : utf8Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string queryValue(const std::string& query, const std::string& key) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    // The match is anchored at the item's start, so "idx" does not match "myidx=5". The first
    // match wins, and "idx=" gives the same empty result as an absent key.
    if (item.rfind(key + "=", 0) == 0) return item.substr(key.size() + 1);
    start = end + 1;
  }
  return {};
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // Skips the two digits, with the loop's own step passing the '%'. "%2B+" becomes "+ ", as a
      // decoded plus is not read again.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::optional<std::string> convertCodePage(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = text;
  // Room for four output bytes per input byte; a result that needs more makes iconv fail, and the
  // caller gets nothing rather than a cut text.
  std::string out(in.size() * 4 + 4, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::string noticeItemText(std::string text) {
  for (char& c : text)
    if (c == ';' || c == '=') c = ' ';
  return text;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character that does not fit, so "12a" fails on the end check,
  // while overflow is reported in error. Leading blanks and a '+' are refused too.
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace svc
