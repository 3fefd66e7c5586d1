// What the installer takes from the platform layer: the temporary folder,
// GUIDs and the named lock that lets one installer run at a time.
#pragma once

#include <string>

namespace tarnel {

// The system temporary folder (with a trailing '/').
std::string SystemTempFolder();

// A new GUID as the temporary folder's name, or empty when none can be made.
std::string NewFolderGuid();

// The full path of the running program's own file.
std::string OwnProgramPath();

// Holds the named lock "TARNEL" for its lifetime.
class InstanceLock {
 public:
  InstanceLock();
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // False when another process held the lock already.
  bool first() const { return first_; }

 private:
  void* handle_ = nullptr;
  bool first_ = true;
};

}  // namespace tarnel
