// Options, path checks, extraction and folder removal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "extract.h"
#include "folder.h"
#include "options.h"
#include "paths.h"
#include "support.h"

namespace fs = std::filesystem;
using tarnel_test::Entry;

namespace {

// One raw command line and what ParseOptions must make of it; an empty folder means that none was
// recognised.
struct OptionCase {
  const char* commandLine;
  const char* folder;
  bool silent;
};

// The rows are raw text with the quotes still in it. A folder counts only with a quote directly
// behind the '=' and a closing one later, so a blank in between or a missing end gives no folder
// at all, not a part of one.
TEST(TarnelOptions, ParsesFolderAndSilentFlagAsWritten) {
  const OptionCase cases[] = {
      {R"(/D="/opt/Games/Room")", "/opt/Games/Room", false},
      {R"(/d="/opt/Games/Room")", "/opt/Games/Room", false},
      {R"(/D=/opt/Games/Room)", "", false},  // without quotes: nothing
      {R"(/D= "/opt/x")", "", false},
      {R"(/D="/opt/unterminated)", "", false},
      {R"(/D="/opt/my room" /S)", "/opt/my room", true},
      {R"(/S /D="/opt/x")", "/opt/x", true},
      {R"(/s)", "", true},
      {R"(x/Sy)", "", false},                     // only as a word of its own
      {R"(/D="/srv/room")", "/srv/room", false},  // never from inside a path
      {R"(/D="/usr/share/x" /s)", "/usr/share/x", true},
      {R"(/D="/opt/a /S b")", "/opt/a /S b", false},  // inside the quotes
      {R"(/d="/a" /D="/b")", "/b", false},            // "/D=" is looked for first
      {R"(/D="" /S)", "", true},
      {R"(-S /D)", "", false},
  };
  for (const OptionCase& c : cases) {
    const tarnel::Options options = tarnel::ParseOptions(c.commandLine);
    // The command line is added to the message because the rows share these two checks, and the
    // line number alone would not tell which row failed.
    EXPECT_EQ(options.targetFolder, c.folder) << c.commandLine;
    EXPECT_EQ(options.silent, c.silent) << c.commandLine;
  }
}

// ParseArguments sees where one argument ends and the next begins, which joined text no longer
// shows. "/D=/opt/a /S b" is a single argument here, so the "/S" in it belongs to the folder;
// likewise "/Software" and "/usr/share" hold the letters without being the flag.
TEST(TarnelOptions, SilentOnlyFromAWholeArgument) {
  using Args = std::vector<std::string>;
  EXPECT_FALSE(tarnel::ParseArguments(Args{"/D=/home/u/Software"}).silent);
  EXPECT_FALSE(tarnel::ParseArguments(Args{"/D=/srv/morvia", "/usr/share/x"}).silent);
  EXPECT_FALSE(tarnel::ParseArguments(Args{"/D=/opt/a /S b"}).silent);
  EXPECT_FALSE(tarnel::ParseArguments(Args{"/Silent"}).silent);
  EXPECT_TRUE(tarnel::ParseArguments(Args{"/D=/srv/morvia", "/s"}).silent);
  EXPECT_TRUE(tarnel::ParseArguments(Args{"/S"}).silent);
  // The folder has no quotes here, and ParseOptions alone would find nothing in such text, so
  // ParseArguments has to make up for them.
  EXPECT_EQ(tarnel::ParseArguments(Args{"/S", "/D=/srv/my room"}).targetFolder, "/srv/my room");
}

// The shell removes the quotes that ParseOptions insists on, so CommandLineText puts them back
// around the folder.
TEST(TarnelOptions, QuotesTheFolderTheShellUnquoted) {
  EXPECT_EQ(tarnel::CommandLineText({"/D=/opt/my room", "/S"}), R"(/D="/opt/my room" /S)");
  // A value that still has its quotes is left as it is, not quoted twice.
  EXPECT_EQ(tarnel::CommandLineText({R"(/d="/opt/x")"}), R"(/d="/opt/x")");
  // The closing quote goes to the end of the argument, not of the line, so "more" stays outside
  // the folder.
  EXPECT_EQ(tarnel::CommandLineText({"/d=/x", "more"}), R"(/d="/x" more)");
  EXPECT_EQ(tarnel::ParseOptions(tarnel::CommandLineText({"/D=/opt/a b"})).targetFolder, "/opt/a b");
}

// The order is a contract with ParseSetupArguments in the wizard, which accepts the type only
// ahead of the folder and ends the folder at the last "?runauto=". The three run flags come with a
// folder and are left out without one, silent or not.
TEST(TarnelOptions, BuildsTheWizardArgumentInOrder) {
  EXPECT_EQ(tarnel::WizardArgument("setup", {}), "setupname=setup");
  EXPECT_EQ(tarnel::WizardArgument("setup", {"", true}), "setupname=setup?setuptype=/s");
  EXPECT_EQ(tarnel::WizardArgument("setup", {"/opt/a b", false}),
            "setupname=setup?setuppath=/opt/a b?runauto=1?runfinish=1?shownewfeature=1");
  EXPECT_EQ(tarnel::WizardArgument("setup", {"/opt/x", true}),
            "setupname=setup?setuptype=/s?setuppath=/opt/x?runauto=1?runfinish=1?shownewfeature=1");
  EXPECT_EQ(tarnel::ProgramFileName("/home/u/tarnel-installer"), "tarnel-installer");
  // Slashes at the end are skipped, so the name is the last part that is not empty.
  EXPECT_EQ(tarnel::ProgramFileName("/home/u/dir//"), "dir");
}

TEST(TarnelPaths, JoinsAndSplits) {
  EXPECT_EQ(tarnel::JoinPath("", "b"), "b");
  EXPECT_EQ(tarnel::JoinPath("/tmp/", "/b"), "/tmp/b");
  EXPECT_EQ(tarnel::JoinPath("/tmp", "//b"), "/tmp/b");
  // Empty parts and "." are dropped. An empty list is the answer for a path that must not be used,
  // as the next two checks show for ".." and for an absolute path.
  EXPECT_EQ(tarnel::SplitEntryPath("install/./a//b/"), (std::vector<std::string>{"install", "a", "b"}));
  EXPECT_TRUE(tarnel::SplitEntryPath("a/../b").empty());
  EXPECT_TRUE(tarnel::SplitEntryPath("/etc/passwd").empty());
  // The last part is the link's own name, so the climb starts in install/lib, two levels down. Two
  // ".." reach the root and are still inside; a third leaves it.
  EXPECT_TRUE(tarnel::LinkStaysInside({"install", "lib", "l"}, "../../x"));
  EXPECT_FALSE(tarnel::LinkStaysInside({"install", "lib", "l"}, "../../../x"));
  // Counting alone would end at the root (install, d, install, root) and pass. It is refused all
  // the same, because d may itself be a link, and ".." would then climb from wherever that leads.
  EXPECT_FALSE(tarnel::LinkStaysInside({"install", "l"}, "d/../.."));
}

// Gives each test a fresh temporary folder with "dest" to extract into and "outside" next to it.
// The canary file in "outside" shows whether an entry got out of "dest" and changed something
// there.
class TarnelExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is written under an
    // empty root.
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    dest_ = root_ + "/dest";
    outside_ = root_ + "/outside";
    fs::create_directory(dest_);
    fs::create_directory(outside_);
    std::ofstream(outside_ + "/canary") << "keep";
  }

  // Writes the package anew on each call but does not empty dest_, so a second call in the same
  // test extracts over what the first one left.
  int Extract(const std::vector<Entry>& entries, std::vector<int>* percents = nullptr) {
    tarnel_test::Write7z(package(), entries);
    return tarnel::ExtractPackage(package(), dest_, [percents](int p) {
      if (percents) percents->push_back(p);
    });
  }
  std::string package() const { return root_ + "/package.7z"; }
  void ExpectNothingOutside() const {
    // The whole listing is compared, so an unexpected name beside dest fails as well. A test that
    // puts files of its own into root_ cannot use this check.
    EXPECT_EQ(tarnel_test::List(root_), (std::vector<std::string>{"dest", "outside", "package.7z"}));
    EXPECT_EQ(tarnel_test::List(outside_), std::vector<std::string>{"canary"});
    EXPECT_EQ(tarnel_test::ReadFile(outside_ + "/canary"), "keep");
  }

  QTemporaryDir dir_;
  std::string root_, dest_, outside_;
};

