#include "support.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "resources.h"

namespace tarnel_test {

void Write7z(const std::string& path, const std::vector<Entry>& entries, bool stored) {
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
  if (stored) ASSERT_EQ(archive_write_set_format_option(a, "7zip", "compression", "store"), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.perm);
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
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

bool DamageByteOf(const std::string& file, const std::string& data) {
  std::string bytes = ReadFile(file);
  const std::size_t at = bytes.find(data);
  if (data.empty() || at == std::string::npos) return false;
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
    process.kill();
    process.waitForFinished();
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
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
