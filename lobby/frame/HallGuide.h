// The lobby's first-use guide: the main frame darkened, the room list's
// callout beside the lobby and a close button. It shows its picture for a
// step, moves on once after 3 s or a click, and closes on the step after
// that or on its close button.
#pragma once

#include "AlphaWnd.h"
#include "ScreenVeil.h"

class CLobbyHallGuide : public CAlphaWnd {
 public:
  static constexpr int kFirstStep = 10;
  static constexpr UINT kStepTimer = 100;

  // Covers `area` (screen coordinates); the callout's place is `lobby` (the
  // lobby window's screen rectangle) moved down by 145 pixels. False when
  // the window could not be made.
  BOOL ShowOver(CWnd* parent, const CRect& area, const CRect& lobby);
  int Step() const { return m_step; }
  // The close button in the overlay's own coordinates.
  const CRect& CloseRect() const { return m_closeRect; }
  // The next step: from the first the second, from any other closed.
  void NextStep();

 protected:
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnTimer(UINT_PTR id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  // Escape (held for the guide while it shows over the frame) closes it as
  // its close button does.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnDrawLayer(CDC* buffer, HBITMAP bufferBitmap) override;

 private:
  int m_step = kFirstStep;
  // The darkening over the main frame, which shows the lobby under it where
  // the screen does not compose as well.
  CScreenVeil m_veil;
  CRect m_highlight;  // overlay coordinates
  CRect m_closeRect;
};
