/*
 * Answers requests about a member's favourite rooms and shows the VIP page, both from the request
 * target alone. memberOf turns the session key in the query into a signed-in member or none.
 * favouritesAnswer then either lists the rooms as HTML or changes one and returns a one-digit
 * code, and registerMemberPages hooks both pages into the HTTP server.
 */
#include "FavouritePages.h"

#include "HttpServer.h"
#include "Log.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

namespace svc {

namespace {

std::string queryOf(const std::string& target) {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The member of the page's session ("sessionId" as the client sends it, or
// "sessionid"); none for a guest or an unknown key.
const SignedIn* memberOf(SessionRegistry& sessions, const std::string& query) {
  std::string key = queryValue(query, "sessionId");
  if (key.empty()) key = queryValue(query, "sessionid");
  const SignedIn* session = key.empty() ? nullptr : sessions.findHex(key);
  return session && !session->guest ? session : nullptr;
}

// Title and body go in as they are, so callers must escape text that is not their own, as the list
// does with room names.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body><h1>" + title + "</h1>\n" + body +
         "<p class=\"note\">本页由本机服务提供。</p></body></html>\n";
}

}  // namespace

std::string favouritesAnswer(Store& store, SessionRegistry& sessions, const std::string& target) {
  const std::string query = queryOf(target);
  const SignedIn* member = memberOf(sessions, query);
  // A filled delrid alone makes the request a removal, and it wins over rid when both are given.
  const bool removal = !queryValue(query, "delrid").empty();
  const std::string named = queryValue(query, removal ? "delrid" : "rid");
  if (named.empty() && !removal) {
    if (!member) return page("我的收藏", "<p>请先登录，再查看收藏的房间。</p>\n");
    std::string list;
    std::string ids;
    // A favourite whose room is not found is left out of the list, but not removed from the store.
    for (int id : store.favouriteRooms(member->userId))
      if (const auto room = store.findRoom(id)) {
        list += "<li><a href=\"/room.html?roomid=" + std::to_string(id) + "&roompwd=0&visable=1&\">" +
                htmlEscaped(room->name) + "</a> (" + std::to_string(id) + ")</li>\n";
        ids += " " + std::to_string(id);
      }
    logInfo("favourites: user ", member->userId, " sees the favourite rooms", ids.empty() ? " (none)" : ids);
    return page("我的收藏", list.empty() ? "<p>还没有收藏的房间。进入房间后点标签上的☆即可收藏。</p>\n"
                                         : "<ul class=\"favourites\">\n" + list + "</ul>\n");
  }
  // Tested before the room, so without a member the answer is 0 even for an unknown room.
  if (!member) return "0";
  const auto id = wholeNumber(named);
  // The range is tested before the cast to int: 2147483648 would not fit and is answered 3, as is
  // 0.
  const auto room = id && *id > 0 && *id < (1LL << 31) ? store.findRoom(static_cast<int>(*id)) : std::nullopt;
  if (!room) return "3";
  const bool changed =
      removal ? store.removeFavouriteRoom(member->userId, room->id) : store.addFavouriteRoom(member->userId, room->id);
  if (changed) logInfo("favourites: user ", member->userId, removal ? " removed room " : " added room ", room->id);
  return changed ? "1" : "2";
}

std::string vipPayPage(SessionRegistry& sessions, const std::string& target) {
  const SignedIn* member = memberOf(sessions, queryOf(target));
  // Without a member the page is still shown, lacking only the account line.
  const std::string who =
      member ? "<p>帐号 " + std::to_string(member->userId) + "，开通后即刻生效。</p>\n" : std::string();
  return page("开通VIP会员", "<p>VIP会员可以发送会员表情、无限制发言、使用悄悄话和私聊。</p>\n" + who +
                                 "<p><a href=\"/recharge.html\">立即开通</a></p>\n");
}

// The handlers keep references, so store and sessions must outlive the server's use of them.
void registerMemberPages(HttpServer& http, Store& store, SessionRegistry& sessions) {
  http.setQueryPage(kFavouritesPage, [&store, &sessions](const std::string& target) {
    return favouritesAnswer(store, sessions, target);
  });
  http.setQueryPage(kVipPayPage, [&sessions](const std::string& target) { return vipPayPage(sessions, target); });
}

}  // namespace svc
