/*
 * Keeps the members in two vectors that must change together: the records, whose order carries no
 * meaning, and id keys sorted for binary search, each holding its record's index. Public methods
 * take the lock and leave the searching to IndexOf and KeyOf, which expect it to be held. The
 * mutex is not recursive, so code already holding it must use the unlocked helpers and not another
 * public method.
 */
#include "room/UserTable.h"

#include <algorithm>

namespace room {

namespace {
bool IdBefore(const std::pair<std::int64_t, std::uint32_t>& key, std::int64_t id) { return key.first < id; }

// A record new to the table gets the mayor's or the mayoress's mark.
void ApplyNewMark(TUserData& stored, std::int64_t mayorId, std::int64_t madamId) {
  // The mayor is tested first, so an id that is both gets mark 2. An id of 0 means there is none
  // and matches nobody.
  if (mayorId != 0 && stored.userId == mayorId)
    stored.titleMark = 2;
  else if (madamId != 0 && stored.userId == madamId)
    stored.titleMark = 4;
}
}  // namespace

std::size_t UserTable::IndexOf(std::int64_t id) const {
  const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), id, IdBefore);
  return it != m_keys.end() && it->first == id ? it->second : kAbsent;
}

// Gives the key itself, for callers that erase it or change its index, where IndexOf gives only
// the index.
std::vector<UserTable::Key>::iterator UserTable::KeyOf(std::int64_t id) {
  const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), id, IdBefore);
  return it != m_keys.end() && it->first == id ? it : m_keys.end();
}

std::optional<TUserData> UserTable::Get(std::int64_t id) const {
  std::lock_guard lock(m_lock);
  const std::size_t at = IndexOf(id);
  if (at == kAbsent) return std::nullopt;
  return m_records[at];
}

const TUserData* UserTable::Find(std::int64_t id) const {
  // The lock ends with the return, so it guards the search but not the later use of the pointer.
  std::lock_guard lock(m_lock);
  const std::size_t at = IndexOf(id);
  return at == kAbsent ? nullptr : &m_records[at];
}

bool UserTable::Contains(std::int64_t id) const {
  std::lock_guard lock(m_lock);
  return IndexOf(id) != kAbsent;
}

void UserTable::Reserve(std::size_t count) {
  std::lock_guard lock(m_lock);
  m_records.reserve(count);
  m_keys.reserve(count);
}

void UserTable::Add(const TUserData& user, std::int64_t mayorId, std::int64_t madamId) {
  Add(TUserData(user), mayorId, madamId);
}

void UserTable::Add(TUserData&& user, std::int64_t mayorId, std::int64_t madamId) {
  std::lock_guard lock(m_lock);
  AddLocked(std::move(user), mayorId, madamId);
}

void UserTable::AddAll(std::vector<TUserData>&& users, std::int64_t mayorId, std::int64_t madamId) {
  std::lock_guard lock(m_lock);
  // A refused AdoptAll has not touched the list, so the loop below can still add every record.
  if (m_records.empty() && AdoptAll(users, mayorId, madamId)) return;
  m_records.reserve(m_records.size() + users.size());
  m_keys.reserve(m_keys.size() + users.size());
  for (TUserData& user : users) AddLocked(std::move(user), mayorId, madamId);
}

bool UserTable::AdoptAll(std::vector<TUserData>& users, std::int64_t mayorId, std::int64_t madamId) {
  std::vector<Key> keys;
  keys.reserve(users.size());
  // Each key remembers its record's index before sorting, so the records need not move. Ids 30,
  // 10, 20 give the keys (10,1), (20,2), (30,0).
  for (std::size_t i = 0; i < users.size(); ++i) keys.push_back(Key{users[i].userId, static_cast<std::uint32_t>(i)});
  const auto idLess = [](const Key& a, const Key& b) { return a.first < b.first; };
  if (!std::is_sorted(keys.begin(), keys.end(), idLess)) std::sort(keys.begin(), keys.end(), idLess);
  // A repeated id overwrites the earlier record: left to the one-by-one path.
  if (std::adjacent_find(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.first == b.first; }) !=
      keys.end())
    return false;
  m_records = std::move(users);
  users.clear();
  m_keys = std::move(keys);
  for (TUserData& stored : m_records) ApplyNewMark(stored, mayorId, madamId);
  return true;
}

