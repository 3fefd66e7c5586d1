// The mixer and voice pages of the system settings over their real windows
// and the dialog's handlers, against a private sound server (a null sink and
// a null source): sliders, checks and the recording source change the
// server's volumes and mutes at once, and OK, Apply and Cancel leave them.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <audio/AudioConfig.h>

#include "audio/PulseConnection.h"
#include "lobby/LobbySettings.h"
#include "settings/SysSettingDlg.h"
#include "settings/tests/SettingsTestSupport.h"
#include "tests/common/PulseServer.h"

namespace {

using settingstest::Pump;
using testsupport::PulseServer;

class MixerPagesTest : public settingstest::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    if (!QFileInfo::exists("/usr/bin/pulseaudio")) GTEST_SKIP() << "pulseaudio is missing";
    ASSERT_TRUE(m_pulse.Start()) << "pulseaudio did not start: " << m_pulse.Log();
    Singleton<CAudioConfig>::Destroy();
    ASSERT_TRUE(m_server.Connect("mixer pages test"));
    m_configFile = CString(m_home.filePath("config.dat"));
  }
  void TearDown() override {
    if (m_dlg.GetSafeHwnd()) m_dlg.DestroyWindow();
    Singleton<CAudioConfig>::Destroy();
    m_server.Disconnect();
    m_pulse.Stop();
    SettingsFixture::TearDown();
  }
  // The dialog made (and its pages filled) with the server as it stands now.
  void Open() {
    m_dlg.Create(nullptr);
    m_dlg.SetConfigSaver([this] { LoadSaveConfig(kConfigSave, m_settings, m_configFile); });
    m_user.idText = L"10001";
    m_dlg.SetLobby(m_lobby.m_hWnd, &m_settings, m_user, 1);
    m_dlg.ShowFirstPage(TRUE);
    Pump();
  }
  audio::PulseLevel Level(bool source) {
    audio::PulseLevel level;
    EXPECT_TRUE(m_server.GetLevel(source, source ? PulseServer::kSourceName : PulseServer::kSinkName, &level));
    return level;
  }
  int Percent(bool source) {
    return static_cast<int>(MixerPercentFromValue(Level(source).volume, 0, audio::PulseConnection::kVolumeNorm));
  }
  void SetPercent(bool source, int percent) {
    ASSERT_TRUE(m_server.SetVolume(source, source ? PulseServer::kSourceName : PulseServer::kSinkName,
                                   MixerValueFromPercent(percent, 0, audio::PulseConnection::kVolumeNorm), 2));
  }
  // A click on a slider at x: the thumb jumps there and the page hears of it.
  static void ClickSlider(CSkinSlider* slider, int x) {
    ASSERT_NE(slider, nullptr);
    slider->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 6));
    slider->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 6));
    Pump();
  }
  static void ClickAt(CWnd& page, const CRect& r) {
    page.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 3, r.top + 3));
    Pump();
  }

  PulseServer m_pulse;
  audio::PulseConnection m_server;
  CString m_configFile;
  SysConfig m_settings;
  TUserData m_user;
  CSysSettingDlg m_dlg;
};

TEST_F(MixerPagesTest, TheFillShowsTheServersVolumesMuteAndRecordingDevices) {
  SetPercent(false, 40);
  SetPercent(true, 65);
  ASSERT_TRUE(m_server.SetMute(false, PulseServer::kSinkName, true));
  Open();
  CSoundPage& mixer = m_dlg.MixerPage();
  CAudioPage& voice = m_dlg.VoicePage();
  // A slider keeps its thumb in pixels: a set position reads back within 1.
  EXPECT_NEAR(voice.Slider(CAudioPage::kMasterId)->GetPos(), 40, 1);
  EXPECT_NEAR(mixer.Slider(CSoundPage::kMasterId)->GetPos(), 40, 1);
  EXPECT_NEAR(mixer.Slider(CSoundPage::kWaveOutId)->GetPos(), 40, 1) << "wave out is the sink on this server";
  EXPECT_FALSE(voice.masterOn) << "the muted sink shows as the master check off";
  EXPECT_TRUE(voice.micOn);
  // The server has no playback microphone: the microphone sliders show the
  // recording source's volume, which they set.
  EXPECT_NEAR(voice.Slider(CAudioPage::kMicId)->GetPos(), 65, 1);
  EXPECT_NEAR(mixer.Slider(CSoundPage::kPlaybackMicId)->GetPos(), 65, 1);
  // The recording devices come from the select control, the default one chosen.
  EXPECT_TRUE(m_dlg.Mixer().RecordSelect());
  ASSERT_GE(mixer.RecordSources().GetCount(), 1);
  EXPECT_EQ(mixer.GetRecordSourceSel(), 0);
  EXPECT_FALSE(mixer.boost) << "the server has no boost switch";
}

