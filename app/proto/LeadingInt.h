// Leading-integer reading of fields in texts the servers and peers send.
#pragma once

#include <climits>
#include <cwchar>
#include <string>

// Optional white space and sign, then decimal digits; anything else ends the
// number, a text without one reads 0, and a value out of the int range is
// clamped to it.
inline int LeadingInt(const std::wstring& text) {
  const wchar_t* p = text.c_str();
  wchar_t* end = nullptr;
  const long long v = std::wcstoll(p, &end, 10);
  if (end == p) return 0;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}
