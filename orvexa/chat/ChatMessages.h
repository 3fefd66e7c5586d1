// Window messages between the chat panels and the room window.
#pragma once

#include <platform/messages.h>
#include <platform/types.h>

namespace chat {

constexpr UINT WM_ROOM_CHATLINK = WM_USER + 30;     // a page command of a pane
constexpr UINT WM_ROOM_INSERTFACE = WM_USER + 102;  // lParam: FaceItem* of the sender
constexpr UINT WM_ROOM_CHATFONT = WM_USER + 105;    // 0: LOGFONTW*, 1: COLORREF
constexpr UINT WM_ROOM_SELECTUSER = WM_USER + 118;
constexpr UINT WM_ROOM_TOGGLEFONTBAR = WM_USER + 121;
constexpr UINT WM_ROOM_OPENHORN = WM_USER + 122;
constexpr UINT WM_ROOM_REENABLE = WM_USER + 123;  // wParam: the pane to enable again
constexpr UINT WM_ROOM_SETTINGSMENU = WM_USER + 124;
// The owner functions: the room checks the own level and opens the back
// office (command 32828) or says the functions are the owner's.
constexpr UINT WM_ROOM_OWNERCMD = WM_USER + 127;
constexpr UINT WM_ROOM_RELOADENTERTIPS = WM_USER + 141;
constexpr UINT WM_ROOM_OPENURL = WM_USER + 150;
constexpr UINT WM_ROOM_NEWBOTTOMLINE = WM_USER + 168;
constexpr UINT WM_ROOM_RESOURCEBUSY = WM_USER + 190;
constexpr UINT WM_ROOM_SHOWNOTICES = WM_USER + 223;
constexpr UINT WM_ROOM_FONTBARCLOSED = WM_USER + 322;
// The entertainment center (guests are asked to register first).
constexpr UINT WM_ROOM_OPENGAMECENTER = WM_USER + 351;
constexpr UINT WM_ROOM_SETONLINESTATE = WM_USER + 355;
constexpr UINT WM_ROOM_LUCKYSTRIP = WM_USER + 363;
constexpr UINT WM_ROOM_CHATTABS = WM_USER + 371;
constexpr UINT WM_ROOM_PROMPTAUTH = WM_USER + 1210;
// The chat input's text was cut at its limit (to the input bar's owner).
constexpr UINT WM_CHAT_INPUTCUT = 20024;

}  // namespace chat
