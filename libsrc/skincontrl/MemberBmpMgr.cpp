/*
 * Holds the tables of member levels and avatars, and a cache of the pictures they name. LoadTables
 * reads two XML files at construction, and the lookups turn a level code or an avatar index into
 * picture paths. GetBitmap and GetGifImage load a path once and count a reference at each request,
 * which the caller gives back through ReleaseBitmap or ReleaseGifImage. The three picture maps
 * have a mutex each; GetBitmapEx takes the skin lock and then the bitmap lock, so the two must not
 * be taken in the opposite order. The tables themselves are read without a lock.
 */
#include "members/MemberBmpMgr.h"

#include <platform/dc.h>

#include <QImageReader>
#include <QSet>

#include <map>

#include <platform/codepage.h>
#include <platform/image.h>
#include <platform/shell.h>
#include <tinyxml.h>

#include "BitmapEx.h"
#include "BitmapPool.h"
#include "GifImage.h"
#include "proto/UserData.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"

namespace {

// Member records load their pictures from the cache, made on first use.
MemberIconSource* ProvideMemberIcons() { return CMemberBmpMgr::Instance(); }
// The comma expression registers the provider while this unit's globals are initialised. Only the
// function's address is passed, so no manager is built at that moment.
const bool g_providerInstalled = (SetMemberIconSourceProvider(&ProvideMemberIcons), true);

}  // namespace

// The order is a priority: a picture or table present in several of these folders is taken from
// the earliest one.
CMemberBmpMgr::CMemberBmpMgr() { LoadTables({GetResDataFolder(), GetSiteFolder(), GetKtvResFolder()}); }

CMemberBmpMgr::~CMemberBmpMgr() {
  // The wrappers go while the handles attached to them still exist. After that each handle is
  // deleted once, whatever its reference count.
  m_skinBitmaps.clear();
  for (auto& [path, entry] : m_bitmaps)
    if (entry.handle) DeleteObject(entry.handle);
}

namespace {

bool Exists(const CString& path) { return !path.IsEmpty() && PathFileExistsW(path) != FALSE; }

// What the tables' folders hold, each folder read once: the tables name a
// hundred pictures or so, each looked for in up to three folders.
class FolderEntries {
 public:
  // Splits at the last separator of either kind: "res\head\a.bmp" is looked up as "a.bmp" in
  // "res/head", and a bare name in ".". The name must equal a listed one exactly, case included. A
  // listing is not refreshed, so the object should live no longer than one load of the tables.
  bool Has(const CString& path) {
    QString p = path.ToQString();
    p.replace('\\', '/');
    const qsizetype slash = p.lastIndexOf('/');
    const QString folder = slash < 0 ? QStringLiteral(".") : p.left(slash);
    const QString name = p.mid(slash + 1);
    auto it = m_entries.find(folder);
    if (it == m_entries.end()) {
      const QStringList names = FolderEntryNames(folder);
      it = m_entries.emplace(folder, QSet<QString>(names.begin(), names.end())).first;
    }
    return !name.isEmpty() && it->second.contains(name);
  }

 private:
  std::map<QString, QSet<QString>> m_entries;
};

// "<first folder>/<sub>" that exists, else the one of the last folder.
CString FirstExisting(const std::vector<CString>& folders, const CString& sub, FolderEntries& entries) {
  for (const CString& folder : folders)
    if (const CString path = PathJoin(folder, sub); !path.IsEmpty() && entries.Has(path)) return path;
  // Found nowhere: a path is returned all the same, so callers must expect it to lead to no file.
  return folders.empty() ? CString() : PathJoin(folders.back(), sub);
}

CString Attribute(const TiXmlElement* e, const char* name) {
  const char* value = e->Attribute(name);
  return value ? CString(platform::FromUtf8(value).c_str()) : CString();
}

// A missing attribute and a text without digits both read as 0. A Head without a level is thus
// stored under 0, the level SignedOutLevelPicture asks for.
int Number(const TiXmlElement* e, const char* name) {
  const char* value = e->Attribute(name);
  return value ? std::atoi(value) : 0;
}

bool LoadXml(TiXmlDocument& doc, const CString& path) {
  return Exists(path) && doc.LoadFile(platform::ToUtf8(path.GetString()).c_str(), TIXML_ENCODING_UTF8);
}

}  // namespace

