// The geometry of the library's tip windows and the hover/notice rules of
// the HTML tooltip, as plain functions and a plain state object with the
// time handed in, so tests drive them without windows or waiting.
#pragma once

#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

namespace tips {

// ---- balloon tip (CBalloonTipCtrl) -----------------------------------------------
constexpr int kBalloonHeight = 50;
inline int BalloonWidth(int characters) { return characters * 12 + 15; }
// The window's top-left so that the pointer's tip lies on the point.
inline POINT BalloonOrigin(POINT point, int width) { return POINT{point.x - width / 2, point.y - kBalloonHeight}; }
// The balloon's shape: a rounded box (0,0)-(W+1,36) and its pointer down to (W/2, 50).
HRGN MakeBalloonRegion(int width);

// ---- timed tip (CMyTip) -------------------------------------------------------------
struct MyTipFrame {
  int width;   // W = text width + 10
  int height;  // H = text height + 10; the window is W x (H + 15)
  POINT origin;
};
MyTipFrame MyTipFrameFor(SIZE text, POINT point);
HRGN MakeMyTipRegion(int width, int height);

// ---- HTML tooltip balloon (CPPToolTip) ------------------------------------------
constexpr int kPpMargin = 12;
constexpr int kPpCorner = 16;
constexpr int kPpPointerWidth = 12;
constexpr int kPpPointerLength = 16;
constexpr int kPpPointerInset = 16;
constexpr int kPpShadow = 6;

struct PpPlacement {
  RECT body;          // the rounded box, screen coordinates
  bool below;         // the box is under the anchor (no room above)
  bool pointerRight;  // the pointer sits near the box's right end
  bool centred;       // neither end fitted: the box is centred on the anchor
};
// Where a body of the size goes for the anchor within the screen (the whole
// virtual desktop).
PpPlacement PlaceBalloon(POINT anchor, SIZE body, const RECT& screen);
// The same, with the box kept clear of the mouse pointer (by at least
// kPpPointerClearance pixels): a box over the place the user points at
// would hide it and stand in the way of its clicks. When the usual side
// covers the pointer the box goes to the anchor's other side, if it fits
// there and is clear there.
constexpr int kPpPointerClearance = 4;
PpPlacement PlaceBalloonClearOf(POINT anchor, SIZE body, const RECT& screen, POINT pointer);

// ---- HTML tooltip rules ---------------------------------------------------------------
class ToolTipRules {
 public:
  static constexpr long long kInitialDelay = 500;
  static constexpr long long kAutoHide = 5000;

  enum class Shown { None, Hover, Notice };

  struct Tool {
    HWND owner;
    UINT id;
    RECT rect;  // owner client coordinates; empty: the whole window
    CString text;
  };

  void AddTool(HWND owner, const CString& text, const RECT* rect, UINT id);
  // FALSE when the window has no tool with that id.
  bool SetToolRect(HWND owner, UINT id, const RECT& rect);
  void Clear();
  // The first tool of the window holding the client point; -1 when none.
  // clientSize tells what the whole window is for a tool without a rectangle.
  int HitTest(HWND window, POINT client, SIZE clientSize) const;

  // A relayed pointer move: over tool `tool` (-1: none), at the screen
  // point, maybe over the tip window itself.
  void OnMouseMove(int tool, POINT screen, bool overTip, long long now);
  // A relayed press, double click, wheel turn or key press.
  void OnDismissInput();
  void OnDeactivate();
  void ShowNotice(POINT screen, const CString& text);
  // Takes down what is on screen; a pending hover tip keeps waiting.
  void Hide();
  // Lets time pass: shows a hover tip whose delay ran out, hides one that
  // has been up long enough. true when what is shown changed.
  bool Tick(long long now);
  // The waiting hover tip's rest starts again now (nothing of the mouse
  // reaches its tool meanwhile: a pop-up is open over it).
  void HoldPending(long long now) {
    if (pending_ >= 0) pendingSince_ = now;
  }
  // The window of the tool whose tip is waiting; none when none waits.
  HWND pendingOwner() const { return pending_ >= 0 ? tools_[static_cast<size_t>(pending_)].owner : nullptr; }
  int pendingTool() const { return pending_; }
  // The waiting tip does not come (the pointer left its tool unseen).
  void DropPending() { pending_ = -1; }

  Shown shown() const { return shown_; }
  const CString& text() const { return text_; }
  POINT anchor() const { return anchor_; }
  bool pending() const { return pending_ >= 0; }
  const std::vector<Tool>& tools() const { return tools_; }

 private:
  void TakeDown();
  std::vector<Tool> tools_;
  Shown shown_ = Shown::None;
  CString text_;
  POINT anchor_{0, 0};
  int shownTool_ = -1;
  long long shownAt_ = 0;
  int pending_ = -1;
  long long pendingSince_ = 0;
  POINT pendingPoint_{0, 0};
  int suppressed_ = -1;  // the tool whose tip went while the pointer stayed in it
};

}  // namespace tips
