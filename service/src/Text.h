#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace svc {

std::u16string utf16(const std::string& utf8);
std::string utf8(const std::u16string& text);
// A peer's text for a log line: at most `max` bytes, cut at a character
// boundary, control characters replaced.
std::string clip(const std::string& utf8Text, std::size_t max = 64);
// Replaces every "{web}" with the site's web address ("http://<domain>").
std::string expandWeb(const std::string& text, const std::string& webDomain);

// The text made safe for an HTML page: & < > " and ' as entities.
std::string htmlEscaped(const std::string& utf8Text);
// A JSON text that no browser reads as markup, whatever type it is served
// with: "<", ">" and "&" (which JSON holds only inside strings) written as
// \u escapes, which every JSON reader turns back into the same text.
std::string scriptSafeJson(const std::string& json);

// `text` converted between two iconv code pages (e.g. "GBK", "UTF-8");
// nothing when it is not valid in `from` or cannot be written in `to`.
std::optional<std::string> convertCodePage(const char* to, const char* from, const std::string& text);

// A change notice's item text: its value is ";"-separated name=text items,
// so a text carrying either separator loses it.
std::string noticeItemText(std::string text);

// A signed decimal number that fills the whole text and fits in 64 bits.
std::optional<std::int64_t> wholeNumber(const std::string& text);

// The value of `key` in a query ("a=1&b=2", without the '?'); empty when absent.
std::string queryValue(const std::string& query, const std::string& key);

// A query value as a web server reads it: "+" a blank, "%XX" the byte; a
// broken escape stays as it came.
std::string percentDecoded(const std::string& text);

}  // namespace svc
