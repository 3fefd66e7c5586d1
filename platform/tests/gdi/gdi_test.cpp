// The drawing facade: blits, raster operations, text placement, gradients,
// regions and animated pictures, checked pixel by pixel on memory DCs.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <platform/dc.h>
#include <platform/image.h>

#include "test_app.h"
#include <platform/window.h>

namespace {

class Gdi : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    baseline_ = platform::GdiObjectCount();
  }
  void TearDown() override { EXPECT_EQ(platform::GdiObjectCount(), baseline_) << "GDI objects leaked"; }
  size_t baseline_ = 0;
};

// A memory DC with a bitmap of the size, filled with one colour.
struct Surface {
  Surface(int w, int h, COLORREF fill, bool mono = false) {
    dc = CreateCompatibleDC(nullptr);
    bmp = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(dc, w, h);
    old = SelectObject(dc, bmp);
    Fill(0, 0, w, h, fill);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  void Fill(int x, int y, int w, int h, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{x, y, x + w, y + h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  // Bounding box of the pixels that differ from the colour.
  QRect InkBox(COLORREF background) const {
    QRect box;
    QImage* img = platform::ImageOfDC(dc);
    for (int y = 0; y < img->height(); ++y)
      for (int x = 0; x < img->width(); ++x)
        if (At(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

constexpr COLORREF kKey = RGB(255, 0, 255);

}  // namespace

TEST_F(Gdi, TransparentBlitsLeaveKeyPixelsUntouched) {
  // Source: left half magenta, right half green.
  Surface src(4, 2, kKey);
  src.Fill(2, 0, 2, 2, RGB(0, 200, 0));
  {
    Surface dst(4, 2, RGB(10, 20, 30));
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 4, 2, kKey));
    EXPECT_EQ(dst.At(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dst.At(1, 1), RGB(10, 20, 30));
    EXPECT_EQ(dst.At(2, 0), RGB(0, 200, 0));
    EXPECT_EQ(dst.At(3, 1), RGB(0, 200, 0));
  }
  {
    // The mask trick of the skin code: a mono mask from the key colour,
    // then target ^= src, target &= mask, target ^= src.
    Surface dst(4, 2, RGB(10, 20, 30));
    Surface mask(4, 2, RGB(0, 0, 0), /*mono=*/true);
    SetBkColor(src.dc, kKey);
    ASSERT_TRUE(BitBlt(mask.dc, 0, 0, 4, 2, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(mask.At(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(mask.At(3, 0), RGB(0, 0, 0));
    SetBkColor(dst.dc, RGB(255, 255, 255));
    SetTextColor(dst.dc, RGB(0, 0, 0));
    BitBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, SRCINVERT);
    BitBlt(dst.dc, 0, 0, 4, 2, mask.dc, 0, 0, SRCAND);
    BitBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(dst.At(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(dst.At(1, 1), RGB(10, 20, 30));
    EXPECT_EQ(dst.At(2, 0), RGB(0, 200, 0));
  }
}

TEST_F(Gdi, LoadedBitmapsKeepTheirTransparencyWhenCopied) {
  // A picture with a transparent corner, a half-transparent pixel and opaque
  // red elsewhere; a keyed bitmap file (no alpha) beside it.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage picture(4, 2, QImage::Format_ARGB32);
  picture.fill(qRgba(255, 0, 0, 255));
  picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
  picture.setPixel(1, 0, qRgba(0, 0, 255, 128));
  const QString png = dir.filePath("round.png"), bmp = dir.filePath("keyed.bmp");
  ASSERT_TRUE(picture.save(png));
  QImage keyed(4, 2, QImage::Format_RGB32);
  keyed.fill(qRgb(0, 200, 0));
  keyed.setPixel(0, 0, qRgb(255, 0, 255));
  ASSERT_TRUE(keyed.save(bmp));
  auto load = [](const QString& file) {
    return static_cast<HBITMAP>(
        LoadImageW(nullptr, file.toStdWString().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  };
  HBITMAP pictureBmp = load(png), keyedBmp = load(bmp);
  ASSERT_NE(pictureBmp, nullptr);
  ASSERT_NE(keyedBmp, nullptr);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, pictureBmp);
  const COLORREF back = RGB(10, 20, 30);
  {
    Surface dst(4, 2, back);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 2, src, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), back);  // not black
    const COLORREF half = dst.At(1, 0);
    EXPECT_NEAR(GetRValue(half), 5, 1);
    EXPECT_NEAR(GetBValue(half), 15 + 128, 2);
    EXPECT_EQ(dst.At(2, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(3, 1), RGB(255, 0, 0));
  }
  {
    // Stretched the same way.
    Surface dst(8, 4, back);
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 8, 4, src, 0, 0, 4, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), back);
    EXPECT_EQ(dst.At(1, 1), back);
    EXPECT_EQ(dst.At(7, 3), RGB(255, 0, 0));
  }
  {
    // The key-colour mask trick still treats the transparent pixels as black
    // and leaves the key out of a keyed bitmap.
    Surface dst(4, 2, back);
    SelectObject(src, keyedBmp);
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 2, src, 0, 0, 4, 2, RGB(255, 0, 255)));
    EXPECT_EQ(dst.At(0, 0), back);
    EXPECT_EQ(dst.At(1, 0), RGB(0, 200, 0));
    // A bitmap without transparency replaces what was there.
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 2, src, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 255));
  }
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(pictureBmp);
  DeleteObject(keyedBmp);
}

TEST_F(Gdi, StretchBltScalesTheSourceBlock) {
  Surface src(2, 2, RGB(255, 0, 0));
  src.Fill(1, 0, 1, 2, RGB(0, 0, 255));
  Surface dst(8, 6, RGB(0, 0, 0));
  SetStretchBltMode(dst.dc, COLORONCOLOR);
  ASSERT_TRUE(StretchBlt(dst.dc, 1, 1, 6, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 0));  // outside the target rectangle
  EXPECT_EQ(dst.At(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(dst.At(3, 4), RGB(255, 0, 0));
  EXPECT_EQ(dst.At(4, 1), RGB(0, 0, 255));
  EXPECT_EQ(dst.At(6, 4), RGB(0, 0, 255));
  EXPECT_EQ(dst.At(7, 5), RGB(0, 0, 0));
  EXPECT_EQ(dst.InkBox(RGB(0, 0, 0)), QRect(1, 1, 6, 4));
}

TEST_F(Gdi, CopiesTakeEachPixelFromItsPlaceUnderOriginsAndClips) {
  // Every target pixel inside the clip and the target rectangle takes the
  // source pixel at the same offset (black where the source has none); the
  // others keep their colour. A copy within one surface reads the source
  // as it was before the copy.
  struct Case {
    const char* name;
    QPoint srcOrigin, dstOrigin;
    std::vector<QRect> clip;  // device pixels; empty: none
    int x, y, cx, cy, sx, sy;
    bool self;
  } cases[] = {
      {"whole", {}, {}, {}, 0, 0, 8, 6, 0, 0, false},
      {"offsets", {}, {}, {}, 2, 1, 4, 3, 3, 2, false},
      {"origins", {1, 2}, {-1, 1}, {}, 1, 0, 5, 4, 0, 1, false},
      {"clipped by two rectangles", {}, {}, {QRect(0, 0, 3, 2), QRect(4, 3, 3, 3)}, 0, 0, 8, 6, 0, 0, false},
      {"source partly outside", {}, {}, {}, 0, 0, 6, 4, 4, 3, false},
      {"within one surface, overlapping", {}, {}, {}, 1, 1, 6, 4, 0, 0, true},
  };
  auto colourAt = [](int x, int y) { return RGB(x * 20 + 10, y * 30 + 5, 7); };
  for (const Case& c : cases) {
    Surface src(8, 6, 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) SetPixel(src.dc, x, y, colourAt(x, y));
    Surface other(8, 6, RGB(9, 9, 9));
    Surface& dst = c.self ? src : other;
    COLORREF before[6][8];
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) before[y][x] = dst.At(x, y);
    if (!c.clip.empty()) {
      HRGN region = CreateRectRgn(0, 0, 0, 0);
      for (const QRect& r : c.clip) {
        HRGN part = CreateRectRgn(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
      }
      SelectClipRgn(dst.dc, region);
      DeleteObject(region);
    }
    SetViewportOrgEx(src.dc, c.srcOrigin.x(), c.srcOrigin.y(), nullptr);
    if (!c.self) SetViewportOrgEx(dst.dc, c.dstOrigin.x(), c.dstOrigin.y(), nullptr);
    const QPoint dstOrigin = c.self ? c.srcOrigin : c.dstOrigin;
    ASSERT_TRUE(BitBlt(dst.dc, c.x, c.y, c.cx, c.cy, src.dc, c.sx, c.sy, SRCCOPY)) << c.name;
    SelectClipRgn(dst.dc, nullptr);
    SetViewportOrgEx(src.dc, 0, 0, nullptr);
    SetViewportOrgEx(dst.dc, 0, 0, nullptr);
    const QRect target(c.x + dstOrigin.x(), c.y + dstOrigin.y(), c.cx, c.cy);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool clipped = !c.clip.empty() && std::none_of(c.clip.begin(), c.clip.end(),
                                                             [&](const QRect& r) { return r.contains(x, y); });
        COLORREF expected = before[y][x];
        if (target.contains(x, y) && !clipped) {
          const int fx = c.sx + c.srcOrigin.x() + x - target.left(), fy = c.sy + c.srcOrigin.y() + y - target.top();
          expected = fx < 8 && fy < 6 ? colourAt(fx, fy) : RGB(0, 0, 0);
        }
        EXPECT_EQ(dst.At(x, y), expected) << c.name << " at " << x << "," << y;
      }
  }
}

TEST_F(Gdi, RasterOperationsFollowTheirTruthTables) {
  const std::uint32_t D = 0x3C5AA5, S = 0x0FF00F, P = 0x6699CC;  // as RGB(r, g, b) words
  auto rgb = [](std::uint32_t v) { return RGB(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); };
  struct Case {
    const char* name;
    DWORD rop;
    std::uint32_t expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCAND", SRCAND, S & D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"SRCERASE", SRCERASE, S & ~D},
      {"NOTSRCCOPY", NOTSRCCOPY, ~S},
      {"NOTSRCERASE", NOTSRCERASE, ~(S | D)},
      {"MERGECOPY", MERGECOPY, P & S},
      {"MERGEPAINT", MERGEPAINT, ~S | D},
      {"PATCOPY", PATCOPY, P},
      {"PATINVERT", PATINVERT, P ^ D},
      {"DSTINVERT", DSTINVERT, ~D},
      {"BLACKNESS", BLACKNESS, 0},
      {"WHITENESS", WHITENESS, 0xFFFFFF},
      {"brush where the source is black", 0x00B8074A, (S & D) | (~S & P)},
  };
  Surface src(1, 1, rgb(S));
  for (const Case& c : cases) {
    Surface dst(1, 1, rgb(D));
    HBRUSH brush = CreateSolidBrush(rgb(P));
    HGDIOBJ old = SelectObject(dst.dc, brush);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop)) << c.name;
    EXPECT_EQ(dst.At(0, 0), rgb(c.expected & 0xFFFFFF)) << c.name;
    SelectObject(dst.dc, old);
    DeleteObject(brush);
  }
  // Operations that need a source fail without one.
  Surface dst(1, 1, 0);
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCAND));
}

TEST_F(Gdi, MonoToColourUsesTextAndBackgroundColours) {
  Surface mono(2, 1, RGB(0, 0, 0), true);
  SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
  Surface dst(2, 1, 0);
  SetTextColor(dst.dc, RGB(1, 2, 3));
  SetBkColor(dst.dc, RGB(200, 100, 50));
  BitBlt(dst.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.At(0, 0), RGB(1, 2, 3));
  EXPECT_EQ(dst.At(1, 0), RGB(200, 100, 50));
}

TEST_F(Gdi, DrawTextPlacesTheTextByItsFormat) {
  HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"微软雅黑");
  const wchar_t* text = L"测试Ab";
  struct Case {
    UINT format;
    const char* name;
  } cases[] = {{DT_LEFT | DT_SINGLELINE, "left"},
               {DT_CENTER | DT_SINGLELINE | DT_VCENTER, "center"},
               {DT_RIGHT | DT_SINGLELINE | DT_BOTTOM, "right bottom"}};
  const RECT box{10, 5, 190, 65};
  for (const Case& c : cases) {
    Surface s(200, 70, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(s.dc, font);
    SetBkMode(s.dc, TRANSPARENT);
    SetTextColor(s.dc, RGB(0, 0, 0));
    RECT r = box;
    const int height = DrawTextW(s.dc, text, -1, &r, c.format);
    EXPECT_GT(height, 0) << c.name;
    // Drawn over an opaque background of the surface's colour, the text
    // gives the same pixels and the same height.
    {
      Surface o(200, 70, RGB(255, 255, 255));
      HGDIOBJ oldFont = SelectObject(o.dc, font);
      SetBkMode(o.dc, OPAQUE);
      SetBkColor(o.dc, RGB(255, 255, 255));
      SetTextColor(o.dc, RGB(0, 0, 0));
      RECT same = box;
      EXPECT_EQ(DrawTextW(o.dc, text, -1, &same, c.format), height) << c.name;
      EXPECT_TRUE(*platform::ImageOfDC(o.dc) == *platform::ImageOfDC(s.dc)) << c.name;
      SelectObject(o.dc, oldFont);
    }
    QRect ink = s.InkBox(RGB(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty()) << c.name;
    EXPECT_TRUE(QRect(10, 5, 180, 60).contains(ink)) << c.name;
    if (c.format & DT_CENTER) {
      EXPECT_NEAR(ink.center().x(), 100, 4) << c.name;
      EXPECT_NEAR(ink.center().y(), 35, 5) << c.name;
    } else if (c.format & DT_RIGHT) {
      EXPECT_GE(ink.right(), 184) << c.name;
      EXPECT_GE(ink.bottom(), 55) << c.name;
    } else {
      EXPECT_LE(ink.left(), 13) << c.name;
      EXPECT_LE(ink.top(), 12) << c.name;
    }
    SelectObject(s.dc, old);
  }
  DeleteObject(font);
}

TEST_F(Gdi, CalcRectMeasuresWithoutDrawing) {
  Surface s(300, 200, RGB(255, 255, 255));
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, L"宋体");
  HGDIOBJ old = SelectObject(s.dc, font);
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(s.dc, L"你好，世界", -1, &extent));
  RECT one{5, 7, 300, 200};
  int h = DrawTextW(s.dc, L"你好，世界", -1, &one, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(one.left, 5);
  EXPECT_EQ(one.top, 7);
  EXPECT_EQ(one.right - one.left, extent.cx);
  EXPECT_EQ(h, one.bottom - one.top);
  // Word breaking in a narrow column takes several lines.
  RECT wrapped{0, 0, 40, 0};
  int hw = DrawTextW(s.dc, L"一二三四五六七八九十一二三四五", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(hw, 3 * extent.cy - 2);
  EXPECT_LE(wrapped.right, 40);
  EXPECT_TRUE(s.InkBox(RGB(255, 255, 255)).isEmpty());
  // An ellipsis keeps a long line inside its rectangle.
  RECT narrow{0, 0, 60, 20};
  SetTextColor(s.dc, 0);
  DrawTextW(s.dc, L"一个很长很长很长的房间名字", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  EXPECT_LE(s.InkBox(RGB(255, 255, 255)).right(), 59);
  SelectObject(s.dc, old);
  DeleteObject(font);
}

// A font asked by cell height (a positive height) gets the pixel size whose
// line fits the cell, whichever call first measures or draws with it.
TEST_F(Gdi, AFontAskedByCellHeightFitsItsCellAtItsFirstUse) {
  for (int first = 0; first < 3; ++first) {
    SCOPED_TRACE(first);
    LOGFONTW lf{};
    lf.lfHeight = 18;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = GB2312_CHARSET;
    wcsncpy(lf.lfFaceName, L"宋体", LF_FACESIZE - 1);
    const QFontMetrics fitted(platform::FontFromLogFont(lf));
    EXPECT_LE(fitted.height(), 18 + 1);
    HFONT font = CreateFontIndirectW(&lf);
    Surface s(200, 40, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(s.dc, font);
    SIZE extent{};
    TEXTMETRICW tm{};
    RECT box{0, 0, 200, 40};
    if (first == 0) ASSERT_TRUE(GetTextExtentPoint32W(s.dc, L"房间", -1, &extent));
    if (first == 1) ASSERT_TRUE(TextOutW(s.dc, 0, 0, L"房间", 2));
    if (first == 2) DrawTextW(s.dc, L"房间", -1, &box, DT_CALCRECT | DT_SINGLELINE);
    ASSERT_TRUE(GetTextMetricsW(s.dc, &tm));
    EXPECT_EQ(tm.tmHeight, fitted.ascent() + fitted.descent());
    ASSERT_TRUE(GetTextExtentPoint32W(s.dc, L"房间", -1, &extent));
    EXPECT_EQ(extent.cy, fitted.height());
    if (first == 2) EXPECT_EQ(box.bottom - box.top, fitted.height());
    SelectObject(s.dc, old);
    DeleteObject(font);
  }
}

TEST_F(Gdi, GradientEndsCarryTheirColours) {
  Surface s(100, 10, 0);
  TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {100, 10, 0, 0, 0xFF00, 0}};
  GRADIENT_RECT mesh{0, 1};
  ASSERT_TRUE(GradientFill(s.dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(s.At(0, 5), RGB(255, 0, 0));
  EXPECT_EQ(s.At(99, 5), RGB(0, 0, 255));
  COLORREF mid = s.At(50, 5);
  EXPECT_NEAR(GetRValue(mid), 128, 8);
  EXPECT_NEAR(GetBValue(mid), 128, 8);
  Surface vs(10, 50, 0);
  TRIVERTEX w[2] = {{0, 0, 0, 0xFF00, 0, 0}, {10, 50, 0xFF00, 0xFF00, 0xFF00, 0}};
  ASSERT_TRUE(GradientFill(vs.dc, w, 2, &mesh, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(vs.At(3, 0), RGB(0, 255, 0));
  EXPECT_EQ(vs.At(3, 49), RGB(255, 255, 255));
  // A vertex index out of range is refused.
  GRADIENT_RECT bad{0, 5};
  EXPECT_FALSE(GradientFill(s.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

namespace {

// A GIF of 1 x 1 frames, each with its delay (hundredths) and colour index.
QByteArray MakeGif(const std::vector<std::pair<int, int>>& frames) {
  QByteArray g("GIF89a", 6);
  auto u16 = [&g](int v) {
    g.append(char(v & 0xFF));
    g.append(char((v >> 8) & 0xFF));
  };
  u16(1);
  u16(1);
  g.append(char(0x81));  // global table of 4 colours
  g.append(char(0));
  g.append(char(0));
  const unsigned char table[] = {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255};
  g.append(reinterpret_cast<const char*>(table), sizeof table);
  g.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loop
  for (auto [delay, index] : frames) {
    g.append("\x21\xF9\x04\x00", 4);
    u16(delay);
    g.append("\x00\x00", 2);
    g.append(char(0x2C));
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    g.append(char(0));
    g.append(char(2));  // LZW minimum code size
    // Codes of 3 bits: clear (4), the index, end (5).
    int bits = 4 | (index << 3) | (5 << 6);
    g.append(char(2));
    g.append(char(bits & 0xFF));
    g.append(char((bits >> 8) & 0xFF));
    g.append(char(0));
  }
  g.append(char(0x3B));
  return g;
}

}  // namespace

TEST_F(Gdi, PictureKeepsGifFramesAndDelays) {
  QByteArray gif = MakeGif({{10, 0}, {25, 1}, {7, 2}});
  auto pic = platform::Picture::FromData(gif.constData(), static_cast<size_t>(gif.size()));
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->GetFrameCount(), 3u);
  EXPECT_EQ(pic->GetFrameDelays(), (std::vector<UINT>{10, 25, 7}));
  EXPECT_EQ(pic->GetWidth(), 1u);
  EXPECT_EQ(qRed(pic->FrameAt(0).pixel(0, 0)), 255);
  EXPECT_EQ(qBlue(pic->FrameAt(1).pixel(0, 0)), 255);
  EXPECT_EQ(qGreen(pic->FrameAt(2).pixel(0, 0)), 255);
  EXPECT_TRUE(pic->SelectActiveFrame(2));
  EXPECT_FALSE(pic->SelectActiveFrame(3));
  // Drawn through a DC, the active frame lands there.
  Surface s(3, 3, 0);
  platform::Graphics g(s.dc);
  EXPECT_TRUE(g.DrawImage(pic.get(), 0, 0, 3, 3));
  EXPECT_EQ(s.At(1, 1), RGB(0, 255, 0));
  // Corrupt data is no picture.
  QByteArray broken = gif.left(20);
  EXPECT_FALSE(platform::Picture::FromData(broken.constData(), static_cast<size_t>(broken.size())));
  EXPECT_FALSE(platform::Picture::FromFile(L"/nonexistent/x.gif"));
}

TEST_F(Gdi, RegionsCombineAndShapeWindows) {
  HRGN round = CreateRoundRectRgn(0, 0, 40, 30, 10, 10);
  EXPECT_FALSE(PtInRegion(round, 0, 0));
  EXPECT_TRUE(PtInRegion(round, 20, 15));
  EXPECT_TRUE(PtInRegion(round, 0, 15));
  HRGN whole = CreateRectRgn(0, 0, 40, 30);
  HRGN hole = CreateRectRgn(10, 10, 20, 20);
  EXPECT_EQ(CombineRgn(whole, whole, hole, RGN_DIFF), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(whole, 15, 15));
  RECT box{};
  EXPECT_EQ(GetRgnBox(whole, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 40);
  EXPECT_EQ(CombineRgn(hole, hole, nullptr, RGN_AND), ERROR);

  // A window cut by a region built from a mask of magenta pixels.
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"shape", WS_POPUP, 0, 0, 40, 30, nullptr, 0));
  ASSERT_EQ(SetWindowRgn(wnd.m_hWnd, whole, TRUE), 1);  // the window owns it now
  EXPECT_EQ(wnd.GetWidget()->mask(), platform::RegionOf(whole));
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(GetWindowRgn(wnd.m_hWnd, copy), ERROR);
  EXPECT_TRUE(EqualRgn(copy, whole));
  SetWindowRgn(wnd.m_hWnd, nullptr, FALSE);  // frees the old region
  EXPECT_EQ(GetObjectType(whole), 0u);
  EXPECT_TRUE(wnd.GetWidget()->mask().isEmpty());
  wnd.DestroyWindow();
  DeleteObject(copy);
  DeleteObject(round);
  DeleteObject(hole);
}

TEST_F(Gdi, ObjectsAndDcsAreHandledByKey) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 3, 2);
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_FALSE(DeleteObject(bmp));  // still selected
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(DeleteObject(bmp));  // a dead key finds nothing
  EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), 0);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  // Stock objects survive deletion.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
  // Missing and unreadable files load nothing.
  EXPECT_EQ(LoadImageW(nullptr, L"/nonexistent/a.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Gdi, PaintDcDrawsOntoTheWindow) {
  struct Painted : CWnd {
    int paints = 0;
    void OnPaint() override {
      ++paints;
      CPaintDC dc(this);
      dc.FillSolidRect(0, 0, 10, 10, RGB(0, 128, 255));
    }
  } wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"paint", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, 0));
  QImage shot = wnd.GetWidget()->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(0, 128, 255));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  // Drawing through a window DC outside a paint asks for a repaint;
  // measuring through one does not.
  int before = wnd.paints;
  HDC measure = GetDC(wnd.m_hWnd);
  SIZE size{};
  GetTextExtentPoint32W(measure, L"abc", 3, &size);
  ReleaseDC(wnd.m_hWnd, measure);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(wnd.paints, before);
  HDC dc = GetDC(wnd.m_hWnd);
  SetPixel(dc, 1, 1, RGB(1, 2, 3));
  ReleaseDC(wnd.m_hWnd, dc);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_GT(wnd.paints, before);
  wnd.DestroyWindow();
}

TEST_F(Gdi, LinesStopJustBeforeTheirEndPoint) {
  // A line covers its start and every pixel up to, not including, its end.
  struct Case {
    POINT from, to;
    QRect ink;
  } cases[] = {
      {{2, 3}, {10, 3}, QRect(QPoint(2, 3), QPoint(9, 3))},   // right
      {{10, 5}, {2, 5}, QRect(QPoint(3, 5), QPoint(10, 5))},  // left
      {{4, 1}, {4, 9}, QRect(QPoint(4, 1), QPoint(4, 8))},    // down
      {{6, 9}, {6, 2}, QRect(QPoint(6, 3), QPoint(6, 9))},    // up
  };
  for (const Case& c : cases) {
    Surface s(12, 12, RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, pen);
    MoveToEx(s.dc, c.from.x, c.from.y, nullptr);
    LineTo(s.dc, c.to.x, c.to.y);
    SelectObject(s.dc, old);
    DeleteObject(pen);
    EXPECT_EQ(s.InkBox(RGB(255, 255, 255)), c.ink) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
  }
}

TEST_F(Gdi, SlantedLinesHaveOneCellPerStepWithoutGaps) {
  // Every cell from the start up to, not including, the end: one per step
  // along the major axis, on the cell nearest to the ideal line.
  struct Case {
    POINT from, to;
    std::vector<QPoint> cells;
  } cases[] = {
      {{2, 3}, {4, 5}, {{2, 3}, {3, 4}}},                          // short diagonal down
      {{4, 5}, {9, 0}, {{4, 5}, {5, 4}, {6, 3}, {7, 2}, {8, 1}}},  // diagonal up
      {{1, 1}, {5, 3}, {{1, 1}, {2, 2}, {3, 2}, {4, 3}}},          // shallow
      {{6, 8}, {5, 4}, {{6, 8}, {6, 7}, {5, 6}, {5, 5}}},          // steep, leftwards
  };
  for (const Case& c : cases) {
    Surface s(12, 12, RGB(255, 255, 255));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(s.dc, pen);
    MoveToEx(s.dc, c.from.x, c.from.y, nullptr);
    LineTo(s.dc, c.to.x, c.to.y);
    SelectObject(s.dc, old);
    DeleteObject(pen);
    std::vector<QPoint> ink;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x)
        if (s.At(x, y) != RGB(255, 255, 255)) ink.push_back(QPoint(x, y));
    std::vector<QPoint> want = c.cells;
    auto order = [](const QPoint& a, const QPoint& b) { return std::pair(a.y(), a.x()) < std::pair(b.y(), b.x()); };
    std::sort(want.begin(), want.end(), order);
    EXPECT_EQ(ink, want) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
  }
}

namespace {

// Paints a red disc on nothing: a balloon of its own drawing.
class Disc : public QWidget {
 public:
  Disc() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) { resize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawEllipse(rect());
  }
};

}  // namespace

// Layered windows with and without a compositing manager: composed, they are
// see-through; without one (a plain X session, Xvfb) they are opaque, cut to
// their opaque pixels, and an opacity of 0 leaves nothing on the screen.
TEST_F(Gdi, LayeredWindowsAreSeeThroughOrOpaqueAndShapedNeverABlackBox) {
  for (const bool composed : {true, false}) {
    SCOPED_TRACE(composed ? "with a compositor" : "without a compositor");
    platform::SetCompositingOverride(composed ? 1 : 0);
    // Left half opaque red, right half nothing.
    QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 20; ++x) picture.setPixel(x, y, qRgba(255, 0, 0, 255));
    HBITMAP bitmap = platform::TranslucentBitmapFromImage(picture);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(WS_EX_LAYERED, nullptr, L"layered", WS_POPUP, 0, 0, 40, 30, nullptr, 0));
    POINT dst{10, 10}, src{0, 0};
    SIZE size{40, 30};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(wnd.m_hWnd, nullptr, &dst, &size, dc, &src, 0, &blend, ULW_ALPHA));
    // Drawn again (as on every move): the new picture replaces the old.
    ASSERT_TRUE(UpdateLayeredWindow(wnd.m_hWnd, nullptr, &dst, &size, dc, &src, 0, &blend, ULW_ALPHA));
    QWidget* w = wnd.GetWidget();
    EXPECT_EQ(w->testAttribute(Qt::WA_TranslucentBackground), composed);
    const QImage shown = w->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(5, 5)), QColor(Qt::red));
    if (composed) {
      EXPECT_TRUE(w->mask().isEmpty());
      EXPECT_EQ(qAlpha(shown.pixel(30, 5)), 0);
    } else {
      EXPECT_EQ(w->mask(), QRegion(0, 0, 20, 30)) << "cut to the opaque half";
      // Fully transparent: nothing of it stays on the screen; shown again, its shape returns.
      ASSERT_TRUE(SetLayeredWindowAttributes(wnd.m_hWnd, 0, 0, LWA_ALPHA));
      EXPECT_TRUE(w->mask().intersected(w->rect()).isEmpty());
      ASSERT_TRUE(SetLayeredWindowAttributes(wnd.m_hWnd, 0, 255, LWA_ALPHA));
      EXPECT_EQ(w->mask(), QRegion(0, 0, 20, 30));
    }
    wnd.DestroyWindow();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // A balloon of its own drawing follows its painting.
    Disc disc;
    platform::MakeTranslucentWindow(&disc);
    disc.show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(disc.testAttribute(Qt::WA_TranslucentBackground), composed);
    if (!composed) {
      EXPECT_TRUE(disc.mask().contains(QPoint(20, 20)));
      EXPECT_FALSE(disc.mask().contains(QPoint(1, 1))) << "the corner outside the disc is cut away";
    } else {
      EXPECT_TRUE(disc.mask().isEmpty());
    }
  }
  platform::SetCompositingOverride(-1);
}

