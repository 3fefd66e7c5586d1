/*
 * Runs one member's video cell in a room: the picture surface or the own camera's preview, the
 * sound meter, the name strip, the button bar, the logo and the floating dialog. SetVideoStream is
 * the switch most changes of picture go through; it records the stream, shows or hides the picture
 * and its overlays, and runs the overlay timer. Media messages and button clicks change m_flags,
 * which the other methods read to choose between surface and preview. Picture windows are lent to
 * the float and return through OnRedock. The meter is reparented to follow the picture, so the
 * order of hiding, reparenting and clearing fields matters.
 */
#include "VideoWnd.h"

#include "MediaDefs.h"
#include "RoomMedia.h"
#include "VideoChrome.h"

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/codepage.h>
#include <platform/image.h>
#include <platform/shell.h>
#include <platform/videosurface.h>
#include <uiskin/Logger.h>

#include <algorithm>

namespace media {

namespace {
// WM_TIMER tells the timers of this window apart by these ids, so they must stay distinct. Setting
// a timer again under the same id restarts it and does not add a second one.
constexpr UINT_PTR kTimerCountdown = 1;
constexpr UINT_PTR kTimerOverlay = 2;
constexpr UINT_PTR kTimerSoundRepaint = 5;
constexpr int kMargin = 4;
// The margins at a cell's sides around its picture (274 for 264).
constexpr int kSideMargins = 10;

}  // namespace

// Styles 1 to 5 have a fixed size; other styles follow the height passed in: 959 gives 256x192,
// 960 to 1199 gives 320x240, and 1200 gives 400x300. A height of 0, used when there is no room or
// parent, gives the smallest.
CSize VideoPictureSize(int style, int parentHeight) {
  switch (style) {
    case 2:
      return CSize(256, 192);
    case 5:
      return CSize(352, 264);
    case 1:
    case 3:
    case 4:
      return CSize(264, 216);
    default:
      if (parentHeight < 960) return CSize(256, 192);
      if (parentHeight > 1199) return CSize(400, 300);
      return CSize(320, 240);
  }
}

CVideoWnd::CVideoWnd(int roomStyle) : m_style(roomStyle) {}

CVideoWnd::~CVideoWnd() {
  // The window has to go while this is still a CVideoWnd: its WindowProc then gets WM_DESTROY and
  // takes the popups down before the members are destroyed.
  if (m_hWnd) DestroyWindow();
}

void CVideoWnd::SetRoom(RoomMedia* media, HWND room) {
  // A null media leaves the earlier room in place, here and in the float.
  if (!media) return;
  m_media = media;
  m_room = room;
  m_float.SetRoom(media, room);
}

CSize CVideoWnd::GetPictureSize() const {
  int height = 0;
  if (m_room) {
    if (HWND parent = ::GetParent(m_room)) {
      RECT r{};
      ::GetWindowRect(parent, &r);
      height = r.bottom - r.top;
    }
  }
  const CSize full = VideoPictureSize(m_style, height);
  // A window made narrower than the picture (the H2 layout's videos in a
  // narrow centre column) shows it shrunk to its width within the side
  // margins, keeping its shape; cells the layouts make for the picture keep
  // it whole.
  CRect rc;
  if (!m_hWnd || !::GetClientRect(m_hWnd, &rc) || rc.Width() <= 0 || rc.Width() >= full.cx) return full;
  // With a full size of 320x240 and a client width of 210, the picture is 200 wide and 200 * 240 /
  // 320 = 150 high. The lower bound of 1 keeps a window of 10 pixels or less from giving a zero or
  // negative width.
  const int cx = std::max(1, rc.Width() - kSideMargins);
  return CSize(cx, static_cast<int>(static_cast<long long>(cx) * full.cy / full.cx));
}

// Builds the parts once the window exists. A bar or logo that could not be made does not fail the
// creation; the code that places them checks for a window first.
int CVideoWnd::OnCreate() {
  const CSize picture = GetPictureSize();
  m_surface.CreateEx(0, nullptr, L"videoPhotoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, kMargin,
                     kMargin, picture.cx, picture.cy, m_hWnd, static_cast<UINT>(GetTickCount()));
  PrepareVideoSurface(m_surface, m_hWnd, m_style == 5);
  if (m_bar.Create(this, picture.cx, 20)) {
    PrepareVideoBar(m_bar, this);
  } else {
    LOGGER_WARN("Create VideoLayer Window fails!ErrorCode=%d", 0);
  }
  // The id 1 comes back in WM_COMMAND, where it opens the user menu.
  m_menuButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 17, 14), this, 1);
  m_menuButton.SetBitmap(MediaSkinPath(L"Common/btnMenu.bmp"), 4);
  m_menuButton.SetToolTipText(L"弹出菜单");
  // Starts the cell in the state without a stream. The meter has no window yet, so ReparentMeter
  // returns at once; the meter is then created without WS_VISIBLE and stays hidden until a stream
  // or the sound state shows it.
  SetVideoStream(0, 0, 0);
  m_sound.CreateEx(0, nullptr, L"videosoundex", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 26, 22, m_hWnd, 0);
  m_logo.Create(this, MediaSkinPath(L"/4tiqlogo.png"));
  return 0;
}

