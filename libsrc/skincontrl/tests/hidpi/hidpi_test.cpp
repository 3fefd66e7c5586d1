// The skin and the drawn controls on a screen at 2x scale: the pool hands
// out the double-size twins of the skin images (same size in units), and a
// control paints them pixel for pixel into a 2x back buffer.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "../controls/support.h"
#include "BMPButton.h"
#include "BitmapEx.h"
#include "BitmapPool.h"

using namespace testsupport;

namespace {

// Before any application object exists.
const bool kScaled = [] {
  // Qt reads the factor when the application object is created. Setting it in the initialiser of a
  // global puts it ahead of the EnsureApp call in SetUp.
  qputenv("QT_SCALE_FACTOR", "2");
  return true;
}();

// rel is given without a leading slash, as the skin folder already ends with one.
QString SkinFile(const char* rel) { return GetSkinFolder().ToQString() + QString::fromLatin1(rel); }

// A skin image as a control shows it: its transparent parts laid over the
// background it is drawn on.
QImage Over(const QString& file, const QColor& background) {
  QImage img(file);
  img.setDevicePixelRatio(1);  // pixels, whatever the name says
  QImage out(img.size(), QImage::Format_RGB32);
  // The fill must come first: drawImage blends by alpha, so wherever the file is transparent this
  // colour remains.
  out.fill(background);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  return out;
}

class HiDpi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kScaled);
    EnsureApp();
    ASSERT_NE(g_pAppConfig, nullptr) << "MORVIA_OUT_DIR must point at the build's output";
    // Shows that the factor really reached the screen; at 1x the pixel sizes expected below would
    // all be wrong.
    ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    ::SetCursorPos(0, 0);
  }
  // Empties the pool after each test, so the next one loads its images from the files again.
  void TearDown() override { Singleton<BitmapPool>::Destroy(); }
};

