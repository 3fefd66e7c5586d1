#pragma once

namespace svc {

class RoomServer;

// The gift shows' part of a room server: a member's gift (274) comes back
// to the room as its notice, and a lucky gift is answered with the room's
// lucky-gift notice (the change notice "luck") naming the win. Registered
// only when no other part serves 274 yet; the gift sending of the service
// keeps the room's gifts when it is there and announces the wins with
// announceLuckyWin.
void registerRoomGiftShows(RoomServer& server);

}  // namespace svc
