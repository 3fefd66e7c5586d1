// Levels and rights: which of the 15 rights actions a user of one level index
// may perform on a user of another, and which levels may act on themselves.
// Free functions over constant tables; any thread.
#pragma once

#include <cstdint>

#include "proto/UserData.h"

namespace room {

enum RightsAction : int {
  kRightPublicMic = 0,
  kRightDownMic = 1,
  kRightWatchPrivateMic = 2,
  kRightPrivateMic = 3,
  kRightDownPrivateMic = 4,
  kRightLookUpAddress = 5,
  kRightSendOut = 6,
  kRightBlacklist = 7,
  kRightKickFromLobby = 8,
  kRightAppointManager = 9,
  kRightAction10 = 10,
  kRightMute = 11,
  kRightAction12 = 12,
  kRightAction13 = 13,
  kRightAppointDeputy = 14,
};

inline constexpr int kLevelCount = 28;

// Titles by level index, in ordinary and in special rooms.
const wchar_t* LevelTitle(int levelIndex, bool specialRoom);
// The rights class (0..20) of an actor's level index; 0 outside 0..27.
int LevelClass(int levelIndex);

bool GetPermission(int action, int actorIndex, int targetIndex);
bool CheckRightByLevels(int action, int actorLobby, int actorRoom, int targetLobby, int targetRoom);
// `target` null: may the actor do it to a guest.
bool CheckUserRight(int action, const TUserData& actor, const TUserData* target, bool actorVisible);
// Rows 3 (take a public or the performance microphone oneself) and 4 (a
// private microphone) of the self-rights table.
bool CheckActionByLevel(int row, const TUserData& user, bool visible);

}  // namespace room
