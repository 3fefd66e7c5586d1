/*
 * Merges each new sign-in record into the shared user record, so that two writers can work on one
 * record. Sync chooses between a whole copy and a field-by-field merge, then remembers the record
 * it was given. The next merge compares against that remembered record, not against the shared
 * one.
 */
#include "lobby/SharedOwnUser.h"

namespace {

template <typename T>
void TakeIfChanged(T TUserData::*field, TUserData& shared, const TUserData& before, const TUserData& after) {
  // The shared value plays no part in the test: with 0 before and 0 after, a room's 2 stays; with
  // 0 before and 1 after, it becomes 1.
  if (!(before.*field == after.*field)) shared.*field = after.*field;
}

}  // namespace

void TakeChangedUserValues(TUserData& shared, const TUserData& before, const TUserData& after) {
  // For the same user a field reaches the shared record only through these four lists, so a new
  // field of TUserData needs an entry in the list of its type.
  static constexpr CString TUserData::*kTexts[] = {&TUserData::text1,    &TUserData::password, &TUserData::token,
                                                   &TUserData::userData, &TUserData::province, &TUserData::city};
  static constexpr UserText TUserData::*kUserTexts[] = {&TUserData::nickname, &TUserData::idText};
  static constexpr std::int64_t TUserData::*kWide[] = {&TUserData::userId, &TUserData::points, &TUserData::coins};
  static constexpr int TUserData::*kNumbers[] = {
      &TUserData::mediaSend,      &TUserData::mediaRecv,      &TUserData::manualPrivateMic, &TUserData::avatar,
      &TUserData::gender,         &TUserData::birthYear,      &TUserData::birthMonth,       &TUserData::birthDay,
      &TUserData::profileValue,   &TUserData::reserved1,      &TUserData::visible,          &TUserData::roomValue1,
      &TUserData::roomValue2,     &TUserData::roomLevelIndex, &TUserData::lobbyLevelIndex,  &TUserData::roomLevelCode,
      &TUserData::lobbyLevelCode, &TUserData::memberFlag,     &TUserData::roomRole,         &TUserData::camera,
      &TUserData::micState,       &TUserData::titleMark,      &TUserData::reserved2,        &TUserData::noticeValue0,
      &TUserData::noticeValue1,   &TUserData::noticeValue2,   &TUserData::reserved3,        &TUserData::noticeValue3,
      &TUserData::roomVipMark,    &TUserData::muted};
  for (auto field : kTexts) TakeIfChanged(field, shared, before, after);
  for (auto field : kUserTexts) TakeIfChanged(field, shared, before, after);
  for (auto field : kWide) TakeIfChanged(field, shared, before, after);
  for (auto field : kNumbers) TakeIfChanged(field, shared, before, after);
}

void SharedOwnUser::Sync(const TUserData& signIn) {
  // An empty remembered id, as after Reset, makes the next record replace the shared one whole.
  if (m_lastSignIn.idText.IsEmpty() || !(m_shared.idText == signIn.idText)) {
    m_shared = signIn;
  } else {
    TakeChangedUserValues(m_shared, m_lastSignIn, signIn);
  }
  // This must follow the merge, which still needs the previous record.
  m_lastSignIn = signIn;
}

void SharedOwnUser::Reset() {
  m_shared = TUserData();
  m_lastSignIn = TUserData();
}
