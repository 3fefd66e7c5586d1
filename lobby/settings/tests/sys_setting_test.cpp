// The system settings dialog over its real windows: the page list, the
// basic page's clicks, OK, Apply and Cancel against a temporary config.dat,
// the autostart entry in a temporary home, and the pictures for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <platform/autostart.h>
#include <platform/profile.h>

#include <utility>
#include <vector>

#include "core/AppConfig.h"
#include "lobby/LobbyRouter.h"
#include "lobby/LobbySettings.h"
#include <platform/videosurface.h>

#include "settings/SysSettingDlg.h"
#include "settings/tests/SettingsTestSupport.h"

namespace {

using settingstest::Pump;
using testsupport::ShotsFolder;

class SysSettingTest : public settingstest::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    m_configFile = CString(m_home.filePath("config.dat"));
    m_dlg.Create(nullptr);
    m_dlg.SetConfigSaver([this] { LoadSaveConfig(kConfigSave, m_settings, m_configFile); });
    m_dlg.SetProgramPath(L"/opt/my apps/morvia \"beta\"/morvia");
    m_user.idText = L"10001";
    m_dlg.SetLobby(m_lobby.m_hWnd, &m_settings, m_user, 1);
  }
  void TearDown() override {
    m_dlg.DestroyWindow();
    SettingsFixture::TearDown();
  }
  void Click(CBasicsetPage::Option o) {
    const CRect r = m_dlg.BasicPage().HitRect(o);
    m_dlg.BasicPage().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 5, r.top + 5));
    Pump();
  }
  void Command(UINT id) {
    m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    Pump();
  }
  int StoredAutoLogin() {
    return static_cast<int>(GetPrivateProfileIntW(L"Sysconfig", L"autologin", -1, m_configFile));
  }

  CString m_configFile;
  SysConfig m_settings;
  TUserData m_user;
  CSysSettingDlg m_dlg;
};

TEST_F(SysSettingTest, CancelDropsTheAutomaticSignInAndApplyStoresItOnTheSamePage) {
  m_dlg.ShowFirstPage(TRUE);
  Pump();
  EXPECT_EQ(m_dlg.CurrentPage(), 1);
  EXPECT_EQ(m_dlg.BasicPage().autoLogin, 0);

  Click(CBasicsetPage::kAutoLogin);
  EXPECT_EQ(m_dlg.BasicPage().autoLogin, 1);
  Command(CSysSettingDlg::kCancelId);
  EXPECT_FALSE(m_dlg.IsWindowVisible());
  EXPECT_EQ(m_settings.autoLogin, 0);
  EXPECT_EQ(StoredAutoLogin(), -1) << "Cancel wrote config.dat";
  m_dlg.ShowFirstPage(TRUE);
  EXPECT_EQ(m_dlg.BasicPage().autoLogin, 0) << "the cancelled change came back";

  Click(CBasicsetPage::kAutoLogin);
  m_dlg.ShowPage(4);
  Command(CSysSettingDlg::kApplyId);
  EXPECT_EQ(m_settings.autoLogin, 1);
  EXPECT_EQ(StoredAutoLogin(), 1);
  EXPECT_TRUE(m_dlg.IsWindowVisible());
  EXPECT_EQ(m_dlg.CurrentPage(), 4);
}

TEST_F(SysSettingTest, OkStoresClosesAndTheNextShowingStartsOnTheBasicPage) {
  m_settings.autoLogin = 1;
  m_dlg.ShowFirstPage(TRUE);
  m_dlg.ShowPage(4);
  EXPECT_EQ(m_dlg.CurrentPage(), 4);
  EXPECT_EQ(m_dlg.OptionList().Selected(), 3);
  Click(CBasicsetPage::kAutoLogin);  // the basic page is hidden, its value still changes with a click
  m_dlg.ShowPage(1);                 // showing it reloads from the settings
  EXPECT_EQ(m_dlg.BasicPage().autoLogin, 1);
  Click(CBasicsetPage::kAutoLogin);
  Command(CSysSettingDlg::kOkId);
  EXPECT_FALSE(m_dlg.IsWindowVisible());
  EXPECT_EQ(m_settings.autoLogin, 0);
  EXPECT_EQ(StoredAutoLogin(), 0);
  m_dlg.ShowFirstPage(TRUE);
  EXPECT_EQ(m_dlg.CurrentPage(), 1);
  EXPECT_EQ(m_dlg.OptionList().Selected(), 0);

  // Closing by the frame's button resets as well.
  m_dlg.ShowPage(3);
  m_dlg.SendMessage(WM_CLOSE, 0, 0);
  Pump();
  EXPECT_FALSE(m_dlg.IsWindowVisible());
  m_dlg.ShowFirstPage(TRUE);
  EXPECT_EQ(m_dlg.CurrentPage(), 1);
}

