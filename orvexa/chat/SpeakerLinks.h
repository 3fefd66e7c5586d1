// The speaker link that names a member in a line (badges and a clickable
// name), the small marks that lines append, and the keyword masking of
// outgoing chat text.
#pragma once

#include <platform/cstring.h>

#include "ChatRoomContext.h"

namespace chat {

bool IsSpecialRoom(std::int64_t roomId);  // 10000-19999 and 40000-49999

// `colour` colours only the link; `self` names the user "您".
CString FormatUserLink(const IChatRoom& room, const TUserData& user, const CString& colour, bool self);
CString MakeMemberIconImg(const IChatRoom& room, std::int64_t userId);
CString MakeMajorBadge(const IChatRoom& room, bool mayor);
CString MakeCharmTipToggleLink();
// The "不再提示" link of an automatic reply. Its behaviour (greying the
// link once clicked) is the page's; the line carries no script.
CString MakeAutoReplyStopLink(DWORD tick);

// Every listed word found is replaced, everywhere, by as many `mask`
// characters as it has.
CString FilterKeywords(const KeywordData* data, const CString& text, wchar_t mask);

}  // namespace chat