TEST_F(MixerPagesTest, MasterSlidersMoveTogetherAndSetTheSink) {
  SetPercent(false, 100);
  Open();
  CSoundPage& mixer = m_dlg.MixerPage();
  CAudioPage& voice = m_dlg.VoicePage();
  m_dlg.ShowPage(2);
  ClickSlider(mixer.Slider(CSoundPage::kMasterId), 40);
  const int first = mixer.Slider(CSoundPage::kMasterId)->GetPos();
  ASSERT_GT(first, 0);
  ASSERT_LT(first, 100);
  EXPECT_EQ(Percent(false), first);
  EXPECT_NEAR(voice.Slider(CAudioPage::kMasterId)->GetPos(), first, 1) << "the voice page's master did not follow";

  m_dlg.ShowPage(3);
  ClickSlider(voice.Slider(CAudioPage::kMasterId), 110);
  const int second = voice.Slider(CAudioPage::kMasterId)->GetPos();
  ASSERT_NE(second, first);
  EXPECT_EQ(Percent(false), second);
  EXPECT_NEAR(mixer.Slider(CSoundPage::kMasterId)->GetPos(), second, 1) << "the mixer page's master did not follow";
}

TEST_F(MixerPagesTest, RecordingSlidersSetTheSourceAndTheMasterCheckMutesTheSink) {
  SetPercent(true, 100);
  Open();
  CSoundPage& mixer = m_dlg.MixerPage();
  CAudioPage& voice = m_dlg.VoicePage();
  m_dlg.ShowPage(2);
  for (UINT id : {CSoundPage::kRecordMicId, CSoundPage::kRecordSourceVolumeId}) {
    ClickSlider(mixer.Slider(id), id == CSoundPage::kRecordMicId ? 30 : 90);
    EXPECT_EQ(Percent(true), mixer.Slider(id)->GetPos()) << "slider " << id;
  }
  EXPECT_EQ(Percent(false), 100) << "a recording slider changed the sink";

  m_dlg.ShowPage(3);
  ClickAt(voice, voice.MasterCheckRect());
  EXPECT_FALSE(voice.masterOn);
  EXPECT_TRUE(Level(false).mute);
  ClickAt(voice, voice.MasterCheckRect());
  EXPECT_TRUE(voice.masterOn);
  EXPECT_FALSE(Level(false).mute);
}

// The server has no microphone on its playback device: the voice page's
// microphone check mutes and unmutes the recording device, as its slider
// sets the recording device's volume.
TEST_F(MixerPagesTest, TheMicrophoneCheckMutesTheRecordingSourceWithoutAPlaybackMicrophone) {
  ASSERT_TRUE(m_server.SetMute(true, PulseServer::kSourceName, false));
  Open();
  CAudioPage& voice = m_dlg.VoicePage();
  m_dlg.ShowPage(3);
  ASSERT_TRUE(voice.micOn);
  ClickAt(voice, voice.MicCheckRect());
  EXPECT_FALSE(voice.micOn);
  EXPECT_TRUE(Level(true).mute) << "the recording source stayed unmuted";
  EXPECT_FALSE(Level(false).mute) << "the microphone check muted the sink";
  ClickAt(voice, voice.MicCheckRect());
  EXPECT_TRUE(voice.micOn);
  EXPECT_FALSE(Level(true).mute);
}

// Without a playback microphone the check stands for the recording source:
// it shows the source's mute when the dialog first opens, and again each
// time it is opened, after the mute was changed elsewhere meanwhile.
TEST_F(MixerPagesTest, TheMicrophoneCheckShowsTheRecordingSourcesMuteEachTimeTheDialogOpens) {
  ASSERT_TRUE(m_server.SetMute(true, PulseServer::kSourceName, true));
  Open();
  CAudioPage& voice = m_dlg.VoicePage();
  const auto reopen = [&] {
    m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CSysSettingDlg::kCancelId, BN_CLICKED), 0);
    Pump();
    ASSERT_FALSE(m_dlg.IsWindowVisible());
  };
  const auto showVoicePage = [&] {
    m_dlg.ShowFirstPage(TRUE);
    m_dlg.ShowPage(3);
    Pump();
  };
  m_dlg.ShowPage(3);
  EXPECT_FALSE(voice.micOn) << "the muted recording source shows as the check on";
  ClickAt(voice, voice.MicCheckRect());
  ASSERT_TRUE(voice.micOn);
  ASSERT_FALSE(Level(true).mute);
  const struct { bool mute; } changes[] = {{true}, {false}};
  for (const auto& change : changes) {
    reopen();
    ASSERT_TRUE(m_server.SetMute(true, PulseServer::kSourceName, change.mute));
    showVoicePage();
    EXPECT_EQ(voice.micOn, change.mute ? FALSE : TRUE) << "source muted " << change.mute;
  }
  // The master check follows the sink the same way.
  reopen();
  ASSERT_TRUE(m_server.SetMute(false, PulseServer::kSinkName, true));
  showVoicePage();
  EXPECT_FALSE(voice.masterOn);
}

