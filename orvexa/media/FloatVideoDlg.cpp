/*
 * Runs a small floating video dialog whose role depends on m_mode: 2 is a slot of the room with
 * viewer controls, level bars and playback, and 0 is its pop-out, which can be zoomed and borrows
 * the slot's picture window. Occupy fills a slot with a performer, OnMediaState keeps its pictures
 * and playback in step, and OnDownMic empties it. PopOut lends the picture to the pop-out, and
 * OnRedock handles its return. Requests to the room go out as posted messages, so the room acts on
 * them after the dialog's own code has returned. The sound levels are shared under m_levelLock.
 */
#include "FloatVideoDlg.h"

#include "DrawHelpers.h"

#include "MediaDefs.h"
#include "RoomMedia.h"
#include "VideoChrome.h"

#include <core/AppConfig.h>
#include <platform/dc.h>

#include <algorithm>

namespace media {

namespace {
constexpr UINT_PTR kTimerDrag = 1001;
// The side margins add up to 12 and the top and bottom ones to 50, the same amounts
// FloatDialogSize adds, so the picture keeps the size computed there. Change both together.
constexpr int kPictureLeft = 6, kPictureTop = 28, kPictureRight = 6, kPictureBottom = 22;

}  // namespace

// Each zoom step adds a fifth of the 224 x 168 base, cut to whole pixels: zoom 0 gives 236 x 218,
// and zoom 1 gives 268 + 12 by 201 + 50, or 280 x 251.
CSize FloatDialogSize(int zoom) {
  const int w = 224 + static_cast<int>(44.8 * zoom);
  const int h = 168 + static_cast<int>(33.6 * zoom);
  return CSize(w + 12, h + 50);
}

CFloatVideoDlg::CFloatVideoDlg(int mode) : CDialog(2001), m_mode(mode) {}

CFloatVideoDlg::~CFloatVideoDlg() {
  // The pop-out was created with this dialog as its parent, so it is destroyed first, while both
  // objects are still complete.
  if (m_popout && m_popout->GetSafeHwnd()) m_popout->DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

// A slot keeps the base size whatever m_zoom holds.
CSize CFloatVideoDlg::InitialSize() const { return m_mode == 2 ? FloatDialogSize(0) : FloatDialogSize(m_zoom); }

BOOL CFloatVideoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const CSize size = InitialSize();
  MoveWindow(0, 0, size.cx, size.cy, FALSE);
  m_close.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 18, 18), this, 1903);
  m_close.SetBitmap(MediaSkinPath(L"Common/btnVideoClose.bmp"), 4);
  m_close.SetToolTipText(GetAppString(10552));
  m_background = platform::Picture::FromFile(MediaSkinPath(L"floatvideowndBg.bmp"));
  // Mode 0 gets the zoom buttons, other modes the viewer's controls. The buttons of the set not
  // chosen never get a window, which is why later code tests GetSafeHwnd. WindowProc switches on
  // the ids given here.
  if (m_mode == 0) {
    m_enlarge.Create(L"", WS_CHILD | WS_VISIBLE, CRect(8, 6, 28, 26), this, 1901);
    m_shrink.Create(L"", WS_CHILD | WS_VISIBLE, CRect(28, 6, 48, 26), this, 1902);
    m_enlarge.SetBitmap(MediaSkinPath(L"Common/btnVideoZoomOut.bmp"), 4);
    m_shrink.SetBitmap(MediaSkinPath(L"Common/btnVideoZoomIn.bmp"), 4);
    m_enlarge.SetToolTipText(GetAppString(10553));
    m_shrink.SetToolTipText(GetAppString(10554));
  } else {
    m_placeholder = platform::Picture::FromFile(VideoPlaceholderPhoto(false));
    m_levelBars = platform::Picture::FromFile(MediaSkinPath(L"PVideo/SoundVolume.bmp"));
    m_popButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(8, 6, 28, 26), this, 3301);
    m_videoButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(28, 6, 48, 26), this, 3302);
    m_soundButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(48, 6, 68, 26), this, 3303);
    m_snapButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(68, 6, 88, 26), this, 3304);
    m_menuButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 15, 14), this, 3306);
    m_menuButton.SetBitmap(MediaSkinPath(L"Common/btnMenu.bmp"), 4);
    m_closeAll.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 17, 15), this, 3308);
    m_closeAll.SetBitmap(MediaSkinPath(L"CloseAll.bmp"), 4);
    m_closeAll.SetToolTipText(L"关闭所有私麦");
    m_popButton.SetBitmap(MediaSkinPath(L"Common/btnVideoZoomOut.bmp"), 4);
    m_videoButton.SetBitmap(MediaSkinPath(kFloatVideoPictures.open), 1);
    m_soundButton.SetBitmap(MediaSkinPath(kFloatSoundPictures.open), 1);
    m_snapButton.SetBitmap(MediaSkinPath(L"Common/btnVideoPhoto.bmp"), 4);
    m_popButton.SetToolTipText(GetAppString(10516));
    m_videoButton.SetToolTipText(GetAppString(10517));
    m_soundButton.SetToolTipText(GetAppString(10518));
    m_snapButton.SetToolTipText(GetAppString(10519));
  }
  // Made without a size; the Layout call below gives it one.
  m_surface.CreateEx(0, nullptr, L"videoPhotoWnd", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                     0, m_hWnd, static_cast<UINT>(GetTickCount()));
  m_surface.SetNotifyWindow(m_hWnd);
  m_surface.SetFirst(0);
  if (m_mode == 2) m_surface.SetPlaceholder(VideoPlaceholderPhoto(false));
  m_logo.Create(this, MediaSkinPath(L"/4tiqlogo.png"));
  Layout();
  RunDragTimer(true);
  return TRUE;
}

