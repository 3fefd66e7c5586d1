// The registration of the web domain: the registration page posts the new
// name and password here ("name=...&pwd=...", form-encoded); the account is
// created and can sign in at once. The answer is "ok" or the reason in the
// page's language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace svc {

class HttpServer;
class Store;
struct ServiceConfig;

inline constexpr const char* kRegisterPage = "/register/create.aspx";

// The site's trial accounts (the address "loginurl", built into the client
// and in the seed; the client appends "&guid=..."): each GET makes a fresh
// account that can sign in at once and answers
// "<root><account id=\"<name>\" pwd=\"<password>\"/></root>", the form the
// client's account fetch reads. The password is random and kept only as its
// digest. At most kMaxTrialAccounts are made; past them one comes back,
// under a new name and password and with its rows cleared: one whose holder
// has gone (not signed in anywhere, and neither taken nor signed in with for
// kTrialAccountGraceSeconds), or one taken `trial_account_minutes` ago,
// whose holder's sessions and connections end then. None that may come
// back: "<root/>". One network takes at most `trial_accounts_per_address` an
// hour (429 past it). The last quarter of the accounts is made only for
// networks that have taken none in the hour, of wide networks that took
// fewer than kTrialAccountsKeptPerWide of it, so that many networks taking
// their few each cannot take them all.
inline constexpr const char* kTrialAccountPage = "/guest_info.aspx";
inline constexpr int kMaxTrialAccounts = 200;
inline constexpr std::int64_t kTrialAccountGraceSeconds = 600;
inline constexpr std::size_t kTrialAccountsKeptPerWide = 3;

// What the trial accounts' page needs of the servers: whether an account is
// signed in anywhere now, and how its holder's sessions end.
struct TrialAccountHolders {
  std::function<bool(std::int64_t userId)> online;
  std::function<void(std::int64_t userId)> end;
  std::int64_t lifetimeSeconds = 3600;
};

std::string registerAccountAnswer(Store& store, const std::string& body);
// At most `made` accounts are made (of kMaxTrialAccounts; past it one may
// only come back).
std::string trialAccountAnswer(Store& store, const TrialAccountHolders& holders, std::size_t made = kMaxTrialAccounts);

// The registration page takes small bodies only, and at most
// `registrations_per_address` requests an hour from one address group (its
// /24 or /64): past it the answer is 429 and nothing is made, so that one
// sender cannot use up the account numbers.
void registerRegistrationPage(HttpServer& http, Store& store, const ServiceConfig& config, TrialAccountHolders holders);

}  // namespace svc
