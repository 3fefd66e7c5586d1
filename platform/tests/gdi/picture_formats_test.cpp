// Reading pictures: those of the formats Qt reads itself (PNG, BMP) open no
// image plugin, so that the first picture of the process does not load every
// plugin with its libraries; a picture whose name says another format than
// its bytes still reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdlib>
#include <thread>
#include <vector>

#include <platform/dc.h>
#include <platform/image.h>

#include "test_app.h"

namespace {

// A 2x2 picture, red with a blue bottom-right pixel, as PNG and as BMP.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00,
    0x00, 0x00, 0x09, 0x70, 0x48, 0x59, 0x73, 0x00, 0x00, 0x0e, 0xc4, 0x00, 0x00, 0x0e, 0xc4, 0x01, 0x95,
    0x2b, 0x0e, 0x1b, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x08, 0x99, 0x63, 0x3c, 0xc1, 0xc0,
    0xc0, 0xc0, 0xc0, 0xc0, 0x70, 0x82, 0x81, 0x81, 0x81, 0xe1, 0x04, 0x00, 0x0f, 0xbc, 0x02, 0x5a, 0xdf,
    0xeb, 0x8f, 0x15, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
constexpr unsigned char kBmp[] = {
    0x42, 0x4d, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
    0x00, 0x00, 0xc4, 0x0e, 0x00, 0x00, 0xc4, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xc8, 0xc8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x00, 0xc8, 0x00, 0x00,
};

QByteArray Bytes(const unsigned char* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool AnImagePluginIsLoaded() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// The colour of pixel (x, y) of a bitmap loaded from a file, or 0 when it
// did not load.
COLORREF PixelOfFile(const QString& path, int x, int y) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageW(nullptr, path.toStdWString().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (!bitmap) return 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF colour = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return colour;
}

// Runs in a process of its own, which has loaded no picture before.
[[noreturn]] void ReadBuiltInPicturesAndReport(const QString& png, const QString& bmp) {
  EnsureApp();
  const bool read = PixelOfFile(png, 1, 1) == RGB(0, 0, 200) && PixelOfFile(bmp, 1, 1) == RGB(0, 0, 200) &&
                    platform::Picture::FromFile(CString(png.toStdWString().c_str())) &&
                    platform::Picture::FromData(kBmp, sizeof kBmp);
  if (!read) std::_Exit(2);
  std::_Exit(AnImagePluginIsLoaded() ? 3 : 0);
}

}  // namespace

// The two pictures above written to files, for a check run in a process of
// its own.
struct PictureFiles {
  QTemporaryDir dir;
  QString png = dir.filePath("a.png"), bmp = dir.filePath("a.bmp");
  bool Written() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return dir.isValid() && Write(png, Bytes(kPng, sizeof kPng)) && Write(bmp, Bytes(kBmp, sizeof kBmp));
  }
};

TEST(PictureFormats, PngAndBmpOpenNoImagePlugin) {
  PictureFiles files;
  ASSERT_TRUE(files.Written());
  // 2: a picture did not read; 3: an image plugin was loaded.
  EXPECT_EXIT(ReadBuiltInPicturesAndReport(files.png, files.bmp), testing::ExitedWithCode(0), "");
}

TEST(PictureFormats, APictureNamedForAnotherFormatStillReads) {
  EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.fill(qRgb(200, 0, 0));
  picture.setPixel(1, 1, qRgb(0, 0, 200));
  // PPM: neither PNG nor BMP, and without loss.
  const QString ppm = dir.filePath("made.ppm");
  ASSERT_TRUE(picture.save(ppm, "ppm"));
  QFile made(ppm);
  ASSERT_TRUE(made.open(QIODevice::ReadOnly));
  const QByteArray other = made.readAll();
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"png-bytes.bmp", Bytes(kPng, sizeof kPng)},
      {"bmp-bytes.png", Bytes(kBmp, sizeof kBmp)},
      {"other-bytes.bmp", other},
      {"other-bytes.png", other},
  };
  for (const Case& c : cases) {
    const QString path = dir.filePath(c.name);
    ASSERT_TRUE(Write(path, c.bytes));
    EXPECT_EQ(PixelOfFile(path, 1, 1), RGB(0, 0, 200)) << c.name;
    auto fromFile = platform::Picture::FromFile(CString(path.toStdWString().c_str()));
    ASSERT_TRUE(fromFile) << c.name;
    EXPECT_EQ(fromFile->GetWidth(), 2u) << c.name;
  }
  // A BMP's first bytes with a body of another format.
  QByteArray fake = Bytes(kPng, sizeof kPng);
  fake[0] = 'B';
  fake[1] = 'M';
  EXPECT_FALSE(platform::Picture::FromData(fake.constData(), static_cast<size_t>(fake.size())));
}

