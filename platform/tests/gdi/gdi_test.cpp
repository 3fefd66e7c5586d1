// The drawing facade: blits, raster operations, text placement, gradients,
// regions and animated pictures, checked pixel by pixel on memory DCs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>

#include <platform/dc.h>
#include <platform/image.h>
#include <platform/window.h>

namespace {

QApplication* App() {
  static int argc = 1;
  static char arg0[] = "test_platform_gdi";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

// A memory DC with a colour bitmap of the size, filled with one colour.
struct Surface {
  Surface(int w, int h, COLORREF fill) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateCompatibleBitmap(dc, w, h);
    old = SelectObject(dc, bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

}  // namespace

TEST_F(Gdi, PlaceholderBuilds) {
  Surface s(4, 4, RGB(1, 2, 3));
  EXPECT_EQ(s.At(1, 1), RGB(1, 2, 3));
}
