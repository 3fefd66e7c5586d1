// The tarnel program itself, run as a child process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>

#include <filesystem>

#include "support.h"
#include "system.h"
#include "worker.h"

namespace fs = std::filesystem;
using tarnel_test::Entry;

namespace {

class TarnelProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    fs::create_directories(root_ + "/tmp");
    fs::create_directories(root_ + "/runtime");
    fs::create_directories(root_ + "/work");
    installer_ = root_ + "/setup-2.0";
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("TMPDIR", QString::fromStdString(root_ + "/tmp"));
    env_.insert("MORVIA_RUNTIME_DIR", QString::fromStdString(root_ + "/runtime"));
    env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(root_ + "/runtime"));
    env_.insert("TARNEL_TEST_RECORD", QString::fromStdString(root_ + "/record"));
    env_.insert("QT_QPA_PLATFORM", "offscreen");
  }

  void MakeInstaller(const std::vector<Entry>& entries, bool truncate = false, const std::string& damage = {}) {
    const std::string package = root_ + "/package.7z";
    tarnel_test::Write7z(package, entries, !damage.empty());
    if (truncate) fs::resize_file(package, fs::file_size(package) - 40);
    if (!damage.empty()) ASSERT_TRUE(tarnel_test::DamageByteOf(package, damage));
    tarnel_test::MakeInstaller(installer_, package);
  }
  tarnel_test::Run Start(const QStringList& arguments) {
    return tarnel_test::RunProgram(QString::fromStdString(installer_), arguments, env_, 60000,
                                   QString::fromStdString(root_ + "/work"));
  }

  QTemporaryDir dir_;
  std::string root_, installer_;
  QProcessEnvironment env_;
};

TEST_F(TarnelProgram, SilentRunStartsTheWizardAndCleansUp) {
  MakeInstaller({{"install/Palvex", Entry::kFile, tarnel_test::RecordingWizardScript(), 0755}});
  const auto run = Start({"/D=/opt/Games/Room", "/S"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(tarnel_test::ReadFile(root_ + "/record"),
            "1\nsetupname=setup-2.0?setuptype=/s?setuppath=/opt/Games/Room?runauto=1?runfinish=1?shownewfeature=1\n" +
                root_ + "/work\n");
  EXPECT_TRUE(tarnel_test::List(root_ + "/tmp").empty());
}

TEST_F(TarnelProgram, TruncatedPackageFailsAndLeavesTheFolder) {
  MakeInstaller({{"install/Palvex", Entry::kFile, std::string(5000, 'x'), 0755}}, true);
  const auto run = Start({"/S"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, tarnel::kExitExtractFailed);
  EXPECT_NE(run.err.indexOf("抽取安装资源失败"), -1) << run.err.toStdString();
  const auto left = tarnel_test::List(root_ + "/tmp");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(fs::exists(root_ + "/tmp/" + left[0] + "/install.7z"));
  EXPECT_FALSE(fs::exists(root_ + "/record"));
}

TEST_F(TarnelProgram, SecondInstanceExitsAtOnce) {
  MakeInstaller({{"install/Palvex", Entry::kFile, tarnel_test::RecordingWizardScript(), 0755}});
  ::setenv("MORVIA_RUNTIME_DIR", (root_ + "/runtime").c_str(), 1);
  tarnel::InstanceLock first;
  ASSERT_TRUE(first.first());
  const auto run = Start({"/S"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, tarnel::kExitAlreadyRunning);  // without a word, but not as a success
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
  EXPECT_TRUE(tarnel_test::List(root_ + "/tmp").empty());
  EXPECT_FALSE(fs::exists(root_ + "/record"));
}

// Damage inside the data of an entry, not just a cut-off file: refused with
// the same message, the wizard never runs, and a script sees the failure.
TEST_F(TarnelProgram, DamagedDataFailsWithAnExitCode) {
  const std::string wizard = tarnel_test::RecordingWizardScript() + "# " + std::string(3000, 'w') + "\n";
  MakeInstaller({{"install/Palvex", Entry::kFile, wizard, 0755}}, false, wizard.substr(wizard.size() - 2000, 1000));
  const auto run = Start({"/S"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, tarnel::kExitExtractFailed);
  EXPECT_NE(run.err.indexOf("抽取安装资源失败"), -1) << run.err.toStdString();
  EXPECT_FALSE(fs::exists(root_ + "/record"));
}

TEST_F(TarnelProgram, FailingWizardMakesTheRunFail) {
  MakeInstaller({{"install/Palvex", Entry::kFile, "#!/bin/sh\nexit 1\n", 0755}});
  const auto run = Start({"/S"});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, tarnel::kExitWizardFailed) << run.err.toStdString();
  EXPECT_TRUE(tarnel_test::List(root_ + "/tmp").empty());
}

// A folder with "/s" in it (/srv/..., /usr/share/..., ~/Software) is a
// folder, not the silent option: the run shows its window and the wizard
// is not told to be silent.
TEST_F(TarnelProgram, FolderContainingSlashSIsNotSilent) {
  MakeInstaller({{"install/Palvex", Entry::kFile, tarnel_test::RecordingWizardScript(), 0755}});
  const std::string folder = root_ + "/srv/usr/share/Software";
  const auto run = Start({QString::fromStdString("/D=" + folder)});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(
      tarnel_test::ReadFile(root_ + "/record"),
      "1\nsetupname=setup-2.0?setuppath=" + folder + "?runauto=1?runfinish=1?shownewfeature=1\n" + root_ + "/work\n");
}

}  // namespace
