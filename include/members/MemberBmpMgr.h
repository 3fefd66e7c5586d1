// The member-picture manager: the process-wide cache of member icons, level
// pictures and avatars, shared by the lobby and the rooms. Created on first
// use and deleted when the main frame goes. It is the member-icon source of
// MemberInfo::LoadIcons. Built into the control library.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Singleton.h"
#include "proto/MemberInfo.h"

class CBitmapEx;

// One entry of head.xml: a level code's pictures (resolved paths, empty when
// unset) and tips. Negative codes name the state pictures (-1 camera, -2
// public microphone, -3 queue, -4 performance, -5 private, -6 consent
// private, -7 mayor, -8 mayoress, -9 automatic queue, -10 one-on-one).
struct HeadInfo {
  int index = 0;
  int level = 0;
  CString lobbyLevelPicture;
  CString tip;
  CString specialTip;
  CString picture;
  CString gif;
  CString special;
};

// One avatar of imageheader.xml: its index and the small and large pictures.
struct MemberAvatar {
  int index = 0;
  CString smallPicture;
  CString largePicture;
};

class CMemberBmpMgr : public Singleton<CMemberBmpMgr>, public MemberIconSource {
 public:
  // Loads head.xml and imageheader.xml from the client's folders.
  CMemberBmpMgr();
  ~CMemberBmpMgr() override;

  // Loads the two tables from the first folder that has each (head.xml under
  // "head/", imageheader.xml under "imageheader/"); a picture of head.xml is
  // the first folder's "head/<file>" that exists, else the last folder's. A
  // file that is missing or does not parse leaves its table empty.
  void LoadTables(const std::vector<CString>& folders);
  // The entry of a level code, else the entry of the code's bracket (its
  // level index's first code), else none.
  const HeadInfo* GetHeadByLevel(int levelCode) const;
  const MemberAvatar* FindAvatar(int avatarIndex) const;
  // The large picture of an avatar; empty when there is none.
  CString GetAvatarPath(int avatarIndex) const;
  // What a header shows while no member is signed in: the first avatar and
  // level 0's badge (empty when the tables have none).
  CString SignedOutAvatarPath() const { return GetAvatarPath(0); }
  CString SignedOutLevelPicture() const;
  // The avatar indexes of a category (imageheader.xml's type), in catalogue
  // order; nothing when the catalogue has no such category.
  std::optional<std::vector<int>> AvatarsOfCategory(int category) const;
  // A drawable picture of a path, kept (and freed) with the manager.
  CBitmapEx* GetBitmapEx(const CString& picturePath);

  // The cached bitmap of a picture file; null for a null path. The first
  // request loads the file and keeps the handle with one reference, also
  // when loading fails or the picture is too large (the handle is then null
  // and the failure logged); every request adds a reference. A picture lives
  // while it is referenced. Any thread.
  HBITMAP GetBitmap(const wchar_t* picturePath) override;
  // The same for animated pictures; null when none can be loaded.
  CGifImage* GetGifImage(const CString& picturePath) override;
  // Drop one reference; the picture is freed at zero.
  void ReleaseBitmap(HBITMAP bitmap);
  void ReleaseGifImage(CGifImage* image);

  // Pictures larger than this on either side are refused from the file's
  // header, before anything is decoded: an avatar or a member icon is tens of
  // pixels, and a file of a few kilobytes can claim a picture of gigabytes.
  static constexpr int kMaxPictureSide = 1024;
  // False when the file's header gives a size above kMaxPictureSide (logged);
  // true otherwise, also when the header gives none (loading then fails and
  // says why).
  static bool PictureSizeAllowed(const CString& picturePath);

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
  std::mutex m_skinLock;
  std::map<std::wstring, std::unique_ptr<CBitmapEx>> m_skinBitmaps;
  std::map<int, HeadInfo> m_heads;
  std::map<int, std::vector<MemberAvatar>> m_avatars;
};
