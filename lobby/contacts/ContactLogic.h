// The contacts' plain logic: the member lists of the contact panel, its tab
// captions, the header of a one-to-one message line and the send key. No
// windows here; the panel and the chat window draw what these keep.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include <platform/cstring.h>

#include "proto/MemberInfo.h"

class CMemberBmpMgr;

// One list of the contact panel: its users in insertion order. A friends
// list shows them in that order; the messages list newest first.
class ContactRecords {
 public:
  explicit ContactRecords(bool newestFirst = false) : m_newestFirst(newestFirst) {}

  // Adds a copy of the record. A title mark of 2 or 4 is taken from the
  // record that held it; a record with the same id text is replaced (the
  // new copy goes to the end); the copy's pictures are cleared, so the list
  // loads its own. Returns the copy.
  MemberInfo& Add(const MemberInfo& record);
  // Drops the first record of the user; its pictures go back to the source
  // (when given). False when the user was not listed.
  bool Remove(std::int64_t userId, CMemberBmpMgr* pictures = nullptr);
  // Takes a fetched user's information into the user's record where it
  // stands (the order of the list is kept): nickname, gender, birth date,
  // place, avatar, level and the pictures; what the list counts itself
  // (unread messages, title mark, role) stays. The record's old pictures go
  // back to the source (when given) and the new ones are loaded at the next
  // drawing. False when the user is not listed.
  bool Refresh(const MemberInfo& info, CMemberBmpMgr* pictures = nullptr);
  // Drops every record (their pictures are not given back).
  void Clear() { m_records.clear(); }
  // The first record whose id text, read as a decimal 32-bit number, is the
  // user id (so ids above 2^31 - 1 are never found).
  MemberInfo* FindById(std::int64_t userId);
  // The record a row shows (newest first respected); null outside the list.
  MemberInfo* AtRow(int row);
  int Count() const { return static_cast<int>(m_records.size()); }
  bool NewestFirst() const { return m_newestFirst; }
  void SetNewestFirst(bool newestFirst) { m_newestFirst = newestFirst; }

 private:
  bool m_newestFirst;
  std::vector<MemberInfo> m_records;
};

// "我的好友", or "我的好友 （N）" with N friends.
CString FriendsCaption(int friends);
inline const wchar_t* kMessagesCaption = L"我的消息";

// The HTML header of a message line: the friend's (blue: picture, nickname,
// id text, time) or the user's own (green: "您" and the time). Every outside
// text in it (pictures' paths, nickname, id text) is escaped.
CString ImLineHeader(bool fromFriend, const CString& picture, const CString& nickname, const CString& idText,
                     std::time_t when);
// The chat window's title: "聊天-NICK(ID)".
CString ChatWindowTitle(const MemberInfo& friendRecord);

// Whether Enter with this Ctrl state sends under the send key (100: Enter
// sends, Ctrl+Enter breaks the line; 101 the other way round).
bool IsSendKeystroke(int sendKey, bool ctrlHeld);

// The tooltip of a contact row for a point x pixels right of the row's
// left edge, in a row `width` wide: the first icon's tip (3..23), the
// second icon's (26..46), the special picture's tip or the gender
// ("保密", "帅哥", "美女") over the avatar (49..69), "NICK(ID)" over the
// text (72 to the end); empty elsewhere.
CString ContactTipText(const MemberInfo& record, int x, int width);

// Whether a record still lacks what the user-information fetch brings (it
// has neither its avatar nor its animated level picture).
bool NeedsUserInfo(const MemberInfo& record);

// The address of a user's information: "<base>?idx=ID&myidx=OWN" (both ids'
// low 32 bits); empty without a base.
CString UserInfoAddress(const CString& base, std::int64_t userId, std::int64_t ownId);

// The text of a contact record's id: the low 32 bits of the user id.
CString ContactIdText(std::int64_t userId);
