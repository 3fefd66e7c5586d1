// Pictures of layered windows, whose every pixel carries its own alpha:
// loading a picture file as a 32-bit bitmap, and making the pixels of one
// colour opaque again after GDI drew text on such a bitmap (GDI leaves the
// alpha of what it draws at 0).
#pragma once

#include <platform/dc.h>

// The file as a 32-bit bitmap: a picture with alpha keeps it, any other is
// drawn opaque into a zero-filled 32-bit bitmap of its size. Null for a
// missing or unreadable file. The caller deletes it (DeleteObject).
HBITMAP LoadBitmap32(const wchar_t* path);

// Every pixel of the rectangle (clipped to the bitmap) whose red, green and
// blue are the colour's gets alpha 255. Nothing for a null bitmap or
// rectangle, or a rectangle wholly outside.
void MakeColorOpaque(HBITMAP bitmap, const RECT* rect, COLORREF colour);
