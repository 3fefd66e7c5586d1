// Gifts on the room servers. The sender is the connection's own member,
// whatever the record claims; counts, prices and totals are 64-bit; a count
// above the cap or a cost above the balance is refused whatever the client
// computed; the balance changes in one store transaction per send. Shell
// gifts move the sender's own shells; big sends are told to the whole site.
#include "RoomGifts.h"

#include "RoomGiftShows.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "Log.h"
#include "LoginServer.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Text.h"

#include <ctime>

namespace svc {

namespace {

constexpr std::int32_t kSelfSendRefused = static_cast<std::int32_t>(0x8001001A);
constexpr std::int32_t kNoCoins = static_cast<std::int32_t>(0x800A000C);
// A notice carries at most this many gifts of a send.
constexpr std::int64_t kNoticeChunk = 200;
// Sends from this cost on win a lottery draw and a treasure box.
constexpr std::int64_t kAwardCost = 10000;
// The bag's treasure box (category 99, item 1).
constexpr int kBagBox = 99;
constexpr std::int64_t kBagBoxId = 1;

std::int64_t giftNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t number(const std::string& text) {
  try {
    return text.empty() ? 0 : std::stoll(text);
  } catch (...) {
    return 0;
  }
}

void sendNotice(RoomServer& server, int roomId, std::int64_t userId, const std::string& key, const std::string& value) {
  MSG_KTV_CHANGE_NOTIFY notice;
  notice.key = utf16(key);
  notice.userId = userId;
  notice.value = utf16(value);
  server.sendToUser(roomId, userId, E_MSG_KTV_CHANGE_NOTIFY, notice);
}

// Sends from this cost on are told to every room of the site: the big-gift
// broadcast ("mjor" named "bigavatar": the site-wide line and the banner),
// and from the smaller one on the site-wide line alone ("checkavatar").
// Gifts to everybody and to the room make no line of their own notices: the
// clients show them through "bigavatar" (the lines from the sender to every
// member, the room's strip line), so their room hears of every one of them.
constexpr std::int64_t kBigGiftCost = 10000;
constexpr std::int64_t kSiteLineCost = 5000;

void announceBigGift(const std::vector<RoomServer*>& servers, Store& store, RoomContext& ctx, const IE_PROP& in,
                     std::int64_t target, std::int64_t count, std::int64_t cost, bool toRoom) {
  const char* siteName = cost >= kBigGiftCost ? "bigavatar" : cost >= kSiteLineCost ? "checkavatar" : nullptr;
  const char* ownRoomName = toRoom ? "bigavatar" : siteName;
  if (!ownRoomName) return;
  const auto sender = store.findAccount(ctx.userId);
  const auto room = store.findRoom(ctx.roomId);
  const std::string roomName = room ? room->name : std::string();
  // A gift to the room is given to the room: it stands as the receiver.
  std::string receiverName;
  if (toRoom) {
    receiverName = roomName;
  } else if (const auto receiver = store.findAccount(target)) {
    receiverName = receiver->nickname;
  }
  std::string words;
  if (!in.words.empty()) words = utf8(in.words);
  auto note = [&](const char* name) {
    MSG_KTV_CHANGE_NOTIFY n;
    n.key = u"mjor";
    n.value = utf16(std::string("name=") + name + ";srcuid=" + std::to_string(ctx.userId) +
                    ";srcnick=" + noticeItemText(sender ? sender->nickname : std::string()) +
                    ";detuid=" + std::to_string(target) + ";detnick=" + noticeItemText(receiverName) +
                    ";avataridx=" + std::to_string(in.prop_id) + ";avatarnum=" + std::to_string(count) +
                    ";time=" + std::to_string(giftNow()) + ";text=" + noticeItemText(clip(words, 120)) +
                    ";srcplat=;detplat=;roomid=" + std::to_string(ctx.roomId) +
                    ";roomname=" + noticeItemText(roomName) + ";type=;");
    return n;
  };
  const MSG_KTV_CHANGE_NOTIFY own = note(ownRoomName);
  ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_CHANGE_NOTIFY, own);
  if (siteName) {
    const MSG_KTV_CHANGE_NOTIFY site = note(siteName);
    for (RoomServer* server : servers)
      for (int roomId : server->chatHost().rooms())
        if (server != &ctx.server || roomId != ctx.roomId)
          server->broadcastToRoom(roomId, E_MSG_KTV_CHANGE_NOTIFY, site);
  }
  logInfo("room ", ctx.roomId, ": ", ownRoomName, " of ", count, " x gift ", in.prop_id,
          siteName ? " told to the site" : " told to the room");
}

void serveProp(RoomContext& ctx, Store& store, const GiftPrices& prices, const std::vector<RoomServer*>& servers,
               LuckyDraw& lucky) {
  const auto& req = static_cast<const MSG_KTV_PROP_REQ&>(*ctx.frame.record);
  const IE_PROP& in = req.ie_prop;
  auto refuse = [&](std::int32_t code, const char* why) {
    logInfo("room ", ctx.roomId, ": gift ", in.prop_id, " from ", ctx.userId, " refused: ", why);
    MSG_KTV_PROP_RES res;
    res.result = code;
    ctx.conn->reply(ctx.frame, E_MSG_KTV_PROP_RES, code, &res);
  };
  const auto gift = prices.find(in.prop_id);
  if (gift == prices.end()) return refuse(result::kBadParameter, "unknown gift");
  const GiftPrice& price = gift->second;
  const std::int64_t count = in.prop_total;  // widened before any product
  // A client lowers the count to what the coins pay for: 0 says the coins
  // do not pay for one.
  if (count == 0 && price.value > (price.kind == 5 ? store.pointsOf(ctx.userId) : store.coinsOf(ctx.userId)))
    return refuse(kNoCoins, "the balance does not cover one");
  if (count < 1 || count > kMaxGiftCount) return refuse(result::kBadParameter, "count out of range");
  const bool toRoom = price.kind >= 8;
  const std::int64_t target = toRoom ? ctx.roomId : in.target_uid;
  // Shell gifts pass the sender's own shells (points) on: one that adds to
  // the receiver's takes as many from the sender, one that lowers the
  // receiver's costs the sender as many. Shells are never made, and no one
  // sinks another member's shells for free.
  const bool shells = price.kind == 5;
  if (!toRoom) {
    if ((price.denySendSelf || shells) && target == ctx.userId) return refuse(kSelfSendRefused, "to oneself");
    // A gift with words (a world gift) may go to a user elsewhere.
    if (!ctx.server.memberOf(ctx.roomId, target) && (req.extras.empty() || !store.findAccount(target)))
      return refuse(result::kTargetGone, "receiver not here");
  }
  // A shell gift's price is in shells, as its tip says ("价值：N点贝壳"):
  // the song doll of a song request costs its value in shells, no coins.
  const std::int64_t cost = shells ? 0 : price.value * count;
  const std::int64_t scoreChange = toRoom ? 0 : price.score * count;
  const std::int64_t shellCost = shells ? price.value * count + (scoreChange < 0 ? -scoreChange : scoreChange) : 0;
  const Store::GiftCharge charge = store.chargeGift(ctx.userId, toRoom ? 0 : target, in.prop_id, count, cost,
                                                    scoreChange, shellCost, toRoom ? ctx.roomId : 0);
  if (!charge.paid) return refuse(kNoCoins, shellCost > 0 ? "shells do not cover it" : "coins do not cover it");

  MSG_KTV_PROP_RES res;
  ctx.conn->reply(ctx.frame, E_MSG_KTV_PROP_RES, result::kOk, &res);
  // The notices: the send in pieces of at most 200, to every member.
  MSG_KTV_PROP_REQ notice;
  IE_PROP& out = notice.ie_prop;
  out.time = static_cast<std::int32_t>(giftNow());
  out.source_uid = ctx.userId;
  out.target_uid = target;
  out.prop_id = in.prop_id;
  out.send_seq = in.send_seq;
  out.prop_total = static_cast<std::int32_t>(count);
  out.send_mask = in.send_mask;
  // The sender's name comes from the account, never from what the client
  // wrote: a client names itself only when hidden (the receivers cannot look
  // it up among the members), with its nickname or, without one, "天外贵宾".
  if (!in.sender_name.empty()) {
    const auto sender = store.findAccount(ctx.userId);
    out.sender_name = sender && !sender->nickname.empty() ? utf16(sender->nickname) : u"天外贵宾";
  }
  out.words = in.words;
  notice.extras = req.extras;
  const std::int64_t before = charge.receiverTotal - count;
  for (std::int64_t sent = 0; sent < count;) {
    const std::int64_t piece = std::min(kNoticeChunk, count - sent);
    sent += piece;
    out.prop_count = static_cast<std::int32_t>(piece);
    out.sent_count = sent;
    out.recv_total = before + sent;
    ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_PROP_REQ, notice);
  }
  logInfo("room ", ctx.roomId, ": ", ctx.userId, " gave ", count, " x gift ", in.prop_id, " to ", target, " for ", cost,
          " coins and ", shellCost, " shells (", charge.senderCoins, " coins left)");
  if (price.lucky) awardLuckyWin(ctx, store, lucky, in.prop_id, price.name, price.value, count);
  // The balances follow: the sender's coins and points, the receiver's
  // points when they changed.
  sendOwnBalance(servers, store, ctx.userId);
  if (!toRoom) {
    if (scoreChange != 0 && target != ctx.userId) sendOwnBalance(servers, store, target);
    // A receiver in the room has the gift from its notice, and his history
    // records it from that; one elsewhere (a world gift) hears of it in the
    // rooms he is in, each naming itself as the room the gift is shown in.
    if (!ctx.server.memberOf(ctx.roomId, target)) {
      const std::string display = "name=" + price.name + ";srcuid=" + std::to_string(ctx.userId) +
                                  ";dstuid=" + std::to_string(target) + ";propid=" + std::to_string(in.prop_id) +
                                  ";coin=" + std::to_string(cost) + ";score=" + std::to_string(scoreChange) +
                                  ";dstrid=";
      for (RoomServer* server : servers)
        for (int roomId : server->roomsOf(target))
          sendNotice(*server, roomId, target, "disp", display + std::to_string(roomId) + ";");
    }
  }
  addRoomSpending(ctx.server, store, ctx.roomId, ctx.userId, cost);
  if (!shells) announceBigGift(servers, store, ctx, in, target, count, cost, toRoom);
  if (cost >= kAwardCost) {
    sendNotice(ctx.server, ctx.roomId, ctx.userId, "award",
               "giftid=" + std::to_string(in.prop_id) + ";uid=" + std::to_string(ctx.userId) + ";name=" + price.name +
                   ";number=1;");
    // A big send also wins a treasure box: the chest line, and the bag's
    // new count.
    const int boxes = store.addBagItem(ctx.userId, kBagBox, kBagBoxId, 1);
    sendNotice(ctx.server, ctx.roomId, ctx.userId, "packet", "name=chest;propnum=1;");
    sendNotice(ctx.server, ctx.roomId, ctx.userId, "packet",
               "name=packet;proptype=" + std::to_string(kBagBox) + ";propid=" + std::to_string(kBagBoxId) +
                   ";propnum=" + std::to_string(boxes) + ";");
  }
}

