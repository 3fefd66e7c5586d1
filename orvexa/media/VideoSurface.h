#pragma once
// The small windows a room video window and a floating video dialog are
// built from: the video surface the decoder draws into, the sound level meter,
// the bar of media buttons over the picture, the logo, and the local preview.

#include "AudioLevels.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include <platform/image.h>
#include <platform/window.h>

#include "BMPButton.h"
#include "SkinButtonEx.h"

namespace media {

// The interface through which the button bar and the room reach a video window.
class VideoWndInterface {
 public:
  virtual ~VideoWndInterface() = default;
  virtual void PopOutVideo() = 0;
  virtual void ToggleVideo() = 0;
  virtual void ToggleAudio() = 0;
  virtual void TakeSnapshot() = 0;
  virtual void ShowUserMenu() = 0;
  virtual void SelectUser() = 0;
};

// A path in a skin folder: the folder and the relative path joined by one
// "/" (the program's skin folder has no trailing "/", the tests' have one).
CString JoinSkinPath(const CString& folder, const wchar_t* relative);
// A picture of the skin: the skin folder followed by the relative path.
CString MediaSkinPath(const wchar_t* relative);

// Creates a room dialog (template 2007) hidden, with the room as parent;
// true when it has a window.
bool CreateHiddenRoomDialog(CDialog& dialog, HWND room);

// Shows a picture drawn by `draw` (into a 32-bit DC of the window's size) as
// the window's per-pixel-alpha layered picture at its screen place; false
// when the screen refused it.
bool PaintLayeredPicture(HWND wnd, const std::function<void(HDC, int, int)>& draw);

// "VIDEO_WND_CLICKED" and "MYVIDEO_WND_CLICKED", registered once per process.
UINT VideoWndClickedMessage();
UINT MyVideoWndClickedMessage();

// The surface the decoder draws into; it paints the placeholder only until
// the first live picture, and passes microphone messages to its owner.
class CVideoPhotoWnd : public CWnd {
 public:
  void SetPlaceholder(const CString& path);
  void SetNotifyWindow(HWND hwnd) { m_notify = hwnd; }
  HWND NotifyWindow() const { return m_notify; }
  void SetLive(int live) { m_live = live; }
  void SetFirst(int first) { m_first = first; }
  int PaintFlag() const { return m_paint; }
  void SetPaintFlag(int paint) { m_paint = paint; }
  // For the review picture and tests: a decoded frame shown as it arrives.
  void ShowFrame(const QImage& frame);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  std::unique_ptr<platform::Picture> m_placeholder;
  QImage m_frame;
  HWND m_notify = nullptr;
  int m_paint = 1, m_first = 1, m_live = 0;
};

// Ten level bars over the picture; magenta is cut out of the window.
class CVideoSoundWndEx : public CWnd {
 public:
  void SetLevels(const int* levels);  // null: ten zeros
  MicLevelValues Levels() const;
  // The bar height of a level in a meter of the given height (0 and 1 show a fifth, capped at full).
  static int BarHeight(int level, int height);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  mutable std::mutex m_lock;
  MicLevelValues m_levels{};
  std::unique_ptr<platform::Picture> m_bars;  // "pvideo/avsound.bmp", read at the first paint
  bool m_barsLoaded = false;
};

// The media buttons over the lower edge of the picture (a tool popup owned
// by the video window); ids 1..4 call the owner's PopOutVideo, ToggleVideo,
// ToggleAudio and TakeSnapshot. The buttons paint nothing themselves: the
// bar draws them, in their current state, into its one layered picture.
class CVideoLayerWnd : public CWnd, public CDuiWndInterface {
 public:
  BOOL Create(CWnd* parent, int width, int height);
  void SetOwnerInterface(VideoWndInterface* owner) { m_owner = owner; }
  void SetButtonImage(int id, const CString& path);
  void SetButtonTip(int id, const CString& tip);
  CDuiPngButton* Button(int id) { return id >= 1 && id <= 4 ? &m_buttons[static_cast<size_t>(id - 1)] : nullptr; }
  void PlaceButtons();
  // Paints the bar again as a per-pixel-alpha layered picture: its background
  // picture (twice when the bar is wider than it) under the buttons. When the
  // screen refuses the layered picture the bar falls back to ordinary painting.
  // The buttons call it on every paint and state change; a picture that would
  // come out the same as the one shown is not drawn again.
  void Redraw() override;
  bool LayeredFailed() const { return m_layeredFailed; }
  // The member's name strip left of the buttons: hand cursor, a click selects the member.
  CRect NameArea() const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  VideoWndInterface* m_owner = nullptr;
  std::array<CDuiPngButton, 4> m_buttons;
  std::unique_ptr<platform::Picture> m_background;
  bool m_layeredFailed = false;
  bool m_hover = false;
  // What the shown picture was drawn from: the bar's place and the buttons'
  // states; `m_stale` when a picture or the screen changed since.
  CRect m_drawnRect;
  std::array<int, 4> m_drawnStates{};
  bool m_stale = true;

  void DrawBar(HDC dc, int width, int height);
};

// A layered popup that shows one picture with its transparency (the logo);
// no window is made when the picture is missing.
class CLogoAlphaWnd : public CWnd {
 public:
  BOOL Create(CWnd* owner, const CString& picture);
  bool LayeredFailed() const { return m_layeredFailed; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateLayered();
  std::unique_ptr<platform::Picture> m_picture;
  CRect m_drawnRect;
  bool m_layeredFailed = false;
};

// The own camera's preview window (the encoder draws into it).
class CMyLocalVideoWnd : public CWnd {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace media
