// The wizard: its command line, the installation and the uninstall script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "installation.h"
#include "setup_options.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

TEST(PalvexArguments, ReadsWhatTheInstallerPasses) {
  struct Case {
    QStringList arguments;
    const char* name;
    bool silent;
    const char* path;
    bool flags;
  };
  const Case cases[] = {
      {{"setupname=setup-1.0"}, "setup-1.0", false, "", false},
      {{"setupname=setup?setuptype=/s"}, "setup", true, "", false},
      {{"setupname=setup?setuppath=/opt/a b?runauto=1?runfinish=1?shownewfeature=1"}, "setup", false, "/opt/a b", true},
      {{"setupname=setup?setuptype=/s?setuppath=/opt/x?y=z?runauto=1?runfinish=1?shownewfeature=1"},
       "setup",
       true,
       "/opt/x?y=z",
       true},
      // An older caller that split the line at blanks.
      {{"setupname=s?setuppath=/opt/a", "b?runauto=1?runfinish=1?shownewfeature=1"}, "s", false, "/opt/a b", true},
  };
  for (const Case& c : cases) {
    const palvex::SetupOptions options = palvex::ParseSetupArguments(c.arguments);
    EXPECT_EQ(options.setupName, QString::fromUtf8(c.name)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.silent, c.silent) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.path, QString::fromUtf8(c.path)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(options.runAuto && options.runFinish && options.showNewFeature, c.flags);
  }
}

// The client is started after an installation only where it can be seen.
TEST(PalvexArguments, StartsTheClientOnlyWhereItCanBeSeen) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* platform;
    bool shown;
  };
  const Case cases[] = {
      {":0", nullptr, nullptr, true},
      {nullptr, "wayland-0", nullptr, true},
      {":0", nullptr, "xcb", true},
      {nullptr, nullptr, nullptr, false},   // no display at all
      {"", "", nullptr, false},             // named, but empty
      {nullptr, nullptr, "xcb", false},     // a platform but no display
      {":0", nullptr, "offscreen", false},  // the installer's own setting without a screen
      {":0", nullptr, "minimal", false},
      {":0", "wayland-0", "minimalegl", false},
      {":0", nullptr, "offscreen:fontengine=freetype", false},
  };
  for (const Case& c : cases) {
    QProcessEnvironment env;
    if (c.display) env.insert("DISPLAY", c.display);
    if (c.wayland) env.insert("WAYLAND_DISPLAY", c.wayland);
    if (c.platform) env.insert("QT_QPA_PLATFORM", c.platform);
    EXPECT_EQ(palvex::CanShowWindows(env), c.shown)
        << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
        << (c.platform ? c.platform : "-");
  }
}

TEST(PalvexArguments, QuotesForShellAndDesktopEntry) {
  EXPECT_EQ(palvex::ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(palvex::DesktopExecQuote("/opt/a b/$x\"%"), "\"/opt/a b/\\\\$x\\\\\"%%\"");
}

class PalvexInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    source_ = root_ + "/package/install/app";
    fs::create_directories(source_ + "/lib");
    fs::create_directories(source_ + "/resources/skin");
    std::ofstream(source_ + "/morvia") << "#!/bin/sh\nexit 0\n";
    ::chmod((source_ + "/morvia").c_str(), 0755);
    std::ofstream(source_ + "/lib/libx.so.1") << "lib";
    fs::create_symlink("libx.so.1", source_ + "/lib/libx.so");
    std::ofstream(source_ + "/resources/skin/a.txt") << "skin";
  }

  QTemporaryDir dir_;
  std::string root_, source_;
};

TEST_F(PalvexInstall, CopiesTheTreeWritesEntryAndUninstallsCleanly) {
  const std::string target = root_ + "/opt/it's here";
  const palvex::InstallResult result = palvex::Install(QString::fromStdString(source_), QString::fromStdString(target),
                                                       QString::fromStdString(root_ + "/data/applications"));
  ASSERT_TRUE(result.ok) << result.error.toStdString();
  EXPECT_EQ(tarnel_test::ReadFile(target + "/resources/skin/a.txt"), "skin");
  EXPECT_EQ(fs::read_symlink(target + "/lib/libx.so"), "libx.so.1");
  EXPECT_EQ(fs::status(target + "/morvia").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  const std::string entry =
      root_ + "/data/applications/" + palvex::DesktopFileName(QString::fromStdString(target)).toStdString();
  EXPECT_EQ(result.desktopEntry.toStdString(), entry);
  EXPECT_NE(tarnel_test::ReadFile(entry).find("Exec=\"" + target + "/morvia\"\n"), std::string::npos);

  // A file of the user's own stays, and so does the folder holding it.
  std::ofstream(target + "/resources/mine.txt") << "mine";
  ASSERT_EQ(std::system(("sh " + palvex::ShellQuote(result.uninstaller).toStdString()).c_str()), 0);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target + "/lib")));
  EXPECT_FALSE(fs::exists(target + "/morvia"));
  EXPECT_EQ(tarnel_test::List(target), std::vector<std::string>{"resources"});
  EXPECT_EQ(tarnel_test::List(target + "/resources"), std::vector<std::string>{"mine.txt"});
}

