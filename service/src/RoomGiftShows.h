#pragma once

#include <cstdint>

namespace svc {

struct RoomContext;

// The gift shows' part of a room server: a lucky gift that was given is
// answered with the room's lucky-gift notice (the change notice "luck")
// naming the win. Called by the gift sending after the gift's notice.
void announceLuckyWin(RoomContext& ctx, std::int32_t giftId, std::int64_t count);

}  // namespace svc
