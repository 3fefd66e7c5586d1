// The client's top-level window; it hosts the lobby and the open frames.
#pragma once

#include <platform/window.h>

#include "core/Singleton.h"
#include "LobbyWnd.h"

class CMainFrameWnd : public CDialog, public Singleton<CMainFrameWnd> {
 public:
  CMainFrameWnd();
  ~CMainFrameWnd() override;

  CLobbyWnd* Lobby() { return &m_lobby; }

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  CSize InitialSize() const override;

 private:
  CString m_caption;
  CLobbyWnd m_lobby;
};
