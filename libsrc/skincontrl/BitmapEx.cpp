/*
 * Draws a bitmap through a temporary memory device context, either as a plain copy or with one
 * colour left out. The two transparent forms build a monochrome mask of the key colour and combine
 * source, mask and target by XOR, AND and XOR, which needs no copy of the target. After drawing,
 * the former objects and the target's colours and stretch mode are put back, so callers see their
 * device context as it was.
 */
#include "BitmapEx.h"

CBitmapEx::~CBitmapEx() { Detach(); }  // the pool owns the handle

// The default adds nothing. An override is given the working copy made in DrawTransparentEx, so
// the bitmap itself is not changed.
void CBitmapEx::OnDrawOverlay(CDC*, int, int, int, int) {}

CSize CBitmapEx::GetSize() const {
  BITMAP bm{};
  if (!m_hObject || !GetBitmap(&bm)) return CSize(0, 0);
  return CSize(bm.bmWidth, bm.bmHeight);
}

BOOL CBitmapEx::Draw(CDC* dc, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx, int srcCy) {
  if (!dc || !dc->GetSafeHdc() || !m_hObject) return FALSE;
  CDC src;
  if (!src.CreateCompatibleDC(dc)) return FALSE;
  HGDIOBJ old = src.SelectObject(m_hObject);
  // If either source size is 0, the block is copied unscaled at cx by cy; only with both set is it
  // stretched.
  if (srcCx != 0 && srcCy != 0) {
    const int oldMode = dc->SetStretchBltMode(COLORONCOLOR);
    dc->StretchBlt(x, y, cx, cy, &src, srcX, srcY, srcCx, srcCy, SRCCOPY);
    dc->SetStretchBltMode(oldMode);
  } else {
    dc->BitBlt(x, y, cx, cy, &src, srcX, srcY, SRCCOPY);
  }
  src.SelectObject(old);
  return TRUE;
}

BOOL CBitmapEx::DrawTransparent(CDC* dc, int x, int y, int cx, int cy, int srcX) {
  if (!dc || !dc->GetSafeHdc() || !m_hObject || cx <= 0 || cy <= 0) return FALSE;
  CDC src, mask;
  if (!src.CreateCompatibleDC(dc) || !mask.CreateCompatibleDC(dc)) return FALSE;
  HGDIOBJ oldSrc = src.SelectObject(m_hObject);
  // The mask: 1 where the source is magenta.
  CBitmap maskBitmap;
  maskBitmap.CreateBitmap(cx, cy, 1, 1, nullptr);
  HGDIOBJ oldMask = mask.SelectObject(maskBitmap.m_hObject);
  // When colour is copied to a monochrome bitmap, pixels equal to the source's background colour
  // become 1 and the others 0, so this must be set before the copy.
  src.SetBkColor(RGB(255, 0, 255));
  mask.BitBlt(0, 0, cx, cy, &src, srcX, 0, SRCCOPY);
  // target ^= source, target &= mask, target ^= source.
  const COLORREF oldBk = dc->SetBkColor(RGB(255, 255, 255));
  // Copying the mask back to colour turns 1 into the background colour and 0 into the text colour.
  // White and black make the AND keep or clear a pixel entirely.
  const COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
  // With target 0x0F and source 0x33, the first XOR gives 0x3C. Where the mask is 0 the AND clears
  // it and the last XOR leaves 0x33, the source; where it is 1, 0x3C ^ 0x33 gives back 0x0F, the
  // target.
  dc->BitBlt(x, y, cx, cy, &src, srcX, 0, SRCINVERT);
  dc->BitBlt(x, y, cx, cy, &mask, 0, 0, SRCAND);
  dc->BitBlt(x, y, cx, cy, &src, srcX, 0, SRCINVERT);
  dc->SetBkColor(oldBk);
  dc->SetTextColor(oldText);
  mask.SelectObject(oldMask);
  src.SelectObject(oldSrc);
  return TRUE;
}

BOOL CBitmapEx::DrawTransparentEx(CDC* dc, int x, int y, int cx, int cy, COLORREF key, int srcX, int srcY, int srcCx,
                                  int srcCy) {
  if (!dc || !dc->GetSafeHdc() || !m_hObject || cx <= 0 || cy <= 0 || srcCx <= 0 || srcCy <= 0) return FALSE;
  CDC src, copy, mask;
  if (!src.CreateCompatibleDC(dc) || !copy.CreateCompatibleDC(dc) || !mask.CreateCompatibleDC(dc)) return FALSE;
  HGDIOBJ oldSrc = src.SelectObject(m_hObject);
  const bool same = cx == srcCx && cy == srcCy;
  // 1. A colour copy of the source block, 2. the overlay on it.
  CBitmap copyBitmap;
  copyBitmap.CreateCompatibleBitmap(dc, srcCx, srcCy);
  HGDIOBJ oldCopy = copy.SelectObject(copyBitmap.m_hObject);
  copy.BitBlt(0, 0, srcCx, srcCy, &src, srcX, srcY, SRCCOPY);
  OnDrawOverlay(&copy, 0, 0, srcCx, srcCy);
  // 3. The mask from the source block itself (key -> 1), at the target size.
  CBitmap maskBitmap;
  maskBitmap.CreateBitmap(cx, cy, 1, 1, nullptr);
  HGDIOBJ oldMask = mask.SelectObject(maskBitmap.m_hObject);
  // The mask is taken from src and not from the copy, so what the overlay draws over key-coloured
  // pixels stays invisible.
  src.SetBkColor(key);
  if (same)
    mask.BitBlt(0, 0, cx, cy, &src, srcX, srcY, SRCCOPY);
  else
    mask.StretchBlt(0, 0, cx, cy, &src, srcX, srcY, srcCx, srcCy, SRCCOPY);
  // 4. Copy, mask, copy.
  const COLORREF oldBk = dc->SetBkColor(RGB(255, 255, 255));
  const COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
  if (same) {
    dc->BitBlt(x, y, cx, cy, &copy, 0, 0, SRCINVERT);
    dc->BitBlt(x, y, cx, cy, &mask, 0, 0, SRCAND);
    dc->BitBlt(x, y, cx, cy, &copy, 0, 0, SRCINVERT);
  } else {
    const int oldMode = dc->SetStretchBltMode(COLORONCOLOR);  // the key must stay exact
    // Both stretches must use the same sizes and mode, or the two XORs would not cancel under the
    // key colour. The mask was already made at the target size and needs no stretching.
    dc->StretchBlt(x, y, cx, cy, &copy, 0, 0, srcCx, srcCy, SRCINVERT);
    dc->BitBlt(x, y, cx, cy, &mask, 0, 0, SRCAND);
    dc->StretchBlt(x, y, cx, cy, &copy, 0, 0, srcCx, srcCy, SRCINVERT);
    dc->SetStretchBltMode(oldMode);
  }
  dc->SetBkColor(oldBk);
  dc->SetTextColor(oldText);
  mask.SelectObject(oldMask);
  copy.SelectObject(oldCopy);
  src.SelectObject(oldSrc);
  return TRUE;
}
