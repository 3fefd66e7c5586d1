#pragma once
// Looks at the machine: capture devices, free disk space, running programs,
// and one calendar helper.

#include <platform/cstring.h>

#include <cstdint>
#include <string>
#include <vector>

// The names of the video-capture devices video0..video9 (their V4L2 names),
// in index order. root prefixes the system paths (tests use a fixture tree).
std::vector<CString> GetCameraNames(const std::string& root = {});
// True when any of the video-capture devices 0..9 has a readable name.
bool HasCamera(const std::string& root = {});
// False when the sound system has no card; otherwise true exactly when one
// of its cards offers a capture (recording) device.
bool HasMicrophone(const std::string& root = {});

// Free bytes of the volume holding rootPath (all free blocks, not only the
// caller's share); 0 when the query fails.
uint64_t GetDiskFreeBytes(const char* rootPath);

// Ends (hard, like a kill) the running programs whose executable file name
// equals exeName, ignoring case; a name given with ".exe" also matches the
// program without it. Only processes of this user (real and effective user
// id) whose program lies in the client's own folder are ever ended: the
// installation folder (GetExeFolder), or with onlyOwn the site folder
// (GetSiteFolder; none while it is unknown). So a client run as root never
// ends other users' programs. Waits up to 1000 ms for each to end. Answers
// 0 when a matching process of this user may not be ended by us (the walk
// stops there), else 1.
int KillProcessByName(const CString& exeName, bool onlyOwn);
// The same with the folder given (the program must lie below it, compared
// without case and with either separator); an empty folder ends nothing.
int KillProcessByNameUnder(const CString& exeName, const CString& folder);

// Days of the month in the Gregorian calendar; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);
