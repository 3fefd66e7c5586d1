#pragma once
// CVideoWnd: one public microphone slot of a room layout. It shows the
// performer's video (or the own preview), the name and id, the level meter,
// a logo and the bar of media buttons, and turns clicks into the room's media
// operations. Its picture can pop out into a floating dialog.

#include "FloatVideoDlg.h"
#include "MediaRoomHost.h"
#include "VideoFlags.h"
#include "VideoSurface.h"

#include <mutex>
#include <vector>

namespace media {

class RoomMedia;

// The picture size of a room style (0 V, 1 H, 2 T, 3 G, 4 H2, 5 C); style 0
// by the height of the room window's parent.
CSize VideoPictureSize(int roomStyle, int parentHeight);

class CVideoWnd : public CWnd, public VideoWndInterface, public IVideoSlot {
 public:
  explicit CVideoWnd(int roomStyle = 0);
  ~CVideoWnd() override;

  void SetRoom(RoomMedia* media, HWND room);
  RoomMedia* Media() const { return m_media; }
  void SetPopOutCorner(int corner) { m_popCorner = corner; }

  // IVideoSlot
  HWND Hwnd() override { return m_hWnd; }
  HWND SurfaceHwnd() override { return m_surface.GetSafeHwnd(); }
  CString UserIdText() override { return m_idText; }
  void SetUser(const CString& idText, const CString& name) override;
  void SetVideoStream(int show, unsigned ssrc, int micIndex) override;
  void SetMicIndex(int micIndex) override { m_micIndex = micIndex; }
  void AttachLocalPreview(HWND preview, int own) override;
  void StartMicCountdown(int seconds, int high) override;
  void SetLevelIcon(const CString& path) override { m_levelIcon = path; }
  void SetSoundLevels(const int* levels) override;
  void SetSoundActive(int on) override;
  void NotifyDownMic() override;

  // VideoWndInterface
  void PopOutVideo() override;
  void ToggleVideo() override;
  void ToggleAudio() override;
  void TakeSnapshot() override;
  void ShowUserMenu() override;
  void SelectUser() override;

  CSize GetPictureSize() const;
  const CString& Name() const { return m_name; }
  int Special() const { return m_special; }
  COLORREF NameColour() const { return m_nameColour; }
  int Shown() const { return m_shown; }
  unsigned Ssrc() const { return m_ssrc; }
  int MicIndex() const { return m_micIndex; }
  int Countdown() const { return m_countdown; }
  VideoFlags& Flags() { return m_flags; }
  CFloatVideoDlg& FloatDialog() { return m_float; }
  CVideoPhotoWnd& Surface() { return m_surface; }
  CVideoSoundWndEx& SoundMeter() { return m_sound; }
  CVideoLayerWnd& ButtonBar() { return m_bar; }
  CLogoAlphaWnd& Logo() { return m_logo; }
  HWND LocalPreview() const { return m_preview; }
  std::vector<int> LevelValues();
  int SoundActive() const { return m_soundActive; }
  const MediaStateOutcome& LastOutcome() const { return m_lastOutcome; }
  // True while neither a decoded picture nor the own preview is shown: the
  // picture area then shows the no-video picture.
  bool ShowsNoVideo();
  // The bar of media buttons over the picture's lower edge, and the logo at
  // its top-left corner (top-level popups, placed on the screen); the
  // layouts call UpdateOverlayPositions after they move the slots.
  void ShowButtonLayer();
  void PlaceLogo();
  void UpdateOverlayPositions();
  void OnOverlayTimer();
  // The strip under the picture with the name: hovering shows the hand, a
  // click selects the member.
  bool InNameStrip(CPoint point);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int OnCreate();
  void Layout();
  void Paint();
  void OnMultimedia(int audio, int video);
  void OnRedock();
  void OnDownMic(WPARAM wParam, LPARAM lParam);
  void SendMediaOption();
  void ReparentMeter(HWND parent, bool show);

  RoomMedia* m_media = nullptr;
  HWND m_room = nullptr;
  int m_style;
  HWND m_preview = nullptr;
  int m_shown = 0;
  unsigned m_ssrc = 0;
  int m_micIndex = -1;
  CString m_idText, m_name, m_levelIcon;
  int m_special = 0;
  COLORREF m_nameColour = 0;
  VideoFlags m_flags;
  int m_countdown = -1;
  int m_soundActive = 0;
  int m_popCorner = 0;
  bool m_overlaySticky = true;
  bool m_nameHover = false;  // the bar stays until the cursor has once entered the picture
  std::mutex m_levelLock;
  std::vector<int> m_levels;
  MediaStateOutcome m_lastOutcome;

  CVideoPhotoWnd m_surface;
  CFloatVideoDlg m_float{0};
  CVideoLayerWnd m_bar;
  CLogoAlphaWnd m_logo;
  CVideoSoundWndEx m_sound;
  CBMPButton m_menuButton;
};

}  // namespace media
