/*
 * Turns gift clicks and dialog choices into prop requests on the room's session. Route opens the
 * dialog or game a gift calls for, or falls through to SendGift, which passes on the kinds with
 * their own rules and checks the rest. The builders fill a PropRecord and end in Transmit, which
 * numbers it and marks shell-priced requests by cookie. Two things outlive a call: world gifts
 * waiting in m_worldGifts until OnQueryUserRes gets the user query's answer, and the group queue
 * that OnGroupGiftTick drains after QueueGroupGifts starts its timer.
 */
#include "GiftSend.h"

#include <memory>

#include "GiftCatalog.h"
#include "records/MsgType.h"
#include "util/TextUtil.h"

namespace gifts {

namespace {

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

const wchar_t* const kNotInRoom =
    L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp;  您赠送的对象不在房间，不能赠送道具！</font></dt>";

}  // namespace

// Without an own record the purse counts as 0, so SendWorldGift answers a priced gift with the
// charge tip instead of querying.
std::int64_t GiftSender::OwnCoins() const {
  const TUserData* own = m_room.OwnUser();
  return own ? own->coins : 0;
}

namespace {
// The cookie of shell-priced prop requests (compared, never followed).
const char kShellPriced = 0;
// Only the address matters. It belongs to a static object, so it can't equal the address of a heap
// copy that SendWorldGift uses as its cookie.
void* ShellCookie() { return const_cast<char*>(&kShellPriced); }
}  // namespace

// The counter is raised before use, so the first request carries 1, and a number is spent even
// when Send returns false.
bool GiftSender::Transmit(PropRecord& record, bool shellPriced) {
  record.ie_prop.send_seq = ++m_sequence;
  return m_room.Send(E_MSG_KTV_PROP_REQ, record, shellPriced ? ShellCookie() : nullptr);
}

// A cookie other than the shell one, null included, reads as coins, which matches what Transmit
// hands out.
const wchar_t* GiftSender::CurrencyOf(const void* cookie) const { return cookie == ShellCookie() ? L"贝壳" : L"金币"; }

void GiftSender::ShowChargeTip(const wchar_t* currency) {
  m_room.SystemLine(FormatWString(
      L"<dt><font style=\"font-size:13px\">[系统提示]<a href=?money=%d&>您的%ls不足，请充值！<td>&nbsp</td><image "
      L"style=\"vertical-align:bottom\" src=\"%ls/Common/Charge.jpg\" border=0></a></font></dt>",
      m_room.LobbyRoomId(), currency ? currency : L"金币", FileUrlOf(m_room.SkinFolder()).c_str()));
}

// The order of the tests decides: nobility and the game group win over the special ids, and the
// ids win over the bulk group. wcstol reads only leading digits, so a red packet whose name
// doesn't start with a positive number goes on to the later branches.
void GiftSender::Route(std::int64_t recipient, GiftInfo gift) {
  const int id = gift.NumericId();
  if (gift.IsNoble()) {
    m_room.ShowWorldGiftDlg(id);
  } else if (gift.group == L"游戏") {
    m_room.OpenGame(gift);
  } else if (id == kGiftRedPacket && std::wcstol(gift.name.c_str(), nullptr, 10) > 0) {
    // The red packet's entry is named by its amount ("88红包").
    m_room.OpenRedPacket();
  } else if (id == kGiftCheque) {
    m_room.ShowMoneyGiftDlg(gift);
  } else if (id == kGiftLottery) {
    m_room.ShowLotteryDlg();
  } else if (id == kGiftGroupDialog) {
    m_room.ShowGroupSendGiftDlg(nullptr);
  } else if (gift.group == L"群刷") {
    // The pointer is to this call's own copy of the gift, so it is valid only until
    // ShowGroupSendGiftDlg returns.
    m_room.ShowGroupSendGiftDlg(&gift);
  } else {
    // The amount matters here only to gifts for everybody, where it has to be at least 1. Cheques,
    // which also read it, have branched off above, and other gifts send gift.count.
    SendGift(recipient, gift, 120, {});
  }
}

// The checks run in a fixed order: gifts for everybody ignore the recipient, shell gifts skip the
// coin limit, and only then come the self, presence and purse checks. The first failure ends the
// send.
void GiftSender::SendGift(std::int64_t recipient, const GiftInfo& gift, int amount, const std::wstring& words) {
  const TUserData* own = m_room.OwnUser();
  if (!own) return;
  if (gift.kind >= 8) {
    SendPropToEveryone(gift, amount, words);
    return;
  }
  // Kind 5 is priced in shells, so cutting its count by the coins below would be wrong.
  if (gift.kind == 5) {
    SendProp(recipient, gift, {});
    return;
  }
  if (gift.denySendSelf && recipient == own->userId) {
    m_room.SystemLine(
        FormatWString(L"<dt><font style=\"font-size:13px\">[系统消息]： 自己不能给自己发送%ls！</font></dt>",
                      HtmlEscape(gift.name).c_str()));
    return;
  }
  // Non-empty words mean the recipient was found by the site query (OnQueryUserRes passes the site
  // name), so absence from this room's user table is expected.
  if (words.empty() && !m_room.FindUser(recipient)) {
    m_room.SystemLine(kNotInRoom);
    return;
  }
  // A cheque's count is its amount in units of 10000: 50000 gives 5, while 9999 gives 0 and sends
  // nothing. The price test below also keeps the later division from dividing by zero.
  std::int64_t n = gift.NumericId() == kGiftCheque ? amount / 10000 : gift.count;
  if (n < 1 || gift.value < 1) return;
  // 64-bit: a count times a price never wraps into a small cost.
  if (own->coins < static_cast<std::int64_t>(gift.value) * n) n = own->coins / gift.value;
  // By now the count is cut to what the purse covers: 250 coins at a price of 100 turn 5 into 2.
  // This limit keeps the cast to prop_total in range.
  if (n > INT32_MAX) n = INT32_MAX;
  PropRecord record;
  record.ie_prop.source_uid = own->userId;
  record.ie_prop.target_uid = recipient;
  record.ie_prop.prop_id = gift.NumericId();
  // The per-notice count is capped while the total keeps the real number: 500 gifts go out as
  // prop_count 200 and prop_total 500.
  record.ie_prop.prop_count = static_cast<std::int32_t>(std::min<std::int64_t>(n, kPropCountCap));
  record.ie_prop.prop_total = static_cast<std::int32_t>(n);
  record.ie_prop.words = U16(gift.words);
  if (!words.empty()) record.extras.push_back(U16(words));
  if (!own->visible) record.ie_prop.sender_name = U16(own->nickname.IsEmpty() ? L"天外贵宾" : own->nickname.str());
  Transmit(record);
}

// Takes gift.count as it is, without the per-notice cap, and lets kind 5 choose the shell cookie
// so that a refusal names the right currency.
bool GiftSender::SendProp(std::int64_t recipient, const GiftInfo& gift, const std::wstring& extra) {
  const TUserData* own = m_room.OwnUser();
  if (!own || gift.count < 1) return false;
  PropRecord record;
  record.ie_prop.source_uid = own->userId;
  record.ie_prop.target_uid = recipient;
  record.ie_prop.prop_id = gift.NumericId();
  record.ie_prop.prop_count = record.ie_prop.prop_total = gift.count;
  record.ie_prop.words = U16(gift.words);
  if (!extra.empty()) record.extras.push_back(U16(extra));
  if (!own->visible) record.ie_prop.sender_name = U16(own->nickname.IsEmpty() ? L"天外贵宾" : own->nickname.str());
  Transmit(record, gift.kind == 5);
  return true;
}

bool GiftSender::SendPropToEveryone(const GiftInfo& gift, int amount, const std::wstring& words) {
  const TUserData* own = m_room.OwnUser();
  if (!own || amount < 1) return false;
  // The flag picks one bit: 0 or less gives 32, 1 gives 1 << 2 = 4, 29 gives 1 << 30. From 30 on
  // the mask is 0, which keeps the shift off the sign bit.
  const std::int32_t mask = gift.sendFlag <= 0 ? 32 : (gift.sendFlag + 1 < 31 ? 1 << (gift.sendFlag + 1) : 0);
  // Counts above 1 become 1; zero or less stays and is turned away before the confirmation.
  const int count = gift.count > 1 ? 1 : gift.count;
  const std::int64_t cost = static_cast<std::int64_t>(gift.value) * count;
  if (cost < 0 || cost > own->coins) {
    ShowChargeTip();
    return false;
  }
  if (count < 1) return false;
  const std::wstring text = cost < kBigCostConfirm
                                ? FormatWString(L"您将要赠送房间每人一个%ls", gift.name.c_str())
                                : FormatWString(L"此次操作您将要消费 %lld %ls", static_cast<long long>(cost), L"金币");
  if (!m_room.Confirm(text, L"提示")) return false;
  PropRecord record;
  record.ie_prop.source_uid = own->userId;
  // The target is a room id here, not a user id.
  record.ie_prop.target_uid = m_room.LoginRoomId();
  record.ie_prop.prop_id = gift.NumericId();
  record.ie_prop.prop_count = record.ie_prop.prop_total = count;
  record.ie_prop.send_mask = mask;
  record.ie_prop.words = U16(gift.words);
  if (!words.empty()) record.extras.push_back(U16(words));
  record.ie_prop.sender_name = U16(own->nickname.str());
  // Kind 8 counts one gift per recipient: 30 recipients make both counts 30. With no recipients
  // the count stays as it was.
  if (gift.kind == 8) {
    const int recipients = m_room.CountRoomGiftRecipients();
    if (recipients > 0) record.ie_prop.prop_count = record.ie_prop.prop_total = count * recipients;
  }
  Transmit(record);
  return true;
}

// Here the text fills the words field itself instead of an extra. Presence is checked, but coins
// are not.
void GiftSender::SendWordsProp(std::int64_t target, const std::wstring& text) {
  const TUserData* own = m_room.OwnUser();
  if (!own) return;
  if (!m_room.FindUser(target)) {
    m_room.SystemLine(kNotInRoom);
    return;
  }
  PropRecord record;
  record.ie_prop.source_uid = own->userId;
  record.ie_prop.target_uid = target;
  record.ie_prop.prop_id = kGiftWords;
  record.ie_prop.prop_count = record.ie_prop.prop_total = 1;
  record.ie_prop.words = U16(text);
  // The song doll is priced in shells (a catalogue without it: as shipped).
  const GiftInfo* doll = m_catalog.FindGift(kGiftWords);
  Transmit(record, !doll || doll->kind == 5);
}

void GiftSender::SendWorldGift(const GiftInfo& gift, std::int64_t recipient) {
  const std::int64_t cost = static_cast<std::int64_t>(gift.value) * gift.count;
  if (cost < 0 || cost > OwnCoins()) {
    ShowChargeTip();
    return;
  }
  if (m_room.FindUser(recipient)) {
    SendGift(recipient, gift, 120, {});
    return;
  }
  MSG_QUERY_USER_REQ query;
  query.userId = recipient;
  query.siteIds.push_back(U16(m_room.SiteId()));
  // The copy travels as the query's cookie; the answer takes it back. A
  // query that could not go out drops it at once.
  auto copy = std::make_unique<GiftInfo>(gift);
  void* cookie = copy.get();
  // The raw address is taken before the move empties the local pointer, and the map owns the copy
  // before Send hands the address out.
  m_worldGifts.emplace(cookie, std::move(copy));
  if (!m_room.Send(E_MSG_QUERY_USER_REQ, query, cookie)) m_worldGifts.erase(cookie);
}

bool GiftSender::OnQueryUserRes(const MSG_QUERY_USER_RES& res, int result, void* cookie) {
  // Only the cookies this room handed out are gifts.
  const auto it = m_worldGifts.find(cookie);
  if (it == m_worldGifts.end()) return false;
  // Ownership leaves the map before the erase, so the gift lives to the end of this call and the
  // entry can't be used by a second answer.
  const std::unique_ptr<GiftInfo> gift = std::move(it->second);
  m_worldGifts.erase(it);
  const IE_USERSITE* user = nullptr;
  for (const auto& list : res.users)
    for (const IE_USERSITE& u : list)
      if (!user) user = &u;
  if (result < 0 || res.result < 0 || !user) {
    m_room.SystemLine(FormatWString(L"<dt><font style=\"font-size:13px\">%ls</font></dt>", L"此用户不存在！"));
    return true;
  }
  const std::wstring site(user->siteName.begin(), user->siteName.end());
  // The site name goes in as the words, which is what lets SendGift pass over its presence check.
  SendGift(user->userId, *gift, gift->count, site);
  return true;
}

// New ids join the end of the queue, while gift id and count are held once for the whole queue.
// The timer starts only if the purse covers the batch's total; SendGift still checks each send.
void GiftSender::QueueGroupGifts(const std::vector<std::int64_t>& ids, int giftId, std::int64_t totalCost, int count) {
  if (!m_room.OwnUser()) return;
  m_groupIds.insert(m_groupIds.end(), ids.begin(), ids.end());
  m_groupGiftId = giftId;
  m_groupCount = count;
  m_groupCost = totalCost;
  if (OwnCoins() >= totalCost)
    m_room.SetTimer(kTimerGroupGifts, kGroupGiftPeriodMs);
  else
    ShowChargeTip();
}

// Each tick sends up to six: 14 ids go as 6, 6 and 2, and the next tick finds the queue empty and
// stops the timer.
void GiftSender::OnGroupGiftTick() {
  if (m_groupIds.empty()) {
    m_room.KillTimer(kTimerGroupGifts);
    return;
  }
  // Without the panel or the gift the ids stay queued while the timer runs.
  const GiftInfo* found = m_room.Panel() ? m_catalog.FindGift(m_groupGiftId) : nullptr;
  if (!found) return;
  GiftInfo gift = *found;
  gift.count = m_groupCount;
  for (int i = 0; i < kGroupGiftsPerTick && !m_groupIds.empty(); ++i) {
    // The id leaves the queue before the send, so a member SendGift turns away isn't tried again.
    const std::int64_t id = m_groupIds.front();
    m_groupIds.pop_front();
    SendGift(id, gift, 120, {});
  }
}

}  // namespace gifts