// Both tables are built in locals and moved in at the end; a table whose file is missing ends up
// empty. Replacing them ends the life of the old records, so pointers from GetHeadByLevel or
// FindAvatar must not be kept across a reload.
void CMemberBmpMgr::LoadTables(const std::vector<CString>& folders) {
  FolderEntries entries;
  std::map<int, HeadInfo> heads;
  TiXmlDocument headDoc;
  if (LoadXml(headDoc, FirstExisting(folders, L"head/head.xml", entries))) {
    const TiXmlElement* root = headDoc.RootElement();
    for (const TiXmlElement* e = root ? root->FirstChildElement("Head") : nullptr; e;
         e = e->NextSiblingElement("Head")) {
      HeadInfo head;
      head.index = Number(e, "index");
      head.level = Number(e, "level");
      head.tip = Attribute(e, "tip");
      head.specialTip = Attribute(e, "specialTip");
      // An attribute that is not given yields an empty path, which GetBitmap takes as no picture
      // rather than as an error.
      auto picture = [&](const char* name) {
        const CString file = Attribute(e, name);
        return file.IsEmpty() ? CString() : FirstExisting(folders, L"head/" + file, entries);
      };
      head.picture = picture("pic");
      head.gif = picture("gif");
      head.special = picture("special");
      head.lobbyLevelPicture = picture("lobbylevelpic");
      // Of two heads with the same level the later one wins, the reverse of the avatar types
      // below.
      heads[head.level] = head;
    }
  }
  std::map<int, std::vector<MemberAvatar>> avatars;
  const CString avatarFolder = FirstExisting(folders, L"imageheader", entries);
  TiXmlDocument avatarDoc;
  if (LoadXml(avatarDoc, PathJoin(avatarFolder, L"imageheader.xml"))) {
    const TiXmlElement* root = avatarDoc.RootElement();
    for (const TiXmlElement* type = root ? root->FirstChildElement("ImageHeader") : nullptr; type;
         type = type->NextSiblingElement("ImageHeader")) {
      const int kind = Number(type, "type");
      if (avatars.count(kind)) continue;  // the first of a type counts
      auto& list = avatars[kind];
      for (const TiXmlElement* item = type->FirstChildElement("Item"); item; item = item->NextSiblingElement("Item")) {
        MemberAvatar avatar;
        avatar.index = Number(item, "index");
        // A stem of "7" gives "7-1.bmp" and "7.bmp", both in the folder the table came from; the
        // other folders are not searched and existence is not checked.
        const CString stem = Attribute(item, "pic");
        avatar.smallPicture = PathJoin(avatarFolder, stem + L"-1.bmp");
        avatar.largePicture = PathJoin(avatarFolder, stem + L".bmp");
        list.push_back(avatar);
      }
    }
  }
  m_heads = std::move(heads);
  m_avatars = std::move(avatars);
}

// A code without a record of its own is mapped to the code of its level index and tried once more.
// Null when that has no record either.
const HeadInfo* CMemberBmpMgr::GetHeadByLevel(int levelCode) const {
  if (auto it = m_heads.find(levelCode); it != m_heads.end()) return &it->second;
  if (auto it = m_heads.find(GetLevelCodeOfIndex(GetLevelIndex(levelCode))); it != m_heads.end()) return &it->second;
  return nullptr;
}

// Walks the types in ascending order, so an index present under two types gives the avatar of the
// lower one.
const MemberAvatar* CMemberBmpMgr::FindAvatar(int avatarIndex) const {
  for (const auto& [kind, list] : m_avatars)
    for (const MemberAvatar& avatar : list)
      if (avatar.index == avatarIndex) return &avatar;
  return nullptr;
}

// No value means the type is unknown; an empty list means it is known but has no items.
std::optional<std::vector<int>> CMemberBmpMgr::AvatarsOfCategory(int category) const {
  const auto it = m_avatars.find(category);
  if (it == m_avatars.end()) return std::nullopt;
  std::vector<int> indexes;
  for (const MemberAvatar& avatar : it->second) indexes.push_back(avatar.index);
  return indexes;
}

CString CMemberBmpMgr::GetAvatarPath(int avatarIndex) const {
  const MemberAvatar* avatar = FindAvatar(avatarIndex);
  return avatar ? avatar->largePicture : CString();
}

CString CMemberBmpMgr::SignedOutLevelPicture() const {
  const HeadInfo* head = GetHeadByLevel(0);
  return head ? head->lobbyLevelPicture : CString();
}

// Never returns null: the wrapper is kept even when its picture fails to load, and that load is
// not tried again. The reference taken here is not given back by this class, so callers that
// release only what they requested cannot bring the handle's count to 0.
CBitmapEx* CMemberBmpMgr::GetBitmapEx(const CString& picturePath) {
  std::lock_guard<std::mutex> lock(m_skinLock);
  auto& slot = m_skinBitmaps[picturePath.str()];
  if (!slot) {
    slot = std::make_unique<CBitmapEx>(picturePath);
    // The handle stays the bitmap cache's (one reference for the manager's life).
    if (HBITMAP handle = GetBitmap(picturePath.GetString())) slot->Attach(handle);
  }
  return slot.get();
}

