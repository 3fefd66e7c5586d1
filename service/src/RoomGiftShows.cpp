#include "RoomGiftShows.h"

#include <string>

#include "Log.h"
#include "RoomServer.h"
#include "Store.h"
#include "Text.h"

namespace svc {

namespace {

// The lucky gifts of the local site: id and the multiplier every send of one
// wins (fixed, as the catalogue's tips promise, so that tests know what to
// expect). Their names and prices are the catalogue's.
struct LuckyGift {
  std::int32_t id;
  int rate;
};
constexpr LuckyGift kLuckyGifts[] = {{2001, 10}, {2002, 500}};

const LuckyGift* findLuckyGift(std::int32_t id) {
  for (const LuckyGift& g : kLuckyGifts)
    if (g.id == id) return &g;
  return nullptr;
}

}  // namespace

std::int64_t awardLuckyWin(RoomContext& ctx, Store& store, std::int32_t giftId, const std::string& giftName,
                           std::int64_t price, std::int64_t count) {
  const LuckyGift* lucky = findLuckyGift(giftId);
  if (!lucky || count <= 0 || price <= 0) return 0;
  const std::optional<IE_USER> sender = ctx.server.memberOf(ctx.roomId, ctx.userId);
  // Counts are capped and prices come from the catalogue: no overflow.
  const std::int64_t coins = std::int64_t{lucky->rate} * price * count;
  // What the line announces is what the winner gets.
  if (!store.creditCoins(ctx.userId, coins)) return 0;
  MSG_KTV_CHANGE_NOTIFY luck;
  luck.key = u"luck";
  luck.value = utf16("name=luck;uid=" + std::to_string(ctx.userId) + ";propid=" + std::to_string(lucky->id) +
                     ";rate=" + std::to_string(lucky->rate) + ";coin=" + std::to_string(coins) + ";srclevel=" +
                     std::to_string(sender ? sender->levelCode : 0) + ";propname=" + noticeItemText(giftName) +
                     ";srcnick=" + noticeItemText(sender ? utf8(sender->nickname) : std::string()) +
                     ";propnum=" + std::to_string(count) + ";style=0");
  ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_CHANGE_NOTIFY, luck);
  logInfo("room ", ctx.roomId, ": user ", ctx.userId, " won ", lucky->rate, " times with gift ", lucky->id, ": ", coins,
          " coins");
  return coins;
}

}  // namespace svc
