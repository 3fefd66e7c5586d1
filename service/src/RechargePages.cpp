/*
 * Serves two recharge pages and takes the post both of them send. A GET goes through rechargePage,
 * which picks the session form or the password form and has page() build the HTML and its script.
 * The script posts the order id, the amount and either the session or the account and password to
 * the pay handler, which checks them in that order before the store credits anything. The order id
 * ties a page to its credit, and the count of wrong passwords is state shared by the posts.
 */
#include "RechargePages.h"

#include "Config.h"
#include "AddressLimits.h"
#include "Crypto.h"
#include "HttpServer.h"
#include "Log.h"
#include "RoomServer.h"
#include "RoomStanding.h"
#include "Sessions.h"
#include "Store.h"
#include "Text.h"

#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace svc {

namespace {

// The value is cut out first and decoded afterwards, so an encoded "&" in a password does not end
// it early.
std::string valueOf(const std::string& query, const std::string& key) { return percentDecoded(queryValue(query, key)); }

std::string queryOf(const std::string& target) {
  const std::size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// The session a page was opened with ("sessionId=", as the room's pages
// name it, or "sessionid="): a member's, not a guest's.
std::string sessionText(const std::string& query) {
  const std::string hex = valueOf(query, "sessionId");
  return hex.empty() ? valueOf(query, "sessionid") : hex;
}

// Null covers a missing key, an unknown one and a guest's; callers that must tell "no key" from
// "bad key" look at sessionText themselves.
const SignedIn* memberSession(SessionRegistry& sessions, const std::string& query) {
  const std::string hex = sessionText(query);
  const SignedIn* session = hex.empty() ? nullptr : sessions.findHex(hex);
  return session && !session->guest ? session : nullptr;
}

bool validOrder(const std::string& order) {
  if (order.size() < 16 || order.size() > 40) return false;
  // The id comes back from the browser, so it is checked again here. The cast matters: a negative
  // char passed to isalnum is undefined behaviour.
  for (char c : order)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string amountText(const RechargeAmount& a) {
  return std::to_string(a.coins) + " 金币，赠 " + std::to_string(a.shells) + " 贝壳";
}

// `title`, `who` and `fields` go into the HTML as they are, so the caller escapes what it puts in
// them; `sid` is escaped here. A non-empty `sid` makes the script post the session, an empty one
// the account and password boxes.
std::string page(const std::string& title, const std::string& who, const std::string& fields, const std::string& sid) {
  std::string choices;
  bool first = true;
  for (const RechargeAmount& a : kRechargeAmounts) {
    // The form carries the yuan alone; the pay handler looks up coins and shells in the same
    // table, so the browser cannot choose what is credited.
    choices += "<div><label><input type=\"radio\" name=\"amount\" value=\"" + std::to_string(a.yuan) + "\"" +
               (first ? " checked" : "") + "> " + std::to_string(a.yuan) + " 元 = " + amountText(a) + "</label></div>";
    first = false;
  }
  // The order id is this page's: confirmed twice, it is credited once.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title><link rel=\"stylesheet\" href=\"/style.css\">"
         "<style>label.f { display: inline-block; width: 48px; } input[type=text], input[type=password] "
         "{ width: 180px; margin: 4px 0; } button { margin-top: 10px; padding: 3px 14px; }</style></head><body><h1>" +
         title + "</h1>" + who + "<form id=\"form\" autocomplete=\"off\">" + fields + choices +
         "<input type=\"hidden\" id=\"order\" value=\"" + randomToken(24) + "\">" +
         "<input type=\"hidden\" id=\"sid\" value=\"" + htmlEscaped(sid) + "\">" +
         "<button type=\"submit\" id=\"pay\">确认充值</button></form><p id=\"result\"></p>"
         "<p class=\"note\">本页由本机服务提供，是支付的演练：选择金额并确认即到帐，不收取任何费用。</p>"
         "<script>\n"
         "document.getElementById('form').addEventListener('submit', (e) => {\n"
         "  e.preventDefault();\n"
         "  const value = (id) => { const box = document.getElementById(id); return box ? box.value : ''; };\n"
         "  const amount = document.querySelector('input[name=amount]:checked');\n"
         "  let form = 'order=' + encodeURIComponent(value('order')) + '&amount=' + (amount ? amount.value : '');\n"
         "  if (value('sid')) form += '&sessionId=' + encodeURIComponent(value('sid'));\n"
         "  else form += '&account=' + encodeURIComponent(value('account').trim()) + '&pwd=' + "
         "encodeURIComponent(value('pwd'));\n"
         "  const result = document.getElementById('result');\n"
         "  fetch('" +
         std::string(kRechargePayPage) +
         "', {method: 'POST', body: form})\n"
         "    .then((answer) => answer.text())\n"
         "    .then((text) => { result.textContent = text; })\n"
         "    .catch(() => { result.textContent = '充值失败，请稍后再试'; });\n"
         "});\n"
         "</script></body></html>";
}

std::string rechargePage(Store& store, SessionRegistry& sessions, const std::string& title, const std::string& target,
                         bool roomPage) {
  const std::string query = queryOf(target);
  std::string who;
  if (roomPage) who = "<p>房间 " + htmlEscaped(clip(valueOf(query, "rid"), 16)) + "</p>";
  if (const SignedIn* session = memberSession(sessions, query)) {
    const auto account = store.findAccount(session->userId);
    // With no sid and no boxes on this page, a confirm posts an empty account and is answered with
    // the request for account and password.
    if (!account) return page(title, "<p>会话无效，请重新登录</p>", {}, {});
    who += "<p>为 <b>" + htmlEscaped(account->nickname) + "</b>（" + std::to_string(account->id) + "）充值，当前 " +
           std::to_string(account->coins) + " 金币、" + std::to_string(account->points) + " 贝壳。</p>";
    // Passing the session text on lets the post be credited without a password.
    return page(title, who, {}, sessionText(query));
  }
  // Opened with the member's id only: the member signs in on the page.
  who += "<p>请输入帐号和密码，选择充值金额。</p>";
  // The id from the address merely fills the box in; it proves nothing, and is clipped and escaped
  // because anyone can write it.
  const std::string fields =
      "<div><label class=\"f\" for=\"account\">帐号</label><input type=\"text\" id=\"account\" value=\"" +
      htmlEscaped(clip(valueOf(query, "id"), 32)) +
      "\"></div><div><label class=\"f\" for=\"pwd\">密码</label><input type=\"password\" id=\"pwd\"></div>";
  return page(title, who, fields, {});
}

}  // namespace

// The handlers keep references to the store and the sessions and a copy of the server pointers, so
// all of these must outlive the pages.
void registerRechargePages(HttpServer& http, Store& store, SessionRegistry& sessions, std::vector<RoomServer*> servers,
                           const ServiceConfig& config) {
  http.setQueryPage("/recharge.html", [&store, &sessions](const std::string& target) {
    return rechargePage(store, sessions, "充值中心", target, false);
  });
  http.setQueryPage("/roompay.html", [&store, &sessions](const std::string& target) {
    return rechargePage(store, sessions, "房间充值", target, true);
  });
  // Wrong passwords typed here for one account, from all networks
  // together: a few a minute, so the page is no way around the sign-in
  // guard's bound on the checks of an account's password.
  struct WrongPasswords {
    std::mutex lock;
    RateLimit perAccount{5, std::chrono::minutes(1)};
  };
  // Held by shared_ptr so that copies of the handler count into the same limit.
  auto wrong = std::make_shared<WrongPasswords>();
  auto pay = [&store, &sessions, servers, wrong](const std::string&, const std::string& body) -> std::string {
    const std::string order = valueOf(body, "order");
    if (!validOrder(order)) return "订单无效，请刷新本页后再试";
    const RechargeAmount* amount = nullptr;
    const std::string yuan = valueOf(body, "amount");
    // Compared as text: "50" finds the 5000 coin entry, while "050" or "50.0" finds none and is
    // refused.
    for (const RechargeAmount& a : kRechargeAmounts)
      if (yuan == std::to_string(a.yuan)) amount = &a;
    if (!amount) return "请选择充值金额";
    std::optional<Account> member;
    // A session that was sent but does not resolve ends the request; it does not fall back to the
    // password.
    if (!sessionText(body).empty()) {
      const SignedIn* session = memberSession(sessions, body);
      if (!session) return "会话无效，请重新登录";
      member = store.findAccount(session->userId);
    } else {
      const std::string name = valueOf(body, "account");
      const std::string password = valueOf(body, "pwd");
      if (name.empty() || password.empty()) return "请输入帐号和密码";
      // A numeric entry is tried as an account id first and as a name only when no such id exists.
      const std::optional<std::int64_t> id = wholeNumber(name);
      member = id ? store.findAccount(*id) : store.findAccountByName(name);
      if (!member) member = store.findAccountByName(name);
      if (!member || member->guest) return "帐号或密码错误";
      // Keyed by the account's id, so tries by name and tries by number share one count.
      const std::string key = std::to_string(member->id);
      // Held from the check to the take, so that two posts at once cannot both slip in under the
      // last free try.
      std::lock_guard<std::mutex> hold(wrong->lock);
      // Only wrong passwords are counted. After five within the minute even the right one is
      // refused, before it is compared.
      if (wrong->perAccount.used(key) >= wrong->perAccount.count()) return "密码错误次数过多，请稍后再试";
      if (member->passwordMd5 != md5Hex(password)) {
        wrong->perAccount.take(key);
        return "帐号或密码错误";
      }
    }
    // Reached by both ways in: the session's account may no longer be in the store, which leaves
    // `member` empty.
    if (!member || member->guest) return "游客不能充值，请先注册";
    // The order id goes in with the credit, so the store decides whether it is new; the balance it
    // returns is shown for a repeated order too.
    const Store::CreditResult credit = store.creditOrder(order, member->id, amount->coins, amount->shells);
    const std::string balance =
        "当前 " + std::to_string(credit.coins) + " 金币、" + std::to_string(credit.points) + " 贝壳。";
    switch (credit.outcome) {
      case Store::Credit::Credited:
        logInfo("recharge: user ", member->id, " recharged ", amount->yuan, " yuan: ", amount->coins, " coins and ",
                amount->shells, " shells");
        // Done for a fresh credit alone; a repeated order adds nothing, so there is no new balance
        // to send.
        sendOwnBalance(servers, store, member->id);
        return "充值成功：" + amountText(*amount) + " 已到帐，" + balance;
      case Store::Credit::AlreadyDone:
        return "这笔订单已经完成，没有重复充值（刷新本页可再次充值）。" + balance;
      // Leaves the switch for the invalid session answer below, the same text a bad session gets.
      case Store::Credit::NoAccount:
        break;
    }
    return "会话无效，请重新登录";
  };
  // A password may be typed here: tries are rated per network.
  http.setPostPage(kRechargePayPage, pay, {config.openPostMaxBytes, admitPerNetwork(30, std::chrono::minutes(1))});
}

}  // namespace svc
