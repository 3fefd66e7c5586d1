/*
 * Implements the dialog of a running one-on-one video and the two 176 by 144 picture windows
 * inside it, one for the own camera and one for the peer. The room hands in a preview window or a
 * stream number per side, and gets back the surface the decoder draws into. Media switches arrive
 * as posted messages and end in a window's flags; clicks on its bar change the same flags and go
 * out through RoomMedia. SetRoom has to come before the rest, since creation, user names and
 * clearing all depend on the room window. Running one-on-ones that are merely watched live in
 * separate floating dialogs, kept by user id.
 */
#include "OneOnOneDlg.h"

#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "MediaDefs.h"
#include "RoomMedia.h"
#include "VideoChrome.h"

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/image.h>
#include <platform/shell.h>
#include <platform/system.h>

#include <algorithm>
#include <uiskin/Logger.h>

namespace media {

namespace {

constexpr UINT_PTR kVdTimerToolbar = 2;
constexpr int kVdPictureWidth = 176;
constexpr int kVdPictureHeight = 144;
constexpr int kVdBarHeight = 25;
constexpr UINT kVdCmdFinish = 1224;
constexpr UINT kVdCmdClose = 1225;
constexpr UINT kVdCmdPopOut = 1801, kVdCmdVideo = 1802, kVdCmdSound = 1803, kVdCmdSnapshot = 1804,
               kVdCmdUserMenu = 1807;

// Each frame picture is 190 by 158 and starts 7 pixels left of and above its window (34 - 27 and
// 55 - 48), which leaves a 7 pixel border on all four sides of the 176 by 144 picture. Move a
// window and its frame together.
const CRect kVdLeftWindow(34, 55, 34 + 176, 55 + 144);
const CRect kVdRightWindow(254, 55, 254 + 176, 55 + 144);
const CRect kVdLeftFrame(27, 48, 27 + 190, 48 + 158);
const CRect kVdRightFrame(247, 48, 247 + 190, 48 + 158);

// Gives null for a file that does not exist, so callers test the result and simply leave that
// picture out.
std::unique_ptr<platform::Picture> VdSkinPicture(const wchar_t* relative) {
  const CString path = MediaSkinPath(relative);
  return ::PathFileExistsW(path) ? platform::Picture::FromFile(path) : nullptr;
}

}  // namespace

// ------------------------------------------------------------ video window --

int CVChatVideoWnd::OnCreate() {
  m_surface.CreateEx(0, nullptr, L"videoPhotoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                     kVdPictureWidth, kVdPictureHeight, m_hWnd, static_cast<UINT>(GetTickCount()));
  PrepareVideoSurface(m_surface, m_hWnd, false);
  if (m_bar.Create(this, kVdPictureWidth, kVdBarHeight)) PrepareVideoBar(m_bar, this);
  // The surface is created visible; starting with no stream hides it and the bar until a picture
  // is attached.
  SetVideoStream(0, 0, 0);
  return 0;
}

// Sizes come from the constants and not from the message, so a WM_SIZE posted with zeros is enough
// to ask for a new layout. The preview fills the window only while it is the own picture;
// otherwise it shrinks to nothing.
void CVChatVideoWnd::Layout() {
  if (m_surface.GetSafeHwnd()) m_surface.MoveWindow(0, 0, kVdPictureWidth, kVdPictureHeight, TRUE);
  if (!m_preview) return;
  if (m_flags.own) {
    ::MoveWindow(m_preview, 0, 0, kVdPictureWidth, kVdPictureHeight, TRUE);
    // The encoder is told after the preview has its new size.
    if (m_media && m_media->VChatEncoder()) m_media->VChatResizeVideo();
  } else {
    ::MoveWindow(m_preview, 0, 0, 0, 0, TRUE);
  }
}

// Only show == 1 turns the picture on; any other value turns it off. The surface is hidden first
// and comes back just for a peer, because the own picture is drawn in the preview window instead.
void CVChatVideoWnd::SetVideoStream(int show, std::uint32_t ssrc, int channel) {
  m_ssrc = ssrc;
  m_channel = channel;
  m_shown = show;
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  if (show == 1) {
    if (!m_flags.own && m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_SHOWNOACTIVATE);
    if (m_hWnd) SetTimer(kVdTimerToolbar, 500, nullptr);
  } else {
    // Once the timer is stopped nothing polls the cursor any more, so the bar has to be hidden
    // here or it would stay on the screen.
    if (m_hWnd) KillTimer(kVdTimerToolbar);
    if (m_bar.GetSafeHwnd()) m_bar.ShowWindow(SW_HIDE);
  }
  if (m_hWnd) Invalidate(FALSE);
}

// Does nothing before SetRoom. A user without a name is shown by the id text.
void CVChatVideoWnd::SetUser(const CString& idText, const CString& name) {
  if (!m_room) return;
  m_idText = idText;
  m_name = name.IsEmpty() ? idText : name;
  m_flags.freshUser = 1;
  // Reset before the lookup, so that an empty id or a user who is not a member does not inherit
  // the mark of the user before. Level 23 sets it, for example, and level 21 does not. Paint picks
  // the colour of the name strip by it.
  m_special = 0;
  if (const TUserData* member = m_media && !idText.IsEmpty() ? m_media->FindMember(UserIdFromText(idText)) : nullptr) {
    const int level = member->lobbyLevelIndex;
    m_special = level == 14 || level == 17 || (level >= 22 && level <= 24) ? 1 : 0;
  }
  if (m_hWnd) Invalidate(FALSE);
}

// Moves the preview into this window and marks the picture as shown without going through
// SetVideoStream, which is why it starts the bar's timer itself. A null preview changes only the
// state. The own flag must be set before the posted WM_SIZE is handled, as Layout decides by it
// whether the preview gets its full size.
void CVChatVideoWnd::AttachLocalPreview(HWND preview, int own) {
  m_preview = preview;
  if (preview && m_hWnd) ::SetParent(preview, m_hWnd);
  m_flags.own = own;
  m_shown = 1;
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(own ? SW_HIDE : SW_SHOWNOACTIVATE);
  if (m_hWnd) {
    SetTimer(kVdTimerToolbar, 500, nullptr);
    Invalidate(FALSE);
  }
  if (preview) ::ShowWindow(preview, SW_SHOWNOACTIVATE);
  if (m_hWnd) ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
}

std::int64_t CVChatVideoWnd::GetUserId() const { return UserIdFromText(m_idText); }

// Both switches are sent together, so a change of one also restates the other.
void CVChatVideoWnd::SendOption() {
  if (m_media) m_media->VChatMultimediaOption({GetUserId(), m_channel, m_flags.videoClosed, m_flags.audioClosed});
}

void CVChatVideoWnd::OnMediaState(int sound, int video) {
  const MediaStateOutcome o =
      ApplyMediaState(m_flags, sound, video, m_flags.own != 0, kVideoWndVideoPictures, kVideoWndSoundPictures);
  ShowBarMediaState(m_bar, o);
  if (m_surface.GetSafeHwnd())
    m_surface.ShowWindow(o.videoOpen && !m_flags.own && !m_poppedOut ? SW_SHOWNOACTIVATE : SW_HIDE);
  // When the sound opens and the outcome asks for the mute again, the user's own switches are sent
  // once more.
  if (o.soundOpen && o.reapplyMute) SendOption();
  if (m_hWnd) Invalidate(FALSE);
}

void CVChatVideoWnd::ToggleVideo() {
  // Taken before ClickVideo, which works on the same flags. When it refuses the click, nothing is
  // sent; when the click reopens the own picture, the preview is attached again unless it is in
  // the floating window.
  const bool wasClosed = m_flags.videoClosed != 0;
  if (!ClickVideo(m_flags)) return;
  if (wasClosed && m_flags.own && m_preview && !m_poppedOut) AttachLocalPreview(m_preview, 1);
  SendOption();
}

void CVChatVideoWnd::ToggleAudio() {
  if (ClickAudio(m_flags)) SendOption();
}

void CVChatVideoWnd::TakeSnapshot() {
  if (!m_media) return;
  // The peer's picture is picked by its channel; the own one is requested separately because it is
  // not a decoded stream.
  if (m_flags.own)
    m_media->RequestOwnSnapshot();
  else
    m_media->SnapshotVChat(m_channel);
}

void CVChatVideoWnd::SelectUser() {
  if (!m_room || m_idText.IsEmpty()) return;
  ::PostMessage(m_room, WM_ROOM_SELECTUSER, 0, static_cast<LPARAM>(GetUserId()));
  if (m_media) m_media->LocateMember(GetUserId());
}

void CVChatVideoWnd::PopOutVideo() {
  // The floating window is made at the first pop-out, beside the upper right corner of this one,
  // and reused afterwards. If it is already visible the picture is out and there is nothing to
  // move.
  if (!m_float.GetSafeHwnd()) {
    m_float.SetSourceWindow(m_hWnd);
    m_float.Create(this);
    CRect v;
    GetWindowRect(&v);
    m_float.SetWindowPos(nullptr, v.right, v.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_float.IsWindowVisible()) return;
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  m_poppedOut = 1;
  // What moves is the window that carries the picture: the camera preview for the own side, the
  // decoder's surface for the peer.
  ShowInFloat(m_float, m_flags.own ? m_preview : m_surface.GetSafeHwnd(), m_idText, m_name);
}

// Takes the picture back from the floating window, which is told to drop its surface before the
// surface or preview is used here again. An own side whose preview is already gone needs no more
// than the cleared mark.
void CVChatVideoWnd::OnRedock() {
  m_poppedOut = 0;
  m_float.SetVideoSurface(nullptr);
  if (m_flags.own) {
    if (!m_preview) return;
    if (m_flags.videoClosed) {
      SetVideoStream(1, m_ssrc, m_channel);
      ::ShowWindow(m_preview, SW_SHOWNOACTIVATE);
    } else {
      AttachLocalPreview(m_preview, 1);
    }
    ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
    return;
  }
  if (m_surface.GetSafeHwnd()) {
    ::SetParent(m_surface.GetSafeHwnd(), m_hWnd);
    m_surface.MoveWindow(0, 0, kVdPictureWidth, kVdPictureHeight, TRUE);
    m_surface.ShowWindow(SW_SHOWNOACTIVATE);
  }
}

// Empties the window for the next conversation. The preview is not destroyed but handed back
// hidden to the room window, while a peer's decoding is stopped. This must come before
// SetVideoStream(0, 0, 0), which overwrites the channel and the shown mark; that mark also keeps a
// second call from stopping the peer's channel again.
void CVChatVideoWnd::ClearWindow() {
  if (!m_room) return;
  if (m_flags.own && m_preview) {
    ::SetParent(m_preview, m_room);
    ::ShowWindow(m_preview, SW_HIDE);
    m_preview = nullptr;
  } else if (m_media && m_shown) {
    m_media->StopVChatDecode(m_channel);
  }
  if (m_float.GetSafeHwnd()) {
    m_float.ShowWindow(SW_HIDE);
    // Runs before the flags are reset, because OnRedock tells own from peer by them. For the own
    // side m_preview is null by now, so the preview stays with the room; a peer's surface returns
    // to this window and is hidden again below.
    if (m_poppedOut) OnRedock();
  }
  SetVideoStream(0, 0, 0);
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  // These three switches outlive the conversation: they are saved, the rest of the flags fall back
  // to their defaults, and they are put back.
  const int remoteVideoClosed = m_flags.videoClosedBySource, videoMark = m_flags.videoClicked,
            closeSound = m_flags.closeSound;
  m_flags = VideoFlags{};
  m_flags.videoClosedBySource = remoteVideoClosed;
  m_flags.videoClicked = videoMark;
  m_flags.closeSound = closeSound;
  m_idText.Empty();
  m_name.Empty();
  if (m_hWnd) ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
}

// Polls the cursor every 500 ms while a picture is shown. The bar appears when the window under
// the cursor is this one, its child or its grandchild, so another window lying on top does not
// trigger it. Once visible it stays as long as the cursor is inside the rectangle, since the bar
// itself may then be the window under the cursor.
void CVChatVideoWnd::OnToolbarTimer() {
  if (!m_bar.GetSafeHwnd()) return;
  CRect window;
  GetWindowRect(&window);
  CPoint cursor;
  ::GetCursorPos(&cursor);
  const bool inside = window.PtInRect(cursor) != FALSE;
  HWND under = ::WindowFromPoint(cursor);
  const bool ours = under && (under == m_hWnd || ::GetParent(under) == m_hWnd ||
                              (::GetParent(under) && ::GetParent(::GetParent(under)) == m_hWnd));
  if ((inside && m_bar.IsWindowVisible()) || ours) {
    // Screen coordinates: the bar covers the lowest 25 pixels of the picture, so a window whose
    // top is at 300 gets it at 300 + 144 - 25 = 419.
    m_bar.SetWindowPos(nullptr, window.left, window.top + kVdPictureHeight - kVdBarHeight, 0, 0,
                       SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  } else if (!inside && m_bar.IsWindowVisible()) {
    m_bar.ShowWindow(SW_HIDE);
  }
}

void CVChatVideoWnd::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(241, 248, 255));
  const int left = (rc.Width() - kVdPictureWidth) / 2 - 2;
  CPen pen(PS_SOLID, 1, RGB(126, 161, 255));
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(left, -2);
  dc.LineTo(183, -2);
  dc.LineTo(183, 150);
  dc.LineTo(left, 150);
  dc.LineTo(left, -2);
  // The old pen has to be selected back before the local pen is destroyed, as GDI does not delete
  // an object still selected into a device context.
  dc.SelectObject(old);
  // The strip begins at y = 144, right under the picture, and needs both a shown picture and a
  // known user.
  if (m_shown == 1 && !m_name.IsEmpty()) {
    DrawNameStrip(dc, m_name, CRect(rc.left + 35, kVdPictureHeight, rc.right - 25 - 33, rc.bottom),
                  NameStripColour(m_special, RGB(33, 92, 134)));
  }
}

LRESULT CVChatVideoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == VideoWndClickedMessage() || message == MyVideoWndClickedMessage()) {
    // A click selects the user in the room, and the message still goes on to the base class.
    SelectUser();
    return CWnd::WindowProc(message, wParam, lParam);
  }
  if (const auto handled = HandleFrameMessage(
          message, [this] { Layout(); }, [this] { Paint(); }))
    return *handled;
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_TIMER:
      if (wParam == kVdTimerToolbar) {
        OnToolbarTimer();
        return 0;
      }
      break;
    case WM_VIDEO_MEDIASTATE:
      OnMediaState(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case WM_VIDEO_DOWNMIC:
      ClearWindow();
      return 0;
    case WM_VIDEO_REDOCK:
      OnRedock();
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kVdCmdPopOut:
          PopOutVideo();
          return 0;
        case kVdCmdVideo:
          ToggleVideo();
          return 0;
        case kVdCmdSound:
          ToggleAudio();
          return 0;
        case kVdCmdSnapshot:
          TakeSnapshot();
          return 0;
        case kVdCmdUserMenu:
          if (m_room) ::PostMessage(m_room, WM_ROOM_VIDEOUSERMENU, 0, static_cast<LPARAM>(GetUserId()));
          return 0;
        default:
          break;
      }
      break;
    case WM_DESTROY: {
      // The base class handles the message first; its result is kept so that the bar can be
      // destroyed before returning.
      const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
      if (m_bar.GetSafeHwnd()) m_bar.DestroyWindow();
      return r;
    }
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ------------------------------------------------------------------ dialog --

COneOnOneVideoDlg::~COneOnOneVideoDlg() {
  // The watched dialogs are created with the room window as parent, so destroying this dialog
  // would not take them along; they are closed one by one.
  for (auto& [id, dialog] : m_watched)
    if (dialog->GetSafeHwnd()) dialog->DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

// Call before Create, which needs the room window. Both picture windows get the same pair, and
// without a room their SetUser and ClearWindow do nothing.
void COneOnOneVideoDlg::SetRoom(RoomMedia* media, HWND room) {
  m_media = media;
  m_room = room;
  m_left.SetRoom(media, room);
  m_right.SetRoom(media, room);
}

bool COneOnOneVideoDlg::Create() { return CreateHiddenRoomDialog(*this, m_room); }

BOOL COneOnOneVideoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_finish.Create(L"", WS_CHILD | WS_VISIBLE, CRect(175, 248, 175 + 127, 248 + 30), this, kVdCmdFinish);
  m_finish.SetBitmap(MediaSkinPath(L"OneOnOneVideo/Btn_Finish.bmp"), 4);
  m_close.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 4, 19, 23), this, kVdCmdClose);
  m_close.SetBitmap(MediaSkinPath(L"OneOnOneVideo/Btn_close.bmp"), 4);
  m_left.CreateEx(0, nullptr, L"vchatvideo", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, kVdLeftWindow.left,
                  kVdLeftWindow.top, kVdLeftWindow.Width(), kVdLeftWindow.Height(), m_hWnd, 1);
  m_right.CreateEx(0, nullptr, L"vchatvideo", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, kVdRightWindow.left,
                   kVdRightWindow.top, kVdRightWindow.Width(), kVdRightWindow.Height(), m_hWnd, 2);
  MoveWindow(0, 0, 474, 292, FALSE);
  // Sent rather than posted, so the close button, created at x = 0, has its real place before the
  // dialog is first shown.
  SendMessage(WM_SIZE, 0, 0);
  return TRUE;
}

