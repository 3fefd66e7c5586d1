/*
 * Hosts a mix page and a voice page in one room-owned dialog and passes volume news between the
 * mixer and the room. OnInitDialog makes the controls and pages, lets m_mixer fill the pages,
 * reports the volumes to the room and shows the first tab. After that WindowProc sees each message
 * first; what it does not finish goes to m_mixer and then to CDialog. OK, Cancel and closing just
 * hide the window, which lives until the destructor.
 */
#include "GlueMediaDlg.h"

#include "MediaDefs.h"
#include "VideoSurface.h"

#include <audio/AudioConfig.h>
#include <core/AppConfig.h>
#include <platform/dc.h>

namespace glue {

CMediaDlg::~CMediaDlg() {
  // Destroyed here, while the pages, buttons and this class's WindowProc still exist, because the
  // window sends its last messages during the call.
  if (m_hWnd) DestroyWindow();
}

bool CMediaDlg::CreateHidden() { return media::CreateHiddenRoomDialog(*this, m_room); }

BOOL CMediaDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_mixTab.Create(nullptr, GetAppString(10437), WS_CHILD | WS_VISIBLE, CRect(4, 32, 50, 55), this, kMixTabId);
  m_voiceTab.Create(nullptr, GetAppString(10438), WS_CHILD | WS_VISIBLE, CRect(50, 32, 96, 55), this, kVoiceTabId);
  m_ok.Create(nullptr, GetAppString(10048), WS_CHILD | WS_VISIBLE, CRect(245, 364, 310, 387), this, kOkId);
  m_cancel.Create(nullptr, GetAppString(10049), WS_CHILD | WS_VISIBLE, CRect(320, 364, 385, 387), this, kCancelId);
  for (CBMPButton* b : {&m_ok, &m_cancel}) b->SetBitmap(L"Common/defaultButton.bmp", 4);
  m_sound.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(2, 55, 398, 358), this, kMixPageId);
  m_voice.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(2, 55, 398, 358), this, kVoicePageId);
  SetWindowText(GetAppString(10440));
  // Opens the mixers on the first devices and fills both pages from them.
  m_mixer.Fill();
  AnnounceVolumes();
  // m_tab is 0 at the first run, so this call happens and hides the voice page, which was created
  // visible over the same rectangle as the mix page.
  if (m_tab != 1) ShowTab(1);
  // Posted, so Layout runs after this function has returned; it uses fixed positions and ignores
  // the zero size.
  PostMessage(WM_SIZE, 0, 0);
  return TRUE;
}

// Posts four items to the room, with the item number in wParam and its value in lParam. Item 3 is
// sent as 0 without asking the mixer, while item 4 is 1 when the master line is muted. It reads
// the open mixers, so it must follow m_mixer.Fill().
void CMediaDlg::AnnounceVolumes() {
  if (!m_room) return;
  CAudioConfig* mixer = Singleton<CAudioConfig>::Instance();
  // The microphone's volume: the playback mixer's microphone line where the
  // device has one, else the recording device's own (a sound server's source).
  const int mic = mixer->GetLineId(2, kMixerMicrophone) != -1 ? mixer->GetLineVolume(kMixerMicrophone)
                                                              : mixer->GetSrcLineVolume(kMixerMicrophone);
  const int speaker = mixer->GetLineVolume(kMixerDestination);
  const int speakerMuted = mixer->GetLineMute(kMixerDestination) ? 1 : 0;
  ::PostMessage(m_room, media::WM_ROOM_MEDIAOPTION, 1, mic);
  ::PostMessage(m_room, media::WM_ROOM_MEDIAOPTION, 2, speaker);
  ::PostMessage(m_room, media::WM_ROOM_MEDIAOPTION, 3, 0);
  ::PostMessage(m_room, media::WM_ROOM_MEDIAOPTION, 4, speakerMuted);
}