// Sizes come from the client rectangle and GetPictureSize, not from a message, which is why other
// methods can post WM_SIZE with zeros to ask for a new layout.
void CVideoWnd::Layout() {
  const CSize picture = GetPictureSize();
  CRect rc;
  GetClientRect(&rc);
  if (m_surface.GetSafeHwnd()) m_surface.MoveWindow(kMargin, kMargin, picture.cx, picture.cy, TRUE);
  if (m_preview) {
    // A preview held while the own flag is clear is shrunk to nothing, and the pass ends before
    // the meter, the menu button and the logo are placed.
    if (m_flags.own) {
      ::MoveWindow(m_preview, kMargin, kMargin, picture.cx, picture.cy, TRUE);
    } else {
      ::MoveWindow(m_preview, 0, 0, 0, 0, TRUE);
      return;
    }
  }
  // MoveWindow counts from the meter's current parent, which may be the surface or preview. In a
  // client 274 wide, x is 228, so inside a 264 wide surface the meter ends at 254, 10 pixels from
  // its right edge.
  if (m_sound.GetSafeHwnd()) m_sound.MoveWindow(rc.right - 46, kMargin, 26, 22, TRUE);
  if (m_menuButton.GetSafeHwnd()) m_menuButton.MoveWindow(rc.right - 24, rc.bottom - 18, 17, 14, TRUE);
  PlaceLogo();
}

