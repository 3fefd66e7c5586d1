/*
 * Both functions reach a bitmap's pixels through the QImage that platform::ImageOfBitmap gives for
 * its handle, so what Qt writes there is what the holder of the handle gets. One fills a new
 * 32-bit section from a picture file, the other raises the alpha of chosen pixels in place.
 */
#include "LayeredBits.h"

#include <algorithm>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <platform/image.h>

HBITMAP LoadBitmap32(const wchar_t* path) {
  if (!path || !*path) return nullptr;
  const QImage picture(QString::fromWCharArray(path));
  if (picture.isNull()) return nullptr;
  HBITMAP bitmap = ::CreateDibSection32(picture.width(), picture.height());
  QImage* target = bitmap ? platform::ImageOfBitmap(bitmap) : nullptr;
  if (!target) {
    // A handle without an image behind it cannot be filled, so it is deleted here and the caller
    // sees a plain failure.
    if (bitmap) ::DeleteObject(bitmap);
    return nullptr;
  }
  QPainter painter(target);
  // The picture's own pixels, alpha included (an opaque picture stays opaque).
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(0, 0, picture);
  return bitmap;
}

void MakeColorOpaque(HBITMAP bitmap, const RECT* rect, COLORREF colour) {
  if (!bitmap || !rect) return;
  QImage* image = platform::ImageOfBitmap(bitmap);
  if (!image || rect->left >= image->width() || rect->top >= image->height()) return;
  // Clipping: columns -5 to 10 on a bitmap 8 wide become 0 to 7, and a right edge at or below 0
  // leaves the loop empty.
  const int left = std::max(0, static_cast<int>(rect->left));
  const int top = std::max(0, static_cast<int>(rect->top));
  const int right = std::min(image->width(), static_cast<int>(rect->right));
  const int bottom = std::min(image->height(), static_cast<int>(rect->bottom));
  const int red = GetRValue(colour), green = GetGValue(colour), blue = GetBValue(colour);
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      // The colour without its alpha (the bitmap's pixels are premultiplied).
      const QColor p = image->pixelColor(x, y);
      if (p.red() == red && p.green() == green && p.blue() == blue && p.alpha() != 255)
        image->setPixelColor(x, y, QColor(red, green, blue, 255));
    }
}
