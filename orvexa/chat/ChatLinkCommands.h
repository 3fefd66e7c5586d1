// What a clicked link of a chat line may open outside the room, and the
// room window messages by which a link asks another part of the room for
// its operation (stamps, gifts, one-on-one video, games, red packets).
//
// A link's address comes from a chat line, which anybody in the room can
// write: it is opened only as an http or https address in the user's
// browser, a folder only when it is the snapshot folder. Anything else is
// refused and logged.
#pragma once

#include <functional>

#include <cstdint>

#include <platform/cstring.h>
#include <platform/messages.h>

namespace chat {

// A link's ask for an operation of another part of the room: wParam the
// link's command code, lParam the link text (an owned CString). The part
// that owns the operation handles the message in the room window's table.
constexpr UINT WM_ROOM_LINKSTAMP = WM_USER + 3110;      // 26 stamp picker (targetid=), 27 clear-stamp dialog (stampid=)
constexpr UINT WM_ROOM_LINKGIFT = WM_USER + 3111;       // 29 luck turntable, 30 gift sent back, 32 prize pool
constexpr UINT WM_ROOM_LINKVCHAT = WM_USER + 3112;      // 1 watch answer (video=, userid=), 28 one-on-one answer
constexpr UINT WM_ROOM_LINKGAME = WM_USER + 3113;       // 36 game invitation (gameid=), 38 game page (gurl=)
constexpr UINT WM_ROOM_LINKREDPACKET = WM_USER + 3114;  // 40 the red packet of "redpack="

// The value of `key` in a link: the text between "key=" and the next "&".
// False when the key is not in the link (at its start or after a "&") or
// no "&" follows it.
bool LinkKeyValue(const CString& link, const wchar_t* key, CString* value);

// The answer link of a request to watch the own private microphone:
// "video=" (0 refuses, any other value agrees) and then "userid=", looked
// for after the video value. False when either is missing.
bool WatchAnswerLink(const CString& link, bool* agree, std::int64_t* userId);

// http:// or https:// (any case) followed by a host; no blanks, quotes,
// angle brackets or control characters.
bool IsWebAddress(const CString& address);

// Opens an address in the user's browser when it is a web address; false
// (and a log line) when it is refused.
bool OpenLinkAddress(const CString& address);
// Opens the snapshot folder (an existing folder) in the file manager.
bool OpenSnapshotFolder(const CString& folder);

// What the two openers do; tests record instead of opening. Unset (the
// default), addresses go to the browser and folders to the file manager.
void SetLinkOpener(std::function<void(const CString& address, bool folder)> opener);

// A link's ask is posted to the room window; an observer (tests) hears of
// each first.
void NoteLinkAsk(UINT message, int code, const CString& link);
void SetLinkAskObserver(std::function<void(UINT message, int code, const CString& link)> observer);

}  // namespace chat
