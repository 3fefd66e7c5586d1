// Kept keyed images draw exactly what the keyed blit draws: the block's
// pixels where it is not the key colour, the target's where it is, also
// stretched; and a kept image is made once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <platform/dc.h>

#include "BitmapEx.h"
#include "KeyedImage.h"
#include "TestApp.h"

namespace {

// A bitmap with a pattern of colours and key pixels (both keys below).
HBITMAP PatternBitmap(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      QRgb c = qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 53) & 0xFF, (x * y * 7) & 0xFF);
      if ((x + 2 * y) % 5 == 0) c = qRgb(255, 0, 255);
      if ((3 * x + y) % 7 == 0) c = qRgb(0, 128, 0);
      img.setPixel(x, y, c);
    }
  return platform::BitmapFromImage(img);
}

// A target with a pattern of its own, so what shows through is checked.
struct StripedCanvas {
  StripedCanvas(int w, int h) {
    dc.CreateCompatibleDC(nullptr);
    bmp.CreateCompatibleBitmap(&dc, w, h);
    old = dc.SelectObject(bmp.m_hObject);
    for (int y = 0; y < h; y += 3) dc.FillSolidRect(0, y, w, 3, RGB(y & 0xFF, 200, (y * 3) & 0xFF));
  }
  ~StripedCanvas() { dc.SelectObject(old); }
  QImage Pixels() const { return platform::ImageOfBitmap(static_cast<HBITMAP>(bmp.m_hObject))->copy(); }
  CDC dc;
  CBitmap bmp;
  HGDIOBJ old;
};

struct Case {
  const char* name;
  int x, y, cx, cy;
  COLORREF key;
  int srcX, srcY, srcCx, srcCy;
};

TEST(KeyedImage, DrawsWhatTheKeyedBlitDraws) {
  EnsureApp();
  skin::ClearKeyedImages();
  CBitmapEx source;
  source.Attach(PatternBitmap(40, 30));
  const Case cases[] = {
      {"same size", 3, 4, 12, 9, RGB(255, 0, 255), 5, 2, 12, 9},
      {"row stretched down a bar", 0, 0, 10, 200, RGB(255, 0, 255), 0, 29, 10, 1},
      {"column stretched along a bar", 0, 0, 180, 10, RGB(255, 0, 255), 39, 0, 1, 10},
      {"thumb middle stretched", 0, 17, 10, 77, RGB(255, 0, 255), 0, 14, 10, 2},
      {"shrunk", 2, 2, 7, 5, RGB(255, 0, 255), 0, 0, 33, 21},
      {"another key", 1, 1, 20, 20, RGB(0, 128, 0), 10, 5, 20, 20},
      {"clipped at the target's edge", 190, 195, 30, 30, RGB(255, 0, 255), 0, 0, 15, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripedCanvas blit(200, 210), kept(200, 210);
    ASSERT_TRUE(source.DrawTransparentEx(&blit.dc, c.x, c.y, c.cx, c.cy, c.key, c.srcX, c.srcY, c.srcCx, c.srcCy));
    const HBITMAP h = static_cast<HBITMAP>(source.GetSafeHandle());
    ASSERT_TRUE(skin::DrawKeyed(&kept.dc, h, c.x, c.y, c.cx, c.cy, c.key, c.srcX, c.srcY, c.srcCx, c.srcCy));
    EXPECT_EQ(blit.Pixels(), kept.Pixels());
    // Drawn again from the kept image: the same, and nothing new is made.
    const size_t count = skin::KeyedImageCount();
    ASSERT_TRUE(skin::DrawKeyed(&kept.dc, h, c.x, c.y, c.cx, c.cy, c.key, c.srcX, c.srcY, c.srcCx, c.srcCy));
    EXPECT_EQ(skin::KeyedImageCount(), count);
    EXPECT_EQ(blit.Pixels(), kept.Pixels());
  }
  // The unstretched form matches DrawTransparent (magenta, row 0).
  StripedCanvas blit(60, 40), kept(60, 40);
  ASSERT_TRUE(source.DrawTransparent(&blit.dc, 4, 6, 25, 18, 7));
  ASSERT_TRUE(
      skin::DrawKeyed(&kept.dc, static_cast<HBITMAP>(source.GetSafeHandle()), 4, 6, 25, 18, RGB(255, 0, 255), 7));
  EXPECT_EQ(blit.Pixels(), kept.Pixels());
  source.DeleteObject();
}

TEST(KeyedImage, RefusesWhatCannotBeDrawn) {
  EnsureApp();
  StripedCanvas canvas(10, 10);
  CBitmapEx source;
  source.Attach(PatternBitmap(8, 8));
  const HBITMAP h = static_cast<HBITMAP>(source.GetSafeHandle());
  EXPECT_FALSE(skin::DrawKeyed(nullptr, h, 0, 0, 4, 4, RGB(255, 0, 255), 0));
  EXPECT_FALSE(skin::DrawKeyed(&canvas.dc, nullptr, 0, 0, 4, 4, RGB(255, 0, 255), 0));
  EXPECT_FALSE(skin::DrawKeyed(&canvas.dc, h, 0, 0, 0, 4, RGB(255, 0, 255), 0));
  EXPECT_FALSE(skin::DrawKeyed(&canvas.dc, h, 0, 0, 4, 4, RGB(255, 0, 255), 0, 0, 0, 4));
  source.DeleteObject();
}

}  // namespace
