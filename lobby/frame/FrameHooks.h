// The frame side of the lobby's sign-in: what the lobby window calls on the
// main frame when the room list arrives, a room answer comes, sign-in
// completes or the user changes account. The lobby's hook interface
// (LobbyFrameHooks.h) is implemented here once it is in the tree; until then
// the class stands alone with the same operations.
#pragma once

#include <memory>

#include <platform/cstring.h>

#include "QnComSession/RvComSession.h"
#include "proto/UserData.h"
#include "records/Elements.h"

#if __has_include("LobbyFrameHooks.h")
#include "LobbyFrameHooks.h"
#define MORVIA_HAVE_LOBBY_FRAME_HOOKS 1
#define MORVIA_HOOK_OVERRIDE override
#else
#define MORVIA_HAVE_LOBBY_FRAME_HOOKS 0
#define MORVIA_HOOK_OVERRIDE
#endif

// What the hooks act on (the main frame).
class IFrameHookTarget {
 public:
  virtual ~IFrameHookTarget() = default;
  virtual void FillRoomTree(const RoomTreeNode& root) = 0;
  virtual void ClearRoomTree() = 0;
  virtual void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) = 0;
  virtual void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) = 0;
  virtual void OnSignInCompleted(const TUserData& user) = 0;
  virtual void ShowHallHome(const CString& sessionKeyText) = 0;
  virtual void OnOwnUserChanged(const TUserData& user) = 0;
  virtual void CloseAllFrames() = 0;
  virtual void OnSignedOut() = 0;
  virtual void EnterRoomByLink(const CString& query) = 0;
};

class CMainFrameHooks
#if MORVIA_HAVE_LOBBY_FRAME_HOOKS
    : public ILobbyFrameHooks
#endif
{
 public:
  explicit CMainFrameHooks(IFrameHookTarget& target) : m_target(target) {}

  void FillRoomTree(const RoomTreeNode& root) MORVIA_HOOK_OVERRIDE { m_target.FillRoomTree(root); }
  void ClearRoomTree() MORVIA_HOOK_OVERRIDE { m_target.ClearRoomTree(); }
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) MORVIA_HOOK_OVERRIDE {
    m_target.OnRoomAddressAnswer(std::move(envelope));
  }
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) MORVIA_HOOK_OVERRIDE {
    m_target.OnGameInfoAnswer(std::move(envelope));
  }
  void OnSignInCompleted(const TUserData& user) MORVIA_HOOK_OVERRIDE { m_target.OnSignInCompleted(user); }
  void ShowHallHome(const CString& sessionKeyText) MORVIA_HOOK_OVERRIDE { m_target.ShowHallHome(sessionKeyText); }
  void OnOwnUserChanged(const TUserData& user) MORVIA_HOOK_OVERRIDE { m_target.OnOwnUserChanged(user); }
  void CloseAllFrames() MORVIA_HOOK_OVERRIDE { m_target.CloseAllFrames(); }
  void OnSignedOut() MORVIA_HOOK_OVERRIDE { m_target.OnSignedOut(); }
  void EnterRoomByLink(const CString& query) MORVIA_HOOK_OVERRIDE { m_target.EnterRoomByLink(query); }

 private:
  IFrameHookTarget& m_target;
};
