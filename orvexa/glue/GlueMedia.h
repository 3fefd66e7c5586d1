// The room's media in the room window of the running client: what joins the
// media part (media::RoomMedia, made by RoomLogic) to the window once its
// panels exist and to the room server's answers the dispatch has run.
//
// RoomLogic calls the two hooks below; everything else of the media wiring
// lives here and in the media part itself. UI thread only.
#pragma once

#include <platform/types.h>

namespace media {
class RoomMedia;
}

namespace glue {

struct RoomParts;

// After the panels are made and the media part is joined to them (the end of
// RoomLogic::OnPanelsCreated): every performer video window is bound to the
// room's media and shows the no-video picture while it has no picture; the
// skin's waiting and no-video pictures are those the video surfaces paint.
void AttachRoomMedia(RoomParts& parts);

// After the room core has run a server message (RoomLogic::OnWindowMessage):
// the login answer that put the own user in the room starts the media
// (RoomMedia::OnRoomLoggedIn asks for the own media address, 286, whose
// answer opens the decoders on the relay).
void AfterRoomServerMessage(RoomParts& parts, UINT message);

// The chat's watch-answer link (WM_ROOM_LINKVCHAT code 1, "video=" and
// "userid="): the asker's waiting request to watch the own private
// microphone is agreed or refused (RoomMedia::AnswerWatchMicReq). The
// one-on-one answer (code 28) is the one-on-one video's; any other code is
// dropped with its text. Returns whether the message was taken.
bool HandleMediaLink(RoomParts& parts, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Plays a sound of the room's sound folder ("msg.wav": the horn) once
// through the room's WAV player: the site's "sound" folder first, else the
// room resources'. Nothing when neither has the file or there is no sound
// server. Returns whether it was played.
bool PlayRoomSound(RoomParts& parts, const wchar_t* name);

// The media part a room window's performer windows are bound to; null for a
// window that is no room, or a room without media (the game room).
media::RoomMedia* RoomMediaOf(HWND room);

}  // namespace glue
