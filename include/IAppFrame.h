// The interface through which the lobby and the main frame drive a room or
// web frame created by the room module.
#pragma once

#include <platform/cstring.h>
#include <platform/types.h>

#include <cstdint>

class IAppFrame;

// The host's command callback: (command, a pointer-sized parameter whose
// meaning depends on the command, the sending room's id).
using AppCommandCallback = void (*)(CString command, std::intptr_t param, int roomId);

using CreateAppFrameFn = IAppFrame* (*)(HWND parent, int style);
using DestroyAppFrameFn = void (*)(IAppFrame* frame);

// The module's entry pair, as the lobby keeps it in its table of modules.
struct AppModuleEntry {
  CreateAppFrameFn create = nullptr;
  DestroyAppFrameFn destroy = nullptr;
};

class IAppFrame {
 public:
  virtual ~IAppFrame() = default;
  virtual void SetData(CString key, void* value) = 0;
  virtual HWND GetHwnd() = 0;
  virtual void Connect() = 0;
  virtual void SetHostCallback(AppCommandCallback callback) = 0;
  virtual int GetRoomType() = 0;
  virtual const AppModuleEntry* GetEntryTable() = 0;
  virtual int IsFrameDialog() = 0;
};
