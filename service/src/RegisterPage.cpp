#include "RegisterPage.h"

#include "Config.h"
#include "Crypto.h"
#include "HttpServer.h"
#include "Log.h"
#include "Seed.h"
#include "Store.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <ctime>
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

std::string trialAccountAnswer(Store& store, const TrialAccountHolders& holders, std::size_t madeAtMost) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  // An account comes back once its holder has gone, or once it has been
  // held its time.
  auto reusable = [&](const Store::TrialHolding& h) {
    if (now - h.takenAt >= holders.lifetimeSeconds) return true;
    const bool online = holders.online && holders.online(h.userId);
    return !online && now - std::max(h.takenAt, h.lastSignIn) >= kTrialAccountGraceSeconds;
  };
  // Letters and digits only: nothing in the answer needs escaping.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string name = "trial" + randomToken(8);
    const std::string password = randomToken(12);
    bool made = false;
    const std::optional<Account> account = store.takeTrialAccount(
        name, md5Hex(password), std::min<std::size_t>(madeAtMost, kMaxTrialAccounts), reusable, &made);
    if (!account) {
      if (store.findAccountByName(name)) continue;  // the name was taken
      return "<root/>";
    }
    // The last holder's sign-ins end with it: his sessions and connections.
    if (holders.end) holders.end(account->id);
    logInfo("trial: account ", account->id, " \"", name, made ? "\" created" : "\" handed out again");
    return "<root><account id=\"" + name + "\" pwd=\"" + password + "\"/></root>";
  }
  return "<root/>";
}

// A rate per network and one per wide network: many networks of one holder
// share the wider one. A network past its own rate takes nothing of it.
HttpServer::Admit admitPerNetworkAndWide(std::size_t perNetwork, std::size_t perWide, AddressPrefixes wide,
                                         std::chrono::steady_clock::duration window) {
  auto network = admitPerNetwork(perNetwork, window);
  auto wider = std::make_shared<RateLimit>(perWide, window);
  return [network, wider, wide](const std::string& group) {
    return network(group) && wider->take(addressGroup(group.substr(0, group.find('/')), wide));
  };
}

void registerRegistrationPage(HttpServer& http, Store& store, const ServiceConfig& config,
                              TrialAccountHolders holders) {
  http.setPostPage(
      kRegisterPage,
      [&store](const std::string&, const std::string& body) { return registerAccountAnswer(store, body); },
      {config.openPostMaxBytes,
       admitPerNetworkAndWide(config.registrationsPerAddress,
                              config.registrationsPerWideNetwork.value_or(4 * config.registrationsPerAddress),
                              widePrefixes(config), std::chrono::hours(1))});
  holders.lifetimeSeconds = std::int64_t{config.trialAccountMinutes} * 60;
  // One network takes a few an hour, so that the accounts are not all
  // taken from one place. The last quarter is made only for networks that
  // have taken none this hour, of wide networks that have taken fewer than
  // kTrialAccountsKeptPerWide of it: networks taking their few each, however
  // many, leave it to networks that come later. An account that came back
  // goes to anyone.
  constexpr std::size_t kept = kMaxTrialAccounts / 4;
  auto keptTaken = std::make_shared<RateLimit>(kTrialAccountsKeptPerWide, std::chrono::hours(1));
  auto takenByNetwork = std::make_shared<RateLimit>(kMaxTrialAccounts, std::chrono::hours(1));
  const AddressPrefixes wide = widePrefixes(config);
  http.setNetworkQueryPage(
      kTrialAccountPage,
      [&store, holders, keptTaken, takenByNetwork, wide](const std::string&, const std::string& group) {
        std::string answer = trialAccountAnswer(store, holders, kMaxTrialAccounts - kept);
        const std::string wider = addressGroup(group.substr(0, group.find('/')), wide);
        if (answer == "<root/>" && takenByNetwork->used(group) == 0 && keptTaken->used(wider) < keptTaken->count()) {
          answer = trialAccountAnswer(store, holders, kMaxTrialAccounts);
          if (answer != "<root/>") keptTaken->take(wider);
        }
        if (answer != "<root/>") takenByNetwork->take(group);
        return answer;
      },
      admitPerNetworkAndWide(config.trialAccountsPerAddress,
                             config.trialAccountsPerWideNetwork.value_or(4 * config.trialAccountsPerAddress),
                             widePrefixes(config), std::chrono::hours(1)));
}

}  // namespace svc
