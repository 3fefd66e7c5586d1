// The room window's message table: every message a room panel, pane, dialog
// or worker posts to the room window, with who handles it.
#pragma once

#include <span>

#include <platform/types.h>

enum class RoomMessageOwner {
  kWindow,   // the room window itself (CChatRoomWnd)
  kLogic,    // the room's logic: core, chat or media through the glue
  kNotRoom,  // posted to a window of the room that takes it itself (the horn
             // composer's font bar); one that reaches the room is dropped
};

// What travels with a message and must be freed when nobody takes it.
enum class RoomPayload { kNone, kOwnedTextInLParam };

struct RoomMessageRow {
  UINT message;
  const char* name;
  RoomMessageOwner owner;
  RoomPayload payload = RoomPayload::kNone;
};

std::span<const RoomMessageRow> RoomMessageTable();
const RoomMessageRow* FindRoomMessage(UINT message);
