// Red packets in a room, over the room's members-only pages (the /roomweb/
// guard asks for a known session):
// - "/roomweb/redpacket/send?roomidx=<room>&sessionId=<hex>&coins=<n>&count=<k>"
//   (the send page's form): a registered member in that room puts n coins
//   (taken from his account at once) into a packet of k shares; the room
//   hears of it ("redpack", place 1, a line with the "?redpack=<id>&" link);
// - "/roomweb/redpacket/get?ppGUID=<id>&sessionId=<hex>" (the page the link
//   opens): a registered member of the packet's room takes one share, once;
//   the last share takes what is left;
// - "/roomweb/redpacket/list?roomidx=<room>&sessionId=<hex>" (the room's red
//   packet page): the packets of that room with shares left, each with the
//   address of the page that takes one.
// The sender's and the taker's balances follow ("uown"). Packets last while
// the service runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace svc {

class HttpServer;
class RoomServer;
class SessionRegistry;
class Store;

inline constexpr int kMaxRedPacketShares = 100;
inline constexpr std::int64_t kMaxRedPacketCoins = 1000000;

class RoomRedPackets {
 public:
  RoomRedPackets(std::vector<RoomServer*> servers, Store& store, SessionRegistry& sessions)
      : m_servers(std::move(servers)), m_store(store), m_sessions(sessions) {}

  // The pages' answers (HTML fragments) for a request target.
  std::string send(const std::string& target);
  std::string take(const std::string& target);
  std::string list(const std::string& target);

 private:
  struct Packet {
    int roomId = 0;
    std::int64_t sender = 0;
    std::int64_t coinsLeft = 0;
    int sharesLeft = 0;
    std::set<std::int64_t> takers;
  };
  // The server of the room where the user is, or null.
  RoomServer* roomOf(int roomId, std::int64_t userId) const;

  std::vector<RoomServer*> m_servers;
  Store& m_store;
  SessionRegistry& m_sessions;
  std::mutex m_lock;
  std::map<std::string, Packet> m_packets;
};

std::shared_ptr<RoomRedPackets> registerRoomRedPackets(HttpServer& http, std::vector<RoomServer*> servers, Store& store,
                                                       SessionRegistry& sessions);

}  // namespace svc