void CFloatVideoDlg::RunDragTimer(bool on) {
  // The wish is kept apart from the timer itself: a hidden dialog runs no timer, and WM_SHOWWINDOW
  // starts it when this is set.
  m_dragTimer = on;
  if (on && IsWindowVisible())
    SetTimer(kTimerDrag, 100, nullptr);
  else
    KillTimer(kTimerDrag);
}

void CFloatVideoDlg::Layout() {
  if (!m_hWnd) return;
  CRect rc;
  GetClientRect(&rc);
  if (m_close.GetSafeHwnd()) m_close.MoveWindow(rc.right - 24, 8, 18, 18, TRUE);
  if (m_menuButton.GetSafeHwnd()) m_menuButton.MoveWindow(rc.right - 20, rc.bottom - 18, 15, 14, TRUE);
  if (m_closeAll.GetSafeHwnd()) m_closeAll.MoveWindow(rc.right - 42, 8, 17, 15, TRUE);
  // A client area of 236 x 218 gives a picture from 6, 28 to 230, 196, which is 224 x 168.
  const CRect picture(kPictureLeft, kPictureTop, rc.right - kPictureRight, rc.bottom - kPictureBottom);
  if (m_surface.GetSafeHwnd()) m_surface.MoveWindow(picture.left, picture.top, picture.Width(), picture.Height(), TRUE);
  // While the preview is lent to the pop-out its parent is that dialog, and this one must not move
  // it.
  if (m_borrowed && ::GetParent(m_borrowed) == m_hWnd)
    ::MoveWindow(m_borrowed, picture.left, picture.top, picture.Width(), picture.Height(), TRUE);
  PlaceLogo();
}

