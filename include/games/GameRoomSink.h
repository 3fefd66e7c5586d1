// The interface between a ten-seat room's game panel and the game plug-in
// (Drovel.dll, libDrovel.so beside the program): the panel implements the
// sink and hands it to the plug-in's CreateGameWindow; the plug-in reads
// from it whatever it needs to join the game room and draw its game in a
// child window of the panel.
//
// Exports of the plug-in, by name:
//   void* CreateGameWindow(HWND host, IGameRoomSink* sink, int reserved);
//   void  ConnectGameWindow(void* game);
//   HWND  GetGameWindowHWND(void* game);
//   void  DestroyGameWindow(void* game, int, int);
//
// The session id and the password the sink gives are secrets: neither side
// writes them to a log, a window or a file.
#pragma once

#include <cstdint>

#include <platform/types.h>

class IGameRoomSink {
 public:
  virtual HWND GetHostWnd() = 0;
  virtual std::int64_t GetRoomId() = 0;
  virtual std::int64_t GetUserIdx() = 0;
  // Texts owned by the host, valid until the host changes them.
  virtual const wchar_t* GetConnectText() = 0;
  virtual const wchar_t* GetSessionId() = 0;
  virtual const wchar_t* GetPassword() = 0;
  virtual const wchar_t* GetServerList() = 0;

 protected:
  ~IGameRoomSink() = default;
};

using CreateGameWindowFn = void* (*)(HWND host, IGameRoomSink* sink, int reserved);
using ConnectGameWindowFn = void (*)(void* game);
using GetGameWindowHWNDFn = HWND (*)(void* game);
using DestroyGameWindowFn = void (*)(void* game, int, int);
