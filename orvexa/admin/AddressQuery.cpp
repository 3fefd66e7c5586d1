/*
 * Turns a queried address into a plan, which is nothing, a finished line or a lookup, and leaves
 * carrying it out to the caller.
 */
#include "AddressQuery.h"

#include "IpLocation.h"
#include "core/AppConfig.h"
#include "util/TextUtil.h"

namespace admin {

AddressAnswerPlan PlanAddressAnswer(const std::wstring& address, const std::wstring& userLink, int ownRoomLevelIndex) {
  AddressAnswerPlan plan;
  const bool patrol = ownRoomLevelIndex == 27;
  if (address.find(L'a') != std::wstring::npos) {
    if (patrol) return plan;
    CString line;
    // The search above proves the address is not empty, so substr(1) cannot throw: "1a2" gives
    // "a2".
    line.Format(GetAppString(10237).GetString(), userLink.c_str(), HtmlEscape(address.substr(1)).c_str());
    plan.kind = AddressAnswerPlan::kLine;
    plan.line = line.str();
    return plan;
  }
  const CString prefix = IpLocationPrefix(CString(userLink.c_str()), CString(address.c_str()), patrol);
  plan.kind = AddressAnswerPlan::kLookup;
  plan.prefix = prefix.str();
  return plan;
}

}  // namespace admin
