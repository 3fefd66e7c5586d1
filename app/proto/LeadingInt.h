// Leading-integer reading of fields in texts the servers and peers send.
#pragma once

#include <climits>
#include <string>

#include <platform/decimal.h>

// Optional white space and sign, then decimal digits; anything else ends the
// number, a text without one reads 0, and a value out of the int range is
// clamped to it.
inline int LeadingInt(std::wstring_view text) {
  const platform::DecimalPrefix n = platform::ReadDecimal(text.substr(platform::SkipBlanks(text)));
  if (n.value > INT_MAX) return INT_MAX;
  if (n.value < INT_MIN) return INT_MIN;
  return static_cast<int>(n.value);
}
