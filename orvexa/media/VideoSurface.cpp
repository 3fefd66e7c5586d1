#include "VideoSurface.h"

#include "MediaDefs.h"

#include <core/AppConfig.h>
#include <platform/dc.h>
#include <platform/path.h>
#include <uiskin/Logger.h>
#if __has_include(<platform/videosurface.h>)
#include <platform/videosurface.h>
#endif

#include <algorithm>
#include <functional>

namespace media {

bool CreateHiddenRoomDialog(CDialog& dialog, HWND room) {
  if (dialog.GetSafeHwnd()) return true;
  if (!dialog.Create(2007, room ? CWnd::FromHandle(room) : nullptr)) return false;
  dialog.ShowWindow(SW_HIDE);
  return true;
}

CString JoinSkinPath(const CString& folder, const wchar_t* relative) {
  return CString(platform::JoinPath(folder.str(), relative ? relative : L""));
}

CString MediaSkinPath(const wchar_t* relative) {
  return JoinSkinPath(g_pAppConfig ? g_pAppConfig->m_strSkinFolder : CString(), relative);
}

UINT VideoWndClickedMessage() {
  static const UINT message = RegisterWindowMessageW(L"VIDEO_WND_CLICKED");
  return message;
}

UINT MyVideoWndClickedMessage() {
  static const UINT message = RegisterWindowMessageW(L"MYVIDEO_WND_CLICKED");
  return message;
}

// ---------------------------------------------------------------------------
// CVideoPhotoWnd

void CVideoPhotoWnd::SetPlaceholder(const CString& path) { m_placeholder = platform::Picture::FromFile(path); }

void CVideoPhotoWnd::ShowFrame(const QImage& frame) {
  m_frame = frame.copy();  // owned: the caller's buffer may go at once
  m_paint = 1;
  Invalidate(FALSE);
}

void CVideoPhotoWnd::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  if (!m_frame.isNull()) {
    platform::Graphics g(dc);
    auto picture = platform::Picture::FromImage(m_frame);
    g.DrawImage(picture.get(), 0, 0, rc.Width(), rc.Height());
    return;
  }
  if (!m_paint) return;
#if __has_include(<platform/videosurface.h>)
  // The library paints this window (a frame, or its waiting / no-video picture): leave it alone.
  if (platform::VideoSurfaceGetState(m_hWnd) != platform::VideoSurfaceState::None) return;
#endif
  dc.FillSolidRect(&rc, RGB(255, 255, 255));
  if (m_placeholder) {
    platform::Graphics g(dc);
    g.DrawImage(m_placeholder.get(), 0, 0, rc.Width(), rc.Height());
  }
  // After the first paint with live sound the decoder's picture is left alone.
  if (m_first && m_live) m_paint = 0;
}

LRESULT CVideoPhotoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_SHOWWINDOW:
      m_paint = 1;
      break;
    case WM_LBUTTONDOWN:
      ::PostMessage(::GetParent(m_hWnd), VideoWndClickedMessage(), 0, 0);
      return 0;
    case WM_VIDEO_DOWNMIC:
    case WM_VIDEO_MEDIASTATE:
      if (m_notify) ::PostMessage(m_notify, message, wParam, lParam);
      return 0;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

