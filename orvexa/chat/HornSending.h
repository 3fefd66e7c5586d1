// Horns and shouts without windows: the two horn kinds, the composer's
// checks, the chat text and the preview page of a horn, the sending of a
// horn and of a shout through the room's chat, and the greeting menu's
// texts. The composers (HornComposer.h, ShoutComposer.h) draw and forward.
#pragma once

#include <cstdint>
#include <map>

#include <platform/cstring.h>
#include <platform/gdi.h>
#include <platform/messages.h>
#include <proto/UserData.h>

namespace chat {

class IChatRoom;
class ChatController;
class ChatDelivery;

// The composer tells the room: wParam 0 with an HTML notice line (a system
// line), wParam 1 with the horn's chat text (sent synchronously).
constexpr UINT WM_ROOM_SENDHORN = WM_USER + 119;
// A chosen horn card: lParam the card record (BroadCardItem*).
constexpr UINT WM_HORN_CARDCHOSEN = WM_USER + 323;

inline constexpr int kHornMaxChars = 50;
inline constexpr int kShoutMaxChars = 300;
inline constexpr int kShoutMaxChatText = 500;

struct HornKindInfo {
  const wchar_t* name;   // "小喇叭", "大喇叭"
  int price;             // shown only: the service charges its own price
  const wchar_t* reach;  // the note's reach text
  std::uint32_t messageKind;
};
// 0 the small horn (its area), 1 the big horn (every area).
const HornKindInfo& HornKind(int kind);

inline constexpr const wchar_t* kHornTooLongLine =
    L"<dt><font style=\"font-size:13px\"><b>【系统消息】:</b>全站喇叭一次只能发送50个字符！</font></dt>";
inline constexpr const wchar_t* kHornInvisibleLine =
    L"<dt><font style=\"font-size:13px\">[系统消息]：隐身或者穿越状态不能发送喇叭！</font></dt>";
inline constexpr const wchar_t* kSmallHornBigFaceTip = L"小喇叭不能发送大表情";

enum class HornCheck { kEmpty, kTooLong, kBigFaceInSmallHorn, kSend };
// `faceText`: the box's text with its faces as codes.
HornCheck CheckHorn(const CString& faceText, int kind, int vipFaceCount);
// Characters still allowed.
int HornCharsLeft(const CString& faceText);

// The chat text of a horn: the rich text of the box's text with the font and
// colour, and the room mark "┃R┃" when the room link is chosen.
CString HornChatText(const CString& faceText, const LOGFONTW& font, COLORREF colour, bool roomLink);

// The room link shown in a horn: text 10340 with the room id.
CString HornRoomLinkHtml(std::int64_t roomId);

// The preview page of a horn. `messageHtml` is the chat text as HTML (with
// "<dt>" blocks made "<span>"), followed by the room link when chosen.
struct HornPreviewInput {
  int kind = 0;
  CString messageHtml;
  CString skinFolder;   // with its trailing "/"
  CString cardsFolder;  // the big horns' backgrounds (".../broad/"), as the strip's cards find it
  int cardIndex = -1;
  const TUserData* own = nullptr;
};
CString HornPreviewPage(const HornPreviewInput& in);
// "<dt>" -> "<span>", "</dt>" -> "</span>".
CString DtToSpan(const CString& html);

// Sends a horn as the room's chat message (kind 4, or 2 with "vipflag" and
// "card"); 1 when it was handed to the transport, else 0.
int SendHorn(IChatRoom& room, ChatController& chat, const CString& chatText, int hornKind, int cardIndex);

// The shout's typed text prepared for sending: a trailing CR LF dropped,
// "http://" taken off the stored link and the link written after the text
// between "┣" marks. Empty when there is nothing to send.
CString ShoutText(const CString& faceText, CString* link);
// Sends a shout (chat message kind 3). Refusals (a chat text over 500
// characters, an invisible own user) are shown as system lines.
void SendShout(IChatRoom& room, ChatController& chat, ChatDelivery& lines, const CString& chatText);

// A change of a composer's font bar (WM_USER+105): wParam 0 with a
// LOGFONTW, 1 with a colour; the composers apply it the same way.
void ApplyFontBarChange(WPARAM wParam, LPARAM lParam, LOGFONTW* font, COLORREF* colour);

// The part of a greeting that fits a box already holding `currentLength`
// characters (the greeting menu's items: QuickReplies::MenuLabel).
CString GreetingToInsert(const CString& greeting, int currentLength);

}  // namespace chat
