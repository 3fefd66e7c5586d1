/*
 * Answers whether a signed-in account still has to bind a phone, and records the binding. Both
 * handlers resolve the session key of the request's address to a user id, so a caller asks and
 * binds for the session's account, not for an id it names. The bound ids are shared between the
 * two under m_lock; the lambdas hold references, so the registry and the bindings must outlive
 * their use by the server.
 */
#include "PhonePages.h"

#include "HttpServer.h"
#include "Log.h"
#include "Sessions.h"
#include "Text.h"

namespace svc {

namespace {

// The session key of a page address: "sessionid" (the client's query) or
// "sessionId" (the verification page's own address).
std::string sessionOf(const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  std::string key = queryValue(query, "sessionid");
  if (key.empty()) key = queryValue(query, "sessionId");
  return key;
}

}  // namespace

std::string PhoneBindings::needAnswer(SessionRegistry& sessions, const std::string& target) {
  const std::string key = sessionOf(target);
  const SignedIn* session = key.empty() ? nullptr : sessions.findHex(key);
  if (!session || session->guest) return "false";
  std::lock_guard lock(m_lock);
  // With 7 required and not bound the answer is "true"; once bind() has inserted 7 it is "false".
  return m_required.count(session->userId) && !m_bound.count(session->userId) ? "true" : "false";
}

std::string PhoneBindings::bind(SessionRegistry& sessions, const std::string& target) {
  const std::string key = sessionOf(target);
  const SignedIn* session = key.empty() ? nullptr : sessions.findHex(key);
  if (!session || session->guest) return "unknown session";
  {
    std::lock_guard lock(m_lock);
    m_bound.insert(session->userId);
  }
  logInfo("phone: user ", session->userId, " bound a phone");
  return "ok";
}

void registerPhonePages(HttpServer& http, SessionRegistry& sessions, PhoneBindings& bindings) {
  http.setQueryPage(kPhoneNeedPage, [&sessions, &bindings](const std::string& target) {
    return bindings.needAnswer(sessions, target);
  });
  // The binding needs a session: without one nothing of a body is read.
  HttpServer::PostLimits limits;
  limits.maxBody = 4096;
  // A guest's session passes this check; bind() then refuses it with the same text.
  limits.session = [&sessions](const std::string& target) {
    const std::string key = sessionOf(target);
    return !key.empty() && sessions.findHex(key) != nullptr;
  };
  limits.noSession = "unknown session";
  http.setPostPage(
      kPhoneBindPage,
      [&sessions, &bindings](const std::string& target, const std::string&) { return bindings.bind(sessions, target); },
      std::move(limits));
}

}  // namespace svc
