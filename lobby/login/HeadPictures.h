// The head pictures of the login dialog and its account list: the avatar
// catalogue (imageheader.xml: avatar index -> picture stem) and, where the
// installation ships no picture for an avatar, a picture of our own drawn
// once into the user's cache folder.
#pragma once

#include <map>

#include <platform/cstring.h>

struct AvatarInfo {
  int index = 0;
  CString smallPicture;  // "<folder>/<pic>-1.bmp"
  CString largePicture;  // "<folder>/<pic>.bmp"
};

class AvatarCatalogue {
 public:
  // Reads "<folder>/imageheader.xml" (root ImageHeaders, elements
  // ImageHeader type=.. holding Item index=.. pic=..); a later ImageHeader of
  // a type already read is ignored. False when the file does not load.
  bool Load(const CString& folder);
  // The first of "<res data>/imageheader", "<site>/imageheader" and the room
  // resource folder's that holds the file.
  bool LoadInstalled();

  // The large picture of the avatar; avatar 1's when the index is unknown;
  // empty when the catalogue is empty.
  CString GetAvatarPath(int index) const;
  size_t Size() const { return m_items.size(); }

 private:
  std::map<int, AvatarInfo> m_items;
};

// The picture file for the head of an avatar index: the catalogue's when
// that file exists, else our own drawn picture in cacheFolder (made on first
// use; the same index always gives the same picture). Empty only when
// neither can be had.
CString HeadPictureFile(const AvatarCatalogue& catalogue, int index, const CString& cacheFolder);

// Draws our own head picture of an index (54 x 54) into the file; false when
// it cannot be written.
bool DrawHeadPicture(int index, const CString& file);
