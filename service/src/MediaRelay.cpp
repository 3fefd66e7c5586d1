/*
 * Forwards live media datagrams over UDP from the member publishing a stream to the members of the
 * same room subscribed to it. The room side calls in to hand out guids, name publishers and grant
 * watching; clients then act through packets that carry their guid. A datagram goes from the
 * socket wait through batch reading and a per-address rate limit to the handler, which demands
 * proof of the sender's address before acting on it. The maps of guids, members, publishers and
 * grants are shared by both sides without a lock here, so the calls and the I/O handlers must not
 * run at the same time.
 */
#include "MediaRelay.h"

#include "Crypto.h"
#include "Log.h"
#include "MediaProtocol.h"

#include <boost/asio/post.hpp>

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace svc {

namespace asio = boost::asio;
using asio::ip::udp;
using qnmedia::PacketType;

// The socket is open and bound once the initialisers have run; a bad address or a port already
// taken throws from here. Port 0 lets the system choose, and port() then tells which it took.
MediaRelay::MediaRelay(asio::io_context& io, const std::string& bind, std::uint16_t port)
    : m_io(io),
      m_socket(io, udp::endpoint(asio::ip::make_address(bind), port)),
      m_buffers(kBatch),
      m_addresses(kBatch),
      m_random(std::random_device{}()) {
  // The key is drawn afresh for each relay object, so a challenge answer made for an earlier run
  // fails here and the client has to prove its address again.
  const Bytes key = randomBytes(m_challengeKey.size());
  std::copy_n(key.begin(), std::min(key.size(), m_challengeKey.size()), m_challengeKey.begin());
  // A large receive buffer: past the system's cap when the process may (it
  // then needs no change of the system's settings), else up to the cap.
  const int fd = m_socket.native_handle();
  const int wanted = kReceiveBufferBytes;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
  // The size is read back because the system may grant less than was asked. Linux also reports
  // double the value it was set to, to count its own bookkeeping, so the logged number can exceed
  // the wanted one.
  int granted = 0;
  socklen_t length = sizeof granted;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &length);
  logInfo("media relay: receive buffer ", granted, " bytes");
  receiveNext();
}

MediaRelay::~MediaRelay() { stop(); }

