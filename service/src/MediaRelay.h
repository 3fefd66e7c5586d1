#pragma once
// The media relay: receives the sound and video of the members on a
// microphone over UDP (docs/media-protocol.md) and forwards each stream to
// the members watching it. The room server says who is in which room, who is
// on a microphone with which stream id, and who may watch a private
// microphone; the relay forwards nothing else. Runs on the service's I/O
// thread; every method must be called there.

#include "Log.h"
#include "MediaProtocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace svc {

class MediaRelay {
 public:
  using Guid = std::array<std::uint8_t, 16>;

  struct Stats {
    std::uint64_t received = 0;
    std::uint64_t published = 0;  // media packets of a member on a microphone
    std::uint64_t forwarded = 0;
    std::uint64_t malformed = 0;      // not a packet of the protocol
    std::uint64_t refused = 0;        // unknown guid, not a publisher, not allowed to watch
    std::uint64_t impairedDrops = 0;  // dropped on purpose (tests)
    std::uint64_t challenged = 0;     // from an address the socket has not proved yet
    std::uint64_t flooded = 0;        // dropped unread: its address sent past its share
  };

  // What one peer address may send: packets a second, and as many at once.
  // A client's sound and video are some tens to a few hundred packets a
  // second; all the members of a machine share its address.
  static constexpr double kPeerPacketsPerSecond = 5000;
  static constexpr double kPeerBurst = 5000;
  // Peer addresses followed at once.
  static constexpr std::size_t kMaxPeers = 65536;
  // Datagrams read with one system call, and the most read before other
  // work of the I/O thread gets its turn.
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kBatchesPerTurn = 16;
  // The receive buffer asked of the system, so that a burst waits in the
  // socket instead of being dropped by the kernel.
  static constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

  MediaRelay(boost::asio::io_context& io, const std::string& bind, std::uint16_t port);
  ~MediaRelay();

  std::uint16_t port() const;
  void stop();

  // A member's guid (random, the same until forgetMember). Sent to the member
  // in the media server address of the reschedule / reopen answers.
  Guid memberGuid(std::uint32_t roomId, std::int64_t userId);
  void forgetMember(std::uint32_t roomId, std::int64_t userId);
  // A stable stream id for a member of a room (never 0).
  std::uint32_t ssrcFor(std::uint32_t roomId, std::int64_t userId);

  // The member is on a microphone: only now may it publish, as stream ssrc.
  // Public microphones may be watched by every member of the room, private
  // ones only by members allowWatch names.
  void setPublisher(std::uint32_t roomId, std::int64_t userId, int channel, std::uint32_t ssrc, bool publicWatch);
  // Off the microphone: the streams end, and so do the consents to watch them.
  void clearPublisher(std::uint32_t roomId, std::int64_t userId);
  void allowWatch(std::uint32_t roomId, std::int64_t watcherId, std::uint32_t ssrc, bool allow);

  // Tests: drop dropShare of the media packets, and hold delayShare of them
  // back by delayMs.
  void setImpairment(double dropShare, int delayMs, double delayShare);
  const Stats& stats() const { return m_stats; }

 private:
  // A member sends from two sockets, one publishing and one watching, each
  // with its own address. An address is taken only once it answered a
  // challenge: a packet with a member's guid from a forged source moves
  // nothing.
  enum Role { kPublishing = 0, kWatching = 1 };
  struct Socket {
    boost::asio::ip::udp::endpoint endpoint;
    bool known = false;  // an address answered a challenge and no Bye followed
  };
  struct Member {
    std::uint32_t roomId = 0;
    std::int64_t userId = 0;
    std::array<Socket, 2> sockets;
  };
  struct Publisher {
    std::uint32_t roomId = 0;
    std::int64_t userId = 0;
    int channel = 0;
    bool publicWatch = true;
    std::set<Guid> subscribers;
  };
  using MemberKey = std::pair<std::uint32_t, std::int64_t>;

  // endGrants: the consents to watch the member's streams end with them.
  void removePublisher(std::uint32_t roomId, std::int64_t userId, bool endGrants);
  void receiveNext();
  // Reads until the socket is empty, a turn at a time.
  void drain();
  // One turn of reading; true when the turn ended with more perhaps waiting.
  bool readBatches();
  // False when the address has sent past its share (the packet is dropped
  // before anything else is done with it).
  bool withinShare(const boost::asio::ip::udp::endpoint& from, std::chrono::steady_clock::time_point now);
  void handle(std::uint8_t* data, std::size_t size);
  void ack(const boost::asio::ip::udp::endpoint& to, const Guid& guid, std::uint32_t status, std::uint32_t what,
           qnmedia::PacketType answered);
  bool mayWatch(const Member& watcher, std::uint32_t ssrc, const Publisher& pub) const;
  void sendTo(const boost::asio::ip::udp::endpoint& to, const std::uint8_t* data, std::size_t size, bool media);
  // The nonce a socket's new address must send back: bound to the guid, the
  // role, the address and the time (a minute at most), known only here.
  std::uint64_t challengeNonce(const Guid& guid, Role role, const boost::asio::ip::udp::endpoint& from,
                               std::uint64_t epoch) const;
  void challenge(const Guid& guid, Role role);
  bool answered(const qnmedia::Packet& packet, Role role) const;

  boost::asio::io_context& m_io;
  boost::asio::ip::udp::socket m_socket;
  boost::asio::ip::udp::endpoint m_sender;
  std::vector<std::array<std::uint8_t, 2048>> m_buffers;
  std::vector<sockaddr_storage> m_addresses;
  // Each peer address's tokens (packets it may still send) and when they
  // were last topped up.
  struct Share {
    double tokens = kPeerBurst;
    std::chrono::steady_clock::time_point at{};
  };
  std::map<std::array<std::uint8_t, 16>, Share> m_shares;
  std::chrono::steady_clock::time_point m_sharesSwept{};
  RateLimitedLog m_floodLog{kRepeatedLineInterval};
  std::map<Guid, Member> m_members;
  std::map<MemberKey, Guid> m_guids;
  std::map<MemberKey, std::uint32_t> m_ssrcs;
  std::map<std::uint32_t, Publisher> m_publishers;  // by ssrc
  std::set<std::pair<MemberKey, std::uint32_t>> m_watchGrants;
  std::mt19937_64 m_random;
  std::array<std::uint8_t, 16> m_challengeKey{};
  std::uint32_t m_nextSsrc = 1;
  double m_dropShare = 0, m_delayShare = 0;
  int m_delayMs = 0;
  Stats m_stats;
};

}  // namespace svc