bool PaintLayeredPicture(HWND wnd, const std::function<void(HDC, int, int)>& draw) {
  CRect wr;
  ::GetWindowRect(wnd, &wr);
  if (wr.Width() <= 0 || wr.Height() <= 0) return false;
  HBITMAP bitmap = ::CreateDibSection32(wr.Width(), wr.Height());
  if (!bitmap) return false;
  CDC buffer;
  buffer.CreateCompatibleDC(nullptr);
  HGDIOBJ old = buffer.SelectObject(bitmap);
  draw(buffer.GetSafeHdc(), wr.Width(), wr.Height());
  const LONG_PTR style = ::GetWindowLongPtrW(wnd, GWL_EXSTYLE);
  if (!(style & WS_EX_LAYERED)) ::SetWindowLongPtrW(wnd, GWL_EXSTYLE, style | WS_EX_LAYERED);
  POINT dst{wr.left, wr.top};
  SIZE size{wr.Width(), wr.Height()};
  POINT src{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  HDC screen = ::GetDC(wnd);
  const BOOL drawn = ::UpdateLayeredWindow(wnd, screen, &dst, &size, buffer, &src, 0, &blend, ULW_ALPHA);
  ::ReleaseDC(wnd, screen);
  buffer.SelectObject(old);
  ::DeleteObject(bitmap);
  return drawn != FALSE;
}

// ---------------------------------------------------------------------------
// CVideoSoundWndEx

void CVideoSoundWndEx::SetLevels(const int* levels) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t i = 0; i < m_levels.size(); ++i) m_levels[i] = levels ? levels[i] : 0;
  }
  if (m_hWnd) Invalidate(FALSE);
}

MicLevelValues CVideoSoundWndEx::Levels() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_levels;
}

int CVideoSoundWndEx::BarHeight(int level, int height) {
  int v = level;
  if (v == 0 || v == 1) v = 20;
  v = std::min(v, 100);
  return std::max(v, 0) * height / 100;
}

LRESULT CVideoSoundWndEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return TRUE;
  if (message != WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  const MicLevelValues levels = Levels();
  if (!m_barsLoaded) {
    m_barsLoaded = true;
    m_bars = platform::Picture::FromFile(MediaSkinPath(L"pvideo/avsound.bmp"));
  }
  // Only the bars stay visible over the video: the window's region is cut to
  // this paint's bars, and nothing but the bars is painted. A key colour
  // filled under them showed as magenta wherever the region of this paint
  // lagged behind (taller bars before it, the meter shown again).
  HRGN bars = CreateRectRgn(0, 0, 0, 0);
  std::array<int, 10> heights{};
  for (int i = 0; i < 10; ++i) {
    const int h = BarHeight(levels[static_cast<size_t>(i)], rc.Height());
    heights[static_cast<size_t>(i)] = h;
    HRGN bar = CreateRectRgn(rc.left + 3 * i, rc.bottom - h, rc.left + 3 * i + 2, rc.bottom);
    CombineRgn(bars, bars, bar, RGN_OR);
    DeleteObject(bar);
  }
  SetWindowRgn(m_hWnd, bars, FALSE);
  platform::Graphics g(dc);
  for (int i = 0; i < 10; ++i) {
    const int h = heights[static_cast<size_t>(i)];
    if (h <= 0) continue;
    if (m_bars) {
      // The bitmap's rows at the same height, copied up from the bottom.
      const int bw = static_cast<int>(m_bars->GetWidth()), bh = static_cast<int>(m_bars->GetHeight());
      const int rows = std::min(h, bh);
      g.DrawImage(m_bars.get(), rc.left + 3 * i, rc.bottom - h, bw, h, 0, bh - rows, bw, rows);
    } else {
      dc.FillSolidRect(rc.left + 3 * i, rc.bottom - h, 2, h, RGB(60, 200, 80));
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// CVideoLayerWnd

namespace {
struct LayerButton {
  int fromRight;
  const wchar_t* picture;
};
constexpr LayerButton kLayerButtons[4] = {
    {88, L"PVideo/zoom.png"}, {66, nullptr}, {44, nullptr}, {22, L"PVideo/Photo.png"}};
}  // namespace

BOOL CVideoLayerWnd::Create(CWnd* parent, int width, int height) {
  if (!CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, nullptr, L"VideoLayerWnd", WS_POPUP, 0, 0, width, height,
                parent ? parent->GetSafeHwnd() : nullptr, 0)) {
    LOGGER_WRITE(LOG_LEVEL_ERROR, "Create VideoLayer Window fails!ErrorCode=%d", static_cast<int>(::GetLastError()));
    return FALSE;
  }
  for (int i = 0; i < 4; ++i) {
    CDuiPngButton& button = m_buttons[static_cast<size_t>(i)];
    button.SetHost(this);
    button.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 20, 20), this, static_cast<UINT>(i + 1));
    if (kLayerButtons[i].picture) button.SetImage(MediaSkinPath(kLayerButtons[i].picture), 4);
  }
  m_background = platform::Picture::FromFile(MediaSkinPath(L"PVideo/TransParentBg.png"));
  m_stale = true;
  if (width == -1 && m_background) width = static_cast<int>(m_background->GetWidth());
  MoveWindow(0, 0, width, height, FALSE);
  PlaceButtons();
  Redraw();
  return TRUE;
}

