#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace svc {

struct RoomContext;
class Store;

// The lucky round's draw: every unit of a lucky gift may win 500, 100 or 10
// times its price, one unit in oneIn[i] (0: never), so that on average a
// sender gets back less than he spends (the settings refuse odds that give
// back more than 90%). A seed of 0 draws from the system's entropy.
class LuckyDraw {
 public:
  LuckyDraw(const std::array<std::int64_t, 3>& oneIn, std::uint64_t seed);
  // How many of that many units win each multiplier (in the order of
  // kLuckyRates); most units win nothing.
  std::array<std::int64_t, 3> draw(std::int64_t units);

 private:
  std::array<std::uint64_t, 3> m_below{};  // a draw below m_below[i] (and above the one before) wins tier i
  std::mt19937_64 m_random;
};

// The gift shows' part of a room server: the units of a lucky gift that was
// given are drawn, and each multiplier won credits its sender the coins that
// the room's lucky-gift notice (the change notice "luck") then names, one
// notice per multiplier. Called by the gift sending after the gift's notice;
// the coins credited (0: no win).
std::int64_t awardLuckyWin(RoomContext& ctx, Store& store, LuckyDraw& draw, std::int32_t giftId,
                           const std::string& giftName, std::int64_t price, std::int64_t count);

}  // namespace svc
