// The skin's drawing ground: the image cache, pooled bitmap drawing, the
// off-screen buffer, window regions from magenta corners, the font factory
// and the rendered skin images.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>

#include <platform/dc.h>
#include <platform/window.h>

#include "AvailableFont.h"
#include "core/AppConfig.h"
#include "BitmapEx.h"
#include "BitmapPool.h"
#include "DrawHelpers.h"
#include "FontCreator.h"
#include "LayeredBits.h"
#include "MemoryDC.h"
#include "TestApp.h"

namespace {

class Draw : public ::testing::Test {
 protected:
  void SetUp() override { EnsureApp(); }
  void TearDown() override { Singleton<BitmapPool>::Destroy(); }
};

constexpr COLORREF kKey = RGB(255, 0, 255);

// A memory DC over a colour bitmap filled with one colour.
struct Canvas {
  Canvas(int w, int h, COLORREF fill) {
    dc.CreateCompatibleDC(nullptr);
    bmp.CreateCompatibleBitmap(&dc, w, h);
    old = dc.SelectObject(bmp.m_hObject);
    dc.FillSolidRect(0, 0, w, h, fill);
  }
  ~Canvas() { dc.SelectObject(old); }
  CDC dc;
  CBitmap bmp;
  HGDIOBJ old;
};

// Writes a BMP whose left half is magenta and right half the colour.
void WriteKeyedBmp(const QString& path, int w, int h, QRgb right) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 255));
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) img.setPixel(x, y, right);
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(img.save(path, "BMP"));
}

}  // namespace