// Makes the meter a child of the window whose picture it lies on, so that it moves and hides with
// it. It is given back to this window when that picture is hidden or lent to the float.
void CVideoWnd::ReparentMeter(HWND parent, bool show) {
  if (!m_sound.GetSafeHwnd()) return;
  ::SetParent(m_sound.GetSafeHwnd(), parent);
  m_sound.ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// An empty name falls back to the id. Empty id and name return the strip to its blank state, with
// no special mark and a black name, as OnDownMic needs.
void CVideoWnd::SetUser(const CString& idText, const CString& name) {
  m_idText = idText;
  m_name = name.IsEmpty() ? idText : name;
  m_flags.freshUser = 1;
  m_special = 0;
  m_nameColour = RGB(0, 0, 0);
  // Special levels are named in red, managers and the top levels in blue.
  if (const TUserData* member = m_media && !idText.IsEmpty() ? m_media->FindMember(UserIdFromText(idText)) : nullptr) {
    // Two separate fields are tested: lobbyLevelIndex sets the special mark (14, 17 and 22 to 24),
    // while roomRole or lobbyLevelCode sets the blue. Both can hold for one member;
    // NameStripColour gets both values.
    const int level = member->lobbyLevelIndex;
    m_special = level == 14 || level == 17 || (level >= 22 && level <= 24) ? 1 : 0;
    const int code = member->lobbyLevelCode;
    if ((member->roomRole > 0 && member->roomRole != 2) || (code >= 22 && code <= 24)) m_nameColour = RGB(33, 92, 134);
  }
  if (m_hWnd) Invalidate(FALSE);
}

// The strip leaves out 35 pixels on the left and 57 on the right, where the menu button is. For a
// 264x216 picture in a client 274 wide it runs from x 35 up to, but not including, 217, and starts
// at y 220.
bool CVideoWnd::InNameStrip(CPoint point) {
  CRect rc;
  GetClientRect(&rc);
  const CRect strip(rc.left + 35, kMargin + GetPictureSize().cy, rc.right - 25 - 32, rc.bottom);
  return strip.PtInRect(point) != FALSE;
}

void CVideoWnd::SetVideoStream(int show, unsigned ssrc, int micIndex) {
  // A shown stream that is replaced or stopped is reported with its old microphone index, so this
  // must come before the fields are overwritten. The 0 stands in the place where SendMediaOption
  // passes videoClosed.
  if (ssrc != m_ssrc && m_shown) {
    LOGGER_DEBUG("SetVideoStream,MultimediaOption,bstream=%d,ssrc=%u,index=%d", show, ssrc, micIndex);
    if (m_media) m_media->MultimediaOption({UserIdFromText(m_idText), m_micIndex, 0, m_flags.closeSound});
  }
  m_ssrc = ssrc;
  m_micIndex = micIndex;
  m_shown = show;
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  if (show == 1) {
    // For the own camera the surface stays hidden, because the preview window shows the picture
    // instead.
    if (!m_flags.own && m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_SHOWNOACTIVATE);
    if (m_hWnd) SetTimer(kTimerOverlay, 500, nullptr);
    ReparentMeter(m_preview ? m_preview : m_surface.GetSafeHwnd(), true);
    // The logo comes with the picture, not only with the window's next move.
    PlaceLogo();
  } else {
    if (m_hWnd) KillTimer(kTimerOverlay);
    if (m_bar.GetSafeHwnd()) m_bar.ShowWindow(SW_HIDE);
    if (m_logo.GetSafeHwnd()) m_logo.ShowWindow(SW_HIDE);
    ReparentMeter(m_hWnd, false);
  }
  {
    // Drops the levels of the previous stream, so LevelValues returns an empty list until new ones
    // arrive. Each use of m_levels here holds m_levelLock.
    std::lock_guard<std::mutex> guard(m_levelLock);
    m_levels.clear();
  }
  if (m_hWnd) Invalidate(FALSE);
}

// The preview and the own flag must be set before SetVideoStream, which reads them to keep the
// surface hidden and to put the meter on the preview. The posted WM_SIZE asks for the layout
// afterwards.
void CVideoWnd::AttachLocalPreview(HWND preview, int own) {
  m_preview = preview;
  if (preview) ::SetParent(preview, m_hWnd);
  m_flags.own = own;
  SetVideoStream(1, m_ssrc, m_micIndex);
  if (preview) ::ShowWindow(preview, SW_SHOWNOACTIVATE);
  if (m_hWnd) ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
}

// A negative `high` stores the seconds but starts no timer. The count stops at -1, not 0, so a
// start of 3 needs four ticks to run out.
void CVideoWnd::StartMicCountdown(int seconds, int high) {
  if (m_hWnd) KillTimer(kTimerCountdown);
  m_countdown = seconds;
  if (high >= 0 && m_hWnd) SetTimer(kTimerCountdown, 1000, nullptr);
}

// `levels` must point to at least ten values; null is ignored and the last levels stay. The lock
// is released before the meter is called, so this lock and the meter's own are not held together.
void CVideoWnd::SetSoundLevels(const int* levels) {
  if (!levels) return;
  {
    std::lock_guard<std::mutex> guard(m_levelLock);
    m_levels.assign(levels, levels + 10);
  }
  m_sound.SetLevels(levels);
}

std::vector<int> CVideoWnd::LevelValues() {
  std::lock_guard<std::mutex> guard(m_levelLock);
  return m_levels;
}

void CVideoWnd::SetSoundActive(int on) {
  m_surface.SetLive(on);
  // The timer is touched only when the value changes, so repeated calls with the same value do not
  // keep restarting its half second.
  if (on != m_soundActive && m_hWnd) {
    if (on)
      SetTimer(kTimerSoundRepaint, 500, nullptr);
    else
      KillTimer(kTimerSoundRepaint);
  }
  m_soundActive = on;
  if (m_hWnd) Invalidate(FALSE);
}

void CVideoWnd::NotifyDownMic() {
  LOGGER_DEBUG("CVideoWnd::NotifyDownMic");
  OnDownMic(0, 0);
}

// Returns the cell to its empty state, and the order matters. StopDecode needs the microphone
// index that SetVideoStream clears. OnRedock shows the surface, so it must run before the stream
// is turned off. The flags and the user go last, because the steps before still read the own flag
// and the id.
void CVideoWnd::OnDownMic(WPARAM wParam, LPARAM lParam) {
  LOGGER_DEBUG("Wp=%d,lp=%d", static_cast<int>(wParam), static_cast<int>(lParam));
  if (!m_media) return;
  // The preview is handed back to the room hidden and forgotten, not destroyed, so it can be
  // attached again.
  if (m_flags.own && m_preview) {
    ::SetParent(m_preview, m_room);
    ::ShowWindow(m_preview, SW_HIDE);
    m_preview = nullptr;
  } else {
    m_media->StopDecode(m_micIndex);
  }
  if (m_float.GetSafeHwnd()) {
    m_float.ShowWindow(SW_HIDE);
    OnRedock();
  }
  SetVideoStream(0, 0, 0);
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  m_countdown = -1;
  ResetOnDownMic(m_flags);
  SetUser(CString(), CString());
  if (m_hWnd) ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
}

void CVideoWnd::SendMediaOption() {
  if (m_media)
    m_media->MultimediaOption({UserIdFromText(m_idText), m_micIndex, m_flags.videoClosed, m_flags.audioClosed});
}

// ApplyMediaState updates m_flags and yields one outcome; the bar, the surface and the meter are
// then all set from it, so that they agree.
void CVideoWnd::OnMultimedia(int audio, int video) {
  const bool self = m_flags.own != 0;  // the own camera is the signed-in user's
  m_lastOutcome = ApplyMediaState(m_flags, audio, video, self, kVideoWndVideoPictures, kVideoWndSoundPictures);
  const MediaStateOutcome& o = m_lastOutcome;
  ShowBarMediaState(m_bar, o);
  if (o.videoOpen) {
    if (m_surface.GetSafeHwnd() && !m_flags.own) m_surface.ShowWindow(SW_SHOWNOACTIVATE);
  } else {
    if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
    // A child of a hidden window cannot show, so the meter leaves the surface. IsWindowVisible
    // also counts the parents, so a meter inside the surface just hidden reads as hidden here; the
    // sound branch below settles whether it shows.
    ReparentMeter(m_hWnd, m_sound.GetSafeHwnd() && m_sound.IsWindowVisible());
  }
  if (o.soundOpen) {
    if (m_sound.GetSafeHwnd()) m_sound.ShowWindow(SW_SHOWNOACTIVATE);
    if (o.reapplyMute) {
      LOGGER_DEBUG("CVideoWnd::OnMultimedia,wp=%d,lp=%d,m_bCloseSound=%d", audio, video, m_flags.closeSound);
      SendMediaOption();
    }
  } else {
    if (m_sound.GetSafeHwnd()) m_sound.ShowWindow(SW_HIDE);
    std::lock_guard<std::mutex> guard(m_levelLock);
    m_levels.clear();
  }
  if (m_hWnd) Invalidate(FALSE);
}

void CVideoWnd::ToggleVideo() {
  // Read before ClickVideo, which can change the flags. A false result from ClickVideo ends the
  // click with nothing sent.
  const bool wasClosed = m_flags.videoClosed != 0;
  if (!ClickVideo(m_flags)) return;
  // The own video is being opened again while the float exists but is hidden: the preview is taken
  // back into this window. If the float is visible, the preview stays there.
  if (wasClosed && m_flags.own && m_preview && m_float.GetSafeHwnd() && !m_float.IsWindowVisible()) {
    ::SetParent(m_preview, m_hWnd);
    ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
  }
  if (!m_media) return;
  LOGGER_DEBUG("CVideoWnd::OnBnClickedBtnVideoVideo");
  SendMediaOption();
}

void CVideoWnd::ToggleAudio() {
  if (!ClickAudio(m_flags) || !m_media) return;
  LOGGER_DEBUG("CVideoWnd::OnBnClickedBtnVideoAudio");
  SendMediaOption();
}

void CVideoWnd::TakeSnapshot() {
  if (!m_media) return;
  if (m_flags.own)
    m_media->RequestOwnSnapshot();
  else
    m_media->SnapshotMic(m_micIndex);
}

void CVideoWnd::ShowUserMenu() {
  // With the timer stopped, the bar neither comes up nor hides with the cursor while the menu is
  // used; the next SetVideoStream with show 1 starts it again.
  if (m_hWnd) KillTimer(kTimerOverlay);
  if (m_room) ::PostMessage(m_room, WM_ROOM_VIDEOUSERMENU, 0, static_cast<LPARAM>(UserIdFromText(m_idText)));
}

void CVideoWnd::ShowButtonLayer() {
  if (!m_hWnd || !IsWindowVisible() || !m_bar.GetSafeHwnd() || !m_surface.GetSafeHwnd()) return;
  CRect surface;
  m_surface.GetWindowRect(&surface);
  CRect bar;
  m_bar.GetWindowRect(&bar);
  // The bar is a popup, so it is placed in screen coordinates. A surface 264 wide with left 100
  // and bottom 300 puts a bar 20 high at (102, 279), 260 wide. SWP_NOACTIVATE keeps the focus
  // where it is.
  m_bar.SetWindowPos(nullptr, surface.left + 2, surface.bottom - bar.Height() - 1, surface.Width() - 4, bar.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CVideoWnd::PlaceLogo() {
  // This call also shows the logo, so the test of m_shown keeps it from appearing over a cell
  // without a stream. SetVideoStream sets m_shown before it calls here.
  if (!m_hWnd || !IsWindowVisible() || !m_logo.GetSafeHwnd() || !m_surface.GetSafeHwnd() || !m_shown) return;
  CRect surface;
  m_surface.GetWindowRect(&surface);
  m_logo.SetWindowPos(nullptr, surface.left + 2, surface.top + 2, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CVideoWnd::UpdateOverlayPositions() {
  // Popups do not move along with a child window. Only overlays already visible are moved, since
  // both calls would also show a hidden one.
  if (m_bar.GetSafeHwnd() && m_bar.IsWindowVisible()) ShowButtonLayer();
  if (m_logo.GetSafeHwnd() && m_logo.IsWindowVisible()) PlaceLogo();
}

// Every half second while a stream is shown: the bar of media buttons shows
// while the cursor is over the picture (not its bottom-right corner, where
// the menu button is) and goes when it has left, once it has been entered.
void CVideoWnd::OnOverlayTimer() {
  if (!m_media || !m_room || !::IsWindow(m_room) || !IsWindowVisible()) return;
  const HWND frame = ::GetParent(m_room);
  if (frame && ::IsIconic(frame)) return;
  CRect window;
  GetWindowRect(&window);
  const CSize size = GetPictureSize();
  const int left = window.left + (window.Width() - size.cx) / 2;
  const CRect picture(left, window.top + kMargin, left + size.cx, window.top + kMargin + size.cy);
  const CRect corner(picture.right - 60, picture.bottom - 30, picture.right, picture.bottom);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The cursor counts only where the picture is what it points at: a dialog
  // opened over the room (the game page, say) covers the picture, and the bar,
  // a window of its own, must not come up over that dialog.
  const HWND under = ::WindowFromPoint(cursor);
  const auto within = [under](HWND w) { return w && under && (under == w || ::IsChild(w, under)); };
  // The bar and the logo are popups, not children of this window, so each is tested by itself.
  // Without that, moving onto the bar would count as leaving the picture and hide it.
  const bool over =
      picture.PtInRect(cursor) && (within(m_hWnd) || within(m_bar.GetSafeHwnd()) || within(m_logo.GetSafeHwnd()));
  // Inside the corner neither branch runs: a visible bar stays and a hidden one stays hidden. The
  // first entry elsewhere clears m_overlaySticky, which until then keeps the bar from being
  // hidden.
  if (over && !corner.PtInRect(cursor)) {
    ShowButtonLayer();
    m_overlaySticky = false;
  } else if (!over) {
    if (m_bar.GetSafeHwnd() && m_bar.IsWindowVisible() && !m_overlaySticky) m_bar.ShowWindow(SW_HIDE);
  }
}

void CVideoWnd::SelectUser() {
  if (m_room) ::PostMessage(m_room, WM_ROOM_SELECTUSER, 0, static_cast<LPARAM>(UserIdFromText(m_idText)));
}

void CVideoWnd::PopOutVideo() {
  // The float is created and placed on first use only; later calls find it where it was left.
  if (!m_float.GetSafeHwnd()) {
    m_float.SetSourceWindow(m_hWnd);
    m_float.Create(this);
    CRect v, d;
    GetWindowRect(&v);
    m_float.GetWindowRect(&d);
    // By default the float stands right of the cell with the tops level; 2 is left with tops
    // level, 3 right and 4 left with bottoms level. For a cell with left 500 and bottom 360 and a
    // 400x350 float, corner 4 gives (100, 10).
    CPoint at(v.right, v.top);
    switch (m_popCorner) {
      case 2:
        at = CPoint(v.left - d.Width(), v.top);
        break;
      case 3:
        at = CPoint(v.right, v.bottom - d.Height());
        break;
      case 4:
        at = CPoint(v.left - d.Width(), v.bottom - d.Height());
        break;
      default:
        break;
    }
    m_float.SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_float.IsWindowVisible()) return;
  if (m_surface.GetSafeHwnd()) m_surface.ShowWindow(SW_HIDE);
  // The meter must come back first, or as a child it would travel into the float with the picture.
  ReparentMeter(m_hWnd, false);
  ShowInFloat(m_float, m_flags.own ? m_preview : m_surface.GetSafeHwnd(), m_idText, m_name);
}

void CVideoWnd::OnRedock() {
  if (m_flags.own) {
    if (!m_preview) return;
    // With the own video closed, the preview is not reparented here; ToggleVideo does that when
    // the video is opened again with the float hidden.
    if (m_flags.videoClosed) {
      SetVideoStream(1, m_ssrc, m_micIndex);
      ::ShowWindow(m_preview, SW_SHOWNOACTIVATE);
      ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
      return;
    }
    AttachLocalPreview(m_preview, 1);
  }
  ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
  if (m_surface.GetSafeHwnd()) {
    ::SetParent(m_surface.GetSafeHwnd(), m_hWnd);
    // Comes after SetParent, because the position counts from the new parent.
    m_surface.MoveWindow(kMargin, kMargin, GetPictureSize().cx, GetPictureSize().cy, TRUE);
    m_surface.ShowWindow(SW_SHOWNOACTIVATE);
  }
  // The surface is back in this window by now, so the meter returns to its place on the picture,
  // but only while the sound is active.
  if (m_soundActive) ReparentMeter(m_preview ? m_preview : m_surface.GetSafeHwnd(), true);
  m_float.SetVideoSurface(nullptr);
}

// IsWindowVisible does not ask which window is the parent, so a picture visible in the float
// counts as video, and Paint then leaves the dark rectangle without the no-video picture.
bool CVideoWnd::ShowsNoVideo() {
  const bool surface = m_surface.GetSafeHwnd() && m_surface.IsWindowVisible();
  const bool preview = m_flags.own && m_preview && ::IsWindowVisible(m_preview);
  return !surface && !preview;
}

void CVideoWnd::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  const CSize picture = GetPictureSize();
  dc.FillSolidRect(&rc, RGB(214, 228, 245));
  dc.FillSolidRect(kMargin, kMargin, picture.cx, picture.cy, RGB(40, 44, 52));
  // Nothing to show (no performer, or the video closed): the no-video picture.
  if (ShowsNoVideo()) {
    const QImage noVideo = platform::VideoSurfacePicture("NOVIDEO");
    if (!noVideo.isNull()) {
      platform::Graphics g(dc);
      auto image = platform::Picture::FromImage(noVideo);
      g.DrawImage(image.get(), kMargin, kMargin, picture.cx, picture.cy);
    }
  }
  if (!m_name.IsEmpty()) {
    const CString text = NameWithId(m_name, m_idText);
    DrawNameStrip(dc, text, CRect(rc.left, picture.cy + kMargin, rc.right, rc.bottom),
                  NameStripColour(m_special, m_nameColour));
    // The level icon left of the text, placed by the text's width in bytes
    // of the ANSI code page (6 pixels each).
    if (!m_levelIcon.IsEmpty() && ::PathFileExistsW(m_levelIcon)) {
      if (auto icon = platform::Picture::FromFile(m_levelIcon)) {
        // The length includes the terminating zero, hence the -1; a failed call returns 0 and the
        // resulting -1 is raised to 0 below. With 12 bytes in a width of 274, half is (274 - 72) /
        // 2 = 101, and an icon 16 wide starts at 101 - 16 - 3 = 82.
        const int bytes = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr) - 1;
        const unsigned half = static_cast<unsigned>(rc.Width() - 6 * std::max(bytes, 0)) / 2u;
        const int x = static_cast<int>(half) - static_cast<int>(icon->GetWidth()) - 3;
        platform::Graphics g(dc);
        g.DrawImage(icon.get(), x, picture.cy + 6, static_cast<int>(icon->GetWidth()),
                    static_cast<int>(icon->GetHeight()));
      }
    }
  }
}

LRESULT CVideoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered messages get their numbers at run time, so they cannot be case labels and are
  // compared before the switch.
  if (message == VideoWndClickedMessage() || message == MyVideoWndClickedMessage()) {
    SelectUser();
    return CWnd::WindowProc(message, wParam, lParam);
  }
  if (const auto handled = HandleFrameMessage(
          message, [this] { Layout(); }, [this] { Paint(); }))
    return *handled;
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_MOVE:
      if (m_bar.GetSafeHwnd() && m_bar.IsWindowVisible()) ShowButtonLayer();
      PlaceLogo();
      break;
    case WM_TIMER:
      if (wParam == kTimerOverlay) {
        OnOverlayTimer();
        return 0;
      }
      if (wParam == kTimerCountdown && m_countdown >= 0) --m_countdown;
      if (wParam == kTimerSoundRepaint || wParam == kTimerCountdown) Invalidate(FALSE);
      return 0;
    case WM_VIDEO_DOWNMIC:
      OnDownMic(wParam, lParam);
      return 0;
    case WM_VIDEO_MEDIASTATE:
      OnMultimedia(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case WM_VIDEO_REDOCK:
      OnRedock();
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == 1) {
        ShowUserMenu();
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      // Remembered for WM_SETCURSOR, which carries no position of its own; returning TRUE there
      // keeps the default handling from putting the arrow back.
      m_nameHover = !m_name.IsEmpty() && InNameStrip(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      break;
    case WM_SETCURSOR:
      if (m_nameHover) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (!m_idText.IsEmpty() && InNameStrip(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))) {
        LOGGER_DEBUG("CVideoWnd::OnLButtonDown,uid=%ls", m_idText.GetString());
        SelectUser();
        return 0;
      }
      break;
    case WM_RBUTTONDOWN:
      if (!m_idText.IsEmpty()) ShowUserMenu();
      return 0;
    case WM_DESTROY:
      // These are windows of their own, not children, so they are destroyed explicitly; the child
      // windows go with this one.
      if (m_bar.GetSafeHwnd()) m_bar.DestroyWindow();
      if (m_logo.GetSafeHwnd()) m_logo.DestroyWindow();
      if (m_float.GetSafeHwnd()) m_float.DestroyWindow();
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace media
