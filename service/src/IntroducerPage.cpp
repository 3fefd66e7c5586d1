/*
 * Answers two partner reports by logging them and returning a short text. Both handlers cut the
 * query out of the request target and pull its values with queryValue; the user report also looks
 * the account up in the store. registerIntroducerPage ties them to their paths on the HTTP server,
 * so it has to run before requests arrive.
 */
#include "IntroducerPage.h"

#include "AddressLimits.h"
#include "Config.h"

#include "HttpServer.h"
#include "Log.h"
#include "Seed.h"
#include "Store.h"
#include "Text.h"

#include <charconv>
#include <memory>
#include <optional>

namespace svc {

std::string introducerAnswer(Store& store, const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const std::string user = queryValue(query, "useridx");
  // The account a partner sign-in names: its sign-in name or its id.
  std::optional<Account> account = store.findAccountByName(user);
  if (!account) {
    // The name lookup came first, so a sign-in name made of digits wins over an equal id. As an id
    // the whole text must parse: "12a" stops at the "a" and is refused, as is a number too large
    // for 64 bits.
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(user.data(), user.data() + user.size(), id);
    if (!user.empty() && error == std::errc() && end == user.data() + user.size()) account = store.findAccount(id);
  }
  if (!account) {
    logInfo("introducer: report of an unknown user \"", clip(user), "\"");
    return "unknown user";
  }
  logInfo("introducer: user ", account->id, " came by channel \"", clip(queryValue(query, "introducer")),
          "\" (setup \"", clip(queryValue(query, "setup")), "\", bind \"", clip(queryValue(query, "bind")), "\")");
  return "ok";
}

std::string partnerReportAnswer(const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const std::string partner = queryValue(query, "introducer");
  if (partner.empty()) {
    logInfo("partner report without a partner");
    return "0";
  }
  // The channel is all the line keeps: a report is one short line.
  logInfo("partner report: channel \"", clip(partner, 24), "\"");
  return "1";
}

void registerIntroducerPage(HttpServer& http, Store& store, const ServiceConfig& config) {
  // The handler keeps a reference, so the store must outlive it.
  http.setQueryPage(kIntroducerPage, [&store](const std::string& target) { return introducerAnswer(store, target); });
  // Shared ownership keeps the counts alive in the admission callback after this function returns.
  auto rate = std::make_shared<RateLimit>(config.partnerReportsPerAddress, std::chrono::minutes(1));
  http.setQueryPage(
      kPartnerReportPage, [](const std::string& target) { return partnerReportAnswer(target); },
      [rate](const std::string& group) { return rate->take(group); });
}

}  // namespace svc