std::uint16_t MediaRelay::port() const {
  boost::system::error_code ec;
  auto ep = m_socket.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

// Closing ends the receive loop: the pending wait completes as aborted, while a posted drain or a
// delayed send finds the socket closed and returns. A second call, such as the destructor's after
// an explicit stop, does no harm.
void MediaRelay::stop() {
  boost::system::error_code ignored;
  m_socket.close(ignored);
}

// The guid stays the same for a room and user until forgetMember. m_guids and m_members map the
// same pair in opposite directions, so an entry must be added to or removed from both together.
MediaRelay::Guid MediaRelay::memberGuid(std::uint32_t roomId, std::int64_t userId) {
  const MemberKey key{roomId, userId};
  auto it = m_guids.find(key);
  if (it != m_guids.end()) return it->second;
  Guid guid;
  // One random draw fills eight bytes, low byte first, so the guid's size must be a multiple of 8.
  // The draw is repeated if another member already holds the result.
  do {
    for (size_t i = 0; i < guid.size(); i += 8) {
      const std::uint64_t r = m_random();
      for (size_t j = 0; j < 8; ++j) guid[i + j] = std::uint8_t(r >> (8 * j));
    }
  } while (m_members.count(guid));
  m_members[guid] = Member{roomId, userId, {}};
  m_guids[key] = guid;
  return guid;
}

// The member's own stream goes first, with the consents others held for it; then his
// subscriptions, and last the consents he held himself. His stream number in m_ssrcs stays, so he
// gets the same one if he returns.
void MediaRelay::forgetMember(std::uint32_t roomId, std::int64_t userId) {
  const MemberKey key{roomId, userId};
  clearPublisher(roomId, userId);
  auto it = m_guids.find(key);
  if (it == m_guids.end()) return;
  // This needs the guid, so it must run before the m_guids entry that holds it is erased.
  for (auto& [ssrc, pub] : m_publishers) pub.subscribers.erase(it->second);
  m_members.erase(it->second);
  m_guids.erase(it);
  for (auto g = m_watchGrants.begin(); g != m_watchGrants.end();) {
    g = g->first == key ? m_watchGrants.erase(g) : std::next(g);
  }
}

// The 0 is a placeholder, replaced at once when the pair is new. Later calls find the stored
// number and do not use up another.
std::uint32_t MediaRelay::ssrcFor(std::uint32_t roomId, std::int64_t userId) {
  auto [it, inserted] = m_ssrcs.emplace(MemberKey{roomId, userId}, 0);
  if (inserted) it->second = m_nextSsrc++;
  return it->second;
}

// Makes this the member's one stream: any other he had in the room is removed, which the lookup
// for Media packets relies on. Id 0 is turned away because that lookup uses 0 for "no stream".
void MediaRelay::setPublisher(std::uint32_t roomId, std::int64_t userId, int channel, std::uint32_t ssrc,
                              bool publicWatch) {
  if (ssrc == 0) return;
  // Watchers of the stream stay subscribed when the room server states it again.
  std::set<Guid> keep;
  if (auto old = m_publishers.find(ssrc); old != m_publishers.end() && old->second.roomId == roomId)
    keep = old->second.subscribers;
  // The watchers were copied above because this erases the set that holds them. Passing false
  // keeps the consents, so a stream stated again does not make its watchers ask anew.
  removePublisher(roomId, userId, false);
  // Also takes the id from another user or room that still held it.
  m_publishers.erase(ssrc);
  Publisher& pub = m_publishers[ssrc];
  pub = Publisher{roomId, userId, channel, publicWatch, {}};
  // Kept watchers are checked against the new terms: when a public stream is stated again as
  // private, those without a grant drop out here.
  for (const Guid& g : keep) {
    auto m = m_members.find(g);
    if (m != m_members.end() && mayWatch(m->second, ssrc, pub)) pub.subscribers.insert(g);
  }
  logInfo("media relay: room ", roomId, " user ", userId, " publishes stream ", ssrc, " on channel ", channel);
}

void MediaRelay::clearPublisher(std::uint32_t roomId, std::int64_t userId) { removePublisher(roomId, userId, true); }

void MediaRelay::removePublisher(std::uint32_t roomId, std::int64_t userId, bool endGrants) {
  for (auto it = m_publishers.begin(); it != m_publishers.end();) {
    if (it->second.roomId == roomId && it->second.userId == userId) {
      logInfo("media relay: stream ", it->first, " ended");
      // Consent to watch a private microphone lasts while its owner stays on
      // it: taking a microphone again asks again.
      if (endGrants) std::erase_if(m_watchGrants, [&](const auto& grant) { return grant.second == it->first; });
      it = m_publishers.erase(it);
    } else {
      ++it;
    }
  }
}

// A grant may come before the stream exists or the watcher has a guid; it is simply stored, and
// the watcher must still send Subscribe. Withdrawing it also ends a running subscription, except
// on a public stream, which needs no grant.
void MediaRelay::allowWatch(std::uint32_t roomId, std::int64_t watcherId, std::uint32_t ssrc, bool allow) {
  const auto grant = std::make_pair(MemberKey{roomId, watcherId}, ssrc);
  if (allow) {
    m_watchGrants.insert(grant);
    return;
  }
  m_watchGrants.erase(grant);
  auto pub = m_publishers.find(ssrc);
  auto g = m_guids.find(MemberKey{roomId, watcherId});
  if (pub != m_publishers.end() && g != m_guids.end() && !pub->second.publicWatch)
    pub->second.subscribers.erase(g->second);
}

// Shares are fractions from 0 to 1, and they apply to forwarded media, not to acks, challenges or
// key requests.
void MediaRelay::setImpairment(double dropShare, int delayMs, double delayShare) {
  m_dropShare = dropShare;
  m_delayMs = delayMs;
  m_delayShare = delayShare;
}

// Asked on Subscribe, when a stream is stated again and for each forwarded packet, so a change of
// grant counts from the next packet on.
bool MediaRelay::mayWatch(const Member& watcher, std::uint32_t ssrc, const Publisher& pub) const {
  if (watcher.roomId != pub.roomId) return false;
  if (watcher.userId == pub.userId) return false;  // nobody receives their own stream back
  return pub.publicWatch || m_watchGrants.count({MemberKey{watcher.roomId, watcher.userId}, ssrc}) > 0;
}

// The wait reports that data is there without reading it, and it fires once, so each path that
// goes on must arm it again. An abort or a closed socket ends the chain.
void MediaRelay::receiveNext() {
  m_socket.async_wait(udp::socket::wait_read, [this](const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted || !m_socket.is_open()) return;
    if (ec) {
      receiveNext();
      return;
    }
    drain();
  });
}

