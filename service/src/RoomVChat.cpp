/*
 * Runs one-on-one videos from the invitation to the end. ask files an invitation under room and
 * token; answer uses it up and, on agreement, start enters the pair, gives the relay its
 * publishing and watching rights and sends the notices. stop undoes this for both sides, called by
 * end or when a participant leaves the room. m_pairs holds every pair twice, once from each side,
 * and m_sides and the relay's publishers must change together with it. The server's handlers keep
 * a pointer to the object, so it has to outlive their use.
 */
#include "RoomVChat.h"

#include "Log.h"
#include "LoginServer.h"
#include "MediaRelay.h"
#include "RoomRules.h"
#include "RoomServer.h"
#include "Text.h"

namespace svc {

namespace {

constexpr std::int32_t kTooSoon = static_cast<std::int32_t>(0x80140007);
constexpr std::int32_t kPeerAbsent = static_cast<std::int32_t>(0x80140004);
constexpr std::int32_t kPeerBusy = static_cast<std::int32_t>(0x80140005);
constexpr std::uint32_t kKindOneOnOne = 4;
constexpr std::uint32_t kSoundClosed = 0x04;
constexpr int kInviteSpacingSeconds = 5;
constexpr int kPatrolLevel = 1850;  // the level that may watch a one-on-one

// The relay keeps the pairs of a room apart from its microphones: a
// one-on-one's streams belong to this relay room, where only the two
// members of a pair publish and only the partner may watch.
std::uint32_t pairRoom(int roomId) { return static_cast<std::uint32_t>(roomId) | 0x40000000u; }

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined. Low
// 5 and high 1 give 4294967301.
std::int64_t secondId(std::uint32_t low, std::uint32_t high) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | low);
}

// The reverse of secondId: 4294967301 becomes low 5 and high 1. Going through the unsigned type
// keeps the bits of a negative id as they are.
void setSecondId(std::uint32_t& low, std::uint32_t& high, std::int64_t id) {
  low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(id));
  high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(id) >> 32);
}

// The stream element of one side: {user (two words), ssrc, kind 4, flags, time}.
IE_PLAIN24 sideElement(std::int64_t user, std::uint32_t ssrc) {
  IE_PLAIN24 element;
  element.words = {static_cast<std::uint32_t>(static_cast<std::uint64_t>(user)),
                   static_cast<std::uint32_t>(static_cast<std::uint64_t>(user) >> 32),
                   ssrc,
                   kKindOneOnOne,
                   kSoundClosed,
                   static_cast<std::uint32_t>(nowSeconds())};
  return element;
}

}  // namespace

// Port and ip are the same for everyone; the guid in extra is what ties the address to one member,
// so an address must only be sent to the member it was made for.
IE_MEDIAADDR RoomVChat::pairAddress(int roomId, std::int64_t member) {
  const MediaRelay::Guid guid = m_relay.memberGuid(pairRoom(roomId), member);
  IE_MEDIAADDR addr;
  addr.translayer = 1;
  addr.port = m_relay.port();
  addr.ip = utf16(m_relayAddress);
  addr.extra.assign(guid.begin(), guid.end());
  return addr;
}

RoomVChat::RoomVChat(RoomServer& server, MediaRelay& relay, std::string relayAddress)
    : m_server(server), m_relay(relay), m_relayAddress(std::move(relayAddress)) {
  server.addHandler(E_MSG_KTV_ASKVCHAT_REQ, [this](RoomContext& ctx) { ask(ctx); });
  server.addHandler(E_MSG_KTV_ANSWERVCHAT_REQ, [this](RoomContext& ctx) { answer(ctx); });
  server.addHandler(E_MSG_KTV_ENDVCHAT_REQ, [this](RoomContext& ctx) { end(ctx); });
  server.addHandler(E_MSG_KTV_VCHATSTART_REQ, [this](RoomContext& ctx) { watch(ctx); });
  // Clears what a leaving member had in this room: invitations he sent or received, his invitation
  // time and his running one-on-one. Without this an invitation could be answered after its
  // inviter left and came back.
  server.addLeaveListener([this](int roomId, std::int64_t userId) {
    for (auto it = m_invitations.begin(); it != m_invitations.end();) {
      const bool gone = it->first.first == roomId && (it->second.inviter == userId || it->second.invitee == userId);
      // erase returns the next element, which keeps the walk valid while entries disappear.
      it = gone ? m_invitations.erase(it) : std::next(it);
    }
    m_lastInvite.erase({roomId, userId});
    // Source 0 in the notices marks an end that no participant asked for; end passes the user's id
    // instead.
    if (peerOf(roomId, userId)) stop(roomId, userId, 0);
  });
}

