// A bitmap button that can show an animated picture instead of its strip.
// The owner loads the picture, sets animating and runs a window timer on
// the button; each tick steps the picture.
#pragma once

#include "BMPButton.h"
#include "GifImage.h"

class CGifButton : public CBMPButton {
 public:
  CGifButton();
  ~CGifButton() override;

  CGifImage* GetGifImage() { return m_pGif.get(); }
  void SetAnimating(BOOL animating) { m_bAnimating = animating; }
  BOOL IsAnimating() const { return m_bAnimating; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void Redraw() override;

 protected:
  void OnTimer(UINT_PTR id) override;

  std::unique_ptr<CGifImage> m_pGif;
  BOOL m_bAnimating = FALSE;
};
