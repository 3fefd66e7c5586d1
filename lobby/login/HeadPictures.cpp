/*
 * Maps avatar indexes to picture files and supplies a drawn picture when the mapped file is not on
 * disk. LoadInstalled picks a folder and Load fills the map, which has to happen before
 * GetAvatarPath can answer with anything but an empty path. HeadPictureFile asks the catalogue
 * first, then looks for an earlier drawing in the cache folder, and calls DrawHeadPicture only
 * when both are absent.
 */
#include "login/HeadPictures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <platform/unicode.h>

#include "core/XmlFile.h"
#include "proto/LeadingInt.h"
#include "util/Folders.h"

namespace {

QString ToQ(const CString& text) { return QString::fromWCharArray(text.GetString(), text.GetLength()); }

bool FileExists(const CString& path) { return !path.IsEmpty() && QFileInfo(ToQ(path)).isFile(); }

// Trailing separators are cut first, so "C:/res//" and "C:/res" both give "C:/res/name". An empty
// folder gives "/name", a path at the root, which is why LoadInstalled skips empty bases.
CString Joined(CString folder, const wchar_t* name) {
  while (!folder.IsEmpty() && (folder.Right(1) == L"/" || folder.Right(1) == L"\\"))
    folder = folder.Left(folder.GetLength() - 1);
  return folder + L"/" + name;
}

}  // namespace

bool AvatarCatalogue::Load(const CString& folder) {
  CXmlFile xml;
  if (!xml.Load(Joined(folder, L"imageheader.xml").GetString(), CXmlFile::kLoadFile)) return false;
  std::map<int, bool> types;
  for (const TiXmlNode* header = xml.GetNode(L"ImageHeaders/ImageHeader/"); header;
       header = CXmlFile::NextSiblingElement(header)) {
    const int type = LeadingInt(xml.GetAttribute(header, L"type"));
    if (!types.emplace(type, true).second) continue;
    for (const TiXmlNode* item = CXmlFile::FirstChildElement(header); item; item = CXmlFile::NextSiblingElement(item)) {
      const std::wstring pic = xml.GetAttribute(item, L"pic");
      // A stem is a file name of the folder, never a path out of it.
      if (pic.empty() || pic.find_first_of(L"/\\") != std::wstring::npos || pic == L"." || pic == L"..") continue;
      AvatarInfo info;
      info.index = LeadingInt(xml.GetAttribute(item, L"index"));
      info.largePicture = Joined(folder, (pic + L".bmp").c_str());
      info.smallPicture = Joined(folder, (pic + L"-1.bmp").c_str());
      // emplace keeps an entry that is already there, so the first item with an index wins, also
      // over a later Load, which adds to the map without clearing it.
      m_items.emplace(info.index, info);
    }
  }
  return true;
}

bool AvatarCatalogue::LoadInstalled() {
  for (const CString& base : {GetResDataFolder(), GetSiteFolder(), GetKtvResFolder()}) {
    if (base.IsEmpty()) continue;
    const CString folder = Joined(base, L"imageheader");
    // The first folder holding the file decides; if Load then fails, the later folders are not
    // tried.
    if (FileExists(Joined(folder, L"imageheader.xml"))) return Load(folder);
  }
  return false;
}

CString AvatarCatalogue::GetAvatarPath(int index) const {
  auto it = m_items.find(index);
  if (it == m_items.end()) it = m_items.find(1);
  return it == m_items.end() ? CString() : it->second.largePicture;
}

bool DrawHeadPicture(int index, const CString& file) {
  // A face on a colour of its own: twelve colours, the index picks one.
  static constexpr QRgb kColours[12] = {0x5B8FD9, 0xE0736B, 0x61B98A, 0xE3A44C, 0x9A7AD1, 0x4FB3BF,
                                        0xD9739F, 0x8DA65A, 0xC98A5B, 0x6C7FA8, 0xB7655E, 0x58A0C8};
  // Indexes 1 to 12 take entries 0 to 11 and 13 starts again at 0. Anything below 1 takes entry 0,
  // which keeps the remainder from going negative.
  const int n = index < 1 ? 0 : (index - 1) % 12;
  QImage image(54, 54, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(kColours[n]));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor face(255, 255, 255, 225);
  painter.setPen(Qt::NoPen);
  painter.setBrush(face);
  painter.drawEllipse(QPointF(27, 21), 10, 10);
  QPainterPath body;
  body.moveTo(8, 54);
  body.cubicTo(10, 36, 44, 36, 46, 54);
  body.closeSubpath();
  painter.drawPath(body);
  painter.end();
  const QString path = ToQ(file);
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Written whole under a temporary name, then renamed over: a reader never
  // sees half a picture.
  const QString temp = path + ".tmp";
  // The format is named because Qt cannot tell it from the ".tmp" ending.
  if (!image.save(temp, "PNG")) return false;
  // QFile::rename does not overwrite, so an older picture has to go first.
  QFile::remove(path);
  return QFile::rename(temp, path);
}

CString HeadPictureFile(const AvatarCatalogue& catalogue, int index, const CString& cacheFolder) {
  const CString installed = catalogue.GetAvatarPath(index);
  // An index the catalogue does not know yields avatar 1's path here, so that picture, when
  // installed, is preferred to a drawing.
  if (FileExists(installed)) return installed;
  if (cacheFolder.IsEmpty()) return CString();
  CString name;
  name.Format(L"head_%d.png", index < 1 ? 1 : index);
  const CString own = Joined(cacheFolder, name.GetString());
  if (FileExists(own) || DrawHeadPicture(index < 1 ? 1 : index, own)) return own;
  return CString();
}
