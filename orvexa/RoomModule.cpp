// The room module's entry points, found by name: "CreateAppFrame" and
// "DestroyAppFrame" (and "GetAppFrameProc", which gives either by name).
#include <cstring>

#include "wnd/RoomWnd.h"
#if ORVEXA_WITH_GLUE
#include "glue/RoomGlue.h"
#endif

extern "C" __attribute__((visibility("default"))) IAppFrame* CreateAppFrame(HWND parent, int style) {
#if ORVEXA_WITH_GLUE
  // The room's logic, chat and media join the window before its first frame.
  glue::RegisterRoomParts();
#endif
  return RoomCreateAppFrame(parent, style);
}

extern "C" __attribute__((visibility("default"))) void DestroyAppFrame(IAppFrame* frame) { RoomDestroyAppFrame(frame); }

// The entry point of a name: "CreateAppFrame" or "DestroyAppFrame", exactly.
extern "C" __attribute__((visibility("default"))) void* GetAppFrameProc(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "CreateAppFrame") == 0) return reinterpret_cast<void*>(&CreateAppFrame);
  if (std::strcmp(name, "DestroyAppFrame") == 0) return reinterpret_cast<void*>(&DestroyAppFrame);
  return nullptr;
}
