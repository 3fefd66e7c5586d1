/*
 * Lets members put stamps on each other, see their bag and use the shop's web pages, with one
 * RoomProps object shared by the room servers and the web server. Stamps being worn are kept in
 * memory here, while coins, points and bag items are read and changed through the Store. Actions
 * that cost something run their checks first, then charge, then change the state and tell the
 * rooms. A changed balance or bag is reported to the member's clients by a notice, whether the
 * change came from a room request or from a web page.
 */
#include "RoomProps.h"

#include "Log.h"
#include "LoginServer.h"
#include "RoomRules.h"
#include "RoomStanding.h"
#include "Text.h"

#include <props/ShippedStamps.h>

#include <iterator>
#include <map>
#include <random>

namespace svc {

namespace {

constexpr std::int32_t kPropsNobleStampKept = static_cast<std::int32_t>(0x80010019);
constexpr std::int32_t kPropsNotEnoughCoins = static_cast<std::int32_t>(0x800A000C);
// A stamp is worn for half an hour (the catalogue's tips say so).
constexpr std::int64_t kPropsStampSeconds = 30 * 60;
// Points per coin of the exchange, and its smallest amount.
constexpr std::int64_t kPropsPointsPerCoin = 10;
// At ten points per coin this smallest exchange yields 100 coins.
constexpr std::int64_t kPropsSmallestExchange = 1000;
// The treasure box of the bag (category and item id).
constexpr int kPropsBoxCategory = 99;
constexpr std::int64_t kPropsBoxId = 1;

// The value of a query key of a request target ("sessionId"), empty when
// absent.
std::string propsQueryValue(const std::string& target, const std::string& key) {
  // The target is path and query together. Without a "?" there is no query and the value is empty.
  const std::size_t q = target.find('?');
  return q == std::string::npos ? std::string() : queryValue(target.substr(q + 1), key);
}

// What the daily sign-in gives: enough shells for a song request.
constexpr std::int64_t kDailyGiftCoins = 100;
constexpr std::int64_t kDailyGiftShells = 100;

// Inserts title and body as they are, so callers have to escape text that comes from accounts or
// from the request.
std::string propsPageOf(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><link rel=\"stylesheet\" href=\"/style.css\"></head><body><h3>" + title + "</h3>" + body +
         "</body></html>";
}

}  // namespace

// The handlers that attach registers hold a plain pointer to this object, so it must outlive their
// last call.
class RoomProps {
 public:
  RoomProps(std::vector<RoomServer*> servers, Store& store, SessionRegistry& sessions)
      : m_servers(std::move(servers)), m_store(store), m_sessions(sessions) {}

  // Registers the same handlers on each room server, so a stamp put on through one server is found
  // by the others. A null http leaves out the web pages and keeps the room part.
  void attach(HttpServer* http) {
    for (RoomServer* server : m_servers) {
      server->addHandler(E_MSG_KTV_STAMPSEAL_REQ, [this](RoomContext& ctx) { stamp(ctx); });
      server->addHandler(E_MSG_KTV_ASK_PACKET_REQ, [this](RoomContext& ctx) { askPacket(ctx); });
      server->addMemberDecorator([this](int roomId, IE_USER& user) { addStampRecord(roomId, user); });
      // Runs while a login answer is being built and fills in the rank lists as the store has them
      // at that moment.
      server->addLoginDecorator(
          [this](int roomId, std::int64_t, MSG_KTV_LOGIN_RES& res) { res.ranks = roomRankLists(m_store, roomId); });
      // The login answer names the room's mayor, mayoress and VIP as the notices did.
      server->addLoginParams([this](int roomId, std::int64_t, records::List<MsgParam>& params) {
        // Read anew at each login. An id of 0 means the post is vacant, and then its item is left
        // out.
        const RoomMayors mayors = roomMayors(m_store, roomId);
        if (mayors.mayor != 0) params.push_back({u"mjor", utf16(mayorNoticeValue(mayors))});
        if (const std::int64_t vip = roomVip(m_store, roomId); vip != 0)
          params.push_back({u"mjor", utf16(vipNoticeValue(vip))});
      });
    }
    if (!http) return;
    http->setQueryPage("/props/changescore", [this](const std::string& target) { return exchange(target); });
    http->setQueryPage("/props/shop.html", [this](const std::string& target) { return shopPage(target); });
    http->setQueryPage("/props/sign.html", [this](const std::string& target) { return signPage(target); });
    http->setQueryPage("/props/bag.html", [this](const std::string& target) { return bagPage(target); });
    http->setQueryPage("/props/prizepool.html", [this](const std::string& target) { return prizePoolPage(target); });
  }

