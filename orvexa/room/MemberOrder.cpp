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

}  // namespace

int MemberSortWeight(int levelIndex) { return levelIndex >= 0 && levelIndex < 28 ? kWeights[levelIndex] : 0; }

int GetSortIndex(int lobbyLevel, int roomLevel, std::int64_t userId, int marks) {
  int index;
  if (marks & 2)
    index = 4000010;
  else if (marks & 4)
    index = 4000000;
  else
    index = MemberSortWeight(roomLevel >= 19 && roomLevel <= 21 ? roomLevel : lobbyLevel) * 10000;
  if (roomLevel == 19 && lobbyLevel >= 7 && lobbyLevel <= 12) index += lobbyLevel - 7;
  if (roomLevel == 18 && (lobbyLevel == 3 || lobbyLevel == 5 || (lobbyLevel >= 7 && lobbyLevel <= 12) ||
                          lobbyLevel == 14 || lobbyLevel == 17))
    index += 1;
  // Checked here first: the list's order asks for thousands of these, and
  // the trace level is almost always off.
  if (Logger::Instance().m_mask.load(std::memory_order_relaxed) & LOG_LEVEL_TRACE)
    LOGGER_TRACE("_GetSortIndex uid:%d, index:%d, lobbylevel:%d, roomlevel:%d", static_cast<int>(userId), index,
                 lobbyLevel, roomLevel);
  return index;
}

bool CompareMembers(const MemberInfo& a, const MemberInfo& b) {
  // MemberInfo keeps the site-wide (lobby) level index in memberKind.
  return Before(GetSortIndex(a.memberKind, a.roomLevelIndex, a.userId, a.titleMark), a.userId,
                GetSortIndex(b.memberKind, b.roomLevelIndex, b.userId, b.titleMark), b.userId);
}

bool CompareMembers(const TUserData& a, const TUserData& b) {
  return Before(GetSortIndex(a.lobbyLevelIndex, a.roomLevelIndex, a.userId, a.titleMark), a.userId,
                GetSortIndex(b.lobbyLevelIndex, b.roomLevelIndex, b.userId, b.titleMark), b.userId);
}

void SortMembers(std::vector<TUserData>& users) {
  struct Key {
    int sort;
    std::int64_t id;
    std::size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i) {
    const TUserData& u = users[i];
    keys.push_back({GetSortIndex(u.lobbyLevelIndex, u.roomLevelIndex, u.userId, u.titleMark), u.userId, i});
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return Before(a.sort, a.id, b.sort, b.id); });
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
  struct Key {
    int sort;
    std::int64_t id;
    const TUserData* user;
  };
  std::vector<Key> keys;
  keys.reserve(users.size());
  for (const TUserData* u : users)
    keys.push_back({GetSortIndex(u->lobbyLevelIndex, u->roomLevelIndex, u->userId, u->titleMark), u->userId, u});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return Before(a.sort, a.id, b.sort, b.id); });
  for (std::size_t i = 0; i < keys.size(); ++i) users[i] = keys[i].user;
}

bool MemberOrderLess(const MemberInfo& a, const MemberInfo& b) { return CompareMembers(a, b); }

}  // namespace room
