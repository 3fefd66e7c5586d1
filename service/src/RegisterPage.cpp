#include "RegisterPage.h"

#include "AddressLimits.h"
#include "Config.h"
#include "Crypto.h"
#include "HttpServer.h"
#include "Log.h"
#include "Seed.h"
#include "Store.h"
#include "Text.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <optional>

namespace svc {

namespace {

// A form value with its "+" and "%XX" decoded; none for a broken escape.
std::optional<std::string> formDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        return std::nullopt;
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A sign-in name: 3 to 20 letters, digits or "_", starting with a letter
// (a number would be taken for an account id).
bool validName(const std::string& name) {
  if (name.size() < 3 || name.size() > 20 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

std::string registerAccountAnswer(Store& store, const std::string& body) {
  const std::optional<std::string> name = formDecoded(queryValue(body, "name"));
  const std::optional<std::string> password = formDecoded(queryValue(body, "pwd"));
  if (!name || !validName(*name)) return "帐号须为3到20个字母、数字或下划线，并以字母开头";
  if (!password || password->size() < 6 || password->size() > 32) return "密码须为6到32个字符";
  const std::optional<Account> account = store.registerAccount(*name, md5Hex(*password));
  if (!account) return "该帐号已被注册";
  logInfo("register: account ", account->id, " \"", clip(*name), "\" created");
  return "ok";
}

std::string trialAccountAnswer(Store& store) {
  // Letters and digits only: nothing in the answer needs escaping.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string name = "trial" + randomToken(8);
    const std::string password = randomToken(12);
    const std::optional<Account> account = store.registerAccount(name, md5Hex(password));
    if (!account) continue;  // the name was taken (or no ids are left)
    logInfo("trial: account ", account->id, " \"", name, "\" created");
    return "<root><account id=\"" + name + "\" pwd=\"" + password + "\"/></root>";
  }
  return "<root/>";
}

void registerRegistrationPage(HttpServer& http, Store& store, const ServiceConfig& config) {
  auto rate = std::make_shared<RateLimit>(config.registrationsPerAddress, std::chrono::hours(1));
  http.setPostPage(kRegisterPage,
                   [&store](const std::string&, const std::string& body) { return registerAccountAnswer(store, body); },
                   {config.openPostMaxBytes, [rate](const std::string& group) { return rate->take(group); }});
  auto made = std::make_shared<std::atomic<int>>(0);
  // One network takes a few an hour, so that the run's accounts are not
  // all taken from one place.
  auto trials = std::make_shared<RateLimit>(config.trialAccountsPerAddress, std::chrono::hours(1));
  http.setQueryPage(
      kTrialAccountPage,
      [&store, made](const std::string&) {
        if (made->fetch_add(1) >= kMaxTrialAccounts) return std::string("<root/>");
        return trialAccountAnswer(store);
      },
      [trials](const std::string& group) { return trials->take(group); });
}

}  // namespace svc
