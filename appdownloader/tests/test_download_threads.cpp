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
  void OnVersion(const std::wstring& version) override {
    std::lock_guard<std::mutex> guard(lock);
    versions.push_back(version);
  }
  std::mutex lock;
  std::vector<int> states;
  std::vector<std::wstring> versions;
  std::vector<int> progress;
  std::wstring path;
};

// A setup program: writes the game browser (or the game) into its target.
const char* const kBrowserSetup =
    "#!/bin/sh\nfor a; do case \"$a\" in /D=*) d=\"${a#/D=}\";; esac; done\nmkdir -p \"$d\"\n"
    "echo browser > \"$d/Quillet.exe\"\n";
const char* const kGameSetup =
    "#!/bin/sh\nfor a; do case \"$a\" in /DIR=expand:*) d=\"${a#/DIR=expand:}\";; esac; done\nmkdir -p \"$d\"\n"
    "echo game > \"$d/ran.txt\"\necho game > \"$d/kvgame.exe\"\n";
// Setups that fail: one says so with its exit status, the other ends well
// and installs nothing.
const char* const kFailingSetup = "#!/bin/sh\nexit 3\n";
const char* const kEmptySetup = "#!/bin/sh\nexit 0\n";
// Setups that write their program, then fail.
const std::string kBrowserFailingAfterWriting = std::string(kBrowserSetup) + "exit 3\n";
const std::string kGameFailingAfterWriting = std::string(kGameSetup) + "exit 3\n";

// What the client asks for: the game browser by its descriptor's name, a
// game by the name its link gives.
const TestDownload kBrowser{
    "/download/QuilletSetup.exe", kBrowserSetup, "QuilletVer", "3.1.0.0", "QuilletVer", "3.1.0.0"};
const TestDownload kGame{"/download/KVGameSetup.exe", kGameSetup, "kvgamesetup", "1.0.0.0", "kvgamesetup", "1.0.0.0"};

std::size_t FilesUnder(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    n += it->is_regular_file() ? 1 : 0;
  return n;
}

}  // namespace

class DownloadThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestDownloadFolder("threads");
    places = MakeTestDownloadPlaces(dir, server);
  }
  void TearDown() override { fs::remove_all(dir); }

  void Publish(const TestDownload& d) { PublishDownload(server, dir, d); }
  std::wstring GameUrl(const std::string& path = "/download/KVGameSetup.exe?from=tree") const {
    const std::string url = server.Url(path);
    return std::wstring(url.begin(), url.end());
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
  Publish(kBrowser);
  Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
  RunToEnd(thread);
  EXPECT_EQ(thread.states, (std::vector<int>{0, 1, 2, 10}));
  ASSERT_FALSE(thread.progress.empty());
  EXPECT_EQ(thread.progress.back(), 100);
  EXPECT_EQ(FileText(dir / "apps/quillet/Quillet.exe"), "browser\n");
  EXPECT_NE(FileText(dir / "apps/quillet/ver.xml").find("<version ver=\"3.1.0.0\""), std::string::npos);
  EXPECT_EQ(FileText(dir / "apps/quillet/ver.xml").find("<?xml"), std::string::npos);
  EXPECT_EQ(thread.versions, (std::vector<std::wstring>{L"3.1.0.0"}));
  EXPECT_FALSE(fs::exists(dir / "work/app"));
  // The same version (in other letter case) is not downloaded again.
  server.Set("/download/QuilletVer.xml", {"<version ver=\"3.1.0.0\" setup=\"QuilletSetup.exe\"/>"});
  Recording<CAppDownloadThread> again(L"QuilletVer", nullptr, places);
  RunToEnd(again);
  EXPECT_EQ(again.states, (std::vector<int>{0, 5}));
  EXPECT_EQ(again.versions, (std::vector<std::wstring>{L"3.1.0.0"}));
}

