// The download dialogs with their real threads against a small HTTP server
// on 127.0.0.1: the game setup dialog installs a signed game and hands its
// program to the owner; a tampered package shows its failure and runs
// nothing; the app download dialog falls back to the game frame when the
// game browser cannot be had. Keeps build/shots/gamesetup.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "FrameTestSupport.h"
#include "PackageSignature.h"
#include "TestDownloadPlaces.h"
#include "TestHttpServer.h"
#include "frame/AppDownloadDlg.h"

namespace fs = std::filesystem;

namespace {

using namespace frametest;

class RecordingOwner : public IGameDownloadOwner {
 public:
  std::vector<std::wstring> calls;
  void OpenGameFrame(int roomId, const CString& url, const CString&) override {
    calls.push_back(L"frame " + std::to_wstring(roomId) + L" " + url.GetString());
  }
  void LaunchQuillet(const CString&, const CString&, int roomId, int, int) override {
    calls.push_back(L"quillet " + std::to_wstring(roomId));
  }
  void CloseAppDownload() override { calls.push_back(L"close"); }
  void SetGameBrowserVersion(const CString& version) override {
    calls.push_back(L"version " + std::wstring(version.GetString()));
  }
  void CloseGameSetup(const CString& path) override {
    calls.push_back(L"setup done " + std::wstring(path.GetString()));
  }
};

template <typename Done>
bool PumpUntil(Done done, int ms = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

class DownloadDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    dir = TestDownloadFolder("dldlg");
    places = MakeTestDownloadPlaces(dir, server);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The game "lucky" (its setup package LuckySetup.exe, signed as what the
  // client asks for: "luckysetup").
  void ServeGame(bool tamper) {
    const std::string script =
        "#!/bin/sh\nfor a; do case \"$a\" in /DIR=expand:*) d=\"${a#/DIR=expand:}\";; esac; done\n"
        "mkdir -p \"$d\"\necho game > \"$d/ran.txt\"\necho game > \"$d/lucky.exe\"\n";
    PublishDownload(server, dir, {"/games/LuckySetup.exe", script, "luckysetup", "1.0", "luckysetup", "1.0", tamper});
  }

  fs::path dir;
  AppDownloadPlaces places;
  TestHttpServer server;
};

TEST_F(DownloadDialogsTest, TheGameSetupDialogInstallsTheGameAndHandsItsProgramOver) {
  ServeGame(false);
  RecordingOwner owner;
  auto dlg = std::make_unique<CGameSetupDlg>(&owner);
  const std::string url = server.Url("/games/LuckySetup.exe");
  dlg->SetApp(L"lucky", CString(std::wstring(url.begin(), url.end()).c_str()));
  dlg->SetPlaces(places);
  ASSERT_TRUE(dlg->Create(100, nullptr));
  dlg->ShowWindow(SW_SHOW);
  EXPECT_EQ(dlg->StatusText(), CString(L"您还未安装该游戏"));
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  const QString shots = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
  QDir().mkpath(shots);
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(dlg->GetWidget()->grab().save(shots + "/gamesetup.png", "PNG"));
  // The setup button, twice: one thread only.
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CGameSetupDlg::kSetupId, BN_CLICKED), 0);
  dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CGameSetupDlg::kSetupId, BN_CLICKED), 0);
  EXPECT_TRUE(dlg->Installing());
  ASSERT_TRUE(PumpUntil([&] { return !owner.calls.empty(); }));
  const std::wstring program = (dir / "root/Game/lucky").wstring() + L"/lucky.exe";
  EXPECT_EQ(owner.calls, (std::vector<std::wstring>{L"setup done " + program}));
  EXPECT_EQ(Bytes(dir / "root/Game/lucky/ran.txt"), "game\n");
  EXPECT_EQ(dlg->PercentText(), CString(L"100%"));
  dlg->Invalidate(TRUE);
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(dlg->GetWidget()->grab().save(shots + "/gamesetup-done.png", "PNG"));
  dlg->DestroyWindow();
}

TEST_F(DownloadDialogsTest, ATamperedGameShowsItsFailureAndRunsNothing) {
  ServeGame(true);
  RecordingOwner owner;
  CGameSetupDlg dlg(&owner);
  const std::string url = server.Url("/games/LuckySetup.exe");
  dlg.SetApp(L"lucky", CString(std::wstring(url.begin(), url.end()).c_str()));
  dlg.SetPlaces(places);
  ASSERT_TRUE(dlg.Create(100, nullptr));
  dlg.OnSetup();
  ASSERT_TRUE(PumpUntil([&] { return dlg.StatusText() == CString(GetDownloadStateText(kDownloadCheckFailed)); }));
  EXPECT_TRUE(owner.calls.empty());  // the dialog stays with its failure
  EXPECT_FALSE(fs::exists(dir / "root/Game/lucky/ran.txt"));
  dlg.DestroyWindow();
}