std::int64_t RoomVChat::peerOf(int roomId, std::int64_t userId) const {
  const auto it = m_pairs.find({roomId, userId});
  return it == m_pairs.end() ? 0 : it->second;
}

// Being in a pair or on any microphone counts as busy, the performance channel included.
bool RoomVChat::busy(int roomId, std::int64_t userId) const {
  if (peerOf(roomId, userId)) return true;
  for (int channel = 0; channel <= RoomMic::kPerformanceChannel; ++channel)
    if (m_server.mic().userOn(roomId, channel) == userId) return true;
  return false;
}

void RoomVChat::ask(RoomContext& ctx) {
  const auto& req = static_cast<const MSG_KTV_ASKVCHAT_REQ&>(*ctx.frame.record);
  MSG_KTV_ASKVCHAT_RES res;
  res.id8 = ctx.userId;
  setSecondId(res.val16, res.val20, req.peerId);
  res.texts = req.texts;
  // Puts the same code into the record and the frame; every way out of this method goes through
  // here.
  auto reply = [&](std::int32_t code) {
    res.result = code;
    ctx.conn->reply(ctx.frame, E_MSG_KTV_ASKVCHAT_RES, code, &res);
  };
  // The inviter is the member of this connection, whatever the record says.
  if (req.ownId != ctx.userId || req.peerId == ctx.userId || req.texts.empty() || req.texts.front().empty())
    return reply(result::kWrongType);
  if (!m_server.memberConnection(ctx.roomId, req.peerId)) return reply(kPeerAbsent);
  // Checked for both members, and again in answer, because either may take a microphone in
  // between.
  if (busy(ctx.roomId, req.peerId) || busy(ctx.roomId, ctx.userId)) return reply(kPeerBusy);
  const std::int64_t now = nowSeconds();
  // A first invitation creates the entry with 0, which the next line reads as "never invited".
  // Being a reference, last also writes the new time back into the map.
  auto& last = m_lastInvite[{ctx.roomId, ctx.userId}];
  // A refused try does not restart the wait: after an invitation at second 100, one at 103 is
  // refused and one at 105 passes.
  if (last && now - last < kInviteSpacingSeconds) return reply(kTooSoon);
  last = now;
  // The sender's first text is the token the answer must bring back. The same token used again in
  // this room replaces the earlier invitation.
  m_invitations[{ctx.roomId, req.texts.front()}] = Invitation{ctx.userId, req.peerId};
  if (m_invitations.size() > 4096) m_invitations.erase(m_invitations.begin());  // never answered
  reply(result::kOk);
  // The request can be passed on as it came, because its ownId was checked above to be the sender.
  m_server.sendToUser(ctx.roomId, req.peerId, E_MSG_KTV_ASKVCHAT_REQ, req);
  logInfo("room ", ctx.roomId, ": user ", ctx.userId, " invites ", req.peerId, " to a one-on-one video");
}

