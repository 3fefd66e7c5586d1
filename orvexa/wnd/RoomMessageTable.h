// The room window's message table: every message a room panel, pane, dialog
// or worker posts to the room window, with who handles it. A message whose
// feature has not come yet is named with the issue that brings it; the
// window frees its payload and says so once in the log.
#pragma once

#include <span>

#include <platform/types.h>

enum class RoomMessageOwner {
  kWindow,  // the room window itself (CChatRoomWnd)
  kLogic,   // the room's logic: core, chat or media through the glue
  kLater,   // a feature issue still to come (issue, title)
};

// What travels with a message and must be freed when nobody takes it.
enum class RoomPayload { kNone, kOwnedTextInLParam };

struct RoomMessageRow {
  UINT message;
  const char* name;
  RoomMessageOwner owner;
  int issue;  // kLater only: the issue that brings the handling
  RoomPayload payload = RoomPayload::kNone;
};

std::span<const RoomMessageRow> RoomMessageTable();
const RoomMessageRow* FindRoomMessage(UINT message);
// The title of a later feature issue named by the table.
const char* LaterIssueTitle(int issue);
