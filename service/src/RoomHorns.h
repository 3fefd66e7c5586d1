// Horns and shouts across the site: the chat request (272) of every room
// server is served with the horn prices taken from the sender's coins and
// with big horns and shouts spread to every room of every room server.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace svc {

class RoomServer;
class Store;

// Coins a horn costs: the small horn (kind 4, its area) and the big horn
// (kind 2, every area).
inline constexpr std::int64_t kSmallHornPrice = 2000;
inline constexpr std::int64_t kBigHornPrice = 20000;
// The answer to a horn its sender cannot pay ("币不足").
inline constexpr std::int32_t kNotEnoughCoins = static_cast<std::int32_t>(0x800A000C);

void registerRoomHorns(const std::vector<std::unique_ptr<RoomServer>>& servers, Store& store);

}  // namespace svc
