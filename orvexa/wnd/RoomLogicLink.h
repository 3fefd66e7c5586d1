// How the room window and the room's logic (session, dispatch, login, user
// table, timers) meet. The window owns the logic; the logic reaches panes
// and the host through IRoomWindow. A room without registered logic runs
// with a do-nothing logic that logs once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <platform/cstring.h>
#include <platform/window.h>

class UIStore;
struct TUserData;

class IRoomWindow {
 public:
  virtual ~IRoomWindow() = default;
  virtual HWND GetRoomHwnd() = 0;
  virtual UIStore* GetUIStore() = 0;
  // Wraps the line in the room line template and routes it to the panes.
  virtual void AddChatLine(const CString& html, int lineType) = 0;
  // The host's command callback with this room's id.
  virtual void HostCommand(const CString& command, std::intptr_t param) = 0;
  // The room's tab reads the text: the frame dialog's own caption for a room
  // in its own frame, else the host's tab ("ADD_APP_TAB_ITEM" with the text
  // and the room window's handle in place of the room id).
  virtual void SetTabText(const CString& text) = 0;
  virtual int GetRoomId() = 0;
  virtual const TUserData* GetOwnUser() = 0;
  virtual CString GetSessionId() = 0;
  // Lines do not scroll the panes while the room is hidden or minimised.
  virtual BOOL IsRoomHidden() = 0;
};

class IRoomLogic {
 public:
  virtual ~IRoomLogic() = default;
  // Every IAppFrame key, after the window has taken what it keeps itself.
  virtual void SetData(const CString& key, void* value) = 0;
  virtual void Connect() = 0;
  // The layout and its panels exist (from the window's WM_CREATE): the
  // logic hands the panels what they need of it.
  virtual void OnPanelsCreated() {}
  // Messages the window does not handle itself (server envelopes, room
  // messages, the logic's timers). True when handled.
  virtual bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  // The room's frame is about to be destroyed while every window of the
  // room still exists and no window's destruction is under way: what the
  // user sees last of the room runs here, modal loops included.
  virtual void OnFrameClosing() = 0;
  // From WM_DESTROY, before the panels go.
  virtual void OnDestroy() = 0;
  // A chat setting was flipped from the chat settings menu (its command):
  // the panels it concerns follow it.
  virtual void OnRoomSettingChanged(UINT command) = 0;
  // The room window was resized and its floating-video slot rectangles
  // recomputed: the slots in use that the user did not drag go to theirs.
  virtual void OnRoomSized() = 0;
};

using RoomLogicFactory = std::unique_ptr<IRoomLogic> (*)(IRoomWindow& window, int style);
void RegisterRoomLogicFactory(RoomLogicFactory factory);
bool HasRoomLogicFactory();

// The registrations the room module's parts make before its first frame
// (the logic factory, the panel creators of the chat and media panels, the
// member order, the level pictures): the names of those missing, empty when
// all are made. The first frame logs each missing one as an error.
std::vector<std::string> MissingRoomRegistrations();
std::unique_ptr<IRoomLogic> CreateRoomLogic(IRoomWindow& window, int style);

// Called when the last room frame is gone, for the module's process-wide
// managers that other parts of the room own (faces, effects, stamps).
void AddLastFrameHook(void (*hook)());
void RunLastFrameHooks();

// The registered message "MorviaResourceUpdateSucced" (the main frame posts
// it to every frame after a resource update) and what the parts do then
// (the faces' observers refresh).
UINT ResourceUpdateMessage();
void AddResourceUpdateHook(void (*hook)());
void RunResourceUpdateHooks();
