/*
 * Holds entry bans in one in-memory map keyed by room and user, with room 0 standing for the whole
 * site; expired entries are dropped during lookups.
 */
#include "RoomBans.h"

namespace svc {

void RoomBans::ban(int roomId, std::int64_t userId, Kind kind, Clock::time_point until) {
  Ban& held = m_bans[{roomId, userId}];
  if (held.until > until && held.until > Clock::now()) return;
  held = Ban{kind, until};
}

std::optional<RoomBans::Kind> RoomBans::banOf(int roomId, std::int64_t userId) {
  const auto now = Clock::now();
  std::erase_if(m_bans, [now](const auto& ban) { return ban.second.until <= now; });
  std::optional<Kind> found;
  // A kick found for the room does not end the search, because a site-wide blacklist must still
  // outrank it.
  for (const int room : {roomId, 0}) {
    const auto it = m_bans.find({room, userId});
    if (it == m_bans.end()) continue;
    if (it->second.kind == Kind::Blacklisted) return Kind::Blacklisted;
    found = it->second.kind;
  }
  return found;
}

void RoomBans::forget(std::int64_t userId) {
  std::erase_if(m_bans, [userId](const auto& ban) { return ban.first.second == userId; });
}

}  // namespace svc
