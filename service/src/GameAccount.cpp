#include "GameAccount.h"

#include "Crypto.h"
#include "Text.h"

namespace svc {

std::string gameAccountAnswer(SessionRegistry& sessions, const std::string& target) {
  const SignedIn* session = sessions.findHex(queryValue(
      target.find('?') == std::string::npos ? std::string() : target.substr(target.find('?') + 1), "sessionId"));
  if (!session || session->guest) return R"({"responsecode":1001})";
  // The game's own password, derived from the account's secret so that it
  // stays the same across sign-ins and reveals nothing of it.
  const std::string password = md5Hex(session->secret + ":game").substr(0, 12);
  return R"({"responsecode":1000,"accounts":"kv)" + std::to_string(session->userId) + R"(","logonpass":")" + password +
         R"("})";
}

}  // namespace svc