// Each site offers a package; what is installed and what the user is told
// (the state's text) follow from what the package really is.
TEST_F(DownloadThreadTest, EachPackageIsInstalledOnlyAsWhatItIsSignedAs) {
  auto with = [](TestDownload d, auto change) {
    change(d);
    return d;
  };
  const struct {
    const char* site;
    bool game;
    TestDownload download;
    std::wstring name;  // the game's name (its folder), or the browser's descriptor
    std::vector<int> states;
    const wchar_t* told;
    bool installed;
  } sites[] = {
      {"the game browser's package", false, kBrowser, L"QuilletVer", {0, 1, 2, 10}, L"更新成功", true},
      {"the game's package offered as the game browser's",
       false,
       with(kGame,
            [](TestDownload& d) {
              d.path = kBrowser.path;
              d.descriptor = "QuilletVer";
            }),
       L"QuilletVer",
       {0, 8},
       L"校验MD5错误",
       false},
      {"the game browser's package with an unsigned version",
       false,
       with(kBrowser, [](TestDownload& d) { d.offered = "999.9.9.9"; }),
       L"QuilletVer",
       {0, 8},
       L"校验MD5错误",
       false},
      {"the game browser's package changed after signing",
       false,
       with(kBrowser, [](TestDownload& d) { d.tamper = true; }),
       L"QuilletVer",
       {0, 8},
       L"校验MD5错误",
       false},
      {"a signed setup that fails",
       false,
       with(kBrowser, [](TestDownload& d) { d.content = kFailingSetup; }),
       L"QuilletVer",
       {0, 1, 2, 12},
       L"安装失败",
       false},
      {"a signed setup that installs nothing",
       false,
       with(kBrowser, [](TestDownload& d) { d.content = kEmptySetup; }),
       L"QuilletVer",
       {0, 1, 2, 12},
       L"安装失败",
       false},
      {"the game's package", true, kGame, L"kvgame", {0, 1, 2, 11}, L"安装完成", true},
      {"the game browser's package offered as the game's",
       true,
       with(kBrowser,
            [](TestDownload& d) {
              d.path = kGame.path;
              d.descriptor = "kvgamesetup";
            }),
       L"kvgame",
       {0, 8},
       L"校验MD5错误",
       false},
      {"the game's package with an unsigned version",
       true,
       with(kGame, [](TestDownload& d) { d.offered = "999.9.9.9"; }),
       L"kvgame",
       {0, 8},
       L"校验MD5错误",
       false},
      {"a signed game setup that fails",
       true,
       with(kGame, [](TestDownload& d) { d.content = kFailingSetup; }),
       L"kvgame",
       {0, 1, 2, 12},
       L"安装失败",
       false},
      {"a signed game setup that installs no program",
       true,
       with(kGame, [](TestDownload& d) { d.content = kEmptySetup; }),
       L"kvgame",
       {0, 1, 2, 12},
       L"安装失败",
       false},
      {"a game named \"..\"",
       true,
       with(kGame,
            [](TestDownload& d) {
              d.path = "/download/..setup.exe";
              d.signedName = d.descriptor = "..setup";
            }),
       L"..",
       {12},
       L"安装失败",
       false},
  };
  for (const auto& site : sites) {
    SCOPED_TRACE(site.site);
    fs::remove_all(dir / "work");
    fs::remove_all(dir / "apps");
    fs::remove_all(dir / "root");
    Publish(site.download);
    std::vector<int> states;
    if (site.game) {
      Recording<CGameDownloadThread> thread(site.name + L"setup", nullptr, GameUrl(site.download.path + "?from=tree"),
                                            site.name, places);
      RunToEnd(thread);
      states = thread.states;
      const fs::path program = dir / "root/Game" / site.name / (site.name + L".exe");
      EXPECT_EQ(fs::exists(program), site.installed);
      EXPECT_EQ(thread.path, site.installed ? program.wstring() : L"");
      if (!site.installed) EXPECT_EQ(FilesUnder(dir / "root"), 0u) << "a refused package installed something";
      EXPECT_FALSE(fs::exists(dir / "work/game"));
    } else {
      Recording<CAppDownloadThread> thread(site.name, nullptr, places);
      RunToEnd(thread);
      states = thread.states;
      EXPECT_EQ(fs::exists(dir / "apps/quillet/Quillet.exe"), site.installed);
      EXPECT_EQ(fs::exists(dir / "apps/quillet/ver.xml"), site.installed);
      EXPECT_EQ(FilesUnder(dir / "apps"), site.installed ? 2u : 0u);
      // Only a signed version is recorded or told to the lobby.
      const std::vector<std::wstring> told =
          site.installed ? std::vector<std::wstring>{L"3.1.0.0"} : std::vector<std::wstring>{};
      EXPECT_EQ(thread.versions, told);
      if (site.installed) EXPECT_NE(FileText(dir / "apps/quillet/ver.xml").find("\"3.1.0.0\""), std::string::npos);
      EXPECT_FALSE(fs::exists(dir / "work/app"));
    }
    EXPECT_EQ(states, site.states);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(std::wstring(GetDownloadStateText(states.back())), site.told);
  }
}

