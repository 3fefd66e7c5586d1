/*
 * Makes the packages and installers the tests run, runs programs to an end or a time limit, and
 * finds and kills the processes an installation leaves behind. An archive from Write7z goes into a
 * copy of the program through MakeInstaller. ProcessesWithin takes one snapshot of /proc, and
 * EndProcesses works on that list, so a process started in between is missed. ReadFile gives an
 * empty string for a file it cannot open, and the process code relies on that to notice processes
 * that have gone.
 */
#include "support.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "resources.h"

namespace tarnel_test {

// A failed ASSERT returns from this function only: the calling test goes on unless it checks for
// the failure itself.
void Write7z(const std::string& path, const std::vector<Entry>& entries, bool stored) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
  if (stored) ASSERT_EQ(archive_write_set_format_option(a, "7zip", "compression", "store"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.perm);
    // Folders and links keep size zero; a file replaces it with its content's length, which the
    // header must carry before any data is written.
    archive_entry_set_size(entry, 0);
    switch (e.kind) {
      case Entry::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::kFolder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::kLink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
    }
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (e.kind == Entry::kFile && !e.content.empty()) {
      ASSERT_EQ(archive_write_data(a, e.content.data(), e.content.size()), static_cast<la_ssize_t>(e.content.size()));
    }
    archive_entry_free(entry);
  }
  // A 7z file has its index at the end, so the archive is complete only once the close has
  // succeeded.
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

bool DamageByteOf(const std::string& file, const std::string& data) {
  std::string bytes = ReadFile(file);
  const std::size_t at = bytes.find(data);
  // An empty string would be found at position 0 and the file's first byte changed, hence the
  // separate test.
  if (data.empty() || at == std::string::npos) return false;
  // XOR with a non-zero value is sure to change the byte and keeps the file's length: five bytes
  // found at 100 have byte 102 changed.
  bytes[at + data.size() / 2] ^= 0x5A;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return true;
}

void MakeInstaller(const std::string& output, const std::string& package) {
  std::string error;
  ASSERT_TRUE(tarnel::WriteResourceFile(TARNEL_PROGRAM, {{"PKG", 129, package}}, output, &error)) << error;
}

std::string RecordingWizardScript() {
  return "#!/bin/sh\n"
         "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd; } > \"$TARNEL_TEST_RECORD\"\n";
}

Run RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               int timeoutMs, const QString& workingFolder) {
  QProcess process;
  process.setProcessEnvironment(environment);
  if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
  process.start(program, arguments);
  Run run;
  run.finished = process.waitForFinished(timeoutMs);
  if (!run.finished) {
    // The kill only sends the signal; the second wait lets the child end, so that its exit status
    // and last output can be read below.
    process.kill();
    process.waitForFinished();
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

namespace {

// The slash after the prefix is required: /opt/app holds /opt/app/bin, but neither
// /opt/application/x nor /opt/app itself.
bool Inside(const std::string& path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders)
    if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/')
      return true;
  return false;
}

// The parent's id from /proc/<pid>/stat (its fourth field, after the
// program's name in parentheses, which may itself hold blanks).
int ParentOf(const std::string& stat) {
  // The last parenthesis counts, as the name may hold one too: "7 (a) b) S 3" leaves " S 3" and
  // gives parent 3.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  int parent = 0;
  fields >> state >> parent;
  return parent;
}

}  // namespace

std::vector<Process> ProcessesWithin(const std::string& folder) {
  // The folder as given and as it really is (a link on its way).
  std::string given = folder;
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  // The exe link shows the resolved path, while a command line keeps the path as it was typed.
  const std::vector<std::string> root = {given, std::filesystem::weakly_canonical(given).string()};
  std::map<int, Process> all;
  std::map<int, int> parents;
  std::set<int> found;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = item.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      continue;
    const int pid = std::stoi(name);
    // The test's own arguments may name the folder, and EndProcesses would then kill the test
    // itself.
    if (pid == ::getpid()) continue;
    std::string arguments = ReadFile(item.path() / "cmdline");
    if (arguments.empty()) continue;  // gone, or a kernel thread
    parents[pid] = ParentOf(ReadFile(item.path() / "stat"));
    std::error_code linkError;
    const std::string program = std::filesystem::read_symlink(item.path() / "exe", linkError).string();
    bool within = !linkError && Inside(program, root);
    for (std::size_t start = 0; start < arguments.size();) {
      std::size_t end = arguments.find('\0', start);
      if (end == std::string::npos) end = arguments.size();
      within = within || Inside(arguments.substr(start, end - start), root);
      start = end + 1;
    }
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    all[pid] = Process{pid, arguments};
    if (within) found.insert(pid);
  }
  // And everything below them.
  for (bool more = true; more;) {
    // A child may have a lower id than its parent, so passes repeat until one adds nothing. With
    // 20 found, 15 below 20 and 10 below 15, the first pass adds 15 and the second 10.
    more = false;
    for (const auto& [pid, parent] : parents)
      if (!found.count(pid) && found.count(parent)) more = found.insert(pid).second;
  }
  std::vector<Process> processes;
  for (int pid : found) processes.push_back(all[pid]);
  return processes;
}

void EndProcesses(const std::vector<Process>& processes) {
  for (const Process& p : processes) ::kill(p.pid, SIGKILL);
  // One deadline serves the whole list, not each process.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const Process& p : processes) {
    // Gone, or a zombie until its parent (ended too) is reaped by init.
    while (std::chrono::steady_clock::now() < limit && ::kill(p.pid, 0) == 0 &&
           ReadFile("/proc/" + std::to_string(p.pid) + "/cmdline").size() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> List(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tarnel_test
