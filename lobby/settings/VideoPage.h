// The video page of the system settings ("视频设置"): the camera list, a
// live preview of the chosen camera, the camera stored for the rooms
// (userconfig.dat [Device] camera) and the stream preference (smooth or
// clear) handed to the lobby.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "BMPButton.h"
#include "ComBoxEx.h"
#include "Devices.h"
#include "proto/UserData.h"
#include "settings/CameraControlsDlg.h"
#include "settings/OptionList.h"
#include "settings/VCamCompanion.h"

inline constexpr UINT WM_SETTINGS_PREVIEWERROR = 0x400 + 164;

// Shows a camera's frames live; reports a failed start to its parent
// (WM_USER+164, 1) and a good one (0).
class CVideoPreview : public CWnd {
 public:
  ~CVideoPreview() override;
  // Starts the camera with the media library's id; false when it cannot be
  // opened. With no camera at all (device 0 and none listed) the user is told
  // so in a message box, and the page's error line stays as it was.
  bool Start(int device);
  static constexpr const wchar_t* kNoCameraText = L"没发现任何视频设备\r\n请确认视频设备已正确连接";
  void Stop();
  bool Running() const { return m_source != nullptr; }
  int Device() const { return m_device; }

 protected:
  void OnDestroy() override;

 private:
  std::unique_ptr<qnmedia::VideoSource> m_source;
  std::thread m_reader;
  int m_device = 0;
};

class CVideoPage : public CSettingsPage {
 public:
  static constexpr UINT kCameraListId = 4601;
  static constexpr UINT kQualityId = 4602;
  static constexpr UINT kPreviewId = 4603;
  static constexpr UINT kRefreshId = 4604;

  // The user's settings file and the lobby window, set when page 4 shows.
  void SetUserFile(const CString& file) { m_userFile = file; }
  void SetLobby(HWND lobby) { m_lobby = lobby; }
  // 1 smooth when both the lobby's send and receive modes are 1, else 0 clear.
  void ReadQuality(const SysConfig& settings);
  // Selects the stored camera and starts the preview.
  void LoadSettings();
  // OK and Apply.
  void SaveSettings();
  void FillCameras();

  CComBoxEx& Cameras() { return m_cameras; }
  CVideoPreview& Preview() { return m_preview; }
  VCamCompanion& Companions() { return m_companions; }
  CCameraControlsDlg& ControlsDialog() { return m_controlsDlg; }
  CBMPButton& QualityButton() { return m_quality; }
  int quality = 1;
  bool errorShown = false;
  static CRect QualityRect(int option) { return option == 0 ? CRect(34, 246, 150, 268) : CRect(34, 270, 150, 292); }

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void DrawPage(CDC& dc) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The media library's id of the list entry (-1 for none).
  int DeviceOf(int position) const;
  void SetQuality(int value);

  CComBoxEx m_cameras;
  CVideoPreview m_preview;
  CBMPButton m_refresh, m_quality;
  CBitmapEx m_check;
  std::map<int, qnmedia::DeviceEntry> m_devices;  // by list position
  CString m_userFile;
  HWND m_lobby = nullptr;
  VCamCompanion m_companions;
  CCameraControlsDlg m_controlsDlg;
};
