/*
 * Turns received chat records into HTML lines and typed text into outgoing records. OnChatMessage
 * picks a builder by message kind; the builder looks up both parties, fills a head template, joins
 * it to the converted text and hands the line to m_delivery. A line addressed to the own user
 * first passes AnswerLineToMe, which can send a record itself and can drop the line. Typed text,
 * automatic replies, welcome texts and blocking notices meet in SendChatMessage, whose cookie
 * names the addressed user when OnChatMessageRes reports a failure. Typed text and automatic
 * replies share m_lastChat, so each delays the other.
 */
#include "ChatController.h"

#include <ctime>

#include <core/AppConfig.h>
#include <proto/ResultCode.h>
#include <records/Records.h>
#include <uiskin/Logger.h>

#include "ChatText.h"
#include "SpeakerLinks.h"

namespace chat {
namespace {

// The literals do not fit a signed 32-bit integer; the cast turns them into the negative values
// that OnChatMessageRes receives as failures and compares with.
constexpr std::int32_t kResTargetGone = static_cast<std::int32_t>(0x80140004);
constexpr std::int32_t kResTooFast = static_cast<std::int32_t>(0x80140007);
constexpr std::int32_t kResMuted = static_cast<std::int32_t>(0x80140001);

const wchar_t* const kAutoReplyMark = L"<font style=\"font-size:13px\" color=\"#0090FF\">[自动回复]</font>";
const wchar_t* const kTooFastText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[系统提示]&nbsp;&nbsp; 您聊天的频率过快！</font></dt>";
const wchar_t* const kMutedText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[系统提示]&nbsp;&nbsp; "
    L"您被禁言了，不能进行此操作！</font></dt>";

// Keys match without regard to case. With duplicates the first value wins, or the last one when
// `last` is set. A missing key and an empty value both give an empty string, so callers cannot
// tell them apart.
CString ExtraValue(const ChatMessage& m, const wchar_t* key, bool last = false) {
  CString found;
  for (const auto& [k, v] : m.extras) {
    if (k.CompareNoCase(key) != 0) continue;
    found = v;
    if (!last) break;
  }
  return found;
}

// One matching entry that parses as 1 is enough, so an earlier duplicate with the value 0 does not
// clear the flag.
bool HasFlagExtra(const ChatMessage& m, const wchar_t* key) {
  for (const auto& [k, v] : m.extras)
    if (k.CompareNoCase(key) == 0 && wcstol(v.GetString(), nullptr, 10) == 1) return true;
  return false;
}

// The colour-word id of a text ("colorword=" digits "&"), -1 when none.
int ColorWordId(const CString& text) {
  // The key is 10 characters long, so at + 10 is the first digit. For "colorword=12&" found at 0,
  // the ampersand is at 12 and Mid(10, 2) gives 12. Without a closing ampersand there is no id,
  // and text that is not a number parses as 0, which counts as an id.
  const int at = text.Find(L"colorword=");
  if (at < 0) return -1;
  const int amp = text.Find(L'&', at + 10);
  if (amp < 0) return -1;
  return static_cast<int>(wcstol(text.Mid(at + 10, amp - at - 10).GetString(), nullptr, 10));
}

// Speaker links of a member who is not in the user table.
CString NameLink(std::int64_t id, const CString& name) {
  // The name is encoded twice in different ways: LinkValue for the query string and EscapeText for
  // the visible text. It comes from the message, so neither may be left out.
  return CString(L"<font style=\"font-size:13px\" color=\"#0090FF\"><a href=?userid=") + IdText(id) + L"&nick=" +
         LinkValue(name) + L"& class=\"rgb\">" + EscapeText(name) + L"(" + IdText(id) + L")</a></font>";
}
// Used when only the id of the target is known: the nick stays empty and the id serves as the
// visible text.
CString TargetLink(std::int64_t id) {
  return CString(L"<font style=\"font-size:13px\" color=\"#0090FF\"><a href=?userid=") + IdText(id) +
         L"&nick=& class=\"rgb\">" + IdText(id) + L"</a></font>";
}
CString NameLinkColoured(std::int64_t id, const CString& name, const wchar_t* colour) {
  return CString(L"<font style=\"font-size:13px\" color=\"") + colour + L"\"><a href=?userid=" + IdText(id) +
         L"&nick=" + LinkValue(name) + L"& class=\"rgb\" style=\"color:" + colour + L"\">" + EscapeText(name) + L"(" +
         IdText(id) + L")</a></font>";
}
CString TargetLinkColoured(std::int64_t id, const wchar_t* colour) {
  return CString(L"<font style=\"font-size:13px\" color=\"") + colour + L"\"><a href=?userid=" + IdText(id) +
         L"&nick=& class=\"rgb\" style=\"color:" + colour + L"\">" + IdText(id) + L"</a></font>";
}

// Passes four strings whatever the template needs; Format ignores surplus arguments, so k10298
// with two places works as well as k10310 with four. A template must hold %s places only, and no
// more than four, or Format would read arguments that were not passed.
CString Fill(const wchar_t* format, const CString& a, const CString& b = CString(), const CString& c = CString(),
             const CString& d = CString()) {
  CString s;
  s.Format(format, a.GetString(), b.GetString(), c.GetString(), d.GetString());
  return s;
}

// The chat heads. Their link colours are the page's rules (a.rgb): a line
// carries classes, never a style block of its own.
const wchar_t* const k10297 =
    L" %s <font "
    L"style=\"font-size:13px\" color=\"#0090FF\">对 所有人 %s</font>%s";
// In each head the last two places are the time stamp and the line break; the places before them
// take the sender and target links, where the template names them.
const wchar_t* const k10298 = L"<font style=\"font-size:13px\" color=\"#FF0000\">您 对 所有人 %s</font>%s";
const wchar_t* const k10299 =
    L" %s <font "
    L"style=\"font-size:13px\" color=\"#0090FF\">对 %s %s</font>%s";
const wchar_t* const k10300 =
    L"<font "
    L"style=\"font-size:13px\" color=\"#0090FF\">您 对 %s %s</font>%s";
const wchar_t* const k10301 =
    L" %s <font "
    L"style=\"font-size:13px\" color=\"#FF0000\">对 您 %s</font>%s";
const wchar_t* const k10310 =
    L"<font "
    L"style=\"font-size:13px\" color=\"#DE00FF\">%s <font style=\"font-size:13px\" color=\"#DE00FF\">对 %s "
    L"%s</font>%s";
const wchar_t* const k10311 =
    L"<font "
    L"style=\"font-size:13px\" color=\"#199a00\">对 %s %s</font>%s";
const wchar_t* const k10312 =
    L" %s <font "
    L"style=\"font-size:13px\" color=\"#DE00FF\">对 我 %s</font>%s";

}  // namespace

CString GuestIntervalText(int limitMs, const CString& registerUrl) {
  CString sentence;
  // Integer division drops the remainder: 5000 ms reads as 5 seconds, 5500 ms also as 5, and
  // anything below 1000 ms as 0.
  sentence.Format(L"游客对话时间需要间隔%d秒，VIP可无限制交谈，请您找房间代理办理VIP！", limitMs / 1000);
  CString url = registerUrl;
  // The address is a site value; a quote or blank would end the attribute.
  if (url.FindOneOf(L"\"'<> \t") >= 0) url.Empty();
  CString s;
  s.Format(
      L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 亲爱的游客，由于您不是注册用户，%s，<a "
      L"href=%s>我要注册</a></font></dt>",
      sentence.GetString(), url.GetString());
  return s;
}

CString RegisteredIntervalText(int limitMs) {
  CString s;
  s.Format(
      L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] "
      L"注册用户发言间隔%d秒，VIP可无限制交谈，请您找房间代理"
      L"办理VIP！</font></dt>",
      limitMs / 1000);
  return s;
}

