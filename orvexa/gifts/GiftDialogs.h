// The logic of the gift dialogs that hand a send to the room's gift sender:
// the group gift's recipients (ticked by hand or by filter boxes) and its
// 64-bit total, the cheque's amount with its steps and its text, and the
// world gift's quantity and cost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GiftTypes.h"
#include "proto/UserData.h"

namespace gifts {

// ---------------------------------------------------------- group gift --

// Filter modes: 1, 3, 4, 5 add everybody, hosts, managers, VIP and above;
// 6, 8, 9, 10 remove the same groups.
enum GroupFilterMode {
  kFilterAddAll = 1,
  kFilterAddHosts = 3,
  kFilterAddManagers = 4,
  kFilterAddVip = 5,
  kFilterRemoveAll = 6,
  kFilterRemoveHosts = 8,
  kFilterRemoveManagers = 9,
  kFilterRemoveVip = 10
};

// The four filter boxes, in their order on the dialog.
enum GroupFilterBox { kBoxAll = 0, kBoxHosts, kBoxManagers, kBoxVip, kBoxCount };

bool IsGroupHost(const TUserData& user);
bool IsGroupManager(const TUserData& user);
bool IsGroupVip(const TUserData& user);

class GroupGiftSelection {
 public:
  void SetMembers(std::vector<TUserData> members);
  const std::vector<TUserData>& Members() const { return m_members; }
  // Applies a filter mode to every member (unknown modes do nothing).
  void SelectByFilter(int mode);
  // A row's check mark: leaves the selection when in it, else joins at the end.
  void Toggle(std::int64_t id);
  bool IsSelected(std::int64_t id) const;
  const std::vector<std::int64_t>& Selection() const { return m_selection; }
  int Count() const { return static_cast<int>(m_selection.size()); }

  // A filter box flipped: ticked adds its members; unticked removes them and
  // adds again those of every other box still ticked.
  void FlipBox(int box);
  bool BoxTicked(int box) const { return box >= 0 && box < kBoxCount && m_boxes[box]; }

 private:
  std::vector<TUserData> m_members;
  std::vector<std::int64_t> m_selection;
  bool m_boxes[kBoxCount] = {false, false, false, false};
};

// quantity x value x chosen in 64 bits; 0 without a gift, a recipient or a
// quantity.
std::int64_t GroupGiftTotal(int chosen, const GiftInfo* gift, int quantity);

// The quantity offers of the group gift's quantity box.
const std::vector<std::wstring>& GroupGiftQuantities();

// -------------------------------------------------------------- cheque --

// Groups of three digits with "," (100000 -> "100,000").
std::wstring FormatThousands(std::uint64_t value);

class ChequeAmount {
 public:
  static constexpr std::int64_t kStart = 100000;
  // The count a send carries holds 32 bits: raises stop below that.
  static constexpr std::int64_t kMax = 2147480000;
  // The steps of the buttons +10W, +50W, +100W, +500W.
  static constexpr std::int64_t kSteps[4] = {100000, 500000, 1000000, 5000000};

  std::int64_t Value() const { return m_amount; }
  // Adds step `index` (0..3); false (unchanged) for an unknown step or when
  // the sum would pass kMax.
  bool Raise(int index);
  std::wstring Text() const { return FormatThousands(static_cast<std::uint64_t>(m_amount)); }
  void Reset() { m_amount = kStart; }

 private:
  std::int64_t m_amount = kStart;
};

// The recipient to select: the last member with the id, else the first (-1
// for an empty list).
int ChequeRecipientIndex(const std::vector<TUserData>& members, std::int64_t id);

// ---------------------------------------------------------- world gift --

const std::vector<std::wstring>& WorldGiftQuantities();
// The world gift's words hold at most this many characters.
inline constexpr std::size_t kWorldGiftWordsMax = 20;
// The cost line's sum: quantity text (leading integer) x value in 64 bits.
std::int64_t WorldGiftCost(const std::wstring& quantityText, int value);

}  // namespace gifts
