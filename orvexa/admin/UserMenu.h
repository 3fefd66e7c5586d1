// The user menu a member opens on another user (or on himself): which
// entries it offers for the actor's and the target's levels, roles and
// states, which of them are greyed, relabelled or removed by the rights
// model, and the microphone-queue submenu. Plain data; the room's glue
// turns it into a drawn menu and runs the chosen command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/UserData.h"

namespace admin {

// User-menu command ids.
enum UserMenuCommand : int {
  kCmdMainAdmin = 32867,
  kCmdTempAdmin = 32868,
  kCmdSendOut = 32869,
  kCmdBlacklist = 32870,
  kCmdKickLobby = 32871,
  kCmdGift = 32872,
  kCmdChat = 32873,
  kCmdWorldGift = 32874,
  kCmdUserInfo = 32875,
  kCmdWatchPrivate = 32877,
  kCmdOneOnOne = 32879,
  kCmdAddFriend = 32880,
  kCmdMute = 32883,
  kCmdUnmute = 32884,
  kCmdAddress = 32886,
  kCmdCopyId = 32887,
  kCmdUpPrivate = 32898,
  kCmdChatBlock = 32940,
  kCmdMic1 = 32941,
  kCmdMic2 = 32942,
  kCmdMic3 = 32943,
  kCmdDeputy = 32945,
  kCmdDownPublic = 32946,
  kCmdDownPrivate = 32947,
  kCmdHomePage = 32948,
  kCmdSongList1 = 32949,
  kCmdSongList2 = 32950,
  kCmdVoteScore = 32951,
  kCmdGiveUpRole = 32952,
  kCmdCleanStamp = 32954,
  kCmdWatchOneOnOne = 32955,
  kCmdCloseMic = 32956,
  kCmdInviteGame = 32958,
  kCmdUpPerformance = 32959,
  kCmdDownPerformance = 32960,
  kCmdDeputyAgent = 32961,
  kCmdOnlineState = 32965,
};

// One entry; command 0 is a separator.
struct UserMenuEntry {
  int command = 0;
  std::wstring caption;
  bool enabled = true;
  friend bool operator==(const UserMenuEntry&, const UserMenuEntry&) = default;
};
using UserMenu = std::vector<UserMenuEntry>;

// What the room tells the menu about itself.
struct UserMenuRoom {
  int style = 0;                   // the room's layout style
  bool ordinaryRoom = true;        // else a special room (deputy agents)
  bool performanceMic = false;     // the room has the performance microphone
  int loginRoomKind = 0;           // the room kind reported at login
  std::int64_t mayorId = 0;        // 0: none
  std::int64_t madamId = 0;        // the mayor's wife, 0: none
  int publicMicWindows = 3;        // public microphone video windows of the layout
  bool micWindowHolds[3] = {};     // that public microphone's window shows a user
  bool targetChatBlocked = false;  // the actor forbade the target to chat with him
  bool actorWearsStamp = false;
  bool targetIsContact = false;  // the target is in the own contact list already
};

// The command list of the short menu (0 a separator) for an actor's
// effective level, and whether the target's record goes with it.
std::vector<int> UserMenuShortList(int actorLevel, bool* passTarget = nullptr);

// Appends the captions of the commands (0 a separator); the mute command of
// a muted target becomes the unmute command with its own caption.
void AppendUserMenuItems(UserMenu& menu, const std::vector<int>& commands, const TUserData* target);

// The whole menu for an actor on a target in the room (the target null:
// not in the room), with the rights applied. An empty menu: none.
UserMenu BuildUserMenu(const TUserData& actor, const TUserData* target, const UserMenuRoom& room);

// Greys, enables, relabels or removes entries by the rights actions 0..14.
void EnableUserMenuItems(UserMenu& menu, const TUserData& actor, const TUserData& target, const UserMenuRoom& room);

// Members of the queue ahead of the target, in queue order (the insert
// submenu offers each; choosing the k-th (0-based) puts the target at k).
std::vector<std::int64_t> QueueAheadOf(const std::vector<std::int64_t>& queue, std::int64_t target);
// Whether the actor may move members in the queue from its menu.
bool MayInsertIntoQueue(const TUserData& actor);

const UserMenuEntry* FindEntry(const UserMenu& menu, int command);

}  // namespace admin
