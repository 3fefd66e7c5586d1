#pragma once

#include "Net.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace svc {

// Characters a horn may carry, as its composer allows.
inline constexpr std::size_t kHornMaxChars = 50;
// The characters of a horn's message: its chat text without the font fields
// and the room link.
std::size_t hornMessageLength(const std::u16string& text);

// What the chat needs of its room server.
struct RoomChatHost {
  // The member record of a user present in a room; none when absent.
  std::function<std::optional<IE_USER>(int roomId, std::int64_t userId)> member;
  // Rooms this server has members in.
  std::function<std::vector<int>()> rooms;
  std::function<void(int roomId, std::int64_t userId, const Frame& frame)> sendTo;
  std::function<void(int roomId, const Frame& frame)> broadcast;
  // Optional. The price of a horn (kinds 2 and 4), taken from the sender once
  // the line has passed every other check; the answer code (0 when paid).
  // Without it horns are free.
  std::function<std::int32_t(int roomId, std::int64_t userId, const MSG_KTV_MESSEGE_REQ& req)> pay;
  // Optional. Every room of the site (all room servers): where big horns and
  // shouts go. Without it they reach this server's rooms (big horns) or the
  // sender's room (shouts).
  std::function<void(const Frame& frame)> site;
};

// Room chat of a room server: forwards chat requests (272) by kind to the
// members they are meant for, answers them (273) and keeps who is muted and
// which rooms have their public chat closed (266, scope 0).
//
// The sender is always the member of the connection: a record naming
// somebody else is refused, and the forwarded line carries the server's own
// id and nick name of that member.
class RoomChat {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit RoomChat(Clock clock = nullptr);

  void onChat(const RoomChatHost& host, const ConnectionPtr& conn, int roomId, std::int64_t userId,
              const records::DecodedFrame& frame);
  void onSetSpeak(const RoomChatHost& host, const ConnectionPtr& conn, int roomId, std::int64_t userId,
                  const records::DecodedFrame& frame);
  // The answer a line would get, without sending anything.
  std::int32_t check(const RoomChatHost& host, int roomId, std::int64_t userId, const MSG_KTV_MESSEGE_REQ& req);
  // A member left: forget his pace.
  void memberLeft(int roomId, std::int64_t userId);

  bool muted(int roomId, std::int64_t userId) const;
  bool publicClosed(int roomId) const { return m_closed.count(roomId) != 0; }

  // Told of every line one member said to another (addressed or whispered)
  // once it went out: the two have talked.
  using TalkListener = std::function<void(std::int64_t speaker, std::int64_t addressee)>;
  void setTalkListener(TalkListener listener) { m_talked = std::move(listener); }

 private:
  bool tooFast(int roomId, std::int64_t userId);

  Clock m_clock;
  TalkListener m_talked;
  std::map<int, std::set<std::int64_t>> m_muted;
  std::set<int> m_closed;
  std::map<std::pair<int, std::int64_t>, std::deque<std::chrono::steady_clock::time_point>> m_pace;
};

}  // namespace svc
