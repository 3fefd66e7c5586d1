/*
 * Answers two web requests about a user, one as an HTML card and one as JSON. Both take the part
 * of the target after the first '?', get an id from it and look the account up in the store; no id
 * and no account end in the same answer. Only the HTML card can also find its user through a
 * session key. Neither function changes the target or keeps anything between calls.
 */
#include "UserInfoPage.h"

#include "HttpServer.h"
#include "Log.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

#include <json/json.h>

#include <charconv>
#include <cstdio>
#include <optional>

namespace svc {

namespace {

// The body goes in as it stands, so callers must escape any value they put into it.
std::string userCardHtml(const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>用户信息</title>"
         "<style>body{margin:8px;font:12px sans-serif;background:#caddeb}"
         "table{border-collapse:collapse}td{padding:3px 6px}td.k{color:#4c6a86}</style></head><body>" +
         body + "</body></html>";
}

}  // namespace

std::string userInfoPage(Store& store, SessionRegistry& sessions, const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  std::optional<std::int64_t> id;
  const std::string key = queryValue(query, "sessionid");
  // A non-empty session key decides alone: when no session matches it, id stays empty and "idx" is
  // not tried, even if the query has one.
  if (!key.empty()) {
    if (const SignedIn* session = sessions.findHex(key)) id = session->userId;
  } else {
    id = wholeNumber(queryValue(query, "idx"));
  }
  const std::optional<Account> account = id ? store.findAccount(*id) : std::nullopt;
  if (!account) return userCardHtml("<p>用户不存在</p>");
  return userCardHtml("<table><tr><td class=\"k\">昵称</td><td id=\"nickname\">" + htmlEscaped(account->nickname) +
                      "</td></tr><tr><td class=\"k\">帐号</td><td id=\"idx\">" +
                      htmlEscaped(std::to_string(account->id)) +
                      "</td></tr><tr><td class=\"k\">等级</td><td id=\"level\">" +
                      htmlEscaped(std::to_string(account->level)) + "</td></tr></table>");
}

std::string userInfoAnswer(Store& store, const std::string& target) {
  const auto q = target.find('?');
  const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
  const std::optional<std::int64_t> id = wholeNumber(queryValue(query, "idx"));
  // The asker is optional: a missing or malformed "myidx" still gets the full answer, with
  // IsFriend "false" and "-" in the log.
  const std::optional<std::int64_t> asker = wholeNumber(queryValue(query, "myidx"));
  const std::optional<Account> account = id ? store.findAccount(*id) : std::nullopt;
  Json::Value root(Json::objectValue);
  if (!account) {
    root["ResponseCode"] = 0;
  } else {
    Json::Value data(Json::objectValue);
    data["NickName"] = account->nickname;
    data["_UserId"] = std::to_string(account->id);
    // The id goes out twice, as text above and as a number here. The cast names JsonCpp's own
    // 64-bit type, so the Value constructor to use is clear.
    data["_Idx"] = static_cast<Json::Int64>(account->id);
    data["SexId"] = account->gender;
    // Without a positive birth year the Birth member is left out altogether. Otherwise year 1990,
    // month 3, day 7 gives "1990-03-07".
    if (account->birthYear > 0) {
      char birth[16];
      std::snprintf(birth, sizeof birth, "%04d-%02d-%02d", account->birthYear, account->birthMonth, account->birthDay);
      data["Birth"] = birth;
    }
    data["HeadImg"] = std::to_string(account->avatar);
    data["Prov"] = account->province;
    data["City"] = account->city;
    data["_Level"] = account->level;
    // The value is the text "true" or "false", not a JSON boolean. The && binds before the ?:, so
    // the store is asked only when there is an asker.
    data["IsFriend"] = asker && store.areContacts(*asker, account->id) ? "true" : "false";
    root["ResponseCode"] = 1;
    root["DataList"] = data;
    logInfo("userinfo: information of user ", account->id, " for ", asker ? std::to_string(*asker) : "-");
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, root);
}

// The handlers hold references to the store and the sessions, so both must outlive every request
// that http passes to these pages.
void registerUserInfoPage(HttpServer& http, Store& store, SessionRegistry& sessions) {
  http.setQueryPage(kUserInfoPage,
                    [&store, &sessions](const std::string& target) { return userInfoPage(store, sessions, target); });
  http.setJsonPage(kUserInfoAnswerPage, [&store](const std::string& target) { return userInfoAnswer(store, target); });
}

}  // namespace svc