TEST_F(HiDpi, PoolHandsOutTheTwinWithTheSizeInUnitsOfThePlainImage) {
  struct Case {
    const char* rel;
    const char* twin;
  } cases[] = {{"Common/SysClose.bmp", "Common/SysClose@2x.bmp"},
               {"controls/scrollbar/ScrollBar.bmp", "controls/scrollbar/ScrollBar@2x.bmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    const QImage plain(SkinFile(c.rel)), twin(SkinFile(c.twin));
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(twin.size(), plain.size() * 2);
    HBITMAP h = nullptr;
    // The request names the plain file; choosing the twin is the pool's work.
    ASSERT_TRUE(BitmapPool::Instance()->GetBitmap(GetSkinFolder() + CString(c.rel), &h));
    BITMAP bm{};
    ASSERT_TRUE(::GetObjectW(h, sizeof bm, &bm));
    // GetObjectW must report units, so callers that lay out by bitmap size see the plain image's
    // numbers, while the image behind the handle has twice the pixels each way.
    EXPECT_EQ(bm.bmWidth, plain.width());
    EXPECT_EQ(bm.bmHeight, plain.height());
    const QImage* pixels = platform::ImageOfBitmap(h);
    EXPECT_EQ(pixels->size(), twin.size());
    EXPECT_EQ(pixels->devicePixelRatio(), 2.0);
  }
  platform::Picture* picture = BitmapPool::Instance()->GetImage(GetSkinFolder() + L"login/btn_common_u.png");
  ASSERT_NE(picture, nullptr);
  // 328 units for four frames of 82 each; the picture behind it is 656 pixels wide.
  EXPECT_EQ(picture->GetWidth(), 328u);
  EXPECT_EQ(picture->GetHeight(), 27u);
  EXPECT_EQ(picture->Frame().width(), 656);

  // A file without a twin is loaded as it is.
  QTemporaryDir dir;
  // Two frames of 5 by 4 side by side make the 10 by 4 image expected below, and its folder holds
  // no twin.
  const QString strip = WriteStrip(dir, "plain.bmp", 5, 4, {qRgb(10, 20, 30), qRgb(40, 50, 60)});
  HBITMAP h = nullptr;
  ASSERT_TRUE(BitmapPool::Instance()->GetBitmap(CString(strip), &h));
  EXPECT_EQ(platform::ImageOfBitmap(h)->size(), QSize(10, 4));
  EXPECT_EQ(platform::ImageOfBitmap(h)->devicePixelRatio(), 1.0);
}

// Every image of the manifest but the icon has a twin of twice the pixels;
// where the plain image uses the key colour, the twin does too.
TEST_F(HiDpi, EveryRenderedImageHasItsTwin) {
  QFile manifest(qEnvironmentVariable("MORVIA_SOURCE_DIR") + "/resources/src/skin/skin_blue/manifest.txt");
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
  // Tells whether at least one pixel has the key colour FF00FF. The mask drops the top byte, which
  // carries no colour.
  auto keyed = [](QImage img) {
    img = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if ((img.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) return true;
    return false;
  };
  int twins = 0;
  for (const QString& raw : QString::fromUtf8(manifest.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#') || line.endsWith(" ico")) continue;
    const QString rel = line.section(' ', 0, 0);
    const QString twinRel = rel.left(rel.lastIndexOf('.')) + "@2x" + rel.mid(rel.lastIndexOf('.'));
    SCOPED_TRACE(twinRel.toStdString());
    const QImage plain(SkinFile(rel.toLatin1().constData())), twin(SkinFile(twinRel.toLatin1().constData()));
    ASSERT_FALSE(twin.isNull());
    // This also catches a plain image that fails to load: its size is 0 by 0, which no loaded twin
    // matches.
    EXPECT_EQ(twin.size(), plain.size() * 2);
    if (rel.endsWith(".bmp")) EXPECT_EQ(keyed(twin), keyed(plain));
    ++twins;
  }
  // Without this, a manifest with no usable lines would pass with nothing compared.
  EXPECT_GT(twins, 0);
}

TEST_F(HiDpi, ButtonShowsTheTwinPixelForPixelWithACrispEdge) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 200, 100));
  CBMPButton button;
  // The rectangle is 82 by 27 units, exactly one frame of the strip, so the grabbed picture is 164
  // by 54 pixels and nothing has to be stretched.
  button.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 92, 37), &host, 1);
  button.SetBitmap(L"login/btn_common_u.png", 4);
  button.SetSelected(TRUE);  // the hover look: the accent edge
  Pump();
  const QImage shot = Grab(button).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(164, 54));
  const QColor background = platform::WidgetFromHandle(button.m_hWnd)->palette().color(QPalette::Window);
  const QImage twin = Over(SkinFile("login/btn_common_u@2x.png"), background);
  ASSERT_EQ(twin.size(), QSize(656, 54));
  // Frames are 656 / 4 = 164 pixels wide, and the hover look is the second one, so it starts at x
  // = 164.
  const QImage frame = twin.copy(164, 0, 164, 54);
  // Differences are counted and checked once, so a broken picture gives one failure instead of
  // thousands.
  int differing = 0;
  for (int y = 0; y < 54; ++y)
    for (int x = 0; x < 164; ++x)
      if ((shot.pixel(x, y) & 0xFFFFFF) != (frame.pixel(x, y) & 0xFFFFFF)) ++differing;
  EXPECT_EQ(differing, 0);
  // The rounded corners are transparent in the file: they show the
  // background, not black.
  ASSERT_LT(qAlpha(QImage(SkinFile("login/btn_common_u@2x.png")).pixel(164, 0)), 255);
  for (const QPoint corner : {QPoint(0, 0), QPoint(163, 0), QPoint(0, 53), QPoint(163, 53)})
    EXPECT_EQ(shot.pixel(corner) & 0xFFFFFF, background.rgb() & 0xFFFFFF) << corner.x() << "," << corner.y();
  // Mid-height: a two-pixel edge of the accent, then the face, no blend.
  const QRgb accent = qRgb(0x42, 0xa5, 0xf5) & 0xFFFFFF;
  // Row 27 is halfway down the 54, clear of the rounded corners. An edge one unit wide covers
  // pixels 0 and 1, and the face begins at 2.
  EXPECT_EQ(shot.pixel(0, 27) & 0xFFFFFF, accent);
  EXPECT_EQ(shot.pixel(1, 27) & 0xFFFFFF, accent);
  EXPECT_EQ(shot.pixel(2, 27) & 0xFFFFFF, qRgb(0xe3, 0xf0, 0xfc) & 0xFFFFFF);
  EXPECT_EQ(shot.pixel(163, 27) & 0xFFFFFF, accent);
  host.DestroyWindow();
}

