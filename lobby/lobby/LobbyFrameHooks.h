// What the lobby's sign-in asks of the main frame's side (the room tree, the
// room entry, the frame's windows). The main frame registers its own; the
// default does nothing and says so once per call in the log.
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
  virtual void FillRoomTree(const RoomTreeNode& root);
  // The login answer empties the tree before the room list is asked for.
  virtual void ClearRoomTree();
  // Room address (259) and game information (341): the envelope is theirs.
  virtual void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope);
  virtual void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope);
  // The sign-in completed: show the main frame maximised, enable it, bring
  // it to the front, refresh the account display and the tab state.
  virtual void OnSignInCompleted(const TUserData& user);
  // The first completion of a run: the hall's home page for the session.
  virtual void ShowHallHome(const CString& sessionKeyText);
  // The own user changed (login answer, own details, profile change).
  virtual void OnOwnUserChanged(const TUserData& user);
  // Change account: close every open frame, before the sign-out.
  virtual void CloseAllFrames();
  // After the sign-out of a change of account: disable the main frame and
  // show the site's name as its title.
  virtual void OnSignedOut();
  // The automatic room entry (timer 706): "roomid=..&roompwd=0&visable=1&".
  virtual void EnterRoomByLink(const CString& query);
};

// The default: nothing, logged once per call.
ILobbyFrameHooks& DefaultLobbyFrameHooks();