namespace {

// Runs in a process of its own: lists two pictures before the application
// object exists and reads them on a thread of its own once it does, as the
// start-up's worker does, then checks what the loads and a later list make
// of them.
[[noreturn]] void ReadBeforeTheApplicationAndReport(const QString& png, const QString& bmp) {
  platform::ListPicturesAhead({png.toStdWString(), bmp.toStdWString()});
  EnsureApp();
  std::thread reader([] { platform::ReadListedPicturesHere(1); });
  reader.join();
  if (platform::PicturesReadAheadNotTaken().size() != 2) std::_Exit(2);
  // A list made once the screen is known replaces the first: the picture it
  // does not name is dropped, not kept for a load that never comes.
  platform::ReadPicturesAhead({png.toStdWString()});
  const std::vector<std::wstring> waiting = platform::PicturesReadAheadNotTaken();
  if (waiting.size() != 1 || QString::fromStdWString(waiting[0]) != png) std::_Exit(3);
  if (PixelOfFile(png, 1, 1) != RGB(0, 0, 200)) std::_Exit(4);
  if (!platform::PicturesReadAheadNotTaken().empty() || !platform::PicturesReadWithoutReadAhead().empty())
    std::_Exit(5);
  // The dropped one is read when it is loaded, and said to be.
  if (PixelOfFile(bmp, 1, 1) != RGB(0, 0, 200)) std::_Exit(6);
  if (platform::PicturesReadWithoutReadAhead().size() != 1) std::_Exit(7);
  std::_Exit(0);
}

}  // namespace

TEST(PictureFormats, PicturesListedBeforeTheApplicationAreTakenDecoded) {
  PictureFiles files;
  ASSERT_TRUE(files.Written());
  // 2: not both read; 3: the later list kept a picture it did not name;
  // 4-7: a load did not take or read its picture as it should.
  EXPECT_EXIT(ReadBeforeTheApplicationAndReport(files.png, files.bmp), testing::ExitedWithCode(0), "");
}