// The logo is placed in screen coordinates, so it does not travel with the dialog by itself.
// Layout and WM_MOVE call this to bring it back to the picture's corner, and it is hidden whenever
// the dialog is.
void CFloatVideoDlg::PlaceLogo() {
  if (!m_logo.GetSafeHwnd()) return;
  if (!IsWindowVisible() || !m_surface.GetSafeHwnd()) {
    m_logo.ShowWindow(SW_HIDE);
    return;
  }
  CRect surface;
  m_surface.GetWindowRect(&surface);
  m_logo.SetWindowPos(nullptr, surface.left + 2, surface.top + 2, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CFloatVideoDlg::SetUser(const CString& idText, const CString& name) {
  m_idText = idText;
  // With the id as a fallback the name strip still appears; Paint leaves it out when the name is
  // empty.
  m_name = name.IsEmpty() ? idText : name;
  m_flags.freshUser = 1;
  m_special = 0;
  if (m_hWnd) Invalidate(FALSE);
}

void CFloatVideoDlg::SetStream(int show, int stream, int micIndex) {
  m_stream = stream;
  m_micIndex = micIndex;
  if (m_popButton.GetSafeHwnd()) m_popButton.ShowWindow(show == 1 ? SW_SHOWNOACTIVATE : SW_HIDE);
  if (m_hWnd) Invalidate(FALSE);
}

// The borrowed window changes parent before Layout runs, because Layout moves it only as a child
// of this dialog. It is not shown while videoClosed is set.
void CFloatVideoDlg::AttachSurface() {
  if (!m_borrowed || !m_hWnd) return;
  ::SetParent(m_borrowed, m_hWnd);
  if (!m_flags.videoClosed) ::ShowWindow(m_borrowed, SW_SHOWNOACTIVATE);
  Layout();
  ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
}

void CFloatVideoDlg::SetLevels(const int* levels) {
  if (!levels) return;
  {
    // Expects at least ten values. The lock keeps the list whole while Paint copies it or
    // OnMediaState clears it.
    std::lock_guard<std::mutex> guard(m_levelLock);
    m_levels.assign(levels, levels + 10);
  }
  if (m_hWnd) {
    CRect rc;
    GetClientRect(&rc);
    // The bars are at most 16 pixels high and end 4 above the bottom edge, so redrawing the lowest
    // 20 rows is enough.
    rc.top = rc.bottom - 20;
    InvalidateRect(&rc, FALSE);
  }
}

void CFloatVideoDlg::Zoom(int delta) {
  // The level stops at its limits: enlarging at 15 stays at 15. A slot stores a level from 5 to 15
  // but does not change its size.
  m_zoom = std::clamp(m_zoom + delta, m_mode == 2 ? 5 : 0, 15);
  if (!m_hWnd || m_mode == 2) return;
  const CSize size = FloatDialogSize(m_zoom);
  SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  Invalidate(FALSE);
}

void CFloatVideoDlg::Occupy(const CString& idText, const CString& name, unsigned ssrc, int channel, bool own,
                            POINT place) {
  m_useState = 2;
  // Stays 1 until the user drags the slot; OnLButtonDown and OnDragTimer clear it.
  m_defaultPlacement = 1;
  m_flags.own = own ? 1 : 0;
  // At its slot of the room, at the slot's size (a member who left shrank it).
  if (m_hWnd) {
    const CSize size = FloatDialogSize(0);
    SetWindowPos(nullptr, place.x, place.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetUser(idText, name);
  SetStream(1, static_cast<int>(ssrc), channel);
}

void CFloatVideoDlg::ReShow() {
  // A show command of 0 means the dialog is not to come back by itself. Release, OnDownMic and the
  // closing of a slot set it to 0.
  if (!m_hWnd || !m_showCommand) return;
  if (!m_room || !::IsWindowVisible(m_room)) return;  // hidden lobby, minimised frame or another tab
  ShowWindow(m_showCommand);
}

void CFloatVideoDlg::Release() {
  // Clears the bookkeeping only; the window, the stream and the media flags are left as they are.
  m_useState = 0;
  m_showCommand = 0;
  m_connect = 0;
  m_idText.Empty();
  m_name.Empty();
}

void CFloatVideoDlg::PopOut() {
  if (m_mode != 2) return;
  // The picture is about to leave the slot, so polling for drags on it stops. OnRedock starts it
  // again.
  RunDragTimer(false);
  if (!m_popout) m_popout = std::make_unique<CFloatVideoDlg>(0);
  if (m_popout->GetSafeHwnd() && m_popout->IsWindowVisible()) return;
  // Created once, with its top left corner at the lower right corner of the pop button. Closing
  // the pop-out merely hides it, so it reappears where the user left it.
  if (!m_popout->GetSafeHwnd()) {
    m_popout->SetSourceWindow(m_hWnd);
    m_popout->SetRoom(m_media, m_room);
    m_popout->Create(this);
    CRect b;
    m_popButton.GetWindowRect(&b);
    m_popout->SetWindowPos(nullptr, b.right, b.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!m_flags.own) m_surface.ShowWindow(SW_HIDE);
  // Lends whichever window carries the picture: the borrowed preview for an own broadcast,
  // otherwise the slot's surface, which was hidden above before it changes parent.
  const HWND lend = m_flags.own && m_borrowed ? m_borrowed : m_surface.GetSafeHwnd();
  m_popout->SetVideoSurface(lend);
  m_popout->AttachSurface();
  m_popout->SetUser(m_idText, m_name);
  m_popout->ShowWindow(SW_SHOWNOACTIVATE);
  if (m_popButton.GetSafeHwnd()) m_popButton.EnableWindow(FALSE);
}

// Runs when the pop-out ends. CloseDialog and OnDownMic call it directly on the slot, while a
// pop-out closed by the user posts WM_VIDEO_REDOCK to its source window.
LRESULT CFloatVideoDlg::OnRedock() {
  if (m_mode != 2) return 0;
  RunDragTimer(true);
  if (m_flags.own && m_borrowed) {
    if (m_flags.videoClosed) {
      ::ShowWindow(m_borrowed, SW_SHOWNOACTIVATE);
      ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
      return 0;
    }
    AttachSurface();
  } else {
    ::SetParent(m_surface.GetSafeHwnd(), m_hWnd);
    if (!m_flags.own) m_surface.ShowWindow(SW_SHOWNOACTIVATE);
  }
  // Follows the change of parent, since a child's position counts from its new parent.
  Layout();
  ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
  if (m_popButton.GetSafeHwnd()) m_popButton.EnableWindow(TRUE);
  return 0;
}

void CFloatVideoDlg::CloseDialog() {
  RunDragTimer(false);
  // A per-user dialog asks the room to destroy it and names itself in WPARAM. The request is
  // posted because a direct call could destroy the object while this method is still running.
  if (m_perUser) {
    if (m_room)
      ::PostMessage(m_room, WM_ROOM_DESTROYFLOATVIDEO, reinterpret_cast<WPARAM>(this),
                    static_cast<LPARAM>(UserIdFromText(m_idText)));
    ShowWindow(SW_HIDE);
    return;
  }
  if (m_mode == 2) {
    // The pop-out goes first and the picture is docked again, so closing the slot does not leave a
    // pop-out on the screen.
    if (m_popout && m_popout->GetSafeHwnd()) {
      m_popout->ShowWindow(SW_HIDE);
      OnRedock();
    }
    ShowWindow(SW_HIDE);
    // Closed by its viewer: no media message brings it back (the answer to
    // the closing request is followed by one); the room's next showing does.
    m_showCommand = 0;
    if (m_room)
      ::PostMessage(m_room, WM_ROOM_FLOATVIDEOCMD, reinterpret_cast<WPARAM>(this),
                    static_cast<LPARAM>(UserIdFromText(m_idText)));
    return;
  }
  // The pop-out is only hidden, and the slot it came from is told to take the picture back.
  ShowWindow(SW_HIDE);
  if (m_source) ::PostMessage(m_source, WM_VIDEO_REDOCK, 0, 0);
}

LRESULT CFloatVideoDlg::OnDownMic(WPARAM wParam, LPARAM lParam) {
  // The pop-out has no channel of its own to stop, so it hides and hands the message on to its
  // parent unchanged.
  if (m_mode == 0) {
    ShowWindow(SW_HIDE);
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessage(parent, WM_VIDEO_DOWNMIC, wParam, lParam);
    return 0;
  }
  if (!m_media) return 0;
  // Has to come before SetStream, which zeroes the m_micIndex that StopDecode needs. Clearing
  // m_borrowed also makes the OnRedock call below deal with m_surface instead of the preview.
  if (m_flags.own && m_borrowed) {
    ::SetParent(m_borrowed, m_room);
    ::ShowWindow(m_borrowed, SW_HIDE);
    m_borrowed = nullptr;
  } else {
    m_media->StopDecode(m_micIndex);
  }
  SetStream(0, 0, 0);
  // Emptied: shrunk and hidden. A slot left shown at no size would open by
  // itself with the member's next private microphone, and the room would
  // take it for one already connected (its 马上连接 would ask nothing).
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  m_showCommand = 0;
  if (m_popout && m_popout->GetSafeHwnd()) {
    // The surface must leave the pop-out before that window is destroyed, or it would be destroyed
    // as its child and the slot would have no picture window for the next performer.
    OnRedock();
    m_popout->DestroyWindow();
    m_popout.reset();
  }
  if (m_room) ::PostMessage(m_room, WM_ROOM_CLOSEFLOATVIDEO, static_cast<WPARAM>(m_micIndex), 0);
  // Reset last, because the steps above, OnRedock included, still read m_flags.own.
  ResetOnDownMic(m_flags);
  m_flags.videoClicked = 0;
  return 0;
}

void CFloatVideoDlg::OnMediaState(int audio, int video) {
  const MediaStateOutcome o =
      ApplyMediaState(m_flags, audio, video, m_flags.own != 0, kFloatVideoPictures, kFloatSoundPictures);
  // Other modes bring their flags up to date and stop here; the buttons, levels and playback below
  // belong to a slot.
  if (m_mode != 2) return;
  if (m_videoButton.GetSafeHwnd()) {
    m_videoButton.SetBitmap(MediaSkinPath(o.videoPicture), 1);
    if (o.videoTip) m_videoButton.UpdateToolTipText(GetAppString(o.videoTip));
  }
  // An own picture is carried by the borrowed preview, so m_surface follows the video of other
  // performers only.
  if (!m_flags.own) {
    // The performer opened her video again: a slot the room had shown comes back.
    if (o.videoOpen && !IsWindowVisible()) ReShow();
    m_surface.ShowWindow(o.videoOpen ? SW_SHOWNOACTIVATE : SW_HIDE);
  }
  m_soundLive = o.soundOpen ? 1 : 0;
  if (m_soundButton.GetSafeHwnd()) {
    m_soundButton.SetBitmap(MediaSkinPath(o.soundPicture), 1);
    if (o.soundTip) m_soundButton.UpdateToolTipText(GetAppString(o.soundTip));
  }
  // With the list empty Paint draws no bars, so the last levels do not stay on screen after the
  // sound closes.
  if (!o.soundOpen) {
    std::lock_guard<std::mutex> guard(m_levelLock);
    m_levels.clear();
  }
  // Sends the sound as closed (1) whatever audioClosed holds; the playback call below is then
  // skipped.
  if (o.reapplyMute && m_media)
    m_media->MultimediaOption({UserIdFromText(m_idText), m_micIndex, m_flags.videoClosed, 1});
  // A connected slot plays what its performer opened since the watch was
  // asked for (a microphone starts with its sound closed): the granted watch
  // plays only what was open when it was asked. The empty message that
  // follows the grant plays what is open now, for a performer who opened
  // her sound before the grant came back.
  const bool granted = audio == 0 && video == 0;
  // The second argument adds 1 for video and 2 for sound: both open give 3, while open video with
  // sound the viewer has closed gives 1.
  if (m_media && !m_flags.own && m_connect == 4 && (audio == 2 || video == 2 || granted) && !o.reapplyMute)
    m_media->PlayChannel(m_micIndex, (o.videoOpen ? 1 : 0) + (o.soundOpen && !m_flags.audioClosed ? 2 : 0));
  Invalidate(FALSE);
}

void CFloatVideoDlg::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(33, 92, 134));
  platform::Graphics g(dc);
  DrawHalfSlicedPicture(g, m_background.get(), rc.Width(), rc.Height());
  CRect inner = rc;
  inner.DeflateRect(2, 2);
  // Inset by 2 pixels, so a thin rim of the background stays visible.
  dc.FillSolidRect(&inner, RGB(241, 248, 255));
  // Drawn in the same rectangle Layout gives the picture windows, so it shows when they are
  // hidden.
  if (m_mode == 2 && m_placeholder)
    g.DrawImage(m_placeholder.get(), kPictureLeft, kPictureTop, rc.Width() - kPictureLeft - kPictureRight,
                rc.Height() - kPictureTop - kPictureBottom);
  if (!m_name.IsEmpty()) {
    // In a slot the strip starts at 40, clear of the ten bars, the last of which covers columns 32
    // and 33. It ends 25 before the right edge, clear of the menu button.
    const CRect strip = m_mode == 2 ? CRect(rc.left + 40, rc.bottom - 20, rc.right - 25, rc.bottom)
                                    : CRect(rc.left + 5, rc.bottom - 20, rc.right - 5, rc.bottom);
    DrawNameStrip(dc, NameWithId(m_name, m_idText), strip, NameStripColour(m_special, RGB(33, 92, 134)));
  }
  if (m_mode == 2) {
    std::vector<int> levels;
    {
      // Copied under the lock and drawn afterwards, so SetLevels does not have to wait for the
      // drawing.
      std::lock_guard<std::mutex> guard(m_levelLock);
      levels = m_levels;
    }
    int sum = 0;
    for (int v : levels) sum += v;
    // An empty list would otherwise divide by zero.
    const int average = levels.empty() ? 0 : sum / static_cast<int>(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
      // The average lifts each bar: average 20 and level 30 give 16 * 50 / 100 = 8. A sound too
      // weak for one pixel still gets one, and 16 is the ceiling.
      int h = 16 * (average + levels[i]) / 100;
      if (levels[i] > 0) h = std::max(h, 1);
      h = std::min(h, 16);
      if (h <= 0) continue;
      const int x = 3 * static_cast<int>(i) + 5;
      if (m_levelBars) {  // the bar picture's bottom rows
        // Short bars take the lower end of the picture: with 16 rows and h = 5, the source starts
        // at row 11.
        const int bh = static_cast<int>(m_levelBars->GetHeight());
        g.DrawImage(m_levelBars.get(), x, rc.bottom - 4 - h, 2, h, 0, std::max(0, bh - h), 2, std::min(h, bh));
      } else {
        dc.FillSolidRect(x, rc.bottom - 4 - h, 2, h, RGB(60, 200, 80));
      }
    }
  }
  // The dialog's corners follow the background's magenta ones.
  if (m_background) ApplySkinWindowRgn(&dc, m_hWnd);
}

// Polls the mouse because a press on the picture goes to the child window there and not to the
// dialog, so OnLButtonDown does not see it.
void CFloatVideoDlg::OnDragTimer() {
  // The button first: it is known without asking the window system, where
  // the cursor's place and the window under it are each a round trip to the
  // display (ten times a second for every video panel of an idle room).
  if (!(::GetAsyncKeyState(VK_LBUTTON) & 0x8000) || !IsWindowVisible()) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  const HWND under = ::WindowFromPoint(cursor);
  // A press counts only when this dialog or one of its children is on top at the cursor, so a
  // window lying over the slot does not drag it.
  if (!under || (under != m_hWnd && !::IsChild(m_hWnd, under))) return;
  CRect window;
  GetWindowRect(&window);
  // Leaves out the top 28 rows with their buttons and the bottom 25 with the name strip and menu
  // button, so pressing those does not start a drag.
  const CRect picture(window.left + 3, window.top + 28, window.right - 3, window.bottom - 25);
  if (!picture.PtInRect(cursor)) return;
  m_defaultPlacement = 0;
  // Passed off as a press on a title bar, which makes Windows run its own window move.
  SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void CFloatVideoDlg::OnLButtonDown(CPoint point) {
  CRect rc;
  GetClientRect(&rc);
  // A pop-out can be dragged by any part of its own client area, a slot only by its top 28 rows.
  if (m_mode == 0 || point.y < 28) {
    if (m_mode == 2) m_defaultPlacement = 0;
    POINT screen = point;
    ClientToScreen(&screen);
    SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    return;
  }
  // In a slot, a press on the bottom 22 rows selects the performer in the room. After Release the
  // id is empty and nothing happens.
  if (m_mode == 2 && point.y >= rc.bottom - 22 && m_room && !m_idText.IsEmpty()) {
    const std::int64_t id = UserIdFromText(m_idText);
    ::PostMessage(m_room, WM_ROOM_SELECTUSER, 0, static_cast<LPARAM>(id));
    if (m_media) m_media->LocateMember(id);
  }
}

LRESULT CFloatVideoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == VideoWndClickedMessage() || message == MyVideoWndClickedMessage()) {
    if (m_room) ::PostMessage(m_room, WM_ROOM_SELECTUSER, 0, static_cast<LPARAM>(UserIdFromText(m_idText)));
    return CDialog::WindowProc(message, wParam, lParam);
  }
  if (const auto handled = HandleFrameMessage(
          message, [this] { Layout(); }, [this] { Paint(); }))
    return *handled;
  switch (message) {
    case WM_VIDEO_DOWNMIC:
      return OnDownMic(wParam, lParam);
    case WM_VIDEO_MEDIASTATE:
      OnMediaState(static_cast<int>(wParam), static_cast<int>(lParam));
      return 0;
    case WM_VIDEO_REDOCK:
      return OnRedock();
    case WM_SHOWWINDOW:
      // The timer runs only while the dialog is visible, and m_dragTimer says whether it should
      // run at all.
      if (m_dragTimer) {
        if (wParam)
          SetTimer(kTimerDrag, 100, nullptr);
        else
          KillTimer(kTimerDrag);
      }
      if (!wParam && m_logo.GetSafeHwnd()) m_logo.ShowWindow(SW_HIDE);
      if (wParam) ::PostMessage(m_hWnd, WM_SIZE, 0, 0);  // placed once the dialog is visible
      break;
    case WM_MOVE: {
      // The logo follows the dialog wherever the room or the user puts it.
      const LRESULT r = CDialog::WindowProc(message, wParam, lParam);
      PlaceLogo();
      return r;
    }
    case WM_DESTROY:
      if (m_logo.GetSafeHwnd()) m_logo.DestroyWindow();
      break;
    case WM_FLOATVIDEO_CLOSE:
    case WM_CLOSE:
      CloseDialog();
      return 0;
    case WM_TIMER:
      // OnInitDialog starts the timer in every mode, but only a slot acts on it.
      if (wParam == kTimerDrag && m_mode == 2) OnDragTimer();
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 1901:
          Zoom(1);
          return 0;
        case 1902:
          Zoom(-1);
          return 0;
        case 1903:
          CloseDialog();
          return 0;
        case 3301:
          PopOut();
          return 0;
        case 3302:
          // The flags are read after ClickVideo has worked on them, so the message carries the new
          // choice together with the unchanged sound setting.
          if (ClickVideo(m_flags) && m_media)
            m_media->MultimediaOption({UserIdFromText(m_idText), m_micIndex, m_flags.videoClosed, m_flags.audioClosed});
          return 0;
        case 3303:
          if (ClickAudio(m_flags) && m_media)
            m_media->MultimediaOption({UserIdFromText(m_idText), m_micIndex, m_flags.videoClosed, m_flags.audioClosed});
          return 0;
        case 3306:
          if (m_room) ::PostMessage(m_room, WM_ROOM_VIDEOUSERMENU, 1, static_cast<LPARAM>(UserIdFromText(m_idText)));
          return 0;
        case 3308:
          if (m_media) m_media->CloseVisibleFloatVideos();
          return 0;
        case 3304:
          if (m_media) {
            // An own broadcast has its own snapshot request; another performer's picture is taken
            // by microphone index.
            if (m_flags.own)
              m_media->RequestOwnSnapshot();
            else
              m_media->SnapshotMic(m_micIndex);
          }
          return 0;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace media
