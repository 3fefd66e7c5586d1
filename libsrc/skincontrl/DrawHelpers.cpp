/*
 * Draws bitmaps and frames on a DC and shapes windows by the key colour of what was painted. The
 * bitmap functions select the caller's bitmap into a temporary DC, blit from it and restore
 * everything they selected there; the bitmap stays the caller's. Both region functions run one
 * pixel scan and differ in the rectangles they hand to it. That scan reads the painted DC, so
 * painting has to be finished before it is called.
 */
#include "DrawHelpers.h"

#include <algorithm>
#include <vector>

#include <platform/window.h>

void DrawBitmap(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int srcX, int srcY) {
  if (!dc || !bitmap) return;
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, bitmap);
  BitBlt(dc, x, y, cx, cy, src, srcX, srcY, SRCCOPY);
  // The old bitmap goes back before the DC is deleted, so the caller's bitmap is free for use in
  // another DC.
  SelectObject(src, old);
  DeleteDC(src);
}

void StretchDrawBitmap(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int srcX, int srcY, int srcCx, int srcCy) {
  if (!dc || !bitmap) return;
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, bitmap);
  // HALFTONE averages source pixels when shrinking instead of dropping lines. The mode stays set
  // in the caller's DC.
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, x, y, cx, cy, src, srcX, srcY, srcCx, srcCy, SRCCOPY);
  SelectObject(src, old);
  DeleteDC(src);
}