TEST_F(SysSettingTest, PageListClicksSwitchPagesAndBelowTheLastRowNothing) {
  m_dlg.ShowFirstPage(TRUE);
  COptionList& list = m_dlg.OptionList();
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 2 * COptionList::kRowHeight + 5));
  Pump();
  EXPECT_EQ(m_dlg.CurrentPage(), 3);
  EXPECT_EQ(list.Selected(), 2);
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 4 * COptionList::kRowHeight + 5));
  Pump();
  EXPECT_EQ(list.Selected(), -1);
  EXPECT_EQ(m_dlg.CurrentPage(), 3) << "a click below the rows switched the page";
  // A row whose key is listed is not added twice.
  list.AddRow(9, 2, L"again", L"soundicon.bmp");
  EXPECT_EQ(list.Rows().size(), 4u);
}

TEST_F(SysSettingTest, ClicksThatActAtOnceReachTheLobbyAndTheAutostartEntry) {
  m_settings.manualMic = 0;
  m_dlg.ShowFirstPage(TRUE);
  Click(CBasicsetPage::kManualMic);
  Click(CBasicsetPage::kManualMic);
  Click(CBasicsetPage::kClosePrompt);
  Command(CSysSettingDlg::kUserSettingsId);
  using Msg = std::tuple<UINT, WPARAM, LPARAM>;
  const std::vector<Msg> expected = {Msg{lobbymsg::WM_LOBBY_SETMANUALMIC, 0, 1},
                                     Msg{lobbymsg::WM_LOBBY_SETMANUALMIC, 0, 0},
                                     Msg{lobbymsg::WM_LOBBY_SETUSEROPTION, 2, 0}, Msg{WM_COMMAND, 32794, 0}};
  EXPECT_EQ(m_lobby.posted, expected);
  EXPECT_TRUE(m_dlg.IsWindowVisible()) << "the personal settings button closed the dialog";

  // Not available: grey and deaf to clicks.
  m_settings.manualMic = 2;
  m_dlg.ShowFirstPage(TRUE);
  m_lobby.posted.clear();
  Click(CBasicsetPage::kManualMic);
  EXPECT_TRUE(m_lobby.posted.empty());
  EXPECT_EQ(m_dlg.BasicPage().manualMic, 2);

  // Start with the session: the entry is written at the click and stays
  // after a cancel; the next load reads it back.
  const QString entry = QString::fromStdWString(platform::AutostartEntryPath(CBasicsetPage::kAutostartName));
  EXPECT_TRUE(entry.startsWith(m_home.path()));
  Click(CBasicsetPage::kStartRun);
  ASSERT_TRUE(QFile::exists(entry));
  Command(CSysSettingDlg::kCancelId);
  m_dlg.ShowFirstPage(TRUE);
  EXPECT_EQ(m_dlg.BasicPage().startRun, 1);
  QFile file(entry);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/my apps/morvia \\\\\"beta\\\\\"/morvia\"\n"));
  file.close();
  Click(CBasicsetPage::kStartRun);
  EXPECT_FALSE(QFile::exists(entry));
  // An entry whose program is empty counts as off.
  QDir().mkpath(QFileInfo(entry).absolutePath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Desktop Entry]\nExec=\n");
  file.close();
  m_dlg.ShowFirstPage(TRUE);
  EXPECT_EQ(m_dlg.BasicPage().startRun, 0);
}