TEST_F(MixerPagesTest, HandlerResultsForLinesTheServerHasAndHasNot) {
  Open();
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
  } cases[] = {
      {WM_SETTINGS_VOLUME, kSettingsLineMaster, 55, 0},
      // No playback microphone on the server: the recording device's volume.
      {WM_SETTINGS_VOLUME, kSettingsLinePlaybackMic, 55, 0},
      {WM_SETTINGS_VOLUME, kSettingsLineWaveOut, 60, 0},
      {WM_SETTINGS_VOLUME, 9, 60, 12},
      {WM_SETTINGS_MUTE, kSettingsLineRecordMic, 1, 0},
      {WM_SETTINGS_MUTE, kSettingsLineRecordMic, 0, 0},
      {WM_SETTINGS_MUTE, kSettingsLineRecordSource, 1, 12},  // no analog line
      {WM_SETTINGS_MUTE, 7, 1, 12},
      {WM_SETTINGS_BOOST, 0, 1, 0},
      {WM_SETTINGS_RECORDSOURCE, 1, -1, 0},
      {WM_SETTINGS_RECORDSOURCE, 1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m_dlg.SendMessage(c.message, c.wParam, c.lParam), c.result)
        << "message " << c.message - 0x400 << " " << c.wParam << "," << c.lParam;
  EXPECT_EQ(Percent(false), 60);
  EXPECT_GT(Level(true).volume, audio::PulseConnection::kVolumeNorm) << "the boost raised the microphone";
  EXPECT_FALSE(Level(true).mute);
  EXPECT_NEAR(m_dlg.MixerPage().Slider(CSoundPage::kMasterId)->GetPos(), 55, 1);
}

TEST_F(MixerPagesTest, BoostSwitchAndSourceChoicePostToTheDialog) {
  Open();
  CSoundPage& mixer = m_dlg.MixerPage();
  m_dlg.ShowPage(2);
  ClickAt(mixer, mixer.BoostRect());
  EXPECT_TRUE(mixer.boost);
  ClickAt(mixer, mixer.BoostRect());
  EXPECT_FALSE(mixer.boost);
  // Choosing the listed recording device makes it the server's default.
  CComBoxEx& list = mixer.RecordSources();
  ASSERT_GE(list.GetCount(), 1);
  list.SetCurSel(0);
  mixer.SendMessage(WM_COMMAND, MAKEWPARAM(CSoundPage::kRecordSourceListId, CBN_SELCHANGE),
                    reinterpret_cast<LPARAM>(list.m_hWnd));
  Pump();
  EXPECT_EQ(m_server.DefaultSourceName(), PulseServer::kSourceName);
}

TEST_F(MixerPagesTest, OkApplyAndCancelLeaveTheMixerChangesInEffect) {
  SetPercent(false, 100);
  Open();
  CSoundPage& mixer = m_dlg.MixerPage();
  m_dlg.ShowPage(2);
  ClickSlider(mixer.Slider(CSoundPage::kMasterId), 50);
  const int changed = Percent(false);
  ASSERT_LT(changed, 100);
  m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CSysSettingDlg::kApplyId, BN_CLICKED), 0);
  Pump();
  EXPECT_EQ(m_dlg.CurrentPage(), 2) << "Apply left the page";
  EXPECT_EQ(Percent(false), changed);
  m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CSysSettingDlg::kCancelId, BN_CLICKED), 0);
  Pump();
  EXPECT_FALSE(m_dlg.IsWindowVisible());
  EXPECT_EQ(Percent(false), changed) << "Cancel undid a mixer change";
  m_dlg.ShowFirstPage(TRUE);
  Pump();
  EXPECT_EQ(m_dlg.CurrentPage(), 1);
  EXPECT_EQ(mixer.Slider(CSoundPage::kMasterId)->GetPos(), changed) << "the page forgot the change";
  m_dlg.SendMessage(WM_COMMAND, MAKEWPARAM(CSysSettingDlg::kOkId, BN_CLICKED), 0);
  Pump();
  EXPECT_EQ(Percent(false), changed);
}

TEST_F(MixerPagesTest, PicturesOfTheMixerAndVoicePages) {
  SetPercent(false, 70);
  SetPercent(true, 55);
  Open();
  for (int page : {2, 3}) {
    m_dlg.ShowPage(page);
    Pump();
    EXPECT_TRUE(
        m_dlg.GetWidget()->grab().save(testsupport::ShotsFolder() + QString("/settings-page%1.png").arg(page), "PNG"));
  }
}

}  // namespace