TEST_F(TarnelExtraction, ReportsEachEntryAsAShareOfTheCount) {
  std::vector<int> percents;
  ASSERT_EQ(Extract({{"install", Entry::kFolder},
                     {"install/a", Entry::kFile, "A"},
                     {"install/b", Entry::kFile, "B"},
                     {"install/c", Entry::kFile, "C"}},
                    &percents),
            0);
  // With four entries, the entry at index i reports i * 100 / 4. The value is the share already
  // done, so 100 is never reported.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
  EXPECT_EQ(tarnel_test::ReadFile(dest_ + "/install/b"), "B");
}

// The package has no entries for the folders a, a/b or install, so they must be made on the way to
// the files. The link install/up climbs one level to the root and goes down into a/b, which keeps
// it inside.
TEST_F(TarnelExtraction, CreatesNestedFoldersAndKeepsModesAndInnerLinks) {
  ASSERT_EQ(Extract({{"a/b/c", Entry::kFile, "deep"},
                     {"install/Palvex", Entry::kFile, "#!/bin/sh\n", 0755},
                     {"install/readonly", Entry::kFile, "r", 0444},
                     {"install/lib/libx.so.1", Entry::kFile, "lib"},
                     {"install/lib/libx.so", Entry::kLink, "libx.so.1"},
                     {"install/up", Entry::kLink, "../a/b"}}),
            0);
  EXPECT_TRUE(fs::is_directory(dest_ + "/a"));
  EXPECT_TRUE(fs::is_directory(dest_ + "/a/b"));
  EXPECT_EQ(tarnel_test::ReadFile(dest_ + "/a/b/c"), "deep");
  EXPECT_EQ(fs::status(dest_ + "/install/Palvex").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(dest_ + "/install/readonly").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(fs::read_symlink(dest_ + "/install/lib/libx.so"), "libx.so.1");
  // Read through the link, which proves that it leads to the extracted folder and not merely that
  // it exists.
  EXPECT_EQ(tarnel_test::ReadFile(dest_ + "/install/up/c"), "deep");
}

TEST_F(TarnelExtraction, RefusesEntriesThatWouldLandOutside) {
  // Longer than the 255 bytes that Linux file systems commonly allow for one name.
  const std::string longName(300, 'n');
  std::string longPath;
  // Each part has 250 bytes and would be fine as a name, but twenty of them with their slashes
  // make 5020 bytes, more than the 4096 of PATH_MAX.
  for (int i = 0; i < 20; ++i) longPath += std::string(250, 'p') + "/";
  const std::vector<std::vector<Entry>> packages = {
      {{"../outside/escape", Entry::kFile, "x"}},
      {{"install/../../outside/escape", Entry::kFile, "x"}},
      {{outside_ + "/escape", Entry::kFile, "x"}},
      {{"install/l", Entry::kLink, outside_}},
      {{"install/l", Entry::kLink, "../../outside"}},
      // A name reached through a link is never written, even an inner one.
      {{"install/self", Entry::kLink, "."}, {"install/self/escape", Entry::kFile, "x"}},
      // ".." after a link could climb from wherever the link leads.
      {{"install/d/l1", Entry::kLink, ".."}, {"install/l2", Entry::kLink, "d/l1/../../outside"}},
      {{"install/" + longName, Entry::kFile, "x"}},
      {{longPath + "f", Entry::kFile, "x"}},
  };
  // The packages share one dest_, where an accepted first entry may stay behind from a refused
  // package. That is why the check looks at what surrounds dest_ and not at its contents.
  for (std::size_t i = 0; i < packages.size(); ++i) {
    EXPECT_EQ(Extract(packages[i]), tarnel::kExtractRefused) << "package " << i;
    ExpectNothingOutside();
  }
}

// A package that would expand past the bounds is refused: too many entries
// or too deep a tree before anything is written, a file past its bytes.
TEST_F(TarnelExtraction, RefusesPackagesPastTheBounds) {
  // At most 20 entries, 4 levels and 1 MiB. The packages below break one bound each: 30 files, a
  // path of six parts, and a file of 3 MiB.
  const tarnel::ExtractLimits small{20, 4, 1 << 20};
  auto extract = [&](const std::vector<Entry>& entries) {
    tarnel_test::Write7z(package(), entries);
    std::string reason;
    const int result = tarnel::ExtractPackage(package(), dest_, {}, &reason, small);
    return std::pair{result, reason};
  };
  std::vector<Entry> many;
  for (int i = 0; i < 30; ++i) many.push_back({"f" + std::to_string(i), Entry::kFile, "x"});
  EXPECT_EQ(extract(many).first, tarnel::kExtractRefused);
  // Still empty, so the entries were counted before the first one was written; the depth is
  // checked in the same way below.
  EXPECT_TRUE(tarnel_test::List(dest_).empty());
  EXPECT_EQ(extract({{"a/b/c/d/e/f", Entry::kFile, "x"}}).first, tarnel::kExtractRefused);
  EXPECT_TRUE(tarnel_test::List(dest_).empty());
  const auto [big, why] = extract({{"big", Entry::kFile, std::string(3 << 20, '\0')}});
  EXPECT_EQ(big, tarnel::kExtractRefused) << why;
  // A small package goes through with the same bounds and the same folder, so the refusals above
  // came from the packages and not from the settings.
  EXPECT_EQ(extract({{"a/fair", Entry::kFile, "fair"}}).first, 0);
  ExpectNothingOutside();
}

TEST_F(TarnelExtraction, FailsOnADamagedOrMissingPackage) {
  std::string data(200000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) % 251);
  tarnel_test::Write7z(package(), {{"install/a", Entry::kFile, data}, {"install/b", Entry::kFile, data}});
  // The headers of a 7z file are at its end, so half a file has lost them.
  fs::resize_file(package(), fs::file_size(package()) / 2);
  // Only failure is required here, not a certain code; for the missing file the system's own error
  // number comes back.
  EXPECT_NE(tarnel::ExtractPackage(package(), dest_, {}), 0);
  EXPECT_EQ(tarnel::ExtractPackage(root_ + "/missing.7z", dest_, {}), ENOENT);
}