// A downloaded app never goes back: a signed package of an older version
// than the installed one is refused, whatever its signature, and the
// installed program stays as it was. A signed setup that ends well but
// writes no program is a failure even where a program is there from before,
// and so is one that writes it and fails: the program before stays.
TEST_F(DownloadThreadTest, AnOlderSignedVersionNeverReplacesTheInstalledOne) {
  auto version = [](TestDownload d, const char* v, const std::string& content = {}) {
    d.signedVersion = d.offered = v;
    if (!content.empty()) d.content = content;
    return d;
  };
  const fs::path browser = dir / "apps/quillet/Quillet.exe";
  const fs::path game = dir / "root/Game/kvgame/kvgame.exe";
  const struct {
    const char* what;
    bool game;
    TestDownload offer;
    std::vector<int> states;
  } offers[] = {
      {"the game browser: an older version", false, version(kBrowser, "3.0.0.0"), {0, 5}},
      {"the game browser: an older version, numbers compared as numbers", false, version(kBrowser, "3.0.9.10"), {0, 5}},
      {"the game browser: a setup of a newer version that writes nothing",
       false,
       version(kBrowser, "3.2.0.0", kEmptySetup),
       {0, 1, 2, 12}},
      {"the game browser: a setup of a newer version that writes the program, then fails",
       false,
       version(kBrowser, "3.2.0.0", kBrowserFailingAfterWriting),
       {0, 1, 2, 12}},
      {"a game: an older version", true, version(kGame, "0.9.0.0"), {0, 11}},
      {"a game: a setup of a newer version that writes the program, then fails",
       true,
       version(kGame, "1.1.0.0", kGameFailingAfterWriting),
       {0, 1, 2, 12}},
      {"a game: a setup of a newer version that writes nothing",
       true,
       version(kGame, "1.1.0.0", kEmptySetup),
       {0, 1, 2, 12}},
  };
  for (const auto& offer : offers) {
    SCOPED_TRACE(offer.what);
    fs::remove_all(dir / "work");
    fs::remove_all(dir / "apps");
    fs::remove_all(dir / "root");
    // What is installed first: version 3.1.0.0 of the game browser, 1.0.0.0 of the game.
    Publish(offer.game ? kGame : kBrowser);
    if (offer.game) {
      Recording<CGameDownloadThread> first(L"kvgamesetup", nullptr, GameUrl(), L"kvgame", places);
      RunToEnd(first);
      ASSERT_EQ(first.states.back(), 11);
      EXPECT_NE(FileText(dir / "root/Game/kvgame/kvgame.ver.xml").find("\"1.0.0.0\""), std::string::npos);
    } else {
      Recording<CAppDownloadThread> first(L"QuilletVer", nullptr, places);
      RunToEnd(first);
      ASSERT_EQ(first.states.back(), 10);
    }
    const fs::path program = offer.game ? game : browser;
    const std::string installed = FileText(program);
    ASSERT_FALSE(installed.empty());
    // Marked, so that a program written again would show.
    std::ofstream(program, std::ios::binary | std::ios::app) << "installed before\n";

    Publish(offer.offer);
    std::vector<int> states;
    if (offer.game) {
      Recording<CGameDownloadThread> thread(L"kvgamesetup", nullptr, GameUrl(), L"kvgame", places);
      RunToEnd(thread);
      states = thread.states;
      if (states.back() == 11) EXPECT_EQ(thread.path, game.wstring()) << "the installed game is opened";
      EXPECT_NE(FileText(dir / "root/Game/kvgame/kvgame.ver.xml").find("\"1.0.0.0\""), std::string::npos);
    } else {
      Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
      RunToEnd(thread);
      states = thread.states;
      // Told the version that stays installed, never the older one.
      const std::vector<std::wstring> told =
          states.back() == 5 ? std::vector<std::wstring>{L"3.1.0.0"} : std::vector<std::wstring>{};
      EXPECT_EQ(thread.versions, told);
      EXPECT_NE(FileText(dir / "apps/quillet/ver.xml").find("\"3.1.0.0\""), std::string::npos);
    }
    EXPECT_EQ(states, offer.states);
    EXPECT_EQ(FileText(program), installed + "installed before\n") << "the installed program is untouched";
    EXPECT_FALSE(fs::exists(program.wstring() + L".before-setup"));
  }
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
    // Descriptor and signature, but the setup program itself is missing.
    Publish(kBrowser);
    server.Set(kBrowser.path, {"", 404});
    Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states, (std::vector<int>{0, 1, 7}));
  }
  {
    // A well-formed descriptor without a version: nothing to verify.
    server.Set("/download/QuilletVer.xml", {"<other/>"});
    Recording<CAppDownloadThread> thread(L"QuilletVer", nullptr, places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states, (std::vector<int>{0, 4}));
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
  Publish(kGame);
  Recording<CGameDownloadThread> thread(L"kvgamesetup", nullptr, GameUrl(), L"kvgame", places);
  RunToEnd(thread);
  EXPECT_EQ(thread.states, (std::vector<int>{0, 1, 2, 11}));
  EXPECT_EQ(thread.path, (dir / "root/Game/kvgame").wstring() + L"/kvgame.exe");
  EXPECT_EQ(FileText(dir / "root/Game/kvgame/ran.txt"), "game\n");
  EXPECT_FALSE(fs::exists(dir / "work/game"));
}