void UserTable::AddLocked(TUserData&& user, std::int64_t mayorId, std::int64_t madamId) {
  // Read before the record is moved from.
  const std::int64_t id = user.userId;
  // Ids mostly arrive in ascending order (a login answer's list): then the
  // key goes to the end without a search.
  auto at = !m_keys.empty() && m_keys.back().first < id ? m_keys.end()
                                                        : std::lower_bound(m_keys.begin(), m_keys.end(), id, IdBefore);
  if (at != m_keys.end() && at->first == id) {
    // The incoming record's mark is stored as it is; ApplyNewMark runs only for new records.
    m_records[at->second] = std::move(user);  // the stored record stays where it is
    return;
  }
  // The key goes in before the record, while the size is still the index the record will get.
  m_keys.insert(at, Key{id, static_cast<std::uint32_t>(m_records.size())});
  m_records.push_back(std::move(user));
  ApplyNewMark(m_records.back(), mayorId, madamId);
}

// Closes the gap with the last record instead of shifting all later ones, which would change many
// indexes. With ids 10, 20, 30 at places 0, 1, 2, removing 10 moves 30 to place 0 and changes only
// its key.
bool UserTable::Remove(std::int64_t id) {
  std::lock_guard lock(m_lock);
  const auto key = KeyOf(id);
  if (key == m_keys.end()) return false;
  // Taken before the erase, which invalidates the iterator.
  const std::uint32_t gap = key->second;
  m_keys.erase(key);
  const std::uint32_t last = static_cast<std::uint32_t>(m_records.size() - 1);
  // When the removed record is itself the last, its key is already gone: KeyOf would return end(),
  // which must not be dereferenced.
  if (gap != last) {
    // The last record fills the gap; its key follows it.
    KeyOf(m_records[last].userId)->second = gap;
    m_records[gap] = std::move(m_records[last]);
  }
  m_records.pop_back();
  return true;
}

void UserTable::Clear() {
  std::lock_guard lock(m_lock);
  m_records.clear();
  m_keys.clear();
}

std::vector<TUserData> UserTable::List() const {
  std::vector<TUserData> out;
  std::lock_guard lock(m_lock);
  out.reserve(m_keys.size());
  // Walking the keys and not the records is what gives id order.
  for (const Key& key : m_keys) out.push_back(m_records[key.second]);
  return out;
}

std::vector<const TUserData*> UserTable::Records() const {
  std::vector<const TUserData*> out;
  std::lock_guard lock(m_lock);
  out.reserve(m_keys.size());
  for (const Key& key : m_keys) out.push_back(&m_records[key.second]);
  return out;
}

std::size_t UserTable::Size() const {
  std::lock_guard lock(m_lock);
  return m_records.size();
}

bool UserTable::IsPrivilegedUser(std::int64_t id) const {
  // Get takes the lock itself, so this method must not hold it. The checks then run on a copy.
  std::optional<TUserData> user = Get(id);
  if (!user) return false;
  // An invisible member counts as privileged whatever the level; a visible one needs level 3 or
  // more.
  if (!user->visible) return true;
  return user->GetRoomLevel() > 2;
}

int UserTable::CountRoomGiftRecipients() const {
  std::lock_guard lock(m_lock);
  int count = 0;
  // A count needs no order, so the records are read directly without the keys.
  for (const TUserData& user : m_records)
    if (user.visible && user.lobbyLevelIndex > 0) ++count;
  return count;
}

}  // namespace room
