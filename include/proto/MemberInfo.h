// MemberInfo: one user of a member or contact list, with the pictures its
// row shows.
#pragma once

#include <cstdint>
#include <functional>

#include <platform/cstring.h>
#include <platform/types.h>

class CGifImage;

// Where member pictures come from: the process-wide member-icon cache, which
// loads each picture once and counts its users. Null results mean the
// picture could not be loaded.
class MemberIconSource {
 public:
  virtual ~MemberIconSource() = default;
  virtual HBITMAP GetBitmap(const wchar_t* path) = 0;
  virtual CGifImage* GetGifImage(const CString& path) = 0;
};

// The source LoadIcons() uses: the one set with SetMemberIconSource (null
// clears it), else the process-wide member-icon cache, which the control
// library provides (SetMemberIconSourceProvider; it creates the cache on
// first use). Null when there is neither.
void SetMemberIconSource(MemberIconSource* source);
using MemberIconSourceProvider = MemberIconSource* (*)();
void SetMemberIconSourceProvider(MemberIconSourceProvider provider);
MemberIconSource* GetMemberIconSource();

struct MemberInfo {
  // Written out so that a new row (a room's whole list is made at once) is
  // not first cleared byte by byte and then given its values.
  MemberInfo() {}

  CString idText;  // the user id in decimal
  CString nickname;
  CString levelImage;        // picture of the user's level (member kinds 1 and 3)
  CString iconImage;         // second icon picture
  CString tip1;              // tooltip of the first icon cell
  CString tip2;              // tooltip of the second icon cell
  CString avatarImage;       // the user's small avatar picture
  CString levelAnimation;    // animated level picture
  CString specialAnimation;  // special animated picture; replaces the avatar in a row
  CString specialTip;
  CString overlayImage;  // picture drawn over the avatar
  std::int64_t userId = 0;
  int gender = 0;  // 1 male, 2 female
  int roomLevelIndex = 0;
  int memberKind = -1;  // the site-wide level index; -1 in a new record
  int role = 0;
  int camera = 0;
  int roomState = 0;
  int micState = 0;
  int titleMark = 0;  // 2 or 4 (the room's major or madam)
  int extraValue = 0;
  HBITMAP bitmaps[4] = {};        // levelImage, iconImage, avatarImage, overlayImage
  CGifImage* animations[2] = {};  // levelAnimation, specialAnimation
  int unreadCount = 0;
  int avatarIndex = 0;
  int birthYear = 0;
  int birthMonth = 0;
  int birthDay = 0;
  CString province;
  CString city;
  int levelCode = 0;
  int notFriend = 0;

  // Fills every picture that is still missing from the member-icon cache:
  // the level picture only for member kinds 1 and 3, the icon and avatar
  // pictures always, the overlay and both animations only when named.
  // Pictures already there are kept; one that cannot be loaded stays empty
  // and is asked for again on the next call.
  void LoadIcons();
  void LoadIcons(MemberIconSource& source);
};

// The contact panel's two member lists as the lobby looks them up: list 1
// the friends, list 2 the users who sent instant messages. The panel
// registers itself while it exists (SetContactLists; null when it goes).
// User-interface thread only.
class ContactLists {
 public:
  virtual ~ContactLists() = default;
  // The first record of the user in list 1 or 2; null when there is none.
  virtual MemberInfo* FindInList(int list, std::int64_t userId) = 0;
};
void SetContactLists(ContactLists* lists);

// The record of the user in list 1, else in list 2; null when neither holds
// it or there is no contact panel.
MemberInfo* FindContactMember(std::int64_t userId);
// Sets the unread-message count of the user's record to 0 in each list that
// holds it; nothing without a contact panel.
void ClearContactFlag(std::int64_t userId);
// The lobby's friend request (768) for the rooms' user menu and user card:
// the lobby registers its sender while it exists (null when it goes);
// without one the request does nothing.
using ContactRequestSender = std::function<void(std::int64_t userId, const CString& text)>;
void SetContactRequestSender(ContactRequestSender sender);
void SendContactAddRequest(std::int64_t userId, const CString& text);
// True when the user is in the friends or the messages list.
inline bool IsInContactList(std::int64_t userId) { return FindContactMember(userId) != nullptr; }