// Either arms one wait or posts one further turn, not both, so a single receive chain runs at a
// time.
void MediaRelay::drain() {
  if (!readBatches()) {
    receiveNext();  // the socket is empty: wait for the next datagram
    return;
  }
  // More may be waiting: read on after the I/O thread's other work.
  asio::post(m_io, [this] {
    if (m_socket.is_open()) drain();
  });
}

// Returns true when the turn's batches were all full and more may be waiting, false when the
// socket ran dry or was closed. The limit per turn keeps a flood from holding up timers and other
// handlers.
bool MediaRelay::readBatches() {
  std::array<mmsghdr, kBatch> messages{};
  std::array<iovec, kBatch> vectors{};
  for (std::size_t batch = 0; batch < kBatchesPerTurn && m_socket.is_open(); ++batch) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      vectors[i] = {m_buffers[i].data(), m_buffers[i].size()};
      // The headers are rebuilt for each batch because recvmmsg writes into them: a name length
      // left from a short IPv4 address would cut off a longer one in the next batch.
      messages[i].msg_hdr = {};
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
      messages[i].msg_hdr.msg_name = &m_addresses[i];
      messages[i].msg_hdr.msg_namelen = sizeof m_addresses[i];
    }
    const int got = ::recvmmsg(m_socket.native_handle(), messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    if (got <= 0) return false;  // nothing waiting (or an error the next wait reports)
    const auto now = std::chrono::steady_clock::now();
    for (int i = 0; i < got; ++i) {
      const socklen_t nameLength = messages[std::size_t(i)].msg_hdr.msg_namelen;
      if (nameLength > m_sender.capacity()) continue;
      // The raw address goes into m_sender, which the handler and the challenge methods read as
      // the current packet's source. It must therefore be set before handle() and stay unchanged
      // until that returns.
      std::memcpy(m_sender.data(), &m_addresses[std::size_t(i)], nameLength);
      m_sender.resize(nameLength);
      if (!withinShare(m_sender, now)) continue;
      handle(m_buffers[std::size_t(i)].data(), messages[std::size_t(i)].msg_len);
    }
    // A batch that is not full means the queue was emptied, which spares one more system call to
    // find that out.
    if (std::size_t(got) < kBatch) return false;
  }
  return true;
}

// A token bucket per IP address: a packet costs one token, and tokens return with time up to the
// burst size. The port is left out, so clients behind one address share a bucket.
bool MediaRelay::withinShare(const udp::endpoint& from, std::chrono::steady_clock::time_point now) {
  // An IPv4 address fills the first four bytes and leaves the rest zero, so both families fit one
  // key type.
  std::array<std::uint8_t, 16> key{};
  const auto address = from.address();
  if (address.is_v4()) {
    const auto v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), key.begin());
  } else {
    key = address.to_v6().to_bytes();
  }
  // Addresses quiet for a while have their whole share again: forgotten.
  if (now - m_sharesSwept > std::chrono::seconds(2)) {
    std::erase_if(m_shares, [&](const auto& entry) { return now - entry.second.at > std::chrono::seconds(2); });
    m_sharesSwept = now;
  }
  auto it = m_shares.find(key);
  const bool fresh = it == m_shares.end();
  if (fresh) {
    // Forged sources can name any number of addresses: past this many the
    // new ones are not followed (nor limited), so memory stays bounded.
    if (m_shares.size() >= kMaxPeers) return true;
    it = m_shares.emplace(key, Share{}).first;
  }
  Share& share = it->second;
  if (!fresh) {
    const double seconds = std::chrono::duration<double>(now - share.at).count();
    share.tokens = std::min(kPeerBurst, share.tokens + seconds * kPeerPacketsPerSecond);
  }
  // Set for refused packets too, since the time up to now is already turned into tokens. With 0.4
  // tokens a packet is dropped; if 0.7 more accrue before the next, that one passes and leaves
  // 0.1.
  share.at = now;
  if (share.tokens >= 1) {
    share.tokens -= 1;
    return true;
  }
  ++m_stats.flooded;
  m_floodLog.write(LogLevel::Warn, "media relay: packets from ", address.to_string(), " dropped: more than ",
                   std::uint64_t(kPeerPacketsPerSecond), " a second");
  return false;
}