// One byte changed inside an entry's data: the reader's CRC check (or the
// decoder) catches it, and the extraction fails instead of writing the
// damaged bytes as if they were good.
TEST_F(TarnelExtraction, FailsOnADamagedByteInsideTheData) {
  std::string data(50000, '\0');
  // Adding i / 97 shifts the pattern every 97 bytes, so the data does not simply repeat after 251
  // bytes as it does in the test above.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919 + i / 97) % 251);
  tarnel_test::Write7z(package(), {{"install/a", Entry::kFile, "first"}, {"install/b", Entry::kFile, data}}, true);
  ASSERT_TRUE(tarnel_test::DamageByteOf(package(), data.substr(1000, 4000)));
  std::string reason;
  EXPECT_EQ(tarnel::ExtractPackage(package(), dest_, {}, &reason), tarnel::kExtractDamaged);
  EXPECT_NE(reason.find("CRC"), std::string::npos) << reason;

  // The shipped kind of package (7zz: solid, BCJ, LZMA2), damaged in its
  // compressed data.
  const std::string source = root_ + "/source";
  fs::create_directories(source + "/install");
  std::ofstream(source + "/install/b", std::ios::binary) << data;
  const std::string made = root_ + "/made.7z";
  const std::string command = "cd '" + source + "' && 7zz a -t7z -bd -bso0 -bse0 -ms=on -mf=BCJ -m0=LZMA2:d=16m '" +
                              made + "' install >/dev/null 2>&1";
  // Leaves the test here, but the checks above have already run, so without 7zz only the second
  // half is lost.
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "7zz is not installed";
  // The undamaged package must extract first; otherwise the failure below could have some other
  // cause than the changed byte.
  ASSERT_EQ(tarnel::ExtractPackage(made, dest_, {}), 0);
  std::string bytes = tarnel_test::ReadFile(made);
  // XOR with a value other than zero changes the byte whatever it was.
  bytes[bytes.size() / 3] ^= 0x5A;  // inside the packed stream, ahead of the headers at the end
  std::ofstream(made, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_EQ(tarnel::ExtractPackage(made, dest_, {}), tarnel::kExtractDamaged);
}

// Removing a name needs write permission on the folder that holds it, so "locked" with mode 0555
// stops an ordinary user until its mode is changed. For root the modes make no difference. The two
// links, one to a folder and one to a file, must go without their targets being touched.
TEST(TarnelDeleteFolder, RemovesReadOnlyContentAndNeverFollowsLinks) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  const std::string tree = root + "/tree";
  const std::string outside = root + "/outside";
  fs::create_directories(tree + "/locked");
  fs::create_directories(outside);
  std::ofstream(outside + "/canary") << "keep";
  std::ofstream(tree + "/readonly") << "r";
  std::ofstream(tree + "/locked/inner") << "i";
  ::chmod((tree + "/readonly").c_str(), 0444);
  ::chmod((tree + "/locked").c_str(), 0555);
  fs::create_directory_symlink(outside, tree + "/to-outside");
  fs::create_symlink(outside + "/canary", tree + "/to-canary");

  EXPECT_TRUE(tarnel::DeleteFolder(tree));
  // Asks about the name itself without following it, so a dangling link left in its place would be
  // noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(tarnel_test::ReadFile(outside + "/canary"), "keep");

  // A link in place of the folder is not a folder: left alone, and so is what it points at.
  fs::create_directory_symlink(outside, root + "/link");
  // True means that no folder is left to delete, not that something was removed; a missing path
  // counts the same way below.
  EXPECT_TRUE(tarnel::DeleteFolder(root + "/link"));
  EXPECT_EQ(tarnel_test::List(outside), std::vector<std::string>{"canary"});
  EXPECT_TRUE(tarnel::DeleteFolder(root + "/missing"));
}

