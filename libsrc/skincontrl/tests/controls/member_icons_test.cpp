// The member-picture cache as the source of the member records' pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <QDir>

#include "BitmapEx.h"
#include "members/MemberBmpMgr.h"
#include "support.h"

namespace {

// A 1 x 1 animated-picture file.
const char kTinyGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

// A black PNG of the size, one bit a pixel: a few kilobytes of file that
// claim the size in their header and decode to it.
QByteArray BlankPng(quint32 width, quint32 height) {
  auto be32 = [](quint32 v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
  };
  auto chunk = [&](const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : body) {
      crc ^= static_cast<unsigned char>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return be32(quint32(data.size())) + body + be32(crc ^ 0xFFFFFFFFu);
  };
  const QByteArray header = be32(width) + be32(height) + QByteArray("\x01\x00\x00\x00\x00", 5);
  // Each row: filter byte 0 and the row's bits; qCompress puts the length
  // before the zlib stream.
  const QByteArray rows(qsizetype(height) * (1 + (width + 7) / 8), '\0');
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows, 9).mid(4)) +
         chunk("IEND", {});
}

class MemberIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::EnsureApp();
    ASSERT_TRUE(m_dir.isValid());
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(m_dir.filePath("level.bmp"), "BMP"));
    QFile gif(m_dir.filePath("anim.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(kTinyGif, sizeof kTinyGif - 1);
  }
  void TearDown() override { Singleton<CMemberBmpMgr>::Destroy(); }

  CString Path(const char* name) const { return CString(m_dir.filePath(name)); }

  QTemporaryDir m_dir;
};

