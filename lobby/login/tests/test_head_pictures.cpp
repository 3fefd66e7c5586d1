// Head pictures: the avatar catalogue's paths, the fall-back to avatar 1,
// stems that would leave the folder, and our own pictures where the
// installation has none.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <filesystem>

#include "login/HeadPictures.h"
#include "login/tests/TestFolder.h"

namespace {

class HeadPicturesTest : public TestFolder {
 protected:
  CString Folder(const char* name) {
    std::filesystem::create_directories(m_dir / name);
    return CString((m_dir / name).wstring().c_str());
  }
};

TEST_F(HeadPicturesTest, CatalogueGivesLargePicturesAndAvatarOneForUnknownIndexes) {
  const CString folder = Folder("imageheader");
  WriteBytes(m_dir / "imageheader" / "imageheader.xml",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ImageHeaders>\n"
             " <ImageHeader type=\"0\" name=\"男\"><Item index=\"1\" pic=\"m01\"/><Item index=\"2\" "
             "pic=\"m02\"/></ImageHeader>\n"
             " <ImageHeader type=\"1\" name=\"女\"><Item index=\"101\" pic=\"f01\"/><Item index=\"102\" "
             "pic=\"../x\"/></ImageHeader>\n"
             " <ImageHeader type=\"0\" name=\"again\"><Item index=\"3\" pic=\"m03\"/></ImageHeader>\n"
             "</ImageHeaders>\n");
  AvatarCatalogue catalogue;
  ASSERT_TRUE(catalogue.Load(folder));
  EXPECT_EQ(catalogue.Size(), 3u);  // the second type 0 is ignored, "../x" refused
  EXPECT_EQ(catalogue.GetAvatarPath(2), folder + L"/m02.bmp");
  EXPECT_EQ(catalogue.GetAvatarPath(101), folder + L"/f01.bmp");
  EXPECT_EQ(catalogue.GetAvatarPath(3), folder + L"/m01.bmp");    // unknown: avatar 1
  EXPECT_EQ(catalogue.GetAvatarPath(102), folder + L"/m01.bmp");  // refused stem
  AvatarCatalogue empty;
  EXPECT_FALSE(empty.Load(Folder("missing")));
  EXPECT_TRUE(empty.GetAvatarPath(1).IsEmpty());
  // A broken file loads nothing and says so.
  WriteBytes(m_dir / "missing" / "imageheader.xml", "<ImageHeaders><ImageHeader");
  EXPECT_FALSE(empty.Load(Folder("missing")));
}

TEST_F(HeadPicturesTest, InstalledPictureWinsOwnPictureOtherwise) {
  const CString folder = Folder("imageheader");
  WriteBytes(m_dir / "imageheader" / "imageheader.xml",
             "<ImageHeaders><ImageHeader type=\"0\"><Item index=\"1\" pic=\"m01\"/><Item index=\"2\" pic=\"m02\"/>"
             "</ImageHeader></ImageHeaders>");
  QImage shipped(40, 40, QImage::Format_RGB32);
  shipped.fill(Qt::red);
  ASSERT_TRUE(shipped.save(QString::fromStdWString((m_dir / "imageheader" / "m02.bmp").wstring()), "BMP"));
  AvatarCatalogue catalogue;
  ASSERT_TRUE(catalogue.Load(folder));
  const CString cache = CString((m_dir / "cache").wstring().c_str());

  EXPECT_EQ(HeadPictureFile(catalogue, 2, cache), folder + L"/m02.bmp");
  // m01.bmp is not there: our own picture, drawn once, the same each time.
  const CString own = HeadPictureFile(catalogue, 1, cache);
  EXPECT_EQ(own, cache + L"/head_1.png");
  QImage drawn(QString::fromWCharArray(own.GetString()));
  ASSERT_FALSE(drawn.isNull());
  EXPECT_EQ(drawn.size(), QSize(54, 54));
  EXPECT_EQ(HeadPictureFile(catalogue, 1, cache), own);
  // Different indexes get different colours; index 0 counts as 1.
  const CString other = HeadPictureFile(AvatarCatalogue(), 5, cache);
  EXPECT_NE(QImage(QString::fromWCharArray(other.GetString())).pixel(2, 2), drawn.pixel(2, 2));
  EXPECT_EQ(HeadPictureFile(AvatarCatalogue(), 0, cache), cache + L"/head_1.png");
  // Nowhere to write: nothing, no crash.
  WriteBytes(m_dir / "blocked", "file, not a folder");
  EXPECT_TRUE(HeadPictureFile(AvatarCatalogue(), 7, CString((m_dir / "blocked").wstring().c_str())).IsEmpty());
}

}  // namespace