void serveUserQuery(RoomContext& ctx, Store& store) {
  const auto& req = static_cast<const MSG_QUERY_USER_REQ&>(*ctx.frame.record);
  MSG_QUERY_USER_RES res;
  if (const auto account = store.findAccount(req.userId); account && !account->guest) {
    IE_USERSITE user;
    user.userId = account->id;
    user.text8 = utf16(account->nickname);
    user.siteName = u"local";
    user.online = 1;
    res.users.emplace_back();
    res.users.back().push_back(std::move(user));
  }
  ctx.conn->reply(ctx.frame, E_MSG_QUERY_USER_RES, result::kOk, &res);
}

}  // namespace

GiftPrices loadGiftPrices(const std::filesystem::path& file) {
  GiftPrices prices;
  try {
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(file.string(), tree);
    for (const auto& group : tree.get_child("Gifts")) {
      if (group.first == "<xmlattr>" || group.first == "<xmlcomment>") continue;
      const bool luckyGroup = group.second.get<std::string>("<xmlattr>.type", "") == "幸运";
      for (const auto& item : group.second) {
        if (item.first == "<xmlattr>" || item.first == "<xmlcomment>") continue;
        const auto& a = item.second.get_child("<xmlattr>", {});
        const int id = static_cast<int>(number(a.get<std::string>("id", "")));
        if (id == 0) continue;
        GiftPrice p;
        p.value = std::max<std::int64_t>(0, number(a.get<std::string>("value", "")));
        p.score = number(a.get<std::string>("score", ""));
        p.kind = static_cast<int>(number(a.get<std::string>("type", "")));
        p.denySendSelf = number(a.get<std::string>("denysendself", "")) != 0;
        p.name = clip(a.get<std::string>("name", ""), 64);
        p.lucky = luckyGroup && p.value > 0;
        prices[id] = p;
      }
    }
  } catch (const std::exception& e) {
    logWarn("gift catalogue ", file.string(), " cannot be read: ", e.what(), "; every gift is refused");
    prices.clear();
  }
  return prices;
}

