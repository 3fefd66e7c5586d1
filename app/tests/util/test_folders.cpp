/*
 * Tests folder lookup, deletion of trees, device probes and the ending of processes, all against a
 * scratch folder. Environment variables and the global configuration pointer steer the lookups, so
 * the tests set them and undo that afterwards. The process tests run copies of /bin/sleep from
 * chosen folders and use waitpid to see which of them were ended. Every child has to be reaped by
 * the test that started it.
 */
#include "tests/common/ScratchDir.h"

#include "core/AppConfig.h"
#include "util/Folders.h"
#include "util/Machine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

CString W(const fs::path& p) { return CString(p.wstring()); }

void Touch(const fs::path& p, const std::string& text = "x") {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // code under test reads it.
  std::ofstream(p) << text;
}

using FoldersTest = ScratchDirTest;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied because setenv may invalidate the pointer getenv returned. m_had
    // tells a variable that was unset from one that was set but empty.
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { m_had ? setenv(m_name, m_old.c_str(), 1) : unsetenv(m_name); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

TEST_F(FoldersTest, UserFoldersFollowTheEnvironment) {
  // MORVIA_HOME has to be unset here, because it takes the place of both XDG folders when present,
  // as the next test shows.
  ScopedEnv home("MORVIA_HOME", nullptr);
  ScopedEnv docs("XDG_DOCUMENTS_DIR", (m_dir / "docs").c_str());
  ScopedEnv config("XDG_CONFIG_HOME", (m_dir / "config").c_str());

  // Backslashes become slashes and the trailing one is kept. The flag true creates the folder;
  // with false, as for "/x" below, the path is only worked out.
  const CString morvia = GetDocumentsFolder(L"\\morvia\\", true);
  EXPECT_EQ(morvia, W(m_dir / "docs/morvia/"));
  EXPECT_TRUE(fs::is_directory(m_dir / "docs/morvia"));
  EXPECT_EQ(GetDocumentsFolder(L"/x", false), W(m_dir / "docs/x"));
  EXPECT_FALSE(fs::exists(m_dir / "docs/x"));

  EXPECT_EQ(GetAppDataFolder(L"Norrel\\cache", true), W(m_dir / "config/Norrel/cache"));
  EXPECT_TRUE(fs::is_directory(m_dir / "config/Norrel/cache"));
}

TEST_F(FoldersTest, OneHomeHoldsEveryUserFolder) {
  ScopedEnv home("MORVIA_HOME", m_dir.c_str());
  EXPECT_EQ(GetDocumentsFolder(L"", false), W(m_dir / "Documents"));
  EXPECT_EQ(GetAppDataFolder(L"a", false), W(m_dir / "config/a"));
}

TEST_F(FoldersTest, SiteFoldersComeFromTheSiteConfiguration) {
  ScopedEnv home("MORVIA_HOME", m_dir.c_str());
  // The test installs its own configuration, so none may be there already. Without one the site
  // folder is empty.
  ASSERT_EQ(g_pAppConfig, nullptr);
  EXPECT_TRUE(GetSiteFolder().IsEmpty());
  CAppConfig config;
  config.m_strSiteId = L"1001";
  config.m_strSiteFolder = W(m_dir / "install/1001");
  config.m_strKtvResFolder = W(m_dir / "install/ktvres/");
  g_pAppConfig = &config;
  // The configured path had no trailing slash and gets one, while the ktvres path already had one
  // and does not get a second.
  EXPECT_EQ(GetSiteFolder(), W(m_dir / "install/1001/"));
  EXPECT_EQ(GetKtvResFolder(), W(m_dir / "install/ktvres/"));
  EXPECT_EQ(GetResDataFolder(), W(m_dir / "config/Norrel/morvia/1001/resdata"));
  // Kept from then on.
  config.m_strSiteId = L"1002";
  EXPECT_EQ(GetResDataFolder(), W(m_dir / "config/Norrel/morvia/1001/resdata"));
  // The configuration is a local object, so the global pointer must be cleared before it goes out
  // of scope.
  g_pAppConfig = nullptr;
}

TEST_F(FoldersTest, ProgramPaths) {
  const CString folder = GetExeFolder();
  ASSERT_FALSE(folder.IsEmpty());
  EXPECT_EQ(folder.Right(1), CString(L"/"));
  EXPECT_EQ(GetModuleFilePath(), folder + GetExeFileName());
  EXPECT_EQ(GetModuleFilePath(L"resources/app.ini"), folder + L"resources/app.ini");
}

TEST_F(FoldersTest, PathsAndDirectories) {
  EXPECT_EQ(PathJoin(L"", L"a"), CString(L"a"));
  EXPECT_EQ(PathJoin(L"/t", L"a"), CString(L"/t/a"));
  // The separator on both sides collapses into one: "/t/" and "\a" give "/t/a".
  EXPECT_EQ(PathJoin(L"/t/", L"\\a"), CString(L"/t/a"));
  Touch(m_dir / "file");
  EXPECT_TRUE(DirectoryExists(W(m_dir) + L"/"));
  EXPECT_FALSE(DirectoryExists(W(m_dir / "file")));
  EXPECT_FALSE(DirectoryExists(L""));
  EXPECT_FALSE(DirectoryExists(W(m_dir / "none")));
}

TEST_F(FoldersTest, DeleteFolderTreeRemovesEverythingButFollowsNoLink) {
  const fs::path outside = m_dir / "outside";
  Touch(outside / "precious");
  const fs::path tree = m_dir / "tree";
  Touch(tree / "a/b/c.txt");
  Touch(tree / "d.txt");
  // The link points outside the tree. Deleting must remove the link itself and not descend into
  // its target, or "precious" would be lost.
  fs::create_directory_symlink(outside, tree / "link");
  EXPECT_TRUE(DeleteFolderTree(W(tree)));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside / "precious"));
  EXPECT_FALSE(DeleteFolderTree(W(m_dir / "none")));

  // A read-only file stops the walk; the folder stays.
  Touch(tree / "locked.txt");
  fs::permissions(tree / "locked.txt", fs::perms::owner_read);
  // Linux lets a file be unlinked by the rights of its folder, whatever the file's own mode, so
  // this refusal has to come from DeleteFolderTree.
  EXPECT_FALSE(DeleteFolderTree(W(tree)));
  EXPECT_TRUE(fs::exists(tree / "locked.txt"));
  fs::permissions(tree / "locked.txt", fs::perms::owner_all);
}

