#pragma once
// CFloatVideoDlg: a borderless popup that shows one video outside the layout.
// Mode 2 is one of the room's ten floating slots (a private microphone, with
// its own buttons, levels and pop-out); mode 0 is the plain enlargeable
// pop-out of a video window or slot, which borrows the owner's surface while
// it is shown and gives it back (WM_VIDEO_REDOCK) when it closes.

#include "MediaRoomHost.h"
#include "VideoFlags.h"
#include "VideoSurface.h"

#include <memory>
#include <mutex>
#include <vector>

namespace media {

class RoomMedia;

// Dialog size of a zoom step (mode 0), and the fixed size of a slot (mode 2).
CSize FloatDialogSize(int zoom);

class CFloatVideoDlg : public CDialog, public IFloatSlot {
 public:
  explicit CFloatVideoDlg(int mode = 0);
  ~CFloatVideoDlg() override;

  void SetRoom(RoomMedia* media, HWND room) { m_media = media, m_room = room; }
  void SetMode(int mode) { m_mode = mode; }
  // The per-user mode (a watched one-on-one): its close button hides it and
  // asks the room to destroy it (WM_ROOM_DESTROYFLOATVIDEO with the user id).
  void SetPerUser(int perUser) { m_perUser = perUser; }
  int Mode() const { return m_mode; }
  void SetSourceWindow(HWND source) { m_source = source; }
  HWND SourceWindow() const { return m_source; }
  // The surface to show (a video window's surface or the local preview), borrowed.
  void SetVideoSurface(HWND surface) { m_borrowed = surface; }
  HWND BorrowedSurface() const { return m_borrowed; }
  CVideoPhotoWnd& OwnSurface() { return m_surface; }

  void SetUser(const CString& idText, const CString& name);
  void SetStream(int show, int stream, int micIndex);
  void AttachSurface();
  void SetLevels(const int* levels) override;
  std::vector<int> LevelValues() {
    std::lock_guard<std::mutex> guard(m_levelLock);
    return m_levels;
  }
  void Zoom(int delta);
  int ZoomStep() const { return m_zoom; }
  CFloatVideoDlg* PopOutChild() { return m_popout.get(); }
  VideoFlags& Flags() { return m_flags; }

  // IFloatSlot
  HWND Hwnd() override { return m_hWnd; }
  HWND SurfaceHwnd() override { return m_surface.GetSafeHwnd(); }
  CString UserIdText() override { return m_idText; }
  int UseState() override { return m_useState; }
  int Channel() override { return m_micIndex; }
  unsigned Stream() override { return static_cast<unsigned>(m_stream); }
  int ConnectState() override { return m_connect; }
  void SetConnectState(int state) override { m_connect = state; }
  bool IsVisible() override { return m_hWnd && IsWindowVisible(); }
  void Hide() override {
    if (m_hWnd) ShowWindow(SW_HIDE);
  }
  // The room shows the slot: the show command is kept for ReShow.
  void ShowNoActivate() override {
    m_showCommand = SW_SHOWNOACTIVATE;
    if (m_hWnd) ShowWindow(SW_SHOWNOACTIVATE);
  }
  // Shows the dialog again with the room's last show command, but only while
  // its room is the one the main frame shows (a hidden lobby or another tab
  // leaves it hidden).
  void ReShow() override;
  int ShowCommand() const { return m_showCommand; }
  void Occupy(const CString& idText, const CString& name, unsigned ssrc, int channel, bool own, POINT place) override;
  // Whether the room still places the slot (cleared once the user dragged it).
  bool HasDefaultPlacement() const { return m_defaultPlacement != 0; }
  void Release() override;
  void AttachLocalPreview(HWND preview) override {
    SetVideoSurface(preview);
    AttachSurface();
  }

  // Slot commands (mode 2) and closing, callable directly.
  void PopOut();
  void CloseDialog();
  LRESULT OnRedock();
  LRESULT OnDownMic(WPARAM wParam, LPARAM lParam);

 protected:
  BOOL OnInitDialog() override;
  CSize InitialSize() const override;
  DWORD DialogStyle() const override { return WS_POPUP; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override { CloseDialog(); }
  void OnOK() override {}

 private:
  void Layout();
  void Paint();
  // Timer 1001: a press on the picture drags the dialog as by its caption.
  void OnDragTimer();
  // Turns timer 1001 on (from initialisation and after a pop-out comes
  // back) or off (popped out, closed). A hidden dialog cannot be dragged, so
  // the timer ticks only while the dialog is shown: the ten hidden slots of
  // an idle room woke the program a hundred times a second.
  void RunDragTimer(bool on);
  void OnLButtonDown(CPoint point);
  void OnMediaState(int audio, int video);

  RoomMedia* m_media = nullptr;
  HWND m_room = nullptr;
  int m_mode;
  int m_perUser = 0;
  HWND m_source = nullptr;
  HWND m_borrowed = nullptr;
  int m_zoom = 5;
  CString m_idText, m_name;
  int m_special = 0;
  int m_stream = 0, m_micIndex = 0;
  int m_useState = 0, m_connect = 0;
  int m_soundLive = 0;
  VideoFlags m_flags;
  std::mutex m_levelLock;
  std::vector<int> m_levels;
  std::unique_ptr<CFloatVideoDlg> m_popout;
  CVideoPhotoWnd m_surface;
  CBMPButton m_close, m_enlarge, m_shrink, m_popButton, m_videoButton, m_soundButton, m_snapButton;
  CBMPButton m_menuButton, m_closeAll;
  CLogoAlphaWnd m_logo;
  std::unique_ptr<platform::Picture> m_background, m_placeholder, m_levelBars;
  void PlaceLogo();
  // Set whenever the room shows a member in the slot, cleared when the user
  // drags the dialog: the room then keeps it at its slot position.
  int m_defaultPlacement = 1;
  int m_showCommand = 0;
  bool m_dragTimer = false;  // timer 1001 is on (it ticks while the dialog is shown)
};

}  // namespace media