// In an installation the entry starts its launcher, which starts the client
// with its local service; a client without one beside it is started itself.
TEST_F(SysSettingTest, TheAutostartEntryOfAnInstallationStartsItsLauncher) {
  const QString app = m_home.filePath("apps/morvia");
  QDir().mkpath(app);
  const QString client = app + "/morvia", launcher = app + "/morvia-local";
  struct Case {
    bool launcherThere;
    bool launcherRuns;
    QString started;
  };
  const Case cases[] = {{true, true, launcher}, {true, false, client}, {false, false, client}};
  const QString entry = QString::fromStdWString(platform::AutostartEntryPath(CBasicsetPage::kAutostartName));
  m_dlg.SetProgramPath(CString(client.toStdWString().c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started.toStdString());
    QFile::remove(launcher);
    if (c.launcherThere) {
      QFile file(launcher);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("#!/bin/sh\n");
      file.close();
      file.setPermissions(c.launcherRuns ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    m_dlg.ShowFirstPage(TRUE);
    ASSERT_EQ(m_dlg.BasicPage().startRun, 0);
    Click(CBasicsetPage::kStartRun);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=\"" + c.started.toUtf8() + "\"\n"));
    file.close();
    Click(CBasicsetPage::kStartRun);
    EXPECT_FALSE(QFile::exists(entry));
  }
}

TEST(AutostartExec, QuotesThePathAndEscapesWhatTheEntryReserves) {
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"/usr/bin/morvia", "\"/usr/bin/morvia\""},
      {L"/home/a b/morvia", "\"/home/a b/morvia\""},
      {L"/x/$HOME`id`/m", "\"/x/\\\\$HOME\\\\`id\\\\`/m\""},
      {L"/x/100%/m", "\"/x/100%%/m\""},
      {L"/x/a\\b", "\"/x/a\\\\\\\\b\""},
      {L"/x/a\nExec=evil", "\"/x/aExec=evil\""},
  };
  for (const auto& [path, line] : cases) EXPECT_EQ(platform::AutostartExecLine(path), line);
}

TEST_F(SysSettingTest, PicturesOfEachPage) {
  m_settings.autoLogin = 1;
  m_dlg.ShowFirstPage(TRUE);
  // The mixer and voice pages are pictured with a sound server behind them
  // (mixer_pages_test.cpp).
  for (int page : {1, 4}) {
    m_dlg.ShowPage(page);
    Pump();
    const QString name = page == 1 ? "settings.png" : QString("settings-page%1.png").arg(page);
    EXPECT_TRUE(m_dlg.GetWidget()->grab().save(ShotsFolder() + "/" + name, "PNG"));
  }
}

}  // namespace

namespace {

// The video page: the test-pattern camera previewed live, the stored
// camera chosen, the quality option handed to the lobby, AutoDev on Apply,
// the preview stopped when the dialog closes.
TEST_F(SysSettingTest, TheVideoPagePreviewsTheStoredCamera) {
  const CString userFile = UserDataFolder(L"10001") + L"/userconfig.dat";
  WritePrivateProfileStringW(L"Device", L"camera", L"Morvia Test Pattern", userFile);
  m_settings.mediaSend = m_settings.mediaRecv = 1;
  m_dlg.ShowFirstPage(TRUE);
  m_dlg.ShowPage(4);
  CVideoPage& video = m_dlg.VideoPage();
  ASSERT_GT(video.Cameras().GetCount(), 0);
  CString shown;
  video.Cameras().GetLBText(video.Cameras().GetCurSel(), shown);
  EXPECT_EQ(shown, CString(L"Morvia Test Pattern"));
  ASSERT_TRUE(video.Preview().Running());
  const HWND preview = video.Preview().m_hWnd;
  ASSERT_TRUE(
      testsupport::PumpUntil([&] { return platform::VideoSurfaceFrameCount(preview) >= 3; }, std::chrono::seconds(5)));
  EXPECT_EQ(video.quality, 1);
  Pump();
  EXPECT_TRUE(m_dlg.GetWidget()->grab().save(ShotsFolder() + "/settings-video.png", "PNG"));

  // The camera shown already: nothing is written.
  WritePrivateProfileStringW(L"Device", L"camera", L"other", userFile);
  video.SendMessage(WM_COMMAND, MAKEWPARAM(CVideoPage::kCameraListId, CBN_SELCHANGE), 0);
  wchar_t text[64] = {};
  GetPrivateProfileStringW(L"Device", L"camera", L"", text, 64, userFile);
  EXPECT_EQ(CString(text), CString(L"other"));

  // Clarity first: both modes go to the lobby with the same value.
  const CRect clear = CVideoPage::QualityRect(0);
  video.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(clear.left + 3, clear.top + 3));
  Pump();
  using Msg = settingstest::Posted;
  EXPECT_EQ(m_lobby.posted,
            (std::vector<Msg>{{lobbymsg::WM_LOBBY_SETMEDIA, 1, 2}, {lobbymsg::WM_LOBBY_SETMEDIA, 2, 2}}));