TEST_F(Draw, PoolLoadsEachPathOnceAndFindsFolderSpellings) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/skin/";
  WriteKeyedBmp(root + "Common/winbg.bmp", 8, 4, qRgb(0, 100, 0));
  BitmapPool* pool = BitmapPool::Instance();
  HBITMAP a = nullptr, b = nullptr, c = nullptr;
  ASSERT_TRUE(pool->GetBitmap(CString(root + "Common/winbg.bmp"), &a));
  ASSERT_TRUE(pool->GetBitmap(CString(root + "Common/winbg.bmp"), &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(pool->LoadCount(), 1);
  // Another spelling of the folder finds the one file on disk, as its own
  // entry.
  ASSERT_TRUE(pool->GetBitmap(CString(root + "common/WINBG.bmp"), &c));
  EXPECT_NE(c, a);
  EXPECT_EQ(pool->LoadCount(), 2);
  EXPECT_EQ(ResolveSkinFile(CString(root + "COMMON\\winbg.bmp")), CString(root + "Common/winbg.bmp"));
  // A folder in two spellings: the file is found in whichever holds it.
  WriteKeyedBmp(root + "common/mainbg.bmp", 4, 4, qRgb(0, 0, 100));
  EXPECT_EQ(ResolveSkinFile(CString(root + "common/winbg.bmp")), CString(root + "Common/winbg.bmp"));
  EXPECT_EQ(ResolveSkinFile(CString(root + "Common/mainbg.bmp")), CString(root + "common/mainbg.bmp"));
  EXPECT_EQ(ResolveSkinFile(CString(root + "common/none.bmp")), CString(root + "common/none.bmp"));
  // A folder's spelling found once serves its other files, and a file that
  // is not in it is still looked for in every spelling.
  WriteKeyedBmp(root + "Common/other.bmp", 4, 4, qRgb(100, 0, 0));
  EXPECT_EQ(ResolveSkinFile(CString(root + "COMMON/other.bmp")), CString(root + "Common/other.bmp"));
  EXPECT_EQ(ResolveSkinFile(CString(root + "COMMON/mainbg.bmp")), CString(root + "common/mainbg.bmp"));
  // Pictures: same object for the same path.
  platform::Picture* p1 = pool->GetImage(CString(root + "common/winbg.bmp"));
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(pool->GetImage(CString(root + "common/winbg.bmp")), p1);
  EXPECT_EQ(p1->GetWidth(), 8u);
}

// Below the configured skin folder the spellings are walked from there; a
// skin folder the configuration spells otherwise than the disk is still
// found by walking from the root.
TEST_F(Draw, FolderSpellingsBelowTheConfiguredSkinFolder) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/skin/";
  WriteKeyedBmp(root + "Common/winbg.bmp", 8, 4, qRgb(0, 100, 0));
  WriteKeyedBmp(root + "common/mainbg.bmp", 4, 4, qRgb(0, 0, 100));
  CAppConfig config;
  config.m_strSkinFolder = CString(dir.path() + "/Skin");  // as the configuration spells it
  g_pAppConfig = &config;
  ASSERT_EQ(GetSkinFolder(), CString(dir.path() + "/Skin/"));
  const struct {
    QString asked, found;
  } cases[] = {
      {dir.path() + "/Skin/common/winbg.bmp", root + "Common/winbg.bmp"},
      {dir.path() + "/Skin/COMMON/mainbg.bmp", root + "common/mainbg.bmp"},
      {root + "COMMON/winbg.bmp", root + "Common/winbg.bmp"},
      {dir.path() + "/Skin/common/none.bmp", dir.path() + "/Skin/common/none.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveSkinFile(CString(c.asked)), CString(c.found)) << c.asked.toStdString();
  // Now the skin folder as on disk.
  QDir(dir.path()).rename("skin", "Skin");
  EXPECT_EQ(ResolveSkinFile(CString(dir.path() + "/Skin/COMMON/winbg.bmp")),
            CString(dir.path() + "/Skin/Common/winbg.bmp"));
  EXPECT_EQ(ResolveSkinFile(CString(dir.path() + "/Skin/Common/mainbg.bmp")),
            CString(dir.path() + "/Skin/common/mainbg.bmp"));
  g_pAppConfig = nullptr;
}

TEST_F(Draw, MissingImagesLoadNothingAndAreTriedAgain) {
  BitmapPool* pool = BitmapPool::Instance();
  HBITMAP h = nullptr;
  EXPECT_FALSE(pool->GetBitmap(L"/nonexistent/skin/a.bmp", &h));
  EXPECT_FALSE(pool->GetBitmap(L"/nonexistent/skin/a.bmp", &h));
  EXPECT_EQ(pool->LoadCount(), 2);
  EXPECT_EQ(pool->GetImage(L"/nonexistent/skin/a.png"), nullptr);
  // A corrupt file is no image either.
  QTemporaryDir dir;
  QFile bad(dir.path() + "/bad.bmp");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("BM not really a bitmap");
  bad.close();
  EXPECT_FALSE(pool->GetBitmap(CString(bad.fileName()), &h));
  // The target of LoadPooledBitmap stays as it was.
  CBitmapEx target;
  HBITMAP own = CreateCompatibleBitmap(nullptr, 2, 2);
  target.Attach(own);
  EXPECT_FALSE(LoadPooledBitmap(L"/nonexistent/skin/a.bmp", &target));
  EXPECT_EQ(target.m_hObject, own);
  target.Detach();
  DeleteObject(own);
}

TEST_F(Draw, BitmapExDrawsPlainStretchedAndKeyed) {
  QTemporaryDir dir;
  WriteKeyedBmp(dir.path() + "/strip.bmp", 8, 4, qRgb(0, 0, 200));
  CBitmapEx bmp;
  ASSERT_TRUE(LoadPooledBitmap(CString(dir.path() + "/strip.bmp"), &bmp));
  EXPECT_EQ(bmp.GetSize(), CSize(8, 4));
  {
    // srcCx 0: a plain copy of the block at (4, 0).
    Canvas c(8, 4, RGB(9, 9, 9));
    ASSERT_TRUE(bmp.Draw(&c.dc, 0, 0, 4, 4, 4, 0, 0, 0));
    EXPECT_EQ(c.dc.GetPixel(0, 0), RGB(0, 0, 200));
    EXPECT_EQ(c.dc.GetPixel(4, 0), RGB(9, 9, 9));
  }
  {
    // Keyed, same size: magenta leaves the canvas as it was.
    Canvas c(8, 4, RGB(9, 9, 9));
    ASSERT_TRUE(bmp.DrawTransparentEx(&c.dc, 0, 0, 8, 4, kKey, 0, 0, 8, 4));
    EXPECT_EQ(c.dc.GetPixel(1, 1), RGB(9, 9, 9));
    EXPECT_EQ(c.dc.GetPixel(6, 1), RGB(0, 0, 200));
  }
  {
    // Keyed into a smaller rectangle (stretched mask).
    Canvas c(8, 4, RGB(9, 9, 9));
    ASSERT_TRUE(bmp.DrawTransparentEx(&c.dc, 0, 0, 4, 2, kKey, 0, 0, 8, 4));
    EXPECT_EQ(c.dc.GetPixel(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(c.dc.GetPixel(3, 1), RGB(0, 0, 200));
    EXPECT_EQ(c.dc.GetPixel(6, 3), RGB(9, 9, 9));  // outside the target
  }
  {
    Canvas c(8, 4, RGB(9, 9, 9));
    ASSERT_TRUE(bmp.DrawTransparent(&c.dc, 0, 0, 8, 4, 0));
    EXPECT_EQ(c.dc.GetPixel(0, 3), RGB(9, 9, 9));
    EXPECT_EQ(c.dc.GetPixel(7, 3), RGB(0, 0, 200));
    // The free helper over raw handles does the same.
    Canvas d(8, 4, RGB(9, 9, 9));
    DrawTransparentBitmap(d.dc.m_hDC, 0, 0, 8, 4, static_cast<HBITMAP>(bmp.m_hObject), 0, 0, kKey);
    EXPECT_EQ(d.dc.GetPixel(0, 3), RGB(9, 9, 9));
    EXPECT_EQ(d.dc.GetPixel(7, 3), RGB(0, 0, 200));
  }
  CBitmapEx empty;
  Canvas c(2, 2, 0);
  EXPECT_FALSE(empty.Draw(&c.dc, 0, 0, 2, 2, 0, 0, 0, 0));
  EXPECT_FALSE(bmp.Draw(nullptr, 0, 0, 2, 2, 0, 0, 0, 0));
}

TEST_F(Draw, MemoryDcCopiesItsRectangleToTheTarget) {
  Canvas target(20, 20, RGB(255, 255, 255));
  const RECT r{5, 6, 15, 16};
  {
    CMemoryDC mem(&target.dc, &r);
    mem.FillSolidRect(5, 6, 10, 10, RGB(10, 20, 30));
    EXPECT_EQ(target.dc.GetPixel(7, 7), RGB(255, 255, 255));  // not before it goes
  }
  EXPECT_EQ(target.dc.GetPixel(5, 6), RGB(10, 20, 30));
  EXPECT_EQ(target.dc.GetPixel(14, 15), RGB(10, 20, 30));
  EXPECT_EQ(target.dc.GetPixel(15, 15), RGB(255, 255, 255));
  EXPECT_EQ(target.dc.GetPixel(4, 6), RGB(255, 255, 255));
}

TEST_F(Draw, BackdropIsDrawnOncePerSizeAndKeyAndCopiesTheAskedPart) {
  CBackdrop backdrop;
  int draws = 0;
  COLORREF colour = RGB(10, 20, 30);
  const auto draw = [&](CDC& into) {
    ++draws;
    into.FillSolidRect(0, 0, 40, 40, colour);
  };
  const int key = 0;
  const int otherKey = 0;
  Canvas target(40, 40, RGB(255, 255, 255));
  backdrop.Paint(target.dc, RECT{5, 5, 10, 10}, SIZE{20, 20}, &key, draw);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(target.dc.GetPixel(5, 5), RGB(10, 20, 30));
  EXPECT_EQ(target.dc.GetPixel(9, 9), RGB(10, 20, 30));
  EXPECT_EQ(target.dc.GetPixel(10, 10), RGB(255, 255, 255)) << "only the part asked for";
  EXPECT_EQ(target.dc.GetPixel(4, 5), RGB(255, 255, 255));
  // The same size and key: the kept backdrop, however often.
  colour = RGB(200, 0, 0);
  backdrop.Paint(target.dc, RECT{0, 0, 20, 20}, SIZE{20, 20}, &key, draw);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(target.dc.GetPixel(15, 15), RGB(10, 20, 30));
  // A new size or a new picture: drawn anew.
  backdrop.Paint(target.dc, RECT{0, 0, 30, 30}, SIZE{30, 30}, &key, draw);
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(target.dc.GetPixel(29, 29), RGB(200, 0, 0));
  colour = RGB(0, 200, 0);
  backdrop.Paint(target.dc, RECT{0, 0, 30, 30}, SIZE{30, 30}, &otherKey, draw);
  EXPECT_EQ(draws, 3);
  EXPECT_EQ(target.dc.GetPixel(0, 0), RGB(0, 200, 0));
}

TEST_F(Draw, WindowRegionCutsMagentaCorners) {
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"skin", WS_POPUP, 0, 0, 30, 20, nullptr, 0));
  Canvas painted(30, 20, RGB(255, 255, 255));
  ApplySkinWindowRgn(&painted.dc, wnd.m_hWnd);
  EXPECT_EQ(wnd.GetWidget()->mask(), QRegion(0, 0, 30, 20));  // nothing to cut
  painted.dc.SetPixel(0, 0, kKey);
  painted.dc.SetPixel(29, 19, kKey);
  painted.dc.SetPixel(15, 10, kKey);  // not in a corner square
  ApplySkinWindowRgn(&painted.dc, wnd.m_hWnd);
  QRegion mask = wnd.GetWidget()->mask();
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_FALSE(mask.contains(QPoint(29, 19)));
  EXPECT_TRUE(mask.contains(QPoint(15, 10)));
  EXPECT_TRUE(mask.contains(QPoint(1, 0)));
  wnd.DestroyWindow();
}

TEST_F(Draw, SkinnedPaintSettlesWithItsRegion) {
  // A window that cuts its corners at every paint (as the skinned dialogs
  // do) is painted once, not again and again.
  struct Skinned : CWnd {
    int paints = 0;
    void OnPaint() override {
      ++paints;
      CPaintDC paint(this);
      CRect rc;
      GetClientRect(&rc);
      CMemoryDC mem(&paint, &rc);
      mem.FillSolidRect(&rc, RGB(255, 255, 255));
      mem.SetPixel(0, 0, kKey);
      ApplySkinWindowRgn(&mem, m_hWnd);
    }
  } wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"skinned", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, 0));
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const int settled = wnd.paints;
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(wnd.paints, settled);
  EXPECT_LE(settled, 3);
  EXPECT_FALSE(wnd.GetWidget()->mask().contains(QPoint(0, 0)));
  wnd.DestroyWindow();
}