TEST_F(PalvexInstall, SilentProgramInstallsIntoTheGivenFolder) {
  const std::string wizard = root_ + "/package/install/Palvex";
  fs::copy_file(PALVEX_PROGRAM, wizard);
  // A client that leaves a mark when it is started.
  std::ofstream(source_ + "/morvia") << "#!/bin/sh\ntouch \"$0.started\"\n";
  const std::string target = root_ + "/prefix";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(root_ + "/data"));
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // As the installer passes a folder given with /D=: the client is to be
  // started when done, but there is no screen to show it on.
  const auto run = tarnel_test::RunProgram(QString::fromStdString(wizard),
                                           {QString::fromStdString("setupname=setup?setuptype=/s?setuppath=" + target +
                                                                   "?runauto=1?runfinish=1?shownewfeature=1")},
                                           env);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(tarnel_test::ReadFile(target + "/lib/libx.so.1"), "lib");
  EXPECT_TRUE(fs::exists(target + "/uninstall.sh"));
  EXPECT_FALSE(fs::exists(target + "/Palvex"));
  EXPECT_FALSE(fs::exists(target + "/morvia.started"));
  EXPECT_TRUE(QString::fromUtf8(run.err).contains(QString::fromUtf8("没有可用的显示"))) << run.err.toStdString();

  // Nothing to install from: a clear failure.
  fs::remove_all(source_);
  const auto failed =
      tarnel_test::RunProgram(QString::fromStdString(wizard),
                              {QString::fromStdString("setupname=setup?setuptype=/s?setuppath=" + target)}, env);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(failed.err.isEmpty());
}

TEST(PalvexNames, SiteNameAndEntryPerFolder) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  fs::create_directories(root + "/resources");
  EXPECT_EQ(palvex::SiteName(QString::fromStdString(root)), "morvia");
  std::ofstream(root + "/resources/app.ini") << "; site\n[skin]\ncnname=no\n[site]\nid=local\ncnname = 本地视频秀\n";
  EXPECT_EQ(palvex::SiteName(QString::fromStdString(root)), QString::fromUtf8("本地视频秀"));
  std::ofstream(root + "/resources/partner.ini") << "[site]\ncnname=\n";
  EXPECT_EQ(palvex::SiteName(QString::fromStdString(root)), QString::fromUtf8("本地视频秀"));  // empty: app.ini's
  std::ofstream(root + "/resources/partner.ini") << "[site]\ncnname=伙伴站\n";
  EXPECT_EQ(palvex::SiteName(QString::fromStdString(root)), QString::fromUtf8("伙伴站"));

  const QString a = palvex::DesktopFileName("/opt/morvia");
  EXPECT_TRUE(a.startsWith("morvia-") && a.endsWith(".desktop")) << a.toStdString();
  EXPECT_EQ(a, palvex::DesktopFileName("/opt/morvia/"));
  EXPECT_NE(a, palvex::DesktopFileName("/opt/morvia2"));
}

