// The table of the room's present members, one TUserData each, keyed by the
// full 64-bit user id. The table owns its records; readers get copies or a
// pointer they must not keep (a re-enter replaces the record's contents, a
// leave frees it). Every operation takes the table's own lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "proto/UserData.h"

namespace room {

class UserTable {
 public:
  // A copy of the user's record.
  std::optional<TUserData> Get(std::int64_t id) const;
  // The table's own record, for immediate use on the user-interface thread
  // only: never stored, since the next change may replace or free it.
  const TUserData* Find(std::int64_t id) const;
  bool Contains(std::int64_t id) const;
  // Inserts, or overwrites the stored record member-wise (mark included).
  // A new record whose id is the mayor's gets mark 2, else the mayoress's
  // mark 4 (`mayorId`/`madamId` 0: none).
  void Add(const TUserData& user, std::int64_t mayorId = 0, std::int64_t madamId = 0);
  void Add(TUserData&& user, std::int64_t mayorId = 0, std::int64_t madamId = 0);
  // Deletes the user's record; false when absent.
  bool Remove(std::int64_t id);
  void Clear();
  // Copies of every record, in id order.
  std::vector<TUserData> List() const;
  // The table's own records in id order, for immediate use on the
  // user-interface thread only (as Find): never stored, since the next
  // change may replace or free them. Entering a room hands the member panel
  // these instead of a second copy of every record.
  std::vector<const TUserData*> Records() const;
  std::size_t Size() const;
  // Changes the stored record under the lock; false when absent.
  template <class F>
  bool Update(std::int64_t id, F&& change) {
    std::lock_guard lock(m_lock);
    const auto it = m_users.find(id);
    if (it == m_users.end()) return false;
    change(it->second);
    return true;
  }
  // False only for a present, visible user of effective room level 2 or
  // less. A sender the table does not know is not privileged either: its
  // text must not be shown with a privileged user's freedoms.
  bool IsPrivilegedUser(std::int64_t id) const;
  // Visible users whose lobby level index is above 0.
  int CountRoomGiftRecipients() const;

 private:
  mutable std::mutex m_lock;
  // The record lives in its map node: one block a member, at a place that
  // stays put while the member is present.
  std::map<std::int64_t, TUserData> m_users;
};

}  // namespace room
