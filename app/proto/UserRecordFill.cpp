/*
 * Moves user data between the protocol's records and the client's TUserData. Two functions fill a
 * TUserData from a received record, one copies the edited profile fields onto the own record, and
 * one packs an edited profile for sending. Text is converted by Text on the way in and by Wire on
 * the way out. The fills write just the fields they name, so whatever else the target held stays.
 */
#include "proto/UserRecordFill.h"

#include <platform/codepage.h>

namespace {

CString Text(const std::u16string& s) { return CString(platform::FromU16(s)); }
std::u16string Wire(const CString& s) { return platform::ToU16(s.str()); }

}  // namespace

void FillUserFromLoginInfo(TUserData& user, const IE_USERINFO& info) {
  user.userId = info.userId;
  user.idText.AssignId(info.userId);
  user.nickname.AssignU16(info.nickname);
  user.province = Text(info.province);
  user.city = Text(info.city);
  user.gender = info.gender;
  user.avatar = info.avatar;
  user.birthYear = info.birthYear;
  user.birthMonth = info.birthMonth;
  user.birthDay = info.birthDay;
  user.roomLevelCode = info.levelCode;
  user.lobbyLevelCode = info.levelCode;
  user.roomLevelIndex = GetLevelIndex(info.levelCode);
  user.lobbyLevelIndex = user.roomLevelIndex;
  // The order settles the avatar: level index 0 or avatar 0 gives 1, then level index 1 forces 2
  // whatever came before, and the last test raises a negative value to 1. Level index 1 with
  // avatar 7 ends as 2.
  if (user.roomLevelIndex == 0 || user.avatar == 0) user.avatar = 1;
  if (user.roomLevelIndex == 1) user.avatar = 2;
  if (user.avatar < 1) user.avatar = 1;
}

bool FillUserFromMember(TUserData& user, const IE_USER& member, const TUserData* own, bool ordinaryRoom) {
  user.userId = member.userId;
  user.idText.AssignId(member.userId);
  user.nickname.AssignU16(member.nickname);

  user.roomLevelCode = static_cast<int>(member.roomLevelCode);
  user.lobbyLevelCode = member.levelCode;
  user.roomLevelIndex = GetLevelIndex(static_cast<int32_t>(member.roomLevelCode));
  user.lobbyLevelIndex = GetLevelIndex(member.levelCode);
  // A lobby level index above 22 replaces the room level, index and code together. 23 is carried
  // over, 22 is not. This must come before the room role is worked out from roomLevelIndex.
  if (user.lobbyLevelIndex > 22) {
    user.roomLevelIndex = user.lobbyLevelIndex;
    user.roomLevelCode = user.lobbyLevelCode;
  }

  user.memberFlag = static_cast<int>(member.flags & 1u);
  // A value whose low 16 bits are 0x8000 or more turns negative here and is raised to 1 below,
  // unless the own avatar replaces it.
  user.avatar = static_cast<int16_t>(member.avatar);
  user.gender = member.gender;

  // own may be null, and then no member counts as the own user. For the own user the local
  // visibility and avatar win over the member record.
  const bool isOwn = own && own->userId == member.userId;
  if (isOwn) {
    user.visible = own->visible;
    user.avatar = own->avatar;
  }
  if (user.avatar < 1) user.avatar = 1;

  user.roomRole = RoomRoleOfLevelIndex(user.roomLevelIndex);
  // The role itself stays 4. In an ordinary room the level is then set to index 20; elsewhere the
  // index stays and just the code is derived from it again.
  if (user.roomRole == 4) {
    if (ordinaryRoom) {
      user.roomLevelIndex = 20;
      user.roomLevelCode = GetLevelCodeOfIndex(20);
    } else {
      user.roomLevelCode = GetLevelCodeOfIndex(user.roomLevelIndex);
    }
  }

  user.coins = member.coins;
  user.points = member.points;
  user.camera = (member.state & 1u) ? 1 : 0;
  user.roomValue1 = static_cast<int>(member.roomValue1);
  user.roomValue2 = static_cast<int>(member.roomValue2);
  return isOwn;
}

// Identity and level fields are not copied, so an edit cannot change them.
void ApplyProfileChange(TUserData& own, const TUserData& edited) {
  own.nickname = edited.nickname;
  own.password = edited.password;
  own.mediaSend = edited.mediaSend;
  own.mediaRecv = edited.mediaRecv;
  own.avatar = edited.avatar < 1 ? 1 : edited.avatar;
  own.gender = edited.gender;
  own.birthYear = edited.birthYear;
  own.birthMonth = edited.birthMonth;
  own.birthDay = edited.birthDay;
  own.profileValue = edited.profileValue;
  own.province = edited.province;
  own.city = edited.city;
}

IE_USERINFO MakeProfileChangeInfo(const TUserData& edited) {
  IE_USERINFO info;
  // The id comes from the edited record's text, not from its userId field.
  info.userId = UserIdFromText(edited.idText.GetString());
  info.nickname = Wire(edited.nickname);
  info.avatar = static_cast<uint16_t>(edited.avatar);
  info.gender = static_cast<uint8_t>(edited.gender);
  info.birthYear = static_cast<uint16_t>(edited.birthYear);
  info.birthMonth = static_cast<uint8_t>(edited.birthMonth);
  info.birthDay = static_cast<uint8_t>(edited.birthDay);
  info.province = Wire(edited.province);
  info.city = Wire(edited.city);
  return info;
}
