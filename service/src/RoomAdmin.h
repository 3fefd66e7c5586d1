#pragma once
// Member administration on the room server: every appointment, kick and
// mute is checked against the rights of the member who sent it (the member
// of that connection, whatever the request claims), by the levels table
// the client uses too, before it acts; the room then hears it as a
// notification of the request's own type.

#include <cstdint>

#include "records/Records.h"

namespace svc {

class RoomServer;

// The rights actions the server checks.
enum AdminAction : int {
  kActPublicMicOn = 0,
  kActPublicMicOff = 1,
  kActPrivateMicOn = 3,
  kActPrivateMicOff = 4,
  kActAddress = 5,
  kActSendOut = 6,
  kActBlacklist = 7,
  kActKickLobby = 8,
  kActManager = 9,
  kActMute = 11,
  kActDeputy = 14
};

// Whether the actor may do the action to the target (both as the room
// knows them); a null target: a user no longer in the room, judged as a guest.
bool adminAllowed(int action, const IE_USER& actor, const IE_USER* target);

// Whether the member may take a public (or the performance) microphone
// himself, by the levels' table of what a level may do to itself (the rule
// the client offers the microphone entries by). Only such a member waits in
// the microphone queue, whose first the server puts on a free microphone.
bool mayTakePublicMic(const IE_USER& user);

// The room level index a client gives the member of this record (the
// room's level, raised to the site-wide one above 22).
int roomLevelIndexOf(const IE_USER& user);

// Whether the member may enter unseen: the client offers hidden presence
// ("隐身") only above level index 22, site-wide or in the room.
bool mayEnterHidden(const IE_USER& user);

// Serves the set-level request (268) of the room servers.
void registerRoomAdmin(RoomServer& server);

}  // namespace svc
