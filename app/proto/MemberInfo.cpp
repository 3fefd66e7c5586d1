/*
 * Connects member records to services registered at run time: an icon source, the contact lists
 * and a sender of contact requests. Each is optional, and without it the functions here do nothing
 * or return null. The setters keep plain pointers, so a registered object must outlive its use or
 * be replaced by null first.
 */
#include "proto/MemberInfo.h"

#include <atomic>

namespace {
std::atomic<MemberIconSource*> g_iconSource{nullptr};
std::atomic<MemberIconSourceProvider> g_iconSourceProvider{nullptr};
ContactLists* g_contactLists = nullptr;  // user-interface thread only
ContactRequestSender g_contactRequest;   // user-interface thread only
}  // namespace

void SetMemberIconSource(MemberIconSource* source) { g_iconSource = source; }
void SetMemberIconSourceProvider(MemberIconSourceProvider provider) { g_iconSourceProvider = provider; }

MemberIconSource* GetMemberIconSource() {
  // A source set directly wins; otherwise the provider is asked on each call, and its answer is
  // not stored.
  if (MemberIconSource* source = g_iconSource.load()) return source;
  const MemberIconSourceProvider provider = g_iconSourceProvider.load();
  return provider ? provider() : nullptr;
}

void SetContactLists(ContactLists* lists) { g_contactLists = lists; }

MemberInfo* FindContactMember(std::int64_t userId) {
  if (!g_contactLists) return nullptr;
  // List 1 takes precedence when a user is in both.
  if (MemberInfo* friendRecord = g_contactLists->FindInList(1, userId)) return friendRecord;
  return g_contactLists->FindInList(2, userId);
}

void SetContactRequestSender(ContactRequestSender sender) { g_contactRequest = std::move(sender); }

void SendContactAddRequest(std::int64_t userId, const CString& text) {
  if (g_contactRequest) g_contactRequest(userId, text);
}

void ClearContactFlag(std::int64_t userId) {
  if (!g_contactLists) return;
  // Both lists are visited, since each may hold its own record of the user.
  for (int list : {1, 2})
    if (MemberInfo* record = g_contactLists->FindInList(list, userId)) record->unreadCount = 0;
}

void MemberInfo::LoadIcons() {
  if (MemberIconSource* source = GetMemberIconSource()) LoadIcons(*source);
}

// Only empty slots are filled, so repeated calls are cheap, and a picture that was not found is
// asked for again next time.
void MemberInfo::LoadIcons(MemberIconSource& source) {
  if (!bitmaps[0] && (memberKind == 1 || memberKind == 3)) bitmaps[0] = source.GetBitmap(levelImage.GetString());
  if (!bitmaps[1]) bitmaps[1] = source.GetBitmap(iconImage.GetString());
  if (!bitmaps[2]) bitmaps[2] = source.GetBitmap(avatarImage.GetString());
  if (!bitmaps[3] && !overlayImage.IsEmpty()) bitmaps[3] = source.GetBitmap(overlayImage.GetString());
  if (!animations[0] && !levelAnimation.IsEmpty()) animations[0] = source.GetGifImage(levelAnimation);
  if (!animations[1] && !specialAnimation.IsEmpty()) animations[1] = source.GetGifImage(specialAnimation);
}
