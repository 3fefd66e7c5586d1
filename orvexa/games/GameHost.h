// The ten-seat room's game panel (CWndGame): loads the game plug-in from the
// installation's folder, has it draw its game in a child window, asks the
// lobby for the game room's server addresses and hands them over.
#pragma once

#include <string>

#include <platform/window.h>

#include "RoomOwner.h"
#include "games/GameRoomSink.h"
#include "records/Records.h"

namespace games {

// The lobby's address request (WM_LOBBY_GETNEWIP): wParam the panel, lParam
// the game room id; the answer (259) comes back to the panel as a session
// message.
inline constexpr UINT kWmLobbyGetNewIp = 0x400 + 350;

class CWndGame : public CWnd, public IGameHost, public IGameRoomSink {
 public:
  CWndGame();
  ~CWndGame() override;

  // 0 loaded; -1 the library did not load; -2 it lacks CreateGameWindow or
  // DestroyGameWindow. The library stays loaded for the process's life.
  static int LoadPlugin();
  // The plug-in's full path: in the installation's folder, never searched.
  static std::wstring PluginPath();

  // IGameHost
  void OpenGame(std::int64_t roomId) override;
  // The address answer; -1 when it is unusable (nothing changes).
  int OnGameRoomAddr(int result, const MSG_KTV_QUERYROOMADDR_RES* answer);

  // IGameRoomSink
  HWND GetHostWnd() override { return m_hWnd; }
  std::int64_t GetRoomId() override { return m_roomId; }
  std::int64_t GetUserIdx() override;
  const wchar_t* GetConnectText() override { return m_connectText.c_str(); }
  const wchar_t* GetSessionId() override;
  const wchar_t* GetPassword() override;
  const wchar_t* GetServerList() override { return m_serverList.c_str(); }

  void* GameWindow() const { return m_game; }
  HWND GameHwnd() const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnDestroy() override;

 private:
  void DestroyGame();

  std::int64_t m_roomId = 0;
  std::wstring m_connectText;
  std::wstring m_serverList;
  std::wstring m_sessionId;  // copies handed to the plug-in, never logged
  std::wstring m_password;
  void* m_game = nullptr;
};

// Registers the panel as the ten-seat layout's game host.
void RegisterGamePanels();

}  // namespace games