// A tree far deeper than the open-file limit: removed with one folder open
// at a time, where a descriptor per level ran out at about a thousand.
TEST(TarnelDeleteFolder, RemovesATreeDeeperThanTheOpenFileLimit) {
  QTemporaryDir dir;
  const std::string tree = dir.path().toStdString() + "/deep";
  // More levels than the lowered limit of 256 has descriptors. The path stays short enough to be
  // used whole: 1200 times "/d" is 2400 bytes.
  constexpr int kDepth = 1200;
  ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
  int at = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
  // Builds the tree relative to the folder just opened and closes the parent at once, so making it
  // needs no more than a few descriptors either. Each level also gets a read-only file.
  for (int i = 0; i < kDepth && at >= 0; ++i) {
    ASSERT_EQ(::mkdirat(at, "d", 0700), 0);
    const int file = ::openat(at, "f", O_WRONLY | O_CREAT, 0400);
    ::close(file);
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = next;
  }
  // The loop also ends early when a folder cannot be opened, and this tells that from a finished
  // tree.
  ASSERT_GE(at, 0);
  ::close(at);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, so it can be raised again without special rights; the minimum
  // keeps an already lower limit as it is.
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string problem;
  // The result is kept and checked after the limit is restored, because the limit holds for the
  // whole process and would affect the tests that follow.
  const bool removed = tarnel::DeleteFolder(tree, &problem);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(removed) << problem;
  EXPECT_FALSE(fs::exists(tree));
}

