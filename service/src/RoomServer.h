#pragma once

#include "Config.h"
#include "Net.h"
#include "RoomBans.h"
#include "RoomMic.h"
#include "RoomChat.h"
#include "Sessions.h"
#include "Store.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace svc {

class RoomServer;

// What a handler added by another part of the service may use for one
// request of a logged-in member.
struct RoomContext {
  RoomServer& server;
  const ConnectionPtr& conn;  // the sender's connection
  std::int64_t userId;        // the sender as this server knows it (never the record's claim)
  int roomId;
  records::DecodedFrame& frame;  // reply with conn->reply(frame, type, code, &record)
};
using RoomHook = std::function<void(RoomContext&)>;
// Adds items to a member's room login answer (after "GMT").
using LoginParamsHook = std::function<void(int roomId, std::int64_t userId, records::List<MsgParam>& params)>;

// A room server: room login with the user table and the microphone queue,
// chat forwarded to the room, the queue requests, user notifications on enter
// and leave, the platform list and a member's address, heartbeat. One instance per room server of the seed; it serves
// the rooms the seed assigns to it.
class RoomServer : public FrameHandler, public RoomMicHost {
 public:
  // `bans`: who may not enter, shared by the site's room servers.
  RoomServer(int serverId, const ServiceConfig& config, Store& store, SessionRegistry& sessions, RoomBans& bans)
      : m_serverId(serverId), m_config(config), m_store(store), m_sessions(sessions), m_bans(bans) {}

  void onOpened(const ConnectionPtr& conn) override;
  void onFrame(const ConnectionPtr& conn, records::DecodedFrame& frame) override;
  void onClosed(const ConnectionPtr& conn, const std::string& reason) override;

  int serverId() const { return m_serverId; }
  // Members present in a room (invisible ones included).
  int onlineCount(int roomId) const;
  void closeAll();
  // The session's member has signed in elsewhere and the session ended:
  // each room entered with it is told so (276 kind 3, the client's "signed
  // in elsewhere") and closed.
  void endSession(const Bytes& sessionKey);
  // Drops every room connection as a failing server would (tests: the
  // clients see a close event and log in again).
  void dropAll();

  // ---- Extension hooks for other parts of the service ----
  // Serves a message type of logged-in members; replaces a built-in handler.
  void addHandler(std::uint32_t type, RoomHook hook);
  void addLoginParams(LoginParamsHook hook) { m_loginParams.push_back(std::move(hook)); }
  // Told after a member left a room (the others already heard of it).
  void addLeaveListener(std::function<void(int roomId, std::int64_t userId)> listener);
  // Told after a member entered a room (his login answer and the others'
  // notice are sent); `visible`: he did not enter hidden.
  using EnterListener = std::function<void(int roomId, std::int64_t userId, bool visible)>;
  void addEnterListener(EnterListener listener) { m_enterListeners.push_back(std::move(listener)); }
  // Sends to every connected member of a room (simulated members get nothing).
  void broadcastToRoom(int roomId, std::uint32_t type, const records::MsgRecord& record, std::int64_t exceptUserId = 0);
  // Sends to one member; false when the member is not connected in the room.
  bool sendToUser(int roomId, std::int64_t userId, std::uint32_t type, const records::MsgRecord& record);
  std::optional<IE_USER> memberOf(int roomId, std::int64_t userId) const;
  // A member's room level code changes (an appointment); 0: back to the
  // member's own level.
  void setMemberRoomLevel(int roomId, std::int64_t userId, std::uint32_t code);
  // The rooms of this server in which a user is connected.
  std::vector<int> roomsOf(std::int64_t userId) const;
  // What another part keeps of a member (its stamps), added to every member
  // record the room sends: the login answer's list and the enter notice.
  using MemberDecorator = std::function<void(int roomId, IE_USER&)>;
  void addMemberDecorator(MemberDecorator decorator) { m_memberDecorators.push_back(std::move(decorator)); }
  // What another part keeps of a room (its rank lists), added to the login
  // answer; runs after the member joined the room.
  using LoginDecorator = std::function<void(int roomId, std::int64_t userId, MSG_KTV_LOGIN_RES&)>;
  void addLoginDecorator(LoginDecorator decorator) { m_loginDecorators.push_back(std::move(decorator)); }
  // The connected members of a room, in order of entry.
  std::vector<std::int64_t> memberIds(int roomId) const;
  RoomMic& mic() { return m_mic; }
  // The chat rules and what they need of this server (hooks that serve the
  // chat request with more, e.g. horn prices and the site's rooms).
  RoomChat& chatRules() { return m_chat; }
  RoomChatHost chatHost();
  // The media relay the microphones report to, on the service's bind address.
  void attachMediaRelay(MicRelayListener* listener, std::uint16_t port);

  // RoomMicHost (defined in RoomMic.cpp)
  ConnectionPtr memberConnection(int roomId, std::int64_t userId) override;
  bool mayActOn(int roomId, std::int64_t actorId, int action, std::int64_t targetId) override;
  int memberRoomLevel(int roomId, std::int64_t userId);
  void broadcastRoom(int roomId, const Frame& frame) override;
  std::vector<std::int64_t> micQueue(int roomId) override;
  void leaveQueue(int roomId, std::int64_t userId) override;
  bool mayTakePublicMic(int roomId, std::int64_t userId) override;
  bool isSiteManagerAccount(std::int64_t userId) override;
  int publicMics(int roomId) override;

 private:
  struct Member {
    ConnectionPtr conn;  // null for a simulated member
    std::int64_t userId = 0;
    bool visible = true;
    IE_USER user;
  };
  struct LiveRoom {
    Room info;
    std::vector<Member> members;  // in order of entry
    std::vector<std::int64_t> micQueue;
  };
  struct Client {
    ConnectionPtr conn;
    int roomId = 0;  // 0 until the room login succeeded
    std::int64_t userId = 0;
    Bytes sessionKey;  // the session the room was entered with
  };

  void roomLogin(Client& c, const records::DecodedFrame& f);
  void chat(Client& c, const records::DecodedFrame& f);
  void waitMic(Client& c, const records::DecodedFrame& f);
  void heartbeat(Client& c, const records::DecodedFrame& f);
  void kickUser(Client& c, const records::DecodedFrame& f);
  void fillSimulated(LiveRoom& room);
  void leave(Client& c, bool notify);

  Member* findMember(LiveRoom& room, std::int64_t userId);
  void broadcast(LiveRoom& room, const Frame& frame, std::int64_t except = 0);
  void notifyUser(LiveRoom& room, std::int32_t kind, const IE_USER& user, std::int64_t except);
  IE_USER memberRecord(const Account& account, const Room& room, bool camera) const;

  int m_serverId;
  const ServiceConfig& m_config;
  Store& m_store;
  SessionRegistry& m_sessions;
  std::map<std::uint64_t, Client> m_clients;
  std::map<int, LiveRoom> m_rooms;
  std::map<std::uint32_t, RoomHook> m_hooks;
  std::vector<std::function<void(int, std::int64_t)>> m_leaveListeners;
  std::vector<EnterListener> m_enterListeners;
  RoomBans& m_bans;
  std::vector<MemberDecorator> m_memberDecorators;
  std::vector<LoginDecorator> m_loginDecorators;
  std::vector<LoginParamsHook> m_loginParams;
  RoomMic m_mic{*this, m_config.watchRequestsPerMember};
  RoomChat m_chat;  // chat forwarding, mutes and closed chats (RoomChat.cpp)
  // Entries refused while their share is full: the first of a network
  // whole, then a count per interval.
  RefusalLog m_guestRefusals;
};

}  // namespace svc