// Every way of closing the setup dialog (its caption's ×, WM_CLOSE as from
// Alt+F4, Escape) asks the owner to close it, from a message of its own;
// none only hides it, which would leave the owner a dialog shown nowhere.
TEST_F(DownloadDialogsTest, TheGameSetupDialogIsClosedThroughItsOwner) {
  struct Way {
    const char* what;
    std::function<void(CGameSetupDlg&)> close;
  };
  const Way ways[] = {
      {"the caption's close button",
       [](CGameSetupDlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(CLobbyBaseDlg::kCloseId, BN_CLICKED), 0); }},
      {"WM_CLOSE", [](CGameSetupDlg& d) { d.SendMessage(WM_CLOSE, 0, 0); }},
      {"Escape", [](CGameSetupDlg& d) { d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); }},
  };
  for (const Way& way : ways) {
    RecordingOwner owner;
    CGameSetupDlg dlg(&owner);
    dlg.SetApp(L"lucky", L"http://127.0.0.1:1/games/LuckySetup.exe");
    ASSERT_TRUE(dlg.Create(100, nullptr));
    dlg.ShowWindow(SW_SHOW);
    way.close(dlg);
    EXPECT_TRUE(owner.calls.empty()) << way.what << ": not from inside the click";
    ASSERT_TRUE(PumpUntil([&] { return !owner.calls.empty(); }, 3000)) << way.what;
    EXPECT_EQ(owner.calls, (std::vector<std::wstring>{L"setup done "})) << way.what;
    dlg.DestroyWindow();
  }
}

TEST_F(DownloadDialogsTest, TheAppDownloadDialogFallsBackToTheGameFrame) {
  // No descriptor on the server: three tries, state 3, then the game frame.
  RecordingOwner owner;
  CAppDownloadDlg dlg(L"http://games/lucky.html", L"幸运转盘", 7, &owner);
  ASSERT_TRUE(dlg.Create(100, nullptr));
  dlg.ShowWindow(SW_SHOW);
  EXPECT_TRUE(dlg.StartDownload(places));
  EXPECT_FALSE(dlg.StartDownload(places));
  // Hidden by its close button, it closes itself when it falls back.
  EXPECT_EQ(dlg.CanClose(), FALSE);
  EXPECT_TRUE(dlg.Hidden());
  ASSERT_TRUE(PumpUntil([&] { return owner.calls.size() >= 2; }));
  EXPECT_EQ(owner.calls, (std::vector<std::wstring>{L"close", L"frame 7 http://games/lucky.html"}));
  EXPECT_EQ(dlg.State(), kDownloadXmlFailed);
  // Shown again, as a later link would: its state for review.
  dlg.ShowWindow(SW_SHOW);
  dlg.Invalidate(TRUE);
  PumpUntil([] { return false; }, 200);
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  const QString shots = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
  EXPECT_TRUE(dlg.GetWidget()->grab().save(shots + "/appdownload.png", "PNG"));
  dlg.DestroyWindow();
}

// Both bars as the dialogs lay them out, at 0, 50 and 100 percent, read
// from the dialog's painted pixels: no magenta (the pictures' key colour in
// their rounded corners), and the bar exactly as tall as its pictures, so
// no row of it is left unpainted.
TEST_F(DownloadDialogsTest, TheBarsArePaintedWithoutTheKeyColourAndWithoutABand) {
  RecordingOwner owner;
  CAppDownloadDlg app(L"http://games/lucky.html", L"幸运转盘", 7, &owner);
  CGameSetupDlg game(&owner);
  game.SetApp(L"lucky", L"http://games/LuckySetup.exe");
  ASSERT_TRUE(app.Create(100, nullptr));
  ASSERT_TRUE(game.Create(100, nullptr));
  game.ProgressBar().ShowWindow(SW_SHOW);  // as its setup button does
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  const QString shots = (out.isEmpty() ? QDir::currentPath() : QFileInfo(out).absolutePath()) + "/shots";
  struct Case {
    const char* name;
    CLobbyBaseDlg* dialog;
    CBmpProgressCtrl* bar;
  };
  for (const Case& c : {Case{"app", &app, &app.ProgressBar()}, Case{"game", &game, &game.ProgressBar()}}) {
    SCOPED_TRACE(c.name);
    c.dialog->ShowWindow(SW_SHOW);
    ASSERT_NE(c.bar->m_bmpBack.GetSafeHandle(), nullptr) << "the background picture is shipped";
    ASSERT_NE(c.bar->m_bmpFill.GetSafeHandle(), nullptr) << "the fill picture is shipped";
    CRect bar;
    c.bar->GetWindowRect(&bar);
    c.dialog->ScreenToClient(&bar);
    EXPECT_EQ(bar.Height(), c.bar->m_bmpBack.GetSize().cy);
    EXPECT_EQ(bar.Height(), c.bar->m_bmpFill.GetSize().cy);
    for (int percent : {0, 50, 100}) {
      c.dialog->SendMessage(WM_APPDOWNLOAD_PROGRESS, percent, 0);
      PumpUntil([] { return false; }, 100);
      const QImage shot = c.dialog->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_GE(shot.width(), bar.right);
      int magenta = 0;
      for (int y = bar.top; y < bar.bottom; ++y)
        for (int x = bar.left; x < bar.right; ++x) {
          const QRgb p = shot.pixel(x, y);
          if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) > 200) ++magenta;
        }
      EXPECT_EQ(magenta, 0) << percent << "%";
      if (percent == 50) shot.save(shots + "/progress-" + c.name + ".png", "PNG");
    }
  }
  app.DestroyWindow();
  game.DestroyWindow();
}
