// The own user's one record that the lobby and every open room share. The
// sign-in keeps a record of its own and refreshes it from the login server's
// messages; the rooms write their own knowledge into the shared one (the
// room's level indexes and codes, the room role, the microphone, the camera,
// the visibility...). Taking the sign-in's record over after each lobby
// message or timer tick must not undo what a room wrote: only the values the
// sign-in itself changed since the last time are taken.
#pragma once

#include "proto/UserData.h"

class SharedOwnUser {
 public:
  // Takes the sign-in's record. Another user (or the first one) replaces the
  // shared record whole; for the same user only the values that changed in
  // the sign-in's record since the last call are copied.
  void Sync(const TUserData& signIn);
  // Forgets the user (signed out).
  void Reset();

  TUserData& Record() { return m_shared; }
  const TUserData& Record() const { return m_shared; }

 private:
  TUserData m_shared;
  TUserData m_lastSignIn;  // the sign-in's record as last taken
};

// Copies into `shared` every value in which `after` differs from `before`.
void TakeChangedUserValues(TUserData& shared, const TUserData& before, const TUserData& after);
