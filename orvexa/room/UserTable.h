// The table of the room's present members, one TUserData each, keyed by the
// full 64-bit user id. The table owns its records; readers get copies or a
// pointer they must not keep (a re-enter replaces the record's contents, an
// enter or a leave may move records). Every operation takes the table's own
// lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "proto/UserData.h"

namespace room {

class UserTable {
 public:
  // A copy of the user's record.
  std::optional<TUserData> Get(std::int64_t id) const;
  // The table's own record, for immediate use on the user-interface thread
  // only: never stored, since the next change may replace, move or free it.
  const TUserData* Find(std::int64_t id) const;
  bool Contains(std::int64_t id) const;
  // Room for `count` members without growing again (a login answer's list).
  void Reserve(std::size_t count);
  // Inserts, or overwrites the stored record member-wise (mark included).
  // A new record whose id is the mayor's gets mark 2, else the mayoress's
  // mark 4 (`mayorId`/`madamId` 0: none).
  void Add(const TUserData& user, std::int64_t mayorId = 0, std::int64_t madamId = 0);
  void Add(TUserData&& user, std::int64_t mayorId = 0, std::int64_t madamId = 0);
  // Adds a whole list (a login answer's) under one lock, as Add of each
  // record in turn would leave the table. Into an empty table the records
  // are taken over as they are, their ids sorted once.
  void AddAll(std::vector<TUserData>&& users, std::int64_t mayorId = 0, std::int64_t madamId = 0);
  // Deletes the user's record; false when absent.
  bool Remove(std::int64_t id);
  void Clear();
  // Copies of every record, in id order.
  std::vector<TUserData> List() const;
  // The table's own records in id order, for immediate use on the
  // user-interface thread only (as Find): never stored, since the next
  // change may replace, move or free them. Entering a room hands the member
  // panel these instead of a second copy of every record.
  std::vector<const TUserData*> Records() const;
  std::size_t Size() const;
  // Changes the stored record under the lock; false when absent. The change
  // must not alter the record's id.
  template <class F>
  bool Update(std::int64_t id, F&& change) {
    std::lock_guard lock(m_lock);
    const std::size_t at = IndexOf(id);
    if (at == kAbsent) return false;
    change(m_records[at]);
    return true;
  }
  // False only for a present, visible user of effective room level 2 or
  // less. A sender the table does not know is not privileged either: its
  // text must not be shown with a privileged user's freedoms.
  bool IsPrivilegedUser(std::int64_t id) const;
  // Visible users whose lobby level index is above 0.
  int CountRoomGiftRecipients() const;

 private:
  static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  using Key = std::pair<std::int64_t, std::uint32_t>;  // user id, place in m_records
  // The place of the user's record, or kAbsent. Caller holds the lock.
  std::size_t IndexOf(std::int64_t id) const;
  std::vector<Key>::iterator KeyOf(std::int64_t id);
  // Add without taking the lock. Caller holds the lock.
  void AddLocked(TUserData&& user, std::int64_t mayorId, std::int64_t madamId);
  // Takes over `users` into the empty table when their ids are distinct;
  // false (nothing changed) when an id repeats. Caller holds the lock.
  bool AdoptAll(std::vector<TUserData>& users, std::int64_t mayorId, std::int64_t madamId);

  mutable std::mutex m_lock;
  // The records side by side in arrival order (a leave moves the last one
  // into the gap), and their ids sorted with each record's place: no block
  // of its own per member, lookups by binary search.
  std::vector<TUserData> m_records;
  std::vector<Key> m_keys;
};

}  // namespace room
