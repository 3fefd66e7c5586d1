#include "RoomGiftShows.h"

#include <string>

#include "Log.h"
#include "RoomServer.h"
#include "Text.h"

namespace svc {

namespace {

// The lucky gifts of the local site: id, name, and the multiplier every send
// of one wins (fixed, so that tests know what to expect).
struct LuckyGift {
  std::int32_t id;
  const char* name;
  int rate;
  int price;
};
constexpr LuckyGift kLuckyGifts[] = {{2001, "幸运星", 10, 10}, {2002, "幸运草", 500, 10}};

const LuckyGift* findLuckyGift(std::int32_t id) {
  for (const LuckyGift& g : kLuckyGifts)
    if (g.id == id) return &g;
  return nullptr;
}

// A change notice's value is ";"-separated name=text items: a text carrying
// either separator loses it.
std::string noticeText(std::string text) {
  for (char& c : text)
    if (c == ';' || c == '=') c = ' ';
  return text;
}

}  // namespace

void announceLuckyWin(RoomContext& ctx, std::int32_t giftId, std::int64_t count) {
  const LuckyGift* lucky = findLuckyGift(giftId);
  if (!lucky || count <= 0) return;
  const std::optional<IE_USER> sender = ctx.server.memberOf(ctx.roomId, ctx.userId);
  const std::int64_t coins = std::int64_t{lucky->rate} * lucky->price * count;
  MSG_KTV_CHANGE_NOTIFY luck;
  luck.key = u"luck";
  luck.value = utf16("name=luck;uid=" + std::to_string(ctx.userId) + ";propid=" + std::to_string(lucky->id) +
                     ";rate=" + std::to_string(lucky->rate) + ";coin=" + std::to_string(coins) +
                     ";srclevel=" + std::to_string(sender ? sender->levelCode : 0) + ";propname=" + lucky->name +
                     ";srcnick=" + noticeText(sender ? utf8(sender->nickname) : std::string()) +
                     ";propnum=" + std::to_string(count) + ";style=0");
  ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_CHANGE_NOTIFY, luck);
  logInfo("room ", ctx.roomId, ": user ", ctx.userId, " won ", lucky->rate, " times with gift ", lucky->id);
}

}  // namespace svc