void DrawTransparent(HDC dc, int x, int y, int cx, int cy, HDC src, int srcX, int srcY, COLORREF key) {
  if (!dc || !src || cx <= 0 || cy <= 0) return;
  // 1. A colour copy of the block.
  HDC copyDc = CreateCompatibleDC(dc);
  HBITMAP copy = CreateCompatibleBitmap(dc, cx, cy);
  HGDIOBJ oldCopy = SelectObject(copyDc, copy);
  BitBlt(copyDc, 0, 0, cx, cy, src, srcX, srcY, SRCCOPY);
  // 2. The mask of the copy: key pixels 1.
  HDC maskDc = CreateCompatibleDC(dc);
  HBITMAP mask = CreateBitmap(cx, cy, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  // A blit from colour to a 1-bit bitmap turns pixels of the source DC's background colour into 1
  // and the rest into 0, so setting the key as background builds the mask.
  SetBkColor(copyDc, key);
  BitBlt(maskDc, 0, 0, cx, cy, copyDc, 0, 0, SRCCOPY);
  // 3. Key pixels of the copy made black.
  SetBkColor(copyDc, RGB(0, 0, 0));
  SetTextColor(copyDc, RGB(255, 255, 255));
  // Going from 1-bit to colour, 1 becomes the target's background colour and 0 its text colour.
  // Key pixels are ANDed with black and vanish; the others are ANDed with white and stay.
  BitBlt(copyDc, 0, 0, cx, cy, maskDc, 0, 0, SRCAND);
  // 4. The target cleared where the block is opaque, then the copy added.
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  // The colours are now the other way round. A key pixel gives (target AND white) OR black, which
  // is the target; an opaque pixel gives (target AND black) OR colour, which is the colour.
  BitBlt(dc, x, y, cx, cy, maskDc, 0, 0, SRCAND);
  BitBlt(dc, x, y, cx, cy, copyDc, 0, 0, SRCPAINT);
  SelectObject(maskDc, oldMask);
  SelectObject(copyDc, oldCopy);
  DeleteObject(mask);
  DeleteObject(copy);
  DeleteDC(maskDc);
  DeleteDC(copyDc);
}

void DrawTransparentBitmap(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int srcX, int srcY, COLORREF key) {
  if (!dc || !bitmap) return;
  HDC src = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(src, bitmap);
  DrawTransparent(dc, x, y, cx, cy, src, srcX, srcY, key);
  SelectObject(src, old);
  DeleteDC(src);
}

void GradientFillRect(CDC* dc, const RECT* rect, COLORREF from, COLORREF to, BOOL vertical) {
  if (!dc || !rect) return;
  // Gradient vertices take 16-bit channels, so each 8-bit value moves to the high byte: 0x53
  // becomes 0x5300.
  TRIVERTEX v[2] = {{rect->left, rect->top, static_cast<COLOR16>(GetRValue(from) << 8),
                     static_cast<COLOR16>(GetGValue(from) << 8), static_cast<COLOR16>(GetBValue(from) << 8), 0},
                    {rect->right, rect->bottom, static_cast<COLOR16>(GetRValue(to) << 8),
                     static_cast<COLOR16>(GetGValue(to) << 8), static_cast<COLOR16>(GetBValue(to) << 8), 0}};
  GRADIENT_RECT mesh{0, 1};
  dc->GradientFill(v, 2, &mesh, 1, vertical ? GRADIENT_FILL_RECT_V : GRADIENT_FILL_RECT_H);
}

namespace {

// The client rectangle less every magenta pixel inside the given areas.
void CutMagenta(CDC* painted, HWND wnd, const std::vector<RECT>& (*areas)(int, int, int, int, std::vector<RECT>&),
                int a, int b) {
  if (!painted || !painted->GetSafeHdc() || !IsWindow(wnd)) return;
  RECT rc{};
  GetClientRect(wnd, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HRGN region = CreateRectRgn(0, 0, w, h);
  std::vector<RECT> list;
  for (const RECT& r : areas(w, h, a, b, list)) {
    // The areas may reach past the client area, for example with a top band higher than the
    // window, so both loops are clamped to it. Empty or inverted rectangles run no turn.
    for (int y = std::max(0L, (long)r.top); y < std::min((long)h, (long)r.bottom); ++y)
      for (int x = std::max(0L, (long)r.left); x < std::min((long)w, (long)r.right); ++x) {
        if (painted->GetPixel(x, y) != kSkinKeyColor) continue;
        HRGN one = CreateRectRgn(x, y, x + 1, y + 1);
        CombineRgn(region, region, one, RGN_DIFF);
        DeleteObject(one);
      }
  }
  SetWindowRgn(wnd, region, TRUE);  // the window owns the region now
}

const std::vector<RECT>& Corners(int w, int h, int, int, std::vector<RECT>& out) {
  // Corner squares; they may overlap on tiny windows, so keep them apart.
  const int right = std::max(4, w - 4), bottom = std::max(4, h - 4);
  out = {{0, 0, 4, 4}, {right, 0, w, 4}, {0, bottom, 4, h}, {right, bottom, w, h}};
  return out;
}

const std::vector<RECT>& SidesAndTop(int w, int h, int side, int top, std::vector<RECT>& out) {
  // The side strips start below the top band, and the right one no further left than the end of
  // the left one, so the three areas do not overlap.
  out = {{0, 0, w, top}, {0, top, side, h}, {std::max(side, w - side), top, w, h}};
  return out;
}

}  // namespace

void ApplySkinWindowRgn(CDC* painted, HWND wnd) { CutMagenta(painted, wnd, &Corners, 0, 0); }

void ApplySkinWindowRgnEx(CDC* painted, HWND wnd, int sideWidth, int topHeight) {
  CutMagenta(painted, wnd, &SidesAndTop, sideWidth, topHeight);
}

COLORREF DisabledTextColor() { return ::GetSysColor(COLOR_GRAYTEXT); }

platform::ARGB DisabledTextArgb() {
  const COLORREF c = DisabledTextColor();
  return platform::MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

void DrawPictureFrame(platform::Graphics& g, const platform::Picture* p, int w, int h, int b, bool middle) {
  if (!p) return;
  const int pw = static_cast<int>(p->GetWidth()), ph = static_cast<int>(p->GetHeight());
  // Picture and area must each keep at least one pixel between the borders: with b = 4 both need 9
  // or more each way, or the stretched parts would have no size.
  if (b <= 0 || pw <= 2 * b || ph <= 2 * b || w <= 2 * b || h <= 2 * b) return;
  g.DrawImage(p, 0, 0, b, b, 0, 0, b, b);
  g.DrawImage(p, w - b, 0, b, b, pw - b, 0, b, b);
  g.DrawImage(p, 0, h - b, b, b, 0, ph - b, b, b);
  g.DrawImage(p, w - b, h - b, b, b, pw - b, ph - b, b, b);
  // Edges are stretched along one direction only. With b = 4, a picture 12 wide and w = 100, the
  // middle 4 source pixels cover 92, while the thickness stays 4.
  g.DrawImage(p, b, 0, w - 2 * b, b, b, 0, pw - 2 * b, b);
  g.DrawImage(p, b, h - b, w - 2 * b, b, b, ph - b, pw - 2 * b, b);
  g.DrawImage(p, 0, b, b, h - 2 * b, 0, b, b, ph - 2 * b);
  g.DrawImage(p, w - b, b, b, h - 2 * b, pw - b, b, b, ph - 2 * b);
  if (middle) g.DrawImage(p, b, b, w - 2 * b, h - 2 * b, b, b, pw - 2 * b, ph - 2 * b);
}
