// Member administration in the room window: the user menu a right click on
// a member (or a user link) opens, its commands, and the administration
// part's view of the room (admin::IAdminRoom over the room's parts).
#pragma once

#include <cstdint>

#include "RoomLogic.h"
#include "admin/AdminMessages.h"
#include "admin/AdminRequests.h"
#include "admin/UserMenu.h"

namespace admin {
class CCheckWnd;
}

namespace glue {

// The lucky pick's menu of the room's tool menu (who may be drawn).
void LuckyPickMenu(RoomParts& parts);

class AdminPort : public admin::IAdminRoom, public room::IRoomFeature {
 public:
  AdminPort(RoomParts& parts, SessionPort& session, ChatPort& chat, HostPort& host)
      : m_parts(parts), m_session(session), m_chat(chat), m_host(host) {}

  // admin::IAdminRoom
  TUserData* OwnUser() override;
  TUserData* FindUser(std::int64_t id) override;
  bool IsOrdinaryRoom() override;
  bool HasTransport() override;
  void Send(std::uint32_t type, const records::MsgRecord& body) override;
  std::wstring UserLink(const TUserData& user, const std::wstring& colour) override;
  void AddChatLine(const std::wstring& html, int lineType) override;
  void AddSystemMessage(const std::wstring& text) override;
  void RefreshMember(const TUserData& user) override;
  void CheckOwnUserData() override;
  bool Confirm(const std::wstring& text) override;
  void ClearReconnect() override;
  void CloseConnection() override;
  void ShowModalBox(const std::wstring& text) override;
  void NotifyMainFrame(int lParam) override;

  // WM_ROOM_USERMENU (wParam 1 from the microphone queue, lParam the id).
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Builds, shows and runs the user menu of a user.
  void ShowUserMenu(std::int64_t targetId, bool fromQueue);
  void RunUserMenuCommand(int command, std::int64_t targetId);
  // What the menu is built from (public for tests).
  admin::UserMenuRoom MenuRoom(const TUserData& actor, const TUserData* target);
  // The chat-block set is the chat's: a blocked user's lines are not shown.
  void ToggleChatBlock(std::int64_t id);

  // room::IRoomFeature: the administration messages; members entering and
  // leaving while a lucky pick runs renew its candidates.
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned) override { return false; }
  void ApplyStampInfo(const IE_USER&) override { RenewLuckyCandidates(); }
  void RemoveUserStamp(std::int64_t) override {}
  void OnUserLeft(std::int64_t) override { RenewLuckyCandidates(); }
  void OnChangeNotice(const std::wstring&, const std::wstring&, bool) override {}
  // The lucky pick strip (panel 14) gets its room and starts hidden.
  void AttachLuckyPick();
  admin::AdminRequests& Requests() { return m_requests; }

 private:
  void RenewLuckyCandidates();
  void CopyUserId(std::int64_t id);
  void SystemTip(const wchar_t* text);
  RoomParts& m_parts;
  SessionPort& m_session;
  ChatPort& m_chat;
  HostPort& m_host;
  admin::AdminRequests m_requests{*this};
  admin::AdminMessages m_messages{*this};
};

}  // namespace glue