TEST_F(Draw, FontFacesMapToInstalledFaces) {
  // The faces the client asks for, each mapped once to an installed face;
  // the Chinese ones to a face with Chinese glyphs.
  struct Face {
    const wchar_t* asked;
    bool chinese;
  } faces[] = {{L"微软雅黑", true},     {L"宋体", true},    {L"SimSun", true},
               {L"MS Shell Dlg", true}, {L"Tahoma", false}, {L"Arial", false}};
  for (const Face& f : faces) {
    const CString mapped = platform::MapFontFace(f.asked);
    EXPECT_TRUE(platform::IsFontFaceAvailable(f.asked)) << mapped.ToQString().toStdString();
    if (f.chinese)
      EXPECT_TRUE(QFontDatabase::writingSystems(mapped.ToQString()).contains(QFontDatabase::SimplifiedChinese))
          << mapped.ToQString().toStdString();
  }
  // A face that is installed stays itself.
  const QString installed = QFontDatabase::families().value(0);
  EXPECT_EQ(platform::MapFontFace(CString(installed)).ToQString(), installed);
}

TEST_F(Draw, FontCreatorMakesItsFontsInTheUiFace) {
  CFontCreator* fonts = CFontCreator::Instance();
  ASSERT_TRUE(fonts->IsFaceFound());
  EXPECT_TRUE(fonts->UsesUiFace());
  LOGFONTW lf{};
  ASSERT_TRUE(GetObjectW(fonts->Normal14(), sizeof lf, &lf));
  EXPECT_EQ(lf.lfHeight, -15);
  EXPECT_EQ(CString(lf.lfFaceName), CString(L"微软雅黑"));
  ASSERT_TRUE(GetObjectW(fonts->Bold12(), sizeof lf, &lf));
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  ASSERT_TRUE(GetObjectW(fonts->Fixed12(), sizeof lf, &lf));
  EXPECT_EQ(lf.lfHeight, 12);
  EXPECT_EQ(CString(lf.lfFaceName), CString(L"宋体"));
  struct {
    int asked, given;
  } heights[] = {{12, -12}, {13, -13}, {14, -15}, {15, -16}, {16, -17}, {-13, -13}, {18, 18}};
  for (auto h : heights) EXPECT_EQ(CFontCreator::UiFaceHeight(h.asked), h.given) << h.asked;
  // Chinese text in the factory's font has real extent.
  Canvas c(100, 30, RGB(255, 255, 255));
  c.dc.SelectObject(fonts->Normal12());
  CSize size = c.dc.GetTextExtent(CString(L"确定"));
  EXPECT_GE(size.cx, 20);
  EXPECT_LE(size.cx, 30);
  Singleton<CFontCreator>::Destroy();
}