void CVideoLayerWnd::DrawBar(HDC dc, int width, int height) {
  if (m_background) {
    platform::Graphics g(dc);
    g.SetSmoothingMode(platform::SmoothingMode::AntiAlias);
    const int pw = static_cast<int>(m_background->GetWidth());
    g.DrawImage(m_background.get(), 0, 0, pw, height);
    if (pw < width) g.DrawImage(m_background.get(), pw, 0, pw, height);
  }
  // A layered window shows only its picture: every button in its state on top.
  for (CDuiPngButton& button : m_buttons)
    if (button.GetSafeHwnd() && (button.GetStyle() & WS_VISIBLE)) button.DrawImage(dc);
}

void CVideoLayerWnd::Redraw() {
  if (!m_hWnd) return;
  CRect wr;
  GetWindowRect(&wr);
  std::array<int, 4> states{};
  for (size_t i = 0; i < m_buttons.size(); ++i) states[i] = m_buttons[i].GetSafeHwnd() ? m_buttons[i].GetState() : -1;
  // The buttons ask again whenever they are painted, which the bar's own
  // drawing causes: only a change is drawn, so the two never chase each other.
  if (!m_stale && wr == m_drawnRect && states == m_drawnStates) return;
  if (m_layeredFailed) {
    m_stale = false;
    m_drawnRect = wr;
    m_drawnStates = states;
    Invalidate(FALSE);  // painted on the window's own DC from now on
    return;
  }
  if (!m_background) return;  // the layered picture needs the background
  if (wr.Width() <= 0 || wr.Height() <= 0) return;
  m_stale = false;
  m_drawnRect = wr;
  m_drawnStates = states;
  const bool drawn = PaintLayeredPicture(m_hWnd, [this](HDC dc, int w, int h) { DrawBar(dc, w, h); });
  if (!drawn) {
    // A bar the screen cannot layer keeps working as an ordinary popup.
    m_layeredFailed = true;
    LOGGER_WRITE(LOG_LEVEL_ERROR, "draw failed ,ErrorCode=%d", static_cast<int>(::GetLastError()));
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() & ~static_cast<DWORD>(WS_EX_LAYERED));
    m_stale = true;
    Invalidate(FALSE);
  }
}

CRect CVideoLayerWnd::NameArea() const {
  CRect rc;
  GetClientRect(&rc);
  return CRect(rc.left + 20, rc.top + 5, rc.right - 88 - 5, rc.bottom);
}

void CVideoLayerWnd::SetButtonImage(int id, const CString& path) {
  if (CDuiPngButton* b = Button(id); b && b->GetSafeHwnd()) {
    m_stale = true;
    b->SetImage(path, 1);  // asks the bar to draw again
    Redraw();
  }
}

void CVideoLayerWnd::SetButtonTip(int id, const CString& tip) {
  if (CDuiPngButton* b = Button(id); b && b->GetSafeHwnd()) b->SetToolTipText(tip);
}

void CVideoLayerWnd::PlaceButtons() {
  CRect rc;
  GetClientRect(&rc);
  for (int i = 0; i < 4; ++i)
    if (m_buttons[static_cast<size_t>(i)].GetSafeHwnd())
      m_buttons[static_cast<size_t>(i)].MoveWindow(rc.right - kLayerButtons[i].fromRight, (rc.Height() - 20) / 2, 20,
                                                   20, TRUE);
}