 private:
  struct Worn {
    int stampId = 0;
    // 0 marks a site-wide stamp. Other values bind the stamp to roomId.
    int stampType = 1;
    // The last second, in nowSeconds() time, in which the stamp still counts as worn.
    std::int64_t expiry = 0;
    // The member who put the stamp on. He may take it off again, as the wearer may.
    std::int64_t by = 0;
    int roomId = 0;
  };

  // The stamp a member wears in a room (a site-wide one in every room);
  // expired ones are dropped here.
  Worn* wornIn(int roomId, std::int64_t userId) {
    const auto it = m_worn.find(userId);
    if (it == m_worn.end()) return nullptr;
    // A stamp put on at second 1000 expires at 2800: it still shows at 2800 and is dropped by the
    // first lookup from 2801 on. No timer does this, so an entry stays in the map until someone
    // asks for it.
    if (it->second.expiry < nowSeconds()) {
      m_worn.erase(it);
      return nullptr;
    }
    // The stamp exists but belongs to another room. It is hidden here and not erased.
    if (it->second.stampType != 0 && it->second.roomId != roomId) return nullptr;
    return &it->second;
  }

  // Adds the worn stamp to the member's record as a title, which is how somebody who arrives later
  // learns of it.
  void addStampRecord(int roomId, IE_USER& user) {
    const Worn* worn = wornIn(roomId, user.userId);
    if (!worn) return;
    IE_TEXTITEM record;
    record.id = user.userId;
    record.val32 = static_cast<std::uint32_t>(worn->stampId);
    record.val36 = static_cast<std::uint32_t>(worn->expiry);
    user.titles.push_back(record);
  }

  // Handles putting on and taking off in one request. Tests that can refuse come before the
  // payment or are the payment itself, so a refused request has changed no stamp.
  void stamp(RoomContext& ctx) {
    const auto& req = static_cast<const MSG_KTV_STAMPSEAL_REQ&>(*ctx.frame.record);
    MSG_KTV_STAMPSEAL_RES res;
    res.srcuid = ctx.userId;  // the sender as this server knows it, never the record's claim
    res.uid = req.uid;
    res.type = req.type;
    res.stampid = req.stampid;
    // Sends the reply with the given code and logs refusals. It returns nothing, which allows
    // "return answer(...)" in this void method.
    auto answer = [&](std::int32_t code) {
      res.result = code;
      ctx.conn->reply(ctx.frame, E_MSG_KTV_STAMPSEAL_RES, code, &res);
      if (code != result::kOk)
        logInfo("room ", ctx.roomId, ": stamp ", req.stampid, " of ", ctx.userId, " on ", req.uid, " refused (", code,
                ")");
    };
    // The wearer has to be in the same room at this moment. His id comes from the request, unlike
    // the sender's.
    const auto target = ctx.server.memberOf(ctx.roomId, req.uid);
    if (!target) return answer(result::kTargetGone);
    // The lowest bit carries the action: an odd id puts that stamp on, and the even id after it
    // takes it off. So 10001 puts on stamp 10001, and 10002 becomes 10001 with put false.
    const bool put = (req.stampid & 1) != 0;
    const int stampId = static_cast<int>(put ? req.stampid : req.stampid - 1);
    const auto stamp = shipped_stamps::Find(stampId);
    if (!stamp) return answer(result::kBadParameter);
    // May be null, also when the member wears a stamp of another room.
    Worn* worn = wornIn(ctx.roomId, req.uid);
    const auto sender = m_store.findAccount(ctx.userId);
    if (!sender) return answer(result::kNoRight);
    // Stays 0 when the stamp comes out of the bag. The balance notice and the room's spending at
    // the end are then skipped.
    std::int64_t paid = 0;
    if (put) {
      // The mayor and the mayoress wear no stamp.
      const RoomMayors mayors = roomMayors(m_store, ctx.roomId);
      if (req.uid == mayors.mayor || req.uid == mayors.madam) return answer(result::kNoRight);
      // A room stamp never covers a site-wide one.
      if (worn && worn->stampType == 0 && stamp->stampType != 0) return answer(kPropsNobleStampKept);
      // This text asks to pay with a stamp from the sender's bag instead of coins.
      if (req.text == u"PACKET") {
        // Gives the number left after the withdrawal, or nothing when the sender has no such
        // stamp. Zero left is a success, so the optional is tested and not the number.
        const auto left = m_store.takeBagItem(ctx.userId, 9, stampId);
        if (!left) return answer(result::kBadParameter);
        packetNotice(ctx.server, ctx.roomId, ctx.userId, 9, stampId, *left);
      } else {
        if (!m_store.spendCoins(ctx.userId, stamp->price)) return answer(kPropsNotEnoughCoins);
        paid = stamp->price;
      }
      Worn next;
      next.stampId = stampId;
      next.stampType = stamp->stampType;
      next.expiry = static_cast<std::int64_t>(nowSeconds()) + kPropsStampSeconds;
      next.by = ctx.userId;
      next.roomId = ctx.roomId;
      // A member has one entry, so the new stamp replaces the old one, including a stamp worn in
      // another room.
      m_worn[req.uid] = next;
      // The earlier pointer may have been null, and the note below reads the new expiry through
      // this one.
      worn = &m_worn[req.uid];
    } else {
      // The wearer clears his stamp, or the member who put it on.
      if (!worn || worn->stampId != stampId) return answer(result::kBadParameter);
      // Reads worn->by, so it has to run before the entry is erased below.
      if (ctx.userId != req.uid && ctx.userId != worn->by) return answer(result::kNoRight);
      // Taking off costs half the price, rounded down: a price of 15 would cost 7. The member who
      // asks pays, be he the wearer or the giver.
      if (!m_store.spendCoins(ctx.userId, stamp->price / 2)) return answer(kPropsNotEnoughCoins);
      paid = stamp->price / 2;
      m_worn.erase(req.uid);
    }
    // The sender gets his answer before the room hears of the change.
    answer(result::kOk);
    MSG_KTV_STAMPSEAL_REQ note;
    note.srcuid = ctx.userId;
    note.uid = req.uid;
    note.type = static_cast<std::uint8_t>(stamp->stampType);
    // The id goes out as requested, lowest bit included, so the clients can tell putting on from
    // taking off.
    note.stampid = req.stampid;
    // After taking off, worn points to an erased entry and must not be read. The expiry is then 0.
    note.expr = put ? worn->expiry : 0;
    ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_STAMPSEAL_REQ, note);
    if (paid > 0) {
      sendOwnBalance(m_servers, m_store, ctx.userId);
      // Coins paid for stamps count towards the member's spending in this room, for putting on and
      // taking off alike.
      addRoomSpending(ctx.server, m_store, ctx.roomId, ctx.userId, paid);
    }
  }

