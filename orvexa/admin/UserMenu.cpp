/*
 * Builds the menu one user (the actor) gets on another user or on himself. BuildUserMenu first
 * collects candidate entries, from a short list for targets of room level 0 and from the Append
 * functions otherwise, and then EnableUserMenuItems greys, renames or removes them. The second
 * step finds entries by command, so it has to follow the first. Everything is worked out from the
 * two user records and the UserMenuRoom passed in, with no state kept between calls. Command 0
 * stands for a separator throughout.
 */
#include "admin/UserMenu.h"

#include <algorithm>

#include "core/StaticTables.h"
#include "room/Rights.h"

namespace admin {

namespace {

// Microphone states of a user record.
constexpr int kOnPublic = 2;
constexpr int kOnOpenPrivate = 3;
// Only an open private microphone (3) can be watched; this closed state matters here just for the
// actor's own entry that cuts connections.
constexpr int kOnClosedPrivate = 4;
constexpr int kOnPerformance = 5;
constexpr int kInOneOnOne = 7;

// A command the table does not know gives an empty caption rather than a failure.
std::wstring CaptionOf(int command) {
  const RoomUserMenuItem* item = FindRoomUserMenuItem(command);
  return item ? item->caption : L"";
}

// Entries start enabled and are not checked for duplicates. Without a caption the table's text is
// used.
void Add(UserMenu& menu, int command, const wchar_t* caption = nullptr) {
  menu.push_back({command, caption ? std::wstring(caption) : CaptionOf(command), true});
}
void Separator(UserMenu& menu) { menu.push_back({0, L"", true}); }

// Gives the first match as a pointer into the vector, so it must not be kept across an Add,
// Separator or Remove.
UserMenuEntry* Find(UserMenu& menu, int command) {
  for (UserMenuEntry& e : menu)
    if (e.command == command) return &e;
  return nullptr;
}
void Remove(UserMenu& menu, int command) {
  std::erase_if(menu, [command](const UserMenuEntry& e) { return e.command == command; });
}
// A missing entry is ignored, which lets EnableUserMenuItems address commands this particular menu
// never received.
void SetEnabled(UserMenu& menu, int command, bool enabled) {
  if (UserMenuEntry* e = Find(menu, command)) e->enabled = enabled;
}
void Grey(UserMenu& menu, int command) { SetEnabled(menu, command, false); }

bool IsMayor(const UserMenuRoom& room, const TUserData& user) {
  // Id 0 means the room has no mayor; without that test a user record with id 0 would pass as one.
  return room.mayorId != 0 && user.userId == room.mayorId;
}
bool IsMayorOrWife(const UserMenuRoom& room, const TUserData& user) {
  return IsMayor(room, user) || (room.madamId != 0 && user.userId == room.madamId);
}

// The higher of lobby and room level counts: lobby 3 with room level 19 acts as 19.
int EffectiveLevel(const TUserData& actor) { return std::max(actor.lobbyLevelIndex, actor.GetRoomLevel()); }

// The actor's own entries (the target is the actor).
void AppendSelf(UserMenu& menu, const TUserData& a, const UserMenuRoom& room) {
  const bool visible = a.visible != 0;
  const bool pair3 = room::CheckActionByLevel(3, a, visible);
  if (pair3) {
    // Style 2 offers none of the three microphones and style 5 only the first, but the entry for
    // stepping down is added in either case.
    if (room.style != 2) Add(menu, kCmdMic1, L"上一麦");
    if (room.style != 2 && room.style != 5) {
      Add(menu, kCmdMic2, L"上二麦");
      Add(menu, kCmdMic3, L"上三麦");
    }
    Add(menu, kCmdDownPublic, L"下公麦");
    Separator(menu);
  } else if (a.micState == kOnPublic) {
    // An actor without the right may still be on a public microphone and needs a way down from it.
    Add(menu, kCmdDownPublic, L"下公麦");
    Separator(menu);
  }
  if (pair3 && room.performanceMic) {
    if (a.micState == kOnPerformance) {
      Add(menu, kCmdDownPerformance, L"下表演麦");
    } else {
      Add(menu, kCmdUpPerformance, L"上表演麦");
      // The entry is shown but greyed while the actor holds a public or an open private
      // microphone.
      if (a.micState == kOnPublic || a.micState == kOnOpenPrivate) Grey(menu, kCmdUpPerformance);
    }
  }
  // A performance room has no private microphone entries. As with the public one, an actor already
  // on such a microphone gets the way down even without the right.
  if (!room.performanceMic && room.style != 2) {
    if (room::CheckActionByLevel(4, a, visible)) {
      Add(menu, kCmdUpPrivate, L"上私麦");
      Add(menu, kCmdDownPrivate, L"下私麦");
      Separator(menu);
    } else if (a.micState == kOnOpenPrivate) {
      Add(menu, kCmdDownPrivate, L"下私麦");
      Separator(menu);
    }
  }
  // The caption names the state the command leads to, so a visible actor reads 隐身.
  if (a.lobbyLevelIndex >= 23 || a.roomLevelIndex >= 23) Add(menu, kCmdOnlineState, visible ? L"隐身" : L"在线");
}

// The microphone entries on another user.
void AppendOther(UserMenu& menu, const TUserData& a, const TUserData& t, const UserMenuRoom& room) {
  const bool mayor = IsMayor(room, a);
  if (a.roomRole > 0 || a.lobbyLevelIndex >= 5 || mayor) {
    Add(menu, kCmdMic1);
    // As many microphones are offered as the room has windows, up to three: two windows give the
    // first and second.
    if (room.publicMicWindows >= 2) Add(menu, kCmdMic2);
    if (room.publicMicWindows >= 3) Add(menu, kCmdMic3);
    if (room.performanceMic) {
      if (t.micState == kOnPerformance)
        Add(menu, kCmdDownPerformance, L"取消表演");
      else
        Add(menu, kCmdUpPerformance, L"抱上表演麦");
    }
    Add(menu, kCmdDownPublic);
    Separator(menu);
  }
  // Remembers whether this group received an entry, so that an empty group leaves no separator
  // behind.
  bool added = false;
  if (!room.performanceMic) {
    const int l = a.lobbyLevelIndex;
    if (a.roomRole >= 3 || (l >= 6 && l <= 12) || l == 14 || l == 17 || (l >= 22 && l <= 27) || mayor) {
      Add(menu, kCmdUpPrivate);
      Add(menu, kCmdDownPrivate);
      added = true;
    }
    // Watching has a lower threshold than moving someone: lobby level 3 gets this entry but not
    // the two above.
    if (a.lobbyLevelIndex >= 3 || a.roomRole >= 3) {
      Add(menu, kCmdWatchPrivate);
      added = true;
    }
  }
  // On one's own private microphone: cut another member's watching of it.
  if (a.micState == kOnOpenPrivate || a.micState == kOnClosedPrivate) {
    Add(menu, kCmdCloseMic, L"断开私麦连接");
    added = true;
  }
  // Offered only while the actor is not in a one-on-one himself.
  if (a.lobbyLevelIndex == 27 && t.micState == kInOneOnOne && a.micState != kInOneOnOne) {
    Add(menu, kCmdWatchOneOnOne, L"观看一对一私麦");
    added = true;
  }
  if (added) Separator(menu);
}

// The entries of every target.
void AppendCommon(UserMenu& menu, const TUserData& a, const TUserData& t, const UserMenuRoom& room) {
  const bool mayor = IsMayor(room, a);
  const int l = a.lobbyLevelIndex;
  bool added = false;
  if (a.roomRole >= 3 || l > 5) {
    Add(menu, kCmdMainAdmin);
    Add(menu, kCmdTempAdmin);
    added = true;
  }
  if (a.roomRole == 4 || l == 27) {
    // The room type picks one of two commands. EnableUserMenuItems makes the same choice twice,
    // and the three places have to agree or the entry would not be found.
    Add(menu, room.ordinaryRoom ? kCmdDeputy : kCmdDeputyAgent);
    added = true;
  }
  if (added) Separator(menu);
  if (a.roomRole > 0 || l > 5 || mayor) {
    if (t.muted)
      Add(menu, kCmdUnmute, L"解除禁言");
    else
      Add(menu, kCmdMute);
  }
  added = false;
  const int role = a.roomRole;
  // Role 2 is left out: it gets the mute entry above, but neither sending out nor the blacklist.
  // The mayor may send out, yet being mayor does not bring the blacklist entry.
  if (role == 1 || role == 3 || role == 4 || l > 5 || mayor) {
    Add(menu, kCmdSendOut);
    added = true;
  }
  if (role == 1 || role == 3 || role == 4 || l > 5) {
    Add(menu, kCmdBlacklist);
    added = true;
  }
  if (l == 27) {
    Add(menu, kCmdKickLobby);
    added = true;
  }
  if (added) Separator(menu);
  Add(menu, kCmdGift);
  Add(menu, kCmdChat);
  Add(menu, kCmdWorldGift);
  if (t.userId == a.userId && room.actorWearsStamp) Add(menu, kCmdCleanStamp, L"清除印章");
  Separator(menu);
  // Songs, games, one-on-one video and the rating of a customer service
  // member; on oneself, one's own song list to edit.
  if (t.userId != a.userId) {
    Add(menu, kCmdSongList1, L"点歌");
    Add(menu, kCmdInviteGame, L"邀请游戏");
    Add(menu, kCmdOneOnOne);
    if (t.lobbyLevelIndex == 15) Add(menu, kCmdVoteScore, L"客户评价");
  } else {
    Add(menu, kCmdSongList2, L"我的歌单");
    // A main manager or deputy owner may step down by himself.
    if (a.roomRole == 1 || a.roomRole == 3)
      Add(menu, kCmdGiveUpRole, a.roomRole == 1 ? L"辞去正管" : room.ordinaryRoom ? L"辞去副室" : L"辞去副代");
  }
  Separator(menu);
  Add(menu, kCmdChatBlock);
  Separator(menu);
  Add(menu, kCmdUserInfo);
  Add(menu, kCmdHomePage);
  if (t.userId != a.userId && !room.targetIsContact) Add(menu, kCmdAddFriend, L"加为好友");
  // Three separate ways in: lobby levels 6 to 12 for a target of lobby level 1, a room role of 3
  // or more, or lobby level 22 and up.
  if ((l >= 6 && l <= 12 && t.lobbyLevelIndex == 1) || a.roomRole >= 3 || l >= 22) Add(menu, kCmdAddress);
  Add(menu, kCmdCopyId, L"复制用户ID");
}

}  // namespace

// Picks the commands by the actor's effective level, with 0 as separator. Levels outside the
// ranges, such as 1, 14 to 17 and 20, fall through to the chat entries at the end. passTarget,
// which may be null, tells the caller whether the target's mute state should shape the list.
std::vector<int> UserMenuShortList(int m, bool* passTarget) {
  auto result = [&](std::vector<int> list, bool pass) {
    if (passTarget) *passTarget = pass;
    return list;
  };
  if (m == 0) return result({kCmdChat, kCmdChatBlock}, false);
  if ((m >= 2 && m <= 5) || m == 13 || m == 18)
    return result({kCmdWatchPrivate, 0, kCmdMute, kCmdSendOut, 0, kCmdChat, 0, kCmdChatBlock}, false);
  if ((m >= 6 && m <= 12) || m == 19 || m == 21)
    return result({kCmdMic1, kCmdMic2, kCmdMic3, kCmdDownPublic, kCmdUpPrivate, kCmdDownPrivate, kCmdWatchPrivate, 0,
                   kCmdMute, kCmdSendOut, kCmdBlacklist, 0, kCmdChat, 0, kCmdChatBlock, 0, kCmdAddress},
                  true);
  // Compared with the list before, these levels lose the private microphone moves and the
  // blacklist; 26 gets the moves back, and 27 has both plus the lobby kick.
  if (m >= 22 && m <= 25)
    return result({kCmdMic1, kCmdMic2, kCmdMic3, kCmdDownPublic, kCmdWatchPrivate, 0, kCmdMute, kCmdSendOut, 0,
                   kCmdChat, 0, kCmdChatBlock, 0, kCmdAddress},
                  true);
  if (m == 26)
    return result({kCmdMic1, kCmdMic2, kCmdMic3, kCmdDownPublic, kCmdUpPrivate, kCmdDownPrivate, kCmdWatchPrivate, 0,
                   kCmdMute, kCmdSendOut, 0, kCmdChat, 0, kCmdChatBlock, 0, kCmdAddress},
                  true);
  if (m == 27)
    return result({kCmdMic1, kCmdMic2, kCmdMic3, kCmdDownPublic, kCmdUpPrivate, kCmdDownPrivate, kCmdWatchPrivate,
                   kCmdMute, kCmdSendOut, kCmdKickLobby, kCmdBlacklist, 0, kCmdChat, 0, kCmdChatBlock, 0, kCmdAddress},
                  true);
  return result({kCmdChat, 0, kCmdChatBlock}, false);
}

void AppendUserMenuItems(UserMenu& menu, const std::vector<int>& commands, const TUserData* target) {
  // The mute entry of a muted target is the unmute command, so that the
  // label and what it does agree.
  const bool muted = target && target->muted;
  std::vector<int> ids(commands.begin(), commands.end());
  for (const RoomUserMenuEntry& e : BuildRoomUserMenu(ids, muted)) {
    if (e.commandId == 0)
      Separator(menu);
    else
      menu.push_back({e.commandId, e.caption ? e.caption : L"", true});
  }
}

// Returns an empty menu when the target is gone and the actor may not blacklist, so callers must
// expect one. In the target-gone case the entries skip EnableUserMenuItems and stay enabled.
UserMenu BuildUserMenu(const TUserData& a, const TUserData* t, const UserMenuRoom& room) {
  UserMenu menu;
  if (!t) {
    // A user who already left: only the blacklists, for those who may.
    if (a.lobbyLevelIndex != 27 && a.roomRole != 3 && a.roomRole != 4) return menu;
    Add(menu, kCmdBlacklist);
    if (a.lobbyLevelIndex == 27) Add(menu, kCmdKickLobby);
    return menu;
  }
  if (t->roomLevelIndex == 0) {
    bool pass = false;
    const std::vector<int> list = UserMenuShortList(EffectiveLevel(a), &pass);
    // When the target is withheld, a muted user still gets the mute command at this point;
    // EnableUserMenuItems turns it into the unmute command.
    AppendUserMenuItems(menu, list, pass ? t : nullptr);
  } else {
    if (t->userId == a.userId)
      AppendSelf(menu, a, room);
    else
      AppendOther(menu, a, *t, room);
    AppendCommon(menu, a, *t, room);
  }
  // Removals in this step can leave a separator at the top, for example when the microphone
  // entries go, so leading separators are trimmed afterwards.
  EnableUserMenuItems(menu, a, *t, room);
  if (room.targetChatBlocked)
    if (UserMenuEntry* e = Find(menu, kCmdChatBlock)) e->caption = L"允许和我聊天";
  while (!menu.empty() && menu.front().command == 0) menu.erase(menu.begin());
  return menu;
}

// Adds nothing and changes only entries that are present. Later steps override earlier ones, so
// the greying for oneself and for the login room has to stay at the end.
void EnableUserMenuItems(UserMenu& menu, const TUserData& a, const TUserData& t, const UserMenuRoom& room) {
  const bool self = a.userId == t.userId;
  const bool visible = a.visible != 0;
  const bool actorMayor = IsMayor(room, a);
  const bool targetSpecial = t.lobbyLevelIndex == 15 || IsMayorOrWife(room, t);
  // Customer service, the mayor and his wife are for patrol administrators
  // only; the mayor (with his exception) acts on everybody but them.
  auto ruleX = [&](bool s, bool mayorException) {
    // For such a target the checked right is replaced, not combined: level 27 gets true and others
    // false. The mayor's exception comes after it and wins, so a mayor may send out a level 15
    // target, while the blacklist passes false here and stays closed to him.
    if (targetSpecial) s = a.lobbyLevelIndex == 27;
    if (mayorException && actorMayor && t.lobbyLevelIndex != 27) s = true;
    return s;
  };
  auto right = [&](int action) { return room::CheckUserRight(action, a, &t, visible); };

  // 0: the public microphones.
  {
    bool s = ruleX(right(0), true);
    // On oneself the right over others means nothing, so the result is replaced by the actor's own
    // room role or level.
    if (self) s = a.roomRole > 0 || room::CheckActionByLevel(3, a, visible);
    if (t.micState == kOnOpenPrivate || t.micState == kOnPerformance) s = false;
    const int mics[3] = {kCmdMic1, kCmdMic2, kCmdMic3};
    // A microphone window that is already held stays greyed whatever the rights say.
    for (int i = 0; i < 3; ++i) SetEnabled(menu, mics[i], s && !room.micWindowHolds[i]);
  }
  // 1: off the public or the performance microphone.
  {
    const bool s = ruleX(right(1), true);
    SetEnabled(menu, kCmdDownPublic, s);
    SetEnabled(menu, kCmdDownPerformance, s);
    // Stepping down oneself needs no right, so both ways down are enabled again after the check.
    if (self) {
      if (UserMenuEntry* e = Find(menu, kCmdDownPublic)) {
        e->caption = L"下公麦";
        e->enabled = true;
      }
      SetEnabled(menu, kCmdDownPerformance, true);
    }
    // Either the ways up or the way down survives, depending on whether the target is on a public
    // microphone now.
    if (t.micState == kOnPublic) {
      Remove(menu, kCmdMic1);
      Remove(menu, kCmdMic2);
      Remove(menu, kCmdMic3);
    } else {
      Remove(menu, kCmdDownPublic);
    }
  }
  // 2: watch a private microphone.
  if (a.roomLevelIndex < 3)
    Remove(menu, kCmdWatchPrivate);
  else
    SetEnabled(menu, kCmdWatchPrivate, t.micState == kOnOpenPrivate && right(2));
  // 3: on a private microphone.
  {
    bool s = ruleX(right(3), true);
    // Oneself needs only the level for action 4, the same test AppendSelf makes. A user on a
    // public or performance microphone is refused in either case.
    if (self) s = room::CheckActionByLevel(4, a, visible);
    if (t.micState == kOnPublic || t.micState == kOnPerformance) s = false;
    SetEnabled(menu, kCmdUpPrivate, s);
  }
  // 4: off a private microphone.
  {
    bool s = right(4);
    // The shared rule is not used here: it would also bar level 15 targets, while this action
    // keeps only the mayor and his wife from others. The next line comes last, so oneself, level
    // 27 and the mayor prevail.
    if (IsMayorOrWife(room, t) && a.lobbyLevelIndex != 27) s = false;
    if (self || a.lobbyLevelIndex == 27 || (actorMayor && t.lobbyLevelIndex != 27)) s = true;
    SetEnabled(menu, kCmdDownPrivate, s);
    if (t.micState == kOnOpenPrivate)
      Remove(menu, kCmdUpPrivate);
    else
      Remove(menu, kCmdDownPrivate);
  }
  // 5: the user's address.
  SetEnabled(menu, kCmdAddress, right(5) || self || a.lobbyLevelIndex == 15);
  // 6, 7, 8: out of the room, onto its blacklist, out of the lobby.
  SetEnabled(menu, kCmdSendOut, ruleX(right(6), true));
  SetEnabled(menu, kCmdBlacklist, ruleX(right(7), false));
  SetEnabled(menu, kCmdKickLobby, ruleX(right(8), false));
  // 9: the main manager.
  if (UserMenuEntry* e = Find(menu, kCmdMainAdmin)) {
    // On a present main manager the same command takes the role away, and that needs role 4 or
    // lobby level 27 instead of right 9.
    if (t.roomRole == 1) {
      e->caption = L"取消正管";
      e->enabled = a.roomRole == 4 || a.lobbyLevelIndex == 27;
    } else {
      e->enabled = right(9);
    }
  }
  // The temporary manager follows the main manager's right (the same
  // level request with another level).
  if (UserMenuEntry* e = Find(menu, kCmdTempAdmin)) {
    if (t.roomRole == 2) {
      e->caption = L"取消临管";
      e->enabled = a.roomRole == 4 || a.lobbyLevelIndex == 27;
    } else {
      e->enabled = right(9);
    }
  }
  // 11: mute and unmute (the unmute needs the same right).
  {
    const bool s = ruleX(right(11), true);
    SetEnabled(menu, kCmdMute, s);
    SetEnabled(menu, kCmdUnmute, s);
    // Reached by short lists that were built without the target. The command changes after the
    // enabling above, so the entry keeps the state it was given.
    if (t.muted)
      if (UserMenuEntry* e = Find(menu, kCmdMute)) {
        e->command = kCmdUnmute;
        e->caption = L"解除禁言";
      }
  }
  // 14: the deputy owner or deputy agent.
  {
    const bool s = right(14);
    if (t.roomRole == 3) {
      if (UserMenuEntry* e = Find(menu, room.ordinaryRoom ? kCmdDeputy : kCmdDeputyAgent)) {
        e->caption = room.ordinaryRoom ? L"取消副室" : L"取消副代";
        // No further check is made, since AppendCommon adds this entry only for role 4 or lobby
        // level 27.
        e->enabled = true;
      }
    } else {
      SetEnabled(menu, kCmdDeputy, s);
      SetEnabled(menu, kCmdDeputyAgent, s);
    }
  }
  // Overrides whatever the rights gave: nobody can punish, appoint or chat-block himself, and his
  // own private microphone is not offered for watching.
  if (self) {
    for (int c :
         {kCmdSendOut, kCmdBlacklist, kCmdKickLobby, kCmdMainAdmin, kCmdTempAdmin, kCmdMute, kCmdUnmute, kCmdChatBlock})
      Grey(menu, c);
    Grey(menu, room.ordinaryRoom ? kCmdDeputy : kCmdDeputyAgent);
    Remove(menu, kCmdWatchPrivate);
  }
  // Comes after the shared rule on purpose of order: in this kind of room even level 27 finds
  // these entries greyed for a level 15 target.
  if (room.loginRoomKind == 100 && t.lobbyLevelIndex == 15)
    for (int c : {kCmdSendOut, kCmdBlacklist, kCmdKickLobby, kCmdMute, kCmdUnmute}) Grey(menu, c);
}

// Collects the ids before the first occurrence of the target: {5, 8, 9} with target 9 gives {5,
// 8}. A target at the front gives an empty list, and one that is not queued gives the whole queue.
std::vector<std::int64_t> QueueAheadOf(const std::vector<std::int64_t>& queue, std::int64_t target) {
  std::vector<std::int64_t> ahead;
  for (std::int64_t id : queue) {
    if (id == target) break;
    ahead.push_back(id);
  }
  return ahead;
}

// A room role of 1, 3 or 4 is enough by itself; otherwise the effective level must be one of the
// four listed, so 20 does not qualify.
bool MayInsertIntoQueue(const TUserData& a) {
  const int m = EffectiveLevel(a);
  return a.roomRole == 1 || a.roomRole == 3 || a.roomRole == 4 || m == 18 || m == 19 || m == 21 || m == 27;
}

// Null when the menu lacks the command. The pointer lives only as long as the menu is neither
// changed nor destroyed.
const UserMenuEntry* FindEntry(const UserMenu& menu, int command) {
  for (const UserMenuEntry& e : menu)
    if (e.command == command) return &e;
  return nullptr;
}

}  // namespace admin
