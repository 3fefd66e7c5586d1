/*
 * Works out who receives a group gift and what it costs, and supplies the sums and quantity lists
 * for the cheque and world gift dialogs. The group selection is a list of user ids in the order
 * they joined. It changes through filter modes, through single toggles, and through filter boxes
 * that are translated into filter modes. Filters look at the current members only, and SetMembers
 * leaves the selection and the boxes as they were. Apart from the selection and ChequeAmount's
 * running amount, the functions depend on their arguments alone.
 */
#include "GiftDialogs.h"

#include <algorithm>

#include "proto/LeadingInt.h"

namespace gifts {

bool IsGroupHost(const TUserData& u) { return (u.lobbyLevelIndex >= 6 && u.lobbyLevelIndex <= 12) || u.roomRole > 3; }

bool IsGroupManager(const TUserData& u) { return (u.roomRole > 0 && u.roomRole != 2) || u.lobbyLevelIndex > 21; }

bool IsGroupVip(const TUserData& u) {
  // A lobby level above 2 is enough by itself; below that the room level has to be above 2 as
  // well. With lobby level 1 and room level 5, a user with room role 0 passes and one with room
  // role 1 does not.
  if (u.lobbyLevelIndex > 2) return true;
  if (u.roomLevelIndex <= 2) return false;
  // A plain lobby level with a room role does not count its room level.
  return !((u.lobbyLevelIndex == 0 || u.lobbyLevelIndex == 1) && u.roomRole > 0);
}

void GroupGiftSelection::SetMembers(std::vector<TUserData> members) { m_members = std::move(members); }

void GroupGiftSelection::SelectByFilter(int mode) {
  // Null stands for everybody, so the two All modes set no test.
  bool (*match)(const TUserData&) = nullptr;
  bool add = true;
  switch (mode) {
    case kFilterAddAll:
      break;
    case kFilterAddHosts:
      match = &IsGroupHost;
      break;
    case kFilterAddManagers:
      match = &IsGroupManager;
      break;
    case kFilterAddVip:
      match = &IsGroupVip;
      break;
    case kFilterRemoveAll:
      add = false;
      break;
    case kFilterRemoveHosts:
      match = &IsGroupHost;
      add = false;
      break;
    case kFilterRemoveManagers:
      match = &IsGroupManager;
      add = false;
      break;
    case kFilterRemoveVip:
      match = &IsGroupVip;
      add = false;
      break;
    default:
      // Leaving here matters: going on with a null match would add every member for an unknown
      // mode.
      return;
  }
  for (const TUserData& u : m_members) {
    if (match && !match(u)) continue;
    const auto it = std::find(m_selection.begin(), m_selection.end(), u.userId);
    // An id already in the list is not added again, so overlapping groups or repeated filters
    // leave no duplicates. Removal takes out ids that were ticked by hand too.
    if (add && it == m_selection.end()) m_selection.push_back(u.userId);
    if (!add && it != m_selection.end()) m_selection.erase(it);
  }
}

void GroupGiftSelection::Toggle(std::int64_t id) {
  const auto it = std::find(m_selection.begin(), m_selection.end(), id);
  if (it != m_selection.end())
    m_selection.erase(it);
  else
    m_selection.push_back(id);
}

bool GroupGiftSelection::IsSelected(std::int64_t id) const {
  return std::find(m_selection.begin(), m_selection.end(), id) != m_selection.end();
}

void GroupGiftSelection::FlipBox(int box) {
  static constexpr int kAdd[kBoxCount] = {kFilterAddAll, kFilterAddHosts, kFilterAddManagers, kFilterAddVip};
  static constexpr int kRemove[kBoxCount] = {kFilterRemoveAll, kFilterRemoveHosts, kFilterRemoveManagers,
                                             kFilterRemoveVip};
  if (box < 0 || box >= kBoxCount) return;
  m_boxes[box] = !m_boxes[box];
  if (m_boxes[box]) {
    SelectByFilter(kAdd[box]);
    return;
  }
  SelectByFilter(kRemove[box]);
  // Groups overlap, so a removal can take members another ticked box still wants. With hosts and
  // VIP ticked, a member of lobby level 8 is in both: unticking hosts removes the id, and the VIP
  // pass puts it back at the end of the list.
  for (int other = 0; other < kBoxCount; ++other)
    if (other != box && m_boxes[other]) SelectByFilter(kAdd[other]);
}

std::int64_t GroupGiftTotal(int chosen, const GiftInfo* gift, int quantity) {
  if (chosen < 1 || !gift || quantity == 0) return 0;
  // Widening quantity first keeps the whole product in 64 bits: 1314 gifts worth 100000 each for
  // 20 recipients make 2,628,000,000, more than a 32-bit int holds.
  return static_cast<std::int64_t>(quantity) * gift->value * chosen;
}

const std::vector<std::wstring>& GroupGiftQuantities() {
  static const std::vector<std::wstring> offers = {L"1",   L"11",  L"88",  L"99",  L"520",
                                                   L"666", L"777", L"888", L"999", L"1314"};
  return offers;
}

std::wstring FormatThousands(std::uint64_t value) {
  std::wstring digits = std::to_wstring(value);
  std::wstring out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes in when the digits left are a multiple of three: "100000" gets one at i = 3.
    // The i > 0 test prevents a leading comma.
    if (i > 0 && (n - i) % 3 == 0) out += L',';
    out += digits[i];
  }
  return out;
}

bool ChequeAmount::Raise(int index) {
  if (index < 0 || index >= 4) return false;
  // Tested before adding, so a refused step changes nothing. The 5,000,000 step still passes at
  // 2,142,480,000, which lands exactly on kMax.
  if (m_amount > kMax - kSteps[index]) return false;
  m_amount += kSteps[index];
  return true;
}

int ChequeRecipientIndex(const std::vector<TUserData>& members, std::int64_t id) {
  if (members.empty()) return -1;
  int found = 0;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].userId == id) found = static_cast<int>(i);
  return found;
}

const std::vector<std::wstring>& WorldGiftQuantities() {
  static const std::vector<std::wstring> offers = {L"1",   L"88",  L"99",   L"438", L"520",
                                                   L"888", L"999", L"1314", L"3344"};
  return offers;
}

std::int64_t WorldGiftCost(const std::wstring& quantityText, int value) {
  return static_cast<std::int64_t>(LeadingInt(quantityText)) * value;
}

}  // namespace gifts
