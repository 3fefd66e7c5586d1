// A button that flips between an "on" and an "off" strip at each release
// and tells its parent when the mouse enters, hovers, presses and leaves.
#pragma once

#include "BMPButton.h"

constexpr UINT WM_SWITCH_ENTER = WM_USER + 344;
constexpr UINT WM_SWITCH_LEAVE = WM_USER + 345;
constexpr UINT WM_SWITCH_DOWN = WM_USER + 356;
constexpr UINT WM_SWITCH_HOVER = WM_USER + 357;

class CSwitchButton : public CBMPButton {
 public:
  CSwitchButton();
  ~CSwitchButton() override;

  // onPath like CBMPButton::SetBitmap (4 frames); offPath taken as given.
  // TRUE when the off image loaded.
  BOOL SetBitmaps(LPCWSTR onPath, LPCWSTR offPath);
  void SetOn(BOOL on);
  BOOL IsOn() const { return m_bOn; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnMouseLeave() override;
  void NotifyParent(UINT message);

  BOOL m_bOn = TRUE;
  CBitmapEx m_bmpOff;
  BOOL m_bTracking = FALSE;
};
