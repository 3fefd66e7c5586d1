// The introducer report of the partner sign-in pages: a user who signed in
// through QQ or Renren and came by a partner channel is reported as
// "/GetIntroducer/?useridx=..&introducer=..&setup=..&bind=..". The service
// logs it and answers "ok" ("unknown user" for an account it does not know).
#pragma once

#include <string>

namespace svc {

class HttpServer;
class Store;

inline constexpr const char* kIntroducerPage = "/GetIntroducer/";

std::string introducerAnswer(Store& store, const std::string& target);

void registerIntroducerPage(HttpServer& http, Store& store);

}  // namespace svc