TEST_F(DownloadThreadTest, ATamperedGamePackageIsDeletedAndNotRun) {
  // The descriptor describes the changed file (so it is fetched), the
  // signature does not; or it describes the signed one and the file is not
  // that.
  for (const bool describesChange : {true, false}) {
    SCOPED_TRACE(describesChange);
    TestDownload tampered = kGame;
    tampered.tamper = true;
    Publish(tampered);
    if (!describesChange) {
      const TestDownload signedOne = kGame;
      PublishDownload(server, dir, signedOne);
      server.Set(kGame.path, {std::string(kGameSetup) + "\ntouch \"$d/tampered-setup-ran\"\n"});
    }
    Recording<CGameDownloadThread> thread(L"kvgamesetup", nullptr, GameUrl(), L"kvgame", places);
    RunToEnd(thread);
    EXPECT_EQ(thread.states.front(), 0);
    EXPECT_EQ(thread.states.back(), 8);
    EXPECT_FALSE(fs::exists(dir / "root/Game/kvgame/ran.txt"));
    EXPECT_FALSE(fs::exists(dir / "work/game"));
  }
}

// A package left by an earlier run is installed without a download when it
// is the one on offer, and dropped when it is not.
TEST_F(DownloadThreadTest, ALeftGamePackageIsUsedOnlyWhenItIsTheOneOnOffer) {
  Publish(kGame);
  for (const bool same : {true, false}) {
    SCOPED_TRACE(same);
    fs::remove_all(dir / "root");
    fs::create_directories(dir / "work/game");
    std::ofstream(dir / "work/game/kvgamesetup.exe", std::ios::binary)
        << (same ? std::string(kGameSetup) : std::string(kFailingSetup));
    Recording<CGameDownloadThread> thread(L"kvgamesetup", nullptr, GameUrl(), L"kvgame", places);
    RunToEnd(thread);
    const std::vector<int> expected = same ? std::vector<int>{0, 11} : std::vector<int>{0, 1, 2, 11};
    EXPECT_EQ(thread.states, expected);
    EXPECT_EQ(FileText(dir / "root/Game/kvgame/ran.txt"), "game\n");
    EXPECT_FALSE(fs::exists(dir / "work/game"));
  }
}

// The updater's downloads after a game download: the game thread's progress
// hook belongs to its own downloader, so the updater neither reports into the
// thread while it lives nor calls into it once it is gone.
TEST_F(DownloadThreadTest, TheUpdaterAfterAGameDownloadNeverCallsIntoTheGameThread) {
  Publish(kGame);
  auto thread = std::make_unique<Recording<CGameDownloadThread>>(L"kvgamesetup", nullptr, GameUrl(), L"kvgame", places);
  RunToEnd(*thread);
  ASSERT_EQ(thread->states, (std::vector<int>{0, 1, 2, 11}));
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
