// Sending gifts: the prop request 274 to one member, to everybody, to a
// user elsewhere on the site (after the user query 36/37), the group-gift
// queue paced by timer 211, and the routing of the gift panel's clicks.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GiftRoom.h"
#include "GiftTypes.h"

namespace gifts {

class GiftCatalog;

inline constexpr unsigned kTimerGroupGifts = 211;
inline constexpr unsigned kGroupGiftPeriodMs = 500;
inline constexpr int kGroupGiftsPerTick = 6;
// Per notice, the server carries at most this many gifts of a send.
inline constexpr int kPropCountCap = 200;
// From this cost on the confirmation names the sum.
inline constexpr std::int64_t kBigCostConfirm = 1000000;

class GiftSender {
 public:
  GiftSender(IGiftRoom& room, const GiftCatalog& catalog) : m_room(room), m_catalog(catalog) {}

  // WM_ROOM_SENDGIFT: the panel's click routed by gift.
  void Route(std::int64_t recipient, GiftInfo gift);
  // The room's common send (coins, presence and self checks).
  void SendGift(std::int64_t recipient, const GiftInfo& gift, int amount, const std::wstring& words);
  // Without checks of coins, presence or self-sending.
  bool SendProp(std::int64_t recipient, const GiftInfo& gift, const std::wstring& extra);
  bool SendPropToEveryone(const GiftInfo& gift, int amount, const std::wstring& words);
  void SendWordsProp(std::int64_t target, const std::wstring& text);
  // The world-gift dialog's send.
  void SendWorldGift(const GiftInfo& gift, std::int64_t recipient);
  // The answer 37 of the user query; `cookie` is the gift the query carried
  // (taken back here); false for a cookie this room did not hand out.
  bool OnQueryUserRes(const MSG_QUERY_USER_RES& res, int result, void* cookie);
  // The group gift dialog's batch.
  void QueueGroupGifts(const std::vector<std::int64_t>& ids, int giftId, std::int64_t totalCost, int count);
  void OnGroupGiftTick();
  // The charge tip naming the currency a purchase lacked ("金币" unless
  // given).
  void ShowChargeTip(const wchar_t* currency = nullptr);
  // The currency a refused prop request was priced in, by the cookie it was
  // sent with: shell-priced props (the song doll of a song request, the
  // shell gifts) go out with a cookie of their own, so that a refusal for
  // want of shells does not ask for coins.
  const wchar_t* CurrencyOf(const void* cookie) const;

  std::int32_t PropSequence() const { return m_sequence; }
  std::size_t GroupQueueSize() const { return m_groupIds.size(); }

 private:
  std::int64_t OwnCoins() const;
  bool Transmit(PropRecord& record, bool shellPriced = false);

  IGiftRoom& m_room;
  const GiftCatalog& m_catalog;
  std::int32_t m_sequence = 0;
  std::deque<std::int64_t> m_groupIds;
  int m_groupGiftId = 0;
  int m_groupCount = 0;
  std::int64_t m_groupCost = 0;
  // World gifts waiting for their user query's answer, by cookie.
  std::map<void*, std::unique_ptr<GiftInfo>> m_worldGifts;
};

}  // namespace gifts
