// The worker's sequence, driven with a recording host.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <thread>

#include "mailbox.h"
#include "support.h"
#include "resources.h"
#include "worker.h"

namespace fs = std::filesystem;
using tarnel_test::Entry;

namespace {

// A fixed name lets the tests foretell the worker's folder; the third group is in lower case, as
// FormatFolderGuid writes it.
constexpr const char* kGuid = "{0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D}";

// Sorts what the worker reports into three lists. Order is kept within a list, but not between
// percentages, other messages and boxes.
class RecordingHost : public tarnel::InstallerHost {
 public:
  void Post(unsigned message, std::uintptr_t wParam) override {
    if (message == tarnel::kSetPercentage) {
      percents.push_back(static_cast<int>(wParam));
    } else {
      posts.push_back(message);
    }
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  std::vector<int> percents;
  std::vector<unsigned> posts;
  std::vector<std::string> messages;
};

class TarnelWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    settings_.installerPath = root_ + "/setup-1.0";
    // The root ends in a slash because the GUID is expected right behind it, as in folder(). The
    // fixture does not create it; that is left to the worker.
    settings_.tempRoot = root_ + "/tmp/";
    settings_.newGuidText = [] { return std::string(kGuid); };
    settings_.pauseAfterWrite = std::chrono::milliseconds(0);
    record_ = root_ + "/record";
    ::setenv("TARNEL_TEST_RECORD", record_.c_str(), 1);
  }

  // Builds package and installer afresh, then runs the worker on the test's own thread, so host_
  // can be read without locking afterwards.
  tarnel::WorkerOutcome Run(const std::vector<Entry>& entries, bool truncate = false) {
    const std::string package = root_ + "/package.7z";
    tarnel_test::Write7z(package, entries);
    // The cut takes the end of the 7z file, where its index lies. It must come before
    // MakeInstaller, which puts the package into the installer.
    if (truncate) fs::resize_file(package, fs::file_size(package) - 40);
    tarnel_test::MakeInstaller(settings_.installerPath, package);
    return tarnel::InstallWorker(settings_, host_);
  }
  std::string folder() const { return root_ + "/tmp/" + kGuid; }

  QTemporaryDir dir_;
  std::string root_, record_;
  tarnel::WorkerSettings settings_;
  RecordingHost host_;
};

TEST_F(TarnelWorker, ExtractsStartsTheWizardWithItsArgumentAndRemovesTheFolder) {
  // The blank in the path shows that the settings reach the wizard as one argument: the record
  // must begin with a count of 1.
  settings_.options = {"/opt/my room", true};
  // The second entry is read-only, so removing the folder is tried with such a file in it.
  const auto outcome = Run({{"install/Palvex", Entry::kFile, tarnel_test::RecordingWizardScript(), 0755},
                            {"install/app/data", Entry::kFile, "d", 0444}});
  EXPECT_TRUE(outcome.extracted) << outcome.reason;
  EXPECT_TRUE(outcome.wizardStarted);
  EXPECT_TRUE(outcome.folderDeleted);
  EXPECT_EQ(outcome.folder, folder());
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(host_.messages.empty());
  // Two entries give the reports 0 and 50; no closing 100 is expected.
  EXPECT_EQ(host_.percents, (std::vector<int>{0, 50}));
  EXPECT_EQ(host_.posts, (std::vector<unsigned>{tarnel::kHideWindow, tarnel::kEndWindow}));
  const std::string expected =
      "1\nsetupname=setup-1.0?setuptype=/s?setuppath=/opt/my room?runauto=1?runfinish=1?shownewfeature=1\n";
  // Only the beginning is compared, since the script writes its working folder after the
  // arguments.
  EXPECT_EQ(tarnel_test::ReadFile(record_).substr(0, expected.size()), expected);
}

TEST_F(TarnelWorker, DamagedPackageLeavesTheFolderAndSaysSo) {
  const auto outcome = Run({{"install/Palvex", Entry::kFile, std::string(5000, 'x'), 0755}}, true);
  EXPECT_FALSE(outcome.extracted);
  EXPECT_EQ(host_.messages, std::vector<std::string>{"抽取安装资源失败"});
  // The window is hidden and ended after a failure as well, with the same two messages as after a
  // success.
  EXPECT_EQ(host_.posts, (std::vector<unsigned>{tarnel::kHideWindow, tarnel::kEndWindow}));
  EXPECT_TRUE(fs::exists(folder() + "/install.7z"));
  // The script creates the record when it runs, so a missing record means that no wizard ran.
  EXPECT_FALSE(fs::exists(record_));
}

// The second package links Palvex to a script that could run, so it is the link itself that must
// be refused.
TEST_F(TarnelWorker, WizardMissingOrALinkIsNotStarted) {
  const std::vector<std::vector<Entry>> packages = {
      {{"install/other", Entry::kFile, "x"}},
      {{"install/real", Entry::kFile, tarnel_test::RecordingWizardScript(), 0755},
       {"install/Palvex", Entry::kLink, "real"}},
  };
  for (const auto& entries : packages) {
    // The host outlives each round; without this the second round would also see the first one's
    // message.
    host_.messages.clear();
    const auto outcome = Run(entries);
    EXPECT_TRUE(outcome.extracted) << outcome.reason;
    EXPECT_FALSE(outcome.wizardStarted);
    EXPECT_EQ(host_.messages, std::vector<std::string>{"安装程序启动失败"});
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_FALSE(fs::exists(record_));
  }
}

