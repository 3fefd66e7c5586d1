// What the chat code needs of its room. The room's glue implements every
// operation (glue::ChatPort); tests give a recording room. No operation has
// a default: a room that forgets one does not compile.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/types.h>
#include <proto/UserData.h>

#include "ChatTypes.h"

namespace chat {

// The keyword data of the room's filter: group key -> entry key -> words.
// The key "other" is special at both levels.
using KeywordData = std::map<CString, std::map<CString, std::vector<CString>>>;

// Milliseconds on a monotonic clock (GetTickCount), injectable for tests.
class IChatClock {
 public:
  virtual ~IChatClock() = default;
  virtual DWORD Now() const = 0;
};
IChatClock& SystemChatClock();

class IChatRoom {
 public:
  virtual ~IChatRoom() = default;

  // ---- users ----
  virtual const TUserData* OwnUser() const = 0;                  // null before the login answer
  virtual const TUserData* FindUser(std::int64_t id) const = 0;  // the user table, by the whole id
  virtual bool IsChatBlocked(std::int64_t id) const = 0;
  virtual void RemoveUser(std::int64_t id) = 0;

  // ---- the room ----
  virtual std::int64_t RoomId() const = 0;
  virtual CString MayorId() const = 0;  // "majoruid"
  virtual CString MadamId() const = 0;  // "madamuid"
  virtual ChatSettings Settings() const = 0;
  virtual RoomSpeakRules SpeakRules() const = 0;
  virtual const KeywordData* Keywords() const = 0;  // null: no filter
  // Site values ("GuestSpeakTimeLimit", "RegSpeakTimeLimit", "qnreg").
  virtual CString SiteValue(const CString& key) const = 0;
  // The room window is on screen (not hidden, its frame not minimised).
  virtual bool IsShown() const = 0;
  virtual void FlashFrameWindow() = 0;
  // The member panel's icon path of a user, empty when none.
  virtual CString MemberIconPath(std::int64_t id) const = 0;
  // The picture of a level code: file path of the level head record, empty
  // when unknown; `baseName` receives the record's picture base name.
  virtual CString LevelPicture(std::int64_t levelCode, CString* baseName) const = 0;
  // A head picture ("Mayor.gif", "xxx_female.gif") as a full path.
  virtual CString HeadResource(const CString& name) const = 0;
  // The stamp a user wears, as an img tag of our own, or empty.
  virtual CString UserStampHtml(std::int64_t id) const = 0;

  // ---- the connection ----
  // Sends a record of message `type` with the cookie; -1 when there is no
  // connection, else the transport's result.
  virtual int Send(UINT type, const void* record, std::uint64_t cookie) = 0;
  virtual bool CanSend() const = 0;

  // ---- the rest of the room ----
  virtual void PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void PlayHornSound() = 0;
  // Toolbar: whisper flag, chosen target (-1 everybody, -2 none shown, else
  // the member's id) and the toolbar's removal of a user from its list.
  virtual bool HasToolBar() const = 0;
  virtual bool WhisperFlag() const = 0;
  virtual std::int64_t ChatTarget() const = 0;
  virtual void RemoveFromRecipientLists(std::int64_t id) = 0;
  // Automatic reply and welcome text while their flags are on, else empty.
  virtual CString AutoReplyText() const = 0;
  virtual CString WelcomeText() const = 0;
  // The chat input's font and colour.
  virtual void ChatFont(LOGFONTW* font, COLORREF* colour) const = 0;
};

// The first call for `flag` logs that `what` is not offered yet (the
// defaults of the chat's small host interfaces).
void LogUnavailableOnce(std::atomic<bool>& flag, const char* what);

}  // namespace chat
