/*
 * Draws the wins of a lucky gift and pays them out. The constructor turns the odds into cumulative
 * bounds, draw takes one random number per unit against them, and awardLuckyWin credits each
 * multiplier's coins before broadcasting the matching notice. The generator's state carries over
 * from one gift to the next.
 */
#include "RoomGiftShows.h"

#include <algorithm>
#include <limits>
#include <string>

#include "Config.h"
#include "Log.h"
#include "RoomServer.h"
#include "Store.h"
#include "Text.h"

namespace svc {

// A nonzero seed repeats the same sequence of draws; zero joins two 32-bit entropy values into one
// 64-bit seed.
LuckyDraw::LuckyDraw(const std::array<std::int64_t, 3>& oneIn, std::uint64_t seed)
    : m_random(seed != 0 ? seed : (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()) {
  // The 64-bit draws are cut into bands, one of 1/n of the range per tier.
  constexpr std::uint64_t kRange = std::numeric_limits<std::uint64_t>::max();
  // Bounds accumulate: odds of 1000, 100 and 0 give 1/1000 of the range, then 11/1000, and the
  // last bound equals the second, so that tier has an empty band.
  std::uint64_t below = 0;
  for (std::size_t i = 0; i < oneIn.size(); ++i) {
    if (oneIn[i] > 0) below += kRange / static_cast<std::uint64_t>(oneIn[i]);
    m_below[i] = below;
  }
}

std::array<std::int64_t, 3> LuckyDraw::draw(std::int64_t units) {
  std::array<std::int64_t, 3> wins{};
  for (std::int64_t u = 0; u < units; ++u) {
    const std::uint64_t r = m_random();
    // The first bound above the number decides, so a unit wins at most one tier.
    for (std::size_t i = 0; i < m_below.size(); ++i)
      if (r < m_below[i]) {
        ++wins[i];
        break;
      }
  }
  return wins;
}

std::int64_t awardLuckyWin(RoomContext& ctx, Store& store, LuckyDraw& draw, std::int32_t giftId,
                           const std::string& giftName, std::int64_t price, std::int64_t count) {
  // A zero price must stop here, as it would become a divisor below.
  if (count <= 0 || price <= 0) return 0;
  const std::array<std::int64_t, 3> wins = draw.draw(count);
  const std::optional<IE_USER> sender = ctx.server.memberOf(ctx.roomId, ctx.userId);
  std::int64_t total = 0;
  for (std::size_t i = 0; i < wins.size(); ++i) {
    const std::int64_t rate = kLuckyRates[i];
    // A notice names at most what its 32-bit coin item holds: a large win
    // is told (and paid) in as many notices as it takes.
    const std::int64_t perNotice = std::numeric_limits<std::int32_t>::max() / (rate * price);
    if (perNotice <= 0) {
      logWarn("room ", ctx.roomId, ": lucky gift ", giftId, " costs too much for a win to be told; not drawn");
      return total;
    }
    // At rate 500 and price 1000 a notice holds 4294 units, so 5000 wins go out as 4294 and 706.
    for (std::int64_t left = wins[i]; left > 0;) {
      const std::int64_t units = std::min(left, perNotice);
      left -= units;
      const std::int64_t coins = rate * price * units;
      // What the line announces is what the winner gets.
      if (!store.creditCoins(ctx.userId, coins)) return total;
      // Added only after the credit succeeds, so an early return still reports exactly what was
      // paid.
      total += coins;
      MSG_KTV_CHANGE_NOTIFY luck;
      luck.key = u"luck";
      luck.value = utf16("name=luck;uid=" + std::to_string(ctx.userId) + ";propid=" + std::to_string(giftId) +
                         ";rate=" + std::to_string(rate) + ";coin=" + std::to_string(coins) + ";srclevel=" +
                         std::to_string(sender ? sender->levelCode : 0) + ";propname=" + noticeItemText(giftName) +
                         ";srcnick=" + noticeItemText(sender ? utf8(sender->nickname) : std::string()) +
                         ";propnum=" + std::to_string(units) + ";style=0");
      ctx.server.broadcastToRoom(ctx.roomId, E_MSG_KTV_CHANGE_NOTIFY, luck);
      logInfo("room ", ctx.roomId, ": user ", ctx.userId, " won ", rate, " times with ", units, " of ", count,
              " x gift ", giftId, ": ", coins, " coins");
    }
  }
  if (total == 0) logInfo("room ", ctx.roomId, ": user ", ctx.userId, " won nothing with ", count, " x gift ", giftId);
  return total;
}

}  // namespace svc
