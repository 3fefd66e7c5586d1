#pragma once
// Title ids from 10001 to 49999 are stamps, not titles: the member list and
// the enter lines leave them out.

#include <cstdint>

namespace room {

inline bool IsStampId(std::int64_t id) { return id >= 10001 && id <= 49999; }

}  // namespace room
