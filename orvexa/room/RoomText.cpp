/*
 * Turns outside text into HTML pieces and numbers for the room's lines. A notice value is split
 * once, when NoticeItems is built; its readers then look names up in the kept pairs, with Escaped
 * and the number readers going through Text. An absent item therefore reads as empty text or 0, so
 * a caller that must tell absent from empty asks Has.
 */
#include "room/RoomText.h"

#include <charconv>
#include <limits>

#include <platform/unicode.h>

#include "util/TextUtil.h"

namespace room {

std::wstring WrapStyle1(const std::wstring& html) {
  return L"<style type=\"text/css\">.STYLE1 {word-wrap:break-word;}</style><span class=\"STYLE1\">" + html +
         L"</span></body>";
}

std::wstring Wide(const std::u16string& text) { return platform::FromU16(text); }

std::wstring MakeNickHtml(const std::wstring& nick) {
  const auto first = nick.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  const auto last = nick.find_last_not_of(L" \t\r\n");
  std::wstring trimmed = nick.substr(first, last - first + 1);
  // Cut before escaping, so the limit counts the nickname's own characters and never splits an
  // entity such as &amp;.
  if (trimmed.size() > 10) trimmed.resize(10);
  return HtmlEscape(trimmed);
}

std::int64_t ParseInt64OrZero(std::wstring_view text) {
  if (text.empty()) return 0;
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t c : text) {
    // Without this test the narrowing cast could turn a wide character into an unrelated digit.
    if (c > 0x7F) return 0;
    narrow.push_back(static_cast<char>(c));
  }
  std::int64_t value = 0;
  const char* begin = narrow.data();
  // from_chars takes a minus sign but no plus. A lone "+" leaves an empty range, which it reports
  // as an error, giving 0.
  if (*begin == '+') ++begin;
  const auto [end, error] = std::from_chars(begin, narrow.data() + narrow.size(), value);
  if (error != std::errc() || end != narrow.data() + narrow.size()) return 0;
  return value;
}

NoticeItems::NoticeItems(std::wstring_view value) {
  std::size_t pos = 0;
  while (pos <= value.size()) {
    std::size_t end = value.find(L';', pos);
    if (end == std::wstring_view::npos) end = value.size();
    const std::wstring_view item = value.substr(pos, end - pos);
    const std::size_t eq = item.find(L'=');
    // The first "=" splits the item, so "a=b=c" stores "b=c" under "a".
    if (eq != std::wstring_view::npos && eq > 0) {
      std::wstring name(item.substr(0, eq));
      if (!Has(name)) m_items.emplace_back(std::move(name), std::wstring(item.substr(eq + 1)));
    }
    if (end == value.size()) break;
    pos = end + 1;
  }
}

bool NoticeItems::Has(std::wstring_view name) const {
  for (const auto& [n, v] : m_items)
    if (n == name) return true;
  return false;
}

std::wstring NoticeItems::Text(std::wstring_view name) const {
  for (const auto& [n, v] : m_items)
    if (n == name) return v;
  return {};
}

std::wstring NoticeItems::Escaped(std::wstring_view name) const { return HtmlEscape(Text(name)); }

std::int64_t NoticeItems::Int64(std::wstring_view name) const { return ParseInt64OrZero(Text(name)); }

int NoticeItems::Int(std::wstring_view name) const {
  const std::int64_t v = Int64(name);
  // A plain cast would wrap: 4294967297 would become 1 instead of 0.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(v);
}

}  // namespace room
