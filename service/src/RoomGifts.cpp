// Gifts on the room servers. The sender is the connection's own member,
// whatever the record claims; counts, prices and totals are 64-bit; a count
// above the cap or a cost above the balance is refused whatever the client
// computed; the balance changes in one store transaction per send.
#include "RoomGifts.h"

#include "RoomGiftShows.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "Log.h"
#include "LoginServer.h"
#include "RoomServer.h"
#include "Text.h"

#include <ctime>

namespace svc {

namespace {

constexpr std::int32_t kSelfSendRefused = static_cast<std::int32_t>(0x8001001A);
constexpr std::int32_t kNoCoins = static_cast<std::int32_t>(0x800A000C);
// A notice carries at most this many gifts of a send.
constexpr std::int64_t kNoticeChunk = 200;
// Sends from this cost on win a lottery draw.
constexpr std::int64_t kAwardCost = 10000;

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

void serveProp(RoomContext& ctx, Store& store, const GiftPrices& prices) {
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
  if (count == 0 && price.value > store.coinsOf(ctx.userId)) return refuse(kNoCoins, "coins do not cover one");
  if (count < 1 || count > kMaxGiftCount) return refuse(result::kBadParameter, "count out of range");
  const bool toRoom = price.kind >= 8;
  const std::int64_t target = toRoom ? ctx.roomId : in.target_uid;
  if (!toRoom) {
    if (price.denySendSelf && target == ctx.userId) return refuse(kSelfSendRefused, "to oneself");
    // A gift with words (a world gift) may go to a user elsewhere.
    if (!ctx.server.memberOf(ctx.roomId, target) && (req.extras.empty() || !store.findAccount(target)))
      return refuse(result::kTargetGone, "receiver not here");
  }
  const std::int64_t cost = price.value * count;
  const Store::GiftCharge charge = store.chargeGift(ctx.userId, toRoom ? ctx.userId : target, in.prop_id, count, cost,
                                                    toRoom ? 0 : price.score * count);
  if (!charge.paid) return refuse(kNoCoins, "coins do not cover it");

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
  out.sender_name = in.sender_name;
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
          " coins (", charge.senderCoins, " left)");
  announceLuckyWin(ctx, in.prop_id, count);
  // The balances follow: the sender's coins, the receiver's points.
  const auto sender = store.findAccount(ctx.userId);
  sendNotice(ctx.server, ctx.roomId, ctx.userId, "uown",
             "value=" + std::to_string(charge.senderCoins) + ";score=" + std::to_string(sender ? sender->points : 0));
  if (!toRoom) {
    if (price.score != 0 && target != ctx.userId)
      if (const auto receiver = store.findAccount(target))
        sendNotice(ctx.server, ctx.roomId, target, "uown",
                   "value=" + std::to_string(receiver->coins) + ";score=" + std::to_string(charge.receiverPoints));
    sendNotice(ctx.server, ctx.roomId, target, "disp",
               "name=" + price.name + ";srcuid=" + std::to_string(ctx.userId) + ";dstuid=" + std::to_string(target) +
                   ";propid=" + std::to_string(in.prop_id) + ";coin=" + std::to_string(cost) +
                   ";score=" + std::to_string(price.score * count) + ";dstrid=" + std::to_string(ctx.roomId) + ";");
  }
  if (cost >= kAwardCost)
    sendNotice(ctx.server, ctx.roomId, ctx.userId, "award",
               "giftid=" + std::to_string(in.prop_id) + ";uid=" + std::to_string(ctx.userId) + ";name=" + price.name +
                   ";number=1;");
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
        prices[id] = p;
      }
    }
  } catch (const std::exception& e) {
    logWarn("gift catalogue ", file.string(), " cannot be read: ", e.what(), "; every gift is refused");
    prices.clear();
  }
  return prices;
}

void registerRoomGifts(RoomServer& server, Store& store, const ServiceConfig& config) {
  const std::filesystem::path file =
      config.giftCatalog.empty() ? config.seed.parent_path() / "gift.xml" : config.giftCatalog;
  auto prices = std::make_shared<GiftPrices>(loadGiftPrices(file));
  logInfo("room server ", server.serverId(), ": ", prices->size(), " gifts priced from ", file.string());
  server.addHandler(E_MSG_KTV_PROP_REQ, [&store, prices](RoomContext& ctx) { serveProp(ctx, store, *prices); });
  server.addHandler(E_MSG_QUERY_USER_REQ, [&store](RoomContext& ctx) { serveUserQuery(ctx, store); });
  server.addLoginParams([&store](int, std::int64_t, records::List<MsgParam>& params) {
    for (const auto& [name, value] : store.siteValues())
      if (name == "ignore_gift" && !value.empty()) params.push_back({u"ignore_gift", utf16(value)});
  });
}

}  // namespace svc
