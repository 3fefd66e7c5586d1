/*
 * Takes a horn or shout from typed text to a chat message, apart from any window. The box's text,
 * with its faces as codes, is first judged by CheckHorn, then HornChatText adds font, colour and
 * room mark, and SendHorn hands the result to the room's chat. The preview takes a separate path:
 * ready-made HTML goes through DtToSpan and HornPreviewPage and is never sent. Shouts run from
 * ShoutText to SendShout, which checks its own limits, while SendHorn relies on the check made
 * earlier. The functions keep no state between calls.
 */
#include "HornSending.h"

#include <uiskin/Logger.h>

#include <core/AppConfig.h>
#include <proto/ChatRichText.h>

#include "ChatController.h"
#include "ChatLines.h"
#include "ChatRoomContext.h"
#include "ChatText.h"

namespace chat {
namespace {

// The row number is the kind number HornKind takes, so the order of the rows is fixed. SendHorn
// sets its message kind itself, so a changed kind must be changed there too.
constexpr HornKindInfo kHornKinds[] = {
    {L"小喇叭", 2000, L"金币,发送范围仅限当前区", kChatAreaHorn},
    {L"大喇叭", 20000, L"金币,发送范围可跨区", kChatBigHorn},
};

// The preview's style sheet: the utility classes of the horn cards.
constexpr const wchar_t* kPreviewStyle =
    L"<style type=\"text/css\">"
    L".ml10{margin-left:10px}.mr10{margin-right:10px}.mt10{margin-top:10px}.mb10{margin-bottom:10px}"
    L".lh18{line-height:18px}.lh20{line-height:20px}.lh22{line-height:22px}.lh24{line-height:24px}"
    L".lh26{line-height:26px}.lh28{line-height:28px}.lh30{line-height:30px}.lh32{line-height:32px}"
    L".lh34{line-height:34px}.lh36{line-height:36px}"
    L".f_z14{font-size:14px}.f_z16{font-size:16px}.f_z18{font-size:18px}.f_z20{font-size:20px}"
    L".f_z22{font-size:22px}.f_z24{font-size:24px}"
    L".cheng{color:#ff6600}.lightblue{color:#0099ff}.orange{color:#ff9900}.meihong{color:#ff0066}"
    L".name{color:#ff4fb3}.strong{font-weight:bold}"
    L"body{color:#464646;font-size:12px;height:100%;position:relative;margin:4px}"
    L".two{width:210px}.five{width:220px}.content{padding:5px 0 0 6px;line-height:19px}"
    L".title{white-space:nowrap;overflow:hidden}.text{text-indent:10px}"
    L".big_laba{width:210px;height:100px;background-repeat:no-repeat}"
    L"</style>";

// The body goes in as it is, so names and ids must already be escaped by the caller.
CString HornPreviewDocument(const CString& body) {
  return L"<html><head><meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\"/>" + CString(kPreviewStyle) +
         L"</head><body>" + body + L"</body></html>";
}

}  // namespace

// Any value but 1 gives the small horn, so the index cannot leave the table.
const HornKindInfo& HornKind(int kind) { return kHornKinds[kind == 1 ? 1 : 0]; }

// A face counts with the full length of its code. The result stops at zero: a text of 53 gives 0,
// not -3.
int HornCharsLeft(const CString& faceText) { return std::max(0, kHornMaxChars - faceText.GetLength()); }

// The order decides which refusal is reported: a big face in a small horn wins even over an empty
// or overlong text. Exactly 50 characters pass, 51 give kTooLong.
HornCheck CheckHorn(const CString& faceText, int kind, int vipFaceCount) {
  if (kind == 0 && vipFaceCount >= 1) return HornCheck::kBigFaceInSmallHorn;
  if (faceText.IsEmpty()) return HornCheck::kEmpty;
  if (faceText.GetLength() > kHornMaxChars) return HornCheck::kTooLong;
  return HornCheck::kSend;
}

// The room mark is added after the check on the typed text, so it takes nothing from the member's
// 50 characters.
CString HornChatText(const CString& faceText, const LOGFONTW& font, COLORREF colour, bool roomLink) {
  CString text = BuildChatRichText(faceText, font, colour);
  if (roomLink) text += L"\u2503R\u2503";
  return text;
}

// The stored text serves as the format string, so it must hold one int-sized placeholder for the
// id.
CString HornRoomLinkHtml(std::int64_t roomId) {
  CString link;
  link.Format(GetAppString(10340).GetString(), static_cast<int>(roomId));
  return link;
}

CString DtToSpan(const CString& html) {
  CString out = html;
  out.Replace(L"<dt>", L"<span>");
  out.Replace(L"</dt>", L"</span>");
  return out;
}

// Without an own user both name and id show as "0". The message is inserted as HTML without
// escaping.
CString HornPreviewPage(const HornPreviewInput& in) {
  const CString nick = in.own ? ShownNick(in.own->nickname) : CString(L"0");
  const CString id = in.own ? EscapeText(in.own->idText) : CString(L"0");
  const CString title = FileUrl(in.skinFolder + (in.kind == 1 ? L"broad/bigbroad.gif" : L"broad/samallbroad.gif"));
  CString card;
  card.Format(L"%d_1.jpg", in.cardIndex);
  CString body;
  if (in.kind == 1) {
    // The five arguments follow the placeholders: title picture, nick, id, card background,
    // message. The temporary string of FileUrl lives until Format returns, so its pointer stays
    // valid for the call.
    body.Format(
        L"<div class=\"five wrapper\"><div class=\"content\"><div class=\"title\"><img src=\"%s\" "
        L"width=\"20\" height=\"20\"/> <span class=\"name strong\">%s(%s):</span></div>"
        L"<div class=\"big_laba text\" style=\"width:210px;height:100px;background:url('%s') no-repeat 0 0;"
        L"WORD-BREAK:break-all;WORD-WRAP:break-word\"><p class=\"meihong\">%s</p></div></div></div>",
        title.GetString(), nick.GetString(), id.GetString(), FileUrl(in.cardsFolder + card).GetString(),
        in.messageHtml.GetString());
  } else {
    body.Format(
        L"<div class=\"two wrapper\"><div class=\"content\"><div class=\"title\"><img src=\"%s\" "
        L"width=\"15\" height=\"15\"/> <span class=\"name strong\">%s(%s):</span></div>"
        L"<div class=\"text\" style=\"WORD-BREAK:break-all;WORD-WRAP:break-word\">%s</div></div></div>",
        title.GetString(), nick.GetString(), id.GetString(), in.messageHtml.GetString());
  }
  return HornPreviewDocument(body);
}

// Neither length nor price is tested here; an empty text or a room that cannot send gives 0 at
// once.
int SendHorn(IChatRoom& room, ChatController& chat, const CString& chatText, int hornKind, int cardIndex) {
  if (chatText.IsEmpty() || !room.CanSend()) return 0;
  const TUserData* own = room.OwnUser();
  ChatMessage body;
  body.senderId = own ? own->userId : 0;
  // A horn has no single receiver, so this field carries the sender's room level index.
  body.targetId = own ? static_cast<std::int64_t>(own->roomLevelIndex) : 0;
  body.kind = kChatAreaHorn;
  if (own) body.senderName = own->nickname;
  body.text = chatText;
  if (hornKind == 1) {
    body.kind = kChatBigHorn;
    body.extras.emplace_back(L"vipflag", L"1");
    // -1 means no card: the big horn then goes out with "vipflag" alone, while index 3 adds "card"
    // as "3".
    if (cardIndex != -1) {
      CString card;
      card.Format(L"%d", cardIndex);
      body.extras.emplace_back(L"card", card);
    }
  }
  return chat.SendChatMessage(body, 0) >= 0 ? 1 : 0;
}

// The caller's link is changed in place, losing its scheme, so that the scheme written below is
// not doubled. A text holding just CR LF becomes empty and returns before the link is touched.
CString ShoutText(const CString& faceText, CString* link) {
  CString text = faceText;
  if (text.GetLength() > 1 && text.Right(2) == L"\r\n") text = text.Left(text.GetLength() - 2);
  if (text.IsEmpty()) return text;
  if (link) {
    if (link->Left(7) == L"http://") *link = link->Mid(7);
    if (!link->IsEmpty()) {
      CString withLink;
      withLink.Format(L"%s \u2523http://%s\u2523", text.GetString(), link->GetString());
      text = withLink;
    }
  }
  return text;
}

void SendShout(IChatRoom& room, ChatController& chat, ChatDelivery& lines, const CString& chatText) {
  const TUserData* own = room.OwnUser();
  if (chatText.IsEmpty() || !own) return;
  // Measured on the finished chat text, not on the typed characters; exactly 500 still passes.
  if (chatText.GetLength() > kShoutMaxChatText) {
    lines.AddPromptLine(GetAppString(10175));
    return;
  }
  if (own->visible == 0) {
    lines.AddPromptLine(GetAppString(10176));
    return;
  }
  // Unlike the two refusals above, this one shows no line.
  if (!room.CanSend()) return;
  ChatMessage body;
  body.senderId = own->userId;
  body.targetId = 0;
  body.kind = kChatBulletin;
  body.senderName = own->nickname;
  body.text = chatText;
  chat.SendChatMessage(body, 0);
}

// The font is copied, so the pointer needs to live just for the call. A colour of 0 is valid
// (black), whereas a zero font pointer is ignored.
void ApplyFontBarChange(WPARAM wParam, LPARAM lParam, LOGFONTW* font, COLORREF* colour) {
  if (wParam == 0 && lParam)
    *font = *reinterpret_cast<const LOGFONTW*>(lParam);
  else if (wParam == 1)
    *colour = static_cast<COLORREF>(lParam);
}

// With 45 characters in the box a greeting of 8 is cut to its first 5; from 50 on nothing is
// inserted.
CString GreetingToInsert(const CString& greeting, int currentLength) {
  const int room = std::max(0, kHornMaxChars - currentLength);
  return greeting.GetLength() > room ? greeting.Left(room) : greeting;
}

}  // namespace chat
