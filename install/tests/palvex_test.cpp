// The wizard: its command line, the installation and the uninstall script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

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
  const std::string entry = root_ + "/data/applications/morvia.desktop";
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
  const std::string target = root_ + "/prefix";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", QString::fromStdString(root_ + "/data"));
  env.remove("DISPLAY");
  const auto run =
      tarnel_test::RunProgram(QString::fromStdString(wizard),
                              {QString::fromStdString("setupname=setup?setuptype=/s?setuppath=" + target)}, env);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(tarnel_test::ReadFile(target + "/lib/libx.so.1"), "lib");
  EXPECT_TRUE(fs::exists(target + "/uninstall.sh"));
  EXPECT_FALSE(fs::exists(target + "/Palvex"));

  // Nothing to install from: a clear failure.
  fs::remove_all(source_);
  const auto failed =
      tarnel_test::RunProgram(QString::fromStdString(wizard),
                              {QString::fromStdString("setupname=setup?setuptype=/s?setuppath=" + target)}, env);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_FALSE(failed.err.isEmpty());
}

}  // namespace
