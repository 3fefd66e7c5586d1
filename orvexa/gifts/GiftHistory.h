// The room's gift history: a record of every gift the signed-in user sends
// or receives in the room while its window lives, and the four lists of the
// history dialog (gifts sent, gifts received, shells spent, shells
// obtained) with their totals in units of ten thousand.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/Elements.h"

namespace gifts {

// What the history needs of a catalogue gift.
struct GiftFacts {
  int id = 0;
  std::wstring name;
  std::int64_t value = 0;  // coins per gift
  std::int32_t score = 0;  // shell points per gift (signed)
  int kind = 0;
};
// What it needs of a member of the room.
struct MemberFacts {
  std::wstring nickname;
  std::int64_t id = 0;  // the numeric value of the member's id text
};
using GiftFactsLookup = std::function<std::optional<GiftFacts>(int giftId)>;
using MemberFactsLookup = std::function<std::optional<MemberFacts>(std::int64_t userId)>;

enum GiftHistoryType { kHistorySent = 0, kHistoryReceived = 1, kHistoryShellsSpent = 2, kHistoryShellsGot = 3 };

struct GiftDetailItem {
  std::wstring giftName;
  std::wstring userName;  // the other party; empty when unknown
  std::int32_t userId = 0;
  std::int64_t amount = 0;  // coins of one gift, or a cheque's amount
  std::int32_t score = 0;   // shell points of one gift, or the coins of a display notice
  std::int32_t count = 0;
  std::int32_t type = 0;
  std::int32_t noMerge = 0;
};

class GiftHistory {
 public:
  // Records a gift notice (before its counts are adjusted): at most one
  // record for the own user as receiver and one as sender.
  void RecordNotice(const IE_PROP& prop, std::int64_t ownId, std::int32_t loginRoomId, const GiftFactsLookup& gifts,
                    const MemberFactsLookup& members);
  // The "disp" change notice: a gift for the own user, counted by coins.
  void RecordDisplayNotice(const std::wstring& value, const std::wstring& ownIdText, std::int32_t loginRoomId,
                           const GiftFactsLookup& gifts);
  void Add(GiftDetailItem item) { m_items.push_back(std::move(item)); }
  const std::vector<GiftDetailItem>& Items() const { return m_items; }
  bool Empty() const { return m_items.empty(); }

 private:
  std::vector<GiftDetailItem> m_items;
};

// One row of the dialog.
struct GiftHistoryEntry {
  std::wstring giftName;  // up to 31 characters
  std::wstring userName;  // up to 259 characters
  std::int32_t userId = 0;
  std::int64_t amount = 0;
  std::int32_t score = 0;
  std::int64_t count = 0;
};

// The dialog's four lists.
class GiftHistoryTable {
 public:
  // 1 when merged or added, 0 for a type outside 0..3.
  int AddEntry(const std::wstring& giftName, const std::wstring& userName, std::int32_t userId, std::int64_t amount,
               std::int32_t score, std::int32_t count, std::int32_t type, std::int32_t noMerge);
  int AddRecord(const GiftDetailItem& item) {
    return AddEntry(item.giftName, item.userName, item.userId, item.amount, item.score, item.count, item.type,
                    item.noMerge);
  }
  const std::vector<GiftHistoryEntry>& List(int type) const;
  // The list's total: coins (types 0, 1, 2: count x amount) or points
  // (type 3: count x score), in 64 bits.
  std::int64_t Total(int type) const;

 private:
  std::array<std::vector<GiftHistoryEntry>, 4> m_lists;
};

// Whether a list's price column and total are the gifts' coin value (sent
// and received gifts, shells spent on gifts) rather than their points (the
// shells obtained): a received gift shows what it is worth, not its points,
// which most gifts have none of.
bool PricedInCoins(int type);

// A total in units of ten thousand: "2" for 20000, "1.5" for 15000, "1.05"
// for 10500, "1.2345" for 12345.
std::wstring FormatHistoryTotal(std::int64_t total);

}  // namespace gifts