// Hides both pages before showing one, so they never overlap. A value other than 1 shows the voice
// page, and m_tab keeps the number as given.
void CMediaDlg::ShowTab(int tab) {
  m_tab = tab;
  m_sound.ShowWindow(SW_HIDE);
  m_voice.ShowWindow(SW_HIDE);
  (tab == 1 ? static_cast<CWnd&>(m_sound) : static_cast<CWnd&>(m_voice)).ShowWindow(SW_SHOW);
}

// Hides the dialog instead of ending it, so the room can show it again, and goes back to the mix
// tab for the next opening. Cancel does the same: neither rolls back a change already applied.
void CMediaDlg::OnOK() {
  ShowWindow(SW_HIDE);
  ShowTab(1);
}

void CMediaDlg::OnCancel() {
  ShowWindow(SW_HIDE);
  ShowTab(1);
}

BOOL CMediaDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kMixTabId:
      if (m_tab != 1) ShowTab(1);
      return TRUE;
    case kVoiceTabId:
      if (m_tab != 2) ShowTab(2);
      return TRUE;
    case kOkId:
      OnOK();
      return TRUE;
    case kCancelId:
      OnCancel();
      return TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

// Repeats the creation rectangles as position and size: the mix tab's 4..50 by 32..55 becomes 46
// by 23. Change both places together. The handle checks are needed because WM_SIZE can arrive
// before OnInitDialog has made the controls.
void CMediaDlg::Layout() {
  if (m_mixTab.GetSafeHwnd()) m_mixTab.MoveWindow(4, 32, 46, 23, TRUE);
  if (m_voiceTab.GetSafeHwnd()) m_voiceTab.MoveWindow(50, 32, 46, 23, TRUE);
  if (m_ok.GetSafeHwnd()) m_ok.MoveWindow(245, 364, 65, 23, TRUE);
  if (m_cancel.GetSafeHwnd()) m_cancel.MoveWindow(320, 364, 65, 23, TRUE);
  for (CWnd* page : {static_cast<CWnd*>(&m_sound), static_cast<CWnd*>(&m_voice)})
    if (page->GetSafeHwnd()) page->MoveWindow(2, 55, 396, 303, TRUE);
}

void CMediaDlg::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(227, 237, 247));
  // The bands above the pages and under them, round the tabs and the buttons.
  dc.FillSolidRect(2, 32, rc.Width() - 4, 23, RGB(214, 228, 245));
  // The pages end at 55 + 303 = 358, where this band starts; it runs to 388 and so holds the
  // buttons at 364 to 387.
  dc.FillSolidRect(2, 358, rc.Width() - 4, 30, RGB(214, 228, 245));
}

LRESULT CMediaDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      break;
    case WM_ERASEBKGND:
      // Claims the erasing as done, since Paint fills the whole client area itself; erasing first
      // would flicker.
      return TRUE;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CLOSE:
      OnCancel();
      return 0;
    case WM_SHOWWINDOW:
      // wParam is zero when the window is being hidden, and then there is nothing to bring up to
      // date.
      if (wParam) m_mixer.ShowLines();
      break;
    case WM_SETTINGS_VOLUME:
      // Master and playback-microphone changes reach the room's bars first.
      if ((wParam == kSettingsLineMaster || wParam == kSettingsLinePlaybackMic) && m_room)
        ::PostMessage(m_room, media::WM_ROOM_MEDIAOPTION, wParam == kSettingsLineMaster ? 2 : 1, lParam);
      // The message still goes on to m_mixer below; the room has only been told of it.
      break;
    case WM_SETTINGS_DEVICE:
      // A device chosen: the playback (0) or recording (1) mixer reopens on it.
      if (wParam > 1) return 87;
      // OpenMixer numbers the mixers the other way round from the message: playback 0 becomes 2
      // and recording 1 stays 1.
      Singleton<CAudioConfig>::Instance()->OpenMixer(wParam == 0 ? 2 : 1, static_cast<int>(lParam));
      return 0;
    default:
      break;
  }
  // When the host reports the message as handled, its result is final and CDialog does not see it.
  if (LRESULT result = 0; m_mixer.Handle(message, wParam, lParam, &result)) return result;
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace glue
