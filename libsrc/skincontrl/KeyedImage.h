// Skin images drawn with their key colour left out, made once and kept:
// the block of the bitmap, stretched to the size it is drawn at (nearest
// pixel, as the keyed blit stretches), with every key pixel transparent.
// Drawing one is a single blend, where the keyed blit builds a mask and
// blits three times at every call. What lands on the target is the same:
// the block's pixels where it is not the key, the target's where it is.
//
// Images are kept per bitmap handle, block, size and key; handles are never
// reused, so an entry never shows another image. User-interface thread only.
#pragma once

#include <platform/dc.h>

namespace skin {

// Draws the block (srcX, srcY, srcCx, srcCy) of the bitmap into (x, y, cx,
// cy) leaving out the key colour, as CBitmapEx::DrawTransparentEx does for
// a bitmap without an overlay. FALSE without a DC, a bitmap or an area.
BOOL DrawKeyed(CDC* dc, HBITMAP bitmap, int x, int y, int cx, int cy, COLORREF key, int srcX, int srcY, int srcCx,
               int srcCy);
// The same unstretched: the cx x cy block at (srcX, srcY).
inline BOOL DrawKeyed(CDC* dc, HBITMAP bitmap, int x, int y, int cx, int cy, COLORREF key, int srcX, int srcY = 0) {
  return DrawKeyed(dc, bitmap, x, y, cx, cy, key, srcX, srcY, cx, cy);
}
// Number of kept images (for tests).
size_t KeyedImageCount();
// Drops every kept image.
void ClearKeyedImages();

}  // namespace skin
