/*
 * Builds and runs the bar of microphone and sound controls, and the small slider panels on it.
 * User input leaves it as posted messages: a slider move becomes WM_ROOM_VOLUME, a switch
 * WM_ROOM_MEDIASWITCH, and a settings button a command to the main window, so the bar sets no
 * mixer itself. State comes back as WM_ROOM_MEDIAOPTION, which moves the sliders and switches.
 * SetKind has to run before the window is created, since FullBar() decides there which children
 * exist and Layout() relies on the same answer later.
 */
#include "OptionWnd.h"

#include "MediaDefs.h"
#include "RoomMedia.h"
#include "VideoSurface.h"

#include <core/AppConfig.h>
#include <platform/dc.h>

namespace media {

// ---------------------------------------------------------------------------
// CVoicePanel

BOOL CVoicePanel::OnInitDialog() {
  CDialog::OnInitDialog();
  const CString folder = MediaSkinPath(L"VoicePanel/");
  const bool horizontal = m_mode == 2 || m_mode == 3;
  // A horizontal slider fills its 43 by 12 panel. The vertical one sits at (6, 10) with 12 by 69,
  // which leaves equal margins in the 24 by 89 panel: 6 + 12 + 6 and 10 + 69 + 10.
  m_slider.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, horizontal ? 0 : 6, horizontal ? 0 : 10,
                    horizontal ? 43 : 12, horizontal ? 12 : 69, m_hWnd, 1);
  if (horizontal)
    m_slider.SetBitmaps(folder + L"SliderBack2.bmp", folder + L"SliderFocus2.bmp", folder + L"SliderBlod.bmp");
  else
    m_slider.SetBitmaps(folder + L"SliderBack.bmp", folder + L"SliderFocus.bmp", folder + L"SliderBlod.bmp");
  return TRUE;
}

LRESULT CVoicePanel::OnSliderPosition(int position) {
  if (position > 100 || !m_room) return 1;
  if (m_mode > 3) return 0;
  ::PostMessage(m_room, WM_ROOM_VOLUME, (m_mode == 1 || m_mode == 3) ? 2 : 0, position);
  return 0;
}

LRESULT CVoicePanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SLIDER_POS || message == WM_SLIDER_POS + 1) return OnSliderPosition(static_cast<int>(lParam));
  if (message == WM_MOUSEMOVE) {
    // Windows sends WM_MOUSELEAVE once per request, so each mouse move asks for it again.
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&track);
  } else if (message == WM_MOUSELEAVE) {
    POINT p{};
    GetCursorPos(&p);
    HWND under = WindowFromPoint(p);
    // Moving onto the panel's own slider also counts as leaving the panel. The slider's parent is
    // this window, so the owner hears nothing until the pointer is really outside.
    if (!under || ::GetParent(under) != m_hWnd) {
      HWND owner = ::GetParent(m_hWnd);
      if (owner) ::PostMessage(owner, WM_SWITCH_LEAVE, 0, reinterpret_cast<LPARAM>(m_hWnd));
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------
// COptionWnd

int COptionWnd::OnCreate() {
  const CSize size = MicButtonSize();
  m_micButton.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, size.cx, size.cy), this, 1401);
  // Needs the button made just above: without a window SetWaitState stores the state but sets no
  // picture.
  SetWaitState(1);
  if (FullBar()) {
    m_playerSettings.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 60, 20), this, 1406);
    m_playerSettings.SetBitmap(MediaSkinPath(L"nobilityTool/PSettings.bmp"), 4);
    m_videoSettings.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 60, 20), this, 1407);
    m_videoSettings.SetBitmap(MediaSkinPath(L"nobilityTool/VSettings.bmp"), 4);
    m_soundSwitch.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 15, 15), this, 1408);
    m_soundSwitch.SetBitmaps(MediaSkinPath(L"nobilityTool/sound_open.bmp"),
                             MediaSkinPath(L"nobilityTool/sound_closed.bmp"));
    m_micSwitch.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 15, 15), this, 1409);
    m_micSwitch.SetBitmaps(MediaSkinPath(L"nobilityTool/mic_open.bmp"), MediaSkinPath(L"nobilityTool/mic_closed.bmp"));
    for (CVoicePanel* panel : {&m_speakerPanel, &m_micPanel}) {
      panel->SetRoomWindow(m_room);
      panel->Create(this);
      panel->ShowWindow(SW_SHOW);
    }
  }
  ::PostMessage(m_hWnd, WM_SIZE, 0, 0);
  return 0;
}

void COptionWnd::SetRoom(RoomMedia* media, HWND room) {
  m_media = media;
  m_room = room;
  m_speakerPanel.SetRoomWindow(room);
  m_micPanel.SetRoomWindow(room);
}

