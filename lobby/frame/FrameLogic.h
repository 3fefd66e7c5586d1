// Plain logic of the main frame: the tab strip's geometry, the exit prompt's
// choices and the registry of open frames. Windows only draw and forward.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <platform/types.h>

#include "IAppFrame.h"

// ---- tab strip -------------------------------------------------------------------------------

inline constexpr int kTabStripStart = 255;  // room for the site's title image
inline constexpr int kTabHeight = 30;
inline constexpr int kTabGap = 10;

struct TabGeometryInput {
  int titleChars = 0;
  bool scrolling = false;
  bool hasWindow = true;
};

struct TabPlace {
  int x = 0;
  int width = 0;  // zero or negative: the tab does not show
};

inline constexpr int kTabMaxWidth = 300;

// The place of every tab, left to right from x 255 with 10 pixels between
// (tabs without a window keep a zero place and take no room). An ordinary
// tab is 15 x (title characters + 8) wide, at most 300; a scrolling notice
// 400 when last, else at most W - x - 250. A tab reaching past the strip's
// width W is cut to W - x (zero or less: it does not show).
std::vector<TabPlace> LayoutTabs(const std::vector<TabGeometryInput>& tabs, int stripWidth);

// ---- the lobby's header ----------------------------------------------------------------------

// The x of the first header button and the gap after each for a client
// width (wider than the site's window width: the wider spacing).
struct HeaderSpacing {
  int firstX;
  int gap;
};
HeaderSpacing LobbyHeaderSpacing(int clientWidth, int siteWindowWidth);

// ---- frame edges ---------------------------------------------------------------------------

// The frameless main frame sizes from its edges: the hit-test value (HTLEFT,
// HTBOTTOMRIGHT...) of a point of the client area of a window of that size,
// HTNOWHERE inside or while maximised (a maximised window is not sized).
inline constexpr int kFrameEdge = 4;
int FrameEdgeHit(int x, int y, int width, int height, bool maximised);

// ---- exit prompt -----------------------------------------------------------------------------

enum class ExitChoice { None, Quit, ChangeUser, ExitRoom };

inline constexpr int kExitResultCancel = 2;
inline constexpr int kExitResultQuit = 0x200;
inline constexpr int kExitResultChangeUser = 0x400;
inline constexpr int kExitResultExitRoom = 0x800;

// Bits are tested in the order quit, change user, exit room.
ExitChoice ExitChoiceOf(int result);

// ---- open frames -----------------------------------------------------------------------------

// FrameMap (window -> frame) and RoomFrameMap (room id -> window). Closing a
// frame destroys it through its own module's entry pair; the window side
// (tabs, shown window) is told through the callbacks.
class FrameRegistry {
 public:
  struct Callbacks {
    std::function<void(HWND)> removeTab;
    // The closed window was the shown one: show the lobby.
    std::function<void()> showLobby;
  };

  explicit FrameRegistry(Callbacks callbacks) : m_callbacks(std::move(callbacks)) {}

  void AddAppFrame(HWND hwnd, IAppFrame* frame);  // an existing key keeps its entry
  void RegisterRoomFrame(int roomId, HWND hwnd);  // first handle of an id wins
  bool IsRoomFrameRegistered(int roomId) const { return m_rooms.count(roomId) != 0; }
  IAppFrame* FindFrameByRoomId(int roomId) const;
  // The frames to close for a style: -2 the shown frame (the lobby shown:
  // the frame of the smallest room id), -1 every room frame, otherwise the
  // first frame in room-id order whose room type equals the style.
  std::vector<HWND> FramesToCloseByType(int style, HWND shown, HWND lobby) const;
  void CloseFramesByType(int style, HWND shown, HWND lobby);
  // Destroys and forgets; tells the tab strip; `shown` is the window shown now.
  void CloseFrame(HWND hwnd, HWND shown);
  void CloseFrameByRoomId(int roomId, HWND shown);
  // Every frame destroyed, both maps emptied (the shown window unchanged).
  void CloseAllFrames();
  // Every room frame, one after the other (Esc, notices).
  void CloseRoomFrames(HWND shown);

  const std::map<HWND, IAppFrame*>& Frames() const { return m_frames; }
  const std::map<int, HWND>& Rooms() const { return m_rooms; }
  HWND RoomWindow(int roomId) const;

 private:
  Callbacks m_callbacks;
  std::map<HWND, IAppFrame*> m_frames;
  std::map<int, HWND> m_rooms;
};
