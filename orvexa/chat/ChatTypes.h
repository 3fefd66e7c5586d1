// The types every chat file shares: line types, message kinds, the chat
// message as the chat code keeps it, and the room settings it reads.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <platform/cstring.h>

struct MSG_KTV_MESSEGE_REQ;

namespace chat {

// The pane a line is meant for travels with it as this number (0..17).
enum ChatLineType : int {
  CHATLINE_PUBLIC = 0,
  CHATLINE_WHISPER = 1,
  CHATLINE_SHOUT = 2,
  CHATLINE_HORN = 3,
  CHATLINE_LOGIN_NOTICE = 4,
  CHATLINE_COLORWORD = 5,
  CHATLINE_LUCK = 6,
  CHATLINE_LUCK2 = 7,
  CHATLINE_WINNING = 8,
  CHATLINE_GIFT_PUBLIC = 9,
  CHATLINE_GIFT_BOTTOM = 10,
  CHATLINE_NOTICE = 11,
  CHATLINE_ENTER_LEAVE = 12,
  CHATLINE_SYSTEM = 13,
  CHATLINE_NOTICE_LIST = 14,
  CHATLINE_GIFT = 15,
  CHATLINE_PUBLIC_MINE = 16,
  CHATLINE_GIFT_MINE = 17,
};

enum ChatMessageKind : std::uint32_t {
  kChatPublic = 0,
  kChatAddressed = 1,  // addressed in public or whispered
  kChatBigHorn = 2,    // all areas
  kChatBulletin = 3,
  kChatAreaHorn = 4,  // the current area
};

struct ChatRoomRef {
  std::int64_t roomId = 0;
  std::uint32_t flags = 0;  // bit 0: the room has a password
};

// One chat message (record 272) as the chat code keeps it: an owned copy,
// ids whole (64-bit).
struct ChatMessage {
  std::int64_t senderId = 0;
  std::int64_t targetId = 0;  // horns: the speaker's level code
  std::uint32_t time = 0;     // seconds since 1970
  std::uint32_t kind = 0;
  CString senderName;
  CString text;  // chat text format
  std::vector<ChatRoomRef> rooms;
  std::vector<std::pair<CString, CString>> extras;

  static ChatMessage FromRecord(const MSG_KTV_MESSEGE_REQ& record);
  void ToRecord(MSG_KTV_MESSEGE_REQ* record) const;
};

// The room settings (room.dat [Room]) the chat reads.
struct ChatSettings {
  bool chatPublic = false;    // hide public chat between others
  bool chatPrivate = false;   // hide addressed lines involving the own user
  bool twoWindowMode = true;  // two chat windows
  bool tempNotice = false;    // hide the bulletins of others
  bool broadSound = false;    // mute the horn sound
  bool chatScroll = true;
};

// The room's speaking settings from its room information.
struct RoomSpeakRules {
  bool publicClosed = false;  // only room level 12 and above speak publicly
  bool payersOnly = false;    // only room level 3 and above speak publicly
  bool privateClosed = false;
};

}  // namespace chat
