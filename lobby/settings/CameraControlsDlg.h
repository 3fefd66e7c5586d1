// The camera's own controls ("画质调节" of the video page): one slider per
// control the camera offers (brightness, contrast, ... as its driver names
// them), applied to the camera as they move; "默认" puts them back to the
// driver's defaults and "确定" closes the window. In place of the capture
// driver's property pages.
#pragma once

#include <memory>
#include <vector>

#include <platform/window.h>

#include "BMPButton.h"
#include "Devices.h"
#include "SkinSlider.h"

class CCameraControlsDlg : public CDialog {
 public:
  static constexpr UINT kDefaultsId = 4701;
  static constexpr UINT kCloseId = IDOK;
  static constexpr UINT kFirstSliderId = 4710;

  // Shows the controls of a camera (the media library's id), owned by `owner`;
  // false when the camera has none (nothing is shown then).
  bool ShowFor(int device, CWnd* owner);
  int Device() const { return m_device; }
  const std::vector<qnmedia::CameraControl>& Controls() const { return m_controls; }
  CSkinSlider* Slider(size_t index) { return index < m_sliders.size() ? m_sliders[index].get() : nullptr; }
  // The control's value at a slider position (in the driver's steps).
  int ValueAt(size_t index, int position) const;

 protected:
  BOOL OnInitDialog() override;
  CSize InitialSize() const override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnCancel() override { ShowWindow(SW_HIDE); }
  void OnOK() override { ShowWindow(SW_HIDE); }

 private:
  void Build();
  void Apply(size_t index, int value);
  void Paint();

  int m_device = 0;
  std::vector<qnmedia::CameraControl> m_controls;
  std::vector<std::unique_ptr<CSkinSlider>> m_sliders;
  CBMPButton m_defaults, m_close;
};
