#include "RoomMessageTable.h"

namespace {

using O = RoomMessageOwner;
constexpr UINT U(UINT n) { return 1024 + n; }

constexpr RoomMessageRow kRows[] = {
    {U(30), "WM_ROOM_CHATLINK", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(31), "WM_ROOM_HORNLINK", O::kLogic, 0},
    {U(102), "WM_ROOM_INSERTFACE", O::kLogic, 0},
    {U(103), "WM_ROOM_SENDGIFT", O::kLogic, 0},
    {U(105), "WM_ROOM_CHATFONT", O::kLogic, 0},
    {U(114), "WM_ROOM_SHOWFRAME", O::kWindow, 0},
    {U(118), "WM_ROOM_SELECTUSER", O::kLogic, 0},
    {U(119), "WM_ROOM_SENDHORN", O::kLogic, 0},
    {U(121), "WM_ROOM_TOGGLEFONTBAR", O::kLogic, 0},
    {U(122), "WM_ROOM_OPENHORN", O::kLogic, 0},
    {U(123), "WM_ROOM_REENABLE", O::kLogic, 0},
    {U(124), "WM_ROOM_SETTINGSMENU", O::kWindow, 0},
    {U(127), "WM_ROOM_OWNERCMD", O::kLogic, 0},
    {U(131), "WM_ROOM_MEDIAOPTION", O::kWindow, 0},
    {U(134), "WM_ROOM_USERMENU", O::kLogic, 0},
    {U(135), "WM_ROOM_FLOATVIDEOCMD", O::kLogic, 0},
    {U(136), "WM_ROOM_VIDEOUSERMENU", O::kLogic, 0},
    {U(140), "WM_ROOM_CLOSEFLOATVIDEO", O::kLogic, 0},
    {U(141), "WM_ROOM_RELOADENTERTIPS", O::kLogic, 0},
    {U(142), "WM_ROOM_APPLYSETTING", O::kLogic, 0},
    {U(143), "WM_ROOM_CLOSEMIC", O::kLogic, 0},
    {U(146), "WM_ROOM_GIFTHISTORY", O::kLogic, 0},
    {U(150), "WM_ROOM_OPENURL", O::kWindow, 0},
    {U(152), "WM_ROOM_EXCHANGESCORE", O::kLogic, 0},
    {U(153), "WM_ROOM_EXCHANGERESULT", O::kLogic, 0},
    {U(155), "WM_ROOM_IPLOCATION", O::kWindow, 0},
    {U(158), "WM_ROOM_UPLOADPIC", O::kLogic, 0},
    {U(160), "WM_ROOM_VOLUME", O::kLogic, 0},
    {U(161), "WM_ROOM_MEDIASWITCH", O::kLogic, 0},
    {U(168), "WM_ROOM_NEWBOTTOMLINE", O::kLogic, 0},
    {U(181), "WM_ROOM_SETMANUALMIC", O::kLogic, 0},
    {U(190), "WM_ROOM_RESOURCEBUSY", O::kLogic, 0},
    {U(195), "WM_ROOM_MEDIAERROR", O::kLogic, 0},
    {U(196), "WM_ROOM_SNAPSHOTSAVED", O::kLogic, 0},
    {U(223), "WM_ROOM_SHOWNOTICES", O::kLogic, 0},
    {U(300), "WM_ROOM_MICACTION", O::kLogic, 0},
    {U(302), "WM_ROOM_CHARGETIP", O::kLogic, 0},
    {U(305), "WM_ROOM_GRADEPAGE", O::kLogic, 0},
    {U(314), "WM_ROOM_VIDEOTIMER", O::kLogic, 0},
    {U(315), "WM_ROOM_VIDEOTIMER2", O::kLogic, 0},
    // The font bar of the horn composer tells its composer, not the room.
    {U(322), "WM_ROOM_FONTBARCLOSED", O::kNotRoom, 0},
    {U(326), "WM_ROOM_NETLOST", O::kLogic, 0},
    {U(327), "WM_ROOM_MICACTION2", O::kLogic, 0},
    {U(328), "WM_ROOM_FRAMESHOWN", O::kLogic, 0},
    {U(329), "WM_ROOM_STAMPSEAL", O::kLogic, 0},
    {U(330), "WM_ROOM_CLEARSTAMP", O::kLogic, 0},
    {U(331), "WM_ROOM_ENDVCHAT", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(334), "WM_ROOM_DESTROYFLOATVIDEO", O::kLogic, 0},
    {U(341), "WM_ROOM_SHOWPACKET", O::kLogic, 0},
    {U(342), "WM_ROOM_USEPACKETITEM", O::kLogic, 0},
    {U(343), "WM_ROOM_SENDPACKETITEM", O::kLogic, 0},
    {U(348), "WM_ROOM_MEDIALOST", O::kLogic, 0},
    {U(349), "WM_ROOM_MEDIARECONNECT", O::kLogic, 0},
    {U(351), "WM_ROOM_OPENGAMECENTER", O::kLogic, 0},
    {U(352), "WM_ROOM_GAMEANSWER", O::kLogic, 0},
    {U(353), "WM_ROOM_GAMEVSCLOSED", O::kLogic, 0},
    {U(355), "WM_ROOM_SETONLINESTATE", O::kLogic, 0},
    {U(361), "WM_ROOM_GAMEWNDSTATE", O::kLogic, 0},
    {U(363), "WM_ROOM_LUCKYSTRIP", O::kLogic, 0},
    {U(366), "WM_ROOM_COLLECTRESULT", O::kLogic, 0},
    {U(368), "WM_ROOM_PROMPTREG", O::kLogic, 0},
    {U(371), "WM_ROOM_CHATTABS", O::kLogic, 0},
    {U(386), "WM_ROOM_BOTTOMCMD", O::kLogic, 0},
    {U(387), "WM_ROOM_SENDWORLDGIFT", O::kLogic, 0},
    {U(420), "WM_ROOM_MEDIALEVELS", O::kLogic, 0},
    {U(1210), "WM_ROOM_PROMPTAUTH", O::kLogic, 0},
    // The heartbeat watchdog's own two (from its thread).
    {U(3000), "kWmHeartbeatDue", O::kLogic, 0},
    {U(3001), "kWmHideStripOrTip", O::kLogic, 0},
    {U(3100), "kWmRoomPrompt", O::kLogic, 0},
    // A chat link's ask for the operation of another part (the link text
    // travels with it): stamps, gifts, one-on-one video, games, red packets.
    {U(3110), "WM_ROOM_LINKSTAMP", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(3111), "WM_ROOM_LINKGIFT", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(3112), "WM_ROOM_LINKVCHAT", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(3113), "WM_ROOM_LINKGAME", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(3114), "WM_ROOM_LINKREDPACKET", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    // The song and game parts' own (RoomWnd.h and the toolbar's pages).
    {U(3210), "kWmRoomSongList", O::kLogic, 0},
    {U(3211), "kWmInviteToGame", O::kLogic, 0},
    {U(3212), "kWmRoomGamePage", O::kLogic, 0},
    {U(3213), "kWmRoomToolPage", O::kLogic, 0, RoomPayload::kOwnedTextInLParam},
    {U(3214), "kWmRoomVoteScore", O::kLogic, 0},
    {U(3215), "kWmRoomGameInvite", O::kLogic, 0},
};

}  // namespace

std::span<const RoomMessageRow> RoomMessageTable() { return kRows; }

const RoomMessageRow* FindRoomMessage(UINT message) {
  for (const RoomMessageRow& row : kRows)
    if (row.message == message) return &row;
  return nullptr;
}
