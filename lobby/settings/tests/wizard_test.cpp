// The media wizard's level meter: the level of recorded blocks, a recorded
// tone from the test microphone, and the wizard over its real windows (the
// meter runs on the microphone step only; Finish and Cancel bring it back
// to step 1; a device choice reaches the voice page).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <vector>

#include <platform/image.h>

#include "Devices.h"
#include "settings/SysSettingDlg.h"
#include "settings/tests/SettingsTestSupport.h"

namespace {

using settingstest::Pump;

std::vector<std::uint8_t> Block(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  for (std::int16_t s : samples) {
    bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return bytes;
}

TEST(WaveformLevel, SumsThePositiveSamplesOfABlock) {
  ASSERT_EQ(kWaveBlockBytes, 918);
  const struct {
    std::vector<std::int16_t> samples;
    int level;
    int percent;
  } cases[] = {
      {std::vector<std::int16_t>(459, 0), 0, 0},
      {std::vector<std::int16_t>(459, 1000), 999, 12},
      {std::vector<std::int16_t>(459, -1000), 0, 0},
      {std::vector<std::int16_t>(459, 32767), 0, 0},                           // the maximum is left out
      {std::vector<std::int16_t>(459, 32766), 459 * 32766 * 24 / 11025, 409},  // may pass 100
      {std::vector<std::int16_t>(459, 500), 499, 0},                           // below 501 shows empty
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> bytes = Block(c.samples);
    const int level = WaveformLevel(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(WaveformPercent(level), c.percent);
  }
}

// A sine of amplitude A sums to about n A / pi over its positive halves.
TEST(WaveformLevel, ARecordedToneFromTheTestMicrophone) {
  qnmedia::SetOption("testdevices", "1");
  auto source = qnmedia::OpenAudioSource(qnmedia::kToneMicrophoneId, kWaveSampleRate, 1);
  ASSERT_NE(source, nullptr);
  const double expected = 459 * 9000 / M_PI * 24 / kWaveSampleRate;  // about 2862
  std::int16_t block[kWaveBlockBytes / 2];
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(source->read(block, kWaveBlockBytes / 2));
    const int level = WaveformLevel(reinterpret_cast<const std::uint8_t*>(block), kWaveBlockBytes);
    EXPECT_NEAR(level, expected, expected * 0.1) << "block " << i;
  }
}

class WizardTest : public settingstest::SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    qnmedia::SetOption("testdevices", "1");
    m_dlg.Create(nullptr);
  }
  void TearDown() override {
    m_dlg.DestroyWindow();
    SettingsFixture::TearDown();
  }
  // The voice page's wizard button, as a click on it.
  CMediaWizardDlg& OpenWizard() {
    m_dlg.ShowFirstPage(TRUE);
    m_dlg.ShowPage(3);
    CAudioPage& voice = m_dlg.VoicePage();
    voice.SendMessage(WM_COMMAND, MAKEWPARAM(CAudioPage::kWizardId, BN_CLICKED), 0);
    return voice.Wizard();
  }
  CSysSettingDlg m_dlg;
};

