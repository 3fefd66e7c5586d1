// What a room knows about itself between messages: its identity and
// settings from the login answer and the change notices, the login and
// re-login flags, and the heartbeat's shared values.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/UserData.h"
#include "records/Records.h"

namespace room {

// Chat line types of the panes.
enum ChatLineType : int {
  kLineWhisper = 4,
  kLineStrip = 3,
  kLineBigGift = 8,
  kLineGift = 9,
  kLineGiftOwn = 10,
  kLineEnter = 11,
  kLineEnterLeave = 12,
  kLineSystem = 13,
  kLineNotice = 14,
};

inline constexpr const wchar_t* kTipColour = L"#5BB2F4";

// The room's settings record. The room keeps two: the announced copy (what
// the user was last told, `settings`) and the working copy the back office
// edits and the requests are built from (`editedSettings`).
struct RoomSettings {
  int roomId = 0;
  bool publicChatBlocked = false;    // 0x1
  bool enterMessagesHidden = false;  // 0x2
  int entryMode = 1;          // 1 anyone, 2 VIP only (0x4), 3 managers only (0x8), 4 registered and guests (0x40000)
  bool closed = false;        // 0x10
  bool queueMovesUp = false;  // 0x20
  bool colourBarsBanned = false;   // 0x8000
  bool privateChatBanned = false;  // 0x400
  bool refillMics = false;         // 0x20000
  bool publicChatVipOnly = false;  // 0x80000
  bool privateMicsOff = false;     // 0x200
  int settingByte1 = 0;            // microphone minutes (0..15)
  int settingByte2 = 0;            // microphone slot mask (bit i: performer slot i)
  std::wstring roomName;
  std::wstring password;  // "┃" alone: none
  std::wstring pictureBase;
  std::wstring topic;                    // information item 1
  std::wstring greeting;                 // information item 0, chat rich text
  std::vector<std::wstring> bulletins;   // items 3..999
  std::vector<std::wstring> secondList;  // items 1000..1999, kept and resent only
};

struct RoomState {
  // From the lobby.
  int lobbyRoomId = 0;  // ROOM_ID: the special-room test
  std::wstring sessionId;
  int networkClass = 1;
  // The signed-in user's one record: the lobby's own (never copied). The
  // login and the change notices write the room's levels into it, the
  // lobby's manual private-microphone setting lands in it, and the chat and
  // media parts read it. Null before "INIT_USERDATA".
  TUserData* own = nullptr;
  MSG_KTV_LOGIN_REQ loginRequest;

  // From the login answer.
  int roomId = 0;
  std::wstring roomName;
  std::wstring intro;
  std::int32_t roomFlags = 0;
  RoomSettings settings;
  RoomSettings editedSettings;  // the copy the settings dialog edits
  bool performanceMic = false;  // once set, stays set for the room's life
  bool privateMicBlocked = false;
  bool flag400 = false;                 // the 0x400 mark that the room-flag notice resets
  std::optional<IE_PLATFORM> platform;  // the login answer's first platform
  std::vector<IE_PLATFORM> platforms;   // the platform query's answer
  bool verificationPending = false;
  std::vector<IE_RANKLIST> ranks;
  std::vector<std::wstring> notices;
  std::vector<std::wstring> secondItems;
  std::wstring whisper;
  std::int64_t whisperAuthor = 0;
  std::wstring secondInfo;
  std::int64_t serverTimeOffset = 0;
  std::wstring ignoredGifts;

  // Mayor, mayoress and room VIP (0: none).
  std::int64_t mayorId = 0;
  std::int64_t madamId = 0;
  std::int64_t vipId = 0;

  // Login flags.
  bool inRoom = false;
  std::uint64_t loginTickMs = 0;
  bool reloginOnClose = true;
  bool passwordForwarding = true;

  // Shared with the heartbeat watchdog's thread.
  std::atomic<std::uint64_t> lastAnswerMs{0};
  std::atomic<std::uint64_t> heartbeatIntervalMs{0};
  std::atomic<std::uint64_t> luckyStripShownMs{0};
  std::atomic<std::uint64_t> tipSetMs{0};

  // Window messages.
  std::uint64_t lastOnlineStateRequestMs = 0;
  bool onlineStateRequested = false;

  bool IsOrdinaryRoom() const {
    const int id = lobbyRoomId;
    return !((id >= 10000 && id <= 19999) || (id >= 40000 && id <= 49999));
  }
  std::int64_t OwnId() const { return own ? own->userId : 0; }
  bool IsOwn(std::int64_t id) const { return own && own->userId == id; }
};

}  // namespace room