CString NegativePointsText() {
  return L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示] 对不起您的贝壳值小于0,不能在公屏上打字,<a "
         L"href=?whatcharm=yes&>什么是贝壳值</a></font></dt>";
}

// The room word is escaped because it is joined into the markup as plain text.
CString PrivateClosedText(const CString& roomWord) {
  return CString(
             L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] </font><font "
             L"style=\"font-size:13px\">对不起，") +
         EscapeText(roomWord) + L"已关闭私聊功能</font></dt>";
}

CString ChargeText(const CString& skinFolder) {
  return CString(
             L"<dt><font style=\"font-size:13px\">[系统提示]<a "
             L"href=?money=1&>本房间禁止注册用户和游客公聊，请充值!<td>&nbsp;"
             L"</td><img style=\"vertical-align:bottom\" src=\"") +
         FileUrl(skinFolder + L"Common/Charge.jpg") + L"\" border=0></a></font></dt>";
}

// Room, panels and clock are held by reference and must outlive the controller. The delivery is
// built on the same room and panels.
ChatController::ChatController(IChatRoom& room, IChatPanels& panels, IChatClock& clock)
    : m_room(room), m_panels(panels), m_clock(clock), m_delivery(room, panels) {}

// The folder is kept here for horn and bulletin pictures and again in the delivery, so both copies
// have to change together.
void ChatController::SetSkinFolder(const CString& folder) {
  m_skinFolder = folder;
  m_delivery.SetSkinFolder(folder);
}

// Id 0 is not the own user even if the own record holds 0, because a target of 0 means everyone.
// Before the own user is known the answer is false.
bool ChatController::IsOwn(std::int64_t id) const {
  const TUserData* own = m_room.OwnUser();
  return own && id != 0 && own->userId == id;
}

// Fills the last place of a head: with one window the text starts on a new indented line, in
// two-window mode it follows the head directly.
CString ChatController::LineBreak() const {
  return m_room.Settings().twoWindowMode ? CString() : CString(L"</br>&nbsp;&nbsp;&nbsp;&nbsp;");
}

CString ChatController::TimeText(std::uint32_t time) const { return ChatLineClock(static_cast<std::time_t>(time)); }

CString ChatController::TextToHtml(const CString& chatText, const CString& head) const {
  return m_faces ? ChatTextToHtml(chatText, head, m_faces) : ChatTextToHtml(chatText, head);
}

// Converts the wire record first, so both overloads share one path.
void ChatController::OnChatMessage(const MSG_KTV_MESSEGE_REQ& record) {
  OnChatMessage(ChatMessage::FromRecord(record));
}

