/*
 * Turns gift notices into the HTML lines of the room's chat, announcement and scrolling areas. A
 * notice goes to the history, is merged into a matching queue entry or appended as a new one, and
 * may show its completion lines at once. A room timer then drives OnQueueTick, which handles one
 * queue entry a tick, builds its line from the count still left, lowers that count and closes the
 * entry when it reaches zero. The queue is the state shared by the notice path, the locally made
 * gift lines and the timer, and both ways of filling it set the timer again.
 */
#include "GiftNotice.h"

#include <cstdlib>
#include <ctime>

#include <uiskin/Logger.h>

#include "GiftCatalog.h"
#include "GiftSend.h"
#include "util/TextUtil.h"

namespace gifts {

namespace {

constexpr const wchar_t* kGuest = L"天外贵宾";
// These codes have the top bit set, so after the cast they are negative and would also pass the
// plain result < 0 test in OnPropRes. That is why the refusals with a reaction of their own are
// compared first.
constexpr std::int32_t kSelfSendRefused = static_cast<std::int32_t>(0x8001001A);
constexpr std::int32_t kNoCoins = static_cast<std::int32_t>(0x8001001B);
constexpr std::int32_t kNoCoins2 = static_cast<std::int32_t>(0x800A000C);
constexpr std::int32_t kQuietFailure = static_cast<std::int32_t>(0x80010004);

// The %lld in the format strings needs exactly a long long argument, while std::int64_t may be a
// plain long on some platforms.
long long LL(std::int64_t v) { return static_cast<long long>(v); }

// Strips spaces and tabs from both ends, then cuts to ten characters without an ellipsis. A name
// of blanks alone becomes empty, because find_first_not_of returns npos and substr must not be
// called with that.
std::wstring Shorten(std::wstring name) {
  const auto first = name.find_first_not_of(L" \t");
  const auto last = name.find_last_not_of(L" \t");
  name = first == std::wstring::npos ? std::wstring() : name.substr(first, last - first + 1);
  if (name.size() > 10) name.resize(10);
  return name;
}

}  // namespace

// Widens unit by unit, so the result has as many units as the input; nothing is escaped here, and
// text meant for a line still has to pass through HtmlEscape or PropWordsHtml.
std::wstring WideOf(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The link of a sender the room does not know, by the name the notice carries.
static std::wstring UnknownSenderLink(std::int64_t id, const std::u16string& senderName) {
  // The name comes from the notice and not from a member record, so it is escaped before it goes
  // into both the link and its visible text.
  const std::wstring name = HtmlEscape(WideOf(senderName));
  return FormatWString(
      L"<style type=\"text/css\">a.rgb {color:#0090FF}a.rgb:hover {color:#0090FF}</style><font "
      L"style=\"font-size:13px\" color=\"#0090FF\"><a href=?userid=%lld&nick=%ls& "
      L"class=\"rgb\">%ls(%lld)</a></font>)",
      LL(id), name.c_str(), name.c_str(), LL(id));
}
// Lets markup through in one exact shape: kHead, a body, kTail. A different colour, a second tag
// or a missing tail sends the whole text through HtmlEscape, so it appears as literal characters.
std::wstring PropWordsHtml(const std::u16string& words) {
  static const std::wstring kHead = L"&nbsp;<font style=\"font-size:13px\" color=\"#efa63d\">";
  static const std::wstring kTail = L"</font>";
  const std::wstring text = WideOf(words);
  // The size test has to come first, since text.size() - kTail.size() would wrap around for a
  // shorter text. It is strict, so a head and tail with nothing between them are escaped as well.
  if (text.size() > kHead.size() + kTail.size() && text.compare(0, kHead.size(), kHead) == 0 &&
      text.compare(text.size() - kTail.size(), kTail.size(), kTail) == 0) {
    // The body may not hold <, > or a quote, or it could open tags of its own inside the accepted
    // run. An & is not refused, so entities in the words stay as they are.
    const std::wstring body = text.substr(kHead.size(), text.size() - kHead.size() - kTail.size());
    if (body.find_first_of(L"<>\"") == std::wstring::npos) return text;
  }
  return HtmlEscape(text);
}

std::wstring GiftAPicture(int giftId) { return GiftFileUrl(std::to_wstring(giftId) + L"a.gif"); }
std::wstring GiftBPicture(int giftId) { return GiftFileUrl(std::to_wstring(giftId) + L"b.gif"); }
std::wstring GiftCataloguePicture(const GiftInfo& gift) { return GiftFileUrl(gift.picture); }

// The id is cut to 32 bits and sign-extended before the lookup: 4294967301 (2^32 + 5) finds member
// 5. Unlike Known, this also returns members who are not visible, so callers that care must test
// that themselves.
std::optional<TUserData> GiftNotices::UserByIntId(std::int64_t id) const {
  return m_room.FindUser(static_cast<std::int64_t>(static_cast<std::int32_t>(id)));
}

// An invisible member is reported like an absent one, which makes the callers fall back to the
// guest name or to the name carried in the notice.
std::optional<TUserData> GiftNotices::Known(std::int64_t id) const {
  std::optional<TUserData> u = m_room.FindUser(id);
  if (u && !u->visible) u.reset();
  return u;
}

std::wstring GiftNotices::Link(const TUserData& user, bool selfForm) { return m_room.FormatUserLink(user, selfForm); }

std::wstring GiftNotices::PlainName(const std::optional<TUserData>& user) const {
  if (!user) return kGuest;
  return HtmlEscape(user->nickname.str()) + L"(" + user->idText.str() + L")";
}

std::wstring GiftNotices::ShellTipSwitch() const {
  return L"<td>&nbsp;&nbsp;</td><a href=\"?closecharmtip=yes&amp;\"><font style=\"font-size:12px\" "
         L"color=\"#0090FF\">[屏蔽/开启提示]</font></a>";
}

// ------------------------------------------------------------------ 275 --

void GiftNotices::OnPropRes(std::int32_t result, const void* cookie) {
  // Results of zero or more pass through with no effect. The self-send and coin refusals end in
  // their own message and skip the error log, which belongs to the general failure branch.
  if (result == kSelfSendRefused) {
    m_room.SystemLine(L"<dt><font style=\"font-size:13px\">[系统消息]： 自己不能给自己发送此类礼物！</font></dt>");
  } else if (result == kNoCoins || result == kNoCoins2) {
    m_sender.ShowChargeTip(m_sender.CurrencyOf(cookie));
  } else if (result < 0) {
    // This one failure is kept from the user but still reaches the log below. The others show the
    // room's text for the code, or the bare hex value when the room has none.
    if (result != kQuietFailure) {
      std::wstring text = m_room.ResultCodeText(result);
      if (text.empty()) text = FormatWString(L"%x", static_cast<unsigned>(result));
      m_room.AddSystemMessage(text);
    }
    LOGGER_ERROR("E_MSG_KTV_PROP_RES failed,errorcode=0x%x", static_cast<unsigned>(result));
  }
}

// ------------------------------------------------------------------ 274 --

void GiftNotices::OnPropNotify(const PropRecord& received) {
  // Handles one notice from the room. The order matters: history gets the record as received,
  // before the cheque rewrite below changes the counts, and a notice with a zero count is dropped
  // before it reaches even the history.
  if (received.ie_prop.prop_count == 0) return;
  m_outlets.RecordHistory(received);
  PropRecord n = received;
  IE_PROP& p = n.ie_prop;
  const GiftInfo* gift = m_catalog.FindGift(p.prop_id);
  // A cheque is folded into one item so that it takes one queue step: total 50 with count 50
  // becomes total 1, count 1. With the count at 1, the later sent_count - prop_count + 1 yields
  // sent_count itself.
  if (p.prop_id == kGiftCheque) {
    p.prop_total = p.prop_total - p.prop_count + 1;
    p.prop_count = 1;
  }
  // Kinds from 8 up are recorded in the history but get no line and no queue entry from here. A
  // gift the catalogue does not know passes this test, and OnQueueTick removes it when its turn
  // comes.
  if (gift && gift->kind >= 8) return;
  LOGGER_TRACE(
      "pMsg->ie_prop.source_uid=%lld,pMsg->ie_prop.prop_id=%d,pMsg->ie_prop.prop_count=%d,pMsg->ie_prop.recv_total=%"
      "lld,pMsg->ie_prop.sent_count=%lld,pMsg->ie_prop.prop_total=%d",
      LL(p.source_uid), p.prop_id, p.prop_count, LL(p.recv_total), LL(p.sent_count), p.prop_total);
  bool merged = false;
  if (PropRecord* same = m_queue.FindSame(p)) {
    // 64-bit sum held in the entry's 32-bit count: a send never carries
    // more than its own 32-bit total.
    same->ie_prop.prop_count = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, static_cast<std::int64_t>(same->ie_prop.prop_count) + p.prop_count));
    // The count still to be scrolled is added up, but the totals are overwritten with those of the
    // newest notice. An entry with 3 left that meets a notice of 2 has 5 left and counts towards
    // the new recv_total.
    same->ie_prop.recv_total = p.recv_total;
    same->ie_prop.sent_count = p.sent_count;
    same->ie_prop.prop_total = p.prop_total;
    merged = true;
  }
  // Takes the notice itself and not the merged entry, so the completion test looks at this
  // notice's own counts.
  ShowCompletedGiftLines(n);
  if (!merged) {
    m_queue.Append(n);
    const GiftSettings settings = m_room.Settings();
    // Effects are offered when a new entry is made, so a notice merged into a waiting entry does
    // not start another. The toolEffect setting works as an off switch, and a gift with a flash
    // file is left out here.
    if (!settings.toolEffect && gift && gift->flashFile.empty()) {
      const std::optional<TUserData> sender = Known(p.source_uid);
      const std::optional<TUserData> receiver = Known(p.target_uid);
      const std::wstring senderName = sender ? Shorten(sender->nickname.str()) : kGuest;
      const std::wstring receiverName = receiver ? Shorten(receiver->nickname.str()) : kGuest;
      // With prop_total 99 the text is "99" followed by unit and name. The same number is passed
      // as the effect index, so the total decides whether an effect exists.
      const std::wstring quantity = std::to_wstring(p.prop_total) + gift->unit + gift->name;
      const bool queued = m_outlets.EnqueueEffect(p.prop_id, p.prop_total, senderName, receiverName, quantity);
      LOGGER_INFO("gift effect of %d x gift %d %s", p.prop_total, p.prop_id,
                  queued ? "queued" : "not queued (no effect for the count, or no room counted in)");
      if (queued) {
        const std::wstring line = FormatWString(
            L"<dt><font style=\"font-size:13px\" color=\"#ff5500\">[喊话]  &nbsp;&nbsp;%ls 送给 %ls %d %ls%ls <img "
            L"src=\"%ls\"></font></dt>",
            PlainName(sender).c_str(), PlainName(receiver).c_str(), p.prop_total, HtmlEscape(gift->unit).c_str(),
            HtmlEscape(gift->name).c_str(), GiftAPicture(p.prop_id).c_str());
        // The sender sees the announcement of their own gift whatever the setting says; for the
        // others tempNotice switches it off. Without a queued effect there is no announcement at
        // all.
        const TUserData* own = m_room.OwnUser();
        if ((own && own->userId == p.source_uid) || !settings.tempNotice) m_room.Announcement(line);
      }
    }
  }
  // Set again for merged notices too, because OnQueueTick kills the timer as soon as it finds the
  // queue at its end.
  m_room.SetTimer(kTimerGiftQueue, kGiftQueuePeriodMs);
}

