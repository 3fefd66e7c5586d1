/*
 * Drives a floating room panel that shows one live performer and passes the viewer's choices on.
 * SetLive and SetLiveUser set who is live and on which channel, OnMediaState then follows what the
 * performer opens or closes, and OnDownMic returns the panel to idle. The picture comes either
 * from the panel's own surface or, for the user's own broadcast, from a preview window borrowed
 * from the room through AttachVideoWindow and handed back by ReturnAttached. The level meter
 * changes its parent window as these show and hide. Closing hides the panel and clears its show
 * state, so ReShow leaves it hidden until ShowNoActivate.
 */
#include "ActiveVideoDlg.h"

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

constexpr int kLiveWidth = 352;
constexpr int kLiveHeight = 288;
// Button ids run from 5001 in the order of the Button enum, so OnCommand finds the button by
// subtraction: 5003 - 5001 = 2, kSnapshot.
constexpr UINT kLiveFirstButton = 5001;

struct LiveButton {
  CRect rect;
  const wchar_t* picture;
  int frames;
  const wchar_t* tip;
};
// Indexed by Button in OnInitDialog and ButtonRect, so the rows must keep the enum's order and
// number kButtons.
const LiveButton kLiveButtons[] = {
    {CRect(8, 6, 28, 26), L"PVideo/btnVideoShowNor.png", 1, L"打开/关闭视频"},
    {CRect(32, 6, 52, 26), L"PVideo/btnVideoSoundNor.png", 1, L"打开/关闭声音"},
    {CRect(56, 6, 76, 26), L"PVideo/photo.png", 4, L"拍照"},
    {CRect(335, 4, 355, 24), L"PVideo/close.png", 4, L"关闭"},
    {CRect(337, 317, 357, 337), L"PVideo/menu.png", 4, L"弹出菜单"},
};

}  // namespace

CActiveVideoDlg::~CActiveVideoDlg() {
  // Destroyed here, while the members and overrides still exist. A preview still parented to the
  // panel would go with it, since Windows destroys child windows with their parent, so
  // ReturnAttached has to come first.
  if (m_hWnd) DestroyWindow();
}

bool CActiveVideoDlg::CreatePanel() { return CreateHiddenRoomDialog(*this, m_room); }

BOOL CActiveVideoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CString background = MediaSkinPath(L"PVideo/ActiveVideoBg.bmp");
  if (::PathFileExistsW(background)) m_background = platform::Picture::FromFile(background);
  m_surface.CreateEx(0, nullptr, L"videoPhotoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                     kLiveWidth, kLiveHeight, m_hWnd, static_cast<UINT>(GetTickCount()));
  PrepareVideoSurface(m_surface, m_hWnd, false);
  // Created without WS_VISIBLE: the meter stays hidden until PlaceMeter or a media state shows it.
  m_meter.CreateEx(0, nullptr, L"videosoundex", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 26, 22, m_hWnd, 0);
  for (int i = 0; i < kButtons; ++i) {
    const LiveButton& b = kLiveButtons[i];
    m_buttons[i].Create(L"", WS_CHILD | WS_VISIBLE, b.rect, this, kLiveFirstButton + static_cast<UINT>(i));
    m_buttons[i].SetBitmap(MediaSkinPath(b.picture), b.frames);
    m_buttons[i].SetToolTipText(b.tip);
  }
  // Needs the buttons and the meter made above, because SetLive skips windows that do not exist
  // yet.
  SetLive(0, 0, 0);
  // Centred on the screen.
  const int x = (::GetSystemMetrics(SM_CXSCREEN) - 362) / 2, y = (::GetSystemMetrics(SM_CYSCREEN) - 342) / 2;
  // The clamp keeps the top left corner on a screen smaller than the panel; on 1920 x 1080 the
  // panel lands at 779, 369.
  MoveWindow(std::max(0, x), std::max(0, y), 362, 342, FALSE);
  Layout();
  return TRUE;
}

CRect CActiveVideoDlg::ButtonRect(Button button) const { return kLiveButtons[button].rect; }

bool CActiveVideoDlg::ButtonEnabled(Button button) const {
  return m_buttons[button].GetSafeHwnd() && m_buttons[button].IsWindowEnabled();
}

