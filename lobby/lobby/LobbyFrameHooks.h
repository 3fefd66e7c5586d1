// What the lobby's sign-in asks of the main frame's side (the room tree, the
// room entry, the frame's windows). The main frame registers its own, which
// implements every call; until one is registered the sign-in uses the null
// hooks, which do nothing and say so once per call in the log.
#pragma once

#include <memory>

#include <platform/cstring.h>

#include "QnComSession/RvComSession.h"
#include "proto/UserData.h"
#include "records/Records.h"

class ILobbyFrameHooks {
 public:
  virtual ~ILobbyFrameHooks() = default;
  // Room list (39) and heartbeat (29) with nodes: the root node.
  virtual void FillRoomTree(const RoomTreeNode& root) = 0;
  // The login answer empties the tree before the room list is asked for.
  virtual void ClearRoomTree() = 0;
  // Room address (259) and game information (341): the envelope is theirs.
  virtual void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) = 0;
  virtual void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) = 0;
  // The sign-in completed: show the main frame maximised, enable it, bring
  // it to the front, refresh the account display and the tab state.
  virtual void OnSignInCompleted(const TUserData& user) = 0;
  // The first completion of a run: the hall's home page for the session.
  virtual void ShowHallHome(const CString& sessionKeyText) = 0;
  // The own user changed (login answer, own details, profile change).
  virtual void OnOwnUserChanged(const TUserData& user) = 0;
  // Change account: close every open frame, before the sign-out.
  virtual void CloseAllFrames() = 0;
  // After the sign-out of a change of account: disable the main frame and
  // show the site's name as its title.
  virtual void OnSignedOut() = 0;
  // The automatic room entry (timer 706): "roomid=..&roompwd=0&visable=1&".
  virtual void EnterRoomByLink(const CString& query) = 0;
  // A game's page in a game frame of the room module; false when the room
  // module is missing.
  virtual bool OpenGameFrame(int gameId, const CString& url, const CString& name) = 0;
};

// Nothing, logged once per call: the sign-in's hooks while none is set.
class NullLobbyFrameHooks final : public ILobbyFrameHooks {
 public:
  void FillRoomTree(const RoomTreeNode& root) override;
  void ClearRoomTree() override;
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) override;
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) override;
  void OnSignInCompleted(const TUserData& user) override;
  void ShowHallHome(const CString& sessionKeyText) override;
  void OnOwnUserChanged(const TUserData& user) override;
  void CloseAllFrames() override;
  void OnSignedOut() override;
  void EnterRoomByLink(const CString& query) override;
  bool OpenGameFrame(int gameId, const CString& url, const CString& name) override;
};
ILobbyFrameHooks& DefaultLobbyFrameHooks();