// What cannot be removed is named, with the reason. An immutable file stands
// in for it (also for root); where the file system or the rights do not
// allow setting that flag, the case is skipped.
TEST(TarnelDeleteFolder, NamesWhatCouldNotBeRemoved) {
  QTemporaryDir dir;
  const std::string tree = dir.path().toStdString() + "/tree";
  fs::create_directories(tree + "/a/b");
  std::ofstream(tree + "/a/b/stuck") << "s";
  // Kept open until the end, since the flag is cleared through this same descriptor after the
  // deletion has failed.
  const int fd = ::open((tree + "/a/b/stuck").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The flags are read first, so that setting the new one keeps the others; if reading fails,
  // nothing is set.
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!immutable) {
    ::close(fd);
    GTEST_SKIP() << "no immutable files here";
  }
  std::string problem;
  EXPECT_FALSE(tarnel::DeleteFolder(tree, &problem));
  // Cleared before the remaining checks, because neither the last DeleteFolder nor the temporary
  // folder's own clean-up could remove the file with the flag on.
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_NE(problem.find(tree + "/a/b/stuck"), std::string::npos) << problem;
  // Linux answers the removal of an immutable file with EPERM, also for root, so this text is the
  // expected reason.
  EXPECT_NE(problem.find(std::strerror(EPERM)), std::string::npos) << problem;
  // With the flag gone the same call succeeds, on whatever the first attempt left of the tree.
  EXPECT_TRUE(tarnel::DeleteFolder(tree, &problem)) << problem;
}

}  // namespace
