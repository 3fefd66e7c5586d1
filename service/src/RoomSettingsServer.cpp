/*
 * Lets privileged members change a room's settings and information items and look up a member's
 * address, and lets other parts of the service switch the performance microphone or close a room.
 * The three requests arrive through handlers registered with the room server and judge the sender
 * by his level in the live room; the two functions for other callers judge by the stored staff
 * list instead. A change is written to the store first and then announced to the members, and flag
 * changes that affect the layout go through tellRoomFlags.
 */
#include "RoomSettingsServer.h"

#include "LoginServer.h"
#include "Log.h"
#include "RoomAdmin.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Text.h"

namespace svc {

namespace {

constexpr int kSettingsPatrolLevel = 1850;
// Both limits count UTF-16 units, so a character outside the basic plane uses two of them.
constexpr std::size_t kMaxRoomNameUnits = 32;
constexpr std::size_t kMaxRoomPostUnits = 1024;
// Stands for "no password" in messages; the store holds an empty string instead, so setRoom
// translates between the two.
const std::u16string kNoRoomPassword = u"\u2503";
constexpr std::uint32_t kPerformanceMic = 0x200;
constexpr std::uint32_t kLayoutFlags = kPerformanceMic | 0x400;

// A sender who is no longer in the room gets -1, which lies outside each permitted range and is
// therefore refused.
int settingsSenderLevel(RoomContext& c) {
  const auto self = c.server.memberOf(c.roomId, c.userId);
  return self ? static_cast<int>(self->roomLevelCode) : -1;
}

void setRoom(RoomContext& c, Store& store) {
  const auto& req = static_cast<const MSG_KTV_SETROOM_REQ&>(*c.frame.record);
  MSG_KTV_SETROOM_RES res;
  // Sends the one answer to the request and logs refusals only. It returns void, so "return
  // answer(...)" both replies and leaves the handler.
  auto answer = [&](std::int32_t code, const char* why) {
    res.result = code;
    c.conn->reply(c.frame, E_MSG_KTV_SETROOM_RES, code, &res);
    if (code != result::kOk) logInfo("room ", c.roomId, ": settings of user ", c.userId, " refused: ", why);
  };
  if (!mayChangeRoomSettings(settingsSenderLevel(c))) return answer(result::kNotPermitted, "no right");
  if (req.settings.empty()) return answer(result::kWrongType, "no settings element");
  // Only the first element counts. It is copied because the values are trimmed below and the same
  // copy is later sent to the members.
  IE_ROOMSETTING element = req.settings.front();
  if (element.text0.empty() || element.text0.size() > kMaxRoomNameUnits || element.text24.size() > kMaxRoomNameUnits)
    return answer(result::kWrongType, "room name or password out of range");
  // Keeps the low four bits of each value, so 0x13 becomes 3 in both the store and the notice.
  element.val52 &= 0xF;
  element.val53 &= 0xF;
  const std::string password = element.text24 == kNoRoomPassword ? std::string() : utf8(element.text24);
  // Read ahead of the update, because the old flags are compared with the new ones at the end.
  const auto before = store.findRoom(c.roomId);
  store.updateRoomSettings(c.roomId, utf8(element.text0), password, element.flags, element.val52, element.val53);
  answer(result::kOk, "");
  // The password is not logged.
  logInfo("room ", c.roomId, ": user ", c.userId, " changed the room settings (flags 0x", std::hex, element.flags,
          std::dec, ")");
  MSG_KTV_SETROOM_REQ notice;
  notice.roomId = c.userId;  // the actor, as this server knows him
  notice.settings.push_back(std::move(element));
  // Every member hears of the change; only those who may change the
  // settings hear the password.
  MSG_KTV_SETROOM_REQ withoutPassword = notice;
  withoutPassword.settings.front().text24 = kNoRoomPassword;
  // The level is looked up for each receiver at the time of sending; one who cannot be found any
  // more falls to the version without the password.
  for (const std::int64_t id : c.server.memberIds(c.roomId)) {
    const auto member = c.server.memberOf(c.roomId, id);
    const bool told = member && mayChangeRoomSettings(static_cast<int>(member->roomLevelCode));
    c.server.sendToUser(c.roomId, id, E_MSG_KTV_SETROOM_REQ, told ? notice : withoutPassword);
  }
  // The element was moved into the notice, so the new flags must be read from there.
  if (before) tellRoomFlags(c.server, c.roomId, before->flags, notice.settings.front().flags);
}

}  // namespace

// Tells the room only when a layout bit differs. From 0x200 to 0x600 the difference is 0x400, so
// "flag=1536" is sent, the whole new value in decimal; a change of bit 0x1 alone sends nothing.
void tellRoomFlags(RoomServer& server, int roomId, std::uint32_t before, std::uint32_t after) {
  if (((before ^ after) & kLayoutFlags) == 0) return;
  server.broadcastToRoom(roomId, E_MSG_KTV_CHANGE_NOTIFY,
                         changeNotice(u"rmfg", "name=roomflag;flag=" + std::to_string(after) + ";"));
}

bool switchPerformanceMic(RoomServer& server, Store& store, int roomId, std::int64_t userId, bool on) {
  const auto room = store.findRoom(roomId);
  if (!room) return false;
  const auto staff = room->staff.find(userId);
  if (staff == room->staff.end() || !mayChangeRoomSettings(staff->second)) return false;
  // Touches one bit and keeps the rest: 0x401 becomes 0x601 when switched on, and 0x601 becomes
  // 0x401 when switched off.
  const std::uint32_t flags = on ? (room->flags | kPerformanceMic) : (room->flags & ~kPerformanceMic);
  // The update takes the full set of settings, so the current limits, name and password are handed
  // back unchanged.
  const auto [minutes, slotMask] = store.roomMicLimits(roomId);
  store.updateRoomSettings(roomId, room->name, room->password, flags, minutes, slotMask);
  logInfo("room ", roomId, ": user ", userId, " switched the performance microphone ", on ? "on" : "off");
  tellRoomFlags(server, roomId, room->flags, flags);
  return true;
}

bool isRoomOwner(int level) { return level >= 1400 && level < 1500; }

// Needs an owner level, 1400 to 1499, which is narrower than the right to change settings: level
// 1300 or 1850 may do that but not this. The room leaves the store first, and a failed removal
// returns before anyone is told.
bool closeRoom(RoomServer& server, Store& store, int roomId, std::int64_t userId) {
  const auto room = store.findRoom(roomId);
  if (!room) return false;
  const auto staff = room->staff.find(userId);
  if (staff == room->staff.end() || !isRoomOwner(staff->second)) return false;
  if (!store.removeRoom(roomId)) return false;
  logInfo("room ", roomId, ": user ", userId, " closed the room; its members are told it no longer exists");
  MSG_KTV_QUERYROOM_RES gone;
  gone.result = result::kInvalidRoom;
  // The broadcast still reaches the members after the removal because the room server keeps its
  // own list of who is connected.
  server.broadcastToRoom(roomId, E_MSG_KTV_QUERYROOM_RES, gone);
  return true;
}

namespace {

void setPosts(RoomContext& c, Store& store) {
  const auto& req = static_cast<const MSG_KTV_ADMIN_SETPOST_REQ&>(*c.frame.record);
  MSG_KTV_ADMIN_SETPOST_RES res;
  auto answer = [&](std::int32_t code, const char* why) {
    res.result = code;
    c.conn->reply(c.frame, E_MSG_KTV_ADMIN_SETPOST_RES, code, &res);
    if (code != result::kOk) logInfo("room ", c.roomId, ": information of user ", c.userId, " refused: ", why);
  };
  if (!mayChangeRoomSettings(settingsSenderLevel(c))) return answer(result::kNotPermitted, "no right");
  if (req.posts.empty() || req.posts.size() > 2000) return answer(result::kWrongType, "no or too many items");
  MSG_KTV_ADMIN_SETPOST_REQ notice;
  std::vector<RoomPost> stored;
  for (IE_ADMINPOST item : req.posts) {
    // One overlong item refuses the whole request. Storing and broadcasting wait until the loop is
    // done, so nothing has changed by then.
    if (item.text.size() > kMaxRoomPostUnits) return answer(result::kWrongType, "item text too long");
    // The sender is entered as the author, whatever the record claimed.
    item.userId = c.userId;
    // Items that fail this test are still announced to the room but not stored. The text is
    // converted here, before the move below empties the item.
    if (item.val16 == 0 && item.itemIndex <= 1999 && item.itemIndex != 2)
      stored.push_back({static_cast<int>(item.itemIndex), c.userId, utf8(item.text)});
    notice.posts.push_back(std::move(item));
  }
  store.replaceRoomPosts(c.roomId, stored);
  answer(result::kOk, "");
  logInfo("room ", c.roomId, ": user ", c.userId, " changed the room information (", stored.size(), " items)");
  c.server.broadcastToRoom(c.roomId, E_MSG_KTV_ADMIN_SETPOST_REQ, notice);
}

// An address the asker may only partly see: "a" then the first two parts.
std::string maskedUserAddress(const std::string& address) {
  const auto first = address.find('.');
  // A missing first dot is passed on as npos; adding 1 to it would wrap to 0 and search from the
  // start again.
  const auto second = first == std::string::npos ? first : address.find('.', first + 1);
  // Four parts w.x.y.z become "aw.x.*.*"; text with fewer than two dots becomes "a*".
  return "a" + (second == std::string::npos ? std::string("*") : address.substr(0, second) + ".*.*");
}

void answerUserAddress(RoomContext& c) {
  const auto& req = static_cast<const MSG_KTV_QUERYSPEC_REQ&>(*c.frame.record);
  MSG_KTV_QUERYSPEC_RES res;
  const int own = settingsSenderLevel(c);
  const auto self = c.server.memberOf(c.roomId, c.userId);
  const auto target = c.server.memberOf(c.roomId, req.userId);
  // Members see their own address; another's takes the asker's own right on
  // that member by the levels table.
  if (!self || (req.userId != c.userId && !adminAllowed(kActAddress, *self, target ? &*target : nullptr)))
    res.result = result::kNotPermitted;
  else if (!target)
    res.result = result::kTargetGone;
  // Past both refusals the target is known to be present, so it can be dereferenced below.
  if (res.result == result::kOk) {
    // A simulated member has no connection and is shown with the all-zero address.
    const ConnectionPtr conn = c.server.memberConnection(c.roomId, req.userId);
    const std::string address = conn ? conn->peerAddress() : std::string("0.0.0.0");
    // A member who outranks the asker shows only part of his address, except
    // to the patrol level.
    const bool outranked =
        req.userId != c.userId && static_cast<int>(target->roomLevelCode) > own && own < kSettingsPatrolLevel;
    IE_USERSPEC spec;
    spec.userId = req.userId;
    spec.text8 = target->nickname;
    spec.val32 = target->roomLevelCode;
    // An asker of level 1400 sees a member of 1450 masked, while one of 1850 sees a member of 1900
    // in full.
    spec.ip = utf16(outranked ? maskedUserAddress(address) : address);
    res.specs.push_back(std::move(spec));
  }
  c.conn->reply(c.frame, E_MSG_KTV_QUERYSPEC_RES, res.result, &res);
}

}  // namespace

// Allows 1300 to 1599 and everything from 1850 up; 1600 to 1849 is left out.
bool mayChangeRoomSettings(int level) { return (level >= 1300 && level < 1600) || level >= kSettingsPatrolLevel; }

// The handlers hold the store by reference, so it must outlive the server's use of them.
void registerRoomSettings(RoomServer& server, Store& store) {
  server.addHandler(E_MSG_KTV_SETROOM_REQ, [&store](RoomContext& c) { setRoom(c, store); });
  server.addHandler(E_MSG_KTV_ADMIN_SETPOST_REQ, [&store](RoomContext& c) { setPosts(c, store); });
  server.addHandler(E_MSG_KTV_QUERYSPEC_REQ, [](RoomContext& c) { answerUserAddress(c); });
}

}  // namespace svc
