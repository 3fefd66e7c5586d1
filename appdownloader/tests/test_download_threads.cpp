#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "AppDownloadThread.h"
#include "PackageUpdater.h"
#include "PackageSignature.h"
#include "TestDownloadPlaces.h"
#include "TestHttpServer.h"
#include "util/TextUtil.h"

namespace fs = std::filesystem;

namespace {

std::string FileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::uint64_t Full(const char*) { return 1024; }

// A thread that records what it would post.
template <typename Base>
class Recording : public Base {
 public:
  using Base::Base;
  void OnProgress(int percent) override {
    std::lock_guard<std::mutex> guard(lock);
    progress.push_back(percent);
  }
  void OnState(int state, std::unique_ptr<std::wstring> extra) override {
    std::lock_guard<std::mutex> guard(lock);
    states.push_back(state);
    if (extra) path = *extra;
  }
  std::mutex lock;
  std::vector<int> states;
  std::vector<int> progress;
  std::wstring path;
};

// A setup program: writes the game browser (or the game) into its target.
const char* const kBrowserSetup =
    "#!/bin/sh\nfor a; do case \"$a\" in /D=*) d=\"${a#/D=}\";; esac; done\nmkdir -p \"$d\"\n"
    "echo browser > \"$d/Quillet.exe\"\n";
const char* const kGameSetup =
    "#!/bin/sh\nfor a; do case \"$a\" in /DIR=expand:*) d=\"${a#/DIR=expand:}\";; esac; done\nmkdir -p \"$d\"\n"
    "echo game > \"$d/ran.txt\"\n";

}  // namespace

class DownloadThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestDownloadFolder("threads");
    places = MakeTestDownloadPlaces(dir, server);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Serves a file with its signature; tamper changes it after signing.
  void Serve(const std::string& path, const std::string& content, bool tamper = false) {
    const fs::path local = dir / "signed";
    std::ofstream(local, std::ios::binary | std::ios::trunc) << content;
    ASSERT_TRUE(SignPackage(local.string(), (dir / "keys/p.pem").string(), local.string() + ".sig"));
    server.Set(path, {tamper ? content + "\nrm -rf \"$HOME\"\n" : content});
    server.Set(path + ".sig", {FileText(local.string() + ".sig")});
  }
  void Descriptor(const std::string& version, const std::string& setup) {
    std::ofstream(dir / "md5src", std::ios::binary | std::ios::trunc) << setup;
    const std::wstring md5 = Md5File((dir / "md5src").wstring());
    server.Set("/download/QuilletVer.xml",
               {"<version ver=\"" + version + "\" md5=\"" + std::string(md5.begin(), md5.end()) +
                "\" setup=\"QuilletSetup.exe\" size=\"" + std::to_string(setup.size()) + "\"/>"});
  }
  template <typename T>
  static void RunToEnd(T& thread) {
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Stop(20000));
  }

  fs::path dir;
  AppDownloadPlaces places;
  TestHttpServer server;
};

TEST_F(DownloadThreadTest, TheGameBrowserIsDownloadedCheckedInstalledAndRecorded) {
  Descriptor("1.2.0.0", kBrowserSetup);
  Serve("/download/QuilletSetup.exe", kBrowserSetup);
  Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
  RunToEnd(thread);
  EXPECT_EQ(thread.states, (std::vector<int>{0, 1, 2, 10}));
  ASSERT_FALSE(thread.progress.empty());
  EXPECT_EQ(thread.progress.back(), 100);
  EXPECT_EQ(FileText(dir / "apps/quillet/Quillet.exe"), "browser\n");
  EXPECT_NE(FileText(dir / "apps/quillet/ver.xml").find("<version ver=\"1.2.0.0\""), std::string::npos);
  EXPECT_EQ(FileText(dir / "apps/quillet/ver.xml").find("<?xml"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "work/app"));
  // The same version (in other letter case) is not downloaded again.
  Descriptor("1.2.0.0", kBrowserSetup);
  server.Set("/download/QuilletVer.xml", {"<version ver=\"1.2.0.0\" setup=\"QuilletSetup.exe\"/>"});
  Recording<CAppDownloadThread> again(L"QuilletVer", nullptr, places);
  RunToEnd(again);
  EXPECT_EQ(again.states, (std::vector<int>{0, 5}));
}

TEST_F(DownloadThreadTest, ASetupProgramWithAMatchingDigestButNoValidSignatureNeverRuns) {
  // The digest is published by the same server, so it matches the changed file.
  const std::string changed = std::string(kBrowserSetup) + "\nrm -rf \"$HOME\"\n";
  Descriptor("2.0", changed);
  Serve("/download/QuilletSetup.exe", kBrowserSetup, true);
  Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
  RunToEnd(thread);
  EXPECT_EQ(thread.states, (std::vector<int>{0, 1, 8}));
  EXPECT_FALSE(fs::exists(dir / "apps/quillet/Quillet.exe"));
  EXPECT_FALSE(fs::exists(dir / "work/app/QuilletSetup.exe"));
}