// Shows the lines of a completed send, and does nothing without a gift panel or for a gift missing
// from the catalogue. Lines that concern the own user go to the chat and those between others go
// to the gift pane. Kind 5 gets no send line, so there the receiver's line is the one that
// appears.
void GiftNotices::ShowCompletedGiftLines(const PropRecord& msg) {
  if (!m_room.Panel()) return;
  const GiftInfo* gift = m_catalog.FindGift(msg.ie_prop.prop_id);
  if (!gift || !CompletesSend(msg.ie_prop)) return;
  const TUserData* own = m_room.OwnUser();
  const bool mine = own && (own->userId == msg.ie_prop.source_uid || own->userId == msg.ie_prop.target_uid);
  if (gift->kind != 5) {
    const std::wstring line = FormatSendLine(msg, *gift);
    if (mine)
      m_room.AddChatLine(line, 17);
    else
      m_room.GiftPaneLine(line);
  }
  if (own && own->userId == msg.ie_prop.target_uid) m_room.AddChatLine(FormatGiftToMeLine(msg, *gift), 17);
}

// Builds the line in one of three views: own user as sender, as receiver, or as onlooker. The
// result is empty when there is no own user, or when the receiver of the own gift has left the
// room.
std::wstring GiftNotices::FormatSendLine(const PropRecord& msg, const GiftInfo& gift) {
  const TUserData* own = m_room.OwnUser();
  if (!own) return {};
  const IE_PROP& p = msg.ie_prop;
  std::wstring sender, receiver;
  if (own->userId == p.source_uid) {
    // FindUser is used here instead of Known, so the sender still gets a link to an invisible
    // receiver, while onlookers see the guest name for the same person.
    const std::optional<TUserData> to = m_room.FindUser(p.target_uid);
    if (!to) return {};
    sender = Link(*own, true);
    receiver = Link(*to);
  } else if (own->userId == p.target_uid && gift.kind != 8) {
    if (const std::optional<TUserData> from = Known(p.source_uid)) {
      sender = Link(*from);
    } else {
      sender = UnknownSenderLink(p.source_uid, p.sender_name);
    }
    receiver = Link(*own, true);
  } else {
    // A kind 8 gift to the own user lands here too, which hides an unknown sender behind the guest
    // name. It is also the one case in which the self form of the receiver's link applies in this
    // branch.
    const std::optional<TUserData> from = Known(p.source_uid);
    const std::optional<TUserData> to = Known(p.target_uid);
    sender = from ? Link(*from) : kGuest;
    receiver = to ? Link(*to, own->userId == p.target_uid) : kGuest;
  }
  const std::wstring unit = HtmlEscape(gift.unit);
  const std::wstring name = HtmlEscape(gift.name);
  const std::wstring picture = gift.kind == 8 ? GiftBPicture(p.prop_id) : GiftAPicture(p.prop_id);
  // The egg sender is tested before the cheque, so a cheque won from an egg gets the egg wording.
  if (p.source_uid == kEggSender)
    return FormatWString(
        L"<dt><font style=\"font-size:13px\" color=\"#0090FF\">恭喜您砸蛋获得</font>: <font "
        L"style=\"font-size:13px\"><font color=\"#FF0000\">%d </font>%ls%ls <img src=\"%ls\"></font></dt>",
        p.prop_total, unit.c_str(), name.c_str(), picture.c_str());
  if (p.prop_id == kGiftCheque)
    return FormatWString(
        L"<dt><font style=\"font-size:13px\" color=\"#FF5500\">%ls 送给 %ls 一%ls<img "
        L"src=\"%ls\">%lld万支票</font></dt>",
        sender.c_str(), receiver.c_str(), unit.c_str(), GiftCataloguePicture(gift).c_str(), LL(p.sent_count));
  return FormatWString(
      L"<dt><font style=\"font-size:13px\" color=\"#0090FF\">%ls 送给 %ls</font>: <font style=\"font-size:13px\"><font "
      L"color=\"#FF0000\">%d </font>%ls%ls <img src=\"%ls\"></font></dt>",
      sender.c_str(), receiver.c_str(), p.prop_total, unit.c_str(), name.c_str(), picture.c_str());
}

