/*
 * Builds one slider row for each control a camera reports and writes slider moves to that camera.
 * ShowFor fetches the controls, creates the window if needed and has Build lay out the rows. A
 * slider notice goes through WindowProc to ValueAt, which turns the position into a control value,
 * and on to Apply, which sets it on the camera. m_controls and m_sliders run in parallel: index i
 * means the same control in both, and the slider's id is kFirstSliderId + i.
 */
#include "settings/CameraControlsDlg.h"
#include "MediaDevices.h"

#include <platform/dc.h>

#include "settings/MixerPages.h"
#include "uiskin/Logger.h"

namespace {

constexpr int kRowHeight = 30;
constexpr int kTop = 12;
constexpr int kLabelWidth = 110;
constexpr int kSliderWidth = 180;
constexpr int kDialogWidth = 380;

// Three rows give 12 + 3 * 30 + 48 = 150; the last 48 make room for the two buttons.
int RowsHeight(size_t rows) { return kTop + static_cast<int>(rows) * kRowHeight + 48; }

}  // namespace

CSize CCameraControlsDlg::InitialSize() const { return CSize(kDialogWidth, RowsHeight(m_controls.size())); }

bool CCameraControlsDlg::ShowFor(int device, CWnd* owner) {
  std::vector<qnmedia::CameraControl> controls = lobbymedia::Api().cameraControls(device);
  // Leaves before anything is stored, so a window already open keeps its device and rows.
  if (controls.empty()) return false;
  m_device = device;
  // Must be stored before Create, because InitialSize takes the height from the number of
  // controls.
  m_controls = std::move(controls);
  // The window is created once and only hidden on closing, so later calls go straight to Build.
  // Create has to come first, as Build places the buttons made in OnInitDialog.
  if (!m_hWnd && !Create(2007, owner)) return false;
  Build();
  SetWindowText(L"Property Sheet");
  ShowWindow(SW_SHOW);
  return true;
}

BOOL CCameraControlsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_defaults.Create(nullptr, L"默认", WS_CHILD | WS_VISIBLE, CRect(0, 0, 65, 23), this, kDefaultsId);
  m_defaults.SetBitmap(L"Common/defaultButton.bmp", 4);
  // The window has no caption of its own: its own button closes it.
  m_close.Create(nullptr, L"确定", WS_CHILD | WS_VISIBLE, CRect(0, 0, 65, 23), this, kCloseId);
  m_close.SetBitmap(L"Common/defaultButton.bmp", 4);
  return TRUE;
}

void CCameraControlsDlg::Build() {
  // The old windows go before their objects are dropped, and the new sliders use the same ids
  // again.
  for (auto& slider : m_sliders)
    if (slider->GetSafeHwnd()) slider->DestroyWindow();
  m_sliders.clear();
  for (size_t i = 0; i < m_controls.size(); ++i) {
    const qnmedia::CameraControl& c = m_controls[i];
    // Held by pointer, so the slider object stays at its address when the vector grows.
    auto slider = std::make_unique<CSkinSlider>();
    const CRect rect(CPoint(kLabelWidth + 20, kTop + static_cast<int>(i) * kRowHeight + 4), CSize(kSliderWidth, 16));
    CreateSettingsSlider(*slider, this, rect, kFirstSliderId + static_cast<UINT>(i));
    // Slider positions start at 0 whatever the control's minimum: a control from -64 to 64 with
    // value 0 gets range 128 and position 64.
    slider->m_nRange = c.maximum - c.minimum;
    slider->SetPos(c.value - c.minimum);
    m_sliders.push_back(std::move(slider));
  }
  const int height = RowsHeight(m_controls.size());
  SetWindowPos(nullptr, 0, 0, kDialogWidth, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The buttons are placed from the right edge: this one at 380 - 130 - 24 = 226, ending at 291,
  // and the next at 299, a gap of 8.
  m_defaults.MoveWindow(kDialogWidth - 2 * 65 - 16 - 8, height - 23 - 12, 65, 23, TRUE);
  m_close.MoveWindow(kDialogWidth - 65 - 16, height - 23 - 12, 65, 23, TRUE);
  Invalidate(FALSE);
}

int CCameraControlsDlg::ValueAt(size_t index, int position) const {
  if (index >= m_controls.size()) return 0;
  const qnmedia::CameraControl& c = m_controls[index];
  // Rounded to the nearest step, then held to the maximum. With minimum 0, maximum 100 and step 8,
  // position 13 gives (13 + 4) / 8 * 8 = 16, and position 100 gives 104, cut to 100.
  int value = c.minimum + position;
  // Steps of the driver's own size.
  if (c.step > 1) value = c.minimum + (value - c.minimum + c.step / 2) / c.step * c.step;
  return std::min(value, c.maximum);
}

void CCameraControlsDlg::Apply(size_t index, int value) {
  if (index >= m_controls.size()) return;
  // Moving and releasing the slider both end up here, so a repeated value must not be sent to the
  // camera again.
  if (value == m_controls[index].value) return;
  // The stored value changes only when the camera accepts the new one, so the painted number is
  // the last value accepted or reported.
  if (lobbymedia::Api().setCameraControl(m_device, m_controls[index].id, value))
    m_controls[index].value = value;
  else
    LOGGER_WARN("camera %d refused control %u = %d", m_device, m_controls[index].id, value);
  Invalidate(FALSE);
}

BOOL CCameraControlsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kDefaultsId) {
    for (size_t i = 0; i < m_controls.size(); ++i) {
      // SetPos takes a position and Apply a value, hence the minimum is subtracted only here.
      m_sliders[i]->SetPos(m_controls[i].defaultValue - m_controls[i].minimum);
      Apply(i, m_controls[i].defaultValue);
    }
    return TRUE;
  }
  // The close button's id is IDOK, so it is left to CDialog, which calls OnOK, and that hides the
  // window.
  return CDialog::OnCommand(wParam, lParam);
}

void CCameraControlsDlg::Paint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(227, 237, 247));
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(RGB(6, 32, 47));
  for (size_t i = 0; i < m_controls.size(); ++i) {
    const int y = kTop + static_cast<int>(i) * kRowHeight;
    CRect label(12, y, 12 + kLabelWidth, y + 24);
    dc.DrawText(CString(m_controls[i].name.c_str()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    CString value;
    value.Format(L"%d", m_controls[i].value);
    // Starts at 110 + 30 + 180 = 320, which is 10 past the slider's right end at 310.
    CRect number(kLabelWidth + 30 + kSliderWidth, y, rc.right - 8, y + 24);
    dc.DrawText(value, &number, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
}

LRESULT CCameraControlsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SLIDER_POS:
    case WM_SLIDER_END: {
      const UINT id = static_cast<UINT>(wParam);
      // The slider's position comes with its notice.
      if (id >= kFirstSliderId && id < kFirstSliderId + m_sliders.size())
        Apply(id - kFirstSliderId, ValueAt(id - kFirstSliderId, static_cast<int>(lParam)));
      return 0;
    }
    // Paint fills the whole client area itself; erasing first would only add flicker.
    case WM_ERASEBKGND:
      return TRUE;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}
