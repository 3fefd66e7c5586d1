// The voice page of the system settings ("语音设置"): the input and output
// device lists, the master and microphone volumes with their on/off checks,
// and the media wizard's button. The wizard reports a device choice to this
// page. Volumes and checks go to the host as page messages
// (settings/MixerPages.h).
#pragma once

#include "BMPButton.h"
#include "ComBoxEx.h"
#include "SkinSlider.h"
#include "settings/MediaWizardDlg.h"
#include "settings/OptionList.h"

class CAudioPage : public CSettingsPage {
 public:
  static constexpr UINT kInputId = 4501;
  static constexpr UINT kOutputId = 4502;
  static constexpr UINT kMasterId = 4503;
  static constexpr UINT kMicId = 4504;
  static constexpr UINT kWizardId = 4505;

  CComBoxEx& Input() { return m_input; }
  CComBoxEx& Output() { return m_output; }
  CMediaWizardDlg& Wizard() { return m_wizard; }
  // Slider 4503 or 4504, null for another id.
  CSkinSlider* Slider(UINT id);
  // The check pictures' rectangles (left half of the strip).
  CRect MasterCheckRect() const;
  CRect MicCheckRect() const;
  // Sets both checks (the host's fill) and repaints.
  void SetChecks(BOOL master, BOOL mic);

  BOOL masterOn = TRUE;
  BOOL micOn = TRUE;
  // The device lists from the media library (cameras left out).
  void FillDevices();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void DrawPage(CDC& dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  CComBoxEx m_input, m_output;
  CSkinSlider m_master, m_mic;
  CBitmapEx m_checkSound, m_checkMic;
  CBMPButton m_wizardButton;
  CMediaWizardDlg m_wizard;
};