// Moves the meter into the window it should lie over. A child window vanishes with a hidden
// parent, so the meter has to change parent when the picture beneath it is hidden but the sound
// goes on.
void CActiveVideoDlg::PlaceMeter(HWND parent, bool show) {
  if (!m_meter.GetSafeHwnd()) return;
  ::SetParent(m_meter.GetSafeHwnd(), parent);
  m_meter.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CActiveVideoDlg::SetLive(int live, unsigned ssrc, int channel) {
  m_ssrc = ssrc;
  m_channel = channel;
  m_live = live;
  // The close button is left out, so an idle panel can still be closed.
  for (Button b : {kVideo, kSound, kSnapshot, kMenu})
    if (m_buttons[b].GetSafeHwnd()) m_buttons[b].EnableWindow(live ? TRUE : FALSE);
  // The video and sound buttons have one picture each: idle, they show the
  // closed ones, as they do not act; live, the open ones until the media
  // state says otherwise.
  if (m_buttons[kVideo].GetSafeHwnd() && (!live || !m_flags.videoClosed))
    m_buttons[kVideo].SetBitmap(MediaSkinPath(live ? kVideoWndVideoPictures.open : kVideoWndVideoPictures.viewerClosed),
                                1);
  if (m_buttons[kSound].GetSafeHwnd() && (!live || !m_flags.audioClosed))
    m_buttons[kSound].SetBitmap(MediaSkinPath(live ? kVideoWndSoundPictures.open : kVideoWndSoundPictures.viewerClosed),
                                1);
  // Idle, the meter returns hidden to the panel. This also takes it out of a preview that
  // OnDownMic has just given back to the room.
  if (live)
    PlaceMeter(m_attached ? m_attached : m_surface.GetSafeHwnd(), true);
  else
    PlaceMeter(m_hWnd, false);
  if (m_hWnd) Invalidate(FALSE);
}

void CActiveVideoDlg::SetLiveUser(const CString& idText, const CString& name) {
  m_idText = idText;
  m_name = name;
  m_flags.freshUser = 1;
  if (m_hWnd) Invalidate(FALSE);
}

// The handle is stored even before the panel exists, but the preview changes parent only when both
// windows are there. Layout moves it only once it is the panel's child.
void CActiveVideoDlg::AttachVideoWindow(HWND preview) {
  m_attached = preview;
  if (!preview || !m_hWnd) return;
  ::SetParent(preview, m_hWnd);
  if (!m_flags.videoClosed) ::ShowWindow(preview, SW_SHOWNOACTIVATE);
  ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
}

void CActiveVideoDlg::ReturnAttached() {
  if (!m_attached) return;
  // The room window may already be gone; the preview is then hidden and forgotten without a new
  // parent. Hiding it keeps it from showing up inside the room.
  if (m_room && ::IsWindow(m_room)) ::SetParent(m_attached, m_room);
  ::ShowWindow(m_attached, SW_HIDE);
  m_attached = nullptr;
}

void CActiveVideoDlg::ShowNoActivate() {
  // The wish to be shown is recorded before the visibility test, so ReShow can honour it later
  // when the room is hidden now.
  m_showState = SW_SHOWNOACTIVATE;
  m_enabled = 1;
  // A room behind another tab (a performer came while the user looks at
  // another room) keeps its panel for its own tab, which shows it again,
  // instead of laying it over the room shown.
  if (m_hWnd && (!m_room || ::IsWindowVisible(m_room))) ShowWindow(SW_SHOWNOACTIVATE);
}

void CActiveVideoDlg::ReShow() {
  // Only the room the frame shows brings its panel back (the frame's
  // restore reaches every room, those behind other tabs too).
  if (!m_room || !::IsWindowVisible(m_room)) return;
  if (m_enabled && m_showState && m_hWnd) ShowWindow(m_showState);
}

CString CActiveVideoDlg::BottomLine() const {
  if (!m_live) return L"当前暂无直播";
  CString line;
  line.Format(L"%s(%s)", m_name.GetString(), m_idText.GetString());
  return line;
}

void CActiveVideoDlg::Layout() {
  CRect rc;
  GetClientRect(&rc);
  // In a 362 x 342 client area the picture starts at 5, 27 and the meter at 316, 27.
  const int x = (rc.Width() - kLiveWidth) / 2, y = (rc.Height() - kLiveHeight) / 2;
  if (m_surface.GetSafeHwnd()) m_surface.MoveWindow(x, y, kLiveWidth, kLiveHeight, TRUE);
  // The coordinates count from the panel, so a preview with another parent is left where it is.
  if (m_attached && ::GetParent(m_attached) == m_hWnd) ::MoveWindow(m_attached, x, y, kLiveWidth, kLiveHeight, TRUE);
  if (m_meter.GetSafeHwnd()) m_meter.MoveWindow(rc.Width() - 46, y, 26, 22, TRUE);
}

void CActiveVideoDlg::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  platform::Graphics g(dc);
  // A nine-patch with 4-pixel borders.
  DrawPictureFrame(g, m_background.get(), rc.Width(), rc.Height(), 4, true);
  DrawNameStrip(dc, CString(L"房间直播"), CRect(0, 0, rc.Width(), 30), RGB(255, 255, 255));
  DrawNameStrip(dc, BottomLine(), CRect(0, rc.Height() - 30, rc.Width(), rc.Height()), RGB(255, 255, 255));
}

// Sends both switches together with the performer's id and channel, so each message carries the
// viewer's whole choice.
void CActiveVideoDlg::SendOption() {
  if (m_media && m_room)
    m_media->MultimediaOption({UserIdFromText(m_idText), m_channel, m_flags.videoClosed, m_flags.audioClosed});
}

