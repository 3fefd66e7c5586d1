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
  // An application window with minimise and maximise boxes, not a dialog.
  DWORD DialogStyle() const override;
  // Enter and Escape do not end the main window.
  void OnOK() override {}
  void OnCancel() override {}
  // Closing the window ends the program: there is no tray icon yet that
  // could bring a hidden main window back.
  void OnClose() override;
  void OnNcDestroy() override;

 private:
  CString m_caption;
  HICON m_icons[2] = {};
  CLobbyWnd m_lobby;
};
