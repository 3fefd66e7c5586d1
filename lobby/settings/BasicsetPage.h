// The first page of the system settings: start with the session (an
// autostart entry, written at the click), automatic sign-in (taken over by
// the dialog on OK or Apply), the private microphone and the close prompt
// (both handed to the lobby at the click).
#pragma once

#include <platform/window.h>

#include "BitmapEx.h"
#include "settings/OptionList.h"

class CSysSettingDlg;

class CBasicsetPage : public CSettingsPage {
 public:
  enum Option { kStartRun, kAutoLogin, kManualMic, kClosePrompt, kOptionCount };
  struct Layout {
    int x, y, width, height;
    const wchar_t* label;
  };
  static const Layout kLayout[kOptionCount];
  // The autostart entry's name.
  static constexpr const wchar_t* kAutostartName = L"morvia";
  // The program the entry starts for the client at `clientPath`: in an
  // installation, its launcher beside the client (which starts the client
  // with its local service, as the installation's menu entry does); else
  // the client itself.
  static CString AutostartProgram(const CString& clientPath);

  explicit CBasicsetPage(CSysSettingDlg& dialog) : m_dialog(dialog) {}
  // Reads the values from the dialog's settings, user options and the
  // autostart entry; nothing without the settings.
  void LoadSettings();

  int autoLogin = 0;
  int startRun = 0;
  int manualMic = 0;  // 0 opens automatically, 1 does not, 2 not available
  int closePrompt = 0;
  CRect HitRect(Option o) const { return m_hit[o]; }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

 private:
  CSysSettingDlg& m_dialog;
  CRect m_hit[kOptionCount];
  CBitmapEx m_check;
};
