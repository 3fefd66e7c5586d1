// A member signed in at the login server and entered into one room, with
// both sessions open, for the service tests that act in a room.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

namespace service_test {

struct RoomMember {
  RoomMember(ServiceProcess& service, const TestAccount& who, int roomId) : id(who.id) {
    enter(service.port("login"), who.account, who.password, roomId);
  }
  // A member of a service whose login server listens on the port (one the
  // test did not start), by his sign-in name and password.
  RoomMember(std::uint16_t loginPort, const std::string& account, const std::string& password, int roomId) {
    enter(loginPort, account, password, roomId);
    id = signin.userId;
  }
  std::int64_t id = 0;
  std::unique_ptr<SessionClient> lobby;
  std::unique_ptr<SessionClient> room;
  SignIn signin;

 private:
  void enter(std::uint16_t loginPort, const std::string& account, const std::string& password, int roomId) {
    lobby = std::make_unique<SessionClient>(loginPort);
    EXPECT_TRUE(lobby->connect());
    signin = signIn(*lobby, account, password);
    EXPECT_EQ(signin.result, 0) << account;
    const RoomGrant grant = askRoom(*lobby, roomId);
    room = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(room->connect());
    EXPECT_EQ(room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, roomId)).result, 0) << account;
  }
};

// The user of the room session asks for a microphone of the kind (0 public,
// 1 or 2 private, 3 performance) for himself; the answer's result.
inline std::int32_t takeMicOn(SessionClient& room, std::int64_t userId, std::uint32_t kind) {
  MSG_KTV_UPMIC_REQ req;
  req.ie_index = -1;
  req.srcuid = userId;
  IE_MIC mic;
  mic.userId = userId;
  mic.priv = kind;
  mic.flag = 4;
  req.mics.push_back(mic);
  return room.ask(E_MSG_KTV_UPMIC_REQ, req).as<MSG_KTV_UPMIC_RES>().result;
}

// The next change notice of the key whose value holds `has` (the notices
// before it are passed over).
inline MSG_KTV_CHANGE_NOTIFY noticeOf(SessionClient& session, const std::u16string& key, const std::string& has = {}) {
  for (int i = 0; i < 64; ++i) {
    const auto n = session.waitFor(E_MSG_KTV_CHANGE_NOTIFY).as<MSG_KTV_CHANGE_NOTIFY>();
    if (n.key == key && ascii(n.value).find(has) != std::string::npos) return n;
  }
  ADD_FAILURE() << "no notice " << ascii(key);
  return {};
}

}  // namespace service_test
