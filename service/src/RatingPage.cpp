#include "RatingPage.h"

#include "HttpServer.h"
#include "Log.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

namespace svc {

namespace {

constexpr std::size_t kMaxRatingBody = 256;

// The customer service's bracket of level codes (the client offers the
// rating on members of it).
bool isCustomerService(const Account& account) { return account.level2 >= 1010 && account.level2 < 1020; }

// The rating id as the client makes it: 32 hexadecimal digits, in braces or
// not; upper case, without the braces. Empty when it is not one.
std::string ratingId(const std::string& text) {
  std::string digits = text;
  if (digits.size() == 34 && digits.front() == '{' && digits.back() == '}') digits = digits.substr(1, 32);
  if (digits.size() != 32 ||
      !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c); }))
    return {};
  std::transform(digits.begin(), digits.end(), digits.begin(), [](unsigned char c) { return std::toupper(c); });
  return digits;
}

}  // namespace

// The member a rating page's address names by its session; null for none,
// or for a guest (who cannot rate).
const SignedIn* raterOf(SessionRegistry& sessions, const std::string& query) {
  std::string key = queryValue(query, "sessionid");
  if (key.empty()) key = queryValue(query, "sessionId");
  const SignedIn* rater = key.empty() ? nullptr : sessions.findHex(key);
  return rater && !rater->guest ? rater : nullptr;
}

std::string queryOf(const std::string& target) {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

constexpr const char* kNotSignedIn = "请先登录后再评价";

std::string takeRating(Store& store, SessionRegistry& sessions, const std::string& target, const std::string& body,
                       std::int64_t now, RefusalLog* refusals) {
  const std::string query = queryOf(target);
  const SignedIn* rater = raterOf(sessions, query);
  if (!rater) return kNotSignedIn;
  const std::string guid = ratingId(percentDecoded(queryValue(query, "GUID")));
  const auto ratedId = wholeNumber(queryValue(query, "kfidx"));
  if (guid.empty() || !ratedId) return "评价的参数有误，请重新打开评价";
  const auto rated = store.findAccount(*ratedId);
  if (!rated || !isCustomerService(*rated)) return "只能评价客服人员";
  if (rated->id == rater->userId) return "不能评价自己";
  const auto score = wholeNumber(queryValue(body, "score"));
  if (!score || *score < kLowestScore || *score > kHighestScore) return "请选择一个评分";
  if (!store.addRating(Store::Rating{guid, rater->userId, rated->id, static_cast<int>(*score), now})) {
    // Counted per member: one who posts again and again costs a line.
    const std::string who = "user " + std::to_string(rater->userId);
    if (refusals)
      refusals->write("rating rated already", who, LogLevel::Info, "rating: ", guid, " of ", who, " for ", rated->id,
                      " refused: rated already");
    return "本次服务已评价过了";
  }
  logInfo("rating: user ", rater->userId, " rates customer service ", rated->id, " with ", *score, " (", guid, ")");
  return "OK";
}

void registerRatingPage(HttpServer& http, Store& store, SessionRegistry& sessions) {
  // The page itself is a file of the web folder's members-only "/roomweb/";
  // a post without a member's session is answered from its head. The posts
  // are rated per network with the other pages without a rate of their own.
  HttpServer::PostLimits limits;
  limits.maxBody = kMaxRatingBody;
  limits.session = [&sessions](const std::string& target) { return raterOf(sessions, queryOf(target)) != nullptr; };
  limits.noSession = kNotSignedIn;
  http.setPostPage(
      kRatingPage,
      [&store, &sessions, refusals = std::make_shared<RefusalLog>()](const std::string& target,
                                                                     const std::string& body) {
        return takeRating(store, sessions, target, body, static_cast<std::int64_t>(std::time(nullptr)), refusals.get());
      },
      std::move(limits));
}

}  // namespace svc