  EXPECT_EQ(GetPrivateProfileIntW(L"Device", L"AutoDev", -1, userFile), -1u);
  Command(CSysSettingDlg::kApplyId);
  EXPECT_EQ(GetPrivateProfileIntW(L"Device", L"AutoDev", -1, userFile), 0u);
  Command(CSysSettingDlg::kCancelId);
  EXPECT_FALSE(video.Preview().Running()) << "the preview runs on behind a closed dialog";
}

}  // namespace

namespace {

// The mean brightness of the preview's last frame (0..255).
double MeanLuma(HWND preview) {
  const QImage frame = platform::VideoSurfaceLastFrame(preview).convertToFormat(QImage::Format_Grayscale8);
  if (frame.isNull()) return -1;
  double sum = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x) sum += frame.constScanLine(y)[x];
  return sum / (double(frame.width()) * frame.height());
}

// "画质调节" opens the camera's own controls; moving one changes what the
// camera delivers, and "默认" puts it back.
TEST_F(SysSettingTest, TheQualityButtonAdjustsTheCamerasOwnControls) {
  m_dlg.ShowFirstPage(TRUE);
  m_dlg.ShowPage(4);
  CVideoPage& video = m_dlg.VideoPage();
  ASSERT_TRUE(video.Preview().Running());
  const HWND preview = video.Preview().m_hWnd;
  ASSERT_TRUE(
      testsupport::PumpUntil([&] { return platform::VideoSurfaceFrameCount(preview) >= 2; }, std::chrono::seconds(5)));
  const double before = MeanLuma(preview);
  EXPECT_TRUE(video.QualityButton().IsWindowEnabled());
  video.SendMessage(WM_COMMAND, MAKEWPARAM(CVideoPage::kQualityId, BN_CLICKED), 0);
  Pump();
  CCameraControlsDlg& controls = video.ControlsDialog();
  ASSERT_TRUE(controls.GetSafeHwnd() && controls.IsWindowVisible());
  ASSERT_EQ(controls.Controls().size(), 2u);
  EXPECT_EQ(controls.Controls()[0].name, L"亮度");
  EXPECT_EQ(controls.Controls()[0].value, 128);
  EXPECT_TRUE(controls.GetWidget()->grab().save(ShotsFolder() + "/settings-camera-controls.png", "PNG"));

  // The brightness slider to its end: the camera's frames get brighter.
  controls.Slider(0)->SetPos(255);
  controls.SendMessage(WM_SLIDER_END, CCameraControlsDlg::kFirstSliderId, 255);
  EXPECT_EQ(controls.Controls()[0].value, 255);
  EXPECT_EQ(qnmedia::CameraControls(qnmedia::kTestCameraId)[0].value, 255);
  const std::uint64_t shown = platform::VideoSurfaceFrameCount(preview);
  ASSERT_TRUE(testsupport::PumpUntil([&] { return platform::VideoSurfaceFrameCount(preview) >= shown + 3; },
                                     std::chrono::seconds(5)));
  EXPECT_GT(MeanLuma(preview), before + 40) << "the camera's brightness did not change its picture";

  // Defaults: the driver's value again.
  controls.SendMessage(WM_COMMAND, MAKEWPARAM(CCameraControlsDlg::kDefaultsId, BN_CLICKED), 0);
  EXPECT_EQ(qnmedia::CameraControls(qnmedia::kTestCameraId)[0].value, 128);
  // Its own 确定 closes the window.
  ASSERT_NE(controls.GetDlgItem(CCameraControlsDlg::kCloseId), nullptr);
  controls.SendMessage(WM_COMMAND, MAKEWPARAM(CCameraControlsDlg::kCloseId, BN_CLICKED), 0);
  Pump();
  EXPECT_FALSE(controls.IsWindowVisible()) << "the camera's controls have no way to close";
  Command(CSysSettingDlg::kCancelId);
}

