// Profile files come from installations, skins and users' own hands: any
// bytes, in UTF-8, GBK or UTF-16, must read without touching memory outside
// the caller's buffers, and adding a key must leave every other value as it
// read before.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <platform/codepage.h>
#include <platform/profile.h>

#include "FuzzSupport.h"

namespace {

constexpr wchar_t kGuard = 0xA5A5;
constexpr size_t kGuardChars = 8;
// Big enough for every list and value of the file being read (set per
// input: a file of n bytes holds at most n characters).
DWORD g_bigChars = 64;

// A caller's buffer with guard characters behind it.
struct Buffer {
  explicit Buffer(DWORD size) : size(size), chars(size + kGuardChars, kGuard) {}
  wchar_t* data() { return chars.data(); }
  void CheckGuard() const {
    for (size_t i = size; i < chars.size(); ++i) FUZZ_CHECK(chars[i] == kGuard);
  }
  DWORD size;
  std::vector<wchar_t> chars;
};

// Calls a list reader and checks the list's shape; returns its items.
template <typename Call>
std::vector<std::wstring> ReadList(DWORD size, Call call) {
  Buffer buffer(size);
  const DWORD n = call(buffer.data(), size);
  buffer.CheckGuard();
  std::vector<std::wstring> items;
  if (size == 0) return items;
  FUZZ_CHECK(n < size);
  FUZZ_CHECK(buffer.chars[n] == 0);
  // A whole list ends in "item\0\0"; a cut one in two NULs after a part.
  if (n > 0) FUZZ_CHECK(buffer.chars[n - 1] == 0 || (n + 1 < size && buffer.chars[n + 1] == 0));
  for (DWORD at = 0; at < n;) {
    std::wstring item(buffer.data() + at);
    at += static_cast<DWORD>(item.size()) + 1;
    items.push_back(std::move(item));
  }
  return items;
}

std::wstring ReadValue(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                       const wchar_t* fallback, DWORD size) {
  Buffer buffer(size);
  const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), fallback, buffer.data(), size, file.c_str());
  buffer.CheckGuard();
  if (size == 0) return {};
  FUZZ_CHECK(n < size && buffer.chars[n] == 0);
  return std::wstring(buffer.data(), n);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// Sections and keys beyond these are not looked up one by one: each lookup
// reads the file again.
constexpr size_t kMaxSections = 24;
constexpr size_t kMaxKeys = 24;

using Values = std::map<std::pair<std::wstring, std::wstring>, std::wstring>;

// Every value of the first sections and keys, by section and key as listed.
Values ReadAll(const std::wstring& file, const std::vector<std::wstring>& sections, bool checkLookups) {
  Values values;
  for (size_t s = 0; s < sections.size() && s < kMaxSections; ++s) {
    const std::wstring& section = sections[s];
    auto keys = ReadList(g_bigChars, [&](wchar_t* out, DWORD size) {
      return GetPrivateProfileStringW(section.c_str(), nullptr, nullptr, out, size, file.c_str());
    });
    auto lines = ReadList(g_bigChars, [&](wchar_t* out, DWORD size) {
      return GetPrivateProfileSectionW(section.c_str(), out, size, file.c_str());
    });
    if (checkLookups) FUZZ_CHECK(lines.size() == keys.size());
    for (size_t k = 0; k < keys.size() && k < kMaxKeys; ++k) {
      // No value holds a line break, so this default tells a missing key.
      const std::wstring value = ReadValue(file, section, keys[k], L"\n", g_bigChars);
      if (checkLookups) FUZZ_CHECK(value != L"\n");
      values.emplace(std::make_pair(section, keys[k]), value);
    }
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UseTempHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t mode = input.Byte();
  const uint8_t small = input.Byte();
  const std::string_view text = input.Rest();

  // The same text as the file's own bytes, or re-encoded as GBK or UTF-16.
  std::string bytes;
  switch (mode & 3) {
    case 0:
      bytes.assign(text);
      break;
    case 1:
      bytes = platform::Encode(CP_GBK, platform::FromUtf8(text));
      break;
    case 2:
      bytes = "\xFF\xFE" + platform::Encode(CP_UTF16LE, platform::FromUtf8(text));
      break;
    default:
      bytes = "\xEF\xBB\xBF" + std::string(text);
      break;
  }
  g_bigChars = static_cast<DWORD>(bytes.size()) + 64;
  const std::string path = fuzz::TempFolder() + "/profile.ini";
  if (!fuzz::WriteFile(path, bytes)) return 0;
  const std::wstring file(path.begin(), path.end());

  // A U+0000 inside a name splits it in the lists; lookups by the listed
  // names are then not expected to find anything.
  const bool noNul = (mode & 3) == 0 || (mode & 3) == 3 ? text.find('\0') == std::string_view::npos
                                                        : platform::FromUtf8(text).find(L'\0') == std::wstring::npos;
  const bool checkLookups = noNul && (mode & 3) != 0 ? true : noNul && bytes.find('\0') == std::string::npos;

  const auto sections =
      ReadList(g_bigChars, [&](wchar_t* out, DWORD n) { return GetPrivateProfileSectionNamesW(out, n, file.c_str()); });
  // Lists cut to a small buffer keep their shape.
  ReadList(small % 24, [&](wchar_t* out, DWORD n) { return GetPrivateProfileSectionNamesW(out, n, file.c_str()); });
  if (!sections.empty()) {
    ReadList(small % 24, [&](wchar_t* out, DWORD n) {
      return GetPrivateProfileStringW(sections[0].c_str(), nullptr, nullptr, out, n, file.c_str());
    });
    ReadValue(file, sections[0], L"a", L"default  ", small % 24);
    GetPrivateProfileIntW(sections[0].c_str(), L"a", 7, file.c_str());
  }

  // The narrow forms over the same file, for a quarter of the inputs: each
  // call works in a 64K-character buffer of its own.
  if ((mode & 0x0C) == 0) {
    char narrow[64 + kGuardChars];
    std::memset(narrow, 0x5A, sizeof narrow);
    const DWORD cut = 1 + small % 64;
    const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, narrow, cut, path.c_str());
    for (size_t i = cut; i < sizeof narrow; ++i) FUZZ_CHECK(narrow[i] == 0x5A);
    FUZZ_CHECK(n < cut && narrow[n] == 0);
    if (!sections.empty()) {
      const std::string section = platform::ToAnsi(sections[0]);
      GetPrivateProfileStringA(section.c_str(), "a", "", narrow, cut, path.c_str());
      GetPrivateProfileIntA(section.c_str(), "b", -1, path.c_str());
    }
  }

  const Values before = ReadAll(file, sections, checkLookups);

  // A new key in a section of its own leaves every other value as it was.
  const std::wstring added = L"zz-fuzz-section";
  bool clash = false;
  for (const auto& s : sections) clash = clash || EqualNoCase(s, added);
  if (!clash && WritePrivateProfileStringW(added.c_str(), L"key", L" new value ", file.c_str())) {
    FUZZ_CHECK(ReadValue(file, added, L"key", L"", 256) == L"new value");
    const auto sectionsAfter = ReadList(
        g_bigChars, [&](wchar_t* out, DWORD n) { return GetPrivateProfileSectionNamesW(out, n, file.c_str()); });
    FUZZ_CHECK(sectionsAfter.size() == sections.size() + 1);
    FUZZ_CHECK(ReadAll(file, sections, false) == before);
  }
  return 0;
}
