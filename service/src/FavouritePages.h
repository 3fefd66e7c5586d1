// Pages a member's client fetches with its session:
// - the favourite rooms ("/collect.html"): "?rid=N&sessionId=K" adds room N
//   and answers 1 (added), 2 (a favourite already), 3 (no such room) or 0
//   (no signed-in member); "?del=1&delrid=N&sessionId=K&usrid=U" removes it
//   with 1 (removed), 2 (not a favourite), 3 or 0 the same way; with no room
//   named, the page "我的收藏" lists the member's favourites as links that
//   enter them;
// - the VIP payment page ("/Pay/PayVip") the VIP links open.
#pragma once

#include <string>

namespace svc {

class HttpServer;
class SessionRegistry;
class Store;

inline constexpr const char* kFavouritesPage = "/collect.html";
inline constexpr const char* kVipPayPage = "/Pay/PayVip";

std::string favouritesAnswer(Store& store, SessionRegistry& sessions, const std::string& target);
std::string vipPayPage(SessionRegistry& sessions, const std::string& target);

void registerMemberPages(HttpServer& http, Store& store, SessionRegistry& sessions);

}  // namespace svc
