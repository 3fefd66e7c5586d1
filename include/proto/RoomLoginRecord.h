// The value of the room frame's "SET_LOGIN" key, handed from the lobby to
// the room it opens: the room login element and three ints that stay 0.
#pragma once

#include <cstdint>

#include "records/Elements.h"

struct RoomLoginRecord {
  IE_LOGINEX login;
  std::int32_t reserved[3] = {0, 0, 0};
};