TEST_F(HiDpi, KeyColourStaysTransparentOnTheTwin) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 100, 200));
  const QImage twin = QImage(SkinFile("controls/scrollbar/ScrollBar@2x.bmp")).convertToFormat(QImage::Format_RGB32);
  int keyed = 0;
  for (int y = 0; y < twin.height(); ++y)
    for (int x = 0; x < twin.width(); ++x)
      if ((twin.pixel(x, y) & 0xFFFFFF) == 0xFF00FF) ++keyed;
  // The test means something only if the twin has key-coloured pixels to leave out.
  ASSERT_GT(keyed, 0);

  CBitmapEx bitmap;
  ASSERT_TRUE(LoadPooledBitmap(GetSkinFolder() + L"controls/scrollbar/ScrollBar.bmp", &bitmap));
  ASSERT_EQ(bitmap.GetSize(), CSize(10, 121));
  // The memory DC and its bitmap are made from the window's DC to get its 2x scale: 10 by 121
  // units become 20 by 242 pixels.
  HDC window = ::GetDC(host.GetSafeHwnd());
  CDC* target = CDC::FromHandle(window);
  const CRect rc(0, 0, 10, 121);
  QImage drawn;
  {
    // The inner block destroys the bitmap and the memory DC before the window's DC is released.
    // drawn is declared outside it because the comparison comes afterwards.
    CDC mem;
    mem.CreateCompatibleDC(target);
    CBitmap surface;
    surface.CreateCompatibleBitmap(target, 10, 121);
    HGDIOBJ old = mem.SelectObject(surface.m_hObject);
    mem.FillSolidRect(&rc, RGB(0, 128, 0));
    ASSERT_TRUE(bitmap.DrawTransparent(&mem, 0, 0, 10, 121, 0));
    drawn = platform::ImageOfDC(mem.GetSafeHdc())->convertToFormat(QImage::Format_RGB32);
    // The surface is destroyed before mem, being declared after it, so it has to be selected out
    // first.
    mem.SelectObject(old);
  }
  ::ReleaseDC(host.GetSafeHwnd(), window);
  ASSERT_EQ(drawn.size(), twin.size());
  int wrong = 0;
  for (int y = 0; y < twin.height(); ++y)
    for (int x = 0; x < twin.width(); ++x) {
      const QRgb src = twin.pixel(x, y) & 0xFFFFFF;
      // Where the twin has the key colour, the green laid down beforehand must show; everywhere
      // else the twin's own pixel must arrive unchanged.
      const QRgb want = src == 0xFF00FF ? (qRgb(0, 128, 0) & 0xFFFFFF) : src;
      if ((drawn.pixel(x, y) & 0xFFFFFF) != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  host.DestroyWindow();
}

// Axis-aligned drawing at 2x covers exactly the unit cells it covers at 1x:
// the 2x result is the 1x result with every pixel doubled.
TEST_F(HiDpi, AlignedDrawingCoversWholeUnitCells) {
  HostWnd host;
  ASSERT_TRUE(host.CreateAt(100, 100, 60, 40));
  HDC window = ::GetDC(host.GetSafeHwnd());
  // Draws in units only, so the same calls serve both scales.
  auto draw = [](HDC dc) {
    RECT all{0, 0, 40, 30};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    HBRUSH brush = ::CreateSolidBrush(RGB(0, 0, 200));
    HGDIOBJ oldPen = ::SelectObject(dc, pen), oldBrush = ::SelectObject(dc, brush);
    ::Rectangle(dc, 2, 3, 12, 9);
    ::MoveToEx(dc, 15, 4, nullptr);
    ::LineTo(dc, 30, 4);
    ::LineTo(dc, 30, 20);
    // LineTo leaves out its end point. With len = 2 the level line covers x = 20 and 21, and the
    // upright one, drawn upwards, covers y = 10 and 9.
    for (int len = 1; len <= 3; ++len) {  // short lines, both ways
      ::MoveToEx(dc, 10 * len, 28, nullptr);
      ::LineTo(dc, 10 * len + len, 28);
      ::MoveToEx(dc, 36, 5 * len, nullptr);
      ::LineTo(dc, 36, 5 * len - len);
    }
    RECT frame{5, 14, 20, 26};
    ::FrameRect(dc, &frame, brush);
    ::SetPixel(dc, 35, 25, RGB(0, 150, 0));
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
  };
  auto render = [&](HDC like) {
    HDC mem = ::CreateCompatibleDC(like);
    // Made from like rather than from mem, since a new memory DC holds a one-pixel monochrome
    // bitmap and would give a monochrome surface.
    HBITMAP surface = ::CreateCompatibleBitmap(like, 40, 30);
    HGDIOBJ old = ::SelectObject(mem, surface);
    draw(mem);
    QImage out = platform::ImageOfDC(mem)->convertToFormat(QImage::Format_RGB32);
    out.setDevicePixelRatio(1);
    ::SelectObject(mem, old);
    ::DeleteObject(surface);
    ::DeleteDC(mem);
    return out;
  };
  // A null DC stands for plain 1x drawing, the window's DC for 2x.
  const QImage plain = render(nullptr), doubled = render(window);
  ::ReleaseDC(host.GetSafeHwnd(), window);
  ASSERT_EQ(plain.size(), QSize(40, 30));
  ASSERT_EQ(doubled.size(), QSize(80, 60));
  // scaled uses the nearest pixel by default, so going from 40 by 30 to 80 by 60 turns each pixel
  // into a 2 by 2 block without blending. A line one pixel too long or too thin at 2x breaks the
  // equality.
  EXPECT_EQ(doubled, plain.scaled(80, 60));
  host.DestroyWindow();
}

}  // namespace
