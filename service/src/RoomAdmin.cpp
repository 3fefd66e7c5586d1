#include "RoomAdmin.h"

#include "LoginServer.h"
#include "Log.h"
#include "RoomServer.h"
#include "room/Rights.h"

namespace svc {

namespace {

struct Levels {
  int lobby = 0;
  int room = 0;
};

// The levels a client gives a member of this record: the site-wide level
// and the room's, the room's raised to the site-wide one above 22.
Levels levelsOf(const IE_USER& u) {
  Levels l;
  l.lobby = GetLevelIndex(u.levelCode);
  l.room = GetLevelIndex(static_cast<std::int32_t>(u.roomLevelCode));
  if (l.lobby > 22) l.room = l.lobby;
  return l;
}

}  // namespace

int roomLevelIndexOf(const IE_USER& user) { return levelsOf(user).room; }

bool mayEnterHidden(const IE_USER& user) { return roomLevelIndexOf(user) > 22; }

bool mayTakePublicMic(const IE_USER& user) {
  const Levels l = levelsOf(user);
  TUserData member;
  member.lobbyLevelIndex = l.lobby;
  member.roomLevelIndex = l.room;
  // Row 3 of the self-rights table: a public or the performance microphone.
  return room::CheckActionByLevel(3, member, true);
}

bool adminAllowed(int action, const IE_USER& actor, const IE_USER* target) {
  const Levels a = levelsOf(actor);
  if (!target) return room::GetPermission(action, a.lobby, 0) || room::GetPermission(action, a.room, 0);
  const Levels t = levelsOf(*target);
  return room::CheckRightByLevels(action, a.lobby, a.room, t.lobby, t.room);
}

void registerRoomAdmin(RoomServer& server) {
  server.addHandler(E_MSG_KTV_SETLEVEL_REQ, [](RoomContext& ctx) {
    const auto& req = static_cast<const MSG_KTV_SETLEVEL_REQ&>(*ctx.frame.record);
    MSG_KTV_SETLEVEL_RES res;
    const auto actor = ctx.server.memberOf(ctx.roomId, ctx.userId);
    const auto target = ctx.server.memberOf(ctx.roomId, req.targetId);
    const int index = GetLevelIndex(static_cast<std::int64_t>(req.levelCode));
    const int current = target ? GetLevelIndex(static_cast<std::int32_t>(target->roomLevelCode)) : 0;
    // Deputies are appointed and dismissed by one right, managers by another.
    const bool deputy = index == 19 || index == 20 || (index != 13 && index != 18 && current >= 19 && current <= 20);
    const bool known = index == 0 || index == 13 || index == 18 || index == 19 || index == 20;
    if (!actor) return;
    if (!target)
      res.result = result::kTargetGone;
    else if (!known || !adminAllowed(deputy ? kActDeputy : kActManager, *actor, &*target))
      res.result = result::kNotPermitted;
    ctx.conn->reply(ctx.frame, E_MSG_KTV_SETLEVEL_RES, res.result, &res);
    if (res.result != result::kOk) {
      logInfo("room ", ctx.roomId, ": level ", index, " for ", req.targetId, " by ", ctx.userId, " refused");
      return;
    }
    // Dismissed members keep their own level.
    const std::uint32_t code = index == 0 ? static_cast<std::uint32_t>(target->levelCode) : req.levelCode;
    ctx.server.setMemberRoomLevel(ctx.roomId, req.targetId, code);
    MSG_KTV_SETLEVEL_REQ notice = req;
    notice.ownId = ctx.userId;
    ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_SETLEVEL_REQ, notice);
  });
}

}  // namespace svc
