// The rules behind the room's menus and settings requests, as plain
// functions: which items a menu offers and the room flags a settings
// request carries.
#pragma once

#include <cstdint>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

// Horn-link menu (a click on a horn line's user, link kind 1): 32910
// "禁止发送全站喇叭" and 32911 "进入该用户所在房间". None for an own user of
// lobby level index 0.
std::vector<UINT> HornLinkMenuItems(int ownLobbyLevelIndex, int ownRoomLevel, bool linkUserIsOwnUser,
                                    std::int64_t broomId, int world);

// The value of "key=" in a link text, up to the next "&"; false when absent.
bool LinkValue(const CString& link, const wchar_t* key, CString* value);

// The settings the room-settings request rebuilds the room flags from.
struct RoomFlagSettings {
  int entryMode = 0;  // 2, 3, 4 set their bits
  bool publicChatBlocked = false;
  bool enterMessagesHidden = false;
  bool roomClosed = false;
  bool queueMovesUp = false;
  CString secondText;  // anything but "┃" sets 0x40
  bool colourBarsBanned = false;
  bool micsRefilled = false;
  bool privateChatBanned = false;
  bool publicChatVipOnly = false;
};
// Every other bit of the old flags is kept.
std::uint32_t RebuildRoomFlags(std::uint32_t oldFlags, const RoomFlagSettings& settings);

// Video user menu items for a user's microphone state: 32891, 32892, the
// step-down item 32894 (with its caption) when the state has one, 32893.
// For the own user only 32894 stays, reading "下麦"; for another user 32894
// stays only when the own user may act on them.
struct MenuItem {
  UINT command;
  CString caption;
};
std::vector<MenuItem> VideoUserMenuItems(int micState, bool isOwnUser, bool mayActOnUser);
