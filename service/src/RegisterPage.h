// The registration of the web domain: the registration page posts the new
// name and password here ("name=...&pwd=...", form-encoded); the account is
// created and can sign in at once. The answer is "ok" or the reason in the
// page's language.
#pragma once

#include <string>

namespace svc {

class HttpServer;
class Store;

inline constexpr const char* kRegisterPage = "/register/create.aspx";

std::string registerAccountAnswer(Store& store, const std::string& body);

void registerRegistrationPage(HttpServer& http, Store& store);

}  // namespace svc
