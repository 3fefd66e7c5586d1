#include "members/MemberBmpMgr.h"

#include <platform/dc.h>

#include "GifImage.h"
#include "uiskin/Logger.h"

namespace {

// Member records load their pictures from the cache, made on first use.
MemberIconSource* ProvideMemberIcons() { return CMemberBmpMgr::Instance(); }
const bool g_providerInstalled = (SetMemberIconSourceProvider(&ProvideMemberIcons), true);

}  // namespace

CMemberBmpMgr::CMemberBmpMgr() = default;

CMemberBmpMgr::~CMemberBmpMgr() {
  for (auto& [path, entry] : m_bitmaps)
    if (entry.handle) DeleteObject(entry.handle);
}

HBITMAP CMemberBmpMgr::GetBitmap(const wchar_t* picturePath) {
  if (!picturePath) return nullptr;
  std::lock_guard<std::mutex> lock(m_bitmapLock);
  auto [it, inserted] = m_bitmaps.try_emplace(picturePath);
  BitmapEntry& entry = it->second;
  if (inserted) {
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
  if (inserted) {
    auto image = std::make_unique<CGifImage>();
    image->Load(picturePath);
    if (image->IsLoaded())
      entry.image = std::move(image);
    else
      LOGGER_ERROR(L"animated picture %s cannot be loaded", picturePath.GetString());
  }
  ++entry.references;
  return entry.image.get();
}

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