// Without any camera the list stays empty, the camera's controls cannot be
// opened, and showing the page says so in a message box (not in the page's
// error line).
TEST_F(SysSettingTest, WithoutACameraThePageSaysThereIsNone) {
  qnmedia::SetOption("testdevices", "0");
  for (const qnmedia::DeviceEntry& d : qnmedia::EnumerateDevices())
    if (d.video) {
      qnmedia::SetOption("testdevices", "1");
      GTEST_SKIP() << "this machine has a camera";
    }
  m_dlg.ShowFirstPage(TRUE);
  CVideoPage& video = m_dlg.VideoPage();
  video.SendMessage(WM_COMMAND, MAKEWPARAM(CVideoPage::kRefreshId, BN_CLICKED), 0);
  EXPECT_EQ(video.Cameras().GetCount(), 0);
  EXPECT_FALSE(video.QualityButton().IsWindowEnabled());
  QString boxText;
  testsupport::ModalAnswerer answer(IDOK, [&] {
    QWidget* box = QApplication::activeModalWidget();
    boxText = box->windowTitle();
    box->grab().save(ShotsFolder() + "/settings-nocamera.png", "PNG");
  });
  m_dlg.ShowPage(4);
  Pump();
  EXPECT_EQ(answer.answered, 1);
  EXPECT_EQ(boxText, QString("Re9"));
  EXPECT_FALSE(video.Preview().Running());
  EXPECT_FALSE(video.errorShown) << "no camera at all is not a failed start";
  video.SendMessage(WM_COMMAND, MAKEWPARAM(CVideoPage::kQualityId, BN_CLICKED), 0);
  EXPECT_FALSE(video.ControlsDialog().GetSafeHwnd() && video.ControlsDialog().IsWindowVisible());
  qnmedia::SetOption("testdevices", "1");
  Command(CSysSettingDlg::kCancelId);
}

// The basic page's check boxes, drawn by the page: Tab reaches them one
// after the other (Shift+Tab back), the one with the keyboard shows a dotted
// mark, and Space toggles it as a click does; past the last one Tab goes on
// to the dialog's next control. So the other pages' drawn choices.
TEST_F(SysSettingTest, TabReachesTheDrawnChecksAndSpaceTogglesThem) {
  using settingstest::PressKey;
  m_dlg.ShowFirstPage(TRUE);
  ASSERT_TRUE(settingstest::Activate(m_dlg));
  CBasicsetPage& page = m_dlg.BasicPage();
  ASSERT_EQ(page.KeyAreas().Areas().size(), 4u);
  const QImage unmarked = page.GetWidget()->grab().toImage();
  ASSERT_TRUE(settingstest::TabTo(page.GetSafeHwnd())) << "Tab never reached the page's checks";
  EXPECT_EQ(page.KeyAreas().Focused(), 0);
  EXPECT_NE(page.GetWidget()->grab().toImage(), unmarked) << "no focus mark";
  const struct Case {
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> moves;
    int focused;
    int autoLogin;  // after Space
    int closePrompt;
  } cases[] = {
      {{{Qt::Key_Tab, Qt::NoModifier}}, CBasicsetPage::kAutoLogin, 1, page.closePrompt},
      {{{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Tab, Qt::NoModifier}},
       CBasicsetPage::kClosePrompt,
       1,
       page.closePrompt ? 0 : 1},
      {{{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}},
       CBasicsetPage::kAutoLogin,
       0,
       page.closePrompt ? 0 : 1},
  };
  for (const Case& c : cases) {
    const int index = static_cast<int>(&c - cases);
    for (const auto& [key, mods] : c.moves) PressKey(key, key == Qt::Key_Tab ? QStringLiteral("\t") : QString(), mods);
    ASSERT_EQ(QApplication::focusWidget(), page.GetWidget()) << "case " << index;
    EXPECT_EQ(page.KeyAreas().Focused(), c.focused) << "case " << index;
    PressKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_EQ(page.autoLogin, c.autoLogin) << "case " << index;
    EXPECT_EQ(page.closePrompt, c.closePrompt) << "case " << index;
  }
  // From the last check Tab leaves the page for the dialog's next control.
  PressKey(Qt::Key_Tab, QStringLiteral("\t"));
  PressKey(Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_EQ(page.KeyAreas().Focused(), CBasicsetPage::kClosePrompt);
  PressKey(Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_NE(QApplication::focusWidget(), page.GetWidget());
  EXPECT_EQ(page.KeyAreas().Focused(), -1);
  // The voice page's two checks and the video page's two choices are reached
  // the same way.
  m_dlg.ShowPage(3);
  EXPECT_EQ(m_dlg.VoicePage().KeyAreas().Areas().size(), 2u);
  EXPECT_TRUE(settingstest::TabTo(m_dlg.VoicePage().GetSafeHwnd()));
  // Its Tab key goes down the page: the two lists, then the checks under
  // them (not the checks first).
  CAudioPage& voice = m_dlg.VoicePage();
  const std::pair<QWidget*, const char*> named[] = {{voice.Input().GetWidget(), "input list"},
                                                    {voice.Output().GetWidget(), "output list"},
                                                    {voice.GetWidget(), "checks"}};
  std::vector<std::string> order;
  QWidget* window = m_dlg.GetWidget();
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
    for (const auto& [widget, name] : named)
      if (w == widget && (w->focusPolicy() & Qt::TabFocus)) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"input list", "output list", "checks"}));
  Command(CSysSettingDlg::kCancelId);
}

