// Fake room members for the member list tests and the review picture.
#pragma once

#include <vector>

#include "proto/UserData.h"

namespace roomtest {

inline TUserData FakeUser(long long id, const wchar_t* nick, int roomLevelIndex, int role = 0, int mic = 0,
                          int gender = 1) {
  TUserData u;
  u.userId = id;
  u.idText = UserIdToText(id);
  u.nickname = nick;
  u.roomLevelIndex = roomLevelIndex;
  // Not a parameter: any room level above 0 gives lobby level 2, so only the level 0 guest,
  // 700001, has none.
  u.lobbyLevelIndex = roomLevelIndex > 0 ? 2 : 0;
  u.roomRole = role;
  u.micState = mic;
  u.gender = gender;
  return u;
}

// The levels fall from 20 to 0 and then jump to 18 and 7, so a list sorted by level cannot just
// keep this order. The names mix Chinese, Latin and both.
inline std::vector<TUserData> FakeRoom() {
  return {FakeUser(20001, L"爱丽丝", 20, 4, 2, 2), FakeUser(20002, L"小波", 13, 2),
          FakeUser(20003, L"星光主持", 9, 0, 2),   FakeUser(20004, L"夜猫子", 5, 0, 6),
          FakeUser(20005, L"Alpha", 3, 0, 6),      FakeUser(20006, L"路人甲", 1),
          FakeUser(20007, L"ABC小号", 1),          FakeUser(700001, L"游客700001", 0),
          FakeUser(20008, L"管理员", 18, 1),       FakeUser(20009, L"唱歌的鱼", 7, 0, 3, 2)};
}

}  // namespace roomtest