LRESULT CVideoLayerWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      PlaceButtons();
      m_stale = true;
      Redraw();
      break;
    case WM_DISPLAYCHANGE:
      m_stale = true;
      Redraw();
      break;
    case WM_MOUSEMOVE:
      m_hover = NameArea().PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      break;
    case WM_SETCURSOR: {
      CPoint pt;
      ::GetCursorPos(&pt);
      ScreenToClient(&pt);
      ::SetCursor(::LoadCursorW(nullptr, NameArea().PtInRect(pt) ? IDC_HAND : IDC_ARROW));
      return TRUE;
    }
    case WM_LBUTTONDOWN:
      if (m_owner && NameArea().PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))) {
        m_owner->SelectUser();
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      CPaintDC dc(this);
      if (m_layeredFailed) {  // else the layered picture stands and the paint only validates
        CRect rc;
        GetClientRect(&rc);
        dc.FillSolidRect(&rc, RGB(241, 248, 255));
        DrawBar(dc.GetSafeHdc(), rc.Width(), rc.Height());
      }
      return 0;
    }
    case WM_COMMAND:
      if (m_owner) {
        switch (LOWORD(wParam)) {
          case 1:
            m_owner->PopOutVideo();
            return 0;
          case 2:
            m_owner->ToggleVideo();
            return 0;
          case 3:
            m_owner->ToggleAudio();
            return 0;
          case 4:
            m_owner->TakeSnapshot();
            return 0;
          case 5:
            m_owner->ShowUserMenu();
            return 0;
          default:
            break;
        }
      }
      break;
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// CLogoAlphaWnd and CMyLocalVideoWnd

BOOL CLogoAlphaWnd::Create(CWnd* owner, const CString& picture) {
  // Without its picture there is nothing to show: no window at all rather
  // than an empty one at the picture's corner.
  m_picture = platform::Picture::FromFile(picture);
  if (!m_picture) {
    LOGGER_WARN(L"the video logo %s is missing", picture.GetString());
    return FALSE;
  }
  const int cx = static_cast<int>(m_picture->GetWidth()), cy = static_cast<int>(m_picture->GetHeight());
  // A layered tool window without a title: no taskbar entry, nothing for the
  // window manager to name, the picture's own transparency over the video.
  if (!CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, L"AlphaWnd", L"", WS_POPUP, 0, 0, cx, cy,
                owner ? owner->GetSafeHwnd() : nullptr, 0))
    return FALSE;
  UpdateLayered();
  return TRUE;
}

void CLogoAlphaWnd::UpdateLayered() {
  if (!m_hWnd || !m_picture || m_layeredFailed) return;
  CRect wr;
  GetWindowRect(&wr);
  if (wr == m_drawnRect) return;
  m_drawnRect = wr;
  const bool drawn = PaintLayeredPicture(m_hWnd, [this](HDC dc, int, int) {
    platform::Graphics g(dc);
    g.DrawImage(m_picture.get(), 0, 0);
  });
  if (!drawn) {
    m_layeredFailed = true;  // painted on the window's own DC from now on
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() & ~static_cast<DWORD>(WS_EX_LAYERED));
    Invalidate(FALSE);
  }
}

LRESULT CLogoAlphaWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return TRUE;
  if (message == WM_WINDOWPOSCHANGED || message == WM_SHOWWINDOW) {
    const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
    UpdateLayered();
    return r;
  }
  if (message != WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
  CPaintDC dc(this);
  if (m_picture && m_layeredFailed) {
    platform::Graphics g(dc);
    g.DrawImage(m_picture.get(), 0, 0);
  }
  return 0;
}

LRESULT CMyLocalVideoWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      // The camera's pictures are painted into the window's DC: white only
      // until the first one (painting it over them left a white box).
      CPaintDC dc(this);
#if __has_include(<platform/videosurface.h>)
      if (platform::VideoSurfaceFrameCount(m_hWnd) > 0) return 0;
#endif
      CRect rc;
      GetClientRect(&rc);
      dc.FillSolidRect(&rc, RGB(255, 255, 255));
      return 0;
    }
    case WM_LBUTTONDOWN:
      ::PostMessage(::GetParent(m_hWnd), MyVideoWndClickedMessage(), 0, 0);
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

}  // namespace media