void ChatController::OnChatMessage(const ChatMessage& m) {
  // Drops a text that holds the three keys in this order, each search starting from the previous
  // hit. This comes before the kind is looked at, so such a message shows no line and triggers no
  // automatic reply.
  const int avatar = m.text.Find(L"\"avatar\":");
  if (avatar >= 0) {
    const int small = m.text.Find(L"\"smallurl\":", avatar);
    if (small >= 0 && m.text.Find(L"\"isRead\":", small) >= 0) return;
  }
  switch (m.kind) {
    case kChatPublic:
      return BuildPublicChatLine(m);
    case kChatAddressed:
      return BuildWhisperChatLine(m);
    case kChatBigHorn:
      return BuildBigHornLine(m);
    case kChatBulletin:
      return BuildBulletinLine(m);
    case kChatAreaHorn:
      return BuildAreaHornLine(m);
    default:
      return;
  }
}

// Chooses the head by who is known: sender in the user table or not, and target everyone (0),
// unknown, the own user or another member. Members in the table get a full link from
// FormatUserLink; others get one built from the message's id and name. Then come the answer to the
// sender, the conversion of the text and the display settings, in that order.
void ChatController::BuildPublicChatLine(const ChatMessage& m) {
  const TUserData* sender = m.senderId > 0 ? m_room.FindUser(m.senderId) : nullptr;
  const TUserData* target = m.targetId != 0 ? m_room.FindUser(m.targetId) : nullptr;
  const TUserData* own = m_room.OwnUser();
  const bool ownSender = IsOwn(m.senderId);
  const bool ownTarget = IsOwn(m.targetId);
  // Not the same as ownTarget, which compares the id alone. When the own user is missing from the
  // user table, ownTarget can be true while this is false; then the head uses the bare id and
  // AnswerLineToMe is not called.
  const bool targetIsMe = target && own && target->userId == own->userId;
  const bool autoReply = HasFlagExtra(m, L"autoreply");
  const ChatSettings settings = m_room.Settings();

  const CString time = TimeText(m.time);
  const CString stamp =
      (ownSender || ownTarget)
          ? CString(L"<font style=\"font-size:13px\" color=\"#0090FF\">") + time + L"&nbsp;&nbsp;&nbsp;</font>"
          : CString(L"<font style=\"font-size:13px\">") + time + L"&nbsp;&nbsp;&nbsp;</font>";
  const CString br = LineBreak();
  const CString name = m.senderName;

  CString head;
  // Example: known sender 7 writes to 9, who is not in the table. The result is k10299 with the
  // link of 7, a bare link to 9, the stamp and the break. If 7 is the own user, it is k10300 with
  // the link to 9 only.
  if (sender) {
    if (!target && m.targetId == 0) {
      head = ownSender ? Fill(k10298, stamp, br)
                       : Fill(k10297, FormatUserLink(m_room, *sender, L"#0090FF", false), stamp, br);
    } else if (!target) {
      head = ownSender
                 ? Fill(k10300, TargetLink(m.targetId), stamp, br)
                 : Fill(k10299, FormatUserLink(m_room, *sender, L"#0090FF", false), TargetLink(m.targetId), stamp, br);
    } else if (ownSender) {
      head = Fill(k10300, FormatUserLink(m_room, *target, L"#0090FF", false), stamp, br);
    } else if (targetIsMe) {
      head = Fill(k10301, FormatUserLink(m_room, *sender, L"#FF0000", false), stamp, br);
      if (autoReply) head = CString(kAutoReplyMark) + head;
    } else {
      head = Fill(k10299, FormatUserLink(m_room, *sender, L"#0090FF", false),
                  FormatUserLink(m_room, *target, L"#0090FF", false), stamp, br);
    }
  } else {
    if (!target && m.targetId == 0) {
      head = ownSender ? Fill(k10298, stamp, br) : Fill(k10297, NameLink(m.senderId, name), stamp, br);
    } else if (!target) {
      head = ownSender ? Fill(k10300, TargetLink(m.targetId), stamp, br)
                       : Fill(k10299, NameLink(m.senderId, name), TargetLink(m.targetId), stamp, br);
    } else if (ownSender) {
      head = Fill(k10300, FormatUserLink(m_room, *target, L"#FF0000", false), stamp, br);
    } else if (targetIsMe) {
      head = Fill(k10301, NameLinkColoured(m.senderId, name, L"#FF0000"), stamp, br);
    } else {
      head = Fill(k10299, NameLink(m.senderId, name), FormatUserLink(m_room, *target, L"#0090FF", false), stamp, br);
    }
  }

  // Must precede the display checks below: the reply goes out and the window flashes even when the
  // settings then hide the line. False means the line is dropped, for a blocked sender or a
  // message to oneself. The 0 becomes the kind of the automatic reply.
  if (targetIsMe && !AnswerLineToMe(m, sender != nullptr, ownSender, 0)) return;

  CString line = TextToHtml(m.text, head);
  if (!sender && line.Left(4) == L"<dt>") line.Insert(4, stamp.GetString());
  const int colourWord = ColorWordId(m.text);
  const bool isColourWord = colourWord >= 0 && m_colorWords;
  // Replaces the converted text with the picture. Without a colour-word list the message stays an
  // ordinary text line.
  if (isColourWord) {
    line = CString(L"<dt>") + (sender ? CString() : stamp) + head + m_colorWords->ImageHtml(colourWord) + L"</dt>";
  }

  const bool mine = ownSender || ownTarget;
  // The chatPublic and chatPrivate settings hide lines when they are set. Lines between other
  // members depend on chatPublic alone.
  if (!mine) {
    if (!settings.chatPublic) m_delivery.AddChatLine(line, CHATLINE_PUBLIC);
    return;
  }
  // Own colour words also obey chatPublic, unlike own text lines. An unknown sender's picture
  // takes the direct route instead of AddChatLine.
  if (isColourWord) {
    if (settings.chatPublic) return;
    if (sender)
      m_delivery.AddChatLine(line, CHATLINE_COLORWORD);
    else
      m_delivery.AddDirectPublic(line, CHATLINE_COLORWORD);
    return;
  }
  // An automatic reply to the own user carries a link to stop such replies, and is shown until
  // HideAutoReplies has been called.
  if (ownTarget && autoReply) {
    line += MakeAutoReplyStopLink(m_clock.Now());
    if (!m_autoReplyHidden) m_delivery.AddChatLine(line, CHATLINE_PUBLIC);
    return;
  }
  // Own lines from a known sender appear whatever the settings say; those from a sender outside
  // the user table are hidden by chatPrivate.
  if (sender)
    m_delivery.AddChatLine(line, CHATLINE_PUBLIC_MINE);
  else if (!settings.chatPrivate)
    m_delivery.AddChatLine(line, CHATLINE_PUBLIC);
}

