// The bag: the items the signed-in user owns (stamps, treasure boxes), as
// the server last listed them and as its change notices edited them since;
// one store for every open room of the process.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/Singleton.h"

namespace props {

inline constexpr int kBagStamp = 9;
inline constexpr int kBagBox = 99;

struct BagItem {
  std::int64_t itemId = 0;  // a stamp's id for category 9
  std::int32_t category = 0;
  std::int32_t count = 0;
  bool operator==(const BagItem&) const = default;
};

// "宝箱" for 99, "印章" for 9, empty for any other.
std::wstring GetBagCategoryName(int category);

class CPacketMgr : public Singleton<CPacketMgr> {
 public:
  // Replaces the whole store; items with count 0 are left out, and a
  // category's list is started afresh at each run of it in the list (the
  // last run wins). Returns the number of categories.
  int SetItems(const std::vector<BagItem>& items);
  // A copy of a category's list; false when the category is absent.
  bool GetItems(int category, std::vector<BagItem>& out) const;
  // A change: count > 0 sets it, count <= 0 removes the item, an unknown
  // item is appended whatever its count. Returns the category when this
  // call created it, else 0.
  int UpdateItem(int category, std::int64_t itemId, int count);
  // Every category, ascending; returns their number.
  int GetCategories(std::vector<int>& out) const;
  void Clear();

 private:
  mutable std::mutex m_lock;
  std::map<int, std::vector<BagItem>> m_items;
};

}  // namespace props
