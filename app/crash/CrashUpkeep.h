// Upkeep of the crash folder: dumps and reports of crashes long past are
// deleted, so the folder does not grow over the months. The lobby runs it on
// a thread of its own once the room list of a sign-in has come.
#pragma once

#include <ctime>
#include <string>

namespace CrashHandler {

// Days a file of the crash folder is kept after its last change.
inline constexpr int kCrashFileDays = 7;

// Deletes the regular files directly in the folder that were last changed
// more than `days` days before `now`; sub-folders and other entries stay.
// Returns how many files went. A missing or empty folder name deletes nothing.
int DeleteOldCrashFiles(const std::string& folder, std::time_t now, int days = kCrashFileDays);

// The same for the crash handler's own folder (DumpFolder), on a thread of
// its own; nothing when the handler has no folder.
void StartCrashFolderUpkeep();

}  // namespace CrashHandler
