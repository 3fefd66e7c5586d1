// Reading decimal integers out of texts (settings, server fields, headers):
// the one parser behind the client's stricter and looser readings.
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

namespace platform {

// A decimal integer at the very start of a text: an optional sign, then
// digits. length counts the characters it took (0: no number there, value
// 0); a number beyond the 64-bit range is cut to the range's end and flagged.
struct DecimalPrefix {
  long long value = 0;
  size_t length = 0;
  bool overflow = false;
};

template <class Char>
DecimalPrefix ReadDecimal(std::basic_string_view<Char> text) {
  DecimalPrefix out;
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == Char('-');
  if (i < text.size() && (text[i] == Char('-') || text[i] == Char('+'))) ++i;
  const size_t digitsStart = i;
  unsigned long long magnitude = 0;
  // The largest magnitude of the sign's side.
  const unsigned long long limit = negative ? 1ULL + static_cast<unsigned long long>(LLONG_MAX) : LLONG_MAX;
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - Char('0'));
    if (magnitude > (limit - digit) / 10) {
      out.overflow = true;
      magnitude = limit;
    } else if (!out.overflow) {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (i == digitsStart) return DecimalPrefix{};
  out.length = i;
  out.value = negative ? static_cast<long long>(0ULL - magnitude) : static_cast<long long>(magnitude);
  return out;
}

// The position of the first character that is no blank (space, tab, line
// end, vertical tab, form feed).
template <class Char>
size_t SkipBlanks(std::basic_string_view<Char> text, size_t from = 0) {
  while (from < text.size() && (text[from] == Char(' ') || (text[from] >= Char('\t') && text[from] <= Char('\r'))))
    ++from;
  return from;
}

}  // namespace platform
