// Chinese provinces, regions and municipalities and the cities of each, in
// display order, for the profile page's drop-down lists. Display texts only.
#pragma once

#include <span>

inline constexpr int kProvinceCount = 34;

// Position 0 is province number 1.
extern const std::span<const wchar_t* const> ProvinceNames;

// The city list of province number 1..34 and its length through count; null
// for any other number, leaving count unchanged.
const wchar_t* const* GetCityNames(int province, int* count);
