#pragma once

#include <cstdint>

namespace svc {

class RoomServer;
class Store;

// The room settings (292), the room information (282) and the user address
// query (256) of a room server: each request is checked against the room
// level the sender has on this server (never the record's claim), stored,
// and sent to every member as the notice of the same type, with the sender
// as its actor; the sender gets the answer (293, 283, 257).
void registerRoomSettings(RoomServer& server, Store& store);

// Who may change a room's settings and information: deputies, owners and
// agents (room level codes 1300-1599) and patrol administrators (1850 on).
bool mayChangeRoomSettings(int roomLevelCode);

// The performance microphone (0x200) and the 0x400 flag change a room's
// layout and microphones: when a change of the room's flags touches them,
// the members hear the new flags ("rmfg").
void tellRoomFlags(RoomServer& server, int roomId, std::uint32_t before, std::uint32_t after);

// Switches a room's performance microphone on or off for one of those who
// may change its settings (by his room level code in the stored room) and
// tells its members; false when he may not or there is no such room.
bool switchPerformanceMic(RoomServer& server, Store& store, int roomId, std::int64_t userId, bool on);

// The room's owner (room level code 1400-1499 in the stored room) closes
// it: the room is removed, and every member still inside is told that it
// no longer exists (a failed room query answer, E_MSG_KTV_QUERYROOM_RES).
// False when he is not its owner or there is no such room.
bool closeRoom(RoomServer& server, Store& store, int roomId, std::int64_t userId);
bool isRoomOwner(int roomLevelCode);

}  // namespace svc
