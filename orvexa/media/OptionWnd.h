#pragma once
// The option bar under the video slots (microphone button, microphone and
// speaker switches with their volume panels, the two settings buttons), the
// volume panel, and the option bar's slot interface for the microphone code.

#include "MediaRoomHost.h"

#include <platform/window.h>

#include "BMPButton.h"
#include "SkinSlider.h"
#include "SwitchButton.h"

namespace media {

class RoomMedia;

// A small panel with one slider; mode 2 the speaker, 3 the microphone.
class CVoicePanel : public CDialog {
 public:
  explicit CVoicePanel(int mode) : CDialog(2007), m_mode(mode) {}
  void SetRoomWindow(HWND room) { m_room = room; }
  CSkinSlider& Slider() { return m_slider; }
  int Mode() const { return m_mode; }
  // WM_SLIDER_POS / WM_SLIDER_RELEASE: 1 refused (a position above 100 or no room), else 0.
  LRESULT OnSliderPosition(int position);

 protected:
  BOOL OnInitDialog() override;
  CSize InitialSize() const override { return m_mode == 2 || m_mode == 3 ? CSize(43, 12) : CSize(24, 89); }
  DWORD DialogStyle() const override { return WS_CHILD; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int m_mode;
  HWND m_room = nullptr;
  CSkinSlider m_slider;
};

class COptionWnd : public CWnd, public IOptionSlot {
 public:
  void SetKind(int kind) { m_kind = kind; }
  // The room also reaches the two volume panels (their sliders post the
  // volume to it), made before or after this call.
  void SetRoom(RoomMedia* media, HWND room);
  bool FullBar() const { return m_kind == 1 || m_kind == 2 || m_kind == 4 || m_kind == 5; }
  CSize MicButtonSize() const { return FullBar() ? CSize(102, 31) : CSize(131, 36); }
  void SetWaitState(int showWait) override;
  int WaitState() const { return m_waitState; }
  int MicVolume() const { return m_micVolume; }
  int SpeakerVolume() const { return m_speakerVolume; }
  CBMPButton& MicButton() { return m_micButton; }
  CVoicePanel& SpeakerPanel() { return m_speakerPanel; }
  CVoicePanel& MicPanel() { return m_micPanel; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int OnCreate();
  void Layout();
  LRESULT OnMediaOption(int item, int value);
  void OnCommand(UINT id);

  RoomMedia* m_media = nullptr;
  HWND m_room = nullptr;
  int m_kind = 1;
  int m_waitState = 0;
  int m_micVolume = 0, m_speakerVolume = 0;
  CBMPButton m_micButton, m_playerSettings, m_videoSettings;
  CSwitchButton m_soundSwitch, m_micSwitch;
  CVoicePanel m_speakerPanel{2}, m_micPanel{3};
};

}  // namespace media