HBITMAP CMemberBmpMgr::GetBitmap(const wchar_t* picturePath) {
  // No path: the member has no picture of this kind (nothing to load, no error).
  if (!picturePath || !*picturePath) return nullptr;
  std::lock_guard<std::mutex> lock(m_bitmapLock);
  // The entry is made before loading and stays when the picture is refused or fails, so a bad path
  // is tried and logged only once. The lock is held during the load, which makes a second thread
  // wait instead of loading the same file again.
  auto [it, inserted] = m_bitmaps.try_emplace(picturePath);
  BitmapEntry& entry = it->second;
  if (inserted && PictureSizeAllowed(CString(picturePath))) {
    entry.handle = static_cast<HBITMAP>(
        LoadImageW(nullptr, picturePath, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!entry.handle)
      LOGGER_ERROR(L"LoadImage Failed,path=%s,errorcode=%d", picturePath, static_cast<int>(GetLastError()));
  }
  ++entry.references;
  return entry.handle;
}

CGifImage* CMemberBmpMgr::GetGifImage(const CString& picturePath) {
  std::lock_guard<std::mutex> lock(m_gifLock);
  auto [it, inserted] = m_gifs.try_emplace(picturePath.str());
  GifEntry& entry = it->second;
  if (inserted && PictureSizeAllowed(picturePath)) {
    auto image = std::make_unique<CGifImage>();
    image->Load(picturePath);
    // An image that did not load is dropped, and the entry keeps a null pointer for later
    // requests.
    if (image->IsLoaded())
      entry.image = std::move(image);
    else
      LOGGER_ERROR(L"animated picture %s cannot be loaded", picturePath.GetString());
  }
  ++entry.references;
  return entry.image.get();
}

bool CMemberBmpMgr::PictureSizeAllowed(const CString& picturePath) {
  // The reader looks at the header only; nothing is decoded here.
  QImageReader reader(picturePath.ToQString());
  const bool named = platform::NameBuiltInImageFormat(reader);
  QSize size = reader.size();
  // When the reader with a format named for it finds no size, a fresh reader without that setting
  // gets a second try.
  if (!size.isValid() && named) size = QImageReader(picturePath.ToQString()).size();
  // An unreadable size does not refuse the picture: the loader that follows decides and reports. A
  // side of exactly kMaxPictureSide still passes.
  if (!size.isValid() || (size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide)) return true;
  LOGGER_ERROR(L"picture %s refused: %d x %d pixels, more than %d on a side", picturePath.GetString(), size.width(),
               size.height(), kMaxPictureSide);
  return false;
}

// After two requests for a path, the first release leaves a count of 1 and the second deletes the
// bitmap; the next request loads the file anew. A handle that is not in the cache is ignored.
void CMemberBmpMgr::ReleaseBitmap(HBITMAP bitmap) {
  if (!bitmap) return;
  std::lock_guard<std::mutex> lock(m_bitmapLock);
  for (auto it = m_bitmaps.begin(); it != m_bitmaps.end(); ++it) {
    if (it->second.handle != bitmap) continue;
    if (--it->second.references <= 0) {
      DeleteObject(it->second.handle);
      m_bitmaps.erase(it);
    }
    return;
  }
}

void CMemberBmpMgr::ReleaseGifImage(CGifImage* image) {
  if (!image) return;
  std::lock_guard<std::mutex> lock(m_gifLock);
  for (auto it = m_gifs.begin(); it != m_gifs.end(); ++it) {
    if (it->second.image.get() != image) continue;
    // Erasing the entry destroys the image, so the pointer is dead after its last release.
    if (--it->second.references <= 0) m_gifs.erase(it);
    return;
  }
}

int CMemberBmpMgr::BitmapReferences(const wchar_t* picturePath) const {
  if (!picturePath) return 0;
  std::lock_guard<std::mutex> lock(m_bitmapLock);
  auto it = m_bitmaps.find(picturePath);
  return it == m_bitmaps.end() ? 0 : it->second.references;
}

int CMemberBmpMgr::GifReferences(const CString& picturePath) const {
  std::lock_guard<std::mutex> lock(m_gifLock);
  auto it = m_gifs.find(picturePath.str());
  return it == m_gifs.end() ? 0 : it->second.references;
}
