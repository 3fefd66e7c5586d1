// A bitmap slider (the volume sliders): a track, its filled part up to the
// thumb and the thumb, drawn from three pictures, horizontal or vertical,
// with a value from 0 to the range that it posts to its parent while the
// user drags (WM_SLIDER_POS) and when the button is released
// (WM_SLIDER_END). The value math lives in SliderMath.h.
#pragma once

#include <platform/dc.h>
#include <platform/window.h>

#include "BitmapEx.h"

constexpr UINT WM_SLIDER_POS = WM_USER + 9423;
constexpr UINT WM_SLIDER_END = WM_USER + 9424;

class CSkinSlider : public CWnd {
 public:
  CSkinSlider();
  ~CSkinSlider() override;

  // Full file paths; FALSE unless all three pictures loaded (all three are
  // tried). The thumb extent follows the orientation as it stands now.
  BOOL SetBitmaps(LPCWSTR background, LPCWSTR filled, LPCWSTR thumb);
  int GetPos();
  void SetPos(int value);
  int GetTrackLength();

  int m_nThumbPos = 0;
  int m_nRange = 100;
  int m_nUnused1 = 0;
  int m_nUnused2 = 100;
  int m_nThumbExtent = 0;
  BOOL m_bEnabled = TRUE;
  BOOL m_bDragging = FALSE;
  BOOL m_bHorizontal = TRUE;
  CBitmapEx m_bmpBack;
  CBitmapEx m_bmpFilled;
  CBitmapEx m_bmpThumb;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 private:
  // The thumb follows a point while dragging; the parent hears WM_SLIDER_POS.
  void MoveThumb(CPoint point);
};