// Works like BuildPublicChatLine with whisper heads, but recognises a blocking notice first. A
// target of 0 is possible here, since SendChatText sends an invisible user's public text with the
// addressed kind; it then gets the heads for everyone.
void ChatController::BuildWhisperChatLine(const ChatMessage& m) {
  const TUserData* sender = m.senderId > 0 ? m_room.FindUser(m.senderId) : nullptr;
  const TUserData* target = m.targetId != 0 ? m_room.FindUser(m.targetId) : nullptr;
  const TUserData* own = m_room.OwnUser();
  const bool ownSender = IsOwn(m.senderId);
  const bool ownTarget = IsOwn(m.targetId);
  const bool targetIsMe = target && own && target->userId == own->userId;
  const ChatSettings settings = m_room.Settings();

  bool autoReply = false;
  // The first of the two flags that is set decides. With welcomenews=1 ahead of autoreply=1 the
  // loop stops with autoReply false, where HasFlagExtra would report true.
  for (const auto& [k, v] : m.extras) {
    const bool one = wcstol(v.GetString(), nullptr, 10) == 1;
    if (k.CompareNoCase(L"autoreply") == 0 && one) {
      autoReply = true;
      break;
    }
    if (k.CompareNoCase(L"welcomenews") == 0 && one) break;
  }
  // This marker is the extra that SendBlockedNotice adds, and only the first extra is tested.
  // Returning here, ahead of AnswerLineToMe, keeps a notice from being answered by an automatic
  // reply or by another notice. The sender's own copy is dropped without a line.
  if (sender && target && !m.extras.empty() && m.extras.front().first == L"#FFFFF#") {
    // A blocking notice: the text is the sender client's own template, but
    // it travelled as outside text, so it is shown as text.
    if (ownTarget) m_delivery.AddChatLine(CString(L"<dt>") + EscapeText(m.text) + L"</dt>", CHATLINE_WHISPER);
    return;
  }

  const CString stamp =
      CString(L"<font style=\"font-size:13px\" color=\"#7F7F7F\">") + TimeText(m.time) + L"&nbsp;&nbsp;&nbsp;</font>";
  const CString br = LineBreak();
  const CString name = m.senderName;
  CString head;
  if (!target && m.targetId == 0) {
    head = ownSender ? Fill(k10298, stamp, br) : Fill(k10297, NameLink(m.senderId, name), stamp, br);
  } else if (!target) {
    if (ownSender)
      head = Fill(k10311, TargetLinkColoured(m.targetId, L"#0090FF"), stamp, br);
    else if (sender)
      head = Fill(k10310, NameLink(m.senderId, name), TargetLink(m.targetId), stamp, br);
    else
      head = Fill(k10310, NameLinkColoured(m.senderId, name, L"#0090FF"), TargetLinkColoured(m.targetId, L"#0090FF"),
                  stamp, br);
  } else if (sender) {
    if (ownSender)
      head = Fill(k10311, FormatUserLink(m_room, *target, L"#199a00", false), stamp, br);
    else if (targetIsMe)
      head = Fill(k10312, FormatUserLink(m_room, *sender, L"#DE00FF", false), stamp, br);
    else
      head = Fill(k10299, FormatUserLink(m_room, *sender, L"#0090FF", false),
                  FormatUserLink(m_room, *target, L"#0090FF", false), stamp, br);
  } else {
    if (ownSender)
      head = Fill(k10300, FormatUserLink(m_room, *target, L"#FF0000", false), stamp, br);
    else if (targetIsMe)
      head = Fill(k10312, NameLink(m.senderId, name), stamp, br);
    else
      head = Fill(k10299, NameLink(m.senderId, name), FormatUserLink(m_room, *target, L"#0090FF", false), stamp, br);
  }

  // The 1 makes the automatic reply a whisper of its own, for which SendAutoReply also requires a
  // room level above 1.
  if (targetIsMe && !AnswerLineToMe(m, sender != nullptr, ownSender, 1)) return;

  CString line = TextToHtml(m.text, head);
  const CString icon = LocateResource(ResourceFolders::FromConfig(), L"icon/qiaoqiao.png");
  // The opening dt tag is four characters long, so position 4 puts the icon inside the element,
  // ahead of the head.
  if (line.Left(4) == L"<dt>") line.Insert(4, (CString(L"<img src=\"") + FileUrl(icon) + L"\"/>").GetString());
  line += L"</br>";
  const int colourWord = ColorWordId(m.text);
  if (colourWord >= 0 && m_colorWords) {
    // Builds the line afresh, so the whisper icon and the closing break added above are gone for a
    // colour word.
    line = CString(L"<dt>") + head + m_colorWords->ImageHtml(colourWord) + L"</dt>";
    if (settings.chatPublic) return;
    if (sender)
      m_delivery.AddChatLine(line, CHATLINE_COLORWORD);
    else
      m_delivery.AddDirectPublic(line, CHATLINE_COLORWORD);
    return;
  }
  if (ownTarget && autoReply) {
    line += MakeAutoReplyStopLink(m_clock.Now());
    if (!m_autoReplyHidden) m_delivery.AddChatLine(line, CHATLINE_WHISPER);
    return;
  }
  // Reached by ordinary whispers only: colour words follow chatPublic and automatic replies follow
  // m_autoReplyHidden, and both have returned by now.
  if (!settings.chatPrivate) m_delivery.AddChatLine(line, CHATLINE_WHISPER);
}