namespace {

QByteArray LittleEndian(quint32 value, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// An icon whose directory says 256 x 256 and whose one entry is a PNG of
// side x side pixels.
QByteArray IconHoldingPng(int side) {
  QImage big(side, side, QImage::Format_Mono);
  big.fill(0);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(big.save(&buffer, "PNG"));
  QByteArray ico = LittleEndian(0, 2) + LittleEndian(1, 2) + LittleEndian(1, 2);
  ico += QByteArray("\0\0\0\0", 4) + LittleEndian(1, 2) + LittleEndian(32, 2);
  ico += LittleEndian(static_cast<quint32>(png.size()), 4) + LittleEndian(22, 4);
  return ico + png;
}

// A GIF of a side x side screen with `frames` frames of one pixel each: a few
// bytes a frame, each decoded to the whole screen.
QByteArray ManyFrameGif(int side, int frames) {
  QByteArray gif("GIF89a");
  gif += LittleEndian(side, 2) + LittleEndian(side, 2);
  gif += QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xff\xff\xff", 6);  // two colours
  gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  for (int i = 0; i < frames; ++i) {
    gif += QByteArray("\x21\xf9\x04\x00\x05\x00\x00\x00", 8);  // 50 ms
    gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    // Code size 2: clear (4), colour 0, end (5), three bits each.
    gif += QByteArray("\x02\x02\x44\x01\x00", 5);
  }
  gif += ';';
  return gif;
}

}  // namespace

// What a picture's header says is not trusted: an icon holding a far larger
// PNG is refused once decoded, and a small GIF of many full-size frames keeps
// only as many frames as the bound on all its pixels allows.
TEST(PictureBounds, OversizedFramesAndFrameFloodsAreBounded) {
  EnsureApp();
  const QByteArray ico = IconHoldingPng(5600);
  EXPECT_EQ(platform::Picture::FromData(ico.constData(), static_cast<size_t>(ico.size())), nullptr);
  const QByteArray fine = IconHoldingPng(64);
  const auto small = platform::Picture::FromData(fine.constData(), static_cast<size_t>(fine.size()));
  ASSERT_NE(small, nullptr) << "an icon holding a PNG of a fair size reads";
  EXPECT_EQ(small->GetWidth(), 64u);

  const QByteArray gif = ManyFrameGif(1024, 400);
  EXPECT_LT(gif.size(), 12 * 1024);
  const auto animation = platform::Picture::FromData(gif.constData(), static_cast<size_t>(gif.size()));
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->GetWidth(), 1024u);
  EXPECT_GT(animation->GetFrameCount(), 1u);
  EXPECT_LE(static_cast<long long>(animation->GetFrameCount()) * 1024 * 1024, platform::Picture::kMaxPicturePixels);
  const QByteArray few = ManyFrameGif(64, 10);
  const auto whole = platform::Picture::FromData(few.constData(), static_cast<size_t>(few.size()));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->GetFrameCount(), 10u) << "a fair animation keeps every frame";
}

// A picture file loaded as a bitmap or an icon has the same bound: the
// icon holding a 5,600 x 5,600 PNG behind its 256 x 256 directory is
// refused, not kept as 120 MB of pixels; a fair one loads.
TEST(PictureBounds, AnIconFileHoldingAnOversizedFrameIsRefused) {
  EnsureApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return dir.filePath(name).toStdWString();
  };
  const std::wstring big = write("big.ico", IconHoldingPng(5600));
  const std::wstring fair = write("fair.ico", IconHoldingPng(64));
  for (const UINT type : {IMAGE_ICON, IMAGE_BITMAP}) {
    EXPECT_EQ(LoadImageW(nullptr, big.c_str(), type, 0, 0, LR_LOADFROMFILE), nullptr) << type;
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY) << type;
    HANDLE loaded = LoadImageW(nullptr, fair.c_str(), type, 0, 0, LR_LOADFROMFILE);
    ASSERT_NE(loaded, nullptr) << type;
    if (type == IMAGE_ICON) {
      ASSERT_NE(platform::ImageOfIcon(static_cast<HICON>(loaded)), nullptr);
      EXPECT_EQ(platform::ImageOfIcon(static_cast<HICON>(loaded))->width(), 64);
      DestroyIcon(static_cast<HICON>(loaded));
    } else {
      ASSERT_NE(platform::ImageOfBitmap(static_cast<HBITMAP>(loaded)), nullptr);
      EXPECT_EQ(platform::ImageOfBitmap(static_cast<HBITMAP>(loaded))->width(), 64);
      DeleteObject(static_cast<HBITMAP>(loaded));
    }
  }
}

// The frame adds its later pictures once it has painted, while the pool's
// thread of an earlier list may still be there to take them. Each list is
// read and taken decoded. In this process, not a child: under the thread
// sanitizer the hand-off through Qt's pool must be one it sees, and a race
// report fails the test program at its exit.
TEST(PictureFormats, PicturesAddedListByListAreTakenDecoded) {
  PictureFiles files;
  ASSERT_TRUE(files.Written());
  EnsureApp();
  platform::AddPicturesAhead({files.png.toStdWString()});
  EXPECT_EQ(PixelOfFile(files.png, 1, 1), RGB(0, 0, 200));
  platform::AddPicturesAhead({files.bmp.toStdWString()});
  EXPECT_EQ(PixelOfFile(files.bmp, 1, 1), RGB(0, 0, 200));
  EXPECT_TRUE(platform::PicturesReadAheadNotTaken().empty()) << "a picture added was not taken from the read-ahead";
}
