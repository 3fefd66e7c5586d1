// The member-picture cache as the source of the member records' pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "members/MemberBmpMgr.h"
#include "support.h"

namespace {

// A 1 x 1 animated-picture file.
const char kTinyGif[] =
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x00\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";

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
