// The rating of the customer service ("客户评价"): the room opens
// "/roomweb/vote.html?sessionid=<key>&kfidx=<rated id>&GUID=<rating id>"
// (a file of the web folder, for signed-in members only), and the page posts
// the chosen score ("score=1" to "score=4") to its own address. The service
// keeps one rating per rating id, from a signed-in member for a member of
// the customer service, and of each member one rating for each member of
// the customer service; it answers "OK", on which the page closes its
// window, or the reason it was refused, which the page shows.
#pragma once

#include <cstdint>
#include <string>

namespace svc {

class HttpServer;
class RefusalLog;
class SessionRegistry;
class Store;

inline constexpr const char* kRatingPage = "/roomweb/vote.html";
inline constexpr int kLowestScore = 1;   // 不满意
inline constexpr int kHighestScore = 4;  // 非常满意

// The answer to one rating post: "OK" when it was kept, else the refusal's
// text. A second rating is logged through `refusals` (counted per member).
std::string takeRating(Store& store, SessionRegistry& sessions, const std::string& target, const std::string& body,
                       std::int64_t now, RefusalLog* refusals = nullptr);

void registerRatingPage(HttpServer& http, Store& store, SessionRegistry& sessions);

}  // namespace svc