TEST_F(WizardTest, TheMeterRunsOnTheMicrophoneStepAndTheWizardComesBackAtStepOne) {
  m_dlg.ShowFirstPage(TRUE);
  m_dlg.ShowPage(3);
  CAudioPage& voice = m_dlg.VoicePage();
  ASSERT_GT(voice.Input().GetCount(), 0) << "the tone microphone is listed";
  voice.SendMessage(WM_COMMAND, MAKEWPARAM(CAudioPage::kWizardId, BN_CLICKED), 0);
  CMediaWizardDlg& wizard = voice.Wizard();
  ASSERT_TRUE(wizard.IsWindowVisible());
  EXPECT_EQ(wizard.Step(), 2);
  CWaveform& meter = wizard.MicPage().Meter();
  EXPECT_TRUE(meter.Recording());
  ASSERT_TRUE(testsupport::PumpUntil([&] { return meter.ShownLevel() > 501; }, std::chrono::seconds(5)));
  EXPECT_NEAR(WaveformPercent(meter.ShownLevel()), 35, 4);
  EXPECT_TRUE(wizard.GetWidget()->grab().save(testsupport::ShotsFolder() + "/wizard.png", "PNG"));

  // The speaker step stops it, the way back starts it again.
  wizard.SendMessage(WM_COMMAND, MAKEWPARAM(CMediaWizardDlg::kFirstId, BN_CLICKED), 0);
  EXPECT_EQ(wizard.Step(), 1);
  EXPECT_FALSE(meter.Recording());
  EXPECT_EQ(wizard.FirstButton().GetWindowText(), CString(L"上一步"));
  EXPECT_EQ(wizard.SecondButton().GetWindowText(), CString(L"完成"));
  Pump();
  EXPECT_TRUE(wizard.GetWidget()->grab().save(testsupport::ShotsFolder() + "/wizard-speaker.png", "PNG"));
  wizard.SendMessage(WM_COMMAND, MAKEWPARAM(CMediaWizardDlg::kFirstId, BN_CLICKED), 0);
  EXPECT_TRUE(meter.Recording());

  // Finish hides it and the next opening is step 1 of 2 again.
  wizard.SendMessage(WM_COMMAND, MAKEWPARAM(CMediaWizardDlg::kFirstId, BN_CLICKED), 0);
  wizard.SendMessage(WM_COMMAND, MAKEWPARAM(CMediaWizardDlg::kSecondId, BN_CLICKED), 0);
  EXPECT_FALSE(wizard.IsWindowVisible());
  EXPECT_FALSE(meter.Recording());
  EXPECT_EQ(wizard.Step(), 2);
  EXPECT_EQ(wizard.StepText(), CString(L"共2步，第1步：检测麦克风"));
  EXPECT_EQ(wizard.FirstButton().GetWindowText(), CString(L"下一步"));
  EXPECT_EQ(wizard.SecondButton().GetWindowText(), CString(L"取消"));

  // A device chosen in the wizard shows in the voice page's list.
  CComBoxEx& list = wizard.MicPage().List();
  list.AddString(L"另一个麦克风");
  list.SetCurSel(list.GetCount() - 1);
  voice.Input().AddString(L"另一个麦克风");
  wizard.MicPage().SendMessage(WM_COMMAND, MAKEWPARAM(4301, CBN_SELCHANGE), 0);
  EXPECT_EQ(voice.Input().GetCurSel(), list.GetCount() - 1);
}

// What the screen shows of the wizard's buttons follows their texts at each
// step switch, without the pointer passing over them: 下一步 / 取消 on the
// microphone step, 上一步 / 完成 on the speaker step.
TEST_F(WizardTest, TheButtonsPicturesFollowTheirTextsAtEveryStep) {
  CMediaWizardDlg& wizard = OpenWizard();
  ASSERT_TRUE(wizard.IsWindowVisible());
  const auto onScreen = [](CWnd& button) {
    Pump();
    CRect at;
    button.GetWindowRect(&at);
    const std::unique_ptr<platform::Picture> shot = platform::ScreenPicture(at);
    return shot ? shot->Frame() : QImage();
  };
  CBMPButton& first = wizard.FirstButton();
  CBMPButton& second = wizard.SecondButton();
  const QImage micFirst = onScreen(first), micSecond = onScreen(second);
  ASSERT_FALSE(micFirst.isNull());
  ASSERT_NE(micFirst, micSecond) << "下一步 and 取消 look alike";
  wizard.SendMessage(WM_COMMAND, MAKEWPARAM(CMediaWizardDlg::kFirstId, BN_CLICKED), 0);
  ASSERT_EQ(wizard.Step(), 1);
  const QImage speakerFirst = onScreen(first), speakerSecond = onScreen(second);
  EXPECT_NE(speakerFirst, micFirst) << "上一步 still shows 下一步";
  EXPECT_NE(speakerSecond, micSecond) << "完成 still shows 取消";
  wizard.SendMessage(WM_COMMAND, MAKEWPARAM(CMediaWizardDlg::kFirstId, BN_CLICKED), 0);
  ASSERT_EQ(wizard.Step(), 2);
  EXPECT_EQ(onScreen(first), micFirst) << "下一步 not shown again";
  EXPECT_EQ(onScreen(second), micSecond) << "取消 not shown again";
}

