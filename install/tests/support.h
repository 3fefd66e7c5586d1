// Helpers of the installer's tests: archives made with libarchive's writer,
// installers made from them, and child processes.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace tarnel_test {

struct Entry {
  enum Kind { kFile, kFolder, kLink };
  std::string name;
  Kind kind = kFile;
  std::string content;  // file data, or the link target
  int perm = 0644;
};

// Writes a 7z archive of the entries, in order; stored leaves the data
// uncompressed, so that a test can find and damage it.
void Write7z(const std::string& path, const std::vector<Entry>& entries, bool stored = false);

// Changes one byte in the middle of the first place where the file holds
// the given data; false when the data is not in the file.
bool DamageByteOf(const std::string& file, const std::string& data);

// A copy of the tarnel program carrying the given package (and no pictures).
void MakeInstaller(const std::string& output, const std::string& package);

// A wizard stand-in: a script that writes its argument count, arguments and
// working folder, one a line, to the file named by $TARNEL_TEST_RECORD.
std::string RecordingWizardScript();

struct Run {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};
Run RunProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               int timeoutMs = 60000, const QString& workingFolder = {});

// The running processes of an installation: those whose program file lies in
// the folder or whose command line names a file there (a launcher script
// run by the shell), and every process below them (the web engine's).
struct Process {
  int pid = 0;
  std::string commandLine;
};
std::vector<Process> ProcessesWithin(const std::string& folder);
// Ends them (SIGKILL) and waits up to ten seconds until they are gone.
void EndProcesses(const std::vector<Process>& processes);

// Names in a folder, sorted.
std::vector<std::string> List(const std::string& folder);
std::string ReadFile(const std::string& path);

}  // namespace tarnel_test
