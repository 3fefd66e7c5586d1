// The recharge pages of the web domain, a payment sandbox in place of the
// site's: 充值中心 ("/recharge.html", opened from the lobby with the
// member's id) and 房间充值 ("/roompay.html", opened from a room with its
// session). The member chooses an amount and confirms; the page posts the
// choice with the order id it was made with to kRechargePayPage, which
// credits the coins and shells of the amount to the member signed in (by the
// session the page was opened with, else by the account and password typed
// on it; never by an id alone). An order is credited once, however often it
// is sent. The answer is one line of text, which the page shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svc {

class HttpServer;
class RoomServer;
class SessionRegistry;
class Store;
struct ServiceConfig;

inline constexpr const char* kRechargePayPage = "/recharge/pay";

struct RechargeAmount {
  int yuan;
  std::int64_t coins;
  std::int64_t shells;  // given with the coins
};
inline constexpr RechargeAmount kRechargeAmounts[] = {{10, 1000, 100}, {50, 5000, 500}, {100, 10000, 1000}};

void registerRechargePages(HttpServer& http, Store& store, SessionRegistry& sessions, std::vector<RoomServer*> servers,
                           const ServiceConfig& config);

}  // namespace svc
