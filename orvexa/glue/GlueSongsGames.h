// The room's song requests, games and small web windows joined to the room
// window: the ports the song and game features use, their dialogs (made
// with the room window, destroyed with it), the toolbar's red-packet and
// interactive-game pages, the level pop-up and the rating dialog.
#pragma once

#include <memory>

#include "games/GameFeature.h"
#include "games/WebDialogs.h"
#include "songs/SongFeature.h"

namespace gifts {
class GiftSender;
}
namespace songs {
class CSongManagerDlg;
}

namespace glue {

struct RoomParts;
class SessionPort;
class ChatPort;
class PanesPort;

// Room window messages of these parts (besides the games' own).
inline constexpr UINT kWmRoomSongList = WM_USER + 3210;  // wParam the member's id
inline constexpr UINT kWmRoomGamePage = WM_USER + 3212;  // lParam const CString* (the link), sent
inline constexpr UINT kWmRoomToolPage =
    WM_USER + 3213;  // wParam 1520, 1521, 40 (lParam owned CString guid) or 0 (send)
inline constexpr UINT kWmRoomVoteScore = WM_USER + 3214;         // the customer rating
inline constexpr UINT kWmRoomGameInvite = games::kWmGameInvite;  // lParam const CString* (the game id), sent
inline constexpr UINT kWmRoomGradePage = WM_USER + 305;          // WM_ROOM_GRADEPAGE: wParam the member's id

class SongsGamesGlue final : public songs::ISongRoom, public games::IGameRoom {
 public:
  SongsGamesGlue(RoomParts& parts, SessionPort& session, ChatPort& chat, PanesPort& panes);
  ~SongsGamesGlue() override;
  // The room's gift sending, which sends the song requests' words prop.
  void SetGiftSender(gifts::GiftSender* sender) { m_giftSender = sender; }

  songs::SongFeature& Songs() { return m_songs; }
  games::GameFeature& Games() { return m_games; }
  songs::CSongManagerDlg* SongManager() const { return m_songDlg.get(); }
  games::CRedPacketDlg* RedPacketPage() const { return m_redPacket.get(); }
  games::CRedPacketDlg* InteractivePage() const { return m_interactive.get(); }
  games::CGradeInfoPage* GradePage() const { return m_grade.get(); }
  games::CVoteScore* VoteScore() const { return m_vote.get(); }

  // The room window exists: the song manager is made (hidden).
  void OnPanelsCreated();
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void OnDestroy();

  // The toolbar's pages.
  void OpenToolPage(int slot, const wchar_t* key, const CString& url, const wchar_t* title);
  void OpenSendRedPacket();
  void OpenGetRedPacket(const CString& guid);
  void OpenRedPackets();
  void OpenInteractiveGames();

  // songs::ISongRoom and games::IGameRoom
  std::int64_t OwnUserId() override;
  int OwnLobbyLevelIndex() override;
  const TUserData* FindUser(std::int64_t id) override;
  bool Send(std::uint32_t type, const records::MsgRecord& body, std::uint64_t cookie) override;
  bool Send(std::uint32_t type, const records::MsgRecord& body) override;
  void AddPromptLine(const std::wstring& html) override;
  void AddSystemMessage(const std::wstring& text) override;
  std::wstring ResultText(std::int32_t code) override;
  void SendWordsProp(std::int64_t targetId, const std::wstring& text) override;
  std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) override;
  void FlashFrame() override;
  std::wstring SessionId() override;
  std::wstring SiteValue(const std::wstring& key) override;
  const std::map<CString, IE_GAMEINFO>& GameCatalogue() override;
  void HostCommand(const wchar_t* command) override;
  CWnd* RoomWindow() override;
  CRect PublicViewRect() override;
  void ShowGameButtonTip(const std::wstring& text) override;

 private:
  gifts::GiftSender* m_giftSender = nullptr;
  void ShowGradePage(std::int64_t userId);
  void ShowVoteScore(std::int64_t targetId);

  RoomParts& m_parts;
  SessionPort& m_session;
  ChatPort& m_chat;
  PanesPort& m_panes;
  songs::SongFeature m_songs;
  games::GameFeature m_games;
  std::unique_ptr<songs::CSongManagerDlg> m_songDlg;
  std::unique_ptr<games::CRedPacketDlg> m_redPacket;
  std::unique_ptr<games::CRedPacketDlg> m_interactive;
  std::unique_ptr<games::CGradeInfoPage> m_grade;
  std::unique_ptr<games::CVoteScore> m_vote;
};

}  // namespace glue
