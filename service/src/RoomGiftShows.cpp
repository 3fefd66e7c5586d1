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

void registerRoomGiftShows(RoomServer& server) {
  if (server.hasHandler(E_MSG_KTV_PROP_REQ)) return;
  server.addHandler(E_MSG_KTV_PROP_REQ, [](RoomContext& ctx) {
    const auto& req = static_cast<const MSG_KTV_PROP_REQ&>(*ctx.frame.record);
    MSG_KTV_PROP_RES res;
    res.result = result::kOk;
    ctx.conn->reply(ctx.frame, E_MSG_KTV_PROP_RES, result::kOk, &res);
    // The sender is the session's own user, whatever the record claims.
    MSG_KTV_PROP_REQ notice = req;
    notice.ie_prop.source_uid = ctx.userId;
    if (notice.ie_prop.prop_count <= 0 || notice.ie_prop.prop_count > 200) return;
    ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_PROP_REQ, notice);
    const LuckyGift* lucky = findLuckyGift(req.ie_prop.prop_id);
    if (!lucky) return;
    const std::optional<IE_USER> sender = ctx.server.memberOf(ctx.roomId, ctx.userId);
    const std::int64_t coins = std::int64_t{lucky->rate} * lucky->price * notice.ie_prop.prop_count;
    MSG_KTV_CHANGE_NOTIFY luck;
    luck.key = u"luck";
    luck.value = utf16("name=luck;uid=" + std::to_string(ctx.userId) + ";propid=" + std::to_string(lucky->id) +
                       ";rate=" + std::to_string(lucky->rate) + ";coin=" + std::to_string(coins) +
                       ";srclevel=" + std::to_string(sender ? sender->levelCode : 0) + ";propname=" + lucky->name +
                       ";srcnick=" + noticeText(sender ? utf8(sender->nickname) : std::string()) +
                       ";propnum=" + std::to_string(notice.ie_prop.prop_count) + ";style=0");
    ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_CHANGE_NOTIFY, luck);
    logInfo("room ", ctx.roomId, ": user ", ctx.userId, " won ", lucky->rate, " times with gift ", lucky->id);
  });
}

}  // namespace svc
