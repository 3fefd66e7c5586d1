// The notifications and answers of member administration: the server
// forwards every appointment, kick and mute to all members of the room with
// the request's own type (268, 264, 266), and answers the requester with
// the next odd type (269, 265, 267). Every member changes its user table,
// member list and lines only when the notification arrives; a member who
// is sent out loses the room.
#pragma once

#include <cstdint>
#include <string>

#include "admin/AdminRequests.h"
#include "room/FeatureRouter.h"

namespace admin {

class AdminMessages final : public room::IRoomFeature {
 public:
  explicit AdminMessages(IAdminRoom& room) : m_room(room) {}

  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned) override { return false; }
  void ApplyStampInfo(const IE_USER&) override {}
  void RemoveUserStamp(std::int64_t) override {}
  void OnUserLeft(std::int64_t) override {}
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}

  void OnSetLevelReq(const MSG_KTV_SETLEVEL_REQ& req);
  void OnKickUserReq(const MSG_KTV_KICKUSER_REQ& req);
  void OnKickUserWithNote(const MSG_KTV_KICKUSER_REQ& req);
  void OnSetSpeakReq(const MSG_KTV_SETSPEAK_REQ& req);
  // The answers: a negative result is shown and logged.
  void OnAnswer(std::uint32_t type, std::int32_t result);

  // The line every other member sees of a kick, and the own user's box
  // text (public for tests).
  struct KickTexts {
    std::wstring line;     // for the others
    std::wstring ownLine;  // for the own user (none with a note)
    std::wstring message;  // the own user's box
  };
  KickTexts BuildKickTexts(const MSG_KTV_KICKUSER_REQ& req);

 private:
  const TUserData* Find(std::int64_t id) { return m_room.FindUser(static_cast<std::int32_t>(id)); }
  bool IsOwn(std::int64_t id);
  std::wstring Title(const TUserData& user);
  std::wstring Link(const TUserData& user);
  void LoseRoom(const std::wstring& message);
  IAdminRoom& m_room;
};

}  // namespace admin
