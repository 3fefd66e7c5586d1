// Game invitations between members of a room: the invitation list of the
// game center, the battle page's address, and the texts of the server's
// refusals.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace games {

// Room window messages of the games.
inline constexpr unsigned kWmOpenGameCenter = 0x400 + 351;  // WM_ROOM_OPENGAMECENTER
inline constexpr unsigned kWmGameAnswer =
    0x400 + 352;  // WM_ROOM_GAMEANSWER: wParam answer, lParam owned GameInvitation
inline constexpr unsigned kWmGameVsClosed = 0x400 + 353;  // WM_ROOM_GAMEVSCLOSED
inline constexpr unsigned kWmGameWndState = 0x400 + 361;  // WM_ROOM_GAMEWNDSTATE: lParam 0 minimise, 1 restore, 2 close
inline constexpr unsigned kWmInviteToGame = 0x400 + 3211;  // wParam the invitee's user id
// lParam const CString* (the chosen game's id), sent: the invitation for the
// member being invited.
inline constexpr unsigned kWmGameInvite = 0x400 + 3215;

// One invitation of the list.
struct GameInvitation {
  std::int32_t gameId = 0;  // the key as a number (kept, not used)
  std::wstring gameKey;
  std::wstring gameName;
  std::wstring inviterIdText;  // "%d" of the inviter's id
  std::wstring inviterName;
  std::int64_t time = 0;  // seconds since 1970
};

// Newest first, at most kMax entries (the oldest goes).
class InvitationList {
 public:
  static constexpr std::size_t kMax = 200;
  void Add(GameInvitation entry);
  std::optional<GameInvitation> Take(std::size_t index);
  std::size_t Size() const { return m_entries.size(); }
  const GameInvitation& At(std::size_t index) const { return m_entries[index]; }

 private:
  std::deque<GameInvitation> m_entries;
};

// The battle page: the game's page with the own id, the session, the peer
// and the role flag (1 the inviter, 0 the answerer).
std::wstring BuildBattleUrl(const std::wstring& gameUrl, const std::wstring& ownIdText, const std::wstring& sessionId,
                            std::int64_t peerId, int flag, unsigned long tick);

// The text of a refused invitation (337) or answer (339); empty when the
// result-code table is to be asked.
std::wstring InviteRefusalText(std::int32_t code);
std::wstring AnswerRefusalText(std::int32_t code);

// The value of `key` in a link text, up to the next "&"; none when the key
// is missing or not followed by "&".
std::optional<std::wstring> LinkValue(const std::wstring& link, const std::wstring& key);

}  // namespace games
