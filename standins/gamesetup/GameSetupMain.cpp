// The downloadable game's setup program (KVGameSetup.exe) as our own small
// program, standing for the game maker's installer. Run silently with
// "/DIR=expand:<folder>" (and "/VERYSILENT"), it puts the game's program
// into the folder: a stand-in game client that writes down its arguments
// beside itself (launched.txt) and whether its password came on its input
// (never the password itself). Then it records where the game is, as the
// game's own installer does: HKEY_CURRENT_USER "Software\kvgame\kvgame",
// value "InstallPath", which the lobby reads to start an installed game
// rather than offer its installation again. Exit status 0 when the game
// is installed and recorded, 1 otherwise (the reason on standard error).
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <platform/codepage.h>
#include <platform/registry.h>

namespace {

constexpr std::string_view kFolderOption = "/DIR=expand:";
constexpr const wchar_t* kGameKey = L"Software\\kvgame\\kvgame";

constexpr const char* kGameClient =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/launched.txt\"\n"
    "echo \"$@\" > \"$out\"\n"
    "IFS= read -r password && [ -n \"$password\" ] && echo \"password on input\" >> \"$out\"\n";

int Fail(const std::string& why) {
  std::fprintf(stderr, "kvgame setup: %s\n", why.c_str());
  return 1;
}

bool RecordInstallPath(const std::filesystem::path& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kGameKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const std::wstring path = platform::FromUtf8(folder.string());
  const LSTATUS written = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                         static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folderText;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFolderOption.size()) == kFolderOption) folderText = arg.substr(kFolderOption.size());
  }
  if (folderText.empty()) return Fail("no folder given (" + std::string(kFolderOption) + "<folder>)");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(folderText, ec);
  if (ec) return Fail("the folder " + folderText + " cannot be named: " + ec.message());
  std::filesystem::create_directories(folder, ec);
  if (ec) return Fail("the folder " + folder.string() + " cannot be made: " + ec.message());
  const std::filesystem::path program = folder / "kvgame.exe";
  {
    std::ofstream out(program, std::ios::binary | std::ios::trunc);
    if (!(out << kGameClient) || !out.flush()) return Fail("cannot write " + program.string());
  }
  if (::chmod(program.c_str(), 0755) != 0) return Fail("cannot make " + program.string() + " runnable");
  if (!RecordInstallPath(folder)) return Fail("cannot record the installation's folder");
  return 0;
}
