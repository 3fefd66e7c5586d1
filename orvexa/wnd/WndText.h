// Reading a number out of a text the way the room's texts are read: blanks
// skipped, an optional sign, digits; 0 when there is no number; the value
// cut to the int range.
#pragma once

#include <climits>
#include <string_view>

#include <platform/decimal.h>

inline int TextToInt(const wchar_t* text) {
  if (!text) return 0;
  const std::wstring_view view(text);
  const auto number = platform::ReadDecimal<wchar_t>(view.substr(platform::SkipBlanks<wchar_t>(view)));
  if (number.value > INT_MAX) return INT_MAX;
  if (number.value < INT_MIN) return INT_MIN;
  return static_cast<int>(number.value);
}
