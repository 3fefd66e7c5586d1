// Every picture the media windows name is in the skin the build makes: the
// media sources are read for the picture paths they name, and each must be a
// file of the rendered skin (a path starting with "/" after the skin folder
// is the site's own folder's, as the placeholder photos are).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QSet<QString> NamedPictures(const QString& folder) {
  QSet<QString> names;
  const QRegularExpression literal(QStringLiteral(R"re(L?"([A-Za-z0-9_/]+\.(?:bmp|png|jpg))")re"));
  QDirIterator it(folder, {"*.cpp", "*.h"}, QDir::Files);
  while (it.hasNext()) {
    QFile file(it.next());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (auto m = literal.globalMatch(text); m.hasNext();) names.insert(m.next().captured(1));
  }
  return names;
}

// The skin's file for a name: "Common/x.bmp" below the skin folder; a bare
// "x.bmp" there or in the folder a window joins it to ("VoicePanel/"); "/x.jpg"
// below the skin folder or its site's folder.
bool InSkin(const QDir& skin, const QString& name) {
  if (name.contains('/') && !name.startsWith('/')) return QFileInfo(skin.filePath(name)).isFile();
  const QString file = name.startsWith('/') ? name.mid(1) : name;
  if (QFileInfo(skin.filePath(file)).isFile()) return true;
  for (const QString& sub : skin.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    if (QFileInfo(skin.filePath(sub + "/" + file)).isFile()) return true;
  return false;
}

TEST(SkinPictures, EveryPictureTheMediaWindowsNameIsInTheSkin) {
  const QString out = qEnvironmentVariable("MORVIA_OUT_DIR");
  if (out.isEmpty()) GTEST_SKIP() << "MORVIA_OUT_DIR is not set";
  const QDir skin(out + "/resources/skin/skin_blue");
  ASSERT_TRUE(skin.exists()) << "the skin was not built: " << skin.path().toStdString();
  const QSet<QString> names = NamedPictures(QStringLiteral(MORVIA_TEST_SOURCE_DIR "/.."));
  // The floating dialog's, the surface's and the logo's pictures among them.
  for (const char* expected : {"Common/btnVideoZoomOut.bmp", "floatvideowndBg.bmp", "pvideo/avsound.bmp"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected << " is no longer named";
  ASSERT_GT(names.size(), 20);
  for (const QString& name : names) EXPECT_TRUE(InSkin(skin, name)) << "missing from the skin: " << name.toStdString();
}

}  // namespace
