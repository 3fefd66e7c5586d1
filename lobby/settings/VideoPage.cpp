/*
 * Lets the user pick a camera, watch it live and choose between a clear and a smooth stream.
 * FillCameras maps list positions to media ids; LoadSettings or a new choice then starts the
 * preview, whose own thread reads, converts and presents the frames. Start posts its outcome to
 * the page, where WindowProc turns it into the error line that DrawPage shows. A chosen camera is
 * stored once it has started, while the stream preference goes to the lobby at the click.
 */
#include "settings/VideoPage.h"
#include "MediaDevices.h"

#include <QImage>

#include <platform/profile.h>
#include <platform/videosurface.h>

#include "Codecs.h"
#include "UMessageBox.h"
#include "lobby/LobbyRouter.h"
#include "uiskin/Logger.h"

// ---- preview ----------------------------------------------------------------------------

CVideoPreview::~CVideoPreview() { Stop(); }

bool CVideoPreview::Start(int device) {
  Stop();
  // Device 0 with cameras present falls through: no source is opened and the page gets the error
  // message. With none present nothing is posted.
  if (device <= 0) {
    bool anyCamera = false;
    for (const qnmedia::DeviceEntry& entry : lobbymedia::Api().enumerateDevices()) anyCamera = anyCamera || entry.video;
    if (!anyCamera) {
      UMessageBox box(this);
      box.Show(kNoCameraText, L"Re9", MB_OK | MB_ICONINFORMATION);
      return false;
    }
  }
  m_device = device;
  m_source = device ? lobbymedia::Api().openVideoSource(device, 320, 240, 15) : nullptr;
  if (!m_source) {
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_SETTINGS_PREVIEWERROR, 0, 1);
    return false;
  }
  HWND surface = m_hWnd;
  // The thread gets the raw source pointer and the window handle by value and touches no members.
  // The source must outlive it, which Stop ensures by joining before the release.
  m_reader = std::thread([source = m_source.get(), surface] {
    qnmedia::I420Frame frame;
    std::uint64_t captured = 0;
    while (source->read(&frame, &captured)) {
      QImage picture(frame.width, frame.height, QImage::Format_RGB32);
      if (lobbymedia::Api().i420ToBgra(frame.data.data(), frame.width, frame.height, picture.bits(),
                                       static_cast<int>(picture.bytesPerLine()), frame.width, frame.height))
        platform::VideoSurfacePresent(surface, picture);
    }
  });
  if (CWnd* parent = GetParent()) parent->PostMessage(WM_SETTINGS_PREVIEWERROR, 0, 0);
  return true;
}

// The order matters: the reader's loop ends when read returns false, so the source is stopped
// first, then the thread is joined, and only then may the source be freed and the surface
// detached. Freeing it earlier would leave the thread with a dangling pointer.
void CVideoPreview::Stop() {
  if (m_source) m_source->stop();
  if (m_reader.joinable()) m_reader.join();
  m_source.reset();
  if (m_hWnd) platform::VideoSurfaceDetach(m_hWnd);
}

void CVideoPreview::OnDestroy() {
  Stop();
  CWnd::OnDestroy();
}

// ---- page -------------------------------------------------------------------------------

int CVideoPage::OnCreate(LPCREATESTRUCTW cs) {
  if (CSettingsPage::OnCreate(cs) == -1) return -1;
  SetKeyAreas({QualityRect(0), QualityRect(1)});
  m_cameras.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(CPoint(36, 215), CSize(150, 20)), this,
                   kCameraListId);
  m_cameras.SetArrowBitmap(L"controls/combox/default.bmp");
  m_preview.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(CPoint(82, 30), CSize(190, 142)), this, kPreviewId);
  m_refresh.Create(nullptr, L"刷  新", WS_CHILD | WS_VISIBLE, CRect(CPoint(190, 213), CSize(65, 23)), this, kRefreshId);
  m_quality.Create(nullptr, L"画质调节", WS_CHILD | WS_VISIBLE, CRect(CPoint(260, 213), CSize(65, 23)), this,
                   kQualityId);
  for (CBMPButton* b : {&m_refresh, &m_quality}) b->SetBitmap(L"Common/defaultButton.bmp", 4);
  LoadSkinPicture(m_check, L"checkFlower.bmp");
  FillCameras();
  return 0;
}

void CVideoPage::FillCameras() {
  m_cameras.ResetContent();
  m_devices.clear();
  for (const qnmedia::DeviceEntry& entry : lobbymedia::Api().enumerateDevices())
    if (entry.video) {
      // GetCount before AddString is the position the new entry will take: 0 for the first camera.
      // The list is created without CBS_SORT, so positions keep to this order.
      m_devices[m_cameras.GetCount()] = entry;
      m_cameras.AddString(CString(entry.name.c_str()));
      m_companions.AddCompanion(entry.name.c_str());
    }
  if (m_cameras.GetCount() > 0) m_cameras.SetCurSel(0);
  // The camera's own controls need a camera.
  m_quality.EnableWindow(m_cameras.GetCount() > 0 ? TRUE : FALSE);
}

int CVideoPage::DeviceOf(int position) const {
  const auto it = m_devices.find(position);
  return it == m_devices.end() ? -1 : it->second.id;
}

void CVideoPage::ReadQuality(const SysConfig& settings) {
  quality = settings.mediaSend == 1 && settings.mediaRecv == 1 ? 1 : 0;
}

