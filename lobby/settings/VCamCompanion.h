// Companion programs of virtual cameras that deliver pictures only while
// their own program runs. A known camera's program is found in the user's
// settings store; asking for the camera starts it unless it runs already.
#pragma once

#include <platform/cstring.h>

#include <vector>

class VCamCompanion {
 public:
  struct Record {
    CString device;
    CString program;  // the program's file name
    CString path;     // its full path, as the settings store holds it
  };
  struct Known {
    const wchar_t* device;
    const wchar_t* key;    // under HKEY_CURRENT_USER
    const wchar_t* value;  // null: the key's default value
    const wchar_t* program;
  };
  static const Known kKnown[5];

  // Adds a record for a known camera whose program is registered; true
  // when one was added. A camera is listed once.
  bool AddCompanion(const wchar_t* device);
  // Starts the camera's companion unless it runs already; false for an
  // unlisted camera or when it cannot be started.
  bool LaunchForDevice(const wchar_t* device);
  const std::vector<Record>& Records() const { return m_records; }
  // True when a process of this user runs the program file (".exe" names
  // map to the file without it).
  static bool IsRunning(const CString& program);

 private:
  std::vector<Record> m_records;
};
