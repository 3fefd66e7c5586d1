/*
 * Compares the modification time of a folder's regular files with a cut-off, and runs that sweep
 * on a detached thread so the caller does not wait for it.
 */
#include "crash/CrashUpkeep.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <thread>

#include "crash/CrashHandler.h"
#include "uiskin/Logger.h"

namespace CrashHandler {

int DeleteOldCrashFiles(const std::string& folder, std::time_t now, int days) {
  if (folder.empty()) return 0;
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  // With 7 days this is now minus 604800 seconds; a file changed exactly then is kept.
  const std::time_t limit = now - static_cast<std::time_t>(days) * 24 * 60 * 60;
  int deleted = 0;
  for (const fs::directory_entry& entry : it) {
    // Only plain files of the folder itself; a link is not followed.
    struct stat info {};
    if (lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (info.st_mtime >= limit) continue;
    // A failed removal is not counted and does not end the sweep.
    if (fs::remove(entry.path(), error)) ++deleted;
  }
  return deleted;
}

void StartCrashFolderUpkeep() {
  const char* folder = DumpFolder();
  if (!folder || !*folder) return;
  // The lambda owns a copy of the path, since the thread can outlive this call.
  std::thread([path = std::string(folder)] {
    const int deleted = DeleteOldCrashFiles(path, std::time(nullptr));
    if (deleted > 0) LOGGER_INFO("crash folder: %d old file(s) deleted", deleted);
  }).detach();
}

}  // namespace CrashHandler