bool ChatController::AnswerLineToMe(const ChatMessage& m, bool senderKnown, bool ownSender, int kind) {
  // A message to oneself is neither answered nor shown through this path.
  if (ownSender) return false;
  // The block list is asked only for a sender in the user table; an unknown sender goes on to the
  // automatic reply.
  if (senderKnown && m_room.IsChatBlocked(m.senderId)) {
    SendBlockedNotice(m.senderId);
    return false;
  }
  // The result is ignored on purpose of the flow: the window flashes and the line is shown whether
  // or not a reply went out.
  SendAutoReply(m.senderId, kind);
  m_room.FlashFrameWindow();
  return true;
}

void ChatController::SendBlockedNotice(std::int64_t userId) {
  const TUserData* own = m_room.OwnUser();
  // Below room level 3 a blocked sender gets no notice, yet the message is still dropped by the
  // caller.
  if (!own || own->GetRoomLevel() <= 2 || !m_room.CanSend()) return;
  ChatMessage body;
  body.senderId = own->userId;
  body.targetId = userId;
  body.kind = kChatAddressed;
  CString text;
  text.Format(L"%s(%s)已屏蔽对你的聊天", IdText(own->userId).GetString(), own->nickname.GetString());
  body.text = text;
  // Must stay the first extra, since the receiving BuildWhisperChatLine looks at the front entry
  // alone. m_lastChat is left untouched, so a notice does not delay the user's own typing.
  body.extras.emplace_back(L"#FFFFF#", L"#FFFFF#");
  SendChatMessage(body, static_cast<std::uint64_t>(userId));
}

void ChatController::OnChatMessageRes(std::int32_t result, std::uint64_t cookie) {
  if (result >= 0) return;
  LOGGER_ERROR(L"E_MSG_KTV_MESSEGE_RES failed,errorcode=0x%x", static_cast<unsigned>(result));
  // The cookie is the target id given to SendChatMessage, 0 for everyone. After a failed text to
  // 1234 with the target-gone code, user 1234 leaves the recipient lists and the user table, and
  // the failure text is still shown below.
  const std::int64_t addressed = static_cast<std::int64_t>(cookie);
  if (result == kResTargetGone && addressed != 0 && m_room.FindUser(addressed)) {
    m_room.RemoveFromRecipientLists(addressed);
    m_room.RemoveUser(addressed);
  }
  // These two codes have fixed texts of their own and skip the general system message.
  if (result == kResTooFast || result == kResMuted) {
    m_delivery.AddPromptLine(result == kResTooFast ? kTooFastText : kMutedText);
    return;
  }
  CString text = GetResultCodeText(result);
  // Without a known text the bare code is shown in hexadecimal, for example 80140099.
  if (text.IsEmpty()) text.Format(L"%0x", static_cast<unsigned>(result));
  m_delivery.AddSystemMessage(EscapeText(text));
}

// ---- bulletins and horns ----

void ChatController::BuildBulletinLine(const ChatMessage& m) {
  // A bulletin needs a sender in the user table, because its head takes the name from there and
  // not from the message.
  const TUserData* sender = m.senderId > 0 ? m_room.FindUser(m.senderId) : nullptr;
  if (!sender) return;
  CString message = TextToHtml(m.text, CString());
  // The converted text arrives in its own dt element and is nested in another one below, so its
  // tags become inline spans.
  message.Replace(L"<dt>", L"<span>");
  message.Replace(L"</dt>", L"</span>");
  const CString time = CString(L"<font style=\"font-size:13px\" color=\"#000000\">") + TimeText(m.time) + L"</font>";
  const CString head =
      CString(L"<img src=\"") + FileUrl(m_skinFolder + L"/ChatRoomH/gonggao.png") +
      L"\" align=\"bottom\"><font color=\"#DE00FF\" style=\"font-size:13px\"  face=\"微软雅黑\">&nbsp; " +
      EscapeText(sender->nickname) + L"(" + IdText(sender->userId) + L") &nbsp;</font>" + time;
  const CString line = CString(L"<dt>") + head +
                       L"</br><font color=\"#FF0000\" style=\"font-size:12px;margin-left:2em\" >" + message +
                       L"</font></dt>";
  // tempNotice hides other members' bulletins; one's own is still shown.
  if (!IsOwn(m.senderId) && m_room.Settings().tempNotice) return;
  m_delivery.AddBulletin(line);
}

