// The system settings window: a page list at the left (basic, mixer,
// voice, video), the page at the right, OK, Cancel and Apply, and a button
// to the personal settings. The lobby makes it once, fills it before each
// showing and only shows and hides it afterwards.
#pragma once

#include <functional>

#include "BMPButton.h"
#include "BitmapEx.h"
#include "LobbyBaseDlg.h"
#include "proto/UserData.h"
#include "settings/AudioPage.h"
#include "settings/BasicsetPage.h"
#include "settings/MixerPages.h"
#include "settings/OptionList.h"
#include "settings/SoundPage.h"
#include "settings/VideoPage.h"

class CSysSettingDlg : public CLobbyBaseDlg {
 public:
  static constexpr UINT kOkId = 1124;
  static constexpr UINT kCancelId = 1125;
  static constexpr UINT kApplyId = 1126;
  static constexpr UINT kUserSettingsId = 1127;
  static constexpr UINT kUserSettingsCommand = 32794;
  static constexpr int kPageCount = 4;

  CSysSettingDlg();
  ~CSysSettingDlg() override;

  // Set by the lobby before each showing.
  void SetLobby(HWND lobby, SysConfig* settings, const TUserData& user, int showAgain) {
    m_lobby = lobby;
    m_settings = settings;
    m_user = user;
    m_showAgain = showAgain;
  }
  // Stores the lobby settings (config.dat) after OK and Apply took the
  // automatic sign-in over.
  void SetConfigSaver(std::function<void()> save) { m_saveConfig = std::move(save); }
  void SetProgramPath(const CString& path) { m_programPath = path; }

  // Resets to the basic page and shows the dialog in front, or hides it.
  void ShowFirstPage(BOOL show);
  // Selects row page-1 and shows page 1..4 alone.
  void ShowPage(int page);
  // The page shown now (1..4), 0 for none.
  int CurrentPage() const;

  SysConfig* LobbySettings() const { return m_settings; }
  const TUserData& User() const { return m_user; }
  int ShowAgain() const { return m_showAgain; }
  HWND LobbyWindow() const { return m_lobby; }
  const CString& ProgramPath() const { return m_programPath; }
  CBasicsetPage& BasicPage() { return m_basic; }
  COptionList& OptionList() { return m_list; }
  CAudioPage& VoicePage() { return m_audio; }
  CSoundPage& MixerPage() { return m_sound; }
  const CMixerPagesHost& Mixer() const { return m_mixer; }
  CVideoPage& VideoPage() { return m_video; }
  CWnd& Page(int page);

  void DrawContent(CDC* dc) override;

 protected:
  CSize InitialSize() const override { return CSize(474, 380); }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;

 private:
  void Reset();
  void ShowOnly(int page);
  // OK and Apply: the automatic sign-in into the lobby settings, saved.
  void Store();
  void PlaceControls();

  CBMPButton m_ok, m_cancel, m_apply, m_userSettings;
  COptionList m_list;
  CBasicsetPage m_basic{*this};
  CSoundPage m_sound;
  CAudioPage m_audio;
  CVideoPage m_video;
  CMixerPagesHost m_mixer{m_sound, m_audio};
  CBitmapEx m_flag;
  SysConfig* m_settings = nullptr;
  TUserData m_user;
  int m_showAgain = 1;
  HWND m_lobby = nullptr;
  CString m_programPath;
  std::function<void()> m_saveConfig;
};
