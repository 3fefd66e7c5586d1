// The room window messages whose handling needs the room's parts together
// (the user table, the chat panes and input, the media): selecting a user,
// faces and fonts, the font bar, the horn switch, the tool menus, the video
// user menu, the floating videos a member closed, the chat tabs. Called by
// RoomLogic::OnWindowMessage; UI thread only.
#pragma once

#include <platform/types.h>

namespace glue {

struct RoomParts;

// True when the message is one of these and was handled (result set).
bool HandleGlueRoomMessage(RoomParts& parts, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// What the room's windows take from a login answer that put the own user
// in the room: the tool bar's visible and invisible buttons and its public
// target, the own record checked, the room.dat font and switches for the
// chat input, the public view and the horn strip.
void AfterRoomLogin(RoomParts& parts);

}  // namespace glue
