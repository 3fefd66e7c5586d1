#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svc {

class RoomServer;
class Store;
struct ServiceConfig;

// One gift as the room servers charge it.
struct GiftPrice {
  std::int64_t value = 0;  // per gift: coins, or shells for a shell gift (kind 5)
  std::int64_t score = 0;  // the receiver's points per gift
  int kind = 0;            // 5 shells, 8 and 9 to everybody
  bool denySendSelf = false;
  // A gift of the group "幸运" with a price: its units are drawn for wins.
  bool lucky = false;
  std::string name;  // UTF-8
};
using GiftPrices = std::map<int, GiftPrice>;

// The most gifts one send may carry.
inline constexpr std::int64_t kMaxGiftCount = 9999;

// Reads the prices of a gift.xml; empty (and logged) when it cannot be read.
GiftPrices loadGiftPrices(const std::filesystem::path& file);

// Serves the prop request 274 (answer 275, the notice 274 to the room, the
// balances changed in the store, "uown" and "award" notices, "disp" to a
// receiver who is not in the room), the
// user query 36 (answer 37) and the login answer's "ignore_gift", on every
// room server (big sends are told to the rooms of all of them).
void registerRoomGifts(const std::vector<RoomServer*>& servers, Store& store, const ServiceConfig& config);

}  // namespace svc
