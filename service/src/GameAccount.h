// The game-account page the lobby asks before it starts the game client:
// for a signed-in session, the game account and its password as JSON.
#pragma once

#include <string>

#include "Sessions.h"

namespace svc {

inline constexpr const char* kGameAccountPage = "/api/BindKVGameUser/";

// The answer for a request target ("...?sessionId=<key hex>"): responsecode
// 1000 with "accounts" and "logonpass" for a known session, 1001 otherwise.
std::string gameAccountAnswer(SessionRegistry& sessions, const std::string& target);

}  // namespace svc
