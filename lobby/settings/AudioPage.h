// The voice page of the system settings ("语音设置"): the input and output
// device lists and the media wizard's button. The wizard reports a device
// choice to this page, which passes it on to the dialog.
#pragma once

#include "BMPButton.h"
#include "ComBoxEx.h"
#include "settings/MediaWizardDlg.h"
#include "settings/OptionList.h"

class CAudioPage : public CSettingsPage {
 public:
  static constexpr UINT kInputId = 4501;
  static constexpr UINT kOutputId = 4502;
  static constexpr UINT kWizardId = 4505;

  CComBoxEx& Input() { return m_input; }
  CComBoxEx& Output() { return m_output; }
  CMediaWizardDlg& Wizard() { return m_wizard; }
  // The device lists from the media library (cameras left out).
  void FillDevices();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void DrawPage(CDC& dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CComBoxEx m_input, m_output;
  CBMPButton m_wizardButton;
  CMediaWizardDlg m_wizard;
};