TEST_F(Draw, AvailableFontCopiesTheNearestWindowFont) {
  CWnd parent, child;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, L"p", WS_POPUP, 0, 0, 50, 50, nullptr, 0));
  ASSERT_TRUE(child.CreateEx(0, nullptr, L"c", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd, 1));
  CAvailableFont font;
  font.CreateFromWindow(&child);  // no window has one: the stock GUI font
  LOGFONTW lf{};
  ASSERT_TRUE(font.GetLogFont(&lf));
  LOGFONTW stock{};
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
  EXPECT_EQ(lf.lfHeight, stock.lfHeight);
  EXPECT_NE(font.m_hObject, GetStockObject(DEFAULT_GUI_FONT));  // a copy of its own
  child.DestroyWindow();
  parent.DestroyWindow();
}

TEST_F(Draw, RenderedSkinHasEveryImageOfItsManifest) {
  const QString source = qEnvironmentVariable("MORVIA_SOURCE_DIR");
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  ASSERT_FALSE(source.isEmpty());
  ASSERT_FALSE(out.isEmpty());
  QFile manifest(source + "/resources/src/skin/skin_blue/manifest.txt");
  ASSERT_TRUE(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
  QTextStream in(&manifest);
  int images = 0;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList f = line.split(QRegularExpression("\\s+"));
    ASSERT_EQ(f.size(), 6) << line.toStdString();
    const QString path = out + "/resources/skin/skin_blue/" + f[0];
    QImage img(path);
    ASSERT_FALSE(img.isNull()) << path.toStdString();
    EXPECT_EQ(img.width(), f[2].toInt() * f[4].toInt()) << path.toStdString();
    EXPECT_EQ(img.height(), f[3].toInt()) << path.toStdString();
    if (f[5] == "key") {
      // Cut corners are the key colour; the picture itself is not.
      EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF00FFu) << path.toStdString();
      int drawn = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) drawn += (img.pixel(x, y) & 0xFFFFFF) != 0xFF00FFu;
      EXPECT_GT(drawn, img.width() * img.height() / 10) << path.toStdString();
    }
    ++images;
  }
  EXPECT_GE(images, 10);
}

