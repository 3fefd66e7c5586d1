#include "proto/MemberInfo.h"

#include <atomic>

namespace {
std::atomic<MemberIconSource*> g_iconSource{nullptr};
}  // namespace

void SetMemberIconSource(MemberIconSource* source) { g_iconSource = source; }
MemberIconSource* GetMemberIconSource() { return g_iconSource.load(); }

void MemberInfo::LoadIcons() {
  if (MemberIconSource* source = GetMemberIconSource()) LoadIcons(*source);
}

void MemberInfo::LoadIcons(MemberIconSource& source) {
  if (!bitmaps[0] && (memberKind == 1 || memberKind == 3)) bitmaps[0] = source.GetBitmap(levelImage.GetString());
  if (!bitmaps[1]) bitmaps[1] = source.GetBitmap(iconImage.GetString());
  if (!bitmaps[2]) bitmaps[2] = source.GetBitmap(avatarImage.GetString());
  if (!bitmaps[3] && !overlayImage.IsEmpty()) bitmaps[3] = source.GetBitmap(overlayImage.GetString());
  if (!animations[0] && !levelAnimation.IsEmpty()) animations[0] = source.GetGifImage(levelAnimation);
  if (!animations[1] && !specialAnimation.IsEmpty()) animations[1] = source.GetGifImage(specialAnimation);
}
