/*
 * Keeps the bag as one item list per category in an ordered map, filled whole from a server
 * listing and then edited item by item. Readers get copies made under the mutex that also guards
 * the writers, so no reference into the map outlives the lock. That mutex is not recursive: a
 * method here must not call another that locks.
 */
#include "PacketMgr.h"

#include <algorithm>

namespace props {

std::wstring GetBagCategoryName(int category) {
  static const struct {
    int category;
    const wchar_t* name;
  } kNames[] = {{kBagBox, L"宝箱"}, {kBagStamp, L"印章"}};
  for (const auto& n : kNames)
    if (n.category == category) return n.name;
  return {};
}

int CPacketMgr::SetItems(const std::vector<BagItem>& items) {
  std::lock_guard lock(m_lock);
  m_items.clear();
  int previous = 0;
  for (const BagItem& item : items) {
    if (item.count == 0) continue;
    // With categories 9, 99, 9 the second run of 9 clears the first. Items with count 0 are
    // skipped before this test, so they neither start nor break a run.
    if (item.category != previous) {
      previous = item.category;
      m_items[item.category].clear();
    }
    m_items[item.category].push_back(item);
  }
  return static_cast<int>(m_items.size());
}

bool CPacketMgr::GetItems(int category, std::vector<BagItem>& out) const {
  std::lock_guard lock(m_lock);
  const auto it = m_items.find(category);
  if (it == m_items.end()) return false;
  out = it->second;
  return true;
}

int CPacketMgr::UpdateItem(int category, std::int64_t itemId, int count) {
  std::lock_guard lock(m_lock);
  const auto it = m_items.find(category);
  if (it == m_items.end()) {
    m_items[category] = {BagItem{itemId, category, count}};
    return category;
  }
  // Erasing the last item leaves an empty list, so GetItems still finds the category.
  auto& list = it->second;
  const auto found = std::find_if(list.begin(), list.end(), [&](const BagItem& b) { return b.itemId == itemId; });
  if (found == list.end())
    list.push_back(BagItem{itemId, category, count});
  else if (count > 0)
    found->count = count;
  else
    list.erase(found);
  return 0;
}

int CPacketMgr::GetCategories(std::vector<int>& out) const {
  std::lock_guard lock(m_lock);
  out.clear();
  for (const auto& [category, list] : m_items) out.push_back(category);
  return static_cast<int>(out.size());
}

void CPacketMgr::Clear() {
  std::lock_guard lock(m_lock);
  m_items.clear();
}

}  // namespace props
