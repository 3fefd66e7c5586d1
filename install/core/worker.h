// The installer's worker: writes the package into a fresh temporary folder,
// extracts it, starts the wizard from it, waits for the wizard and removes
// the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "options.h"

namespace tarnel {

// Messages to the progress window (posted; they go nowhere in a silent run).
inline constexpr unsigned kWindowMessageBase = 0x0400;
inline constexpr unsigned kHideWindow = kWindowMessageBase + 100;     // extraction has ended
inline constexpr unsigned kEndWindow = kWindowMessageBase + 101;      // end the window's loop
inline constexpr unsigned kSetPercentage = kWindowMessageBase + 102;  // wParam: the new percentage

inline constexpr const char* kTitle = "安装向导";
inline constexpr const char* kExtractFailedText = "抽取安装资源失败";
inline constexpr const char* kStartFailedText = "安装程序启动失败";

// The wizard inside the package, relative to the temporary folder.
inline constexpr const char* kWizardPath = "install/Palvex";
inline constexpr const char* kPackageFileName = "install.7z";

// What the worker needs from the program around it.
class InstallerHost {
 public:
  virtual ~InstallerHost() = default;
  virtual void Post(unsigned message, std::uintptr_t wParam) = 0;
  // A message box titled kTitle with an OK button; returns once dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
};

struct WorkerSettings {
  std::string installerPath;  // the installer's own file: its resources and its name
  Options options;
  std::string tempRoot;                      // the system temporary folder
  std::function<std::string()> newGuidText;  // "{...}", or empty when none can be made
  std::chrono::milliseconds pauseAfterWrite{100};
};

struct WorkerOutcome {
  std::string folder;  // the temporary folder, empty when none was created
  bool extracted = false;
  bool wizardStarted = false;
  int wizardExitCode = -1;  // once started
  bool folderDeleted = false;
  std::string reason;  // why a step failed, and what of the folder could not be removed
};

WorkerOutcome InstallWorker(const WorkerSettings& settings, InstallerHost& host);

// The installer's exit code, so that a script running it can tell how it
// went: 0 when the wizard ran and succeeded; otherwise one of these.
inline constexpr int kExitExtractFailed = 1;   // the package could not be written or extracted
inline constexpr int kExitStartFailed = 2;     // the wizard could not be started
inline constexpr int kExitWizardFailed = 3;    // the wizard ended with a failure (or was cancelled)
inline constexpr int kExitAlreadyRunning = 4;  // another installer runs: nothing was done
int ExitCode(const WorkerOutcome& outcome);

// Starts the program by path with the argument vector (no shell), waits for
// it and returns its exit status (128 + the signal when a signal ended it),
// -1 when it could not be started, or kWaitFailed when waiting for it failed
// for any reason but an interruption: an outcome nobody saw is no success.
inline constexpr int kWaitFailed = -2;
int RunAndWait(const std::string& program, const std::vector<std::string>& arguments);

// "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}" of the GUID's fields.
std::string FormatFolderGuid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                             const std::uint8_t data4[8]);

}  // namespace tarnel
