// The client's top-level window: a frameless window that draws its own
// caption with five caption buttons, hosts the lobby or one open room or page
// frame at a time, switches between them with the tab strip, and carries out
// the exit prompt's choice.
#pragma once

#include <memory>

#include <platform/window.h>

#include "AlphaWnd.h"
#include "BMPButton.h"
#include "BitmapEx.h"
#include "LobbyWnd.h"
#include "core/Singleton.h"
#include "lobby/LobbyFrameHooks.h"
#include "frame/LobbyListWnd.h"
#include "frame/MainFrameCore.h"
#include "frame/PromptWhatNew.h"
#include "frame/TrayIcon.h"

class CVersionDlg;

// The observer interface of the main frame; nothing calls it.
class IAppObserver {
 public:
  virtual ~IAppObserver() = default;
  virtual void OnAppEvent(std::uint32_t, std::uint32_t) = 0;
};

class CMainFrameWnd : public CDialog,
                      public Singleton<CMainFrameWnd>,
                      public IAppObserver,
                      public CTrayIconImpl<CMainFrameWnd>,
                      public ILobbyFrameHooks {
 public:
  static constexpr UINT kMinimizeId = 1124;
  static constexpr UINT kMaximizeId = 1125;
  static constexpr UINT kCloseId = 1126;
  static constexpr UINT kSettingsId = 1127;
  static constexpr UINT kMenuId = 1128;

  CMainFrameWnd();
  ~CMainFrameWnd() override;

  CLobbyWnd* Lobby() { return &m_lobby; }
  CLobbyListWnd& HallList() { return m_hallList; }
  MainFrameCore& Core() { return *m_core; }

  void OnAppEvent(std::uint32_t, std::uint32_t) override {}

  // Operations the lobby and the frames reach through the singleton.
  void ShowAppFrame(HWND hwnd) { m_core->ShowAppFrame(hwnd); }
  void AddAppTab(HWND hwnd, const CString& title, int a, int b, int mode) {
    m_core->AddAppTab(hwnd, title, a, b, mode);
  }
  IAppFrame* FindFrameByRoomId(int roomId) { return m_core->FindFrameByRoomId(roomId); }
  void CloseFrameByRoomId(int roomId) { m_core->CloseFrameByRoomId(roomId); }
  void EnableLobbyControls(BOOL enable);
  void ShowMainWindow();
  void SetUserCaption(const TUserData& user);
  void ShowAboutBox();
  // The what's-new prompt (null when the version did not change); its window
  // is made when it is first shown.
  CPromptWhatNew* WhatNewPrompt() { return m_whatNew.get(); }
  void ShowWhatNewPrompt();
  // The frame came back from its minimised state.
  void OnRestoredFromMinimised();
  // The close button: the exit prompt, then its choice.
  void OnExitPrompt();

  // ILobbyFrameHooks: the lobby's calls.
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

 protected:
  BOOL OnInitDialog() override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  CSize InitialSize() const override;
  DWORD DialogStyle() const override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose() override;
  void OnNcDestroy() override;
  void OnDestroy() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) override;
  void OnLButtonDblClk(UINT flags, CPoint point) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

 private:
  void SetProgramIcons();
  void CreateCaptionButtons();
  // The sizing edge under a point of the client area (HTNOWHERE: none).
  int EdgeAt(CPoint point) const;
  void LayoutCaptionButtons(UINT type, int cx);
  void ShowMenu();
  void OnTrayNotify(WPARAM id, LPARAM mouse);
  void SetUserTrayTip(const TUserData& user);

  CString m_caption;
  HICON m_icons[2] = {};
  HICON m_trayIcon = nullptr;  // the site's logo in the notification area
  CBMPButton m_buttons[5];
  CBitmapEx m_bmpBack;
  CBitmapEx m_bmpLogo;
  CLobbyWnd m_lobby;
  CLobbyListWnd m_hallList;
  std::unique_ptr<IRoomEntryLobby> m_lobbyLink;
  RoomPwdPrompt m_prompt;
  std::unique_ptr<MainFrameCore> m_core;
  std::unique_ptr<CVersionDlg> m_about;
  bool m_bSignedIn = false;
  bool m_bVersionChanged = false;
  bool m_firstPaintSeen = false;  // the first paint posts what waits for it
  std::unique_ptr<CPromptWhatNew> m_whatNew;
  bool m_bWhatNewShown = false;
  bool m_bMinimized = false;
  CBalloonTipCtrl m_balloon;
  UINT m_resourceUpdated = 0;
};