// The flags name the packet type being answered, the first value holds the status and the second
// the stream id, or 0 when no stream is concerned.
void MediaRelay::ack(const udp::endpoint& to, const Guid& guid, std::uint32_t status, std::uint32_t what,
                     qnmedia::PacketType answered) {
  qnmedia::Packet p;
  p.type = PacketType::Ack;
  p.flags = std::uint8_t(answered);
  p.guid = guid;
  p.value = status;
  p.value2 = what;
  const auto bytes = qnmedia::BuildPacket(p);
  sendTo(to, bytes.data(), bytes.size(), false);
}

void MediaRelay::sendTo(const udp::endpoint& to, const std::uint8_t* data, std::size_t size, bool media) {
  if (media && (m_dropShare > 0 || m_delayShare > 0)) {
    std::uniform_real_distribution<double> share(0.0, 1.0);
    if (share(m_random) < m_dropShare) {
      ++m_stats.impairedDrops;
      return;
    }
    // Drawn for packets that survived the drop: with a drop share of 0.1 and a delay share of 0.5,
    // about 10% are lost and 45% come late, possibly behind packets sent after them.
    if (m_delayMs > 0 && share(m_random) < m_delayShare) {
      // The bytes are copied because they lie in a receive buffer that later datagrams overwrite
      // before the timer fires. The handler holds the timer too, which would otherwise be
      // destroyed, and so cancelled, on return.
      auto copy = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
      auto timer = std::make_shared<asio::steady_timer>(m_io, std::chrono::milliseconds(m_delayMs));
      timer->async_wait([this, timer, copy, to](const boost::system::error_code& ec) {
        if (ec || !m_socket.is_open()) return;
        boost::system::error_code ignored;
        m_socket.send_to(asio::buffer(*copy), to, 0, ignored);
      });
      return;
    }
  }
  boost::system::error_code ignored;  // a full or refusing peer loses the datagram, as UDP does
  m_socket.send_to(asio::buffer(data, size), to, 0, ignored);
}

namespace {

// Which of a member's sockets a packet comes from; false for a control
// packet that names neither.
bool roleOf(const qnmedia::Packet& p, int* role) {
  // The result becomes a Role and the index into a member's sockets, so 0 must stay the publishing
  // socket and 1 the watching one.
  switch (p.type) {
    case PacketType::Media:
      *role = 0;
      return true;
    case PacketType::Subscribe:
    case PacketType::Unsubscribe:
    case PacketType::KeyRequest:
      *role = 1;
      return true;
    default:
      if (p.flags != qnmedia::kRolePublisher && p.flags != qnmedia::kRoleSubscriber) return false;
      *role = p.flags == qnmedia::kRolePublisher ? 0 : 1;
      return true;
  }
}

std::uint64_t challengeEpoch() {
  using namespace std::chrono;
  // Numbers the 30-second windows of the steady clock, which changes of the system time do not
  // move: second 119 lies in window 3, second 120 in window 4.
  return std::uint64_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count() / 30);
}

}  // namespace