TEST_F(TarnelWorker, NoPackageOrNoGuidFailsExtraction) {
  ASSERT_TRUE(tarnel::WriteResourceFile(TARNEL_PROGRAM, {}, settings_.installerPath));
  auto outcome = tarnel::InstallWorker(settings_, host_);
  EXPECT_FALSE(outcome.extracted);

  // The installer still has no package, so the empty folder name is what tells this failure from
  // the one before.
  settings_.newGuidText = [] { return std::string(); };
  outcome = tarnel::InstallWorker(settings_, host_);
  EXPECT_TRUE(outcome.folder.empty());
  // The list is not cleared between the two calls, so one message from each is expected.
  EXPECT_EQ(host_.messages, (std::vector<std::string>{"抽取安装资源失败", "抽取安装资源失败"}));
}

// With SIGCHLD ignored the system reaps the wizard itself and the wait fails
// (ECHILD): the wizard's outcome is unknown, which is a failure, never a
// success.
class IgnoredChildSignal {
 public:
  IgnoredChildSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &old_);
  }
  // The signal's handling belongs to the whole process, so it is put back for the tests that
  // follow.
  ~IgnoredChildSignal() { ::sigaction(SIGCHLD, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

TEST(TarnelRunAndWait, GivesTheExitStatusAndAFailedWaitAsAFailure) {
  EXPECT_EQ(tarnel::RunAndWait("/bin/sh", {"-c", "exit 0"}), 0);
  EXPECT_EQ(tarnel::RunAndWait("/bin/sh", {"-c", "exit 5"}), 5);
  EXPECT_EQ(tarnel::RunAndWait("/nonexistent/program", {}), -1);
  // Set only now, because the calls above need a wait that works. A program that cannot be started
  // gives -1, a lost exit status kWaitFailed.
  IgnoredChildSignal ignored;
  EXPECT_EQ(tarnel::RunAndWait("/bin/sh", {"-c", "exit 0"}), tarnel::kWaitFailed);
}

TEST_F(TarnelWorker, AFailedWaitForTheWizardIsReportedAsAFailure) {
  // Must stand before Run, so that the signal is already ignored when the wizard ends.
  IgnoredChildSignal ignored;
  const auto outcome = Run({{"install/Palvex", Entry::kFile, tarnel_test::RecordingWizardScript(), 0755}});
  EXPECT_TRUE(outcome.extracted) << outcome.reason;
  EXPECT_TRUE(outcome.wizardStarted);
  EXPECT_EQ(outcome.wizardExitCode, tarnel::kWaitFailed);
  EXPECT_NE(outcome.reason.find("waiting for the wizard failed"), std::string::npos) << outcome.reason;
  EXPECT_EQ(tarnel::ExitCode(outcome), tarnel::kExitWizardFailed);
  // The wizard may still run from the temporary folder: it is kept.
  EXPECT_FALSE(outcome.folderDeleted);
  EXPECT_TRUE(fs::is_directory(folder())) << outcome.reason;
}

TEST(TarnelFolderGuid, ThirdGroupInLowerCase) {
  const std::uint8_t data4[8] = {0xAB, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xEF};
  // The first two bytes of data4 form the fourth group, ABCD, and the other six the last one.
  EXPECT_EQ(tarnel::FormatFolderGuid(0xDEADBEEF, 0xCAFE, 0xBEEF, data4), "{DEADBEEF-CAFE-beef-ABCD-0123456789EF}");
}

}  // namespace

// The worker's messages reach the user-interface side through the mailbox,
// in the order they were left, each followed by a wake-up; a question waits
// until its box has been shown, and closing the mailbox releases it.
TEST(TarnelMailbox, HandsMessagesOverInOrderAndAQuestionWaitsForItsBox) {
  std::atomic<int> wakes{0};
  tarnel::Mailbox mailbox([&] { ++wakes; });
  std::atomic<bool> answered{false};
  std::thread worker([&] {
    mailbox.Post(tarnel::kSetPercentage, 40);
    mailbox.Post(tarnel::kHideWindow, 0);
    mailbox.Ask("抽取安装资源失败");
    answered = true;
    mailbox.Post(tarnel::kEndWindow, 0);
  });
  std::vector<std::string> seen;
  auto onMessage = [&](unsigned message, std::uintptr_t wParam) {
    // Numbers are noted relative to the base, so a percentage of 40 is seen as "102:40".
    seen.push_back(std::to_string(message - tarnel::kWindowMessageBase) + ":" + std::to_string(wParam));
  };
  auto showBox = [&](const std::string& text) {
    EXPECT_FALSE(answered);  // the worker waits while the box is up
    seen.push_back("box " + text);
  };
  while (wakes < 3) std::this_thread::yield();
  // Three wake-ups mean that two messages and the question have been left. Draining sooner could
  // miss the question, and the join below would then never return.
  mailbox.Drain(onMessage, showBox);
  worker.join();
  // The end message may have come during or after the first drain; once the thread is joined it
  // has surely been left.
  mailbox.Drain(onMessage, showBox);
  EXPECT_TRUE(answered);
  EXPECT_EQ(wakes, 4);
  EXPECT_EQ(seen, (std::vector<std::string>{"102:40", "100:0", "box 抽取安装资源失败", "101:0"}));
  mailbox.Drain(onMessage, showBox);  // nothing left: nothing again
  EXPECT_EQ(seen.size(), 4u);
}

TEST(TarnelMailbox, AQuestionNobodyWillTakeReturns) {
  tarnel::Mailbox mailbox(nullptr);
  std::thread worker([&] { mailbox.Ask("安装程序启动失败"); });
  // The close may come before or after the worker's Ask, and the call must return in either order.
  mailbox.Close();
  worker.join();                    // released, not left waiting
  mailbox.Ask("安装程序启动失败");  // and a later one returns at once
  int boxes = 0;
  mailbox.Drain(nullptr, [&](const std::string&) { ++boxes; });
  EXPECT_LE(boxes, 1);  // the first may have been left before the close
}
