// The frame side of the lobby's sign-in: what the lobby window calls on the
// main frame when the room list arrives, a room answer comes, sign-in
// completes or the user changes account: the lobby's hook interface
// (lobby/LobbyFrameHooks.h) forwarded to the main frame.
#pragma once

#include <memory>

#include <platform/cstring.h>

#include "QnComSession/RvComSession.h"
#include "proto/UserData.h"
#include "records/Elements.h"

#include "lobby/LobbyFrameHooks.h"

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

class CMainFrameHooks : public ILobbyFrameHooks {
 public:
  explicit CMainFrameHooks(IFrameHookTarget& target) : m_target(target) {}

  void FillRoomTree(const RoomTreeNode& root) override { m_target.FillRoomTree(root); }
  void ClearRoomTree() override { m_target.ClearRoomTree(); }
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope> envelope) override {
    m_target.OnRoomAddressAnswer(std::move(envelope));
  }
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope> envelope) override {
    m_target.OnGameInfoAnswer(std::move(envelope));
  }
  void OnSignInCompleted(const TUserData& user) override { m_target.OnSignInCompleted(user); }
  void ShowHallHome(const CString& sessionKeyText) override { m_target.ShowHallHome(sessionKeyText); }
  void OnOwnUserChanged(const TUserData& user) override { m_target.OnOwnUserChanged(user); }
  void CloseAllFrames() override { m_target.CloseAllFrames(); }
  void OnSignedOut() override { m_target.OnSignedOut(); }
  void EnterRoomByLink(const CString& query) override { m_target.EnterRoomByLink(query); }

 private:
  IFrameHookTarget& m_target;
};
