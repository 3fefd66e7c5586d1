#pragma once

#include <cstdint>
#include <string>

namespace svc {

struct RoomContext;
class Store;

// The gift shows' part of a room server: a lucky gift that was given wins
// its sender the coins that the room's lucky-gift notice (the change notice
// "luck") then names. Called by the gift sending after the gift's notice;
// the coins credited (0: no win).
std::int64_t awardLuckyWin(RoomContext& ctx, Store& store, std::int32_t giftId, const std::string& giftName,
                           std::int64_t price, std::int64_t count);

}  // namespace svc
