// The text commands that room and web frames send to their host through the
// callback every frame is given: open a page, enter another room, ask a
// room's address again, close or re-title a tab, prompt the visitor.
#pragma once

#include <cstdint>
#include <string>

#include <platform/cstring.h>
#include <platform/messages.h>
#include <platform/types.h>

#include "IAppFrame.h"

// Lobby window messages the commands post (in a namespace of their own, so
// that they never clash with the lobby window's own names).
namespace framemsg {
inline constexpr UINT WM_LOBBY_PAGECOMMAND = WM_USER + 30;       // 1054: wParam code, lParam owned std::wstring
inline constexpr UINT WM_LOBBY_OPENURL = WM_USER + 150;          // 1174
inline constexpr UINT WM_LOBBY_ABOUT = WM_USER + 199;            // 1223
inline constexpr UINT WM_LOBBY_USERCENTER = WM_USER + 205;       // 1229
inline constexpr UINT WM_LOBBY_HOMEPAGE = WM_USER + 221;         // 1245: the about box's home link
inline constexpr UINT WM_LOBBY_ROOMPASSWORDERR = WM_USER + 312;  // 1336
inline constexpr UINT WM_LOBBY_GETNEWIP = WM_USER + 350;         // 1374
inline constexpr UINT WM_LOBBY_CONTACTINFO = WM_USER + 374;      // 1398: wParam a user id (the user card)
// The room's favourite-room result (wParam the service's number, lParam 1 added / 0 removed).
inline constexpr UINT WM_ROOM_COLLECTRESULT = WM_USER + 366;  // 1390
}  // namespace framemsg

// What the commands act on.
class IHostCommandTarget {
 public:
  virtual ~IHostCommandTarget() = default;
  // A message to the lobby window (pages, links: the lobby's router).
  virtual void PostLobby(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // A message whose lParam is an owned copy of a text.
  virtual void PostLobbyText(UINT message, WPARAM wParam, std::wstring text) = 0;
  // Room entry messages (1336, 1374, and 1054 code 0 "ENTER_ROOM"), handled
  // by the frame side's room entry after the callback has returned.
  virtual void PostRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void PostRoomEntryText(UINT message, WPARAM wParam, std::wstring text) = 0;
  virtual void ForgetPendingRoom(int roomId) = 0;
  virtual void CloseFrameByRoomId(int roomId) = 0;
  virtual void AddAppTab(HWND frame, const CString& title, int hasClose, int hasFavourite, int mode) = 0;
  virtual void CollectRoom(int roomId, bool add) = 0;
  virtual bool IsVisitor() = 0;
  virtual void PromptVisitorReg() = 0;
  virtual void ShowRegistrationPrompt() = 0;
  virtual void PromptUserAuth() = 0;
  virtual void SetRoomGuideFlag() = 0;
};

class HostCommandRouter {
 public:
  explicit HostCommandRouter(IHostCommandTarget& target) : m_target(target) {}
  ~HostCommandRouter();

  // Exact, case-sensitive names; an unknown command does nothing. Text
  // values arrive as a wide-text pointer in `first` (null reads as empty).
  void OnAppCommand(const CString& command, std::intptr_t first, int second);

  // The callback handed to every frame: goes to the router made active
  // (the main frame's), and is dropped while there is none.
  static void Callback(CString command, std::intptr_t first, int roomId);
  static void SetActive(HostCommandRouter* router);

 private:
  IHostCommandTarget& m_target;
};

// The address of a favourite-room request; empty when the service address
// (the lobby's "collectroom" / "del_collectroom" value) is not known.
CString CollectRoomUrl(const CString& base, int roomId, bool add, const CString& sessionKey, std::int64_t ownUserId);

// The number the favourite service answered: a decimal number at the start
// of the body (after blanks), 0 for anything else.
int CollectRoomAnswer(const char* body, int length);
