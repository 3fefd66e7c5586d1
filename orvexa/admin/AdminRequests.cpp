/*
 * Turns a choice of member administration into a request to the server, after the checks the
 * client can make itself. The methods keep no state of their own: the room interface supplies the
 * records, the question box, the chat lines and the transport. A failed check ends the call
 * without sending, in some cases after a line that says why. Level changes and kicks also pass the
 * own-user check, which the mute, queue and address requests do without.
 */
#include "admin/AdminRequests.h"

#include "core/AppConfig.h"
#include "util/TextUtil.h"

namespace admin {

std::wstring AppText(int id) { return GetAppString(id).str(); }

// True also means OwnUser is not null, so the callers read its userId without a check of their
// own.
bool AdminRequests::OwnMayAct() {
  const TUserData* own = m_room.OwnUser();
  if (!own) return false;
  if (!own->visible) {
    m_room.AddChatLine(AppText(10190), kLineSystem);
    return false;
  }
  return true;
}

void AdminRequests::SetUserLevel(std::int64_t targetId, int levelIndex) {
  if (!OwnMayAct()) return;
  const TUserData* target = m_room.FindUser(targetId);
  if (!target) {
    m_room.AddChatLine(FormatWString(AppText(10191).c_str(), static_cast<int>(targetId)), kLineSystem);
    return;
  }
  // Asking for the level the member already has ends in a line, not in a request.
  if (target->roomLevelIndex == levelIndex) {
    const std::wstring link = m_room.UserLink(*target, kLinkColour);
    m_room.AddChatLine(FormatWString(AppText(10192).c_str(), link.c_str()), kLineSystem);
    return;
  }
  if (!m_room.HasTransport()) return;
  MSG_KTV_SETLEVEL_REQ req;
  req.targetId = targetId;
  req.ownId = m_room.OwnUser()->userId;
  req.levelCode = static_cast<std::uint32_t>(GetLevelCodeOfIndex(levelIndex));
  m_room.Send(E_MSG_KTV_SETLEVEL_REQ, req);
}

// A role the member already holds means dismissal: ToggleTempAdmin asks for level 0 when the role
// is 2, and for 13 otherwise.
void AdminRequests::ToggleRole(std::int64_t targetId, int role, int levelIndex) {
  const TUserData* target = m_room.FindUser(targetId);
  if (!target) return;
  SetUserLevel(targetId, target->roomRole == role ? kDismiss : levelIndex);
}

void AdminRequests::ToggleMainAdmin(std::int64_t targetId) { ToggleRole(targetId, 1, kMainManager); }
void AdminRequests::ToggleTempAdmin(std::int64_t targetId) { ToggleRole(targetId, 2, kTempManager); }
void AdminRequests::ToggleDeputyOwner(std::int64_t targetId) { ToggleRole(targetId, 3, kDeputyOwner); }

// The arguments must keep the order the texts expect: nickname, id, then the room word, which kind
// 2 does not take.
std::wstring AdminRequests::KickPrompt(int kind, std::int64_t targetId, const TUserData* target) {
  const int id = static_cast<int>(targetId);
  const std::wstring nick = target ? HtmlEscape(target->nickname.str()) : std::wstring();
  const std::wstring room = GetRoomWord().str();
  switch (kind) {
    case 0:
      return FormatWString(AppText(10195).c_str(), nick.c_str(), id, room.c_str());
    case 1:
      return target ? FormatWString(AppText(10196).c_str(), nick.c_str(), id, room.c_str())
                    : FormatWString(L"您是否要把ID为(%d)的用户拉黑", id);
    case 2:
      return target ? FormatWString(AppText(10197).c_str(), nick.c_str(), id)
                    : FormatWString(L"您是否要把ID为(%d)的用户踢出大厅并加入全站黑名单", id);
    default:
      return std::wstring();
  }
}

void AdminRequests::KickUser(std::int64_t targetId, int kind) {
  if (!OwnMayAct()) return;
  const std::int64_t ownId = m_room.OwnUser()->userId;
  if (targetId == ownId) {
    m_room.AddChatLine(AppText(10194), kLineSystem);
    return;
  }
  const TUserData* target = m_room.FindUser(targetId);
  // Kinds 1 and 2 work on the id alone, so the member may be gone; kind 0 needs the member in the
  // room.
  if (!target && kind == 0) return;
  if (!m_room.Confirm(KickPrompt(kind, targetId, target))) return;
  // Checked after the question, since the connection may have closed while it was open.
  if (!m_room.HasTransport()) return;
  MSG_KTV_KICKUSER_REQ req;
  req.targetId = targetId;
  req.ownId = ownId;
  req.kind = static_cast<std::uint32_t>(kind);
  m_room.Send(E_MSG_KTV_KICKUSER_REQ, req);
}

void AdminRequests::SetUserSpeak(std::int64_t targetId, bool allow) {
  const TUserData* own = m_room.OwnUser();
  if (!own || !m_room.FindUser(targetId) || !m_room.HasTransport()) return;
  MSG_KTV_SETSPEAK_REQ req;
  req.targetId = targetId;
  req.ownId = own->userId;
  req.allow = allow ? 1 : 0;
  req.scope = 0;
  m_room.Send(E_MSG_KTV_SETSPEAK_REQ, req);
}

void AdminRequests::InsertIntoMicQueue(std::int64_t targetId, int position) {
  if (!m_room.OwnUser() || !m_room.HasTransport()) return;
  MSG_KTV_WAITMIC_REQ req;
  req.leave = 2;  // insert at the place the list holds
  req.userId = targetId;
  // The single queue entry carries the place, not a user id.
  req.queue.push_back({static_cast<std::int64_t>(position)});
  m_room.Send(E_MSG_KTV_WAITMIC_REQ, req);
}

void AdminRequests::QueryUserAddress(std::int64_t targetId) {
  if (!m_room.OwnUser() || !m_room.HasTransport()) return;
  MSG_KTV_QUERYSPEC_REQ req;
  req.userId = targetId;
  m_room.Send(E_MSG_KTV_QUERYSPEC_REQ, req);
}

}  // namespace admin
