#include "room/UserTable.h"

namespace room {

std::optional<TUserData> UserTable::Get(std::int64_t id) const {
  std::lock_guard lock(m_lock);
  const auto it = m_users.find(id);
  if (it == m_users.end()) return std::nullopt;
  return it->second;
}

const TUserData* UserTable::Find(std::int64_t id) const {
  std::lock_guard lock(m_lock);
  const auto it = m_users.find(id);
  return it == m_users.end() ? nullptr : &it->second;
}

bool UserTable::Contains(std::int64_t id) const {
  std::lock_guard lock(m_lock);
  return m_users.count(id) != 0;
}

void UserTable::Add(const TUserData& user, std::int64_t mayorId, std::int64_t madamId) {
  Add(TUserData(user), mayorId, madamId);
}

void UserTable::Add(TUserData&& user, std::int64_t mayorId, std::int64_t madamId) {
  std::lock_guard lock(m_lock);
  const std::int64_t id = user.userId;
  const auto [it, inserted] = m_users.try_emplace(id, std::move(user));
  if (!inserted) {
    it->second = std::move(user);  // the stored record stays where it is
    return;
  }
  if (mayorId != 0 && id == mayorId)
    it->second.titleMark = 2;
  else if (madamId != 0 && id == madamId)
    it->second.titleMark = 4;
}

bool UserTable::Remove(std::int64_t id) {
  std::lock_guard lock(m_lock);
  return m_users.erase(id) != 0;
}

void UserTable::Clear() {
  std::lock_guard lock(m_lock);
  m_users.clear();
}

std::vector<TUserData> UserTable::List() const {
  std::vector<TUserData> out;
  std::lock_guard lock(m_lock);
  out.reserve(m_users.size());
  for (const auto& [id, user] : m_users) out.push_back(user);
  return out;
}

std::vector<const TUserData*> UserTable::Records() const {
  std::vector<const TUserData*> out;
  std::lock_guard lock(m_lock);
  out.reserve(m_users.size());
  for (const auto& [id, user] : m_users) out.push_back(&user);
  return out;
}

std::size_t UserTable::Size() const {
  std::lock_guard lock(m_lock);
  return m_users.size();
}

bool UserTable::IsPrivilegedUser(std::int64_t id) const {
  std::optional<TUserData> user = Get(id);
  if (!user) return false;
  if (!user->visible) return true;
  return user->GetRoomLevel() > 2;
}

int UserTable::CountRoomGiftRecipients() const {
  std::lock_guard lock(m_lock);
  int count = 0;
  for (const auto& [id, user] : m_users)
    if (user.visible && user.lobbyLevelIndex > 0) ++count;
  return count;
}

}  // namespace room
