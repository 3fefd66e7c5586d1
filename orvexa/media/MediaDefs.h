#pragma once
// Numbers shared by the room's microphone and media code: microphone states
// and kinds, media flags, channels, window messages and timers.

#include <platform/messages.h>
#include <platform/types.h>

namespace media {

// A user's microphone state (TUserData::micState).
enum MicState : int {
  kMicNone = -1,
  kMicOff = 0,
  kMicPublic = 2,
  kMicOpenPrivate = 3,
  kMicConsentPrivate = 4,
  kMicPerformance = 5,
  kMicQueued = 6,
  kMicOneOnOne = 7,
};

// The kind of a microphone element (priv).
enum MicKind : int {
  kKindPublic = 0,
  kKindConsentPrivate = 1,
  kKindOpenPrivate = 2,
  kKindPerformance = 3,
  kKindOneOnOne = 4
};

// Media flags byte of microphone elements and watch requests.
constexpr int kFlagEnds = 0x01;
constexpr int kFlagVideoClosed = 0x02;
constexpr int kFlagAudioClosed = 0x04;

constexpr int kPerformanceChannel = 13;
constexpr int kMaxPublicChannel = 2;
constexpr int kFloatSlots = 10;

// Room window messages (WM_USER + n).
constexpr UINT WM_ROOM_SELECTUSER = WM_USER + 118;
constexpr UINT WM_ROOM_FLOATVIDEOCMD = WM_USER + 135;
constexpr UINT WM_ROOM_VIDEOUSERMENU = WM_USER + 136;
constexpr UINT WM_ROOM_CLOSEFLOATVIDEO = WM_USER + 140;
constexpr UINT WM_ROOM_CLOSEMIC = WM_USER + 143;
constexpr UINT WM_ROOM_VOLUME = WM_USER + 160;
constexpr UINT WM_ROOM_MEDIASWITCH = WM_USER + 161;
constexpr UINT WM_ROOM_MEDIAERROR = WM_USER + 195;
constexpr UINT WM_ROOM_SNAPSHOTSAVED = WM_USER + 196;
constexpr UINT WM_ROOM_MICACTION = WM_USER + 300;
constexpr UINT WM_ROOM_MICACTION2 = WM_USER + 327;
constexpr UINT WM_ROOM_FRAMESHOWN = WM_USER + 328;
// The one-on-one dialog's Finish and close: an owned CString (the peer's id text) in lParam.
constexpr UINT WM_ROOM_ENDVCHAT = WM_USER + 331;
constexpr UINT WM_ROOM_DESTROYFLOATVIDEO = WM_USER + 334;
constexpr UINT WM_ROOM_MEDIALOST = WM_USER + 348;
constexpr UINT WM_ROOM_MEDIARECONNECT = WM_USER + 349;
// Ours: ten level values of one channel, an owned MicLevels payload posted
// from a library thread to the room window (lParam).
constexpr UINT WM_ROOM_MEDIALEVELS = WM_USER + 420;

// Messages to video windows, floating dialogs and surfaces.
constexpr UINT WM_VIDEO_REDOCK = WM_USER + 135;
constexpr UINT WM_VIDEO_DOWNMIC = WM_USER + 137;
constexpr UINT WM_VIDEO_MEDIASTATE = WM_USER + 151;
constexpr UINT WM_APPFRAME_SHOW = WM_USER + 114;
constexpr UINT WM_FLOATVIDEO_CLOSE = WM_USER + 315;
constexpr UINT WM_ROOM_MEDIAOPTION = WM_USER + 131;
constexpr UINT WM_SWITCH_LEAVE = WM_USER + 345;
constexpr UINT WM_MAINFRAME_LOBBYCOMMAND = WM_USER + 385;

// Room timers of the media code.
constexpr UINT_PTR kTimerDecoders = 44;
constexpr UINT_PTR kTimerReopen = 202;
constexpr UINT_PTR kTimerUpMicRetry = 209;
constexpr UINT_PTR kTimerMicReconnect = 210;

// wParam/lParam value of WM_VIDEO_MEDIASTATE for a closed bit: 1 closed at the source, 2 open.
inline WPARAM MediaStateOf(int flags, int bit) { return (flags & bit) ? 1 : 2; }

}  // namespace media
