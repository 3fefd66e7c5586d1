/*
 * Records gifts as they are sent or received, and sorts such records into four lists with merged
 * rows and totals. RecordNotice and RecordDisplayNotice ask the lookups for gift and member facts
 * and append an item that holds its own copy of them, so later changes of a name or price do not
 * reach it. GiftHistoryTable takes records one by one, adding up the counts of matching rows, and
 * FormatHistoryTotal turns a total into text.
 */
#include "GiftHistory.h"

#include <cwchar>

#include "room/RoomText.h"
#include "util/TextUtil.h"

namespace gifts {

namespace {

constexpr int kChequeGift = 411;
constexpr int kBigChequeGift = 1721;
// List returns this by reference for an unknown type, so it has to live as long as the program.
const std::vector<GiftHistoryEntry> kNoEntries;

}  // namespace

void GiftHistory::RecordNotice(const IE_PROP& prop, std::int64_t ownId, std::int32_t loginRoomId,
                               const GiftFactsLookup& gifts, const MemberFactsLookup& members) {
  // Both blocks can run for one notice: a gift to oneself is recorded as received and as sent.
  if (ownId == prop.target_uid) {
    const std::optional<MemberFacts> sender = members ? members(prop.source_uid) : std::nullopt;
    const std::optional<GiftFacts> gift = gifts ? gifts(prop.prop_id) : std::nullopt;
    if (!sender || !gift) return;  // neither side is recorded
    std::int64_t amount = gift->value;
    std::int32_t count = prop.prop_count;
    if (prop.prop_id == kChequeGift || prop.prop_id == kBigChequeGift) {
      // A cheque carries its amount in the count, in units of ten thousand: a count of 50 becomes
      // one gift of 500,000. The multiplication is done in 64 bits.
      amount = std::int64_t{prop.prop_count} * 10000;
      count = 1;
    }
    // Kinds 8 and 9 leave no record on the receiving side; the sending side has no such exception.
    if (gift->kind != 8 && gift->kind != 9)
      m_items.push_back({gift->name, sender->nickname, static_cast<std::int32_t>(sender->id), amount, gift->score,
                         count, gift->kind == 5 ? kHistoryShellsGot : kHistoryReceived, 0});
  }
  if (ownId == prop.source_uid) {
    const std::optional<MemberFacts> receiver = members ? members(prop.target_uid) : std::nullopt;
    const std::optional<GiftFacts> gift = gifts ? gifts(prop.prop_id) : std::nullopt;
    // Only the gift has to be known here; an unknown receiver is recorded with an empty name and
    // the room's id.
    if (!gift) return;
    std::int64_t amount = gift->value;
    std::int32_t count = prop.prop_count;
    if (prop.prop_id == kChequeGift) {
      amount = std::int64_t{prop.prop_count} * 10000;
      count = 1;
    }
    // A gift to everybody names the room as its receiver.
    const std::int32_t otherId = receiver ? static_cast<std::int32_t>(receiver->id) : loginRoomId;
    m_items.push_back({gift->name, receiver ? receiver->nickname : std::wstring(), otherId, amount, gift->score, count,
                       gift->kind == 5 ? kHistoryShellsSpent : kHistorySent, 0});
  }
}

void GiftHistory::RecordDisplayNotice(const std::wstring& value, const std::wstring& ownIdText,
                                      std::int32_t loginRoomId, const GiftFactsLookup& gifts) {
  const room::NoticeItems items(value);
  // An empty own id is refused, so two empty texts never count as a match.
  if (items.Int64(L"dstrid") != loginRoomId || ownIdText.empty() || items.Text(L"dstuid") != ownIdText) return;
  const std::optional<GiftFacts> gift = gifts ? gifts(items.Int(L"propid")) : std::nullopt;
  if (!gift) return;
  // The coins go into the score field. The closing 1 is noMerge, so the table adds this as a new
  // row instead of raising an earlier one's count.
  m_items.push_back({gift->name, std::wstring(), static_cast<std::int32_t>(items.Int64(L"dstuid")), gift->value,
                     static_cast<std::int32_t>(items.Int64(L"coin")), 1, kHistoryReceived, 1});
}

int GiftHistoryTable::AddEntry(const std::wstring& giftName, const std::wstring& userName, std::int32_t userId,
                               std::int64_t amount, std::int32_t score, std::int32_t count, std::int32_t type,
                               std::int32_t noMerge) {
  if (type < 0 || type > 3) return 0;
  auto& list = m_lists[static_cast<size_t>(type)];
  // Cut before the comparison, because the stored names are cut as well; a longer name would
  // otherwise never match its own row.
  const std::wstring name = giftName.substr(0, 31);
  if (!noMerge)
    for (GiftHistoryEntry& e : list)
      if (e.giftName == name && e.userId == userId && e.amount == amount) {
        // The merged row keeps the user name and score of its first record.
        e.count += count;
        return 1;
      }
  list.push_back({name, userName.substr(0, 259), userId, amount, score, count});
  return 1;
}

const std::vector<GiftHistoryEntry>& GiftHistoryTable::List(int type) const {
  if (type < 0 || type > 3) return kNoEntries;
  return m_lists[static_cast<size_t>(type)];
}

bool PricedInCoins(int type) { return type != kHistoryShellsGot; }

std::int64_t GiftHistoryTable::Total(int type) const {
  std::int64_t total = 0;
  // The row's count is 64 bits wide, which makes both products 64-bit.
  for (const GiftHistoryEntry& e : List(type)) total += PricedInCoins(type) ? e.count * e.amount : e.count * e.score;
  return total;
}

std::wstring FormatHistoryTotal(std::int64_t total) {
  wchar_t text[64];
  if (total % 10000 == 0) {
    std::swprintf(text, 64, L"%lld", static_cast<long long>(total / 10000));
    return text;
  }
  // The digits after the point are exact: the total is a whole number of
  // units of one ten-thousandth.
  const int places = total % 1000 == 0 ? 1 : total % 100 == 0 ? 2 : total % 10 == 0 ? 3 : 4;
  const long long whole = total / 10000;
  long long part = (total < 0 ? -total : total) % 10000;
  // Drops the zeros behind the last needed place. For 10500, places is 2 and part goes from 500 to
  // 5, which the format pads to "05", giving "1.05".
  for (int i = places; i < 4; ++i) part /= 10;
  // Between -9999 and -1 the whole part is 0 and prints no sign, so the minus is added here: -5000
  // gives "-0.5".
  std::swprintf(text, 64, L"%s%lld.%0*lld", (total < 0 && whole == 0) ? L"-" : L"", whole, places, part);
  return text;
}

}  // namespace gifts
