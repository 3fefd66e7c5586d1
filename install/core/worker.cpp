/*
 * Runs an installation from start to end: it makes a temporary folder, copies the package into it,
 * extracts it, starts the wizard from there, waits for it and deletes the folder. Each stage runs
 * only if the one before succeeded, and the outcome records how far it came and the reason for a
 * failure. Progress and messages go out through the host while InstallWorker blocks, and ExitCode
 * later turns the outcome into the process's exit code.
 */
#include "worker.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "extract.h"
#include "folder.h"
#include "paths.h"
#include "resources.h"

extern char** environ;

namespace tarnel {

namespace {

// Creates the GUID-named folder afresh (never reusing one that exists, so
// that what is deleted at the end is only what this run created).
std::string MakeTemporaryFolder(const WorkerSettings& settings, std::string* reason) {
  const std::string guid = settings.newGuidText ? settings.newGuidText() : std::string();
  if (guid.empty()) {
    *reason = "no GUID for the temporary folder";
    return {};
  }
  const std::string root = settings.tempRoot.empty() ? std::string("/tmp") : settings.tempRoot;
  std::error_code ignored;
  // An error here needs no handling of its own: without the root, the mkdir below fails and
  // reports it.
  std::filesystem::create_directories(root, ignored);
  const std::string folder = JoinPath(root, guid);
  // mkdir fails on a name that already exists, link or folder, and the mode gives access to the
  // owner alone.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    *reason = "cannot create " + folder;
    return {};
  }
  return folder;
}

// The wizard is started only from the folder this run created, and only when
// it is a plain file there, reached through real folders.
bool WizardIsInPlace(const std::string& folder) {
  const int root = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) return false;
  const std::filesystem::path wizard(kWizardPath);
  int at = root;
  bool ok = true;
  // Walks down one folder at a time, opening each relative to the handle of the one before. Since
  // O_NOFOLLOW covers only the last part of a path, a single open of the full path would follow
  // links in the middle.
  for (auto it = wizard.begin(); ok && std::next(it) != wizard.end(); ++it) {
    const int next = ::openat(at, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The root handle is spared here because it is closed once at the end.
    if (at != root) ::close(at);
    at = next;
    ok = at >= 0;
  }
  struct stat st {};
  // The test of ok comes first, since at is negative after a failed step. The file itself is
  // looked at without following a link, so a link to a regular file does not pass.
  ok = ok && ::fstatat(at, wizard.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  if (at >= 0 && at != root) ::close(at);
  ::close(root);
  return ok;
}

}  // namespace

WorkerOutcome InstallWorker(const WorkerSettings& settings, InstallerHost& host) {
  WorkerOutcome outcome;
  outcome.folder = MakeTemporaryFolder(settings, &outcome.reason);

  const std::string package = outcome.folder.empty() ? std::string() : JoinPath(outcome.folder, kPackageFileName);
  bool written = false;
  if (!package.empty()) {
    ResourceFile resources;
    if (!resources.Open(settings.installerPath, &outcome.reason)) {
      // reason set
    } else if (const auto entry = resources.Find(kPackageType, kPackageId)) {
      written = resources.CopyTo(*entry, package, &outcome.reason);
    } else {
      outcome.reason = "the installer carries no package";
    }
    // Runs only after a successful copy, and holds up this thread before the package is examined.
    if (written) std::this_thread::sleep_for(settings.pauseAfterWrite);
  }

  struct stat st {};
  // lstat describes the path itself, so a link in the package's place is not extracted.
  if (written && ::lstat(package.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const int result = ExtractPackage(
        package, outcome.folder,
        [&host](int percent) { host.Post(kSetPercentage, static_cast<std::uintptr_t>(percent)); }, &outcome.reason);
    outcome.extracted = result == 0;
  }
  // Sent on success and failure alike, before the wizard starts or the failure text is shown.
  host.Post(kHideWindow, 0);

  if (outcome.extracted) {
    const std::string wizard = JoinPath(outcome.folder, kWizardPath);
    const std::string argument = WizardArgument(ProgramFileName(settings.installerPath), settings.options);
    // A wizard that is not in place gets the same -1 that RunAndWait returns when the start fails,
    // so both are reported as not started.
    outcome.wizardExitCode = WizardIsInPlace(outcome.folder) ? RunAndWait(wizard, {argument}) : -1;
    outcome.wizardStarted = outcome.wizardExitCode != -1;
    if (!outcome.wizardStarted) {
      outcome.reason = "cannot start " + wizard;
      host.ShowMessage(kStartFailedText);
    } else if (outcome.wizardExitCode == kWaitFailed) {
      outcome.reason = "waiting for the wizard failed: " + std::string(std::strerror(errno));
    } else if (outcome.wizardExitCode != 0) {
      outcome.reason = "the wizard ended with exit code " + std::to_string(outcome.wizardExitCode);
    }
    std::string problem;
    if (outcome.wizardExitCode == kWaitFailed) {
      // The wizard may still be running from the folder: it stays.
      outcome.reason += "; the temporary folder " + outcome.folder + " is kept: the wizard may still run from it";
    } else if (!(outcome.folderDeleted = DeleteFolder(outcome.folder, &problem))) {
      // Added to an earlier reason instead of replacing it, so a wizard's exit code and a failed
      // deletion are both kept.
      if (!outcome.reason.empty()) outcome.reason += "; ";
      outcome.reason += "the temporary folder " + outcome.folder + " is left behind: " + problem;
    }
  } else {
    // The folder stays, so that what was extracted can be looked at.
    host.ShowMessage(kExtractFailedText);
  }
  // The last message on each path, sent after any box has been asked for and the folder has been
  // dealt with.
  host.Post(kEndWindow, 0);
  return outcome;
}

int ExitCode(const WorkerOutcome& outcome) {
  // The order matters: wizardExitCode means something only once the package was extracted and the
  // wizard started.
  if (!outcome.extracted) return kExitExtractFailed;
  if (!outcome.wizardStarted) return kExitStartFailed;
  return outcome.wizardExitCode == 0 ? 0 : kExitWizardFailed;
}

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // The array borrows the strings' own memory, so program and arguments must outlive the spawn
  // call. By custom the first element is the program itself, and a null pointer ends the list.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Only the standard streams pass to the child: no other handle is inherited.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // posix_spawn returns its error number directly, and it takes the path as given without
  // searching PATH.
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait while the child still runs, so only other errors end it.
    if (errno != EINTR) return kWaitFailed;
  }
  // Follows the shell's convention: a normal exit with 3 gives 3, and an end by signal 9 gives 128
  // + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string FormatFolderGuid(std::uint32_t data1, std::uint16_t data2, std::uint16_t data3,
                             const std::uint8_t data4[8]) {
  // The text has 32 digits, 4 hyphens and 2 braces; with the closing NUL that is 39 of the 40
  // bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

}  // namespace tarnel
