#include "RoomChat.h"

#include "RoomAdmin.h"

#include "LoginServer.h"
#include "RoomRules.h"
#include "Log.h"

#include <algorithm>
#include <string_view>

namespace svc {

namespace {

enum Kind : std::uint32_t { kPublic = 0, kAddressed = 1, kBigHorn = 2, kBulletin = 3, kAreaHorn = 4 };

constexpr std::int32_t kMuted = static_cast<std::int32_t>(0x80140001);
constexpr std::int32_t kTooFast = static_cast<std::int32_t>(0x80140007);
constexpr int kOpenChatLevel = 1200;    // speaks publicly while the public chat is closed
constexpr int kShoutLevelIndex = 14;    // shouts from this room level index on, as the client offers them
constexpr std::size_t kMaxText = 4096;  // characters of one line (the client sends at most 500 + font fields)
constexpr std::size_t kPaceLines = 20;  // at most this many lines ...
constexpr auto kPaceWindow = std::chrono::seconds(5);  // ... in this time

}  // namespace

std::size_t hornMessageLength(const std::u16string& text) {
  // "┃weight┃┃italic┃┃underline┃┃colour┃┃height┃┃face┃┃message┃", the room
  // link "┃R┃" after it; a text not in this format counts whole.
  constexpr char16_t kBar = u'\u2503';
  std::u16string_view rest(text);
  if (rest.size() >= 3 && rest.substr(rest.size() - 3) == u"\u2503R\u2503") rest.remove_suffix(3);
  std::size_t at = 0;
  for (int bars = 0; bars < 13 && at != std::u16string_view::npos; ++bars) {
    at = rest.find(kBar, at);
    if (at != std::u16string_view::npos) ++at;
  }
  if (at != std::u16string_view::npos) {
    rest.remove_prefix(at);
    if (!rest.empty() && rest.back() == kBar) rest.remove_suffix(1);
  }
  // Characters as the composer counts them: a surrogate pair is one.
  return static_cast<std::size_t>(
      std::count_if(rest.begin(), rest.end(), [](char16_t u) { return u < 0xDC00 || u > 0xDFFF; }));
}

RoomChat::RoomChat(Clock clock) : m_clock(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

bool RoomChat::muted(int roomId, std::int64_t userId) const {
  const auto it = m_muted.find(roomId);
  return it != m_muted.end() && it->second.count(userId) != 0;
}

void RoomChat::memberLeft(int roomId, std::int64_t userId) { m_pace.erase({roomId, userId}); }

bool RoomChat::tooFast(int roomId, std::int64_t userId) {
  auto& times = m_pace[{roomId, userId}];
  const auto now = m_clock();
  while (!times.empty() && now - times.front() > kPaceWindow) times.pop_front();
  if (times.size() >= kPaceLines) return true;
  times.push_back(now);
  return false;
}

std::int32_t RoomChat::check(const RoomChatHost& host, int roomId, std::int64_t userId,
                             const MSG_KTV_MESSEGE_REQ& req) {
  const std::optional<IE_USER> self = host.member(roomId, userId);
  if (!self) return result::kNoRight;
  // A record may leave the sender empty (0) but never name somebody else.
  if (req.senderId != 0 && req.senderId != userId) return result::kNoRight;
  if (req.kind > kAreaHorn) return result::kWrongType;
  if (req.message.size() > kMaxText || req.senderName.size() > 256) return result::kBadParameter;
  const int level = static_cast<int>(self->roomLevelCode);
  if (muted(roomId, userId)) return kMuted;
  if (req.kind == kBulletin && roomLevelIndexOf(*self) < kShoutLevelIndex) return result::kNotPermitted;
  if ((req.kind == kBigHorn || req.kind == kAreaHorn) && hornMessageLength(req.message) > kHornMaxChars)
    return result::kBadParameter;
  if (req.kind == kPublic && publicClosed(roomId) && level < kOpenChatLevel) return result::kNotPermitted;
  if (req.targetId != 0 && (req.kind == kPublic || req.kind == kAddressed) && !host.member(roomId, req.targetId))
    return result::kTargetGone;
  return result::kOk;
}

void RoomChat::onChat(const RoomChatHost& host, const ConnectionPtr& conn, int roomId, std::int64_t userId,
                      const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_MESSEGE_REQ&>(*f.record);
  MSG_KTV_MESSEGE_RES res;
  std::int32_t code = check(host, roomId, userId, req);
  if (code == result::kOk && tooFast(roomId, userId)) code = kTooFast;
  // Paid last, so a line refused for anything else costs nothing.
  if (code == result::kOk && (req.kind == kBigHorn || req.kind == kAreaHorn) && host.pay)
    code = host.pay(roomId, userId, req);
  res.result = code;
  conn->reply(f, E_MSG_KTV_MESSEGE_RES, code, &res);
  if (code != result::kOk) {
    logDebug("room chat: line of ", userId, " in room ", roomId, " refused with ", code);
    return;
  }
  logInfo("room chat: user ", userId, " says a line of kind ", static_cast<int>(req.kind), " in room ", roomId);
  if (m_talked && req.targetId != 0 && req.targetId != userId && (req.kind == kPublic || req.kind == kAddressed))
    m_talked(userId, req.targetId);

  const std::optional<IE_USER> self = host.member(roomId, userId);
  MSG_KTV_MESSEGE_REQ line = req;
  line.senderId = userId;
  line.senderName = self->nickname;
  if (line.time == 0) line.time = static_cast<std::uint32_t>(nowSeconds());
  if ((req.kind == kBigHorn || req.kind == kAreaHorn) && line.titles.empty()) {
    IE_TEXTITEM room;
    room.id = roomId;
    line.titles.push_back(room);
  }
  const Frame frame = encodeFrame(E_MSG_KTV_MESSEGE_REQ, 0, 0, qncom_context_header::Client(), &line);

  switch (req.kind) {
    case kAddressed:
      if (req.targetId != 0) {
        // A whisper reaches only its two ends.
        host.sendTo(roomId, userId, frame);
        if (req.targetId != userId) host.sendTo(roomId, req.targetId, frame);
        return;
      }
      host.broadcast(roomId, frame);
      return;
    case kBigHorn:
    case kBulletin:
      // A big horn reaches every area, a shout every room of the site.
      if (host.site) {
        host.site(frame);
        return;
      }
      if (req.kind == kBulletin) {
        host.broadcast(roomId, frame);
        return;
      }
      [[fallthrough]];
    case kAreaHorn:
      // A small horn reaches every room of its area; this server is the area.
      for (int room : host.rooms()) host.broadcast(room, frame);
      return;
    default:
      host.broadcast(roomId, frame);
      return;
  }
}

void RoomChat::onSetSpeak(const RoomChatHost& host, const ConnectionPtr& conn, int roomId, std::int64_t userId,
                          const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_SETSPEAK_REQ&>(*f.record);
  MSG_KTV_SETSPEAK_RES res;
  const std::optional<IE_USER> self = host.member(roomId, userId);
  const std::optional<IE_USER> target = req.targetId != 0 ? host.member(roomId, req.targetId) : std::nullopt;
  std::int32_t code = result::kOk;
  if (!self || req.scope != 0)
    code = result::kNotPermitted;
  else if (req.targetId == 0 ? static_cast<int>(self->roomLevelCode) < kManagerLevel
                             : target && !adminAllowed(kActMute, *self, &*target))
    code = result::kNotPermitted;  // a member is muted by the sender's own rights
  else if (req.targetId != 0 && !target)
    code = result::kTargetGone;
  if (code == result::kOk) {
    if (req.targetId == 0) {
      if (req.allow)
        m_closed.erase(roomId);
      else
        m_closed.insert(roomId);
    } else if (req.allow) {
      m_muted[roomId].erase(req.targetId);
    } else {
      m_muted[roomId].insert(req.targetId);
    }
  }
  res.result = code;
  conn->reply(f, E_MSG_KTV_SETSPEAK_RES, code, &res);
  if (code != result::kOk || req.targetId == 0) return;
  // Every member hears it, the sender named as this server knows him.
  MSG_KTV_SETSPEAK_REQ notice = req;
  notice.ownId = userId;
  host.broadcast(roomId, encodeFrame(E_MSG_KTV_SETSPEAK_REQ, 0, 0, qncom_context_header::Client(), &notice));
}

}  // namespace svc