// Layered pictures: a file loads as a 32-bit bitmap with its alpha (an
// opaque file opaque), a missing one as nothing; pixels of one colour
// become opaque only inside the rectangle's part within the bitmap.
TEST_F(Draw, LayeredBitsLoadWithAlphaAndMakeAColourOpaque) {
  QTemporaryDir dir;
  QImage half(4, 3, QImage::Format_ARGB32);
  half.fill(QColor(10, 20, 30, 128));
  const QString png = dir.filePath("half.png");
  ASSERT_TRUE(half.save(png));
  QImage solid(2, 2, QImage::Format_RGB32);
  solid.fill(QColor(200, 0, 0));
  const QString bmp = dir.filePath("solid.bmp");
  ASSERT_TRUE(solid.save(bmp));
  EXPECT_EQ(LoadBitmap32(dir.filePath("missing.png").toStdWString().c_str()), nullptr);
  EXPECT_EQ(LoadBitmap32(nullptr), nullptr);

  HBITMAP opaque = LoadBitmap32(bmp.toStdWString().c_str());
  ASSERT_NE(opaque, nullptr);
  EXPECT_EQ(platform::ImageOfBitmap(opaque)->pixelColor(1, 1), QColor(200, 0, 0, 255));
  ::DeleteObject(opaque);

  HBITMAP layered = LoadBitmap32(png.toStdWString().c_str());
  ASSERT_NE(layered, nullptr);
  QImage* image = platform::ImageOfBitmap(layered);
  ASSERT_EQ(image->size(), QSize(4, 3));
  EXPECT_NEAR(image->pixelColor(0, 0).alpha(), 128, 1);
  const QColor before = image->pixelColor(0, 0);
  // Partly outside: only the inside part (x 2..3, y 1..2) changes.
  const RECT partly{2, 1, 40, 40};
  MakeColorOpaque(layered, &partly, RGB(before.red(), before.green(), before.blue()));
  EXPECT_EQ(image->pixelColor(3, 2).alpha(), 255);
  EXPECT_EQ(image->pixelColor(2, 1).alpha(), 255);
  EXPECT_NEAR(image->pixelColor(1, 1).alpha(), 128, 1);
  EXPECT_NEAR(image->pixelColor(3, 0).alpha(), 128, 1);
  // Another colour, a rectangle wholly outside, no rectangle: nothing.
  const RECT all{0, 0, 4, 3}, outside{4, 0, 9, 9};
  MakeColorOpaque(layered, &all, RGB(1, 2, 3));
  MakeColorOpaque(layered, &outside, RGB(before.red(), before.green(), before.blue()));
  MakeColorOpaque(layered, nullptr, RGB(before.red(), before.green(), before.blue()));
  MakeColorOpaque(nullptr, &all, 0);
  EXPECT_NEAR(image->pixelColor(0, 0).alpha(), 128, 1);
  ::DeleteObject(layered);
}
