// The user card's page of the web domain, "/userinfo.html": a user's
// nickname, id and level for "?idx=<id>" (any user) and for
// "?sessionid=<session key hex>" (the signed-in user of that session).
#pragma once

#include <string>

namespace svc {

class HttpServer;
class SessionRegistry;
class Store;

inline constexpr const char* kUserInfoPage = "/userinfo.html";
// The lobby's user-information answer ("M_userinfoByidx"): JSON of the user
// "?idx=<id>" as seen by "&myidx=<id>" (whether they are contacts).
inline constexpr const char* kUserInfoAnswerPage = "/userinfo/byidx.aspx";

// The page's HTML for a request target; an unknown or malformed id or an
// unknown session gets "用户不存在". Every value shown is escaped.
std::string userInfoPage(Store& store, SessionRegistry& sessions, const std::string& target);

// The answer's JSON: {"ResponseCode":1,"DataList":{...}} for a known user,
// {"ResponseCode":0} for an unknown or malformed id.
std::string userInfoAnswer(Store& store, const std::string& target);

void registerUserInfoPage(HttpServer& http, Store& store, SessionRegistry& sessions);

}  // namespace svc
