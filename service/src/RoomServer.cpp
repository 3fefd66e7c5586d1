/*
 * Runs the live rooms of one room server: who is in them, who hears what, and who waits for a
 * microphone. Frames arrive at onFrame, which demands a room login before it passes them to a
 * registered hook, to a method here, or to the chat and microphone parts. A room's live state is
 * made when a user logs in to it and erased when its last member is gone. The client table ties a
 * connection to its user and room, and the member list of a room ties them back. Ending a
 * connection leads through onClosed to leave, where the member is removed and the other parts are
 * told.
 */
#include "RoomServer.h"

#include "LoginServer.h"
#include "RoomAdmin.h"
#include "RoomRules.h"
#include "RoomSettingsServer.h"
#include "Log.h"
#include "Text.h"

#include <algorithm>
#include <chrono>

namespace svc {

namespace {

constexpr std::int32_t kAlreadyQueued = static_cast<std::int32_t>(0x800A0001);
constexpr std::int32_t kRoomClosed = static_cast<std::int32_t>(0x8014000F);
constexpr std::int32_t kVipOnly = static_cast<std::int32_t>(0x80010019);
constexpr std::int32_t kSentOut = static_cast<std::int32_t>(0x80140006);      // "踢出房间后临时被封"
constexpr std::int32_t kBlacklisted = static_cast<std::int32_t>(0x80140001);  // "帐号被封"
constexpr std::uint32_t kRoomFlagVipOnly = 0x4;
constexpr std::uint32_t kRoomFlagClosed = 0x10;
constexpr int kVipLevel = 200;
// Simulated members are numbered upward from here, 800000, 800001 and so on, starting anew in each
// room.
constexpr std::int64_t kFirstSimulatedId = 800000;

enum UserNotifyKind : std::int32_t { kEntered = 0, kLeft = 2, kSignedInElsewhere = 3, kWentHidden = 7 };

// Compares keys and digests without letting the time taken tell how many leading bytes were right,
// which an ordinary comparison would.
bool sameBytes(const Bytes& a, const Bytes& b) {
  return constantTimeEquals(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()),
                            std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace

// Counts everyone in the member list, simulated and hidden members included. A room nobody has
// entered has no live state and counts as 0.
int RoomServer::onlineCount(int roomId) const {
  const auto it = m_rooms.find(roomId);
  return it == m_rooms.end() ? 0 : static_cast<int>(it->second.members.size());
}

void RoomServer::onOpened(const ConnectionPtr& conn) { m_clients[conn->id()].conn = conn; }

// The common end of a connection, also after a kick, a second login or a shutdown. leave must run
// before the erase, since it works on the client entry itself. The session key is set only once
// roomLogin has taken its hold, so a connection that never entered releases nothing.
void RoomServer::onClosed(const ConnectionPtr& conn, const std::string&) {
  const auto it = m_clients.find(conn->id());
  if (it == m_clients.end()) return;
  leave(it->second, true);
  // The room no longer holds the session it entered with.
  if (!it->second.sessionKey.empty()) m_sessions.release(it->second.sessionKey);
  m_clients.erase(it);
}

void RoomServer::closeAll() {
  // The connections are copied out first, because closing one can lead to onClosed, which erases
  // from the table being walked.
  std::vector<ConnectionPtr> open;
  for (auto& [id, c] : m_clients) open.push_back(c.conn);
  for (auto& conn : open) conn->close("service stopping");
}

void RoomServer::endSession(const Bytes& sessionKey) {
  std::vector<std::pair<ConnectionPtr, IE_USER>> told;
  for (auto& [id, c] : m_clients) {
    if (c.roomId == 0 || !sameBytes(c.sessionKey, sessionKey)) continue;
    const auto room = m_rooms.find(c.roomId);
    if (room == m_rooms.end()) continue;
    // The member found by user id must also belong to this very connection; otherwise the place in
    // the room is held by another login, which must not be ended with this session.
    if (Member* member = findMember(room->second, c.userId); member && member->conn == c.conn)
      told.emplace_back(c.conn, member->user);
  }
  for (auto& [conn, user] : told) {
    MSG_KTV_USER_NOTIFY note;
    note.flag = kSignedInElsewhere;
    note.users.push_back({user});
    conn->send(E_MSG_KTV_USER_NOTIFY, 0, 0, qncom_context_header::Client(), &note);
    conn->closeAfterSending("the account signed in elsewhere");  // leaves the room through onClosed
  }
}

void RoomServer::dropAll() {
  std::vector<ConnectionPtr> open;
  for (auto& [id, c] : m_clients) open.push_back(c.conn);
  logInfo("room server ", m_serverId, ": dropping ", open.size(), " connections on request");
  for (auto& conn : open) conn->close("dropped on request");
}

std::vector<int> RoomServer::roomsOf(std::int64_t userId) const {
  std::vector<int> rooms;
  // Members without a connection are simulated and are not counted as a user's presence.
  for (const auto& [id, room] : m_rooms)
    for (const Member& m : room.members)
      if (m.userId == userId && m.conn) rooms.push_back(id);
  return rooms;
}

// A type has one hook, and a later one replaces it. As onFrame looks here before its own switch, a
// hook also takes over a type served there; the login and the heartbeat are handled earlier and
// cannot be taken.
void RoomServer::addHandler(std::uint32_t type, RoomHook hook) { m_hooks[type] = std::move(hook); }

// Listeners are called at the very end of leave, when the member is out of the list and an emptied
// room is already erased.
void RoomServer::addLeaveListener(std::function<void(int, std::int64_t)> listener) {
  m_leaveListeners.push_back(std::move(listener));
}

// The record is encoded once and the same frame goes to every receiver. A room without live state
// is passed over silently.
void RoomServer::broadcastToRoom(int roomId, std::uint32_t type, const records::MsgRecord& record,
                                 std::int64_t exceptUserId) {
  const auto it = m_rooms.find(roomId);
  if (it == m_rooms.end()) return;
  broadcast(it->second, encodeFrame(type, 0, 0, qncom_context_header::Client(), &record), exceptUserId);
}

// False means that the room is not live, the user is not in it, or he is simulated. True means the
// message was handed to his connection, not that it arrived.
bool RoomServer::sendToUser(int roomId, std::int64_t userId, std::uint32_t type, const records::MsgRecord& record) {
  const auto it = m_rooms.find(roomId);
  if (it == m_rooms.end()) return false;
  Member* m = findMember(it->second, userId);
  if (!m || !m->conn) return false;
  m->conn->send(type, 0, 0, qncom_context_header::Client(), &record);
  return true;
}

// Returns a copy of the record, for simulated members too, whereas memberIds lists only members
// with a connection.
std::optional<IE_USER> RoomServer::memberOf(int roomId, std::int64_t userId) const {
  const auto it = m_rooms.find(roomId);
  if (it == m_rooms.end()) return std::nullopt;
  for (const Member& m : it->second.members)
    if (m.userId == userId) return m.user;
  return std::nullopt;
}

std::vector<std::int64_t> RoomServer::memberIds(int roomId) const {
  std::vector<std::int64_t> ids;
  const auto it = m_rooms.find(roomId);
  if (it == m_rooms.end()) return ids;
  for (const Member& m : it->second.members)
    if (m.conn) ids.push_back(m.userId);
  return ids;
}

// Runs at each login but fills only an empty room, so the simulated members are added once and not
// again for later arrivals. They have no connection, and that is how the rest of the code
// recognizes them. While they stay, the room is never empty and keeps its live state.
void RoomServer::fillSimulated(LiveRoom& room) {
  const auto it = m_config.simulatedMembers.find(room.info.id);
  if (it == m_config.simulatedMembers.end() || !room.members.empty()) return;
  static const int kLevels[] = {0, 100, 100, 150, 200, 230, 300, 400, 500, 700, 1000, 1100, 1600};
  for (int i = 0; i < it->second; ++i) {
    Member m;
    m.userId = kFirstSimulatedId + i;
    m.user.userId = m.userId;
    m.user.nickname = utf16("模拟" + std::to_string(i));
    // One level each, as a seed account has: the room code of a member who
    // holds no post in the room is the site-wide one, so that the member list,
    // the chat lines and the video windows show the same badge.
    m.user.levelCode = kLevels[i % std::size(kLevels)];
    m.user.roomLevelCode = static_cast<std::uint32_t>(m.user.levelCode);
    // Avatars run from 1 to 40 and start over, so member 40 has avatar 1; the gender alternates
    // between 1 and 2.
    m.user.avatar = static_cast<std::uint16_t>(1 + i % 40);
    m.user.gender = static_cast<std::uint8_t>(1 + i % 2);
    m.user.coins = i * 10;
    room.members.push_back(std::move(m));
  }
  logInfo("room server ", m_serverId, ": room ", room.info.id, " holds ", it->second, " simulated members");
}

// The order of the tests is the rule here: login and heartbeat are served at any time, everything
// else only once the connection is in a room. The handlers below rely on that, as they look up the
// room of the connection without checking that one is set.
void RoomServer::onFrame(const ConnectionPtr& conn, records::DecodedFrame& f) {
  auto it = m_clients.find(conn->id());
  if (it == m_clients.end()) return;
  Client& c = it->second;
  logDebug("room server ", m_serverId, ": ", records::MsgTypeName(f.head.type), " from connection ", conn->id());
  if (f.head.type == E_MSG_KTV_LOGIN_REQ) {
    roomLogin(c, f);
    return;
  }
  if (f.head.type == E_MSG_HEART_BEAT_REQ) {
    heartbeat(c, f);
    return;
  }
  if (c.roomId == 0) {
    // Nothing but the login is served before the login.
    logDebug("room server ", m_serverId, ": ", records::MsgTypeName(f.head.type), " before the room login");
    return;
  }
  if (const auto hook = m_hooks.find(f.head.type); hook != m_hooks.end()) {
    RoomContext context{*this, c.conn, c.userId, c.roomId, f};
    hook->second(context);
    return;
  }
  switch (f.head.type) {
    case E_MSG_KTV_KICKUSER_REQ:
      kickUser(c, f);
      break;
    case E_MSG_KTV_MESSEGE_REQ:
      chat(c, f);
      break;
    case E_MSG_KTV_WAITMIC_REQ:
      waitMic(c, f);
      break;
    case E_MSG_KTV_SETSPEAK_REQ:
      m_chat.onSetSpeak(chatHost(), c.conn, c.roomId, c.userId, f);
      break;
    case E_MSG_QUERY_PLATFORM_REQ: {
      MSG_QUERY_PLATFORM_RES none;  // the service has no partner platforms
      c.conn->reply(f, E_MSG_QUERY_PLATFORM_RES, result::kOk, &none);
      break;
    }
    default:
      // The microphone part is offered whatever is left and answers whether the frame was its own;
      // only then is a frame logged as not served.
      if (m_mic.onFrame(c.conn, c.roomId, c.userId, f)) break;
      logDebug("room server ", m_serverId, ": ", records::MsgTypeName(f.head.type), " is not served here");
      break;
  }
}

// The pointer leads into the room's member list, so it must not be used after a member has been
// added or removed. Null means that the user is not in the room.
RoomServer::Member* RoomServer::findMember(LiveRoom& room, std::int64_t userId) {
  const auto it =
      std::find_if(room.members.begin(), room.members.end(), [userId](const Member& m) { return m.userId == userId; });
  return it == room.members.end() ? nullptr : &*it;
}

void RoomServer::broadcast(LiveRoom& room, const Frame& frame, std::int64_t except) {
  if (!frame) return;
  // Copy the list: a member whose queue overflows is closed, and leaves, while we walk.
  std::vector<ConnectionPtr> targets;
  for (const Member& m : room.members)
    if (m.conn && m.userId != except) targets.push_back(m.conn);
  for (const auto& conn : targets) conn->sendFrame(frame);
}

// The decorators work on the copy inside the notice, so what they add reaches the receivers but
// not the stored member. They run for an entry only; the other kinds send the record as it is.
void RoomServer::notifyUser(LiveRoom& room, std::int32_t kind, const IE_USER& user, std::int64_t except) {
  MSG_KTV_USER_NOTIFY note;
  note.flag = kind;
  note.users.push_back({user});
  if (kind == kEntered)
    for (const MemberDecorator& decorate : m_memberDecorators) decorate(room.info.id, note.users[0][0]);
  broadcast(room, encodeFrame(E_MSG_KTV_USER_NOTIFY, 0, 0, qncom_context_header::Client(), &note), except);
}

IE_USER RoomServer::memberRecord(const Account& account, const Room& room, bool camera) const {
  IE_USER u;
  u.userId = account.id;
  u.nickname = utf16(account.nickname);
  u.levelCode = account.level2;
  const auto staff = room.staff.find(account.id);
  // A post in this room outranks the account's own level: with level 100 and a staff entry of 1200
  // the room code is 1200, without the entry it is 100.
  u.roomLevelCode = static_cast<std::uint32_t>(staff != room.staff.end() ? staff->second : account.level);
  u.coins = account.coins;
  u.points = account.points;
  u.avatar = static_cast<std::uint16_t>(account.avatar);
  u.gender = static_cast<std::uint8_t>(account.gender);
  u.state = camera ? 1 : 0;
  return u;
}

// The checks go from identity to room rules: session, room, room key, digest, account, ban, closed
// or VIP room, capacity, and last the connection's place. Live state and held resources are
// touched only near the end, so an early refusal has nothing to undo. The answer is then built
// completely before the member joins the list and the room is told.
void RoomServer::roomLogin(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_LOGIN_REQ&>(*f.record);
  const IE_LOGIN& login = req.loginEx.login;
  MSG_KTV_LOGIN_RES res;
  // A refusal answers and logs but leaves the connection open and outside any room, so the client
  // can try again on it.
  auto refuse = [&](std::int32_t code, const std::string& why) {
    logInfo("room server ", m_serverId, ": login of user ", login.userId, " to room ", login.roomId, " refused: ", why);
    res.result = code;
    c.conn->reply(f, E_MSG_KTV_LOGIN_RES, code, &res);
  };
  if (c.roomId != 0)
    return refuse(result::kWrongType, "already in room " + std::to_string(c.roomId) + " on this connection");

  SignedIn* session = m_sessions.find(login.sessionKey);
  if (!session || session->userId != login.userId) return refuse(result::kInvalidSession, "unknown session");
  // The id is checked before it is narrowed to int, as a larger one could otherwise turn into the
  // number of another room. 2147483647 still passes.
  const bool inRange = login.roomId > 0 && login.roomId <= std::numeric_limits<std::int32_t>::max();
  const auto info = inRange ? m_store.findRoom(static_cast<int>(login.roomId)) : std::nullopt;
  if (!info || info->serverId != m_serverId) return refuse(result::kInvalidRoom, "no such room on this server");
  // The session must have been given a key for this very room, and the client must send that key
  // back; a key for one room does not open another.
  const auto grant = session->roomKeys.find(info->id);
  if (grant == session->roomKeys.end() || !sameBytes(grant->second, login.bytes28))
    return refuse(result::kInvalidSession, "no room address was asked with this session");
  // The password is not compared directly: it goes into the digest together with the room key, the
  // session key, the secret and the room id, so a wrong password shows up as a different digest.
  const auto digest = roomLoginDigest(grant->second, session->sessionKey, session->secret, info->password, info->id);
  if (!digest || !sameBytes(*digest, login.bytes40)) {
    // In a room without a password the mismatch cannot come from a wrong one, so it is reported as
    // a session error and the user is not asked for a password.
    if (info->password.empty()) return refuse(result::kInvalidSession, "wrong room login digest");
    return refuse(result::kRoomPasswordWrong, "wrong room password");
  }
  const auto account = m_store.findAccount(session->userId);
  if (!account) return refuse(result::kInvalidSession, "the account is gone");

  // A second login of the same user replaces the first.
  if (const auto existing = m_rooms.find(info->id); existing != m_rooms.end()) {
    if (Member* old = findMember(existing->second, account->id); old && old->conn) {
      const ConnectionPtr oldConn = old->conn;
      MSG_KTV_USER_NOTIFY note;
      note.flag = kSignedInElsewhere;
      note.users.push_back({old->user});
      oldConn->send(E_MSG_KTV_USER_NOTIFY, 0, 0, qncom_context_header::Client(), &note);
      oldConn->closeAfterSending("the user logged in to the room again");  // leaves the room through onClosed
    }
  }
  if (const auto ban = m_bans.banOf(info->id, account->id)) {
    if (*ban == RoomBans::Kind::Blacklisted) return refuse(kBlacklisted, "on the room's or the site's blacklist");
    return refuse(kSentOut, "sent out of the room a short while ago");
  }
  // A post in the room opens it when it is closed, for VIPs only, or full. It does not lift a ban,
  // which was tested before.
  const bool staff = info->staff.count(account->id) != 0;
  if ((info->flags & kRoomFlagClosed) != 0 && !staff) return refuse(kRoomClosed, "room closed");
  // The account's level alone counts here, not its site-wide one: 199 is refused and 200 enters.
  if ((info->flags & kRoomFlagVipOnly) != 0 && !staff && account->level < kVipLevel)
    return refuse(kVipOnly, "room for VIP members only");
  // The lookup creates the live room if there is none, so a refusal from here on must not leave an
  // empty one behind. The stored settings are copied in at each entry, which brings a room already
  // live up to date.
  LiveRoom& room = m_rooms[info->id];
  room.info = *info;
  fillSimulated(room);
  // A capacity of 0 or less sets no limit. Simulated and hidden members take places too: with a
  // capacity of 50 and 50 simulated members a visitor is refused while staff still enter.
  if (info->capacity > 0 && static_cast<int>(room.members.size()) >= info->capacity && !staff) {
    if (room.members.empty()) m_rooms.erase(info->id);
    return refuse(result::kRoomFull, "room full");
  }
  // A guest's room connection holds a place of the guests' share, a
  // member's one of the members' (per account, per network, in all): while
  // it is full the entry is refused, once, and nothing else ends.
  std::string full;
  // Asked for last, so that an entry refused for another reason does not take up a place. On
  // failure the reason is left in full for the log.
  if (!c.conn->signedIn(session->guest ? ConnectionSlot::Holder::Guest : ConnectionSlot::Holder::Member, &full,
                        account->id)) {
    if (room.members.empty()) m_rooms.erase(info->id);
    const std::string who = session->guest ? "guest" : "user";
    m_guestRefusals.write("room server " + std::to_string(m_serverId) + ": " + who + " entries refused",
                          addressGroup(c.conn->peerAddress(), addressPrefixes(m_config)), LogLevel::Info,
                          "room server ", m_serverId, ": entry of ", who, " ", account->id, " refused: ", full);
    res.result = result::kSystemBusy;
    c.conn->reply(f, E_MSG_KTV_LOGIN_RES, res.result, &res);
    return;
  }
  // The hold is paired with the release in onClosed, which goes by the key stored in the next
  // line. The two must stay together, or the session would be held too long or released without a
  // hold.
  m_sessions.hold(session->sessionKey);
  c.sessionKey = session->sessionKey;

  Member member;
  member.conn = c.conn;
  member.userId = account->id;
  // Bit 0 of the request asks to be seen. When it is clear, the entry is hidden only if the
  // member's own record allows it.
  member.user = memberRecord(*account, *info, login.hasCamera != 0);
  // Hidden entry is for the levels that have it; anyone else enters seen,
  // whatever the request says.
  member.visible = (login.visible & 1) != 0 || !mayEnterHidden(member.user);

  res.result = result::kOk;
  res.times.push_back(nowSeconds());
  res.intervals.push_back(static_cast<std::uint16_t>(m_config.heartbeatSeconds));
  // Hidden members are left out of the list the newcomer gets. He is not in the member list yet
  // and is added separately, even when he enters hidden, so that he finds himself in the room.
  records::List<IE_USER> present;
  for (const Member& m : room.members)
    if (m.visible) present.push_back(m.user);
  present.push_back(member.user);
  res.userGroups.push_back(std::move(present));
  // The record holds a list of lists, so the whole queue goes in as a single inner list.
  res.micQueue.emplace_back(room.micQueue.begin(), room.micQueue.end());
  IE_ROOMINFO roomInfo;
  roomInfo.roomId = info->id;
  roomInfo.roomName = utf16(info->name);
  roomInfo.values40[0] = static_cast<std::uint32_t>(info->id);
  roomInfo.val64 = static_cast<std::uint8_t>(info->style);
  roomInfo.text68 = utf16(info->intro);
  roomInfo.val32 = info->flags;
  // The room's password goes only to those who may change it (the back
  // office resends it with every settings change); "┃" says none.
  const bool mayChange = mayChangeRoomSettings(static_cast<int>(member.user.roomLevelCode));
  roomInfo.text104 = mayChange && !info->password.empty() ? utf16(info->password) : u"\u2503";
  // The room information its owner set, else one room notice (item 3).
  const std::vector<RoomPost> posts = m_store.roomPosts(info->id);
  for (const RoomPost& p : posts) {
    IE_ADMINPOST item;
    item.itemIndex = static_cast<std::uint32_t>(p.index);
    item.userId = p.actorId;
    item.text = utf16(p.text);
    roomInfo.posts.push_back(std::move(item));
  }
  if (posts.empty()) {
    IE_ADMINPOST notice;
    notice.itemIndex = 3;
    notice.text = utf16("欢迎来到" + info->name);
    roomInfo.posts.push_back(std::move(notice));
  }
  const auto [micMinutes, slotMask] = m_store.roomMicLimits(info->id);
  roomInfo.val100 = static_cast<std::uint8_t>(micMinutes);
  roomInfo.val101 = static_cast<std::uint8_t>(slotMask);
  res.rooms.push_back(std::move(roomInfo));
  IE_PLATFORM platform;
  platform.platformId = 1;
  platform.text4 = u"local";
  res.platforms.push_back(std::move(platform));
  res.params.push_back({u"GMT", utf16(std::to_string(nowSeconds()))});
  for (const LoginParamsHook& hook : m_loginParams) hook(info->id, account->id, res.params);

  // From here on the connection counts as logged in and onFrame serves its other requests. The
  // member joins the list before the decorators run, so one that asks this server about him finds
  // him.
  c.roomId = info->id;
  c.userId = account->id;
  room.members.push_back(member);
  // Works on the copies in the answer, the newcomer's included. The stored member stays
  // undecorated, and notifyUser decorates his entry notice separately.
  for (IE_USER& u : res.userGroups[0])
    for (const MemberDecorator& decorate : m_memberDecorators) decorate(info->id, u);
  for (const LoginDecorator& decorate : m_loginDecorators) decorate(info->id, account->id, res);
  // The answer goes out before the notices below, so the client knows its room before it gets the
  // change notice about its coins.
  c.conn->reply(f, E_MSG_KTV_LOGIN_RES, result::kOk, &res);
  logInfo("room server ", m_serverId, ": user ", account->id, " entered room ", info->id,
          member.visible ? "" : " hidden", " (", room.members.size(), " present)");
  // Others learn of a visible member with his record. For a hidden one the notice carries an empty
  // record, so it does not say who he is.
  if (member.visible)
    notifyUser(room, kEntered, member.user, member.userId);
  else
    notifyUser(room, kWentHidden, IE_USER{}, member.userId);
  // The member's own coins and points as a change notice.
  MSG_KTV_CHANGE_NOTIFY own;
  own.key = u"uown";
  own.userId = account->id;
  own.value = utf16("value=" + std::to_string(account->coins) + ";score=" + std::to_string(account->points));
  c.conn->send(E_MSG_KTV_CHANGE_NOTIFY, 0, 0, qncom_context_header::Client(), &own);
  for (const EnterListener& listener : m_enterListeners) listener(info->id, account->id, member.visible);
}

void RoomServer::kickUser(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_KICKUSER_REQ&>(*f.record);
  // onFrame has made sure that the connection is in a room, and the room stays live while it has
  // members, so at() finds it.
  LiveRoom& room = m_rooms.at(c.roomId);
  const Member* self = findMember(room, c.userId);
  Member* target = findMember(room, req.targetId);
  MSG_KTV_KICKUSER_RES res;
  if (!self) return;
  // The rights of the sender's own session decide, whatever the request
  // claims: out of the room, onto its blacklist, out of the lobby.
  const int action = req.kind == 0 ? kActSendOut : req.kind == 1 ? kActBlacklist : req.kind == 2 ? kActKickLobby : -1;
  if (action < 0)
    res.result = result::kBadParameter;
  else if (req.targetId == c.userId || !adminAllowed(action, self->user, target ? &target->user : nullptr))
    res.result = result::kNotPermitted;
  else if (!target && req.kind == 0)
    res.result = result::kTargetGone;
  c.conn->reply(f, E_MSG_KTV_KICKUSER_RES, res.result, &res);
  if (res.result != result::kOk) {
    logInfo("room server ", m_serverId, ": kick of ", req.targetId, " by ", c.userId, " refused");
    return;
  }
  // Out of the room for the kick time; the blacklists hold for the
  // service's run, the site's one in every room of every room server.
  const auto now = RoomBans::Clock::now();
  // A ban under room 0 is the site-wide one, used for kind 2; the other kinds are bound to this
  // room. Sending out lasts kickSeconds, while the blacklists get a term of 365 days.
  if (req.kind == 0)
    m_bans.ban(c.roomId, req.targetId, RoomBans::Kind::SentOut, now + std::chrono::seconds(m_config.kickSeconds));
  else
    m_bans.ban(req.kind == 2 ? 0 : c.roomId, req.targetId, RoomBans::Kind::Blacklisted,
               now + std::chrono::hours(24 * 365));
  logInfo("room server ", m_serverId, ": user ", c.userId, " sent ", req.targetId, " out of room ", c.roomId, " (kind ",
          req.kind, ")");
  // The notice repeats the request, but the sender's id is replaced by the one of his login, so
  // that he cannot act in another's name. It goes out while the target is still a member, so he
  // hears it as well.
  MSG_KTV_KICKUSER_REQ notice = req;
  notice.ownId = c.userId;
  broadcast(room, encodeFrame(E_MSG_KTV_KICKUSER_REQ, 0, 0, qncom_context_header::Client(), &notice));
  if (!target) return;  // blacklisted after leaving
  if (!target->conn) {  // a simulated member just goes
    // The record is copied first, because erasing the member destroys what target points to and
    // the notice still needs it.
    const IE_USER gone = target->user;
    std::erase_if(room.members, [&](const Member& m) { return m.userId == gone.userId; });
    notifyUser(room, kLeft, gone, 0);
    return;
  }
  target->conn->closeAfterSending("sent out of the room");  // leaves through onClosed: the others get 276 kind 2
}

void RoomServer::setMemberRoomLevel(int roomId, std::int64_t userId, std::uint32_t code) {
  const auto it = m_rooms.find(roomId);
  Member* m = it == m_rooms.end() ? nullptr : findMember(it->second, userId);
  if (!m) return;
  // Code 0 means no post in the room: the account's own level takes its place, the same rule as in
  // memberRecord. Only the live record changes here; nothing is stored and nobody is told.
  if (code == 0) {
    const auto account = m_store.findAccount(userId);
    code = static_cast<std::uint32_t>(account ? account->level : 0);
  }
  m->user.roomLevelCode = code;
}

// Setting the room id to 0 first makes a second call for the same connection return at once. The
// member is copied and removed before anyone is told, so neither the notices nor the listeners
// meet him in the list.
void RoomServer::leave(Client& c, bool notify) {
  if (c.roomId == 0) return;
  const auto roomIt = m_rooms.find(c.roomId);
  c.roomId = 0;
  if (roomIt == m_rooms.end()) return;
  LiveRoom& room = roomIt->second;
  // The search goes by connection, not by user: after a second login the closing of the old
  // connection must take out its own entry, not the new one.
  const auto it =
      std::find_if(room.members.begin(), room.members.end(), [&c](const Member& m) { return m.conn == c.conn; });
  if (it == room.members.end()) return;
  const Member gone = *it;
  room.members.erase(it);
  std::erase(room.micQueue, gone.userId);
  m_chat.memberLeft(room.info.id, gone.userId);
  logInfo("room server ", m_serverId, ": user ", gone.userId, " left room ", room.info.id);
  // A hidden member leaves without a notice, as his entry did not tell the others who he was.
  if (notify && gone.visible) notifyUser(room, kLeft, gone.user, gone.userId);
  m_mic.memberLeft(room.info.id, gone.userId);
  // The id is kept because erasing an empty room destroys room, and the listeners after it still
  // need the number.
  const int roomId = room.info.id;
  if (room.members.empty()) m_rooms.erase(roomIt);
  for (const auto& listener : m_leaveListeners) listener(roomId, gone.userId);
}

void RoomServer::heartbeat(Client& c, const records::DecodedFrame& f) {
  MSG_HEART_BEAT_RES res;
  // The answer's second field is the server's clock in seconds: the room
  // keeps its offset from local time for the horn strip's clock and the
  // microphone time stamps (the interval came with the login answer).
  res.interval = nowSeconds();
  c.conn->reply(f, E_MSG_HEART_BEAT_RES, result::kOk, &res);
}

void RoomServer::chat(Client& c, const records::DecodedFrame& f) {
  m_chat.onChat(chatHost(), c.conn, c.roomId, c.userId, f);
}

// Gives the chat part access to the rooms through functions, without showing it the member lists.
// Each function looks the room up by id when it is called, so a room or member that has gone in
// the meantime gives nothing instead of a stale pointer. The functions hold this server's address
// and must not outlive it.
RoomChatHost RoomServer::chatHost() {
  RoomChatHost host;
  host.member = [this](int roomId, std::int64_t userId) -> std::optional<IE_USER> {
    const auto it = m_rooms.find(roomId);
    const Member* m = it == m_rooms.end() ? nullptr : findMember(it->second, userId);
    if (!m) return std::nullopt;
    return m->user;
  };
  // Lists live rooms only, those that someone has entered; a stored room that stands empty is not
  // among them.
  host.rooms = [this] {
    std::vector<int> ids;
    for (const auto& [id, room] : m_rooms) ids.push_back(id);
    return ids;
  };
  host.sendTo = [this](int roomId, std::int64_t userId, const Frame& frame) {
    const auto it = m_rooms.find(roomId);
    const Member* m = it == m_rooms.end() ? nullptr : findMember(it->second, userId);
    if (m && m->conn) m->conn->sendFrame(frame);  // simulated members have no connection
  };
  host.broadcast = [this](int roomId, const Frame& frame) {
    const auto it = m_rooms.find(roomId);
    if (it != m_rooms.end()) broadcast(it->second, frame);
  };
  return host;
}

// The request's leave field chooses the action: 0 joins the end of the queue, 2 puts the member at
// a given place, and other values take him out. Rights and presence are checked before the queue
// is touched. The asker is answered first, then the room gets the whole new queue rather than a
// difference.
void RoomServer::waitMic(Client& c, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_WAITMIC_REQ&>(*f.record);
  LiveRoom& room = m_rooms.at(c.roomId);
  Member* self = findMember(room, c.userId);
  MSG_KTV_WAITMIC_RES res;
  auto answer = [&](std::int32_t code) {
    res.result = code;
    c.conn->reply(f, E_MSG_KTV_WAITMIC_RES, code, &res);
  };
  if (!self) return;
  // Members queue themselves; queueing or placing another is checked by the
  // actor's right to put him on a public microphone, taking him out of the
  // queue by the right to take him off one.
  const Member* target = findMember(room, req.userId);
  if (req.userId != c.userId &&
      !adminAllowed(req.leave == 1 ? kActPublicMicOff : kActPublicMicOn, self->user, target ? &target->user : nullptr))
    return answer(result::kNotPermitted);
  if (!target) return answer(result::kTargetGone);
  // The queue's first is put on a free public microphone by the server:
  // only who may take one himself waits in it, whoever asks.
  if ((req.leave == 0 || req.leave == 2) && !svc::mayTakePublicMic(target->user)) {
    logInfo("room server ", m_serverId, ": user ", req.userId, " may not queue for a public microphone in room ",
            c.roomId);
    return answer(result::kNotPermitted);
  }
  auto& queue = room.micQueue;
  const bool queued = std::find(queue.begin(), queue.end(), req.userId) != queue.end();
  if (req.leave == 2) {
    // A manager puts the member at a place of the queue (the first value of
    // the list); the room hears it as a join with the new queue. Placing
    // oneself takes the right to place a guest.
    if (req.userId == c.userId && !adminAllowed(kActPublicMicOn, self->user, nullptr))
      return answer(result::kNotPermitted);
    // Without a value in the list the place is 0, the front of the queue.
    const std::int64_t place = !req.queue.empty() && !req.queue.front().empty() ? req.queue.front().front() : 0;
    // The member is taken out first, so the place counts in the queue without him and he cannot
    // stand in it twice. With A, B, C waiting, A put at 2 gives B, C, A; a place of 9 is cut to 2
    // and -1 is raised to 0.
    std::erase(queue, req.userId);
    const auto at =
        static_cast<std::size_t>(std::clamp<std::int64_t>(place, 0, static_cast<std::int64_t>(queue.size())));
    queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), req.userId);
    answer(result::kOk);
    MSG_KTV_WAITMIC_REQ change;
    change.userId = req.userId;
    change.queue.emplace_back(queue.begin(), queue.end());
    broadcast(room, encodeFrame(E_MSG_KTV_WAITMIC_REQ, 0, 0, qncom_context_header::Client(), &change));
    // Called after the broadcast, so the room knows the new queue before the microphone part acts
    // on it.
    m_mic.queueJoined(c.roomId);
    return;
  }
  // A second join is refused and keeps the old place. Leaving without being queued is no error:
  // nothing is erased, and the answer and the broadcast go out as usual.
  if (req.leave == 0 && queued) return answer(kAlreadyQueued);
  if (req.leave != 0)
    std::erase(queue, req.userId);
  else
    queue.push_back(req.userId);
  answer(result::kOk);
  MSG_KTV_WAITMIC_REQ change;
  change.leave = req.leave != 0 ? 1 : 0;
  change.userId = req.userId;
  change.queue.emplace_back(queue.begin(), queue.end());
  broadcast(room, encodeFrame(E_MSG_KTV_WAITMIC_REQ, 0, 0, qncom_context_header::Client(), &change));
  // Leaving adds nobody who could take a free microphone, so the microphone part is told about
  // joins only.
  if (req.leave == 0) m_mic.queueJoined(c.roomId);
}

}  // namespace svc
