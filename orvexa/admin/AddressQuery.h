// The answer to the user address query (257): who sees what. An address
// holding the letter "a" is shown without its first character to everyone
// but the patrol level (27), for whom nothing is shown; any other address is
// looked up for its place, with the address itself shown to the patrol
// level only.
#pragma once

#include <string>

namespace admin {

struct AddressAnswerPlan {
  enum Kind { kNothing, kLine, kLookup };
  Kind kind = kNothing;
  std::wstring line;    // kLine: the finished line
  std::wstring prefix;  // kLookup: the head of the place line
};

// `userLink` is finished HTML; the address is outside text and escaped here.
AddressAnswerPlan PlanAddressAnswer(const std::wstring& address, const std::wstring& userLink, int ownRoomLevelIndex);

}  // namespace admin