// The nonce is computed from the key, guid, role, window and source address, so nothing is stored
// per challenge and forged sources cost no memory. The answer is checked by computing it again.
std::uint64_t MediaRelay::challengeNonce(const Guid& guid, Role role, const udp::endpoint& from,
                                         std::uint64_t epoch) const {
  std::string text(reinterpret_cast<const char*>(m_challengeKey.data()), m_challengeKey.size());
  text.append(reinterpret_cast<const char*>(guid.data()), guid.size());
  text.push_back(char(role));
  for (int i = 0; i < 8; ++i) text.push_back(char(epoch >> (8 * i)));
  text += from.address().to_string();
  text.push_back(char(from.port() >> 8));
  text.push_back(char(from.port()));
  const auto digest = md5(text);
  std::uint64_t nonce = 0;
  for (int i = 0; i < 8; ++i) nonce = nonce << 8 | digest[size_t(i)];
  return nonce;
}

void MediaRelay::challenge(const Guid& guid, Role role) {
  ++m_stats.challenged;
  const std::uint64_t nonce = challengeNonce(guid, role, m_sender, challengeEpoch());
  qnmedia::Packet p;
  p.type = PacketType::Challenge;
  p.flags = role == kPublishing ? qnmedia::kRolePublisher : qnmedia::kRoleSubscriber;
  p.guid = guid;
  // The high half goes in the first value and the low half in the second; answered() joins them in
  // the same order.
  p.value = std::uint32_t(nonce >> 32);
  p.value2 = std::uint32_t(nonce);
  const auto bytes = qnmedia::BuildPacket(p);
  sendTo(m_sender, bytes.data(), bytes.size(), false);
}

bool MediaRelay::answered(const qnmedia::Packet& packet, Role role) const {
  // An answer is good for the rest of its window and all of the next: a challenge from second 90
  // works until second 150, one from second 119 for just 31 seconds. The epoch check below keeps 0
  // - 1 from wrapping round.
  const std::uint64_t got = std::uint64_t(packet.value) << 32 | packet.value2;
  const std::uint64_t epoch = challengeEpoch();
  // A challenge sent just before the epoch turned is still good.
  return got == challengeNonce(packet.guid, role, m_sender, epoch) ||
         (epoch > 0 && got == challengeNonce(packet.guid, role, m_sender, epoch - 1));
}

