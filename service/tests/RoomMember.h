// A member signed in at the login server and entered into one room, with
// both sessions open, for the service tests that act in a room.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Handshake.h"
#include "ServiceProcess.h"
#include "SessionClient.h"

namespace service_test {

struct RoomMember {
  RoomMember(ServiceProcess& service, const TestAccount& who, int roomId) : id(who.id) {
    lobby = std::make_unique<SessionClient>(service.port("login"));
    EXPECT_TRUE(lobby->connect());
    signin = signIn(*lobby, who.account, who.password);
    EXPECT_EQ(signin.result, 0);
    const RoomGrant grant = askRoom(*lobby, roomId);
    room = std::make_unique<SessionClient>(grant.server.port);
    EXPECT_TRUE(room->connect());
    EXPECT_EQ(room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(signin, grant, roomId)).result, 0);
  }
  std::int64_t id;
  std::unique_ptr<SessionClient> lobby;
  std::unique_ptr<SessionClient> room;
  SignIn signin;
};

}  // namespace service_test