void CActiveVideoDlg::Press(Button button) {
  // Press is public, so it tests m_live itself rather than relying on the buttons being disabled.
  if (button != kClose && !m_live) return;  // only the close button acts while idle
  switch (button) {
    case kClose:
      Close();
      break;
    case kVideo:
      if (ClickVideo(m_flags)) SendOption();
      break;
    case kSound:
      if (ClickAudio(m_flags)) SendOption();
      break;
    case kSnapshot:
      if (!m_media || !m_room) break;
      if (m_flags.own)
        m_media->RequestOwnSnapshot();
      else
        m_media->SnapshotMic(m_channel);
      break;
    case kMenu:
      if (m_room) ::PostMessage(m_room, WM_ROOM_VIDEOUSERMENU, 0, static_cast<LPARAM>(UserIdFromText(m_idText)));
      break;
    default:
      break;
  }
}

void CActiveVideoDlg::Close() {
  // The panel is hidden, not destroyed: the live state, the performer and the channel stay as they
  // are.
  m_showState = 0;
  m_enabled = 0;
  if (m_hWnd) ShowWindow(SW_HIDE);
  if (m_media && m_room && ::IsWindow(m_room)) m_media->OnLivePanelClosed(UserIdFromText(m_idText));
}

void CActiveVideoDlg::OnMediaState(int sound, int video) {
  const MediaStateOutcome o =
      ApplyMediaState(m_flags, sound, video, m_flags.own != 0, kVideoWndVideoPictures, kVideoWndSoundPictures);
  m_buttons[kVideo].SetBitmap(MediaSkinPath(o.videoPicture), 1);
  m_buttons[kSound].SetBitmap(MediaSkinPath(o.soundPicture), 1);
  if (o.videoTip) m_buttons[kVideo].SetToolTipText(GetAppString(o.videoTip));
  if (o.soundTip) m_buttons[kSound].SetToolTipText(GetAppString(o.soundTip));
  if (o.videoOpen) {
    if (!m_flags.own && m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_SHOWNOACTIVATE);
  } else {
    if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
    // The meter may be a child of the surface just hidden and would vanish with it, so it moves to
    // the panel to keep showing the sound.
    PlaceMeter(m_hWnd, o.soundOpen);
  }
  if (m_meter.GetSafeHwnd()) m_meter.ShowWindow(o.soundOpen ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (o.soundOpen && o.reapplyMute) SendOption();
  if (m_hWnd) Invalidate(FALSE);
}

void CActiveVideoDlg::OnDownMic() {
  if (!m_room) return;
  // Has to run before SetLive, which zeroes the channel that StopDecode needs.
  if (m_flags.own && m_attached) {
    ReturnAttached();
  } else if (m_media && m_live) {
    m_media->StopDecode(m_channel);
  }
  SetLive(0, 0, 0);
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  // These two marks outlive the performer; the other flags return to their defaults.
  const int closeSound = m_flags.closeSound, videoMark = m_flags.videoClicked;
  m_flags = VideoFlags{};
  m_flags.closeSound = closeSound;
  m_flags.videoClicked = videoMark;
  // Follows the reset because it sets freshUser, which the reset would wipe out.
  SetLiveUser(CString(), CString());
}

BOOL CActiveVideoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id >= kLiveFirstButton && id < kLiveFirstButton + kButtons) {
    Press(static_cast<Button>(id - kLiveFirstButton));
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

LRESULT CActiveVideoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == VideoWndClickedMessage() || message == MyVideoWndClickedMessage()) {
    // The id is empty once OnDownMic has cleared the user; a click on the picture then does
    // nothing.
    if (m_room && !m_idText.IsEmpty()) {
      ::PostMessage(m_room, WM_ROOM_SELECTUSER, 0, static_cast<LPARAM>(UserIdFromText(m_idText)));
      if (m_media) m_media->LocateMember(UserIdFromText(m_idText));
    }
    return 0;
  }
  if (const auto handled = HandleFrameMessage(
          message, [this] { Layout(); }, [this] { Paint(); }))
    return *handled;
  switch (message) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_KEYDOWN:
      // Swallowed here, so Enter and Escape do not reach the base dialog's key handling.
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) return 0;
      break;
    case WM_LBUTTONDOWN:
      StartCaptionDrag(*this);
      return 0;
    case WM_RBUTTONDOWN: {
      CRect rc;
      GetClientRect(&rc);
      const CPoint at(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      // The menu opens from the lowest 288 rows, y 54 to 341 in a client area 342 high.
      if (m_room && m_live && at.y >= rc.bottom - kLiveHeight && at.y < rc.bottom)
        ::PostMessage(m_room, WM_ROOM_VIDEOUSERMENU, 0, static_cast<LPARAM>(UserIdFromText(m_idText)));
      return 0;
    }
    case WM_VIDEO_MEDIASTATE:
      OnMediaState(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case WM_VIDEO_DOWNMIC:
      OnDownMic();
      return 0;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace media