void RoomVChat::answer(RoomContext& ctx) {
  const auto& req = static_cast<const MSG_KTV_ANSWERVCHAT_REQ&>(*ctx.frame.record);
  const std::int64_t inviter = secondId(req.val16, req.val20);
  MSG_KTV_ANSWERVCHAT_RES res;
  res.id8 = ctx.userId;
  res.val16 = req.val16;
  res.val20 = req.val20;
  res.texts = req.texts;
  // A refusal is result 1, which is no failure: the record keeps the 1 while the frame gets kOk. A
  // code such as kPeerAbsent is negative as a signed number and goes into both.
  auto reply = [&](std::int32_t code) {
    res.result = code;
    ctx.conn->reply(ctx.frame, E_MSG_KTV_ANSWERVCHAT_RES, code < 0 ? code : result::kOk, &res);
  };
  // Only the invitee answers, only an open invitation, and only once.
  if (req.id8 != ctx.userId || req.texts.empty() || (req.result != 0 && req.result != 1))
    return reply(result::kWrongType);
  const auto it = m_invitations.find({ctx.roomId, req.texts.front()});
  if (it == m_invitations.end() || it->second.invitee != ctx.userId || it->second.inviter != inviter)
    return reply(result::kWrongType);
  // Used up before the checks below, so an agreement that fails on an absent or busy member needs
  // a new invitation.
  m_invitations.erase(it);
  if (!m_server.memberConnection(ctx.roomId, inviter)) return reply(kPeerAbsent);
  const bool agreed = req.result == 0;
  // Only an agreement needs both members free; a refusal goes through even while one of them is
  // busy.
  if (agreed && (busy(ctx.roomId, inviter) || busy(ctx.roomId, ctx.userId))) return reply(kPeerBusy);
  reply(req.result);
  MSG_KTV_ANSWERVCHAT_REQ forward = req;
  forward.id8 = ctx.userId;
  m_server.sendToUser(ctx.roomId, inviter, E_MSG_KTV_ANSWERVCHAT_REQ, forward);
  logInfo("room ", ctx.roomId, ": user ", ctx.userId, agreed ? " agrees to" : " refuses", " a one-on-one with ",
          inviter);
  // Comes last so that the inviter is sent the answer before the start notices.
  if (agreed) start(ctx.roomId, inviter, ctx.userId);
}

// Expects two members who are not in a pair yet, as answer has checked: the entries below are
// simply overwritten.
void RoomVChat::start(int roomId, std::int64_t inviter, std::int64_t invitee) {
  m_pairs[{roomId, inviter}] = invitee;
  m_pairs[{roomId, invitee}] = inviter;
  // The inviter is side 0 and the invitee side 1; the loops below and the notices use the same
  // numbers.
  m_sides[{roomId, inviter}] = 0;
  m_sides[{roomId, invitee}] = 1;
  const std::uint32_t relayRoom = pairRoom(roomId);
  const std::int64_t members[2] = {inviter, invitee};
  std::uint32_t ssrcs[2];
  // Both streams are registered before any watching right is given, since each right needs the
  // other side's ssrc.
  for (int side = 0; side < 2; ++side) {
    ssrcs[side] = m_relay.ssrcFor(relayRoom, members[side]);
    m_relay.setPublisher(relayRoom, members[side], side, ssrcs[side], false);
  }
  // Crosswise: the invitee may watch ssrcs[0] and the inviter ssrcs[1].
  for (int side = 0; side < 2; ++side) m_relay.allowWatch(relayRoom, members[1 - side], ssrcs[side], true);

  // Each turn announces one side, so each participant gets two addressed notices, one about
  // himself and one about the partner.
  for (int side = 0; side < 2; ++side) {
    const std::int64_t user = members[side], peer = members[1 - side];
    MSG_KTV_VCHATSTART_REQ note;
    note.val0 = static_cast<std::uint32_t>(side);
    note.id8 = 1;  // a participant's notice (0 answers a watch request)
    note.id16 = user;
    note.list24.push_back(sideElement(user, ssrcs[side]));
    note.texts.push_back(utf16(std::to_string(peer)));
    // Everyone else only learns that the two are in a one-on-one.
    m_server.broadcastToRoom(roomId, E_MSG_KTV_VCHATSTART_REQ, note, peer);
    // The two get the media addresses, each only its own identity's.
    note.list72.push_back(IE_PLAIN24{{640, 480, 15, 60, 0, 600}});
    note.list84.push_back(IE_PLAIN24{{48000, 1, 32000, 20, 0, 0}});
    note.addrs48 = {pairAddress(roomId, user), pairAddress(roomId, user)};
    m_server.sendToUser(roomId, user, E_MSG_KTV_VCHATSTART_REQ, note);
    // The addresses are replaced, not added to, before the second send; otherwise the partner
    // would receive the user's relay identity.
    note.addrs48 = {pairAddress(roomId, peer), pairAddress(roomId, peer)};
    m_server.sendToUser(roomId, peer, E_MSG_KTV_VCHATSTART_REQ, note);
  }
}

