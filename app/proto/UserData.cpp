#include "proto/UserData.h"

#include <platform/decimal.h>
#include <platform/unicode.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string_view>

namespace {

// Raw level codes at the start of each level bracket.
constexpr int kLevelCodes[28] = {0,    100,  150,  200,  210,  230,  260,  300,  400,  500,  600,  700,  800,  900,
                                 1000, 1010, 1020, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1750, 1800, 1820, 1850};

// Every code of the table is a multiple of ten, so the bracket of a code
// below the last one is that of its tens: one look-up in a table made from
// the codes (a room's login answer asks for two per member).
constexpr int kLastCode = kLevelCodes[27];
struct TensBrackets {
  std::uint8_t of[kLastCode / 10];
  constexpr TensBrackets() : of() {
    int bracket = 0;
    for (int tens = 0; tens < kLastCode / 10; ++tens) {
      while (bracket + 1 < 28 && kLevelCodes[bracket + 1] <= tens * 10) ++bracket;
      of[tens] = static_cast<std::uint8_t>(bracket);
    }
  }
};
constexpr TensBrackets kTensBrackets;
static_assert([] {
  for (int code : kLevelCodes)
    if (code % 10 != 0) return false;
  return true;
}());

}  // namespace

int GetLevelIndex(std::int64_t levelCode) {
  if (levelCode <= 0) return 0;
  if (levelCode >= kLastCode) return 27;
  return kTensBrackets.of[levelCode / 10];
}

int GetLevelCodeOfIndex(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kLevelCodes))) return 0;
  return kLevelCodes[index];
}

int RoomRoleOfLevelIndex(int levelIndex) {
  switch (levelIndex) {
    case 13:
      return 2;
    case 18:
      return 1;
    case 19:
      return 3;
    case 20:
    case 21:
      return 4;
    default:
      return 0;
  }
}

int TUserData::GetRoomLevel() const {
  const int l = roomLevelIndex;
  if (roomRole == 1 && l < 18) return 18;
  if (roomRole == 2 && l < 13) return 13;
  if (roomRole == 3 && l <= 20) return 19;
  if (roomRole == 4 && l <= 21) return 21;
  if (roomLevelCode == 1830) return 21;
  return l;
}

int TUserData::GetRoleLevel() const {
  switch (roomRole) {
    case 1:
      return 18;
    case 2:
      return 13;
    case 3:
      return 19;
    case 4:
      return 21;
    default:
      return lobbyLevelIndex;
  }
}

bool TUserData::IsStarHost() const { return roomRole > 0 && lobbyLevelIndex >= 7 && lobbyLevelIndex <= 12; }

namespace {
// Digits by hand: the wide-string conversion goes through the C library's
// formatted output, which costs more than the rest of filling a member (a
// room's login answer fills a thousand of them).
std::wstring_view IdDigits(std::int64_t id, wchar_t (&digits)[24]) {
  wchar_t* end = digits + 24;
  wchar_t* p = end;
  std::uint64_t v = id < 0 ? 0 - static_cast<std::uint64_t>(id) : static_cast<std::uint64_t>(id);
  do {
    *--p = static_cast<wchar_t>(L'0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (id < 0) *--p = L'-';
  return std::wstring_view(p, static_cast<std::size_t>(end - p));
}
}  // namespace

CString UserIdToText(std::int64_t id) {
  wchar_t digits[24];
  return CString(IdDigits(id, digits));
}

wchar_t* UserText::Reserve(std::size_t length) {
  if (length <= kInline) {
    delete[] m_heap;
    m_heap = nullptr;
    return m_inline;
  }
  if (!m_heap || m_length < length) {
    delete[] m_heap;
    m_heap = nullptr;  // stays consistent should the allocation throw
    m_length = 0;
    m_inline[0] = L'\0';
    m_heap = new wchar_t[length + 1];
  }
  return m_heap;
}

void UserText::Assign(std::wstring_view text) {
  // The source may be this text's own block (a view of it): copied aside
  // first, since making room may free the block.
  if (m_heap && text.data() >= m_heap && text.data() <= m_heap + m_length) {
    const std::wstring copy(text);
    Assign(copy);
    return;
  }
  wchar_t* out = Reserve(text.size());
  if (text.data() != out) std::wmemmove(out, text.data(), text.size());
  out[text.size()] = L'\0';
  m_length = static_cast<std::uint32_t>(text.size());
}

void UserText::AssignId(std::int64_t id) {
  wchar_t digits[24];
  const std::wstring_view text = IdDigits(id, digits);
  if (text.size() > kInline) {
    Assign(text);
    return;
  }
  // Straight into the inline room: an id is never a view of this text.
  delete[] m_heap;
  m_heap = nullptr;
  std::wmemcpy(m_inline, text.data(), text.size());
  m_inline[text.size()] = L'\0';
  m_length = static_cast<std::uint32_t>(text.size());
}

void UserText::AssignU16(std::u16string_view text) {
  // A wide text is never longer than its UTF-16 form.
  wchar_t* out = Reserve(text.size());
  const std::size_t length = platform::FromU16(text, out);
  out[length] = L'\0';
  m_length = static_cast<std::uint32_t>(length);
}

void UserText::Take(UserText& other) noexcept {
  delete[] m_heap;
  m_heap = other.m_heap;
  m_length = other.m_length;
  if (!m_heap) std::wmemcpy(m_inline, other.m_inline, m_length + 1);
  other.m_heap = nullptr;
  other.m_length = 0;
  other.m_inline[0] = L'\0';
}

std::int64_t UserIdFromText(const wchar_t* text) {
  // Digits with an optional minus and nothing else, within 64 bits; any
  // other text is no id.
  if (!text || *text == L'+') return 0;
  const std::wstring_view t(text);
  const platform::DecimalPrefix n = platform::ReadDecimal(t);
  if (n.length == 0 || n.length != t.size() || n.overflow) return 0;
  return n.value;
}

const wchar_t* SysConfig::GetValue(const std::wstring& key) const {
  auto it = values.find(key);
  return it == values.end() ? L"" : it->second.c_str();
}