  void askPacket(RoomContext& ctx) {
    const auto& req = static_cast<const MSG_KTV_ASK_PACKET_REQ&>(*ctx.frame.record);
    MSG_KTV_ASK_PACKET_RES res;
    res.userId = req.userId;
    // A member may list his own bag and nobody else's.
    if (req.userId != ctx.userId) {
      res.result = result::kNoRight;
      ctx.conn->reply(ctx.frame, E_MSG_KTV_ASK_PACKET_RES, res.result, &res);
      return;
    }
    for (const Store::BagRow& row : m_store.bagItems(ctx.userId)) {
      IE_BAGITEM item;
      item.itemId = row.itemId;
      item.category = row.category;
      item.count = row.count;
      res.items.push_back(item);
    }
    ctx.conn->reply(ctx.frame, E_MSG_KTV_ASK_PACKET_RES, result::kOk, &res);
  }

  // Tells the member how many of one item he now has. The count is the new total, not the change.
  void packetNotice(RoomServer& server, int roomId, std::int64_t userId, int category, std::int64_t itemId, int count) {
    MSG_KTV_CHANGE_NOTIFY note;
    note.key = u"packet";
    note.userId = userId;
    note.value = utf16("name=packet;proptype=" + std::to_string(category) + ";propid=" + std::to_string(itemId) +
                       ";propnum=" + std::to_string(count) + ";");
    server.sendToUser(roomId, userId, E_MSG_KTV_CHANGE_NOTIFY, note);
  }

  // Null when the key is absent or unknown. Guests do come back from here, so pages that need an
  // account test guest themselves.
  SignedIn* session(const std::string& target) {
    const std::string id = propsQueryValue(target, "sessionId");
    return id.empty() ? nullptr : m_sessions.findHex(id);
  }

