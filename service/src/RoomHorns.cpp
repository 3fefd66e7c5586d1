/*
 * Handles the chat request on each room server by taking that server's chat host, filling in its
 * payment and site-wide delivery callbacks, and passing it to the server's own chat rules.
 */
#include "RoomHorns.h"

#include "Log.h"
#include "LoginServer.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Store.h"

namespace svc {

void registerRoomHorns(const std::vector<std::unique_ptr<RoomServer>>& servers, Store& store) {
  // The handlers keep copies of these raw pointers and a reference to the store, so the servers
  // and the store must outlive them.
  std::vector<RoomServer*> all;
  for (const auto& server : servers) all.push_back(server.get());
  for (RoomServer* server : all) {
    server->addHandler(E_MSG_KTV_MESSEGE_REQ, [all, &store](RoomContext& ctx) {
      RoomChatHost host = ctx.server.chatHost();
      // The price is the service's own, by kind; whatever the record says
      // about money is not read.
      host.pay = [&store, all](int roomId, std::int64_t userId, const MSG_KTV_MESSEGE_REQ& req) -> std::int32_t {
        // Any kind other than 2 costs the small price: kind 4 pays 2000, kind 2 pays 20000.
        const std::int64_t price = req.kind == 2 ? kBigHornPrice : kSmallHornPrice;
        if (store.chargeHorn(userId, price, static_cast<int>(req.kind), roomId)) {
          sendOwnBalance(all, store, userId);  // the panel shows what the horn left
          return result::kOk;
        }
        logInfo("horn of ", userId, " in room ", roomId, " refused: fewer than ", price, " coins");
        return kNotEnoughCoins;
      };
      host.site = [all](const Frame& frame) {
        // Includes the server the request came in on, so its own rooms get the frame here too.
        for (RoomServer* each : all) {
          const RoomChatHost rooms = each->chatHost();
          for (int room : rooms.rooms()) rooms.broadcast(room, frame);
        }
      };
      ctx.server.chatRules().onChat(host, ctx.conn, ctx.roomId, ctx.userId, ctx.frame);
    });
  }
}

}  // namespace svc
