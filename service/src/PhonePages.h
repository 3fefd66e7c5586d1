// The phone binding of the web domain: whether a signed-in account must
// still bind a phone ("M_NeedRegPhone", the address followed by the session
// key), and the binding itself, which the verification page posts before it
// reports its result to the client. Bindings last while the service runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace svc {

class HttpServer;
class SessionRegistry;

inline constexpr const char* kPhoneNeedPage = "/phone/need.aspx";
inline constexpr const char* kPhoneBindPage = "/phone/bind.aspx";

class PhoneBindings {
 public:
  explicit PhoneBindings(std::set<std::int64_t> required) : m_required(std::move(required)) {}
  // "true" while the session's account must bind and has not; "false" for
  // any other account, a guest or an unknown session.
  std::string needAnswer(SessionRegistry& sessions, const std::string& target);
  // Binds the phone of the session's account: "ok", or "unknown session".
  std::string bind(SessionRegistry& sessions, const std::string& target);

 private:
  std::mutex m_lock;
  const std::set<std::int64_t> m_required;
  std::set<std::int64_t> m_bound;
};

void registerPhonePages(HttpServer& http, SessionRegistry& sessions, PhoneBindings& bindings);

}  // namespace svc
