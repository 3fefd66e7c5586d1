// The room's media settings dialog ("高级设置"): two tabs, "混音" and "语音",
// hosting the system settings' mixer page and voice page, with OK and Cancel.
// It is also the room's mixer controller: the room relays the volume and
// mute messages of its panels here (WM_ROOM_VOLUME, WM_ROOM_MEDIASWITCH),
// the pages' host applies them through the process-wide mixer and keeps both
// pages' sliders in step, and master and microphone volume changes go back
// to the room (WM_ROOM_MEDIAOPTION). Created hidden with the room.
#pragma once

#include <platform/window.h>

#include "BMPButton.h"
#include "settings/AudioPage.h"
#include "settings/MixerPages.h"
#include "settings/SoundPage.h"

namespace glue {

class CMediaDlg : public CDialog {
 public:
  static constexpr UINT kMixTabId = 4101;
  static constexpr UINT kVoiceTabId = 4102;
  static constexpr UINT kOkId = 4104;
  static constexpr UINT kCancelId = 4105;
  static constexpr UINT kMixPageId = 4106;
  static constexpr UINT kVoicePageId = 4107;

  explicit CMediaDlg(HWND room) : m_room(room) {}
  ~CMediaDlg() override;
  // Creates the hidden dialog with the room as parent.
  bool CreateHidden();
  // The current tab: 1 mix, 2 voice (0 before the first initialisation).
  int CurrentTab() const { return m_tab; }
  void ShowTab(int tab);
  CSoundPage& MixPage() { return m_sound; }
  CAudioPage& VoicePage() { return m_voice; }
  // The room's bars learn the real volumes (WM_ROOM_MEDIAOPTION items 1
  // microphone, 2 speaker, 3 and 4 the two switches), as at the room's
  // creation.
  void AnnounceVolumes();

 protected:
  BOOL OnInitDialog() override;
  CSize InitialSize() const override { return CSize(400, 390); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void Layout();
  void Paint();

  HWND m_room;
  int m_tab = 0;
  CSoundPage m_sound;
  CAudioPage m_voice;
  CMixerPagesHost m_mixer{m_sound, m_voice};
  CButton m_mixTab, m_voiceTab;
  CBMPButton m_ok, m_cancel;
};

}  // namespace glue
