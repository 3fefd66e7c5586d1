/*
 * Holds one constant table that gives each listed window message its name, the part that handles
 * it and whether its LPARAM carries text that must be freed. Nothing is dispatched here: callers
 * look up a number with FindRoomMessage, or walk the whole table through RoomMessageTable, and act
 * on the row themselves. The table is fixed at compile time, so there is no registration step and
 * no order of calls to keep.
 */
#include "RoomMessageTable.h"

namespace {

using O = RoomMessageOwner;
// 1024 is the value of WM_USER, where the range for private window messages starts. The rows
// therefore list offsets, while the stored message is the full number: U(114) is 1138.
constexpr UINT U(UINT n) { return 1024 + n; }

// Each number may appear once only, since the lookup stops at the first match and a second row
// would never be found. The rows ascend for the reader's sake; the lookup does not depend on it. A
// row without a fourth value gets kNone from the struct's default, so a message whose LPARAM owns
// text has to say kOwnedTextInLParam explicitly, or the table would report nothing to free.
constexpr RoomMessageRow kRows[] = {
    {U(30), "WM_ROOM_CHATLINK", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(31), "WM_ROOM_HORNLINK", O::kLogic},
    {U(102), "WM_ROOM_INSERTFACE", O::kLogic},
    {U(103), "WM_ROOM_SENDGIFT", O::kLogic},
    {U(105), "WM_ROOM_CHATFONT", O::kLogic},
    {U(114), "WM_ROOM_SHOWFRAME", O::kWindow},
    {U(118), "WM_ROOM_SELECTUSER", O::kLogic},
    {U(119), "WM_ROOM_SENDHORN", O::kLogic},
    {U(121), "WM_ROOM_TOGGLEFONTBAR", O::kLogic},
    {U(122), "WM_ROOM_OPENHORN", O::kLogic},
    {U(123), "WM_ROOM_REENABLE", O::kLogic},
    {U(124), "WM_ROOM_SETTINGSMENU", O::kWindow},
    {U(127), "WM_ROOM_OWNERCMD", O::kLogic},
    {U(131), "WM_ROOM_MEDIAOPTION", O::kWindow},
    {U(134), "WM_ROOM_USERMENU", O::kLogic},
    {U(135), "WM_ROOM_FLOATVIDEOCMD", O::kLogic},
    {U(136), "WM_ROOM_VIDEOUSERMENU", O::kLogic},
    {U(140), "WM_ROOM_CLOSEFLOATVIDEO", O::kLogic},
    {U(141), "WM_ROOM_RELOADENTERTIPS", O::kLogic},
    {U(142), "WM_ROOM_APPLYSETTING", O::kLogic},
    {U(143), "WM_ROOM_CLOSEMIC", O::kLogic},
    {U(146), "WM_ROOM_GIFTHISTORY", O::kLogic},
    {U(150), "WM_ROOM_OPENURL", O::kWindow},
    {U(152), "WM_ROOM_EXCHANGESCORE", O::kLogic},
    {U(153), "WM_ROOM_EXCHANGERESULT", O::kLogic},
    {U(155), "WM_ROOM_IPLOCATION", O::kWindow},
    {U(158), "WM_ROOM_UPLOADPIC", O::kLogic},
    {U(160), "WM_ROOM_VOLUME", O::kLogic},
    {U(161), "WM_ROOM_MEDIASWITCH", O::kLogic},
    {U(168), "WM_ROOM_NEWBOTTOMLINE", O::kLogic},
    {U(181), "WM_ROOM_SETMANUALMIC", O::kLogic},
    {U(190), "WM_ROOM_RESOURCEBUSY", O::kLogic},
    {U(195), "WM_ROOM_MEDIAERROR", O::kLogic},
    {U(196), "WM_ROOM_SNAPSHOTSAVED", O::kLogic},
    {U(223), "WM_ROOM_SHOWNOTICES", O::kLogic},
    {U(300), "WM_ROOM_MICACTION", O::kLogic},
    {U(302), "WM_ROOM_CHARGETIP", O::kLogic},
    {U(305), "WM_ROOM_GRADEPAGE", O::kLogic},
    {U(314), "WM_ROOM_VIDEOTIMER", O::kLogic},
    {U(315), "WM_ROOM_VIDEOTIMER2", O::kLogic},
    // The font bar of the horn composer tells its composer, not the room.
    {U(322), "WM_ROOM_FONTBARCLOSED", O::kNotRoom},
    {U(326), "WM_ROOM_NETLOST", O::kLogic},
    {U(327), "WM_ROOM_MICACTION2", O::kLogic},
    {U(328), "WM_ROOM_FRAMESHOWN", O::kLogic},
    {U(329), "WM_ROOM_STAMPSEAL", O::kLogic},
    {U(330), "WM_ROOM_CLEARSTAMP", O::kLogic},
    {U(331), "WM_ROOM_ENDVCHAT", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(334), "WM_ROOM_DESTROYFLOATVIDEO", O::kLogic},
    {U(341), "WM_ROOM_SHOWPACKET", O::kLogic},
    {U(342), "WM_ROOM_USEPACKETITEM", O::kLogic},
    {U(343), "WM_ROOM_SENDPACKETITEM", O::kLogic},
    {U(348), "WM_ROOM_MEDIALOST", O::kLogic},
    {U(349), "WM_ROOM_MEDIARECONNECT", O::kLogic},
    {U(351), "WM_ROOM_OPENGAMECENTER", O::kLogic},
    {U(352), "WM_ROOM_GAMEANSWER", O::kLogic},
    {U(353), "WM_ROOM_GAMEVSCLOSED", O::kLogic},
    {U(355), "WM_ROOM_SETONLINESTATE", O::kLogic},
    {U(361), "WM_ROOM_GAMEWNDSTATE", O::kLogic},
    {U(363), "WM_ROOM_LUCKYSTRIP", O::kLogic},
    {U(366), "WM_ROOM_COLLECTRESULT", O::kLogic},
    {U(368), "WM_ROOM_PROMPTREG", O::kLogic},
    {U(371), "WM_ROOM_CHATTABS", O::kLogic},
    {U(386), "WM_ROOM_BOTTOMCMD", O::kLogic},
    {U(387), "WM_ROOM_SENDWORLDGIFT", O::kLogic},
    {U(420), "WM_ROOM_MEDIALEVELS", O::kLogic},
    {U(1210), "WM_ROOM_PROMPTAUTH", O::kLogic},
    // The heartbeat watchdog's own two (from its thread).
    {U(3000), "kWmHeartbeatDue", O::kLogic},
    {U(3001), "kWmHideStripOrTip", O::kLogic},
    {U(3100), "kWmRoomPrompt", O::kLogic},
    // A chat link's ask for the operation of another part (the link text
    // travels with it): stamps, gifts, one-on-one video, games, red packets.
    {U(3110), "WM_ROOM_LINKSTAMP", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(3111), "WM_ROOM_LINKGIFT", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(3112), "WM_ROOM_LINKVCHAT", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(3113), "WM_ROOM_LINKGAME", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(3114), "WM_ROOM_LINKREDPACKET", O::kLogic, RoomPayload::kOwnedTextInLParam},
    // The song and game parts' own (RoomWnd.h and the toolbar's pages).
    {U(3210), "kWmRoomSongList", O::kLogic},
    {U(3211), "kWmInviteToGame", O::kLogic},
    {U(3212), "kWmRoomGamePage", O::kLogic},
    {U(3213), "kWmRoomToolPage", O::kLogic, RoomPayload::kOwnedTextInLParam},
    {U(3214), "kWmRoomVoteScore", O::kLogic},
    {U(3215), "kWmRoomGameInvite", O::kLogic},
};

}  // namespace

// The span views the static array without copying it, so it stays valid for the whole run of the
// program.
std::span<const RoomMessageRow> RoomMessageTable() { return kRows; }

// Expects the full message number, not the offset written in the rows: 1138 finds
// WM_ROOM_SHOWFRAME with owner kWindow, while 114 finds nothing. The returned pointer refers into
// the static table, so the caller may keep it and must not free it.
const RoomMessageRow* FindRoomMessage(UINT message) {
  for (const RoomMessageRow& row : kRows)
    if (row.message == message) return &row;
  // A number without a row is an ordinary result, so callers have to test for null before they
  // read the owner or payload.
  return nullptr;
}
