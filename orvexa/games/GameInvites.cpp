/*
 * Keeps the invitations waiting for an answer, and builds and reads the texts around them: the
 * battle address, refusal messages and values in links.
 */
#include "GameInvites.h"

namespace games {

void InvitationList::Add(GameInvitation entry) {
  // With 200 entries the one at index 199 is dropped, so the new one in front makes 200 again.
  if (m_entries.size() >= kMax) m_entries.erase(m_entries.begin() + (kMax - 1), m_entries.end());
  m_entries.push_front(std::move(entry));
}

std::optional<GameInvitation> InvitationList::Take(std::size_t index) {
  if (index >= m_entries.size()) return std::nullopt;
  GameInvitation entry = std::move(m_entries[index]);
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
  return entry;
}

std::wstring BuildBattleUrl(const std::wstring& gameUrl, const std::wstring& ownIdText, const std::wstring& sessionId,
                            std::int64_t peerId, int flag, unsigned long tick) {
  return gameUrl + L"?user=" + ownIdText + L"&sessionId=" + sessionId + L"&find_user_id=" +
         std::to_wstring(static_cast<std::int32_t>(peerId)) + L"&flag=" + std::to_wstring(flag) + L"&p_rnd=" +
         std::to_wstring(tick);
}

std::wstring InviteRefusalText(std::int32_t code) {
  // The codes have their top bit set and arrive as negative numbers, hence the unsigned
  // comparison.
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80140007u:
      return L"发送请求小于5秒";
    case 0x80140004u:
      return L"对方不在房间";
    case 0x8001001Bu:
      return L"非法参数";
    case 0x8001001Cu:
      return L"对方拒绝游戏请求";
    default:
      return std::wstring();
  }
}

std::wstring AnswerRefusalText(std::int32_t code) {
  return static_cast<std::uint32_t>(code) == 0x80140004u ? L"对方不在房间" : std::wstring();
}

// With key "gameid=", the link "gameid=12&x=1" gives "12", while "gameid=12" gives none for want
// of the "&".
std::optional<std::wstring> LinkValue(const std::wstring& link, const std::wstring& key) {
  const auto at = link.find(key);
  if (at == std::wstring::npos) return std::nullopt;
  const auto from = at + key.size();
  const auto end = link.find(L'&', from);
  if (end == std::wstring::npos) return std::nullopt;
  return link.substr(from, end - from);
}

}  // namespace games
