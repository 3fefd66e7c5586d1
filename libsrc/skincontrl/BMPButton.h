// The most used button: draws a skin strip of 4 frames (normal, hover,
// pressed, disabled) or 2 frames (normal, selected), with its text centred
// over it. A selected button shows frame 1.
#pragma once

#include "BitmapEx.h"
#include "ButtonEx.h"

class CBMPButton : public CButtonEx {
 public:
  CBMPButton();
  ~CBMPButton() override;

  // path: relative to the skin folder, or complete. TRUE.
  BOOL SetBitmap(LPCWSTR path, int frames = 4);
  void SetSelected(BOOL selected);
  BOOL IsSelected() const { return m_bSelected; }
  int GetFrameCount() const { return m_nFrames; }
  CSize GetStripSize() const { return CSize(m_nWidth, m_nHeight); }
  // The x offset of the frame drawn for a state (also for tests).
  static int FrameOffset(int frames, int stripWidth, BOOL selected, int state);

  void DrawItem(LPDRAWITEMSTRUCT dis) override;

 protected:
  void OnDestroy() override;
  void FreeStrip();
  void DrawText(CDC* dc, const CRect& rect);

  CBitmapEx* m_pBitmap = nullptr;
  int m_nFrames = 4;
  int m_nWidth = 0;
  int m_nHeight = 0;

 public:
  // Set by the owner (call Redraw after changing it directly).
  BOOL m_bSelected = FALSE;
};