void CVideoPage::LoadSettings() {
  wchar_t name[129] = {};
  if (!m_userFile.IsEmpty()) GetPrivateProfileStringW(L"Device", L"camera", L"", name, 129, m_userFile);
  m_cameras.EnableWindow(TRUE);
  // Used when no name is stored or the stored camera is not listed. An empty list gives -1, which
  // becomes 0 for Start.
  int device = DeviceOf(m_cameras.GetCurSel() >= 0 ? m_cameras.GetCurSel() : 0);
  if (name[0])
    for (int i = 0; i < m_cameras.GetCount(); ++i) {
      CString text;
      m_cameras.GetLBText(i, text);
      if (text == name) {
        m_cameras.SetCurSel(i);
        device = DeviceOf(i);
        break;
      }
    }
  Invalidate(FALSE);
  // Tried without any camera too: the preview then says there is none.
  if (!m_preview.Running()) m_preview.Start(device > 0 ? device : 0);
}

// The camera name is not written here; OnCommand stores it when the newly chosen camera starts.
void CVideoPage::SaveSettings() {
  if (!m_userFile.IsEmpty()) WritePrivateProfileStringW(L"Device", L"AutoDev", L"0", m_userFile);
}

// Takes effect at once, without OK or Apply. Value 1 posts lParam 1 in both messages, value 0
// posts 2. A click on the option already chosen posts nothing.
void CVideoPage::SetQuality(int value) {
  if (quality == value) return;
  quality = value;
  Invalidate(FALSE);
  if (m_lobby && ::IsWindow(m_lobby)) {
    ::PostMessage(m_lobby, lobbymsg::WM_LOBBY_SETMEDIA, 1, value == 1 ? 1 : 2);
    ::PostMessage(m_lobby, lobbymsg::WM_LOBBY_SETMEDIA, 2, value == 1 ? 1 : 2);
  }
}

void CVideoPage::OnLButtonDown(UINT flags, CPoint point) {
  if (QualityRect(0).PtInRect(point)) SetQuality(0);
  if (QualityRect(1).PtInRect(point)) SetQuality(1);
  CSettingsPage::OnLButtonDown(flags, point);
}

BOOL CVideoPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kRefreshId:
      FillCameras();
      return TRUE;
    case kQualityId:
      // The chosen camera's own controls, in place of its driver's pages.
      if (m_cameras.GetCurSel() >= 0) {
        const int device = DeviceOf(m_cameras.GetCurSel());
        if (device > 0) m_controlsDlg.ShowFor(device, this);
      }
      return TRUE;
    case kCameraListId:
      if (HIWORD(wParam) == CBN_SELCHANGE && m_cameras.GetCurSel() >= 0) {
        const int device = DeviceOf(m_cameras.GetCurSel());
        // The camera shown already: nothing changes, nothing is written.
        if (device <= 0 || (m_preview.Running() && device == m_preview.Device())) return TRUE;
        // SendMessage returns after the lobby has handled it, so the pointer into this local
        // string stays valid and the companion is asked for before the camera is opened.
        CString name;
        m_cameras.GetLBText(m_cameras.GetCurSel(), name);
        // A virtual camera gives pictures only while its companion program
        // runs: the lobby starts it (a listed camera's only) before the preview.
        if (m_lobby && ::IsWindow(m_lobby))
          ::SendMessage(m_lobby, lobbymsg::WM_LOBBY_VCAMCOMPANION, 0, reinterpret_cast<LPARAM>(name.GetString()));
        // A camera that fails to start is not stored; the name already in the file stays.
        if (m_preview.Start(device) && !m_userFile.IsEmpty())
          WritePrivateProfileStringW(L"Device", L"camera", name, m_userFile);
      }
      return TRUE;
    default:
      return CSettingsPage::OnCommand(wParam, lParam);
  }
}

LRESULT CVideoPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGS_PREVIEWERROR) {
    if (errorShown != (lParam == 1)) {
      errorShown = lParam == 1;
      Invalidate(FALSE);
    }
    return 0;
  }
  // Hiding the page releases the camera; LoadSettings starts it again since Running() is then
  // false.
  if (message == WM_SHOWWINDOW && !wParam) m_preview.Stop();
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

void CVideoPage::DrawPage(CDC& dc) {
  dc.SetTextColor(RGB(6, 32, 47));
  // Must match the rectangle m_preview is created with. The frame is one pixel larger on each
  // side, 81,29 to 273,173, so the child window does not cover it.
  const CRect preview(CPoint(82, 30), CSize(190, 142));
  CRect frame = preview;
  frame.InflateRect(1, 1);
  dc.Draw3dRect(&frame, RGB(64, 154, 190), RGB(64, 154, 190));
  dc.TextOut(36, 215 - 20, L"请选择您的视频设备");
  if (errorShown)
    dc.TextOut(preview.left - 60, preview.bottom + 10, L"启动摄像头失败！请检查驱动程序或者其他应用程序正占用此设备。");
  const wchar_t* labels[2] = {L"优先保证画面清晰", L"优先保证视频流畅"};
  for (int option = 0; option < 2; ++option) {
    const CRect r = QualityRect(option);
    // The picture holds two 22-pixel cells side by side; the one at x 22 marks the chosen option.
    m_check.DrawTransparent(&dc, r.left, r.top, 22, 22, option == quality ? 22 : 0);
    dc.TextOut(r.left + 22, r.top + 5, labels[option]);
  }
}