TEST_F(DownloadThreadTest, FailuresEndWithTheirStates) {
  {
    // No descriptor: three tries, then state 3.
    Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states, (std::vector<int>{0, 3}));
  }
  {
    server.Set("/download/QuilletVer.xml", {"<version ver="});
    Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states, (std::vector<int>{0, 4}));
  }
  {
    Descriptor("3", kBrowserSetup);  // the setup program itself is missing
    Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states, (std::vector<int>{0, 1, 7}));
  }
  {
    places.diskFree = &Full;
    Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states, (std::vector<int>{6}));
  }
  EXPECT_EQ(std::wstring(GetDownloadStateText(8)), L"校验MD5错误");
  EXPECT_EQ(std::wstring(GetDownloadStateText(13)), L"");
}

TEST_F(DownloadThreadTest, AGameIsDownloadedVerifiedAndInstalledIntoTheGameFolder) {
  Serve("/games/KVGameSetup.exe", kGameSetup);
  const std::string url = server.Url("/games/KVGameSetup.exe");
  Recording<CGameDownloadThread> thread(L"kvgamesetup", nullptr, std::wstring(url.begin(), url.end()), L"kvgame",
                                        places);
  RunToEnd(thread);
  EXPECT_EQ(thread.states, (std::vector<int>{1, 2, 11}));
  EXPECT_EQ(thread.path, (dir / "root/Game/kvgame").wstring() + L"/kvgame.exe");
  EXPECT_EQ(FileText(dir / "root/Game/kvgame/ran.txt"), "game\n");
  EXPECT_FALSE(fs::exists(dir / "work/game"));
}

TEST_F(DownloadThreadTest, ATamperedGamePackageIsDeletedAndNotRun) {
  Serve("/games/KVGameSetup.exe", kGameSetup, true);
  const std::string url = server.Url("/games/KVGameSetup.exe");
  Recording<CGameDownloadThread> thread(L"kvgamesetup", nullptr, std::wstring(url.begin(), url.end()), L"kvgame",
                                        places);
  RunToEnd(thread);
  EXPECT_EQ(thread.states, (std::vector<int>{1, 8}));
  EXPECT_FALSE(fs::exists(dir / "root/Game/kvgame/ran.txt"));
  EXPECT_FALSE(fs::exists(dir / "work/game"));
}

// The updater's downloads after a game download: the game thread's progress
// hook belongs to its own downloader, so the updater neither reports into the
// thread while it lives nor calls into it once it is gone.
TEST_F(DownloadThreadTest, TheUpdaterAfterAGameDownloadNeverCallsIntoTheGameThread) {
  Serve("/games/KVGameSetup.exe", kGameSetup);
  const std::string url = server.Url("/games/KVGameSetup.exe");
  auto thread = std::make_unique<Recording<CGameDownloadThread>>(
      L"kvgamesetup", nullptr, std::wstring(url.begin(), url.end()), L"kvgame", places);
  RunToEnd(*thread);
  ASSERT_EQ(thread->states, (std::vector<int>{1, 2, 11}));
  const std::size_t seen = thread->progress.size();

  // A signed package of 200 kB (no archive: it fails to unpack once it is
  // whole).
  const std::string package(200000, 'x');
  std::ofstream(dir / "renew.7z", std::ios::binary | std::ios::trunc) << package;
  UpdateManifest manifest{"renew", "2.0", 0, {}};
  ASSERT_TRUE(DescribeFile((dir / "renew.7z").string(), &manifest.size, &manifest.sha256));
  ASSERT_TRUE(SignManifest(manifest, (dir / "keys/p.pem").string(), (dir / "renew.7z.sig").string()));
  server.Set("/update/renew.xml", {"<version ver=\"2.0\" file=\"renew.7z\" size=\"" + std::to_string(manifest.size) +
                                   "\" sha256=\"" + manifest.sha256 + "\"/>"});
  server.Set("/update/renew.7z", {package});
  server.Set("/update/renew.7z.sig", {FileText(dir / "renew.7z.sig")});
  PackageUpdaterSettings settings;
  settings.stateFolder = (dir / "state/").string();
  settings.resourceFolder = (dir / "res").string();
  settings.installFolder = (dir / "root").string();
  settings.publicKeyPath = places.publicKey;
  PackageUpdater updater(settings);
  std::vector<int> statuses;
  const auto run = [&] {
    statuses.clear();
    ASSERT_TRUE(updater.Update("renew", server.Url("/update/update.xml"), 3,
                               [&](int, int status) { statuses.push_back(status); }));
    updater.Join();
    // The whole package went through the updater's downloader.
    EXPECT_EQ(statuses, (std::vector<int>{PackageUpdater::kStatusDownloading, PackageUpdater::kStatusFailed}));
  };
  run();
  EXPECT_EQ(thread->progress.size(), seen) << "the updater's transfer reported into the game thread";
  thread.reset();
  run();  // the thread is gone: no call may reach it
}
