// The room window messages of stamps, the bag, the bottom bar and the point
// exchange, posted by their dialogs to the room window.
#pragma once

#include <platform/types.h>

// wParam the target user id, lParam an owned props::StampInfo.
constexpr UINT WM_ROOM_STAMPSEAL = WM_USER + 329;
// No parameters: the own user's worn stamp is cleared.
constexpr UINT WM_ROOM_CLEARSTAMP = WM_USER + 330;
// No parameters: a purchase found the own coins short; the gift part
// shows the charge tip.
constexpr UINT WM_ROOM_CHARGETIP = WM_USER + 302;
constexpr UINT WM_ROOM_SHOWPACKET = WM_USER + 341;
// wParam the category, lParam an owned copy of the props::BagItem.
constexpr UINT WM_ROOM_USEPACKETITEM = WM_USER + 342;
// The room's use-item dialog confirmed (the room reads its own dialog).
constexpr UINT WM_ROOM_SENDPACKETITEM = WM_USER + 343;
// wParam 0 opens the exchange dialog; wParam 1 with an owned CString amount.
constexpr UINT WM_ROOM_EXCHANGESCORE = WM_USER + 152;
// lParam an owned CString: the exchange service's answer.
constexpr UINT WM_ROOM_EXCHANGERESULT = WM_USER + 153;
// wParam an owned CString: a guest's text of a bottom-bar button.
constexpr UINT WM_ROOM_BOTTOMCMD = WM_USER + 386;