void COneOnOneVideoDlg::Layout() {
  CRect rc;
  GetClientRect(&rc);
  if (m_finish.GetSafeHwnd()) m_finish.MoveWindow(175, 248, 127, 30, TRUE);
  // Kept 5 pixels from the right edge: a client width of 474 puts it at 474 - 19 - 5 = 450.
  if (m_close.GetSafeHwnd()) m_close.MoveWindow(rc.right - 19 - 5, 4, 19, 19, TRUE);
  if (m_left.GetSafeHwnd()) m_left.MoveWindow(kVdLeftWindow.left, kVdLeftWindow.top, 176, 144, TRUE);
  if (m_right.GetSafeHwnd()) m_right.MoveWindow(kVdRightWindow.left, kVdRightWindow.top, 176, 144, TRUE);
}

void COneOnOneVideoDlg::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(241, 248, 255));
  platform::Graphics g(dc);
  if (auto bg = VdSkinPicture(L"OneOnOneVideo/wndbg.bmp")) DrawHalfSlicedPicture(g, bg.get(), rc.Width(), rc.Height());
  // The caption icon is a key-coloured bitmap: its magenta frame is left out.
  HBITMAP icon = nullptr;
  if (BitmapPool::Instance()->GetBitmap(MediaSkinPath(L"OneOnOneVideo/Icon.bmp"), &icon) && icon)
    DrawTransparentBitmap(dc.GetSafeHdc(), 5, 5, 17, 18, icon, 0, 0, kSkinKeyColor);
  if (auto frame = VdSkinPicture(L"OneOnOneVideo/videoframe.bmp")) {
    g.DrawImage(frame.get(), kVdLeftFrame.left, kVdLeftFrame.top, kVdLeftFrame.Width(), kVdLeftFrame.Height());
    g.DrawImage(frame.get(), kVdRightFrame.left, kVdRightFrame.top, kVdRightFrame.Width(), kVdRightFrame.Height());
  }
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(0, 0, 0));
  // The text starts at 27, after the 17 pixel icon with 5 pixels on either side, and stops 30
  // short of the right edge to leave the close button free. DT_NOPREFIX keeps an ampersand in a
  // nickname from being taken as a shortcut mark.
  CRect caption(5 + 17 + 5, 10, rc.right - 30, 30);
  dc.DrawText(m_caption, &caption, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

void COneOnOneVideoDlg::Show() {
  if (m_hWnd) ShowWindow(SW_SHOW);
}

// Hides without emptying: decoding and preview are left as they are, and Close or Finish clear
// them. Show does not bring the two picture windows back; AttachOwnPreview and SetPeerStream do.
void COneOnOneVideoDlg::HideAll() {
  if (!m_hWnd) return;
  if (m_left.GetSafeHwnd()) m_left.ShowWindow(SW_HIDE);
  if (m_right.GetSafeHwnd()) m_right.ShowWindow(SW_HIDE);
  m_peerId.Empty();
  m_caption.Empty();
  ShowWindow(SW_HIDE);
}

// Clears both sides directly and sends the room nothing, unlike Finish.
void COneOnOneVideoDlg::Close() {
  if (!m_hWnd) return;
  m_left.ClearWindow();
  m_right.ClearWindow();
  ShowWindow(SW_HIDE);
}

// The peer's id text travels as a copy owned by the message, so it stays valid if m_peerId is
// emptied before the room reads it.
void COneOnOneVideoDlg::Finish() {
  // The room ends the conversation; the windows empty and the dialog closes
  // at once, with or without a room to tell.
  if (m_room && ::IsWindow(m_room))
    platform::PostMessageOwned(m_room, WM_ROOM_ENDVCHAT, 0, std::make_unique<CString>(m_peerId));
  // Sent, not posted, so both windows are already empty when the dialog disappears.
  if (m_left.GetSafeHwnd()) m_left.SendMessage(WM_VIDEO_DOWNMIC, 0, 0);
  if (m_right.GetSafeHwnd()) m_right.SendMessage(WM_VIDEO_DOWNMIC, 0, 0);
  if (m_hWnd) ShowWindow(SW_HIDE);
}

void COneOnOneVideoDlg::AttachOwnPreview(int side, HWND preview) {
  CVChatVideoWnd& w = Side(side);
  if (!w.GetSafeHwnd()) return;
  w.ShowWindow(SW_SHOWNOACTIVATE);
  w.AttachLocalPreview(preview, 1);
  w.SetChannel(side);
}

// The side also serves as the channel number, by which PostMediaStateToChannel finds the window
// later. The surface becomes visible only if the window is not marked as own, a mark that
// ClearWindow removes after a conversation.
HWND COneOnOneVideoDlg::SetPeerStream(int side, std::uint32_t ssrc) {
  CVChatVideoWnd& w = Side(side);
  if (!w.GetSafeHwnd()) return nullptr;
  w.ShowWindow(SW_SHOWNOACTIVATE);
  w.SetVideoStream(1, ssrc, side);
  w.SetChannel(side);
  return w.Surface().GetSafeHwnd();
}

// The side is the peer's: 1 puts the peer right and the own user left, 0 the other way round. If
// the own member record is not found, only the peer's window gets its user.
void COneOnOneVideoDlg::SetPeer(const TUserData& peer, int side) {
  m_peerId = peer.idText;
  m_caption.Format(L"与%s视频聊天中", peer.nickname.GetString());
  const TUserData* own = m_media ? m_media->FindMember(m_media->OwnId()) : nullptr;
  CVChatVideoWnd& ownWnd = side != 0 ? m_left : m_right;
  CVChatVideoWnd& peerWnd = side != 0 ? m_right : m_left;
  if (own && ownWnd.GetSafeHwnd()) ownWnd.SetUser(own->idText, own->nickname);
  if (peerWnd.GetSafeHwnd()) peerWnd.SetUser(peer.idText, peer.nickname);
  if (m_hWnd) Invalidate(FALSE);
}

void COneOnOneVideoDlg::PostMediaState(int side, bool, WPARAM sound, LPARAM video) {
  // The window keeps the switches of its own picture and of the peer's alike.
  if (HWND target = Side(side).GetSafeHwnd()) ::PostMessage(target, WM_VIDEO_MEDIASTATE, sound, video);
}

void COneOnOneVideoDlg::PostMediaStateToUser(std::int64_t userId, WPARAM sound, LPARAM video) {
  // A window without a user is skipped before ids are compared, so an emptied one is never matched
  // by whatever number an empty text gives.
  for (CVChatVideoWnd* w : {&m_left, &m_right})
    if (w->GetSafeHwnd() && !w->UserIdText().IsEmpty() && w->GetUserId() == userId)
      ::PostMessage(w->GetSafeHwnd(), WM_VIDEO_MEDIASTATE, sound, video);
}

void COneOnOneVideoDlg::PostMediaStateToChannel(int channel, WPARAM sound, LPARAM video) {
  for (CVChatVideoWnd* w : {&m_left, &m_right})
    if (w->GetSafeHwnd() && w->Channel() == channel) ::PostMessage(w->GetSafeHwnd(), WM_VIDEO_MEDIASTATE, sound, video);
}

HWND COneOnOneVideoDlg::ShowWatched(const TUserData& user, std::uint32_t ssrc, int side, WPARAM sound, LPARAM video) {
  // This is a reference to the map's slot, created empty for a new user. If the dialog cannot be
  // created the slot is erased, which ends the reference, so the function must return at once. A
  // user already being watched gets the same dialog again with the new stream.
  std::unique_ptr<CFloatVideoDlg>& dialog = m_watched[user.userId];
  if (!dialog) {
    dialog = std::make_unique<CFloatVideoDlg>(0);
    dialog->SetRoom(m_media, m_room);
    if (!dialog->Create(m_room ? CWnd::FromHandle(m_room) : nullptr)) {
      m_watched.erase(user.userId);
      return nullptr;
    }
  }
  dialog->SetPerUser(1);
  dialog->SetStream(1, static_cast<int>(ssrc), side);
  dialog->SetUser(user.idText, user.nickname);
  CRect box;
  dialog->GetWindowRect(&box);
  // Centred on the primary screen: 1920 wide with a box of 320 gives x = 800. A box larger than
  // the screen would give a negative value and is held at 0, so its upper left corner stays
  // reachable.
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - box.Width()) / 2,
            y = (::GetSystemMetrics(SM_CYSCREEN) - box.Height()) / 2;
  dialog->SetWindowPos(nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  dialog->ShowWindow(SW_SHOWNOACTIVATE);
  dialog->OwnSurface().ShowWindow(SW_SHOWNOACTIVATE);
  ::PostMessage(dialog->GetSafeHwnd(), WM_VIDEO_MEDIASTATE, sound, video);
  return dialog->OwnSurface().GetSafeHwnd();
}

// The map keeps ownership; the pointer is good only until DestroyWatched removes that user or this
// dialog goes away.
CFloatVideoDlg* COneOnOneVideoDlg::Watched(std::int64_t userId) {
  const auto it = m_watched.find(userId);
  return it == m_watched.end() ? nullptr : it->second.get();
}

// The window is destroyed before its object is released. False means that no dialog was kept for
// this user.
bool COneOnOneVideoDlg::DestroyWatched(std::int64_t userId) {
  const auto it = m_watched.find(userId);
  if (it == m_watched.end()) return false;
  if (it->second->GetSafeHwnd()) it->second->DestroyWindow();
  m_watched.erase(it);
  return true;
}

BOOL COneOnOneVideoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Both buttons end the conversation in the same way, so closing the dialog also tells the room.
  if (id == kVdCmdFinish || id == kVdCmdClose) {
    Finish();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT COneOnOneVideoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (const auto handled = HandleFrameMessage(
          message, [this] { Layout(); }, [this] { Paint(); }))
    return *handled;
  // Reached for presses on the dialog's own area, as the child windows receive theirs themselves;
  // the dialog can thus be dragged by any uncovered spot.
  if (message == WM_LBUTTONDOWN) {
    StartCaptionDrag(*this);
    return 0;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace media