void COptionWnd::Layout() {
  CRect r;
  GetClientRect(&r);
  const CSize b = MicButtonSize();
  // 136 is what stands right of the button: a gap of 6, then two columns 70 apart, the last 60
  // wide. A full bar 300 wide gives (300 - 102 - 136) / 2 = 31, shifted to 27; the columns then
  // start at 135 and 205.
  int x = (r.Width() - b.cx - 136) / 2;
  if (x > 3) x -= 4;
  const int top = FullBar() ? r.bottom - b.cy - 11 : r.top;
  if (m_micButton.GetSafeHwnd()) m_micButton.MoveWindow(x, top + 3, b.cx, b.cy, TRUE);
  x += b.cx + 6;
  // The other kinds have the microphone button alone; OnCreate made none of the controls moved
  // below.
  if (!FullBar()) return;
  m_micSwitch.MoveWindow(x, top, 15, 15, TRUE);
  m_micPanel.MoveWindow(x + 15 + 3, top + 3, 43, 12, TRUE);
  m_videoSettings.MoveWindow(x, top + 17, 60, 20, TRUE);
  m_soundSwitch.MoveWindow(x + 70, top, 15, 15, TRUE);
  m_speakerPanel.MoveWindow(x + 70 + 15 + 3, top + 3, 43, 12, TRUE);
  m_playerSettings.MoveWindow(x + 70, top + 17, 60, 20, TRUE);
}

void COptionWnd::SetWaitState(int showWait) {
  // Stored inverted: showWait 1 gives state 0, where a click on the button opens the microphone
  // menu, and showWait 0 gives state 1, where a click posts the leaving action.
  m_waitState = showWait ? 0 : 1;
  if (!m_micButton.GetSafeHwnd()) return;
  const wchar_t* picture = showWait ? (FullBar() ? L"OptionDlg/WaitMike2.bmp" : L"OptionDlg/WaitMike.bmp")
                                    : (FullBar() ? L"OptionDlg/DownMike2.bmp" : L"OptionDlg/DownMike.bmp");
  m_micButton.SetBitmap(MediaSkinPath(picture), 4);
  m_micButton.Invalidate(FALSE);
}

LRESULT COptionWnd::OnMediaOption(int item, int value) {
  if (value >= 101) return 1;
  switch (item) {
    case 1:
      m_micVolume = value;
      if (m_micPanel.GetSafeHwnd()) m_micPanel.Slider().SetPos(value);
      break;
    case 2:
      m_speakerVolume = value;
      if (m_speakerPanel.GetSafeHwnd()) m_speakerPanel.Slider().SetPos(value);
      break;
    case 3:
      // The value is a mute flag, the opposite of the switch's own state. Value 1 with the switch
      // on turns it off, value 0 with it off turns it on, and a switch that already agrees is left
      // alone.
      if (m_micSwitch.GetSafeHwnd() && value == (m_micSwitch.IsOn() ? 1 : 0)) m_micSwitch.SetOn(!m_micSwitch.IsOn());
      break;
    case 4:
      if (m_soundSwitch.GetSafeHwnd() && value == (m_soundSwitch.IsOn() ? 1 : 0))
        m_soundSwitch.SetOn(!m_soundSwitch.IsOn());
      break;
    default:
      break;
  }
  return 0;
}

void COptionWnd::OnCommand(UINT id) {
  if (!m_room || !::IsWindow(m_room)) return;
  switch (id) {
    case 1401:
      // Off the microphone: the microphone menu; queued or on one: the room
      // leaves the queue or takes the user off.
      if (m_waitState == 0 && m_media)
        m_media->ShowMicMenu();
      else
        ::PostMessage(m_room, WM_ROOM_MICACTION, 0, 0);
      break;
    case 1402:
      if (m_media) m_media->ShowMicMenu();
      break;
    case 1406:
    case 1407:
      // The application's main window is the room's top-level ancestor.
      {
        HWND main = m_room;
        while (HWND parent = ::GetParent(main)) main = parent;
        ::PostMessage(main, WM_MAINFRAME_LOBBYCOMMAND, id == 1406 ? 1 : 2, 0);
      }
      break;
    case 1408:
      ::PostMessage(m_room, WM_ROOM_MEDIASWITCH, 0, m_soundSwitch.IsOn() ? 0 : 1);
      break;
    // The microphone has a line on both mixers, 2 for playback and 1 for recording, and the two
    // are muted or opened together.
    case 1409:
      ::PostMessage(m_room, WM_ROOM_MEDIASWITCH, 2, m_micSwitch.IsOn() ? 0 : 1);
      ::PostMessage(m_room, WM_ROOM_MEDIASWITCH, 1, m_micSwitch.IsOn() ? 0 : 1);
      break;
    default:
      break;
  }
}

LRESULT COptionWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_SIZE:
      Layout();
      break;
    // WM_PAINT fills the whole client area itself, so erasing first would just flicker.
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT: {
      CPaintDC dc(this);
      CRect rc;
      GetClientRect(&rc);
      dc.FillSolidRect(&rc, FullBar() ? RGB(255, 255, 255) : RGB(238, 245, 255));
      return 0;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_ROOM_MEDIAOPTION:
      return OnMediaOption(static_cast<int>(wParam), static_cast<int>(lParam));
    default:
      break;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

}  // namespace media
