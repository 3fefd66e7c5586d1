#pragma once
// The live-video panel ("房间直播"): a floating panel of the room showing the
// member on the performance microphone in a 352 x 288 picture, with a level
// meter, the performer's name and id and five buttons (video, sound,
// snapshot, close, menu). With nobody performing it reads "当前暂无直播".

#include "MediaRoomHost.h"
#include "VideoFlags.h"
#include "VideoSurface.h"

#include "BMPButton.h"

#include <memory>

namespace media {

class RoomMedia;

class CActiveVideoDlg : public CDialog, public ILiveSlot {
 public:
  enum Button { kVideo = 0, kSound, kSnapshot, kClose, kMenu, kButtons };
  CActiveVideoDlg() = default;
  ~CActiveVideoDlg() override;
  void SetRoom(RoomMedia* media, HWND room) {
    m_media = media;
    m_room = room;
  }
  // Creates the hidden panel with the room as parent.
  bool CreatePanel();

  // ILiveSlot
  HWND Hwnd() override { return m_hWnd; }
  HWND SurfaceHwnd() override { return m_surface.GetSafeHwnd(); }
  void AttachVideoWindow(HWND preview) override;
  void SetOwn(int own) override { m_flags.own = own; }
  void SetLive(int live, unsigned ssrc, int channel) override;
  void SetLiveUser(const CString& idText, const CString& name) override;
  int IsLive() override { return m_live; }
  int Channel() override { return m_channel; }
  bool IsVisible() override { return m_hWnd && IsWindowVisible(); }
  void ShowNoActivate() override;
  void SetLevels(const int* levels) override { m_meter.SetLevels(levels); }

  // Gives the attached preview back to the room (before the panel goes).
  void ReturnAttached();
  // Shows the panel again with its stored show state while it is enabled.
  void ReShow();
  int ShowState() const { return m_showState; }
  int Enabled() const { return m_enabled; }
  // The buttons' actions (a click on a drawn button).
  void Press(Button button);
  bool ButtonEnabled(Button button) const;
  CRect ButtonRect(Button button) const;
  HWND ButtonHwnd(Button button) const { return m_buttons[button].GetSafeHwnd(); }
  CString BottomLine() const;
  VideoFlags& Flags() { return m_flags; }
  CVideoPhotoWnd& Surface() { return m_surface; }
  CVideoSoundWndEx& Meter() { return m_meter; }
  HWND Attached() const { return m_attached; }
  const CString& UserIdText() const { return m_idText; }

 protected:
  BOOL OnInitDialog() override;
  CSize InitialSize() const override { return CSize(362, 342); }
  DWORD DialogStyle() const override { return WS_POPUP; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override {}
  void OnOK() override {}

 private:
  void Layout();
  void Paint();
  void OnMediaState(int sound, int video);
  void OnDownMic();
  void Close();
  void SendOption();
  void PlaceMeter(HWND parent, bool show);

  RoomMedia* m_media = nullptr;
  HWND m_room = nullptr;
  int m_enabled = 0;
  int m_showState = 0;
  int m_live = 0;
  int m_channel = -1;
  unsigned m_ssrc = 0;
  CString m_idText, m_name;
  VideoFlags m_flags;
  HWND m_attached = nullptr;
  CVideoPhotoWnd m_surface;
  CVideoSoundWndEx m_meter;
  CBMPButton m_buttons[kButtons];
  std::unique_ptr<platform::Picture> m_background;
};

}  // namespace media
