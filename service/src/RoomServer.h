#pragma once

#include "Config.h"
#include "Net.h"
#include "RoomChat.h"
#include "Sessions.h"
#include "Store.h"

#include <map>
#include <vector>

namespace svc {

// A room server: room login with the user table and the microphone queue,
// chat forwarded to the room, the queue requests, user notifications on enter
// and leave, the platform list and a member's address, heartbeat. One instance per room server of the seed; it serves
// the rooms the seed assigns to it.
class RoomServer : public FrameHandler {
 public:
  RoomServer(int serverId, const ServiceConfig& config, Store& store, SessionRegistry& sessions)
      : m_serverId(serverId), m_config(config), m_store(store), m_sessions(sessions) {}

  void onOpened(const ConnectionPtr& conn) override;
  void onFrame(const ConnectionPtr& conn, records::DecodedFrame& frame) override;
  void onClosed(const ConnectionPtr& conn, const std::string& reason) override;

  int serverId() const { return m_serverId; }
  // Members present in a room (invisible ones included).
  int onlineCount(int roomId) const;
  void closeAll();

 private:
  struct Member {
    ConnectionPtr conn;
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
  };

  void roomLogin(Client& c, const records::DecodedFrame& f);
  void chat(Client& c, const records::DecodedFrame& f);
  void waitMic(Client& c, const records::DecodedFrame& f);
  void heartbeat(Client& c, const records::DecodedFrame& f);
  void userAddress(Client& c, const records::DecodedFrame& f);
  RoomChatHost chatHost();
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
  RoomChat m_chat;  // chat forwarding, mutes and closed chats (RoomChat.cpp)
};

}  // namespace svc
