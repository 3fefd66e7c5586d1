/*
 * Ties a camera name to the program that must run before the camera delivers pictures.
 * AddCompanion looks the name up in a fixed table, reads the program's path from the registry and
 * keeps both in m_records. LaunchForDevice works from those records alone, so a camera has to be
 * added before it can be launched. IsRunning scans /proc and keeps a second copy from being
 * started.
 */
#include "settings/VCamCompanion.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <platform/process.h>
#include <platform/registry.h>
#include <platform/sync.h>

#include "uiskin/Logger.h"

// Device names are compared character for character, so the two spaces in the second one count.
// App Paths keeps a program's full path in the key's default value, hence the null value names.
const VCamCompanion::Known VCamCompanion::kKnown[5] = {
    {L"OrbCap Capture", L"SOFTWARE\\OrbVirtualCamera", L"MainRun", L"OrbVirtualCamera.exe"},
    {L"LynxCap  Capture", L"SOFTWARE\\BlueLynx\\Lynx942t", L"ExePath", L"Lynx942t.exe"},
    {L"Virtual Cam", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ClipBoxPlayer4.6.1.exe", nullptr,
     L"ClipBoxPlayer4.6.1.exe"},
    {L"Kestrel Cam", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KsPlayer.exe", nullptr,
     L"KsPlayer.exe"},
    {L"Tessel Capture", L"SOFTWARE\\Tessel System,Ltd.\\TesselMPC", L"ExePath", L"TesselMPC.exe"},
};

bool VCamCompanion::AddCompanion(const wchar_t* device) {
  if (!device) return false;
  const CString name = CString(device).Left(260);
  for (const Record& r : m_records)
    if (r.device == name) return false;
  for (const Known& known : kKnown) {
    if (name.IsEmpty() || name != known.device) continue;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, known.key, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    wchar_t path[260] = {};
    // size goes in as the buffer's size in bytes, not characters; a longer path makes the query
    // fail and the camera is not listed.
    DWORD size = sizeof path, type = 0;
    const bool read =
        RegQueryValueExW(key, known.value, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size) == ERROR_SUCCESS &&
        type == REG_SZ && path[0];
    RegCloseKey(key);
    if (!read) return false;
    m_records.push_back({name, known.program, CString(path)});
    return true;
  }
  return false;
}

bool VCamCompanion::IsRunning(const CString& program) {
  // Compared by file name alone, so a copy running from another folder counts too.
  const std::string wanted = std::filesystem::path(platform::ProgramFileName(program.GetString())).filename().string();
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  const uid_t me = getuid();
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    // A process may end between readdir and stat; it is then passed over like another user's.
    if (stat(("/proc/" + pid).c_str(), &info) != 0 || info.st_uid != me) continue;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", error);
    if (!error && exe.filename().string() == wanted) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

bool VCamCompanion::LaunchForDevice(const wchar_t* device) {
  if (!device || !*device) return false;
  for (const Record& r : m_records) {
    if (r.device != device) continue;
    if (IsRunning(r.program)) return true;
    // Only the path of the settings store, started directly as this user's
    // process: no shell reads it, and it must name a program file.
    const std::filesystem::path file(platform::ProgramFileName(r.path.GetString()));
    std::error_code error;
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error) || access(file.c_str(), X_OK) != 0) {
      LOGGER_WARN("settings: the companion of a virtual camera is no program file");
      return false;
    }
    // Quoted so that a path with spaces stays one argument; CreateProcessW may write into the
    // command line, so it gets a writable buffer.
    std::wstring commandLine = L"\"" + file.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(file.wstring().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
      return false;
    // Closing the handles does not end the program. True means it was started, not that its camera
    // is ready.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
  }
  return false;
}
