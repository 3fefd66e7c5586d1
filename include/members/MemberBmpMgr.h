// The member-picture manager: the process-wide cache of member icons, level
// pictures and avatars, shared by the lobby and the rooms. Created on first
// use and deleted when the main frame goes. It is the member-icon source of
// MemberInfo::LoadIcons. Built into the control library.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/Singleton.h"
#include "proto/MemberInfo.h"

class CMemberBmpMgr : public Singleton<CMemberBmpMgr>, public MemberIconSource {
 public:
  CMemberBmpMgr();
  ~CMemberBmpMgr() override;

  // The cached bitmap of a picture file; null for a null path. The first
  // request loads the file and keeps the handle with one reference, also
  // when loading fails (the handle is then null and the failure logged);
  // every request adds a reference. Any thread.
  HBITMAP GetBitmap(const wchar_t* picturePath) override;
  // The same for animated pictures; null when none can be loaded.
  CGifImage* GetGifImage(const CString& picturePath) override;
  // Drop one reference; the picture is freed at zero.
  void ReleaseBitmap(HBITMAP bitmap);
  void ReleaseGifImage(CGifImage* image);

  // References held on the picture of a path (0 when it is not cached).
  int BitmapReferences(const wchar_t* picturePath) const;
  int GifReferences(const CString& picturePath) const;

 private:
  struct BitmapEntry {
    HBITMAP handle = nullptr;
    int references = 0;
  };
  struct GifEntry {
    std::unique_ptr<CGifImage> image;
    int references = 0;
  };
  mutable std::mutex m_bitmapLock;
  std::map<std::wstring, BitmapEntry> m_bitmaps;
  mutable std::mutex m_gifLock;
  std::map<std::wstring, GifEntry> m_gifs;
};