void ChatController::BuildBigHornLine(const ChatMessage& m) {
  // The setting mutes the sound when set. It covers member and system horns, as the split by
  // sender comes after it.
  if (!m_room.Settings().broadSound) m_room.PlayHornSound();
  if (m.senderId > 0) return BuildAllAreaHornLine(m);
  // A system horn: the service's own broadcast, shown as a card of ours with
  // its text escaped.
  CString message = TextToHtml(m.text, CString());
  message.Replace(L"<dt>", L"<span>");
  message.Replace(L"</dt>", L"</span>");
  m_delivery.AddChatLine(
      CString(L"<div class=\"one sysbroad\"><div class=\"content1\"><p class=\"meihong\">[系统广播] ") + message +
          L"</p></div></div>",
      CHATLINE_HORN);
}

// Builds the card for both kinds of horn. The link needs a room, so a message without one gives an
// empty card and the callers show nothing.
CString ChatController::HornCard(const ChatMessage& m, bool allAreas, const CString& badges) {
  if (m.rooms.empty()) return CString();
  CString message = TextToHtml(m.text, CString());
  message.Replace(L"<dt>", L"<span>");
  message.Replace(L"</dt>", L"</span>");
  const std::int64_t roomId = m.rooms.front().roomId;
  // Only the lowest flag bit goes into the link: flags 5 give 1, flags 4 give 0.
  const int pwd = static_cast<int>(m.rooms.front().flags & 1u);
  // A mark found after the first character discards the whole message text and puts an entry link
  // to the room in its place.
  const int mark = m.text.Find(L"┃R┃");
  if (mark > 0) {
    message = CString(L"<font style=\"font-size:13px\"><a href=?roomid=") + IdText(roomId) +
              L"&roompwd=0&visable=1&type=500&rtype=0& class=\"rgb1\">[进入房间]</a></font>";
  }
  // The last roomtype entry counts here, while the card below takes the first; 150 stands in when
  // there is none.
  CString roomType = ExtraValue(m, L"roomtype", true);
  if (roomType.IsEmpty()) roomType = L"150";
  const CString title = GetAppString(10012) + (allAreas ? L"全区喇叭" : L"分区喇叭");
  // One clock reading numbers both class names of a card: tick 1000 gives wrapper1000 and
  // content1001.
  const DWORD tick = m_clock.Now();
  CString card;
  const CString name = m.senderName;
  const CString link = CString(L"<a href=?broomid=") + IdText(roomId) + L"&roompwd=" + IdText(pwd) + L"&userid=" +
                       IdText(m.senderId) + L"&nick=" + LinkValue(name) + L"&world=0&roomtype=" + LinkValue(roomType) +
                       L"& title=\"" + EscapeText(title) + L" " + GetRoomWord() + L"ID：" + IdText(roomId) +
                       L"\" class=\"name\">" + EscapeText(name) + L"(" + IdText(m.senderId) + L")</a>";
  if (!allAreas) {
    card.Format(
        L"<div class=\"two wrapper%u\"><div class=\"content%u\"><div class=\"title\"><img "
        L"src=\"%s\" width=\"15\" height=\"15\"/> %s<span class=\"name strong\">%s:</span></div><div "
        L"class=\"text\">%s</div></div></div>",
        static_cast<unsigned>(tick), static_cast<unsigned>(tick) + 1,
        FileUrl(m_skinFolder + L"/broad/samallbroad.gif").GetString(), badges.GetString(), link.GetString(),
        message.GetString());
  } else {
    const CString folder = LocateFolder(ResourceFolders::FromConfig(), L"broad");
    // The card name comes from the message and becomes part of a file path, so it passes through
    // SafeFileName. An empty result leaves the card without a background; "gold" would select
    // gold_1.jpg.
    const CString cardName = SafeFileName(ExtraValue(m, L"card"));
    CString background;
    if (!cardName.IsEmpty())
      background =
          CString(L" style=\"background:url('") + FileUrl(folder + cardName + L"_1.jpg") + L"') no-repeat 0 0;\"";
    card.Format(
        L"<div class=\"one wrapper%u\"><div class=\"content%u\"><div class=\"title\"><img "
        L"src=\"%s\" width=\"20\" height=\"20\" /> %s<span class=\"name strong\">%s:</span></div><div "
        L"class=\"big_laba text\"%s><p class=\"meihong\">%s</p></div></div></div>",
        static_cast<unsigned>(tick), static_cast<unsigned>(tick) + 1,
        FileUrl(m_skinFolder + L"/broad/bigbroad.gif").GetString(), badges.GetString(), link.GetString(),
        background.GetString(), message.GetString());
  }
  return card;
}