// Builds the line addressed to the own user as receiver. A visible sender gives the rich form with
// a reply or thanks link; otherwise the name from the notice is used and no such link is added.
// Kinds above 8 have no line.
std::wstring GiftNotices::FormatGiftToMeLine(const PropRecord& msg, const GiftInfo& gift) {
  const TUserData* own = m_room.OwnUser();
  if (!own) return {};
  const IE_PROP& p = msg.ie_prop;
  if (gift.kind > 8) return {};
  const std::optional<TUserData> sender = UserByIntId(p.source_uid);
  const std::wstring unit = HtmlEscape(gift.unit);
  const std::wstring name = HtmlEscape(gift.name);
  if (gift.kind == 8 && !sender)
    return FormatWString(L"<dt><font style=\"font-size:13px\" >[提示]  天外贵宾 送给 您: %lld %ls %ls</font></dt>",
                         LL(p.sent_count), unit.c_str(), name.c_str());
  // A words prop (a song request) carries its line to the receiver.
  const std::wstring words = PropWordsHtml(p.words);
  const wchar_t* change = gift.score < 0 ? L"减少" : L"增加";
  // The sign of the score chooses the word for less or more, and the size is printed without it. A
  // score of -5 with a prop_total of 3 reads as a decrease of 15.
  const std::int64_t shells = static_cast<std::int64_t>(std::abs(static_cast<long long>(gift.score)));
  if (sender && sender->visible && own->visible) {
    const std::wstring nick = HtmlEscape(sender->nickname.str());
    const std::wstring idText = sender->idText.str();
    std::wstring line;
    if (gift.kind == 5) {
      line = FormatWString(
          L"<dt><font style=\"font-size:13px\" color =\"#C0C0C0\">%ls(%ls) 送给 您: %lld %ls "
          L"%ls%ls,您的贝壳值%ls了%lld点"
          L"</font></dt>",
          nick.c_str(), idText.c_str(), LL(p.sent_count), unit.c_str(), name.c_str(), words.c_str(), change,
          LL(shells * p.prop_total));
    } else if (p.prop_id == kGiftCheque) {
      line = FormatWString(
          L"<dt><font style=\"font-size:13px\" color =\"#C0C0C0\">%ls(%ls) 送给 您: %lld %ls %ls</font></dt>",
          nick.c_str(), idText.c_str(), LL(p.sent_count - p.prop_count + 1), L"万", name.c_str());
    } else {
      line = FormatWString(
          L"<dt><font style=\"font-size:13px\" color =\"#C0C0C0\">%ls(%ls) 送给 您: %d %ls %ls</font></dt>",
          nick.c_str(), idText.c_str(), p.prop_total, unit.c_str(), name.c_str());
    }
    // A gift that costs the receiver shells offers a link to send the same gift back in the same
    // number; other gifts offer the thanks link.
    if (gift.score < 0) {
      line += FormatWString(
          L"<td>&nbsp;&nbsp</td><a href=?sendbackgiftid=%ls&giftcout=%d&uid=%lld&><font style=\"font-size:12px\" "
          L"color=\"#DE00FF\">[回敬]</font></a>",
          gift.id.c_str(), p.prop_total, LL(p.source_uid));
    } else {
      // The thanks go out once: the page spends the link after its click.
      const std::wstring thanks = FormatWString(L"谢谢%ls(%ls)送给我%d%ls%ls", nick.c_str(), idText.c_str(),
                                                p.prop_total, unit.c_str(), name.c_str());
      line += FormatWString(
          L"<td>&nbsp;&nbsp</td><a id=\"%ls&amp;\" class=\"xie%u qnv-once qnv-thanks\" href=\"?Noticectx=%ls&amp;\">"
          L"<font style=\"font-size:12px\" color=\"#DE00FF\">[感谢]</font></a>",
          thanks.c_str(), static_cast<unsigned>(m_room.NowMs() & 0x7FFFFFFF), thanks.c_str());
    }
    if (gift.kind == 5) line += ShellTipSwitch();
    return line;
  }
  const std::wstring senderName = HtmlEscape(WideOf(p.sender_name));
  if (gift.kind == 5)
    return FormatWString(
               L"<dt><font style=\"font-size:13px\" >[提示] %ls(%lld) 送给 您: %lld %ls "
               L"%ls%ls,您的贝壳值%ls了%lld点</font></dt>",
               senderName.c_str(), LL(p.source_uid), LL(p.sent_count), unit.c_str(), name.c_str(), words.c_str(),
               change, LL(shells * p.prop_total)) +
           ShellTipSwitch();
  if (p.source_uid == kEggSender) {
    const bool cheque = p.prop_id == kGiftCheque;
    return FormatWString(L"<dt><font style=\"font-size:13px\" >[提示] 恭喜您砸蛋获得: %lld %ls %ls</font></dt>",
                         LL(cheque ? p.sent_count - p.prop_count + 1 : p.sent_count), cheque ? L"万" : unit.c_str(),
                         name.c_str());
  }
  return FormatWString(L"<dt><font style=\"font-size:13px\" >[提示] %ls(%lld) 送给 您: %d %ls %ls</font></dt>",
                       senderName.c_str(), LL(p.source_uid), p.prop_total, unit.c_str(), name.c_str());
}