TEST_F(MemberIcons, LoadIconsUsesTheCacheAndCreatesItOnFirstUse) {
  Singleton<CMemberBmpMgr>::Destroy();
  MemberInfo m;
  m.memberKind = 1;
  m.levelImage = Path("level.bmp");
  m.iconImage = Path("level.bmp");
  m.avatarImage = Path("missing.bmp");
  m.levelAnimation = Path("anim.gif");
  m.specialAnimation = Path("missing.gif");
  m.LoadIcons();

  CMemberBmpMgr* cache = Singleton<CMemberBmpMgr>::Peek();
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(m.bitmaps[0], nullptr);
  EXPECT_EQ(m.bitmaps[1], m.bitmaps[0]);  // one picture, loaded once
  EXPECT_EQ(m.bitmaps[2], nullptr);
  EXPECT_EQ(m.bitmaps[3], nullptr);  // not named
  ASSERT_NE(m.animations[0], nullptr);
  EXPECT_EQ(m.animations[1], nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectW(m.bitmaps[0], sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 8);
  EXPECT_EQ(info.bmHeight, 6);
  EXPECT_EQ(cache->BitmapReferences(Path("level.bmp")), 2);
  EXPECT_EQ(cache->GifReferences(Path("anim.gif")), 1);

  // Again: what is there is kept; only what failed is asked for once more.
  m.LoadIcons();
  EXPECT_EQ(cache->BitmapReferences(Path("level.bmp")), 2);
  EXPECT_EQ(cache->GifReferences(Path("anim.gif")), 1);
  EXPECT_EQ(cache->BitmapReferences(Path("missing.bmp")), 2);
  EXPECT_EQ(cache->GifReferences(Path("missing.gif")), 2);

  // A kind without a level picture never loads one.
  MemberInfo plain;
  plain.memberKind = 2;
  plain.levelImage = Path("level.bmp");
  plain.iconImage = Path("missing.bmp");
  plain.avatarImage = Path("missing.bmp");
  plain.LoadIcons();
  EXPECT_EQ(plain.bitmaps[0], nullptr);
  EXPECT_EQ(cache->BitmapReferences(Path("level.bmp")), 2);
}

TEST_F(MemberIcons, ReleasedPicturesAreFreedAtTheLastReference) {
  CMemberBmpMgr* cache = CMemberBmpMgr::Instance();
  const size_t before = platform::GdiObjectCount();
  HBITMAP a = cache->GetBitmap(Path("level.bmp"));
  HBITMAP b = cache->GetBitmap(Path("level.bmp"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache->GetBitmap(nullptr), nullptr);
  // A member without that picture asks with an empty path: no entry kept.
  EXPECT_EQ(cache->GetBitmap(L""), nullptr);
  EXPECT_EQ(cache->BitmapReferences(L""), 0);
  cache->ReleaseBitmap(a);
  EXPECT_EQ(cache->BitmapReferences(Path("level.bmp")), 1);
  cache->ReleaseBitmap(b);
  EXPECT_EQ(cache->BitmapReferences(Path("level.bmp")), 0);
  EXPECT_EQ(platform::GdiObjectCount(), before);

  CGifImage* gif = cache->GetGifImage(Path("anim.gif"));
  ASSERT_NE(gif, nullptr);
  cache->ReleaseGifImage(gif);
  EXPECT_EQ(cache->GifReferences(Path("anim.gif")), 0);
}

}  // namespace

// head.xml and imageheader.xml: pictures resolved through the folders in
// order, a level found by its bracket, avatars by index across the types.
TEST_F(MemberIcons, HeadAndAvatarTablesFromTheFolders) {
  QTemporaryDir site, res;
  ASSERT_TRUE(site.isValid() && res.isValid());
  ASSERT_TRUE(QDir(site.path()).mkpath("head") && QDir(res.path()).mkpath("head") &&
              QDir(res.path()).mkpath("imageheader"));
  auto write = [](const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write(site.filePath("head/head.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Heads>"
        "<Head index=\"1\" level=\"200\" tip=\"二星\" pic=\"200.gif\" gif=\"200a.gif\" special=\"s.gif\" "
        "specialTip=\"特别\"/>"
        "<Head index=\"2\" level=\"0\" tip=\"游客\" pic=\"0.gif\"/>"
        "<Head index=\"3\" level=\"-7\" tip=\"市长\" pic=\"mayor.gif\"/></Heads>");
  write(site.filePath("head/200.gif"), "x");
  write(res.filePath("head/0.gif"), "x");
  write(res.filePath("imageheader/imageheader.xml"),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><ImageHeaders>"
        "<ImageHeader type=\"1\" name=\"男\"><Item index=\"1\" pic=\"m1\"/><Item index=\"2\" pic=\"m2\"/></ImageHeader>"
        "<ImageHeader type=\"2\" name=\"女\"><Item index=\"101\" pic=\"f1\"/></ImageHeader>"
        "<ImageHeader type=\"1\" name=\"again\"><Item index=\"3\" pic=\"x\"/></ImageHeader></ImageHeaders>");
  write(site.filePath("head/broken.xml"), "<Heads");

  CMemberBmpMgr* mgr = CMemberBmpMgr::Instance();
  mgr->LoadTables({CString(site.path()), CString(res.path())});
  const HeadInfo* two = mgr->GetHeadByLevel(200);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->tip, CString(L"二星"));
  EXPECT_EQ(two->picture, CString(site.filePath("head/200.gif")));
  EXPECT_EQ(two->gif, CString(res.filePath("head/200a.gif"))) << "missing everywhere: the last folder's";
  EXPECT_EQ(two->specialTip, CString(L"特别"));
  ASSERT_NE(mgr->GetHeadByLevel(202), nullptr);
  EXPECT_EQ(mgr->GetHeadByLevel(202)->level, 200) << "a code finds its bracket's entry";
  EXPECT_EQ(mgr->GetHeadByLevel(-7)->tip, CString(L"市长"));
  ASSERT_NE(mgr->GetHeadByLevel(-3), nullptr);
  EXPECT_EQ(mgr->GetHeadByLevel(-3)->level, 0) << "a state without an entry finds the guest's";
  EXPECT_EQ(mgr->GetAvatarPath(101), CString(res.filePath("imageheader/f1.bmp")));
  ASSERT_NE(mgr->FindAvatar(2), nullptr);
  EXPECT_EQ(mgr->FindAvatar(2)->smallPicture, CString(res.filePath("imageheader/m2-1.bmp")));
  EXPECT_EQ(mgr->FindAvatar(3), nullptr) << "a second element of a type is ignored";
  EXPECT_TRUE(mgr->GetAvatarPath(99).IsEmpty());
  CBitmapEx* picture = mgr->GetBitmapEx(Path("level.bmp"));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture, mgr->GetBitmapEx(Path("level.bmp")));
  EXPECT_EQ(picture->GetSize().cx, 8);

  // Files that are missing or broken leave the tables empty.
  QTemporaryDir empty;
  mgr->LoadTables({CString(empty.path())});
  EXPECT_EQ(mgr->GetHeadByLevel(200), nullptr);
  EXPECT_EQ(mgr->FindAvatar(1), nullptr);
}

// An avatar or icon file whose header claims a huge picture (5,600 x 5,600,
// some 120 MB decoded, from a file of a few kilobytes) is refused before
// anything is decoded; pictures up to the limit load as before.
TEST_F(MemberIcons, PicturesClaimingAHugeSizeAreRefusedFromTheirHeader) {
  const struct {
    const char* name;
    quint32 width, height;
    bool loads;
  } pictures[] = {
      {"huge.png", 5600, 5600, false},
      {"wide.png", 40000, 20, false},
      {"tall.png", 20, CMemberBmpMgr::kMaxPictureSide + 1, false},
      {"largest.png", CMemberBmpMgr::kMaxPictureSide, CMemberBmpMgr::kMaxPictureSide, true},
      {"avatar.png", 54, 54, true},
  };
  CMemberBmpMgr* mgr = CMemberBmpMgr::Instance();
  for (const auto& picture : pictures) {
    QFile file(m_dir.filePath(picture.name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(BlankPng(picture.width, picture.height));
    file.close();
    EXPECT_LT(file.size(), 64 * 1024) << picture.name;
    EXPECT_EQ(CMemberBmpMgr::PictureSizeAllowed(Path(picture.name)), picture.loads) << picture.name;
    const HBITMAP bitmap = mgr->GetBitmap(Path(picture.name).GetString());
    EXPECT_EQ(bitmap != nullptr, picture.loads) << picture.name;
    BITMAP info{};
    if (bitmap) {
      ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
      EXPECT_EQ(info.bmWidth, LONG(picture.width));
      EXPECT_EQ(info.bmHeight, LONG(picture.height));
    }
    mgr->ReleaseBitmap(bitmap);
    if (!picture.loads) EXPECT_EQ(mgr->GetGifImage(Path(picture.name)), nullptr) << picture.name;
  }
}
