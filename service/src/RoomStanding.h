// What the room servers share about a member's standing: the balance notice
// ("uown") that follows every change of coins or points, the rooms' rank
// lists, and the room's mayor and mayoress, who are the room's biggest
// spenders of all time (the mayoress the biggest spending woman besides the
// mayor), once they have spent kMayorSpending there.
#pragma once

#include "RoomServer.h"
#include "Store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace svc {

// A change notice of the key with its value (UTF-8 "name=text;" items).
MSG_KTV_CHANGE_NOTIFY changeNotice(const char16_t* key, const std::string& value);

// Sends the member's coins and points ("uown") to every room he is in.
void sendOwnBalance(const std::vector<RoomServer*>& servers, Store& store, std::int64_t userId);

// The room's three rank lists (day, month, top), as 1036 and the login
// answer carry them.
records::List<IE_RANKLIST> roomRankLists(Store& store, int roomId);

// What a member must have spent in a room to be its mayor or mayoress.
inline constexpr std::int64_t kMayorSpending = 100000;

struct RoomMayors {
  std::int64_t mayor = 0;  // 0: none
  std::int64_t madam = 0;
  bool operator==(const RoomMayors&) const = default;
};
RoomMayors roomMayors(Store& store, int roomId);
// The value of the "mjor" notice naming them ("name=major;...").
std::string mayorNoticeValue(const RoomMayors& mayors);

// The room's VIP: the biggest spender of the day there, once he has spent
// kVipSpending that day (0: none).
inline constexpr std::int64_t kVipSpending = 10000;
std::int64_t roomVip(Store& store, int roomId);
// The value of the "mjor" notice naming him ("name=vip;...").
std::string vipNoticeValue(std::int64_t vip);

// A member spent coins in a room: his rank rows grow, the room hears the
// new lists (1036). When that changed the mayor or mayoress the room hears
// that too ("mjor", name "major"), with a line on the new one ("majorActivity"
// for a mayor, "kpar" for his lady, both named "majorActivity"); when it
// changed the room's VIP, the room hears of him ("mjor", name "vip").
void addRoomSpending(RoomServer& server, Store& store, int roomId, std::int64_t userId, std::int64_t coins);

}  // namespace svc
