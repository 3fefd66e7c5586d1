// The crash folder's upkeep: files older than a week go, newer ones, the
// sub-folders and what a link points at stay; a missing folder is no error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "crash/CrashUpkeep.h"

namespace fs = std::filesystem;

namespace {

// The time is set after the stream has been closed at the end of its statement, since the write
// itself would set the file's time to the present.
void Touch(const fs::path& file, std::time_t when) {
  std::ofstream(file) << "x";
  utimbuf times{when, when};
  ASSERT_EQ(utime(file.c_str(), &times), 0);
}

}  // namespace

TEST(CrashUpkeep, FilesOlderThanAWeekGoTheRestStays) {
  const fs::path folder = fs::temp_directory_path() / ("crash-upkeep-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "keep");
  // One fixed time serves both for the files' ages and for the calls, so a slow run can't move a
  // file across the limit.
  const std::time_t now = std::time(nullptr);
  const std::time_t day = 24 * 60 * 60;
  Touch(folder / "dumpInpro.dmp", now - 10 * day);
  Touch(folder / "Errorcode.exception", now - 8 * day);
  Touch(folder / "recent.dmp", now - 6 * day);
  Touch(folder / "keep" / "inner.dmp", now - 30 * day);
  const fs::path outside = folder.string() + "-outside";
  Touch(outside, now - 30 * day);
  fs::create_symlink(outside, folder / "link.dmp");

  // Of the ages 10, 8 and 6 days, the first two exceed a week, which gives 2. The file in "keep"
  // is 30 days old and shows that sub-folders aren't entered, and the link to an old file isn't
  // counted.
  EXPECT_EQ(CrashHandler::DeleteOldCrashFiles(folder.string(), now), 2);
  EXPECT_FALSE(fs::exists(folder / "dumpInpro.dmp"));
  EXPECT_FALSE(fs::exists(folder / "Errorcode.exception"));
  EXPECT_TRUE(fs::exists(folder / "recent.dmp"));
  EXPECT_TRUE(fs::exists(folder / "keep" / "inner.dmp"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_EQ(CrashHandler::DeleteOldCrashFiles((folder / "missing").string(), now), 0);
  EXPECT_EQ(CrashHandler::DeleteOldCrashFiles("", now), 0);
  fs::remove_all(folder);
  fs::remove(outside);
}
