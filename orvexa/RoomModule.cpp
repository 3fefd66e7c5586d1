// The room module's entry points and the frame it creates. A frame here is a
// room window placed as a child of the host; the room itself (layouts,
// session, panes) builds on it.
#include <cstring>

#include "IAppFrame.h"
#include "core/Singleton.h"
#include "members/MemberBmpMgr.h"

#include <platform/window.h>

namespace {

IAppFrame* CreateAppFrameImpl(HWND parent, int style);
void DestroyAppFrameImpl(IAppFrame* frame);

const AppModuleEntry kEntry{&CreateAppFrameImpl, &DestroyAppFrameImpl};
int g_frameCount = 0;

class CChatRoomWnd : public CWnd, public IAppFrame {
 public:
  explicit CChatRoomWnd(int style) : m_style(style) {}

  void SetData(CString key, void* value) override {
    if (key == L"ROOM_TYPE")
      m_roomType = static_cast<int>(reinterpret_cast<std::intptr_t>(value));
    else if (key == L"ROOM_ID")
      m_roomId = static_cast<int>(reinterpret_cast<std::intptr_t>(value));
  }
  HWND GetHwnd() override { return m_hWnd; }
  void Connect() override {}
  void SetHostCallback(AppCommandCallback callback) override { m_host = callback; }
  int GetRoomType() override { return m_roomType; }
  const AppModuleEntry* GetEntryTable() override { return &kEntry; }
  int IsFrameDialog() override { return 0; }

 private:
  int m_style;
  int m_roomType = 0;
  int m_roomId = 0;
  AppCommandCallback m_host = nullptr;
};

IAppFrame* CreateAppFrameImpl(HWND parent, int style) {
  if (g_frameCount == 0) Singleton<CMemberBmpMgr>::Instance();
  auto* room = new CChatRoomWnd(style);
  if (!room->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0,
                      parent, 2001)) {
    delete room;
    return nullptr;
  }
  ++g_frameCount;
  return room;
}

void DestroyAppFrameImpl(IAppFrame* frame) {
  if (frame) {
    if (HWND hwnd = frame->GetHwnd(); hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    delete frame;
    --g_frameCount;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IAppFrame* CreateAppFrame(HWND parent, int style) {
  return CreateAppFrameImpl(parent, style);
}

extern "C" __attribute__((visibility("default"))) void DestroyAppFrame(IAppFrame* frame) { DestroyAppFrameImpl(frame); }

// The entry point of a name: "CreateAppFrame" or "DestroyAppFrame", exactly.
extern "C" __attribute__((visibility("default"))) void* GetAppFrameProc(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "CreateAppFrame") == 0) return reinterpret_cast<void*>(&CreateAppFrame);
  if (std::strcmp(name, "DestroyAppFrame") == 0) return reinterpret_cast<void*>(&DestroyAppFrame);
  return nullptr;
}
