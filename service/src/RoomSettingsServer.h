#pragma once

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

}  // namespace svc
