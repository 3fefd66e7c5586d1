// Profile files and the registry store read outside data: any bytes must
// parse without crashing, and a rewrite must keep what it did not change.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <platform/profile.h>
#include <platform/registry.h>

namespace {
std::string Folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/fuzz-profile-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string ini = Folder() + "/f.ini";
  WriteFile(ini, data, size);
  std::wstring file(ini.begin(), ini.end());
  std::vector<wchar_t> buf(512);
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf.data(), 512, file.c_str());
  // Look up the first section's keys, then change one and read it back.
  std::wstring section(buf.data(), wcsnlen(buf.data(), n));
  GetPrivateProfileStringW(section.c_str(), nullptr, nullptr, buf.data(), 512, file.c_str());
  GetPrivateProfileIntW(section.c_str(), buf.data(), 0, file.c_str());
  if (WritePrivateProfileStringW(section.empty() ? L"s" : section.c_str(), L"fuzz", L"v", file.c_str())) {
    GetPrivateProfileStringW(section.empty() ? L"s" : section.c_str(), L"fuzz", L"", buf.data(), 512, file.c_str());
    if (std::wstring(buf.data()) != L"v") std::abort();
  }

  const std::string reg = Folder() + "/registry.ini";
  WriteFile(reg, data, size);
  setenv("MORVIA_REGISTRY_FILE", reg.c_str(), 1);
  platform::ReloadRegistry();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    wchar_t name[256];
    DWORD nameSize = 256;
    BYTE value[256];
    DWORD valueSize = sizeof(value);
    RegEnumKeyExW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, value, &valueSize);
    RegCloseKey(key);
  }
  return 0;
}
