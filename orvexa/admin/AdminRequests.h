// The room's requests of member administration (appoint and dismiss
// managers, send members out, mute and allow them, move them in the
// microphone queue, ask for a member's address) and what the
// administration part needs of the room. The requests check what the
// client can check and send one request each; nothing changes here until
// the server forwards the request back as its notification.
#pragma once

#include <cstdint>
#include <string>

#include "proto/UserData.h"
#include "records/Records.h"

namespace admin {

// The room as administration sees it. The room's glue implements every
// method; tests hand in a recording fake.
class IAdminRoom {
 public:
  virtual ~IAdminRoom() = default;
  // The signed-in user's record (the lobby's, shared); null before the room
  // has one.
  virtual TUserData* OwnUser() = 0;
  // The user table's record of an id (valid until the table changes); null
  // when the user is not in the room.
  virtual TUserData* FindUser(std::int64_t id) = 0;
  virtual bool IsOrdinaryRoom() = 0;
  virtual bool HasTransport() = 0;
  virtual void Send(std::uint32_t type, const records::MsgRecord& body) = 0;
  // The user's link in a line (name and id, in the colour).
  virtual std::wstring UserLink(const TUserData& user, const std::wstring& colour) = 0;
  // A finished "<dt>" line, wrapped by the room: type 11 reaches the chat
  // view and the public view, type 13 the chat view and the second pane.
  virtual void AddChatLine(const std::wstring& html, int lineType) = 0;
  // A system message (the result text of a refused request).
  virtual void AddSystemMessage(const std::wstring& text) = 0;
  // The member list shows the record anew.
  virtual void RefreshMember(const TUserData& user) = 0;
  // The room core's check of the own record (it only logs).
  virtual void CheckOwnUserData() = 0;
  // Asks with OK and Cancel ("提示"); true for OK.
  virtual bool Confirm(const std::wstring& text) = 0;
  // The own user was sent out: the closed connection must not reconnect.
  virtual void ClearReconnect() = 0;
  // Closes the room's server connection when it is open.
  virtual void CloseConnection() = 0;
  // A modal box ("提示", OK) that returns when the user closed it.
  virtual void ShowModalBox(const std::wstring& text) = 0;
  // The main frame's notice (WM_USER+154) with an lParam.
  virtual void NotifyMainFrame(int lParam) = 0;
};

// Line types and the user link colour of administration lines.
inline constexpr int kLineEnter = 11;
inline constexpr int kLineSystem = 13;
inline constexpr const wchar_t* kLinkColour = L"#0090FF";
// A numbered text of the program's string table.
std::wstring AppText(int id);

// Levels an appointment asks for.
enum AppointLevel : int { kDismiss = 0, kTempManager = 13, kMainManager = 18, kDeputyOwner = 19 };

class AdminRequests {
 public:
  explicit AdminRequests(IAdminRoom& room) : m_room(room) {}

  // Sets a member's manager level (0, 13, 18, 19).
  void SetUserLevel(std::int64_t targetId, int levelIndex);
  // Appoints, or dismisses when the member holds the role already.
  void ToggleMainAdmin(std::int64_t targetId);
  void ToggleTempAdmin(std::int64_t targetId);
  void ToggleDeputyOwner(std::int64_t targetId);
  // Kind 0 out of the room, 1 and onto its blacklist, 2 out of the lobby
  // and onto the site's blacklist; asks first.
  void KickUser(std::int64_t targetId, int kind);
  void SetUserSpeak(std::int64_t targetId, bool allow);
  // Puts the target into the microphone queue at a place (0 first).
  void InsertIntoMicQueue(std::int64_t targetId, int position);
  // Asks the server for the member's address.
  void QueryUserAddress(std::int64_t targetId);

  // The confirmation text of a kick (public for tests).
  static std::wstring KickPrompt(int kind, std::int64_t targetId, const TUserData* target);

 private:
  void ToggleRole(std::int64_t targetId, int role, int levelIndex);
  bool OwnMayAct();
  IAdminRoom& m_room;
};

}  // namespace admin
