/*
 * Ties the room's media part to its video windows, login answer, sounds and chat links.
 * AttachRoomMedia hands the media part to the video windows, and RoomMediaOf later finds it again
 * through them from a bare window handle. Parts that are absent turn the work into a no-op or a
 * false result.
 */
#include "GlueMedia.h"

#include "RoomLogic.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "VideoWnd.h"
#include "records/Records.h"
#include "uiskin/Logger.h"

#include <platform/shell.h>
#include <platform/window.h>

#include "util/Folders.h"
#include "web/PageCommand.h"
#include "chat/ChatLinkCommands.h"

namespace glue {

namespace {

// The performer windows of the room's layout (slots 2-4).
template <class Fn>
void ForEachVideoWindow(UIStore* store, Fn&& fn) {
  // A null store gives no passes, and a slot holding another kind of window is skipped by the
  // cast.
  for (int i = 0; store && i < store->GetVideoCount(); ++i)
    if (auto* video = dynamic_cast<media::CVideoWnd*>(store->GetVideoWnd(i))) fn(*video);
}

}  // namespace

void AttachRoomMedia(RoomParts& parts) {
  if (!parts.media) return;  // the game room has no media
  const HWND room = parts.Hwnd();
  ForEachVideoWindow(parts.Store(), [&](media::CVideoWnd& video) {
    // Attaching again repaints every window but calls SetRoom only where the media part differs.
    if (video.Media() != parts.media.get()) video.SetRoom(parts.media.get(), room);
    // The empty window paints the no-video picture the media part has just
    // given the surfaces.
    video.Invalidate(FALSE);
  });
  LOGGER_DEBUG("room media attached: %d video windows", parts.Store() ? parts.Store()->GetVideoCount() : 0);
}

void AfterRoomServerMessage(RoomParts& parts, UINT message) {
  if (message != WM_RVCOM_MSG + E_MSG_KTV_LOGIN_RES) return;
  // The login answer alone is not enough: the media part is told only once the core's state says
  // the user is in the room.
  if (!parts.media || !parts.core || !parts.core->State().inRoom) return;
  parts.media->OnRoomLoggedIn();
}

// The site's sound folder wins over the general resources. The player is initialised on the first
// sound whose file exists, so a missing file returns false before that.
bool PlayRoomSound(RoomParts& parts, const wchar_t* name) {
  if (!parts.sounds) return false;
  CString path = GetSiteFolder() + L"sound/" + name;
  if (!::PathFileExistsW(path.GetString())) path = GetKtvResFolder() + L"sound/" + name;
  if (!::PathFileExistsW(path.GetString())) return false;
  if (!parts.sounds->IsInitialised() && !parts.sounds->Init(parts.Hwnd())) return false;
  return parts.sounds->Play(path.GetString()) == 1;
}

media::RoomMedia* RoomMediaOf(HWND room) {
  auto* window = dynamic_cast<CChatRoomWnd*>(CWnd::FromHandle(room));
  UIStore* store = window ? window->GetUIStore() : nullptr;
  media::RoomMedia* found = nullptr;
  ForEachVideoWindow(store, [&](media::CVideoWnd& video) {
    if (!found) found = video.Media();
  });
  return found;
}

// The ask code returns before the payload is taken, leaving the string to another handler. Any
// other code takes and frees it: 1 answers the watch request if the link parses, the rest are
// logged and dropped, and both count as handled.
bool HandleMediaLink(RoomParts& parts, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != chat::WM_ROOM_LINKVCHAT || static_cast<int>(wParam) == skin::web::kPageAskVChat) return false;
  const std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
  bool agree = false;
  std::int64_t user = 0;
  if (static_cast<int>(wParam) != 1)
    LOGGER_WARN("room: chat link code %d has no watch answer; dropped", static_cast<int>(wParam));
  else if (link && parts.media && chat::WatchAnswerLink(*link, &agree, &user))
    parts.media->AnswerWatchMicReq(user, agree);
  if (result) *result = 0;
  return true;
}

}  // namespace glue
