// What a room server tells a member of its own accord when he enters, and
// the small queries it answers beside the rest:
// - a site manager (isSiteManager) who enters a room visibly is
//   announced to the others ("magr", name "manager", with his site level);
// - the site's placed notices of the seed ("room_notices") reach every member
//   who enters ("notify", name "notify", with the place and the markup);
// - the network status query (334) is answered with the member's address as
//   the room server sees it (335);
// - a verification code (344, item "code") is checked against the code the
//   short-message page ("/msgauth.html", the stand-in for the text message)
//   shows the signed-in member: 0 when it matches, "wrong code" when not,
//   and from the kVerifyAttempts-th wrong code on "too many attempts" (345)
//   until the page hands out a new code.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Seed.h"

namespace svc {

class HttpServer;
class RoomServer;
class SessionRegistry;
class Store;

inline constexpr int kVerifyAttempts = 3;
inline constexpr std::int32_t kVerifyWrongCode = static_cast<std::int32_t>(0x8001000E);
inline constexpr std::int32_t kVerifyTooMany = static_cast<std::int32_t>(0x80010024);

// The verification codes handed out, one per member at a time.
class VerifyCodes {
 public:
  // A new code of six digits for the member (the old one is gone).
  std::string issue(std::int64_t userId);
  // 0, kVerifyWrongCode or kVerifyTooMany; a matching code is spent.
  std::int32_t check(std::int64_t userId, const std::string& code);

 private:
  struct Pending {
    std::string code;
    int wrong = 0;
  };
  std::mutex m_lock;
  std::map<std::int64_t, Pending> m_codes;
};

// The value of a placed notice's "notify" change notice, with "{web}" in its
// markup replaced by the site's web address.
std::string placedNoticeValue(const PlacedNotice& notice, const std::string& webDomain);

void registerRoomNotices(RoomServer& server, Store& store, const std::vector<PlacedNotice>& notices,
                         const std::string& webDomain, VerifyCodes& codes);

// The short-message page: "/msgauth.html?sessionid=<session key hex>" shows
// the signed-in member a new verification code; without a known session it
// asks him to sign in.
void registerVerifyCodePage(HttpServer& http, SessionRegistry& sessions, VerifyCodes& codes);

}  // namespace svc
