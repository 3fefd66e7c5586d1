// Small text helpers of the room's lines: the STYLE1 wrapping, nicknames as
// HTML, the items of a change notice's value, and numbers read from outside
// text without trusting it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace room {

// "<style ...>.STYLE1 {word-wrap:break-word;}</style><span class="STYLE1">%s</span></body>"
std::wstring WrapStyle1(const std::wstring& html);
// A nickname for a line: trimmed, its first 10 characters, HTML-escaped.
std::wstring MakeNickHtml(const std::wstring& nick);
// Wide text of a protocol UTF-16 text.
std::wstring Wide(const std::u16string& text);

// The ";"-separated name=text items of a change notice's value. An item's
// name is matched whole ("uid" never finds "srcuid=..."); a name without
// "=" or an empty name is skipped; the first item of a name wins.
class NoticeItems {
 public:
  explicit NoticeItems(std::wstring_view value);
  // The text of the item, empty when absent.
  std::wstring Text(std::wstring_view name) const;
  // The text, HTML-escaped.
  std::wstring Escaped(std::wstring_view name) const;
  bool Has(std::wstring_view name) const;
  // Decimal numbers; anything that is not a whole decimal number in range
  // (empty, "12abc", "9999999999999999999999") reads as 0.
  std::int64_t Int64(std::wstring_view name) const;
  int Int(std::wstring_view name) const;

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_items;
};

// A whole decimal number (optional sign) in 64 bits; 0 otherwise.
std::int64_t ParseInt64OrZero(std::wstring_view text);

}  // namespace room