  // "changescore": score points become coins. The page is the number 1 for
  // an exchange made, else a negative refusal code (the client reads the
  // number only).
  std::string exchange(const std::string& target) {
    SignedIn* who = session(target);
    if (!who || who->guest) return "-1";  // no valid session
    const std::string score = propsQueryValue(target, "score");
    // Fifteen digits at most fit a 64-bit number, so std::stoll below cannot overflow. Signs and
    // blanks fail the digit test.
    bool digits = !score.empty() && score.size() <= 15;
    for (char c : score) digits = digits && c >= '0' && c <= '9';
    if (!digits) return "-2";  // digits only
    const std::int64_t amount = std::stoll(score);
    if (amount < kPropsSmallestExchange) return "-3";  // below the smallest exchange
    // The division rounds down: 1234 points buy 123 coins. An empty result means the exchange was
    // not made.
    const auto now = m_store.exchangePoints(who->userId, amount, amount / kPropsPointsPerCoin);
    if (!now) return "-4";  // not enough points
    sendOwnBalance(m_servers, m_store, who->userId);
    return "1";
  }

  std::string shopPage(const std::string& target) {
    SignedIn* who = session(target);
    if (!who) return propsPageOf("商城", "<p>会话无效，请重新登录</p>");
    std::string rows;
    // The result of Find is used without a test, so an id added here must exist in the shipped
    // stamps.
    for (int id : {10001, 10005, 20001, 30003, 40057}) {
      const auto stamp = shipped_stamps::Find(id);
      rows += "<li>" + htmlEscaped(stamp->name) + " — " + std::to_string(stamp->price) + " 金币</li>";
    }
    return propsPageOf(
        "商城", "<p>房间 " + htmlEscaped(propsQueryValue(target, "userid")) + " 的印章</p><ul>" + rows + "</ul>");
  }

  // The daily sign-in: once a day per member, the gift its page names.
  std::string signPage(const std::string& target) {
    SignedIn* who = session(target);
    if (!who) return propsPageOf("每日签到", "<p>会话无效，请重新登录</p>");
    const std::string offer = "<p>每天签到一次，送 " + std::to_string(kDailyGiftCoins) + " 金币和 " +
                              std::to_string(kDailyGiftShells) + " 贝壳。</p>";
    if (who->guest) return propsPageOf("每日签到", offer + "<p>游客不能签到，请先注册</p>");
    // The division numbers the days, so two calls within the same 86400-second span carry the same
    // number, by which the store can tell a repeated sign-in.
    const Store::CreditResult gift =
        m_store.creditDaily(who->userId, nowSeconds() / 86400, kDailyGiftCoins, kDailyGiftShells);
    if (gift.outcome == Store::Credit::NoAccount) return propsPageOf("每日签到", "<p>会话无效，请重新登录</p>");
    // A repeated visit on the same day still shows the balance, but sends no notice and writes no
    // log line.
    const bool first = gift.outcome == Store::Credit::Credited;
    if (first) {
      logInfo("props: user ", who->userId, " signed in for the day");
      sendOwnBalance(m_servers, m_store, who->userId);
    }
    const std::string balance =
        "<p>您现在有 " + std::to_string(gift.coins) + " 金币、" + std::to_string(gift.points) + " 贝壳。</p>";
    return propsPageOf("每日签到", (first ? "<p>签到成功！获得 " + std::to_string(kDailyGiftCoins) + " 金币和 " +
                                                std::to_string(kDailyGiftShells) + " 贝壳。</p>"
                                          : std::string("<p>今天已经签到过了，明天再来。</p>")) +
                                       offer + balance);
  }

  std::string bagPage(const std::string& target) {
    SignedIn* who = session(target);
    if (!who) return propsPageOf("包裹", "<p>会话无效，请重新登录</p>");
    std::string rows;
    for (const Store::BagRow& row : m_store.bagItems(who->userId)) {
      // Category 9 holds stamps. Whatever has no stamp entry is listed under the treasure box's
      // name.
      const auto stamp = row.category == 9 ? shipped_stamps::Find(static_cast<int>(row.itemId)) : std::nullopt;
      const std::string name = stamp ? std::string("印章 ") + stamp->name : std::string("宝箱");
      rows += "<li>" + htmlEscaped(name) + " × " + std::to_string(row.count) + "</li>";
    }
    return propsPageOf("包裹", "<ul>" + rows + "</ul>");
  }

