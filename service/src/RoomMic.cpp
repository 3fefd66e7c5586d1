#include "RoomMic.h"

#include "LoginServer.h"
#include "RoomAdmin.h"
#include "RoomRules.h"
#include "Crypto.h"
#include "Log.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Text.h"

#include <algorithm>
#include <chrono>

namespace svc {

namespace {

constexpr std::int32_t kOnMicAlready = static_cast<std::int32_t>(0x8014000D);
constexpr std::int32_t kMicsFull = static_cast<std::int32_t>(0x80140002);
constexpr std::int32_t kNotOnMic = static_cast<std::int32_t>(0x8014000E);
constexpr std::int32_t kMediaNotRunning = -2;
constexpr int kOpenPrivateKind = 2;  // a microphone element's kind: open private

}  // namespace

std::uint32_t RoomMic::ssrcOf(int roomId, std::int64_t userId) {
  if (m_relay)
    if (const std::uint32_t ssrc = m_relay->ssrcOf(roomId, userId)) return ssrc;
  const auto low = static_cast<std::uint32_t>(userId);
  return low ? low : 1;
}

void RoomMic::setRelay(MicRelayListener* listener, std::string address, std::uint16_t port) {
  m_relay = listener;
  m_relayAddress = std::move(address);
  m_relayPort = port;
}

std::int64_t RoomMic::userOn(int roomId, int channel) const {
  const auto room = m_rooms.find(roomId);
  if (room == m_rooms.end()) return 0;
  const auto mic = room->second.find(channel);
  return mic == room->second.end() ? 0 : mic->second.userId;
}

int RoomMic::channelOf(int roomId, std::int64_t userId) const {
  const auto room = m_rooms.find(roomId);
  if (room == m_rooms.end()) return -1;
  for (const auto& [channel, mic] : room->second)
    if (mic.userId == userId) return channel;
  return -1;
}

IE_PLAIN24 RoomMic::plainEntry(const Mic& mic) {
  IE_PLAIN24 e;
  const auto id = static_cast<std::uint64_t>(mic.userId);
  e.words = {static_cast<std::uint32_t>(id),
             static_cast<std::uint32_t>(id >> 32),
             mic.ssrc,
             static_cast<std::uint32_t>(mic.kind),
             mic.flags,
             static_cast<std::uint32_t>(mic.since)};
  return e;
}

IE_MEDIAADDR RoomMic::mediaAddress(int roomId, std::int64_t userId) {
  auto [it, fresh] = m_guids.try_emplace({roomId, userId});
  if (fresh && !(m_relay && m_relay->guidOf(roomId, userId, &it->second))) {
    const Bytes random = randomBytes(it->second.size());
    std::copy_n(random.begin(), std::min(random.size(), it->second.size()), it->second.begin());
  }
  IE_MEDIAADDR addr;
  addr.translayer = 1;
  addr.port = m_relayPort;
  addr.ip = utf16(m_relayAddress);
  addr.extra.assign(it->second.begin(), it->second.end());
  return addr;
}

void RoomMic::sendSchedule(const ConnectionPtr& conn, int roomId, std::int64_t userId) {
  MSG_KTV_RESCHEDULE_REQ schedule;
  schedule.addrs.push_back(mediaAddress(roomId, userId));
  // Video: width, height, frame rate, key interval, quality, bit rate (kbit/s).
  schedule.ie_video.push_back({{640, 480, 15, 60, 0, 600}});
  // Sound: sample rate, channels, bit rate, frame length (ms).
  schedule.ie_audio.push_back({{48000, 1, 32000, 20, 0, 0}});
  conn->send(E_MSG_KTV_RESCHEDULE_REQ, 0, 0, qncom_context_header::Client(), &schedule);
}

bool RoomMic::onFrame(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  switch (f.head.type) {
    case E_MSG_KTV_UPMIC_REQ:
      upMic(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_DOWNMIC_REQ:
      downMic(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_REOPENSCHEDULE_REQ:
      reopen(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_WATCHMIC_REQ:
    case E_MSG_KTV_WATCHP2PMIC_REQ:
      watch(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_WATCHMIC_RES:
    case E_MSG_KTV_WATCHP2PMIC_RES:
      answerWatch(roomId, userId, f);
      return true;
    case E_MSG_KTV_SETMIC_REQ:
      setMic(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_RECONNMIC_REQ:
      reconnect(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_CLOSEMIC_REQ:
      closeMic(conn, roomId, userId, f);
      return true;
    case E_MSG_KTV_ONLINESTATE_REQ: {
      MSG_KTV_ONLINESTATE_RES res;
      conn->reply(f, E_MSG_KTV_ONLINESTATE_RES, result::kOk, &res);
      return true;
    }
    case E_MSG_KTV_RESCHEDULE_RES:
      return true;  // the publisher's receipt; nothing to do
    default:
      return false;
  }
}

void RoomMic::upMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_UPMIC_REQ&>(*f.record);
  MSG_KTV_UPMIC_RES res;
  auto answer = [&](std::int32_t code) {
    res.result = code;
    conn->reply(f, E_MSG_KTV_UPMIC_RES, code, &res);
  };
  if (req.mics.empty()) return answer(result::kWrongType);
  const IE_MIC& element = req.mics.front();
  // Members take a microphone themselves; placing another is checked by the
  // actor's own rights: a private microphone by its action, the public and
  // the performance microphones by theirs.
  if (element.userId != userId &&
      !m_host.mayActOn(roomId, userId, element.priv == 1 || element.priv == 2 ? kActPrivateMicOn : kActPublicMicOn,
                       element.userId))
    return answer(result::kNotPermitted);
  // Taking a public microphone oneself needs the member's own right to one,
  // the rule the queue and the client's menu apply: a client that asks
  // anyway is refused as the queue refuses him.
  if (element.userId == userId && element.priv == 0 && !m_host.mayTakePublicMic(roomId, userId)) {
    logInfo("room ", roomId, ": user ", userId, " may not take a public microphone himself");
    return answer(result::kNotPermitted);
  }
  if (!m_host.memberConnection(roomId, element.userId)) return answer(result::kTargetGone);
  if (channelOf(roomId, element.userId) >= 0) return answer(kOnMicAlready);
  if (element.priv > 3) return answer(result::kWrongType);
  auto& mics = m_rooms[roomId];
  int channel = -1;
  if (element.priv == 0) {
    // Only the microphones the room's layout shows.
    const int publicMics = m_host.publicMics(roomId);
    if (req.ie_index >= 0 && req.ie_index < publicMics) {
      if (!mics.count(req.ie_index)) channel = req.ie_index;
    } else {
      for (int c = 0; c < publicMics && channel < 0; ++c)
        if (!mics.count(c)) channel = c;
    }
  } else if (element.priv == 3) {
    if (!mics.count(kPerformanceChannel)) channel = kPerformanceChannel;
  } else {
    for (int c = kFirstPrivateChannel; c <= kLastPrivateChannel && channel < 0; ++c)
      if (!mics.count(c)) channel = c;
  }
  if (channel < 0) return answer(kMicsFull);
  answer(result::kOk);
  const auto queue = m_host.micQueue(roomId);
  if (std::find(queue.begin(), queue.end(), element.userId) != queue.end()) m_host.leaveQueue(roomId, element.userId);
  Mic mic;
  mic.userId = element.userId;
  mic.ssrc = ssrcOf(roomId, element.userId);
  mic.kind = static_cast<int>(element.priv);
  mic.flags = element.flag & 0x06;
  mic.since = nowSeconds();
  mic.placedBy = userId;
  putOn(roomId, channel, mic, req.mics);
}

void RoomMic::putOn(int roomId, int channel, const Mic& mic, const records::List<IE_MIC>& elements) {
  m_rooms[roomId][channel] = mic;
  MSG_KTV_UPMIC_REQ note;
  note.ie_index = channel;
  note.srcuid = mic.placedBy;
  note.mics = elements;
  if (note.mics.empty()) note.mics.push_back(IE_MIC{});
  note.mics.front().userId = mic.userId;
  note.mics.front().ssrc = mic.ssrc;
  note.mics.front().priv = static_cast<std::uint32_t>(mic.kind);
  note.mics.front().flag = mic.flags;
  note.list48.push_back(plainEntry(mic));
  logInfo("room ", roomId, ": user ", mic.userId, " on microphone ", channel, " (kind ", mic.kind, ")");
  m_host.broadcastRoom(roomId, encodeFrame(E_MSG_KTV_UPMIC_REQ, 0, 0, qncom_context_header::Client(), &note));
  if (m_relay) m_relay->micOn(roomId, channel, mic.userId, mic.ssrc);
  if (const ConnectionPtr publisher = m_host.memberConnection(roomId, mic.userId))
    sendSchedule(publisher, roomId, mic.userId);
}

void RoomMic::takeOff(int roomId, int channel, std::int64_t source) {
  auto& mics = m_rooms[roomId];
  const auto it = mics.find(channel);
  if (it == mics.end()) return;
  const Mic gone = it->second;
  mics.erase(it);
  MSG_KTV_DOWNMIC_REQ note;
  note.targetid = gone.userId;
  note.sourceid = source;
  logInfo("room ", roomId, ": user ", gone.userId, " off microphone ", channel);
  m_host.broadcastRoom(roomId, encodeFrame(E_MSG_KTV_DOWNMIC_REQ, 0, 0, qncom_context_header::Client(), &note));
  if (m_relay) m_relay->micOff(roomId, channel, gone.userId);
  if (channel <= 2) advanceQueue(roomId);
}

void RoomMic::advanceQueue(int roomId) {
  auto& mics = m_rooms[roomId];
  // The queue moves onto the microphones the room's layout shows; past
  // them its members wait.
  const int publicMics = m_host.publicMics(roomId);
  for (int channel = 0; channel < publicMics; ++channel) {
    if (mics.count(channel)) continue;
    std::int64_t userId = 0;
    for (const std::int64_t id : m_host.micQueue(roomId)) {
      if (!m_host.memberConnection(roomId, id) || channelOf(roomId, id) >= 0) continue;
      // Queued with the right, perhaps lost since (a dismissal): checked
      // again, as the direct request is, before the microphone is his.
      if (!m_host.mayTakePublicMic(roomId, id)) {
        logInfo("room ", roomId, ": user ", id, " leaves the microphone queue: no right to a public microphone");
        m_host.leaveQueue(roomId, id);
        continue;
      }
      userId = id;
      break;
    }
    if (userId == 0) return;
    m_host.leaveQueue(roomId, userId);
    Mic mic;
    mic.userId = userId;
    mic.ssrc = ssrcOf(roomId, userId);
    mic.kind = 0;
    mic.flags = 0x04;  // the sound starts closed, as when asked for
    mic.since = nowSeconds();
    mic.placedBy = 0;  // the system
    putOn(roomId, channel, mic, {});
  }
}

void RoomMic::downMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_DOWNMIC_REQ&>(*f.record);
  MSG_KTV_DOWNMIC_RES res;
  auto answer = [&](std::int32_t code) {
    res.result = code;
    conn->reply(f, E_MSG_KTV_DOWNMIC_RES, code, &res);
  };
  const int channel = channelOf(roomId, req.targetid);
  // Anybody leaves a microphone; taking another off needs the right of that
  // microphone's kind.
  const bool privateMic = channel >= kFirstPrivateChannel && channel <= kLastPrivateChannel;
  if (req.targetid != userId &&
      !m_host.mayActOn(roomId, userId, privateMic ? kActPrivateMicOff : kActPublicMicOff, req.targetid))
    return answer(result::kNotPermitted);
  if (channel < 0) return answer(kNotOnMic);
  answer(result::kOk);
  takeOff(roomId, channel, userId);
  // A site manager's taking another off is a forced one: the room is told
  // (the client's line names the performer and the usual reason).
  if (req.targetid != userId && m_host.isSiteManagerAccount(userId)) {
    const MSG_KTV_CHANGE_NOTIFY forced =
        changeNotice(u"force_downmic", "name=force_downmic;dstuid=" + std::to_string(req.targetid) + ";");
    logInfo("room ", roomId, ": user ", req.targetid, " forced off the microphone by site manager ", userId);
    m_host.broadcastRoom(roomId, encodeFrame(E_MSG_KTV_CHANGE_NOTIFY, 0, 0, qncom_context_header::Client(), &forced));
  }
}

void RoomMic::reopen(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  MSG_KTV_REOPENSCHEDULE_RES res;
  res.addrs.push_back(mediaAddress(roomId, userId));
  // One entry per channel up to the highest in use; an empty channel has user 0.
  const auto& mics = m_rooms[roomId];
  const int last = mics.empty() ? -1 : mics.rbegin()->first;
  for (int channel = 0; channel <= last; ++channel) {
    const auto it = mics.find(channel);
    res.list16.push_back(it == mics.end() ? IE_PLAIN24{} : plainEntry(it->second));
  }
  conn->reply(f, E_MSG_KTV_REOPENSCHEDULE_RES, result::kOk, &res);
}

void RoomMic::watch(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  const bool p2p = f.head.type == E_MSG_KTV_WATCHP2PMIC_REQ;
  std::int64_t owner = 0, source = 0;
  int channel = 0;
  std::uint8_t flags = 0;
  if (p2p) {
    const auto& req = static_cast<const MSG_KTV_WATCHP2PMIC_REQ&>(*f.record);
    owner = req.targetId, source = req.ownId, channel = static_cast<int>(req.val16);
    flags = static_cast<std::uint8_t>(req.val20);
  } else {
    const auto& req = static_cast<const MSG_KTV_WATCHMIC_REQ&>(*f.record);
    owner = req.targetid, source = req.srcid, channel = static_cast<int>(req.micidx);
    flags = static_cast<std::uint8_t>(req.closedMedia);
  }
  const std::uint32_t answerType = p2p ? E_MSG_KTV_WATCHP2PMIC_RES : E_MSG_KTV_WATCHMIC_RES;
  auto refuse = [&](std::int32_t code) {
    MSG_KTV_WATCHMIC_RES res;
    res.result = code;
    MSG_KTV_WATCHP2PMIC_RES p2pRes;
    p2pRes.result = code;
    conn->reply(f, answerType, code, p2p ? static_cast<const records::MsgRecord*>(&p2pRes) : &res);
  };
  // The sender is the member of this connection, whatever the record says.
  if (source != userId) return refuse(result::kNoRight);
  const ConnectionPtr ownerConn = m_host.memberConnection(roomId, owner);
  if (!ownerConn) return refuse(result::kTargetGone);
  if (!p2p && userOn(roomId, channel) != owner) return refuse(kMediaNotRunning);
  // A flood of requests from one member would reach the owner and push
  // the other members' open requests out: each member has a rate.
  if (!(flags & 0x01) && !m_watchRate.take(std::to_string(userId))) {
    logDebug("room ", roomId, ": watch request from ", userId, " past its rate");
    return refuse(result::kSystemTimeout);
  }
  const std::uint32_t ownerSsrc = ssrcOf(roomId, owner);
  if (m_relay && (flags & 0x01)) m_relay->watchAllowed(roomId, userId, ownerSsrc, false);
  // An open private microphone is open to every member: the server grants
  // the watch itself (its owner does not answer watch requests), and the
  // relay lets the watcher have the stream while he wants any of it. Other
  // microphones are asked of their owner below.
  if (!p2p && !(flags & 0x01) && m_rooms[roomId][channel].kind == kOpenPrivateKind) {
    const bool wantsMedia = (flags & 0x06) != 0x06;
    if (m_relay && owner != userId) m_relay->watchAllowed(roomId, userId, ownerSsrc, wantsMedia);
    logDebug("room ", roomId, ": user ", userId, " watches the open private microphone of ", owner);
    MSG_KTV_WATCHMIC_RES granted;
    granted.result = result::kOk;
    conn->reply(f, E_MSG_KTV_WATCHMIC_RES, result::kOk, &granted);
    return;
  }
  // An ending notice (0x01) is not answered; a request is routed back by its token.
  qncom_context_header route = qncom_context_header::Client();
  if (!(flags & 0x01)) {
    const std::uint32_t token = m_nextToken++;
    if (m_nextToken == 0) m_nextToken = 1;
    // Owners that never answer: a member's oldest open request goes first,
    // so that one member's requests never push another's out.
    std::size_t own = 0;
    auto oldestOwn = m_pending.end();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
      if (it->second.watcherId == userId && ++own == 1) oldestOwn = it;
    if (own >= kOpenWatchesPerMember) m_pending.erase(oldestOwn);
    m_pending[token] = Pending{roomId, userId, owner, ownerSsrc, conn, f.head.cookie, f.head.context, answerType};
    route.value = token;
    if (m_pending.size() > kOpenWatches) m_pending.erase(m_pending.begin());
  }
  ownerConn->send(f.head.type, 0, 0, route, f.record.get());
}

void RoomMic::answerWatch(int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  const auto it = m_pending.find(f.head.context.value);
  if (it == m_pending.end() || it->second.answerType != f.head.type) return;
  // The tokens are small numbers: an answer from anyone but the asked owner
  // would grant watching someone else's microphone. It is dropped, and the
  // request stays open for the owner.
  if (it->second.ownerId != userId || it->second.roomId != roomId) {
    logDebug("room ", roomId, ": watch answer from ", userId, " for a request to ", it->second.ownerId, " dropped");
    return;
  }
  const Pending pending = it->second;
  m_pending.erase(it);
  // The owner's answer is in its record; the frame's result follows it to the requester.
  std::int32_t result = f.head.result;
  if (const auto* r = dynamic_cast<const MSG_KTV_WATCHMIC_RES*>(f.record.get()))
    result = r->result;
  else if (const auto* p2p = dynamic_cast<const MSG_KTV_WATCHP2PMIC_RES*>(f.record.get()))
    result = p2p->result;
  if (m_relay && result == 0) m_relay->watchAllowed(pending.roomId, pending.watcherId, pending.ssrc, true);
  pending.requester->send(f.head.type, result, pending.cookie, pending.context, f.record.get());
}

void RoomMic::closeMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_CLOSEMIC_REQ&>(*f.record);
  MSG_KTV_CLOSEMIC_RES res;
  auto answer = [&](std::int32_t code) {
    res.result = code;
    conn->reply(f, E_MSG_KTV_CLOSEMIC_RES, code, &res);
  };
  // Only the owner of a private microphone cuts a watcher of it, and only
  // of his own: the sender is the member of this connection and the channel
  // is the one he is on, whatever the record says.
  if (req.ownId != userId) return answer(result::kNoRight);
  const int channel = channelOf(roomId, userId);
  if (channel < kFirstPrivateChannel || channel > kLastPrivateChannel) return answer(kNotOnMic);
  const ConnectionPtr watcherConn = m_host.memberConnection(roomId, req.targetId);
  if (!watcherConn || req.targetId == userId) return answer(result::kTargetGone);
  if (m_relay) m_relay->watchAllowed(roomId, req.targetId, ssrcOf(roomId, userId), false);
  answer(result::kOk);
  // The watcher learns it as an ending watch notice from the owner (ended,
  // video and sound closed) and closes the owner's video.
  MSG_KTV_WATCHMIC_REQ note;
  note.srcid = userId;
  note.targetid = req.targetId;
  note.micidx = static_cast<std::uint32_t>(channel);
  note.closedMedia = 0x07;
  watcherConn->send(E_MSG_KTV_WATCHMIC_REQ, 0, 0, qncom_context_header::Client(), &note);
  logInfo("room ", roomId, ": user ", userId, " cut user ", req.targetId, "'s watching of microphone ", channel);
}

void RoomMic::setMic(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  const auto& req = static_cast<const MSG_KTV_SETMIC_REQ&>(*f.record);
  MSG_KTV_SETMIC_RES res;
  if (req.userId != userId) {
    res.result = result::kNoRight;
    conn->reply(f, E_MSG_KTV_SETMIC_RES, res.result, &res);
    return;
  }
  const int channel = channelOf(roomId, userId);
  if (channel >= 0) m_rooms[roomId][channel].flags = static_cast<std::uint8_t>(req.closedMedia & 0x06);
  conn->reply(f, E_MSG_KTV_SETMIC_RES, result::kOk, &res);
  MSG_KTV_SETMIC_REQ note = req;
  note.userId2 = userId;
  m_host.broadcastRoom(roomId, encodeFrame(E_MSG_KTV_SETMIC_REQ, 0, 0, qncom_context_header::Client(), &note));
}

void RoomMic::reconnect(const ConnectionPtr& conn, int roomId, std::int64_t userId, const records::DecodedFrame& f) {
  MSG_KTV_RECONNMIC_RES res;
  const int channel = channelOf(roomId, userId);
  if (channel < 0) {
    conn->reply(f, E_MSG_KTV_RECONNMIC_RES, result::kOk, &res);  // on no microphone: the client stops
    return;
  }
  res.values.push_back(channel);
  conn->reply(f, E_MSG_KTV_RECONNMIC_RES, result::kOk, &res);
  const Mic& mic = m_rooms[roomId][channel];
  MSG_KTV_RECONNMIC_REQ note;
  note.val0 = static_cast<std::uint32_t>(channel);
  note.val8 = mic.flags;
  note.val12 = static_cast<std::uint32_t>(mic.kind);
  note.list16.push_back(IE_MICWINDOW{channel, mic.placedBy, mic.userId});
  m_host.broadcastRoom(roomId, encodeFrame(E_MSG_KTV_RECONNMIC_REQ, 0, 0, qncom_context_header::Client(), &note));
  sendSchedule(conn, roomId, userId);
}

void RoomMic::memberLeft(int roomId, std::int64_t userId) {
  const int channel = channelOf(roomId, userId);
  if (channel >= 0) takeOff(roomId, channel, 0);
  m_guids.erase({roomId, userId});
  if (m_relay) m_relay->memberLeft(roomId, userId);
  if (const auto room = m_rooms.find(roomId); room != m_rooms.end() && room->second.empty()) m_rooms.erase(room);
}

// ---- The room server's side of the microphones (RoomMicHost) ----

void RoomServer::attachMediaRelay(MicRelayListener* listener, std::uint16_t port) {
  m_mic.setRelay(listener, m_config.bind, port);
}

ConnectionPtr RoomServer::memberConnection(int roomId, std::int64_t userId) {
  const auto room = m_rooms.find(roomId);
  if (room == m_rooms.end()) return nullptr;
  const Member* m = findMember(room->second, userId);
  return m ? m->conn : nullptr;
}

bool RoomServer::mayActOn(int roomId, std::int64_t actorId, int action, std::int64_t targetId) {
  const auto room = m_rooms.find(roomId);
  if (room == m_rooms.end()) return false;
  const Member* actor = findMember(room->second, actorId);
  const Member* target = findMember(room->second, targetId);
  return actor && adminAllowed(action, actor->user, target ? &target->user : nullptr);
}

bool RoomServer::mayTakePublicMic(int roomId, std::int64_t userId) {
  const auto room = m_rooms.find(roomId);
  const Member* m = room == m_rooms.end() ? nullptr : findMember(room->second, userId);
  return m && svc::mayTakePublicMic(m->user);
}

int RoomServer::memberRoomLevel(int roomId, std::int64_t userId) {
  const auto room = m_rooms.find(roomId);
  const Member* m = room == m_rooms.end() ? nullptr : findMember(room->second, userId);
  return m ? static_cast<int>(m->user.roomLevelCode) : 0;
}

int RoomServer::publicMics(int roomId) {
  const auto room = m_rooms.find(roomId);
  return publicMicsOfStyle(room == m_rooms.end() ? 0 : room->second.info.style);
}

bool RoomServer::isSiteManagerAccount(std::int64_t userId) {
  const auto account = m_store.findAccount(userId);
  return account && isSiteManager(account->level, account->level2);
}

void RoomServer::broadcastRoom(int roomId, const Frame& frame) {
  if (const auto room = m_rooms.find(roomId); room != m_rooms.end()) broadcast(room->second, frame);
}

std::vector<std::int64_t> RoomServer::micQueue(int roomId) {
  const auto room = m_rooms.find(roomId);
  return room == m_rooms.end() ? std::vector<std::int64_t>{} : room->second.micQueue;
}

void RoomServer::leaveQueue(int roomId, std::int64_t userId) {
  const auto room = m_rooms.find(roomId);
  if (room == m_rooms.end()) return;
  auto& queue = room->second.micQueue;
  if (std::find(queue.begin(), queue.end(), userId) == queue.end()) return;
  std::erase(queue, userId);
  MSG_KTV_WAITMIC_REQ change;
  change.leave = 1;
  change.userId = userId;
  change.queue.emplace_back(queue.begin(), queue.end());
  broadcast(room->second, encodeFrame(E_MSG_KTV_WAITMIC_REQ, 0, 0, qncom_context_header::Client(), &change));
}

}  // namespace svc