void RoomVChat::stop(int roomId, std::int64_t userId, std::int64_t source) {
  // Read before the loop erases the pair. With no pair left the method does nothing, so a second
  // call for the same one-on-one is harmless.
  const std::int64_t peer = peerOf(roomId, userId);
  if (!peer) return;
  const std::uint32_t relayRoom = pairRoom(roomId);
  for (const std::int64_t member : {userId, peer}) {
    m_pairs.erase({roomId, member});
    m_sides.erase({roomId, member});
    // The watchers are dropped from the relay before their rows go, because the rows are the only
    // record here of who they are.
    const auto watchers = m_watchers.equal_range({roomId, member});
    for (auto it = watchers.first; it != watchers.second; ++it) m_relay.forgetMember(relayRoom, it->second);
    m_watchers.erase({roomId, member});
    m_relay.clearPublisher(relayRoom, member);
    m_relay.forgetMember(relayRoom, member);
    // The room hears two notices, one for each member taken off, both with the same source.
    MSG_KTV_DOWNMIC_REQ note;
    note.targetid = member;
    note.sourceid = source;
    m_server.broadcastToRoom(roomId, E_MSG_KTV_DOWNMIC_REQ, note);
  }
  logInfo("room ", roomId, ": the one-on-one of ", userId, " and ", peer, " ended");
}

void RoomVChat::end(RoomContext& ctx) {
  const auto& req = static_cast<const MSG_KTV_ENDVCHAT_REQ&>(*ctx.frame.record);
  MSG_KTV_ENDVCHAT_RES res;
  res.id8 = ctx.userId;
  setSecondId(res.val16, res.val20, req.peerId);
  res.texts = req.texts;
  // The last test matters: peerOf gives 0 for a member without a partner, so a request naming peer
  // 0 would otherwise match.
  const bool running = req.ownId == ctx.userId && peerOf(ctx.roomId, ctx.userId) == req.peerId && req.peerId != 0;
  res.result = running ? result::kOk : result::kWrongType;
  ctx.conn->reply(ctx.frame, E_MSG_KTV_ENDVCHAT_RES, res.result, &res);
  // After the reply, so the sender has his answer before the notices of the end. stop finds the
  // partner itself.
  if (running) stop(ctx.roomId, ctx.userId, ctx.userId);
}

void RoomVChat::watch(RoomContext& ctx) {
  const auto& req = static_cast<const MSG_KTV_VCHATSTART_REQ&>(*ctx.frame.record);
  MSG_KTV_VCHATSTART_RES res;
  auto reply = [&](std::int32_t code) {
    res.result = code;
    ctx.conn->reply(ctx.frame, E_MSG_KTV_VCHATSTART_RES, code, &res);
  };
  // Only the top level watches, and only a side of a running one-on-one.
  if (m_server.memberRoomLevel(ctx.roomId, ctx.userId) < kPatrolLevel) return reply(result::kNoRight);
  const std::int64_t target = req.id16;
  if (!peerOf(ctx.roomId, target) || target == ctx.userId) return reply(kPeerAbsent);
  const std::uint32_t relayRoom = pairRoom(ctx.roomId);
  // Relies on ssrcFor giving the value that start published under; the right granted next is for
  // that one stream.
  const std::uint32_t ssrc = m_relay.ssrcFor(relayRoom, target);
  m_relay.allowWatch(relayRoom, ctx.userId, ssrc, true);
  // Lets stop withdraw the watcher when the one-on-one ends. A multimap, since one side may have
  // several watchers.
  m_watchers.emplace(std::make_pair(ctx.roomId, target), ctx.userId);
  reply(result::kOk);
  MSG_KTV_VCHATSTART_REQ note;
  // The target was found in a pair above, so his side exists and the lookup adds no entry.
  note.val0 = static_cast<std::uint32_t>(m_sides[{ctx.roomId, target}]);
  note.id8 = 0;  // a watch answer
  note.id16 = target;
  note.list24.push_back(sideElement(target, ssrc));
  // The watcher's own address, as the relay knows him by his own identity and not by the target's.
  note.addrs48.push_back(pairAddress(ctx.roomId, ctx.userId));
  ctx.conn->send(E_MSG_KTV_VCHATSTART_REQ, 0, 0, qncom_context_header::Client(), &note);
  logInfo("room ", ctx.roomId, ": user ", ctx.userId, " watches the one-on-one side of ", target);
}

std::unique_ptr<RoomVChat> registerRoomVChat(RoomServer& server, MediaRelay& relay, const std::string& relayAddress) {
  return std::make_unique<RoomVChat>(server, relay, relayAddress);
}

}  // namespace svc