  // The treasure box's page: the pool of prizes and the member's boxes; with
  // "open=1" one box is used up and its prize goes to the member (a stamp
  // into the bag, or coins), each with its notice to the member's rooms.
  std::string prizePoolPage(const std::string& target) {
    // Guests are turned away here, before a box could be opened.
    SignedIn* who = session(target);
    if (!who || who->guest) return propsPageOf("开宝箱", "<p>会话无效，请重新登录</p>");
    struct Prize {
      int stampId;
      int count;
      std::int64_t coins;
    };
    // A stampId of 0 marks a coin prize. Entries are drawn with equal weight, so repeating one
    // would raise its chance. Stamp ids must exist in the shipped stamps, as prizeText uses them
    // untested.
    static constexpr Prize kPrizes[] = {
        {10001, 1, 0}, {20001, 2, 0}, {0, 0, 100}, {0, 0, 1000}, {shipped_stamps::kCrownId, 1, 0}};
    auto prizeText = [](const Prize& prize) {
      if (prize.stampId == 0) return std::to_string(prize.coins) + " 金币";
      return std::string("印章 ") + shipped_stamps::Find(prize.stampId)->name + " ×" + std::to_string(prize.count);
    };
    auto boxesOwned = [&] {
      for (const Store::BagRow& row : m_store.bagItems(who->userId))
        if (row.category == kPropsBoxCategory && row.itemId == kPropsBoxId) return row.count;
      return 0;
    };
    std::string result;
    if (propsQueryValue(target, "open") == "1") {
      // The box is taken before the draw, so without a box nothing is drawn or given.
      const auto left = m_store.takeBagItem(who->userId, kPropsBoxCategory, kPropsBoxId);
      if (!left) {
        result = "<p>您没有宝箱了</p>";
      } else {
        notifyPacket(who->userId, kPropsBoxCategory, kPropsBoxId, *left);
        // The remainder picks an index from 0 to 4 for the five prizes: a draw of 13 gives 3, the
        // 1000 coins.
        const Prize& prize = kPrizes[m_prizeDraw() % std::size(kPrizes)];
        if (prize.stampId != 0) {
          // Returns the new total in the bag, which is what the notice reports.
          const int owned = m_store.addBagItem(who->userId, 9, prize.stampId, prize.count);
          notifyPacket(who->userId, 9, prize.stampId, owned);
        } else if (m_store.creditCoins(who->userId, prize.coins)) {
          sendOwnBalance(m_servers, m_store, who->userId);
        }
        logInfo("props: user ", who->userId, " opened a box and won ", prizeText(prize));
        result = "<p class=\"prize\">恭喜您获得：" + htmlEscaped(prizeText(prize)) + "</p>";
      }
    }
    std::string pool;
    for (const Prize& prize : kPrizes) pool += "<li>" + htmlEscaped(prizeText(prize)) + "</li>";
    // The link keeps the page's own query (the session) and asks to open.
    const std::size_t q = target.find('?');
    // A session was found above, so the target does have a "?" and q is valid.
    std::string query = target.substr(q + 1);
    // Drops the seven characters of an earlier "&open=1", since the link adds its own:
    // "sessionId=ab&open=1" becomes "sessionId=ab".
    if (const std::size_t open = query.find("&open=1"); open != std::string::npos) query.erase(open, 7);
    // Counted after the opening, so the figure and the link already allow for the box just used.
    const int boxes = boxesOwned();
    const std::string openLink = boxes > 0 ? "<p><a id=\"open\" href=\"/props/prizepool.html?" + htmlEscaped(query) +
                                                 "&open=1\">打开宝箱</a></p>"
                                           : std::string();
    return propsPageOf("开宝箱", result + "<p>每打开一个宝箱，可随机获得下面的一件奖品。</p><ul>" + pool +
                                     "</ul><p>您有 " + std::to_string(boxes) + " 个宝箱</p>" + openLink);
  }

  // Sends the notice once for each room the member is in, on whichever server. A member in no room
  // gets none.
  void notifyPacket(std::int64_t userId, int category, std::int64_t itemId, int count) {
    for (RoomServer* server : m_servers)
      for (int roomId : server->roomsOf(userId)) packetNotice(*server, roomId, userId, category, itemId, count);
  }

  std::vector<RoomServer*> m_servers;
  Store& m_store;
  SessionRegistry& m_sessions;
  // Keyed by the wearer's user id. It lives in memory only, so a restart clears the stamps.
  std::map<std::int64_t, Worn> m_worn;
  std::mt19937 m_prizeDraw{std::random_device{}()};
};

std::shared_ptr<RoomProps> registerRoomProps(std::vector<RoomServer*> servers, Store& store, SessionRegistry& sessions,
                                             HttpServer* http) {
  // The object exists before attach runs, because the handlers store its address. They do not keep
  // it alive; the returned pointer does.
  auto props = std::make_shared<RoomProps>(std::move(servers), store, sessions);
  props->attach(http);
  return props;
}

}  // namespace svc
