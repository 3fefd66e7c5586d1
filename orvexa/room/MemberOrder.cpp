#include "room/MemberOrder.h"

#include <algorithm>

#include <uiskin/Logger.h>

namespace room {

namespace {

constexpr int kWeights[28] = {0,   10, 20, 50,  51,  53,  54,  70,  80,  90,  100, 110, 140, 120,
                              180, 60, 65, 190, 130, 150, 160, 170, 200, 205, 210, 220, 230, 20};

bool Before(int sortA, std::int64_t idA, int sortB, std::int64_t idB) {
  if (sortA != sortB) return sortA > sortB;
  return idA < idB;
}

// Kept apart from the exported functions so that the comparisons and the
// sorts below inline them (an exported function may be replaced at load
// time, so calls to it stay calls).
inline int Weight(int levelIndex) { return levelIndex >= 0 && levelIndex < 28 ? kWeights[levelIndex] : 0; }

bool Tracing() { return Logger::Instance().m_mask.load(std::memory_order_relaxed) & LOG_LEVEL_TRACE; }

// `trace`: the trace level is on (asked once by callers that need many).
inline int SortIndex(int lobbyLevel, int roomLevel, std::int64_t userId, int marks, bool trace) {
  int index;
  if (marks & 2)
    index = 4000010;
  else if (marks & 4)
    index = 4000000;
  else
    index = Weight(roomLevel >= 19 && roomLevel <= 21 ? roomLevel : lobbyLevel) * 10000;
  if (roomLevel == 19 && lobbyLevel >= 7 && lobbyLevel <= 12) index += lobbyLevel - 7;
  if (roomLevel == 18 && (lobbyLevel == 3 || lobbyLevel == 5 || (lobbyLevel >= 7 && lobbyLevel <= 12) ||
                          lobbyLevel == 14 || lobbyLevel == 17))
    index += 1;
  if (trace)
    LOGGER_TRACE("_GetSortIndex uid:%d, index:%d, lobbylevel:%d, roomlevel:%d", static_cast<int>(userId), index,
                 lobbyLevel, roomLevel);
  return index;
}

inline int SortIndexOf(const TUserData& u, bool trace) {
  return SortIndex(u.lobbyLevelIndex, u.roomLevelIndex, u.userId, u.titleMark, trace);
}

struct SortKey {
  int sort;
  std::uint32_t at;  // place in the list as given
  std::int64_t id;
};

// Puts keys into the member order (larger sort index first, then the
// smaller id). A login answer's list has a few dozen distinct sort indexes
// and comes in id order: then the keys are counted into their groups, each
// in the order given, instead of compared. Any other list is compared.
void SortKeys(std::vector<SortKey>& keys) {
  constexpr std::size_t kMaxGroups = 64;
  bool idsAscending = true;
  for (std::size_t i = 1; i < keys.size() && idsAscending; ++i) idsAscending = keys[i - 1].id < keys[i].id;
  const auto compare = [](const SortKey& a, const SortKey& b) { return Before(a.sort, a.id, b.sort, b.id); };
  if (!idsAscending || keys.size() < 2 * kMaxGroups) {
    std::sort(keys.begin(), keys.end(), compare);
    return;
  }
  // The distinct sort indexes, through a small open-addressed table.
  constexpr std::size_t kSlots = 256;
  struct Slot {
    int sort = 0;
    int group = -1;
  };
  Slot table[kSlots];
  int values[kMaxGroups];
  std::uint32_t counts[kMaxGroups] = {};
  std::vector<std::uint8_t> groupOf(keys.size());
  int groups = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const int sort = keys[i].sort;
    std::size_t h = (static_cast<std::uint32_t>(sort) * 2654435761u) >> 24;
    while (table[h].group >= 0 && table[h].sort != sort) h = (h + 1) % kSlots;
    if (table[h].group < 0) {
      if (groups == static_cast<int>(kMaxGroups)) {
        std::sort(keys.begin(), keys.end(), compare);
        return;
      }
      table[h] = {sort, groups};
      values[groups++] = sort;
    }
    groupOf[i] = static_cast<std::uint8_t>(table[h].group);
    ++counts[table[h].group];
  }
  // Groups by falling sort index; each group's first place.
  int order[kMaxGroups];
  for (int g = 0; g < groups; ++g) order[g] = g;
  std::sort(order, order + groups, [&](int a, int b) { return values[a] > values[b]; });
  std::uint32_t start[kMaxGroups];
  std::uint32_t next = 0;
  for (int r = 0; r < groups; ++r) {
    start[order[r]] = next;
    next += counts[order[r]];
  }
  std::vector<SortKey> sorted(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) sorted[start[groupOf[i]]++] = keys[i];
  keys.swap(sorted);
}

}  // namespace

int MemberSortWeight(int levelIndex) { return Weight(levelIndex); }

int GetSortIndex(int lobbyLevel, int roomLevel, std::int64_t userId, int marks) {
  return SortIndex(lobbyLevel, roomLevel, userId, marks, Tracing());
}

bool CompareMembers(const MemberInfo& a, const MemberInfo& b) {
  // MemberInfo keeps the site-wide (lobby) level index in memberKind.
  // The member list asks for thousands of these, and the trace level is
  // almost always off: asked once.
  const bool trace = Tracing();
  return Before(SortIndex(a.memberKind, a.roomLevelIndex, a.userId, a.titleMark, trace), a.userId,
                SortIndex(b.memberKind, b.roomLevelIndex, b.userId, b.titleMark, trace), b.userId);
}

bool CompareMembers(const TUserData& a, const TUserData& b) {
  const bool trace = Tracing();
  return Before(SortIndexOf(a, trace), a.userId, SortIndexOf(b, trace), b.userId);
}

void SortMembers(std::vector<TUserData>& users) {
  const bool trace = Tracing();
  std::vector<SortKey> keys;
  keys.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i)
    keys.push_back({SortIndexOf(users[i], trace), static_cast<std::uint32_t>(i), users[i].userId});
  SortKeys(keys);
  // The records are moved into place along the permutation's cycles: a
  // second vector of records would cost as much fresh memory as the list.
  std::vector<bool> placed(users.size(), false);
  for (std::size_t start = 0; start < keys.size(); ++start) {
    if (placed[start] || keys[start].at == start) continue;
    TUserData held = std::move(users[start]);
    std::size_t to = start;
    while (keys[to].at != start) {
      users[to] = std::move(users[keys[to].at]);
      placed[to] = true;
      to = keys[to].at;
    }
    users[to] = std::move(held);
    placed[to] = true;
  }
}

void SortMembers(std::vector<const TUserData*>& users) {
  const bool trace = Tracing();
  std::vector<SortKey> keys;
  keys.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i)
    keys.push_back({SortIndexOf(*users[i], trace), static_cast<std::uint32_t>(i), users[i]->userId});
  SortKeys(keys);
  std::vector<const TUserData*> sorted(users.size());
  for (std::size_t i = 0; i < keys.size(); ++i) sorted[i] = users[keys[i].at];
  users.swap(sorted);
}

bool MemberOrderLess(const MemberInfo& a, const MemberInfo& b) { return CompareMembers(a, b); }

}  // namespace room
