#pragma once
// Who may not enter a room, and until when: a member sent out of a room
// (kick kind 0) for the kick time, one put on a room's blacklist (kind 1)
// or on the site's (kind 2, every room of every room server) for the
// service's run. One list for all room servers, kept by user id, so a new
// sign-in changes nothing.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace svc {

class RoomBans {
 public:
  enum class Kind { SentOut, Blacklisted };
  using Clock = std::chrono::steady_clock;

  // The member may not enter the room (0: any room of the site) until
  // `until`; a longer ban already held is kept.
  void ban(int roomId, std::int64_t userId, Kind kind, Clock::time_point until);
  // The ban that keeps the member out of the room now, if any (a blacklist
  // before a kick's time).
  std::optional<Kind> banOf(int roomId, std::int64_t userId);
  // The id was handed to somebody else (a guest id or a trial account that
  // came round): the last holder's bans are not the new one's.
  void forget(std::int64_t userId);

 private:
  struct Ban {
    Kind kind = Kind::SentOut;
    Clock::time_point until;
  };
  std::map<std::pair<int, std::int64_t>, Ban> m_bans;
};

}  // namespace svc
