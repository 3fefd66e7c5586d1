/*
 * Builds a set of blocked class ids from a text file and registry value names, then answers
 * creation requests from it. Install stores the set in g_installed and registers AllowCreation,
 * which asks IsBlocked. Both sources pass their text through AddText, and Key gives insertion and
 * look-up the same byte form. Until Install runs the set is empty, so IsBlocked returns false.
 */
#include "crash/ComFilter.h"

#include <platform/registry.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/AppConfig.h"

namespace ComFilter {
namespace {

ClsidBlacklist g_installed;

bool AllowCreation(REFCLSID clsid) { return !IsBlocked(clsid); }

void AddText(const std::wstring& text, ClsidBlacklist& list) {
  CLSID clsid{};
  if (CLSIDFromString(text.c_str(), &clsid) == S_OK) list.insert(Key(clsid));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::array<unsigned char, 16> Key(REFCLSID clsid) {
  std::array<unsigned char, 16> bytes{};
  std::memcpy(bytes.data(), &clsid, bytes.size());
  return bytes;
}

bool ReadBlacklistFile(const CString& path, ClsidBlacklist& list) {
  const std::filesystem::path file(std::wstring(path.GetString()));
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (!in) return false;
  char piece[8192];
  while (std::fgets(piece, sizeof(piece), in)) {
    std::string line(piece);
    const auto first = std::find_if_not(line.begin(), line.end(), IsBlank);
    // On a line of blanks only, first is end() and last is begin(), so the comparison below gives
    // an empty string.
    const auto last = std::find_if_not(line.rbegin(), line.rend(), IsBlank).base();
    line = first < last ? std::string(first, last) : std::string();
    if (line.empty() || line[0] == '#') continue;
    // A class id is plain ASCII; a line with any other UTF-8 text is no
    // class id and is skipped like any other.
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
    // Widening char by char is correct only because the test above let nothing but ASCII through.
    AddText(std::wstring(line.begin(), line.end()), list);
  }
  std::fclose(in);
  return true;
}

void AddSearchHooks(ClsidBlacklist& list) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSearchHooksKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    wchar_t name[160] = {};
    // Reset on each pass, since the call overwrites it with the length of the name.
    DWORD nameSize = 160;
    if (RegEnumValueW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    AddText(name, list);
  }
  RegCloseKey(key);
}

ClsidBlacklist BuildBlacklist(const CString& blacklistFile) {
  ClsidBlacklist list;
  // A file that opens but holds no class ids does not bring in the built-in entry.
  if (blacklistFile.IsEmpty() || !ReadBlacklistFile(blacklistFile, list)) AddText(kBuiltInEntry, list);
  AddSearchHooks(list);
  return list;
}

CString BlacklistFilePath() {
  if (!g_pAppConfig) return CString();
  return g_pAppConfig->m_strUpdateFolder + L"/special/iecomblack.txt";
}

void Install() {
  // Filled before the filter is registered, so AllowCreation starts with the complete list.
  g_installed = BuildBlacklist(BlacklistFilePath());
  platform::SetComponentCreationFilter(&AllowCreation);
}

bool IsBlocked(REFCLSID clsid) { return g_installed.count(Key(clsid)) != 0; }

}  // namespace ComFilter
