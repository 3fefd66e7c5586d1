#pragma once
// The one-on-one video dialog: two video windows side by side (the own
// camera's preview and the peer's decoded stream), a caption naming the
// peer, and the Finish and close buttons that end the conversation.

#include "OneOnOne.h"
#include "FloatVideoDlg.h"
#include "VideoFlags.h"
#include "VideoSurface.h"

#include "BMPButton.h"

#include <map>
#include <memory>

namespace media {

class RoomMedia;

// One side of the dialog: the picture of one participant.
class CVChatVideoWnd : public CWnd, public VideoWndInterface {
 public:
  void SetRoom(RoomMedia* media, HWND room) {
    m_media = media;
    m_room = room;
    m_float.SetRoom(media, room);
  }
  void SetVideoStream(int show, std::uint32_t ssrc, int channel);
  void SetUser(const CString& idText, const CString& name);
  // Lends the room's local preview to this window (the own picture).
  void AttachLocalPreview(HWND preview, int own);
  std::int64_t GetUserId() const;
  void SetChannel(int channel) { m_channel = channel; }

  // VideoWndInterface
  void PopOutVideo() override;
  void ToggleVideo() override;
  void ToggleAudio() override;
  void TakeSnapshot() override;
  void ShowUserMenu() override {}
  void SelectUser() override;

  // For the dialog, the tests and the review pictures.
  CVideoPhotoWnd& Surface() { return m_surface; }
  HWND Preview() const { return m_preview; }
  int Shown() const { return m_shown; }
  std::uint32_t Ssrc() const { return m_ssrc; }
  int Channel() const { return m_channel; }
  const CString& Name() const { return m_name; }
  const CString& UserIdText() const { return m_idText; }
  VideoFlags& Flags() { return m_flags; }
  void ClearWindow();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int OnCreate();
  void Layout();
  void Paint();
  void OnMediaState(int sound, int video);
  void OnRedock();
  void OnToolbarTimer();
  void SendOption();

  RoomMedia* m_media = nullptr;
  HWND m_room = nullptr;
  HWND m_preview = nullptr;
  int m_shown = 0;
  std::uint32_t m_ssrc = 0;
  int m_channel = 0;
  int m_special = 0;
  int m_poppedOut = 0;
  CString m_idText, m_name;
  VideoFlags m_flags;
  CVideoPhotoWnd m_surface;
  CFloatVideoDlg m_float{0};
  CVideoLayerWnd m_bar;
};

class COneOnOneVideoDlg : public CDialog, public IOneOnOneView {
 public:
  COneOnOneVideoDlg() = default;
  ~COneOnOneVideoDlg() override;
  void SetRoom(RoomMedia* media, HWND room);

  // IOneOnOneView
  bool Create() override;
  bool Exists() override { return m_hWnd != nullptr; }
  bool IsVisible() override { return m_hWnd && IsWindowVisible(); }
  void Show() override;
  void HideAll() override;
  void Close() override;
  int ShowState() override { return m_showState; }
  void SetShowState(int state) override { m_showState = state; }
  CString PeerIdText() override { return m_peerId; }
  void AttachOwnPreview(int side, HWND preview) override;
  HWND SetPeerStream(int side, std::uint32_t ssrc) override;
  void SetPeer(const TUserData& peer, int side) override;
  void PostMediaState(int side, bool own, WPARAM sound, LPARAM video) override;
  void PostMediaStateToUser(std::int64_t userId, WPARAM sound, LPARAM video) override;
  void PostMediaStateToChannel(int channel, WPARAM sound, LPARAM video) override;
  HWND ShowWatched(const TUserData& user, std::uint32_t ssrc, int side, WPARAM sound, LPARAM video) override;
  // The watched one-on-one of a user: its dialog, and its end (the dialog's
  // close button); DestroyWatched answers whether the user had one.
  CFloatVideoDlg* Watched(std::int64_t userId);
  bool DestroyWatched(std::int64_t userId);

  CVChatVideoWnd& Left() { return m_left; }
  CVChatVideoWnd& Right() { return m_right; }
  CVChatVideoWnd& Side(int side) { return side == 0 ? m_left : m_right; }
  const CString& Caption() const { return m_caption; }
  CBMPButton& CloseButton() { return m_close; }
  // The Finish and close buttons (commands 1224 and 1225).
  void Finish();

 protected:
  BOOL OnInitDialog() override;
  CSize InitialSize() const override { return CSize(474, 292); }
  DWORD DialogStyle() const override { return WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override { Finish(); }
  void OnOK() override {}

 private:
  void Layout();
  void Paint();

  RoomMedia* m_media = nullptr;
  HWND m_room = nullptr;
  int m_showState = 0;
  CString m_caption, m_peerId;
  CString m_endPeerId;  // kept alive for the posted end request
  CVChatVideoWnd m_left, m_right;
  CBMPButton m_finish, m_close;
  std::map<std::int64_t, std::unique_ptr<CFloatVideoDlg>> m_watched;
};

}  // namespace media
