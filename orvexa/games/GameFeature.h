// The room's games: invitations to web games between members (336 to 339)
// with the game center and the battle page, the game pages opened from
// chat links with their minimise bar, and the entertainment center.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "GameInvites.h"
#include "proto/UserData.h"
#include "records/Records.h"
#include "room/FeatureRouter.h"

#include <platform/window.h>

namespace games {

class CCameCenterDlg;
class CGameVSDlg;
class CGameCenterExDlg;
class CMinGameCenter;

// What the games need of their room.
class IGameRoom {
 public:
  virtual ~IGameRoom() = default;
  virtual std::int64_t OwnUserId() = 0;  // 0 before the login answer
  virtual int OwnLobbyLevelIndex() = 0;
  virtual const TUserData* FindUser(std::int64_t id) = 0;
  // Sends without cookie; false without a connection.
  virtual bool Send(std::uint32_t type, const records::MsgRecord& body) = 0;
  virtual void AddPromptLine(const std::wstring& html) = 0;  // type 13, chat view and second pane
  virtual void AddSystemMessage(const std::wstring& text) = 0;
  virtual std::wstring ResultText(std::int32_t code) = 0;  // empty when the table has none
  virtual std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) = 0;
  virtual void FlashFrame() = 0;
  virtual std::wstring SessionId() = 0;
  // A value of the site configuration the lobby handed over; empty when absent.
  virtual std::wstring SiteValue(const std::wstring& key) = 0;
  // The game catalogue ("GAME_INFO"): key -> entry, second text the page,
  // third text the name.
  virtual const std::map<CString, IE_GAMEINFO>& GameCatalogue() = 0;
  virtual void HostCommand(const wchar_t* command) = 0;
  // The room window (parent of the dialogs); null before it exists.
  virtual CWnd* RoomWindow() = 0;
  // The screen rectangle of the room's public chat view (the game bar sits
  // in its bottom right corner); empty when there is none.
  virtual CRect PublicViewRect() = 0;
  // The main frame's tip over the toolbar's game button (nothing when the
  // room window has no parent).
  virtual void ShowGameButtonTip(const std::wstring& text) = 0;
};

class GameFeature final : public room::IRoomFeature {
 public:
  explicit GameFeature(IGameRoom& room);
  ~GameFeature() override;

  // Game center and invitations.
  bool ShowGameCenter(int tab);
  // The user menu's invitation: the game center's page for the invitee.
  void InviteUserToGame(std::int32_t inviteeId);
  // The game center page's "gameid=" command.
  void SendInvite(const std::wstring& gameKey);
  void AnswerGameInvite(int answer, const GameInvitation& entry);
  bool CreateGameVSDlg();
  void OnBattleClosed();

  // Game pages and the entertainment center.
  void OpenGamePage(const std::wstring& link);
  void OpenGameCenterEx();
  void OnGameWindowState(int state);
  void ShowMinGameBar(bool show);

  // Room window messages of the games (true when taken).
  bool OnWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam);
  // The room window goes: every dialog with it.
  void DestroyWindows();

  CCameCenterDlg* GameCenter() const { return m_center.get(); }
  CGameVSDlg* Battle() const { return m_battle.get(); }
  CGameCenterExDlg* GamePage() const { return m_page.get(); }
  CGameCenterExDlg* EntertainmentCenter() const { return m_centerEx.get(); }
  CMinGameCenter* GameBar() const { return m_bar.get(); }

  // room::IRoomFeature
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned) override { return false; }
  void ApplyStampInfo(const IE_USER&) override {}
  void RemoveUserStamp(std::int64_t) override {}
  void OnUserLeft(std::int64_t) override {}
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}

 private:
  void OnGameInviteReq(const MSG_KTV_GAMEINVITE_REQ& req);
  void OnGameInviteRes(const MSG_KTV_GAMEINVITE_RES& res);
  void OnGameAnswerReq(const MSG_KTV_GAMEANSWER_REQ& req);
  void OnGameAnswerRes(const MSG_KTV_GAMEANSWER_RES& res);
  const IE_GAMEINFO* FindGame(const std::wstring& key);
  void Line(const std::wstring& format, const TUserData& user);
  void NoSuchGame();
  void Refusal(std::int32_t code, const std::wstring& known);

  IGameRoom& m_room;
  std::unique_ptr<CCameCenterDlg> m_center;
  std::unique_ptr<CGameVSDlg> m_battle;
  std::unique_ptr<CGameCenterExDlg> m_page;
  std::unique_ptr<CGameCenterExDlg> m_centerEx;
  std::unique_ptr<CMinGameCenter> m_bar;
  bool m_placeBar = true;
};

}  // namespace games