// Builds the scrolling line for a queue entry. It chooses its views like FormatSendLine, but adds
// the running total and the words, uses the catalogue picture and shows the own user's link in the
// normal form.
std::wstring GiftNotices::FormatGiftLine(const PropRecord& msg, const GiftInfo& gift) {
  const TUserData* own = m_room.OwnUser();
  if (!own) return {};
  const IE_PROP& p = msg.ie_prop;
  std::wstring sender, receiver;
  if (own->userId == p.source_uid) {
    const std::optional<TUserData> to = m_room.FindUser(p.target_uid);
    if (!to) return {};
    sender = Link(*own);
    receiver = Link(*to);
  } else if (own->userId == p.target_uid && gift.kind != 8) {
    if (const std::optional<TUserData> from = Known(p.source_uid)) {
      sender = Link(*from);
    } else {
      sender = UnknownSenderLink(p.source_uid, p.sender_name);
      // The unknown sender becomes a member record of the room.
      TUserData user;
      // Building the line changes the room here: a record with just id, id text and nickname is
      // handed over, so this method is not a pure formatter.
      user.userId = p.source_uid;
      user.idText = std::to_wstring(p.source_uid);
      user.nickname = WideOf(p.sender_name);
      m_room.AddUser(user);
    }
    receiver = Link(*own);
  } else {
    const std::optional<TUserData> from = Known(p.source_uid);
    const std::optional<TUserData> to = Known(p.target_uid);
    sender = from ? Link(*from) : kGuest;
    receiver = to ? Link(*to) : kGuest;
  }
  const std::wstring unit = HtmlEscape(gift.unit);
  const std::wstring name = HtmlEscape(gift.name);
  const std::wstring words = PropWordsHtml(p.words);
  const std::wstring picture = GiftCataloguePicture(gift);
  // Rises as the queue lowers prop_count: with recv_total 100 and 3 left, successive ticks print
  // 98, 99 and 100.
  const long long running = LL(p.recv_total - p.prop_count + 1);
  if (p.source_uid == kEggSender)
    return FormatWString(
        L"<dt><font style=\"font-size:13px\" color=\"#0090FF\">恭喜 %ls 砸蛋获得</font>: <font "
        L"style=\"font-size:13px\"><font color=\"#FF0000\">%d</font>%ls%ls <img src=\"%ls\">, 共<font "
        L"color=\"#FF0000\">%lld </font>%ls <font color=\"#088da5\">%ls</font></font></dt>",
        receiver.c_str(), p.prop_total, unit.c_str(), name.c_str(), picture.c_str(), running, unit.c_str(),
        words.c_str());
  return FormatWString(
      L"<dt><font style=\"font-size:13px\" color=\"#0090FF\">%ls 送给 %ls</font>: <font style=\"font-size:13px\"><font "
      L"color=\"#FF0000\">%d</font>%ls%ls <img src=\"%ls\">, 共<font color=\"#FF0000\">%lld </font>%ls <font "
      L"color=\"#088da5\">%ls</font></font></dt>",
      sender.c_str(), receiver.c_str(), p.prop_total, unit.c_str(), name.c_str(), picture.c_str(), running,
      unit.c_str(), words.c_str());
}

