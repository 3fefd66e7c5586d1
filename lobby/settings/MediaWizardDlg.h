// The media wizard ("语言测试向导"): step 1 of 2 checks the microphone with a
// live level meter, step 2 the speakers with a test sound. A device chosen
// in either step goes to the wizard's parent as WM_USER+162 (0 output,
// 1 input; the list position).
#pragma once

#include "BMPButton.h"
#include "ComBoxEx.h"
#include "LobbyBaseDlg.h"
#include "audio/WavSoundPlayer.h"
#include "settings/OptionList.h"
#include "settings/Waveform.h"

inline constexpr UINT WM_SETTINGS_DEVICE = 0x400 + 162;

class CWizardDevicePage : public CSettingsPage {
 public:
  // kind: 1 input (the microphone step), 0 output.
  CWizardDevicePage(int kind, UINT listId) : m_kind(kind), m_listId(listId) { m_back = RGB(247, 250, 255); }
  // Adds a device name unless listed, then selects the first entry.
  void AddDevice(const CString& name);
  CComBoxEx& List() { return m_list; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  CComBoxEx m_list;
  int m_kind;
  UINT m_listId;
  int m_choice = 0;
};

class CMicWizardPage : public CWizardDevicePage {
 public:
  CMicWizardPage() : CWizardDevicePage(1, 4301) {}
  CWaveform& Meter() { return m_meter; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;

 private:
  CWaveform m_meter;
  CBitmapEx m_ok;
};

class CSoundWizardPage : public CWizardDevicePage {
 public:
  static constexpr UINT kPlayId = 4202;
  CSoundWizardPage() : CWizardDevicePage(0, 4201) {}
  ~CSoundWizardPage() override;
  // The site's "Sound/sound.wav", else the room resources' one; played on
  // the default output. False when there is none or it cannot be played.
  bool PlayTestSound();
  void StopTestSound();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CBMPButton m_play;
  CBitmapEx m_hint;
  WavSoundPlayer m_player;
};

class CMediaWizardDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kFirstId = 4401;
  static constexpr UINT kSecondId = 4402;

  CMediaWizardDlg() : CLobbyBaseDlg(nullptr) {}
  ~CMediaWizardDlg() override;
  // Shows the wizard; on the microphone step the meter starts.
  void Open();
  // 2 the microphone step, 1 the speaker step.
  int Step() const { return m_step; }
  CMicWizardPage& MicPage() { return m_mic; }
  CSoundWizardPage& SoundPage() { return m_sound; }
  CBMPButton& FirstButton() { return m_first; }
  CBMPButton& SecondButton() { return m_second; }
  const CString& StepText() const { return m_stepText; }
  void DrawContent(CDC* dc) override;

 protected:
  CSize InitialSize() const override { return CSize(400, 300); }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void SwitchStep();
  void ApplyStepTexts();

  CMicWizardPage m_mic;
  CSoundWizardPage m_sound;
  CBMPButton m_first, m_second;
  CBitmapEx m_bottom;
  CString m_stepText = L"共2步，第1步：检测麦克风";
  int m_step = 2;
};
