// A progress bar drawn from a background image and a fill image: 2-pixel
// caps at both ends, the middle stretched; the fill runs over the position
// in percent (0 to 100), its right cap only at 100. Every block, caps too,
// leaves out the skin's key colour (the pictures' rounded corners), through
// the drawing layer's keyed blit; what lies under the bar shows there.
#pragma once

#include <platform/window.h>

#include "BitmapEx.h"

namespace progress {
// Width of the fill's middle block for a bar W wide at a position in percent.
inline int FillLength(int width, int position) { return (width - 4) * position / 100; }
inline bool DrawsRightCap(int position) { return position > 99; }
// Width of the block of the fill image that covers a fill `length` wide:
// the block itself, unscaled, when the image reaches that far; otherwise
// the image's whole middle (between its 2-pixel caps), stretched, so that
// a short fill image never leaves a band of nothing after its end.
inline int FillSourceWidth(int imageWidth, int length) { return 2 + length <= imageWidth ? length : imageWidth - 4; }
}  // namespace progress

class CBmpProgressCtrl : public CWnd {
 public:
  using AfterPaint = void (*)(int position, const void* argument);

  CBmpProgressCtrl();
  ~CBmpProgressCtrl() override;

  // Full paths; the bar keeps its width and takes the background's height.
  BOOL SetBitmaps(LPCWSTR fillPath, LPCWSTR backgroundPath);

  CBitmapEx m_bmpBack;
  CBitmapEx m_bmpFill;
  int m_nPos = 0;
  AfterPaint m_pfnAfterPaint = nullptr;
  const void* m_pAfterPaintArg = nullptr;

 protected:
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
};
