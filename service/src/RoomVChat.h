#pragma once
// One-on-one video between two members of a room: the invitation (316/317)
// forwarded to the invitee, the answer (318/319) forwarded to the inviter,
// and on an agreement the start notifications (326) with each side's media
// addresses; the end (320/321, or a participant leaving) takes both off as
// the down-microphone notification (280) does for a microphone. Members of
// the top level (code 1850) may watch one side of a running one-on-one
// (326 with side 1850 → 327, then 326 with mark 0 and their own address). The pair's
// streams go through the media relay under identities of their own, which
// only the two may publish to and watch.

#include <records/Records.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace svc {

class MediaRelay;
class RoomServer;

class RoomVChat {
 public:
  RoomVChat(RoomServer& server, MediaRelay& relay, std::string relayAddress);
  // The member's partner in a running one-on-one (0 for none).
  std::int64_t peerOf(int roomId, std::int64_t userId) const;

 private:
  struct Invitation {
    std::int64_t inviter = 0;
    std::int64_t invitee = 0;
  };
  void ask(struct RoomContext& ctx);
  void answer(struct RoomContext& ctx);
  void end(struct RoomContext& ctx);
  void watch(struct RoomContext& ctx);
  void start(int roomId, std::int64_t inviter, std::int64_t invitee);
  void stop(int roomId, std::int64_t userId, std::int64_t source);
  bool busy(int roomId, std::int64_t userId) const;
  // A member's one-on-one media address (its own relay identity).
  IE_MEDIAADDR pairAddress(int roomId, std::int64_t member);

  RoomServer& m_server;
  MediaRelay& m_relay;
  std::string m_relayAddress;
  // Open invitations by room and token; running pairs by room and member.
  std::map<std::pair<int, std::u16string>, Invitation> m_invitations;
  std::map<std::pair<int, std::int64_t>, std::int64_t> m_pairs;
  std::map<std::pair<int, std::int64_t>, int> m_sides;
  // Who watches a member's side of a one-on-one (patrol administrators).
  std::multimap<std::pair<int, std::int64_t>, std::int64_t> m_watchers;
  std::map<std::pair<int, std::int64_t>, std::int64_t> m_lastInvite;  // seconds
};

// Serves the one-on-one messages of a room server; keep the result beside it.
std::unique_ptr<RoomVChat> registerRoomVChat(RoomServer& server, MediaRelay& relay, const std::string& relayAddress);

}  // namespace svc
