/*
 * Hooks into a room server to greet entering members with notices and to answer two queries, and
 * serves the web page that hands out verification codes. The page and the room handler meet in one
 * shared VerifyCodes object: the page stores a code under the user id, and the room request later
 * looks it up under the id the server knows for that connection. A mutex guards that table. The
 * notices of the seed are turned into messages once, at registration, and then sent to whoever
 * enters.
 */
#include "RoomNotices.h"

#include <memory>

#include "Crypto.h"
#include "HttpServer.h"
#include "Log.h"
#include "LoginServer.h"
#include "RoomRules.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

namespace svc {

namespace {

void announceSiteManager(RoomServer& server, Store& store, int roomId, std::int64_t userId) {
  const auto account = store.findAccount(userId);
  if (!account || !isSiteManager(account->level, account->level2)) return;
  // Either of the two account levels can carry the manager rank. The first is announced when it is
  // a manager level itself, otherwise the second.
  const int level = isSiteManagerLevel(account->level) ? account->level : account->level2;
  const std::string value = "name=manager;useridx=" + std::to_string(account->id) +
                            ";username=" + noticeItemText(account->nickname) + ";level=" + std::to_string(level) + ";";
  // The last argument leaves the entering manager out of the broadcast.
  server.broadcastToRoom(roomId, E_MSG_KTV_CHANGE_NOTIFY, changeNotice(u"magr", value), userId);
  logInfo("room ", roomId, ": site manager ", userId, " entered");
}

void answerNetStatus(RoomContext& ctx) {
  MSG_KTV_QUERY_NETSTATUS_RES res;
  res.values8[0] = static_cast<std::uint32_t>(ctx.server.serverId());
  res.values8[1] = static_cast<std::uint32_t>(ctx.roomId);
  res.text32 = utf16(ctx.conn->peerAddress());
  // The same address goes out twice, in the record's text field and as the item "ip".
  res.params.push_back({u"ip", res.text32});
  ctx.conn->reply(ctx.frame, E_MSG_KTV_QUERY_NETSTATUS_RES, result::kOk, &res);
}

void answerVerifyCode(RoomContext& ctx, VerifyCodes& codes) {
  const auto& req = static_cast<const MSG_KTV_VERIFYCODE_REQ&>(*ctx.frame.record);
  // Stays empty when the request has no "code" item. Of several such items the last one counts.
  std::string code;
  for (const MsgParam& p : req.params)
    if (p.name == u"code") code = utf8(p.value);
  MSG_KTV_VERIFYCODE_RES res;
  // Checked against the user id of the connection, not against an id from the request.
  res.result = codes.check(ctx.userId, code);
  ctx.conn->reply(ctx.frame, E_MSG_KTV_VERIFYCODE_RES, res.result, &res);
  logInfo("room ", ctx.roomId, ": verification code of user ", ctx.userId,
          res.result == result::kOk ? " accepted" : " refused");
}

std::string pageOf(const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>短信验证</title>"
         "<link rel=\"stylesheet\" href=\"/style.css\"></head>\n<body><h1>短信验证</h1>\n" +
         body + "\n</body></html>\n";
}

}  // namespace

std::string VerifyCodes::issue(std::int64_t userId) {
  const Bytes random = randomBytes(4);
  std::uint32_t n = 0;
  // Joins the four random bytes into one number, first byte highest: 0, 0, 1, 2 become 258.
  for (std::uint8_t b : random) n = (n << 8) | b;
  // The remainder lies in 0 to 899999, so the sum has six digits without a leading zero: 258 gives
  // "100258".
  std::string code = std::to_string(100000 + n % 900000);
  std::lock_guard<std::mutex> hold(m_lock);
  // Overwrites an earlier entry, so the old code stops working and the count of wrong tries starts
  // again at 0.
  m_codes[userId] = Pending{code, 0};
  return code;
}

std::int32_t VerifyCodes::check(std::int64_t userId, const std::string& code) {
  std::lock_guard<std::mutex> hold(m_lock);
  const auto it = m_codes.find(userId);
  if (it == m_codes.end()) return kVerifyWrongCode;  // no code handed out
  Pending& pending = it->second;
  // Tested before the comparison: once the tries are used up, even the right code is refused.
  if (pending.wrong >= kVerifyAttempts) return kVerifyTooMany;
  // An empty code never matches and falls through to be counted as a wrong try.
  if (!code.empty() && code == pending.code) {
    m_codes.erase(it);
    return result::kOk;
  }
  // With three attempts, the first and second wrong codes return kVerifyWrongCode, and the third
  // already returns kVerifyTooMany.
  return ++pending.wrong >= kVerifyAttempts ? kVerifyTooMany : kVerifyWrongCode;
}

std::string placedNoticeValue(const PlacedNotice& notice, const std::string& webDomain) {
  // The markup goes last: the client reads an item up to the next ";", and
  // the seed's markup holds none (Seed.cpp).
  return "name=notify;place=" + std::to_string(notice.place) + ";msg=" + expandWeb(notice.msg, webDomain);
}

void registerRoomNotices(RoomServer& server, Store& store, const std::vector<PlacedNotice>& notices,
                         const std::string& webDomain, VerifyCodes& codes) {
  std::vector<MSG_KTV_CHANGE_NOTIFY> placed;
  for (const PlacedNotice& n : notices) placed.push_back(changeNotice(u"notify", placedNoticeValue(n, webDomain)));
  // The listener owns the finished notices but holds server and store by reference, so both must
  // live as long as it can be called. An invisible entry skips the manager announcement, yet the
  // placed notices are still sent.
  server.addEnterListener([&server, &store, placed = std::move(placed)](int roomId, std::int64_t userId, bool visible) {
    if (visible) announceSiteManager(server, store, roomId, userId);
    for (const MSG_KTV_CHANGE_NOTIFY& note : placed) server.sendToUser(roomId, userId, E_MSG_KTV_CHANGE_NOTIFY, note);
  });
  server.addHandler(E_MSG_KTV_QUERY_NETSTATUS_REQ, [](RoomContext& ctx) { answerNetStatus(ctx); });
  server.addHandler(E_MSG_KTV_VERIFYCODE_REQ, [&codes](RoomContext& ctx) { answerVerifyCode(ctx, codes); });
}

void registerVerifyCodePage(HttpServer& http, SessionRegistry& sessions, VerifyCodes& codes) {
  http.setQueryPage("/msgauth.html", [&sessions, &codes](const std::string& target) {
    const auto q = target.find('?');
    const std::string query = q == std::string::npos ? std::string() : target.substr(q + 1);
    const std::string key = queryValue(query, "sessionid");
    const SignedIn* session = key.empty() ? nullptr : sessions.findHex(key);
    // Returns before issue is called, so a guest or an unknown session leaves the code table
    // untouched.
    if (!session || session->guest)
      return pageOf("<p>发言前请先验证手机：登录后打开本页，短信验证码会显示在这里。</p>");
    return pageOf("<p>您的短信验证码：<b id=\"code\">" + codes.issue(session->userId) +
                  "</b></p><p>请在房间中输入此验证码；连续输错 " + std::to_string(kVerifyAttempts) +
                  " 次后需重新获取。</p>");
  });
}

}  // namespace svc
