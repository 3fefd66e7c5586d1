// Filling TUserData from the user elements of the server's answers, and the
// element of a profile change from an edited record.
#pragma once

#include "proto/UserData.h"
#include "records/Records.h"

// The own record from the signed-in user's element of the login answer: id
// and id text, nickname, gender, avatar, birth date, province and city, and
// both level codes and indexes from the element's level code. The avatar is
// then corrected: 1 for a guest (level index 0) or avatar 0, 2 for level
// index 1, and at least 1.
void FillUserFromLoginInfo(TUserData& user, const IE_USERINFO& info);

// A room member's record from a member element of the room's user lists.
// `own` is the room's own user record (may be null): when the element is the
// own user, the visible flag and the avatar are kept from it. An ordinary
// room gives owners level index 20 and raw code 1400; another room the raw
// code of their level index. Returns true when the element is the own user.
bool FillUserFromMember(TUserData& user, const IE_USER& member, const TUserData* own, bool ordinaryRoom);

// After a confirmed profile change: nickname, password, media settings,
// avatar (at least 1), gender, birth date, profile value, province and city
// of the edited record into the own record.
void ApplyProfileChange(TUserData& own, const TUserData& edited);

// The element a profile change request carries for an edited record.
IE_USERINFO MakeProfileChangeInfo(const TUserData& edited);
