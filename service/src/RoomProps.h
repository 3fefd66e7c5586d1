#pragma once

#include "HttpServer.h"
#include "RoomServer.h"
#include "Sessions.h"
#include "Store.h"

#include <memory>
#include <vector>

namespace svc {

// Stamps (314/315 with expiry and the service's rights), the bag (328/329
// and its "packet" notices), the rooms' rank lists (in the login answer and
// 1036), and the web pages of the room's shop side: shop, daily sign-in,
// bag, prize pool and the point exchange "changescore" (session checked).
class RoomProps;

// Serves the props of every room server; the returned object lives as long
// as the servers.
std::shared_ptr<RoomProps> registerRoomProps(std::vector<RoomServer*> servers, Store& store, SessionRegistry& sessions,
                                             HttpServer* http);

}  // namespace svc
