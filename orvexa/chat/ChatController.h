// The room's chat: incoming messages (272) and their lines, the answer to
// the own chat request (273), the sending of chat text under the room's
// speaking rules, automatic replies and welcome texts. The room window holds
// one and forwards; every line leaves through ChatDelivery.
#pragma once

#include <functional>
#include <memory>

#include <proto/ChatRichText.h>

#include "ChatLines.h"
#include "ColorWords.h"

struct MSG_KTV_MESSEGE_REQ;

namespace chat {

// Refusal texts of the sending rules.
CString GuestIntervalText(int limitMs, const CString& registerUrl);
CString RegisteredIntervalText(int limitMs);
CString NegativePointsText();
CString PrivateClosedText(const CString& roomWord);
CString ChargeText(const CString& skinFolder);
inline constexpr const wchar_t* kTooLongText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示]&nbsp;&nbsp; 您输入文字太长，不能发送！</font>";
inline constexpr const wchar_t* kTargetLeftText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示]&nbsp;&nbsp; 您选择的聊天用户已经离开房间！</font>";
inline constexpr const wchar_t* kGuestWhisperText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示]&nbsp;&nbsp; </font><font style=\"font-size:13px\"><a "
    L"href=?money=1&>您不能进行私聊会话，请升级vip开通私聊权限</a></font></dt>";
inline constexpr const wchar_t* kPublicClosedText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示]&nbsp;&nbsp; 屏蔽公聊状态下，不能发送公聊！</font>";
inline constexpr const wchar_t* kWhisperNeedsVipText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] <a href=?money=1&>升级到vip，立即拥有悄悄话功能</a>"
    L"</font></dt>";

class ChatController {
 public:
  ChatController(IChatRoom& room, IChatPanels& panels, IChatClock& clock = SystemChatClock());

  ChatDelivery& Delivery() { return m_delivery; }
  void SetSkinFolder(const CString& folder);
  void SetColorWords(const ColorWordList* words) { m_colorWords = words; }
  void SetFaceLookup(ChatFaceLookup faces) { m_faces = std::move(faces); }

  // ---- incoming ----
  void OnChatMessage(const MSG_KTV_MESSEGE_REQ& record);
  void OnChatMessage(const ChatMessage& message);
  void OnChatMessageRes(std::int32_t result, std::uint64_t cookie);
  void BuildPublicChatLine(const ChatMessage& m);
  void BuildWhisperChatLine(const ChatMessage& m);
  void BuildBulletinLine(const ChatMessage& m);
  void BuildBigHornLine(const ChatMessage& m);
  void BuildAreaHornLine(const ChatMessage& m);
  void BuildAllAreaHornLine(const ChatMessage& m);
  void SendBlockedNotice(std::int64_t userId);
  void HideAutoReplies() { m_autoReplyHidden = true; }
  bool AutoRepliesHidden() const { return m_autoReplyHidden; }

  // ---- outgoing ----
  // 1: accepted (sent, or dropped silently while the connection is down);
  // 0: empty or refused (the refusal is shown).
  int SendChatText(const CString& chatText, bool redirect);
  int SendChatMessage(ChatMessage& body, std::uint64_t cookie);
  bool SendAutoReply(std::int64_t sender, int kind);
  bool SendWelcomeText(std::int64_t user);
  DWORD LastChatTime() const { return m_lastChat; }

  // The HTML of a received chat text with our own face pictures.
  CString TextToHtml(const CString& chatText, const CString& head) const;
  CString TimeText(std::uint32_t time) const;

 private:
  bool IsOwn(std::int64_t id) const;
  // A line addressed to the own user: the blocking notice for a blocked
  // sender, else the automatic reply and the flash. False: show no line.
  bool AnswerLineToMe(const ChatMessage& m, bool senderKnown, bool ownSender, int kind);
  CString LineBreak() const;
  CString HornCard(const ChatMessage& m, bool allAreas, const CString& badges);
  void Refuse(const CString& html, bool direct);

  IChatRoom& m_room;
  IChatPanels& m_panels;
  IChatClock& m_clock;
  ChatDelivery m_delivery;
  CString m_skinFolder;
  const ColorWordList* m_colorWords = nullptr;
  ChatFaceLookup m_faces;
  DWORD m_lastChat = 0;
  bool m_autoReplyHidden = false;
};

}  // namespace chat
