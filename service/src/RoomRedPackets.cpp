/*
 * Lets a member give away coins as a red packet that others in the room take share by share.
 * Sending charges the coins, stores the packet under a random id and broadcasts a link with that
 * id; taking finds the packet by the id, works out one share and credits it. Listing shows a
 * room's packets that still have shares. The packets are in memory under m_lock, while the coins
 * move through the store. The methods return short pieces of markup, refusals included.
 */
#include "RoomRedPackets.h"

#include <optional>

#include "Crypto.h"
#include "HttpServer.h"
#include "Log.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

namespace svc {

namespace {

std::string queryOf(const std::string& target) {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::string answer(const std::string& text) { return "<p id=\"answer\">" + text + "</p>"; }

// A nickname inside the notice's markup: nothing that would end an item of
// the notice or open markup.
std::string plainNick(const std::string& nick) {
  // Filters what noticeItemText leaves, so a nick like a<b> comes out as ab.
  std::string out;
  for (char c : noticeItemText(nick))
    if (c != '<' && c != '>' && c != '&' && c != '"' && c != '\'') out.push_back(c);
  return out;
}

}  // namespace

// Serves as the membership test too: null means no server has this user in that room.
RoomServer* RoomRedPackets::roomOf(int roomId, std::int64_t userId) const {
  for (RoomServer* server : m_servers)
    if (server->memberOf(roomId, userId)) return server;
  return nullptr;
}

std::string RoomRedPackets::send(const std::string& target) {
  const std::string query = queryOf(target);
  const SignedIn* session = m_sessions.findHex(queryValue(query, "sessionId"));
  if (!session || session->guest) return answer("红包功能需要注册后才能使用！");
  const auto roomId = wholeNumber(queryValue(query, "roomidx"));
  const auto coins = wholeNumber(queryValue(query, "coins"));
  const auto shares = wholeNumber(queryValue(query, "count"));
  // Since the coins are at least as many as the shares, a share is worth one coin or more. Missing
  // or unreadable numbers are refused here as well.
  if (!shares || *shares < 1 || *shares > kMaxRedPacketShares || !coins || *coins < *shares ||
      *coins > kMaxRedPacketCoins)
    return answer("金额或个数不对：每个红包至少 1 金币，最多 " + std::to_string(kMaxRedPacketShares) + " 个。");
  // The range is tested before the cast to int, as a larger number would not survive the
  // narrowing.
  RoomServer* server =
      roomId && *roomId > 0 && *roomId < (1LL << 31) ? roomOf(static_cast<int>(*roomId), session->userId) : nullptr;
  if (!server) return answer("请先进入房间再发红包。");
  // The last step that can refuse. The packet is created after the coins are gone, so it is backed
  // by coins already paid.
  if (!m_store.spendCoins(session->userId, *coins)) return answer("金币不足。");
  const std::string id = randomToken(16);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Stored before the broadcast below, so the link works as soon as the room sees it.
    m_packets[id] = Packet{static_cast<int>(*roomId), session->userId, *coins, static_cast<int>(*shares), {}};
  }
  sendOwnBalance(m_servers, m_store, session->userId);
  const auto account = m_store.findAccount(session->userId);
  const std::string line = "<font color=\"#ff0000\">[红包] " + plainNick(account ? account->nickname : "") +
                           " 发了一个红包，共 " + std::to_string(*shares) + " 份 <a href=\"?redpack=" + id +
                           "&\">抢红包</a></font>";
  server->broadcastToRoom(static_cast<int>(*roomId), E_MSG_KTV_CHANGE_NOTIFY,
                          changeNotice(u"redpack", "place=1;msg=" + line));
  logInfo("room ", *roomId, ": user ", session->userId, " sent a red packet of ", *coins, " coins in ", *shares,
          " shares");
  return answer("红包已发出，房间里的人都能看到。");
}

std::string RoomRedPackets::take(const std::string& target) {
  const std::string query = queryOf(target);
  const SignedIn* session = m_sessions.findHex(queryValue(query, "sessionId"));
  if (!session || session->guest) return answer("红包功能需要注册后才能使用！");
  std::int64_t share = 0;
  {
    // Held from the lookup to the booking, so two members asking at once cannot both get the last
    // share, nor one member two shares.
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_packets.find(queryValue(query, "ppGUID"));
    if (it == m_packets.end()) return answer("这个红包不存在。");
    Packet& packet = it->second;
    if (!roomOf(packet.roomId, session->userId)) return answer("只有房间里的人才能抢这个红包。");
    // Comes before the sold-out test, so a member who already has a share is told that even when
    // the packet is empty.
    if (packet.takers.count(session->userId)) return answer("您已经抢过这个红包了。");
    if (packet.sharesLeft == 0) return answer("红包已抢完。");
    // Rounds down and gives the last taker the rest, so the whole sum is paid out: 10 coins in 3
    // shares give 3, 3 and 4.
    share = packet.sharesLeft == 1 ? packet.coinsLeft : packet.coinsLeft / packet.sharesLeft;
    packet.coinsLeft -= share;
    // A packet at 0 shares remains in the map, so late takers hear that it is sold out and not
    // that it is unknown.
    --packet.sharesLeft;
    packet.takers.insert(session->userId);
  }
  // The share is already booked out of the packet, so crediting needs no lock.
  m_store.creditCoins(session->userId, share);
  sendOwnBalance(m_servers, m_store, session->userId);
  logInfo("user ", session->userId, " took ", share, " coins of a red packet");
  return answer("恭喜，您抢到了 <b id=\"coins\">" + std::to_string(share) + "</b> 金币！");
}

std::string RoomRedPackets::list(const std::string& target) {
  const std::string query = queryOf(target);
  const std::string key = queryValue(query, "sessionId");
  const SignedIn* session = m_sessions.findHex(key);
  if (!session || session->guest) return answer("红包功能需要注册后才能使用！");
  const auto roomId = wholeNumber(queryValue(query, "roomidx"));
  std::string rows;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [id, packet] : m_packets) {
      // A missing or unreadable room number skips each packet and ends in the answer for an empty
      // list.
      if (!roomId || packet.roomId != *roomId || packet.sharesLeft == 0) continue;
      const auto sender = m_store.findAccount(packet.sender);
      // The id is letters and digits, the session key hex digits.
      rows += "<li>" + htmlEscaped(sender ? sender->nickname : std::string()) + " 的红包，还剩 " +
              std::to_string(packet.sharesLeft) + " 份 <a class=\"take\" href=\"getredpacket.html?ppGUID=" + id +
              "&amp;roomidx=" + std::to_string(packet.roomId) + "&amp;sessionId=" + htmlEscaped(key) +
              "\">抢红包</a></li>";
    }
  }
  if (rows.empty()) return answer("房间里暂时没有可抢的红包。");
  return "<ul id=\"packets\">" + rows + "</ul>";
}

std::shared_ptr<RoomRedPackets> registerRoomRedPackets(HttpServer& http, std::vector<RoomServer*> servers, Store& store,
                                                       SessionRegistry& sessions) {
  auto packets = std::make_shared<RoomRedPackets>(std::move(servers), store, sessions);
  // The page handlers hold shared ownership, so the packets stay alive as long as the web server
  // keeps the pages.
  http.setQueryPage("/roomweb/redpacket/send", [packets](const std::string& target) { return packets->send(target); });
  http.setQueryPage("/roomweb/redpacket/get", [packets](const std::string& target) { return packets->take(target); });
  http.setQueryPage("/roomweb/redpacket/list", [packets](const std::string& target) { return packets->list(target); });
  return packets;
}

}  // namespace svc