// Two installations: each has its own menu item, with the site's name as the
// window shows it and the site's icon; uninstalling one leaves the other's.
TEST_F(PalvexInstall, EachInstallationHasItsOwnDesktopEntry) {
  std::ofstream(source_ + "/resources/app.ini") << "[site]\ncnname=本地视频秀\n";
  std::ofstream(source_ + "/morvia.png") << "png";
  std::ofstream(source_ + "/morvia-local") << "#!/bin/sh\n";
  const QString applications = QString::fromStdString(root_ + "/data/applications");
  const std::string first = root_ + "/one", second = root_ + "/two";
  // The entry an older installation into the first folder shared with all.
  fs::create_directories(root_ + "/data/applications");
  std::ofstream(root_ + "/data/applications/morvia.desktop") << "[Desktop Entry]\nName=morvia\nPath=" << first << "\n";
  const auto a = palvex::Install(QString::fromStdString(source_), QString::fromStdString(first), applications);
  const auto b = palvex::Install(QString::fromStdString(source_), QString::fromStdString(second), applications);
  ASSERT_TRUE(a.ok && b.ok) << a.error.toStdString() << b.error.toStdString();
  EXPECT_NE(a.desktopEntry, b.desktopEntry);
  EXPECT_EQ(tarnel_test::List(root_ + "/data/applications").size(), 2u);  // the old shared one went
  const std::string text = tarnel_test::ReadFile(a.desktopEntry.toStdString());
  EXPECT_NE(text.find("\nName=本地视频秀\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + first + "/morvia.png\n"), std::string::npos) << text;
  // The launcher starts the client with its local service.
  EXPECT_NE(text.find("\nExec=\"" + first + "/morvia-local\"\n"), std::string::npos) << text;
  EXPECT_EQ(a.startProgram().toStdString(), first + "/morvia-local");

  ASSERT_EQ(std::system(("sh " + palvex::ShellQuote(a.uninstaller).toStdString() + " >/dev/null").c_str()), 0);
  EXPECT_FALSE(fs::exists(a.desktopEntry.toStdString()));
  EXPECT_TRUE(fs::exists(b.desktopEntry.toStdString()));
  EXPECT_TRUE(fs::exists(second + "/morvia"));
}

// The uninstall script removes the autostart entry of the client's "开机启动"
// when it starts this installation (its launcher or its client), and leaves
// one that starts another installation. The installed files, more than one
// command takes at once, all go.
TEST_F(PalvexInstall, UninstallRemovesItsOwnAutostartEntryAndEveryFile) {
  for (int i = 0; i < 450; ++i) {
    const std::string folder = source_ + "/resources/many" + std::to_string(i % 3) + "/deep" + std::to_string(i % 5);
    fs::create_directories(folder);
    std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << i;
  }
  const std::string target = root_ + "/opt/tar*get [1]";
  const std::string home = root_ + "/home";
  const std::string entry = home + "/config/autostart/morvia.desktop";
  struct Case {
    std::string exec;
    bool removed;
  };
  const Case cases[] = {
      {"\"" + target + "/morvia-local\"", true},
      {"\"" + target + "/morvia\"", true},
      {"\"" + root_ + "/opt/other/morvia-local\"", false},
      {"\"" + target + "x/morvia-local\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exec);
    const auto result = palvex::Install(QString::fromStdString(source_), QString::fromStdString(target), {});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    fs::create_directories(home + "/config/autostart");
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=morvia\nExec=" << c.exec
                         << "\nX-GNOME-Autostart-enabled=true\n";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MORVIA_HOME", QString::fromStdString(home));
    const auto run = tarnel_test::RunProgram("/bin/sh", {result.uninstaller}, env);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::exists(entry), !c.removed);
    fs::remove(entry);
  }
}

// The uninstall script asks the installation's running programs to quit,
// removes what the client wrote into its folder (so the folder goes), and
// says where the user's own settings and data stay.
TEST_F(PalvexInstall, UninstallStopsTheClientRemovesItsFilesAndNamesTheUsersData) {
  fs::remove(source_ + "/morvia");
  fs::copy_file("/bin/sleep", source_ + "/morvia");   // a client that runs until told to stop
  const std::string target = root_ + "/tar*get [1]";  // no pattern: only this very folder
  const auto result = palvex::Install(QString::fromStdString(source_), QString::fromStdString(target), {});
  ASSERT_TRUE(result.ok) << result.error.toStdString();
  fs::create_directories(target + "/ceflogs");
  std::ofstream(target + "/ceflogs/cef.log") << "log";

  QProcess client;
  client.start(QString::fromStdString(target + "/morvia"), {"300"});
  ASSERT_TRUE(client.waitForStarted());
  QProcess other;  // the same program outside the folder is left alone
  other.start("/bin/sleep", {"300"});
  ASSERT_TRUE(other.waitForStarted());

  const std::string home = root_ + "/home";
  fs::create_directories(home + "/config/morvia");
  fs::create_directories(home + "/data/4tiq");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MORVIA_HOME", QString::fromStdString(home));
  env.insert("MORVIA_UNINSTALL_WAIT", "20");
  const auto run = tarnel_test::RunProgram("/bin/sh", {result.uninstaller}, env);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(client.waitForFinished(5000));
  EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);  // ended by its signal
  EXPECT_EQ(other.state(), QProcess::Running);
  other.kill();
  other.waitForFinished();

  EXPECT_FALSE(fs::exists(target));
  const QString said = QString::fromUtf8(run.out);
  EXPECT_FALSE(said.contains(QString::fromUtf8("下载的游戏"))) << said.toStdString();  // none downloaded
  EXPECT_TRUE(said.contains(QString::fromUtf8("您的设置和数据没有删除")));
  EXPECT_TRUE(said.contains(QString::fromStdString(home + "/config/morvia"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QString::fromStdString(home + "/data/4tiq"))) << said.toStdString();
  EXPECT_TRUE(fs::exists(home + "/config/morvia"));
}

// The games the client downloaded lie in Game/ beside the installation,
// where other installations in the same folder put theirs: they stay, and
// the uninstaller says where. A folder of that name holding no game is not
// taken for them.
TEST_F(PalvexInstall, UninstallNamesTheDownloadedGamesBesideTheFolder) {
  struct Case {
    const char* file;  // below Game/
    bool games;
  };
  const Case cases[] = {{"kvgame/kvgame.exe", true}, {"notes/list.txt", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no Game/");
    const std::string target = root_ + "/apps/morvia", games = root_ + "/apps/Game";
    fs::remove_all(games);
    if (c.file) {
      fs::create_directories(fs::path(games + "/" + c.file).parent_path());
      std::ofstream(games + "/" + c.file) << "game";
    }
    const auto result = palvex::Install(QString::fromStdString(source_), QString::fromStdString(target), {});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MORVIA_HOME", QString::fromStdString(root_ + "/home"));
    const auto run = tarnel_test::RunProgram("/bin/sh", {result.uninstaller}, env);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_FALSE(fs::exists(target));
    const QString said = QString::fromUtf8(run.out);
    EXPECT_EQ(said.contains(QString::fromUtf8("下载的游戏没有删除")), c.games) << said.toStdString();
    EXPECT_EQ(said.contains(QString::fromStdString("  " + games + "\n")), c.games) << said.toStdString();
    if (c.file) EXPECT_EQ(tarnel_test::ReadFile(games + "/" + c.file), "game");
  }
}

// Without a documents folder of the desktop (none set, or the home folder
// itself), the user's data is looked for where the client keeps it:
// ~/Documents/morvia.
TEST_F(PalvexInstall, UninstallFindsTheDocumentsFolderTheClientUses) {
  const std::string home = root_ + "/user";
  fs::create_directories(home + "/Documents/morvia");
  fs::create_directories(home + "/.config");
  for (const char* dirs : {"", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"}) {
    SCOPED_TRACE(dirs);
    const auto result = palvex::Install(QString::fromStdString(source_), QString::fromStdString(root_ + "/app"), {});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    fs::remove(home + "/.config/user-dirs.dirs");
    if (*dirs) std::ofstream(home + "/.config/user-dirs.dirs") << dirs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"MORVIA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR"}) env.remove(name);
    env.insert("HOME", QString::fromStdString(home));
    env.insert("MORVIA_UNINSTALL_WAIT", "5");
    const auto run = tarnel_test::RunProgram("/bin/sh", {result.uninstaller}, env);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(QString::fromUtf8(run.out).contains(QString::fromStdString(home + "/Documents/morvia")))
        << run.out.toStdString();
  }
}

TEST_F(PalvexInstall, FailuresSayInChineseWhatAndWhy) {
  std::ofstream(root_ + "/file") << "x";
  const auto result = palvex::Install(QString::fromStdString(source_), QString::fromStdString(root_ + "/file/sub"), {});
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.error.contains(QString::fromUtf8("无法创建文件夹"))) << result.error.toStdString();
  EXPECT_TRUE(result.error.contains(QString::fromUtf8("路径中有一部分不是文件夹"))) << result.error.toStdString();
  const auto missing =
      palvex::Install(QString::fromStdString(root_ + "/none"), QString::fromStdString(root_ + "/t"), {});
  EXPECT_TRUE(missing.error.contains(QString::fromUtf8("安装包不完整"))) << missing.error.toStdString();
  EXPECT_EQ(palvex::ReasonText(ENOSPC), QString::fromUtf8("磁盘空间不足"));
}

}  // namespace