// The wizard's 下一步 / 上一步 and 取消 / 完成 are reached by Tab, show a
// focus mark there, and Space or Enter presses them; so Tab reaches the
// device list, whose arrow keys choose a device.
TEST_F(WizardTest, TabReachesTheWizardsButtonsAndSpaceOrEnterPressesThem) {
  using settingstest::PressKey;
  using settingstest::TabTo;
  m_dlg.ShowFirstPage(TRUE);
  m_dlg.ShowPage(3);
  CAudioPage& voice = m_dlg.VoicePage();
  voice.SendMessage(WM_COMMAND, MAKEWPARAM(CAudioPage::kWizardId, BN_CLICKED), 0);
  CMediaWizardDlg& wizard = voice.Wizard();
  ASSERT_TRUE(wizard.IsWindowVisible());
  ASSERT_TRUE(settingstest::Activate(wizard));
  CBMPButton& first = wizard.FirstButton();
  CBMPButton& second = wizard.SecondButton();
  EXPECT_TRUE(first.TakesTab() && second.TakesTab()) << "the texts came after the buttons were made";
  const QImage plain = first.GetWidget()->grab().toImage();
  const struct Case {
    CButtonEx* button;
    Qt::Key key;
    QString text;
    int step;    // after the press
    bool shown;  // the wizard after the press
  } cases[] = {
      {&first, Qt::Key_Space, QStringLiteral(" "), 1, true},    // 下一步
      {&first, Qt::Key_Return, QStringLiteral("\r"), 2, true},  // 上一步
      {&second, Qt::Key_Space, QStringLiteral(" "), 2, false},  // 取消
  };
  for (const Case& c : cases) {
    const int index = static_cast<int>(&c - cases);
    if (!wizard.IsWindowVisible()) voice.SendMessage(WM_COMMAND, MAKEWPARAM(CAudioPage::kWizardId, BN_CLICKED), 0);
    ASSERT_TRUE(settingstest::Activate(wizard)) << "case " << index;
    // Once round: the keyboard comes to the button by Tab.
    ASSERT_TRUE(TabTo(c.button == &first ? second.GetSafeHwnd() : first.GetSafeHwnd())) << "case " << index;
    ASSERT_TRUE(TabTo(c.button->GetSafeHwnd())) << "Tab never reached the button, case " << index;
    if (c.button == &first) EXPECT_NE(first.GetWidget()->grab().toImage(), plain) << "no focus mark, case " << index;
    PressKey(c.key, c.text);
    EXPECT_EQ(wizard.Step(), c.step) << "case " << index;
    EXPECT_EQ(wizard.IsWindowVisible() != FALSE, c.shown) << "case " << index;
  }

  // The device list of the microphone step: a stop of the Tab key; Down
  // chooses the next device and the voice page hears of it.
  voice.SendMessage(WM_COMMAND, MAKEWPARAM(CAudioPage::kWizardId, BN_CLICKED), 0);
  ASSERT_TRUE(settingstest::Activate(wizard));
  CComBoxEx& list = wizard.MicPage().List();
  list.AddString(L"另一个麦克风");
  voice.Input().AddString(L"另一个麦克风");
  list.SetCurSel(list.GetCount() - 2);
  ASSERT_TRUE(TabTo(list.GetSafeHwnd()));
  PressKey(Qt::Key_Down);
  EXPECT_EQ(list.GetCurSel(), list.GetCount() - 1);
  EXPECT_EQ(voice.Input().GetCurSel(), list.GetCount() - 1) << "the choice reached the voice page";
  PressKey(Qt::Key_F4);
  EXPECT_TRUE(list.GetDroppedState()) << "F4 opens the list";
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(list.GetDroppedState()) << "Escape closes the list";
  EXPECT_TRUE(wizard.IsWindowVisible()) << "and not the wizard";
  EXPECT_TRUE(wizard.GetWidget()->grab().save(testsupport::ShotsFolder() + "/wizard-keys.png", "PNG"));
}

}  // namespace

namespace {

// A short PCM WAV: 16-bit mono silence.
QByteArray SilentWav() {
  QByteArray pcm(2 * 1100, '\0');
  QByteArray wav("RIFF");
  const auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  wav += u32(36 + pcm.size()) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(11025) + u32(22050) + u16(2) +
         u16(16) + "data" + u32(pcm.size()) + pcm;
  return wav;
}

// The test sound: the site's file first, else the room resources' one.
TEST_F(WizardTest, TheTestSoundComesFromTheSiteOrTheRoomResources) {
  m_config.m_strSiteFolder = CString(m_home.filePath("site"));
  m_config.m_strKtvResFolder = CString(m_home.filePath("ktvres"));
  m_dlg.ShowFirstPage(TRUE);
  CSoundWizardPage& page = m_dlg.VoicePage().Wizard().SoundPage();
  EXPECT_FALSE(page.PlayTestSound()) << "no sound file anywhere";
  QDir().mkpath(m_home.filePath("ktvres/Sound"));
  QFile file(m_home.filePath("ktvres/Sound/sound.wav"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(SilentWav());
  file.close();
  EXPECT_TRUE(page.PlayTestSound());
  QDir().mkpath(m_home.filePath("site/Sound"));
  QFile broken(m_home.filePath("site/Sound/sound.wav"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a sound");
  broken.close();
  EXPECT_FALSE(page.PlayTestSound()) << "the site's file comes first, and it is no sound";
}

}  // namespace