void registerRoomGifts(const std::vector<RoomServer*>& servers, Store& store, const ServiceConfig& config) {
  const std::filesystem::path file = giftCatalogFile(config);
  auto prices = std::make_shared<GiftPrices>(loadGiftPrices(file));
  logInfo("room servers: ", prices->size(), " gifts priced from ", file.string());
  auto lucky = std::make_shared<LuckyDraw>(config.luckyOdds, config.luckySeed);
  logInfo("room servers: lucky gifts win 500, 100 and 10 times one unit in ", config.luckyOdds[0], ", ",
          config.luckyOdds[1], " and ", config.luckyOdds[2]);
  for (RoomServer* server : servers) {
    server->addHandler(E_MSG_KTV_PROP_REQ, [&store, prices, servers, lucky](RoomContext& ctx) {
      serveProp(ctx, store, *prices, servers, *lucky);
    });
    server->addHandler(E_MSG_QUERY_USER_REQ, [&store](RoomContext& ctx) { serveUserQuery(ctx, store); });
    server->addLoginParams([&store](int, std::int64_t, records::List<MsgParam>& params) {
      for (const auto& [name, value] : store.siteValues())
        if (name == "ignore_gift" && !value.empty()) params.push_back({u"ignore_gift", utf16(value)});
    });
  }
}

}  // namespace svc
