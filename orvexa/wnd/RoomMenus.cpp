/*
 * Decides menu contents, link values and room flags from the arguments alone, with no window and
 * no stored state, so a caller passes in everything a rule depends on.
 */
#include "RoomMenus.h"

#include <algorithm>

// A broomId of 0 drops both items, so the result can be empty for other lobby levels too.
std::vector<UINT> HornLinkMenuItems(int ownLobbyLevelIndex, int ownRoomLevel, bool own, std::int64_t broomId,
                                    int world) {
  if (ownLobbyLevelIndex == 0) return {};
  std::vector<UINT> items = {32910, 32911};
  auto drop = [&](UINT id) { items.erase(std::remove(items.begin(), items.end(), id), items.end()); };
  if (ownRoomLevel != 27 || own || broomId == 0) drop(32910);
  if (world == 1 || broomId == 0) drop(32911);
  return items;
}

// For key "id", the link "userid=5&id=7" first matches inside "userid", which is skipped, and then
// yields "7".
bool LinkValue(const CString& link, const wchar_t* key, CString* value) {
  const CString mark = CString(key) + L"=";
  int at = link.Find(mark);
  // Only a key that starts the link or follows a separator counts.
  while (at > 0 && link.GetAt(at - 1) != L'&' && link.GetAt(at - 1) != L'?') at = link.Find(mark, at + 1);
  if (at < 0) return false;
  const int start = at + mark.GetLength();
  const int end = link.Find(L'&', start);
  if (value) *value = end < 0 ? link.Mid(start) : link.Mid(start, end - start);
  return true;
}

std::uint32_t RebuildRoomFlags(std::uint32_t oldFlags, const RoomFlagSettings& s) {
  std::uint32_t bits = 0;
  if (s.entryMode == 2) bits |= 0x4;
  if (s.entryMode == 3) bits |= 0x8;
  if (s.entryMode == 4) bits |= 0x40000;
  if (s.publicChatBlocked) bits |= 0x1;
  if (s.enterMessagesHidden) bits |= 0x2;
  if (s.roomClosed) bits |= 0x10;
  if (s.queueMovesUp) bits |= 0x20;
  if (s.secondText != L"┃") bits |= 0x40;
  if (s.colourBarsBanned) bits |= 0x8000;
  if (s.micsRefilled) bits |= 0x20000;
  if (s.privateChatBanned) bits |= 0x400;
  if (s.publicChatVipOnly) bits |= 0x80000;
  // The mask clears exactly the bits set above; a new flag must be cleared here too or it could
  // never be switched off. With secondText "┃" and entryMode 3 alone, old flags 0x81 become 0x88.
  // An empty secondText sets 0x40.
  return (oldFlags & 0xFFF17B80u) | bits;
}

// For the own user in a state other than 2, 3 or 5 the list is empty.
std::vector<MenuItem> VideoUserMenuItems(int micState, bool own, bool mayAct) {
  std::vector<MenuItem> items;
  if (!own) {
    items.push_back({32891, L"选中赠送用户"});
    items.push_back({32892, L"选中聊天对象"});
  }
  const wchar_t* stepDown = micState == 2   ? L"取消主持"
                            : micState == 5 ? L"取消表演"
                            : micState == 3 ? L"取消私麦"
                                            : nullptr;
  if (stepDown && (own || mayAct)) items.push_back({32894, own ? L"下麦" : stepDown});
  if (!own) items.push_back({32893, L"用户定位"});
  return items;
}