void ChatController::BuildAreaHornLine(const ChatMessage& m) {
  // A horn with vipflag set to 1 is skipped entirely.
  for (const auto& [k, v] : m.extras)
    if (k.CompareNoCase(L"vipflag") == 0 && v == L"1") return;
  CString level;
  CString base;
  // In a horn, targetId carries a level value and not a user. The inner cast keeps its low 32 bits
  // as a non-negative number before it is widened for LevelPicture.
  if (GetLevelIndex(m.targetId) > 1) {
    const CString picture =
        m_room.LevelPicture(static_cast<std::int64_t>(static_cast<std::uint32_t>(m.targetId)), &base);
    if (!picture.IsEmpty()) level = CString(L"<img src=\"") + FileUrl(picture) + L"\"   border=\"0\"  align=absmiddle>";
  }
  const CString id = IdText(m.senderId);
  CString role;
  // The test for an empty id keeps an unset mayor id from matching. A match replaces the level
  // picture found above, and the mayor is tested before the madam.
  if (!id.IsEmpty() && id == m_room.MayorId()) {
    level = CString(L"<img src=\"") + PictureUrl(m_room.HeadResource(L"Mayor.gif")) +
            L"\"   border=\"0\"  align=absmiddle>";
    role = MakeMajorBadge(m_room, true);
  } else if (!id.IsEmpty() && id == m_room.MadamId()) {
    level = CString(L"<img src=\"") + PictureUrl(m_room.HeadResource(L"MrsMayor.gif")) +
            L"\"   border=\"0\"  align=absmiddle>";
    role = MakeMajorBadge(m_room, false);
  }
  const CString card = HornCard(m, false, role + level);
  if (!card.IsEmpty()) m_delivery.AddChatLine(card, CHATLINE_HORN);
}

void ChatController::BuildAllAreaHornLine(const ChatMessage& m) {
  CString level;
  const std::int64_t v = m.targetId;
  // Only these level values have a picture here. The id tests below run afterwards and overwrite
  // it for the mayor and the madam.
  if (v == 14 || v == 17 || v == 22 || v == 23 || v == 24) {
    CString base;
    const CString picture = m_room.LevelPicture(v, &base);
    if (!picture.IsEmpty()) level = CString(L"<img src=\"") + FileUrl(picture) + L"\" border=\"0\" align=absmiddle>";
  } else if (v == -7) {
    level = CString(L"<img src=\"") + PictureUrl(m_room.HeadResource(L"Mayor.gif")) +
            L"\"   border=\"0\"  align=absmiddle>";
  }
  const CString id = IdText(m.senderId);
  CString role;
  if (id == m_room.MayorId()) {
    level = CString(L"<img src=\"") + PictureUrl(m_room.HeadResource(L"Mayor.gif")) +
            L"\"   border=\"0\"  align=absmiddle>";
    role = MakeMajorBadge(m_room, true);
  } else if (id == m_room.MadamId()) {
    level = CString(L"<img src=\"") + PictureUrl(m_room.HeadResource(L"MrsMayor.gif")) +
            L"\"   border=\"0\"  align=absmiddle>";
    role = MakeMajorBadge(m_room, false);
  }
  const CString card = HornCard(m, true, role + level);
  if (!card.IsEmpty()) m_delivery.AddChatLine(card, CHATLINE_HORN);
}

// ---- sending ----

void ChatController::Refuse(const CString& html, bool direct) {
  // A direct refusal goes out as a prompt line; the others travel as system lines through
  // AddChatLine.
  if (direct)
    m_delivery.AddPromptLine(html);
  else
    m_delivery.AddChatLine(html, CHATLINE_SYSTEM);
}

// The checks run from the sender's own limits to the connection and then the room's rules, and the
// first that fails shows its text and returns 0. m_lastChat changes only once the text is handed
// on, so refused attempts do not extend the waiting time.
int ChatController::SendChatText(const CString& text, bool redirect) {
  if (text.IsEmpty()) return 0;
  const TUserData* own = m_room.OwnUser();
  const DWORD now = m_clock.Now();
  // A missing site value means 5000 ms; a value that is not a number parses as 0 and so imposes no
  // wait.
  auto limit = [&](const wchar_t* key) {
    const CString v = m_room.SiteValue(key);
    return v.IsEmpty() ? 5000 : static_cast<int>(wcstol(v.GetString(), nullptr, 10));
  };
  if (own && own->GetRoomLevel() == 0) {
    const int guest = limit(L"GuestSpeakTimeLimit");
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, or 512 ms.
    if (static_cast<DWORD>(now - m_lastChat) < static_cast<DWORD>(guest))
      return Refuse(GuestIntervalText(guest, m_room.SiteValue(L"qnreg")), true), 0;
  }
  // Exactly 500 characters pass, 501 are refused. The length is taken before keywords are
  // filtered.
  if (text.GetLength() > 500) return Refuse(kTooLongText, true), 0;
  const bool whisper = m_room.WhisperFlag();
  // Guests at level 0 come through here as well, so they must satisfy both intervals.
  if (own && own->GetRoomLevel() < 3) {
    if (whisper) return Refuse(kWhisperNeedsVipText, true), 0;
    const int reg = limit(L"RegSpeakTimeLimit");
    if (static_cast<DWORD>(now - m_lastChat) < static_cast<DWORD>(reg))
      return Refuse(RegisteredIntervalText(reg), true), 0;
  }
  std::int64_t t = m_room.ChatTarget();
  // Negative points still allow a whisper to a particular member. With points of -1, target -1 is
  // refused and a whisper to 1234 goes on.
  if (own && own->points < 0 && !(whisper && t >= 0)) return Refuse(NegativePointsText(), false), 0;
  // Comes ahead of the room rules, so none of their refusals appear while sending is impossible.
  // m_lastChat stays as it was.
  if (!m_room.CanSend()) return 1;

  ChatMessage body;
  body.senderId = own ? own->userId : 0;
  const bool invisible = own && own->visible == 0;
  // Target -2 stands for a chosen member who has left. With redirect the text goes to everyone
  // (-1) instead, except for an invisible user, who is refused.
  if (t == -2) {
    if (invisible || !redirect) return Refuse(kTargetLeftText, false), 0;
    t = -1;
  }
  std::uint32_t kind = kChatPublic;
  const RoomSpeakRules rules = m_room.SpeakRules();
  if (whisper) {
    kind = kChatAddressed;
    if (rules.privateClosed && !IsChatExempt(own)) return Refuse(PrivateClosedText(GetRoomWord()), false), 0;
    if (own && own->GetRoomLevel() == 0) return Refuse(kGuestWhisperText, false), 0;
  } else {
    // The level is read from the user table, so an own user not listed there is refused whatever
    // level the own record holds. The payersOnly rule works the same way.
    if (rules.publicClosed) {
      const TUserData* me = own ? m_room.FindUser(own->userId) : nullptr;
      if (!me || me->GetRoomLevel() < 12) return Refuse(kPublicClosedText, false), 0;
    }
    if (rules.payersOnly) {
      const TUserData* me = own ? m_room.FindUser(own->userId) : nullptr;
      if (!me || me->GetRoomLevel() < 3) return Refuse(ChargeText(m_skinFolder), false), 0;
    }
  }
  // Resets a whisper to everyone to the public kind; the rules above have by then been checked as
  // for a whisper.
  if (t == -1) {
    kind = kChatPublic;
    body.targetId = 0;
  } else {
    body.targetId = t;
  }
  // An invisible sender's name travels in the message, so a receiver without that user in the
  // table can still build the name link.
  if (invisible) body.senderName = own->nickname;
  // From here on the kind may change while the target stays, so an invisible user's text to
  // everyone is addressed with target 0. An invisible target has the same effect on the kind.
  if (kind == kChatPublic && invisible) kind = kChatAddressed;
  if (body.targetId != 0) {
    const TUserData* target = m_room.FindUser(body.targetId);
    if (target && target->visible == 0) kind = kChatAddressed;
  }
  body.kind = kind;
  body.text = text;
  SendChatMessage(body, static_cast<std::uint64_t>(body.targetId));
  // Uses the time read at the start and ignores the result of the send, so a failed send starts
  // the waiting time too.
  m_lastChat = now;
  return 1;
}