// A layered window with child windows (a bar of buttons) takes a new picture
// again and again: each replaces the last and the children stay untouched.
TEST_F(Gdi, LayeredWindowWithChildrenTakesANewPictureEachTime) {
  for (const bool composed : {true, false}) {
    SCOPED_TRACE(composed ? "with a compositor" : "without a compositor");
    platform::SetCompositingOverride(composed ? 1 : 0);
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(WS_EX_LAYERED | WS_EX_TOOLWINDOW, nullptr, L"bar", WS_POPUP, 0, 0, 60, 20, nullptr, 0));
    QWidget* w = wnd.GetWidget();
    auto* button = new QWidget(w);
    button->setObjectName("button");
    button->setGeometry(40, 0, 20, 20);
    new QObject(w);  // a plain helper object of the window's own
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const int width = 40 + 10 * (i % 3);  // the size changes now and then, as on a resize
      QImage picture(width, 20, QImage::Format_ARGB32_Premultiplied);
      picture.fill(colours[i]);
      HBITMAP bitmap = platform::TranslucentBitmapFromImage(picture);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bitmap);
      POINT dst{5, 5}, src{0, 0};
      SIZE size{width, 20};
      BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      ASSERT_TRUE(UpdateLayeredWindow(wnd.m_hWnd, nullptr, &dst, &size, dc, &src, 0, &blend, ULW_ALPHA));
      SelectObject(dc, old);
      DeleteObject(bitmap);  // the window keeps its own copy
      DeleteDC(dc);
      EXPECT_EQ(w->size(), QSize(width, 20));
      const QImage shown = w->grab().toImage();
      EXPECT_EQ(QColor(shown.pixel(2, 2)), colours[i]);
      ASSERT_EQ(w->findChild<QWidget*>("button"), button);
      EXPECT_EQ(button->geometry(), QRect(40, 0, 20, 20));
    }
    wnd.DestroyWindow();
  }
  platform::SetCompositingOverride(-1);
}
