// The tarnel program itself, run as a child process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <zlib.h>

#include "extract.h"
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

// The checksums of the signature header: a package whose start header no
// longer matches its checksum, or whose encoded header's digest was damaged
// (the next header no longer matches its checksum), or whose packed header
// was damaged, is refused before anything is extracted, as 7zz refuses them.
TEST_F(TarnelProgram, DamagedSignatureHeaderChecksumsFailWithAnExitCode) {
  const std::string source = root_ + "/source";
  fs::create_directories(source + "/install");
  {
    std::ofstream wizard(source + "/install/Palvex", std::ios::binary);
    wizard << tarnel_test::RecordingWizardScript();
  }
  fs::permissions(source + "/install/Palvex", fs::perms(0755));
  const std::string good = root_ + "/good.7z";
  const std::string command = "cd '" + source + "' && 7zz a -t7z -bd -bso0 -bse0 -ms=on -mf=BCJ -m0=LZMA2:d=16m '" +
                              good + "' install >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "7zz is not installed";
  const std::string bytes = tarnel_test::ReadFile(good);
  ASSERT_GT(bytes.size(), 32u);
  auto field = [&](std::size_t at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  const std::size_t next = 32 + field(12), nextEnd = next + field(20);
  ASSERT_LE(nextEnd, bytes.size());
  ASSERT_EQ(static_cast<unsigned char>(bytes[next]), 0x17) << "7zz writes an encoded header";

  struct Damage {
    const char* what;
    std::string package;
    const char* reason;  // what the refusal says
  };
  std::string zeroedStartCrc = bytes;
  zeroedStartCrc.replace(8, 4, 4, '\0');
  // The encoded header ends with its unpacked stream's digest: kCRC, "all
  // defined", four bytes, then two ends.
  std::string damagedDigest = bytes;
  const std::size_t digest = nextEnd - 6;
  ASSERT_EQ(damagedDigest[digest - 2], '\x0A');
  damagedDigest[digest + 1] ^= 0x24;
  // The same damage with both checksums made to match it: caught by the
  // digest itself once the header is decoded.
  std::string damagedDigestResummed = damagedDigest;
  auto putCrc = [&](std::size_t at, std::size_t from, std::size_t size) {
    const auto* data = reinterpret_cast<const Bytef*>(damagedDigestResummed.data() + from);
    const uLong crc = ::crc32(0, data, static_cast<uInt>(size));
    for (int i = 0; i < 4; ++i) damagedDigestResummed[at + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  };
  putCrc(28, next, nextEnd - next);
  putCrc(8, 12, 20);
  // "corrupt-header": the packed directory (just before the encoded header)
  // damaged in its last byte, where the reader stops looking: every checksum
  // of the signature header still matches and the directory still unpacks
  // to its digest, but its packed stream does not end cleanly (7zz refuses
  // it as a data error).
  std::string corruptHeader = bytes;
  corruptHeader[next - 1] = static_cast<char>(corruptHeader[next - 1] ^ 0x24);
  const Damage damages[] = {
      {"corrupt-header: the packed header's end damaged", corruptHeader,
       "the encoded header's packed stream is damaged"},
      {"zeroed start header checksum", zeroedStartCrc, "the start header does not match its checksum"},
      {"damaged encoded header digest", damagedDigest, "the next header does not match its checksum"},
      {"damaged encoded header digest, checksums made to match", damagedDigestResummed, "damaged package"}};

  // The good package installs.
  tarnel_test::MakeInstaller(installer_, good);
  auto run = Start({"/S"});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

  for (const Damage& damage : damages) {
    fs::remove(root_ + "/record");
    const std::string package = root_ + "/damaged.7z";
    std::ofstream(package, std::ios::binary | std::ios::trunc) << damage.package;
    const std::string dest = root_ + "/extracted";
    fs::remove_all(dest);
    fs::create_directories(dest);
    std::string reason;
    EXPECT_EQ(tarnel::ExtractPackage(package, dest, {}, &reason), tarnel::kExtractDamaged) << damage.what;
    EXPECT_NE(reason.find(damage.reason), std::string::npos) << damage.what << ": " << reason;
    EXPECT_TRUE(tarnel_test::List(dest).empty()) << damage.what << ": nothing is extracted";

    tarnel_test::MakeInstaller(installer_, package);
    run = Start({"/S"});
    ASSERT_TRUE(run.finished) << damage.what;
    EXPECT_EQ(run.exitCode, tarnel::kExitExtractFailed) << damage.what << ": " << run.err.toStdString();
    EXPECT_NE(run.err.indexOf("抽取安装资源失败"), -1) << damage.what << ": " << run.err.toStdString();
    EXPECT_FALSE(fs::exists(root_ + "/record")) << damage.what << ": the wizard must not run";
  }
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