TEST_F(FoldersTest, DeleteFolderExceptKeepsTodaysLogs) {
  const fs::path logs = m_dir / "LOG";
  Touch(logs / "lobby20260101.log");
  Touch(logs / "lobby20261212.log");
  Touch(logs / "chatroom20261212.log");
  Touch(logs / "old/room20250101.log");
  // Names containing "20261212" are kept. The other log goes, and so does the subfolder "old" with
  // its content. The result is false while files remain, whereas a null folder below gives true.
  EXPECT_FALSE(DeleteFolderExcept(W(logs), L"20261212", L"*.*"));
  EXPECT_TRUE(fs::exists(logs / "lobby20261212.log"));
  EXPECT_TRUE(fs::exists(logs / "chatroom20261212.log"));
  EXPECT_FALSE(fs::exists(logs / "lobby20260101.log"));
  EXPECT_FALSE(fs::exists(logs / "old"));
  EXPECT_TRUE(DeleteFolderExcept(nullptr, L"x", L"*.*"));
}

TEST(Machine, DiskFreeAndCalendar) {
  EXPECT_GT(GetDiskFreeBytes("/tmp"), 0u);
  EXPECT_EQ(GetDiskFreeBytes("/no/such/volume"), 0u);
  EXPECT_EQ(GetDiskFreeBytes(nullptr), 0u);
  struct Case {
    int year, month, days;
  };
  // The years cover the leap rule: 2000 divides by 400 and has 29 days in February, 1900 divides
  // by 100 only and has 28. Months 0 and 13 give 0 days.
  for (const Case& c : {Case{2000, 2, 29}, Case{2024, 2, 29}, Case{1900, 2, 28}, Case{2023, 2, 28}, Case{2023, 4, 30},
                        Case{2023, 12, 31}, Case{2023, 13, 0}, Case{2023, 0, 0}})
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

// The probes take a root folder in front of /sys and /proc, so fake trees can stand for the
// machine's devices.
TEST_F(FoldersTest, DeviceProbesReadTheSystemTrees) {
  const std::string root = m_dir.string();
  EXPECT_FALSE(HasCamera(root));
  EXPECT_FALSE(HasMicrophone(root));

  Touch(m_dir / "sys/class/video4linux/video2/name", "USB Camera\n");
  EXPECT_TRUE(HasCamera(root));
  ASSERT_EQ(GetCameraNames(root).size(), 1u);
  // The newline that ends the name file is not part of the camera's name.
  EXPECT_EQ(GetCameraNames(root)[0], CString(L"USB Camera"));

  // A card that only plays has no microphone; no card at all has neither.
  Touch(m_dir / "proc/asound/pcm", "00-00: ALC : ALC Analog : playback 1 : capture 1\n");
  Touch(m_dir / "proc/asound/cards", "--- no soundcards ---\n");
  // The pcm list does offer a capture stream here, but the cards file says there is no card. A
  // microphone needs both files to agree.
  EXPECT_FALSE(HasMicrophone(root));
  Touch(m_dir / "proc/asound/cards", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n");
  EXPECT_TRUE(HasMicrophone(root));
  Touch(m_dir / "proc/asound/pcm", "00-00: HDMI : HDMI 0 : playback 1\n");
  EXPECT_FALSE(HasMicrophone(root));
}

// Starts a copy of sleep for 30 seconds, so a child that a failed test leaves behind still ends by
// itself.
pid_t Spawn(const fs::path& program) {
  pid_t pid = 0;
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
  EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
  return pid;
}

// WNOHANG makes waitpid return 0 while the child runs. When the child has ended this call also
// reaps it, so the same pid must not be waited for again.
bool Ended(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

TEST_F(FoldersTest, KillProcessByNameEndsOnlyProgramsOfTheFolder) {
  // Two copies of one program under a name nothing else uses.
  const std::string name = "morviatestsleep" + std::to_string(getpid());
  fs::create_directories(m_dir / "Site");
  fs::create_directories(m_dir / "other");
  fs::copy_file("/bin/sleep", m_dir / "Site" / name);
  fs::copy_file("/bin/sleep", m_dir / "other" / name);
  const pid_t own = Spawn(m_dir / "Site" / name);
  const pid_t foreign = Spawn(m_dir / "other" / name);

  // The folder compares without case and with either separator.
  const CString folder = W(m_dir / "site").Left(W(m_dir).GetLength()) + L"\\SITE\\";
  EXPECT_EQ(KillProcessByNameUnder(CString(name.c_str()) + L".exe", folder), 1);
  int status = 0;
  EXPECT_EQ(waitpid(own, &status, 0), own);
  // The blocking wait would also succeed if sleep ran out its 30 seconds; only an end by signal
  // proves that it was killed.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(Ended(foreign));

  // No folder: nothing is ours.
  EXPECT_EQ(KillProcessByNameUnder(CString(name.c_str()), CString()), 1);
  EXPECT_FALSE(Ended(foreign));

  EXPECT_EQ(KillProcessByNameUnder(CString(name.c_str()), W(m_dir / "other")), 1);
  EXPECT_EQ(waitpid(foreign, &status, 0), foreign);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(FoldersTest, KillProcessByNameNeverEndsProgramsOutsideTheFolder) {
  // The folder's path also appears deeper inside another folder: the
  // program there does not lie in the folder.
  const std::string name = "morviatestnest" + std::to_string(getpid());
  const fs::path folder = m_dir / "Site";
  // relative_path drops the leading slash, so for a folder /t/Site the copy lies in
  // /t/other/t/Site. Its path contains the whole folder path, which a plain substring search would
  // accept. "Site2" likewise catches a prefix comparison that ignores the separator.
  const fs::path nested = m_dir / "other" / folder.relative_path();
  fs::create_directories(folder);
  fs::create_directories(nested);
  fs::copy_file("/bin/sleep", nested / name);
  fs::create_directories(m_dir / "Site2");
  fs::copy_file("/bin/sleep", m_dir / "Site2" / name);
  const pid_t deep = Spawn(nested / name);
  const pid_t sibling = Spawn(m_dir / "Site2" / name);
  EXPECT_EQ(KillProcessByNameUnder(CString(name.c_str()), W(folder)), 1);
  EXPECT_FALSE(Ended(deep));
  EXPECT_FALSE(Ended(sibling));
  // Both children were rightly spared, so the test has to end and reap them itself.
  for (pid_t pid : {deep, sibling}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TEST_F(FoldersTest, KillProcessByNameNeverEndsAnotherUsersProgram) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
  const std::string name = "morviatestuser" + std::to_string(getpid());
  const fs::path folder = m_dir / "Site";
  fs::create_directories(folder);
  fs::copy_file("/bin/sleep", folder / name);
  // Reachable by the other user.
  for (fs::path p = folder; p != m_dir.parent_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  const std::string path = (folder / name).string();
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  // The group changes first, because after setuid the process no longer has the right to change
  // it.
  if (other == 0) {
    // The child becomes the unprivileged "nobody" and runs the program.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers the child
    // copied from the test process.
    _exit(127);
  }
  // Wait until the child runs the program.
  const std::string exeLink = "/proc/" + std::to_string(other) + "/exe";
  // Until execl takes effect the link names the test binary, and the child would be spared merely
  // for its name. The wait is at most 200 times 10 ms, about 2 seconds; a failed read gives an
  // empty path and just tries again.
  for (int i = 0; i < 200; ++i) {
    std::error_code error;
    if (fs::read_symlink(exeLink, error).filename() == name) break;
    usleep(10000);
  }
  EXPECT_EQ(KillProcessByNameUnder(CString(name.c_str()), W(folder)), 1);
  EXPECT_FALSE(Ended(other));

  // The same program run by this user is ended.
  const pid_t own = Spawn(folder / name);
  EXPECT_EQ(KillProcessByNameUnder(CString(name.c_str()), W(folder)), 1);
  int status = 0;
  EXPECT_EQ(waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(Ended(other));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

}  // namespace