// The page list is one stop of the Tab key, at its selected row; the arrow
// keys select the rows as clicks do, round the list; a check drawn greyed
// is no stop.
TEST_F(SysSettingTest, ThePageListAndTheGreyedCheckByTheKeys) {
  using settingstest::PressKey;
  m_settings.manualMic = 2;
  m_dlg.ShowFirstPage(TRUE);
  ASSERT_TRUE(settingstest::Activate(m_dlg));
  COptionList& list = m_dlg.OptionList();
  ASSERT_TRUE(settingstest::TabTo(list.GetSafeHwnd())) << "Tab never reached the page list";
  const QImage before = list.GetWidget()->grab().toImage();
  const struct Case {
    Qt::Key key;
    int page;
  } cases[] = {{Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Up, 2}, {Qt::Key_Up, 1}, {Qt::Key_Up, 4}};
  for (const Case& c : cases) {
    PressKey(c.key);
    EXPECT_EQ(m_dlg.CurrentPage(), c.page) << "after key " << c.key;
    EXPECT_EQ(QApplication::focusWidget(), list.GetWidget()) << "the page list lost the keyboard";
  }
  EXPECT_NE(list.GetWidget()->grab().toImage(), before) << "the selection and its mark did not move";
  // The voice page, reached by the keys alone: its checks follow the list.
  PressKey(Qt::Key_Up);
  ASSERT_EQ(m_dlg.CurrentPage(), 3);
  EXPECT_TRUE(settingstest::TabTo(m_dlg.VoicePage().GetSafeHwnd())) << "Tab never reached the voice page";
  // Back on the basic page, the greyed 自动打开私麦 is passed.
  m_dlg.ShowPage(1);
  ASSERT_EQ(m_dlg.BasicPage().manualMic, 2);
  CBasicsetPage& page = m_dlg.BasicPage();
  ASSERT_TRUE(settingstest::TabTo(page.GetSafeHwnd()));
  std::vector<int> stops{page.KeyAreas().Focused()};
  for (int i = 0; i < 2; ++i) {
    PressKey(Qt::Key_Tab, QStringLiteral("\t"));
    stops.push_back(page.KeyAreas().Focused());
  }
  EXPECT_EQ(stops,
            (std::vector<int>{CBasicsetPage::kStartRun, CBasicsetPage::kAutoLogin, CBasicsetPage::kClosePrompt}));
  Command(CSysSettingDlg::kCancelId);
}

}  // namespace