// Prints a fixed quantity of 1 beside the running total. If the local time cannot be worked out,
// the buffer stays empty and the line ends without a clock time.
std::wstring GiftNotices::FormatNobleGiftLine(const PropRecord& msg, const GiftInfo& gift) {
  const IE_PROP& p = msg.ie_prop;
  const std::time_t t = static_cast<std::time_t>(p.time);
  std::tm local{};
  wchar_t when[32] = {};
  if (localtime_r(&t, &local)) std::wcsftime(when, 32, L"(%H:%M:%S)", &local);
  return FormatWString(
      L"<dt><font style=\"font-size:13px\" color=\"#ff5500\">[提示] %ls 送给 %ls: %d %ls%ls <img src=\"%ls\">, 共 %lld "
      L"%ls %ls%ls</font></dt>",
      PlainName(Known(p.source_uid)).c_str(), PlainName(Known(p.target_uid)).c_str(), 1, HtmlEscape(gift.unit).c_str(),
      HtmlEscape(gift.name).c_str(), GiftAPicture(p.prop_id).c_str(), LL(p.recv_total - p.prop_count + 1),
      HtmlEscape(gift.unit).c_str(), PropWordsHtml(p.words).c_str(), when);
}

// ---------------------------------------------------------------- queue --

void GiftNotices::QueueGiftLine(std::int64_t source, std::int64_t target, std::int32_t giftId) {
  // Makes up a notice for one gift without a message from the room, so there is no history record
  // and no effect. On a match the totals are raised by one instead of overwritten, since this
  // record brings no running totals of its own.
  PropRecord m;
  m.ie_prop.source_uid = source;
  m.ie_prop.target_uid = target;
  m.ie_prop.prop_id = giftId;
  m.ie_prop.prop_count = m.ie_prop.prop_total = 1;
  m.ie_prop.sent_count = m.ie_prop.recv_total = 1;
  if (PropRecord* same = m_queue.FindSame(m.ie_prop)) {
    ++same->ie_prop.prop_count;
    ++same->ie_prop.prop_total;
    ++same->ie_prop.sent_count;
    ++same->ie_prop.recv_total;
    ShowCompletedGiftLines(m);
  } else {
    ShowCompletedGiftLines(m);
    m_queue.Append(m);
  }
  m_room.SetTimer(kTimerGiftQueue, kGiftQueuePeriodMs);
}

