#pragma once

namespace svc {

class RoomServer;
class Store;

// The room server's song lists (304 asks for a member's list, 306 adds to or
// removes from the sender's own list) and game invitations (336 invites a
// member of the room, 338 answers an invitation that member received).
void registerRoomSongsAndGames(RoomServer& server, Store& store);

}  // namespace svc
