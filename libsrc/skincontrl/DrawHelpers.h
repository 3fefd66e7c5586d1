// Free drawing helpers of the skin: blits of bitmaps (plain, stretched,
// leaving out a key colour), a two-colour gradient, and the window-region
// helpers that cut a skin's magenta corners out of a window.
#pragma once

#include <platform/dc.h>
#include <platform/image.h>

constexpr COLORREF kSkinKeyColor = RGB(255, 0, 255);

// A picture drawn as a frame over w x h: its border-wide corners copied,
// its edges stretched along the sides and, when `middle`, its centre over
// the inside. Nothing when the picture or the area is too small for it.
void DrawPictureFrame(platform::Graphics& g, const platform::Picture* p, int w, int h, int border, bool middle);

void DrawBitmap(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int srcX, int srcY);
void StretchDrawBitmap(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int srcX, int srcY, int srcCx, int srcCy);
// Copies the block of src leaving out the key colour; dc is left with a
// white background and black text colour.
void DrawTransparent(HDC dc, int x, int y, int cx, int cy, HDC src, int srcX, int srcY, COLORREF key);
void DrawTransparentBitmap(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, int srcX, int srcY, COLORREF key);
void GradientFillRect(CDC* dc, const RECT* rect, COLORREF from, COLORREF to, BOOL vertical);

// The window's region becomes its client rectangle less every magenta
// pixel of the four 4 x 4 corner squares of the painted DC.
void ApplySkinWindowRgn(CDC* painted, HWND wnd);
// The same over the left and right strips sideWidth wide below topHeight
// and over the whole top band topHeight high.
void ApplySkinWindowRgnEx(CDC* painted, HWND wnd, int sideWidth, int topHeight);

// The caption colour of a disabled control (the system's grey text), for
// controls that are drawn without the system's help; as a picture colour too.
COLORREF DisabledTextColor();
platform::ARGB DisabledTextArgb();