void GiftNotices::QueueGiftLinesToAll(std::int64_t source, std::int32_t giftId) {
  // The sender gives to the others: a line from him to himself would read
  // "您 送给 您" on his screen, with a thanks link to himself.
  for (const TUserData& u : m_room.Members())
    if (u.userId != source && u.visible && (u.roomLevelIndex > 0 || u.lobbyLevelIndex > 0))
      QueueGiftLine(source, u.userId, giftId);
}

// Handles one queue entry per call. The line is built first, because its running total reads
// prop_count, then the count is lowered, and then the entry is either kept for another turn or
// closed and removed.
void GiftNotices::OnQueueTick() {
  if (m_queue.AtEnd()) {
    m_room.KillTimer(kTimerGiftQueue);
    if (IGiftPanelView* panel = m_room.Panel()) panel->Repaint();
    return;
  }
  // Both names refer into the queue, so they must not be used after RemoveCurrent.
  PropRecord& entry = m_queue.Current();
  IE_PROP& p = entry.ie_prop;
  const GiftInfo* found = m_catalog.FindGift(p.prop_id);
  if (!found) {
    m_queue.RemoveCurrent();
    return;
  }
  // A copy, so the gift's texts stay valid through the room calls below, whatever those do to the
  // catalogue.
  const GiftInfo gift = *found;
  const std::optional<TUserData> sender = UserByIntId(p.source_uid);
  const std::optional<TUserData> receiver = UserByIntId(p.target_uid);
  const bool noble = gift.group == L"贵族" || gift.kind == 6 || gift.kind == 7;
  std::wstring line;
  // Shell gifts scroll nothing; a words prop of the same kind (a song
  // request) is the room's one line of what was asked for.
  if (p.prop_id == kGiftCheque || p.prop_id == kGiftEggPrize || (gift.kind == 5 && p.words.empty()))
    line.clear();
  else if (noble)
    line = FormatNobleGiftLine(entry, gift);  // built for the record; shown nowhere
  else
    line = FormatGiftLine(entry, gift);
  const GiftSettings settings = m_room.Settings();
  if (!noble) {
    // With chatTool off a line is scrolled on each turn of the entry; with it on, just when the
    // send completes. The reworded line needs both people in the room and a sender other than the
    // egg, otherwise the line built above is used.
    if (!settings.chatTool) {
      m_room.ScrollingLine(line);
    } else if (CompletesSend(p)) {
      if (sender && receiver && p.source_uid != kEggSender) {
        const bool cheque = p.prop_id == kGiftCheque;
        line = FormatWString(
            L"<dt><font style=\"font-size:13px\" >[系统提示]&nbsp;&nbsp;%ls 送给 %ls: %lld %ls %ls%ls</font></dt>",
            Link(*sender).c_str(), Link(*receiver).c_str(), LL(cheque ? p.sent_count - p.prop_count + 1 : p.prop_total),
            cheque ? L"万" : HtmlEscape(gift.unit).c_str(), HtmlEscape(gift.name).c_str(),
            PropWordsHtml(p.words).c_str());
      }
      m_room.ScrollingLine(line);
    }
  }
  // Sets how long an entry stays. Kind 5 is finished in one tick. Counts from 200 up drop by a
  // hundredth, so 250 goes to 248 and 1000 to 990; smaller counts drop by one, so 199 goes to 198.
  // This keeps large sends from scrolling for thousands of ticks.
  if (gift.kind == 5)
    p.prop_count = 0;
  else if (p.prop_count / 100 > 1)
    p.prop_count -= p.prop_count / 100;
  else
    p.prop_count -= 1;
  std::wstring closing;
  const TUserData* own = m_room.OwnUser();
  // The closing text is for the sender alone, about a gift to somebody else who is still in the
  // room. It is worked out on each turn but used just when the count has run out.
  if (p.prop_total == p.sent_count && own && own->userId == p.source_uid && own->userId != p.target_uid && receiver) {
    const std::wstring nick = HtmlEscape(receiver->nickname.str());
    if (gift.kind == 6 || gift.kind == 7) {
      closing = FormatWString(
          L"<dt><font style=\"font-size:13px\" color =\"#C0C0C0\">您 送给 %ls(%ls): %lld %ls %ls</font></dt>",
          nick.c_str(), receiver->idText.str().c_str(), LL(p.sent_count), HtmlEscape(gift.unit).c_str(),
          HtmlEscape(gift.name).c_str());
    } else if (gift.kind == 5) {
      const std::int64_t shells = std::abs(static_cast<long long>(gift.score)) * p.sent_count;
      closing = FormatWString(
                    L"<dt><font style=\"font-size:13px\" color =\"#C0C0C0\">您 送给 %ls(%ls): %lld %ls "
                    L"%ls，对方%ls了%lld点贝壳"
                    L"</font></dt>",
                    nick.c_str(), receiver->idText.str().c_str(), LL(p.sent_count), HtmlEscape(gift.unit).c_str(),
                    HtmlEscape(gift.name).c_str(), gift.score < 0 ? L"减少" : L"增加", LL(shells)) +
                ShellTipSwitch();
    }
  }
  // Items are left, so the entry stays in the queue and the cursor moves on; other entries get
  // their turn in between.
  if (p.prop_count > 0) {
    m_queue.Advance();
    return;
  }
  // ClosingLine is called even with an empty text, except for a kind 5 gift with charmTip set. In
  // that excepted case the receiver's window does not flash either.
  if (!(gift.kind == 5 && settings.charmTip && closing.empty())) {
    m_room.ClosingLine(closing);
    if (own && own->userId == p.target_uid) m_room.FlashFrame();
  }
  m_queue.RemoveCurrent();
}

}  // namespace gifts