// The checks run in a fixed order: a well-formed packet with a role, a known guid, a proved
// address, then the request itself. The data is writable because a media packet gets its stream id
// stamped in place.
void MediaRelay::handle(std::uint8_t* data, std::size_t size) {
  ++m_stats.received;
  qnmedia::ParseError error;
  auto packet = qnmedia::ParsePacket(data, size, &error);
  int roleIndex = 0;
  if (!packet || !roleOf(*packet, &roleIndex)) {
    ++m_stats.malformed;
    return;
  }
  const Role role = Role(roleIndex);
  auto mit = m_members.find(packet->guid);
  if (mit == m_members.end()) {
    ++m_stats.refused;
    // Hello and keep-alive get an answer, so a client with a stale guid learns it.
    if (packet->type == PacketType::Hello || packet->type == PacketType::KeepAlive)
      ack(m_sender, packet->guid, qnmedia::kAckUnknownGuid, 0, packet->type);
    return;
  }
  Member& member = mit->second;
  Socket& socket = member.sockets[role];

  // Must come before the address check below, or an answer from a new address would just draw
  // another challenge. A wrong answer leaves the address proved earlier in force.
  if (packet->type == PacketType::Challenge) {
    if (!answered(*packet, role)) {
      ++m_stats.refused;
      return;
    }
    if (!socket.known || socket.endpoint != m_sender)
      logDebug("media relay: room ", member.roomId, " user ", member.userId,
               role == kPublishing ? " publishes" : " watches", " from a new address");
    // The new address replaces the old one for this role alone; the member's other socket keeps
    // its own.
    socket.endpoint = m_sender;
    socket.known = true;
    ack(m_sender, packet->guid, qnmedia::kAckOk, 0, packet->type);
    return;
  }
  // The packet that draws a challenge is dropped, not held back, so the client has to send it
  // again once its address is proved.
  if (!socket.known || socket.endpoint != m_sender) {
    // Not the socket's proved address: nothing is done for it until the
    // address answers (a forged source never sees the challenge).
    challenge(packet->guid, role);
    return;
  }

  switch (packet->type) {
    case PacketType::Hello:
    case PacketType::KeepAlive:
      ack(m_sender, packet->guid, qnmedia::kAckOk, 0, packet->type);
      return;
    case PacketType::Bye:
      // Only the watching socket's Bye ends the member's subscriptions.
      if (role == kWatching)
        for (auto& [ssrc, pub] : m_publishers) pub.subscribers.erase(packet->guid);
      // The next packet from this socket has to prove its address again. A publisher's Bye leaves
      // the stream listed, since setPublisher and clearPublisher decide that.
      socket.known = false;
      return;
    // Subscribing twice changes nothing, as the subscribers are a set. The ack carries the stream
    // id, so a client asking for several streams can tell the answers apart.
    case PacketType::Subscribe: {
      auto pub = m_publishers.find(packet->value);
      std::uint32_t status = qnmedia::kAckOk;
      if (pub == m_publishers.end())
        status = qnmedia::kAckNoStream;
      else if (!mayWatch(member, packet->value, pub->second))
        status = qnmedia::kAckNotAllowed;
      else
        pub->second.subscribers.insert(packet->guid);
      if (status != qnmedia::kAckOk) ++m_stats.refused;
      ack(m_sender, packet->guid, status, packet->value, packet->type);
      return;
    }
    case PacketType::Unsubscribe: {
      auto pub = m_publishers.find(packet->value);
      if (pub != m_publishers.end()) pub->second.subscribers.erase(packet->guid);
      return;
    }
    // Passes a subscriber's request on to the stream's publisher, found by way of the publisher's
    // guid and proved publishing address. If he has none yet, the request is dropped and the
    // watcher hears nothing.
    case PacketType::KeyRequest: {
      auto pub = m_publishers.find(packet->value);
      if (pub == m_publishers.end() || !pub->second.subscribers.count(packet->guid)) {
        ++m_stats.refused;
        return;
      }
      auto pg = m_guids.find(MemberKey{pub->second.roomId, pub->second.userId});
      if (pg == m_guids.end()) return;
      auto pm = m_members.find(pg->second);
      if (pm == m_members.end()) return;
      const Socket& publishing = pm->second.sockets[kPublishing];
      if (!publishing.known) return;
      // The publisher gets its own guid back, never the watcher's.
      qnmedia::Packet request;
      request.type = PacketType::KeyRequest;
      request.guid = pg->second;
      request.value = packet->value;
      const auto bytes = qnmedia::BuildPacket(request);
      sendTo(publishing.endpoint, bytes.data(), bytes.size(), false);
      return;
    }
    case PacketType::Media: {
      // Only the member the room server put on a microphone publishes, and
      // only under its own stream id: the stamp overrides what it sent.
      std::uint32_t ssrc = 0;
      for (auto& [id, pub] : m_publishers) {
        if (pub.roomId == member.roomId && pub.userId == member.userId) {
          ssrc = id;
          break;
        }
      }
      if (ssrc == 0) {
        ++m_stats.refused;
        return;
      }
      ++m_stats.published;
      // Stamped once before the loop, so all watchers are sent the same buffer without a copy for
      // each.
      qnmedia::StampSsrc(data, size, ssrc);
      const Publisher& pub = m_publishers[ssrc];
      for (const Guid& g : pub.subscribers) {
        auto sub = m_members.find(g);
        if (sub == m_members.end()) continue;
        const Socket& watching = sub->second.sockets[kWatching];
        // A subscription alone is not enough: the watcher's socket may not be proved, and his
        // right to watch is checked again for this packet.
        if (!watching.known || !mayWatch(sub->second, ssrc, pub)) continue;
        sendTo(watching.endpoint, data, size, true);
        // Counts packets handed to sendTo, including those the impairment drops or the system
        // fails to send.
        ++m_stats.forwarded;
      }
      return;
    }
    case PacketType::Ack:
    case PacketType::Challenge:
      ++m_stats.refused;  // only the relay sends acks
      return;
  }
}

}  // namespace svc