// Filters the caller's text in place, which makes this the one point where typed text, automatic
// replies, welcomes and notices are all masked. Returns -1 without a connection.
int ChatController::SendChatMessage(ChatMessage& body, std::uint64_t cookie) {
  if (!m_room.CanSend()) return -1;
  body.text = FilterKeywords(m_room.Keywords(), body.text, L'*');
  MSG_KTV_MESSEGE_REQ record;
  body.ToRecord(&record);
  return m_room.Send(E_MSG_KTV_MESSEGE_REQ, &record, cookie);
}

bool ChatController::SendAutoReply(std::int64_t sender, int kind) {
  // Stays quiet for 5000 ms after the last typed text or automatic reply. Since m_lastChat is
  // shared by all senders, a second member writing within that time gets no reply.
  if (static_cast<DWORD>(m_clock.Now() - m_lastChat) < 5000u) return false;
  const TUserData* own = m_room.OwnUser();
  if (kind == 1 && (!own || own->GetRoomLevel() <= 1)) return false;
  if (!m_room.HasToolBar()) return false;
  const CString reply = m_room.AutoReplyText();
  if (reply.IsEmpty()) return false;
  LOGFONTW font{};
  COLORREF colour = 0;
  m_room.ChatFont(&font, &colour);
  const CString text = BuildChatRichText(reply, font, colour);
  if (m_room.CanSend()) {
    ChatMessage body;
    body.senderId = own ? own->userId : 0;
    if (body.senderId == sender) return false;
    body.targetId = sender;
    // The kind passes straight from AnswerLineToMe into the record, so a public line is answered
    // with kind 0 and a whisper with kind 1.
    body.kind = static_cast<std::uint32_t>(kind);
    if (own && own->visible == 0) body.senderName = own->nickname;
    body.text = text;
    // The receiving builders look for this flag to add the stop link and to honour
    // HideAutoReplies.
    body.extras.emplace_back(L"autoreply", L"1");
    SendChatMessage(body, static_cast<std::uint64_t>(sender));
    // Makes the reply count as own speech: it starts the next 5000 ms pause and also the intervals
    // that SendChatText enforces.
    m_lastChat = m_clock.Now();
  }
  return true;
}

// Unlike SendAutoReply it neither checks nor sets m_lastChat, so several arrivals in a row can
// each be welcomed. True can also mean that the text was ready but sending was impossible.
bool ChatController::SendWelcomeText(std::int64_t user) {
  if (!m_room.HasToolBar()) return false;
  const CString welcome = m_room.WelcomeText();
  if (welcome.IsEmpty()) return false;
  LOGFONTW font{};
  COLORREF colour = 0;
  m_room.ChatFont(&font, &colour);
  const CString text = BuildChatRichText(welcome, font, colour);
  if (m_room.CanSend()) {
    const TUserData* own = m_room.OwnUser();
    ChatMessage body;
    body.senderId = own ? own->userId : 0;
    if (body.senderId == user) return false;
    body.kind = kChatAddressed;
    body.targetId = user;
    if (own && own->visible == 0) body.senderName = own->nickname;
    body.text = text;
    // Lets the receiving BuildWhisperChatLine end its flag search here and treat the text as an
    // ordinary whisper.
    body.extras.emplace_back(L"welcomenews", L"1");
    SendChatMessage(body, static_cast<std::uint64_t>(user));
  }
  return true;
}

}  // namespace chat
