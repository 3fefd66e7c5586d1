/*
 * Computes the shapes and positions of tip windows and decides when a tooltip comes and goes. A
 * mouse move makes a tool pending, Tick turns it into a hover tip once the delay has passed, and a
 * later Tick, move or input takes it down. A notice takes the place of either and is not replaced
 * by moves. There is no timer here, so the caller has to keep calling Tick with the same clock it
 * gives OnMouseMove. Tools are remembered by their index in tools_, so Clear resets those indexes
 * too.
 */
#include "TipLogic.h"

#include <platform/dc.h>

namespace tips {

HRGN MakeBalloonRegion(int width) {
  HRGN box = ::CreateRoundRectRgn(0, 0, width + 1, 36, 10, 10);
  // The base lies at y = 35, inside the box that ends at 36, so the union has no gap. The caller
  // gets the region and has to free it or hand it on.
  const POINT pointer[3] = {{width / 2, 50}, {width / 2 - 5, 35}, {width / 2 + 10, 35}};
  HRGN tip = ::CreatePolygonRgn(pointer, 3, ALTERNATE);
  ::CombineRgn(box, box, tip, RGN_OR);
  ::DeleteObject(tip);
  return box;
}

MyTipFrame MyTipFrameFor(SIZE text, POINT point) {
  MyTipFrame f{};
  f.width = text.cx + 10;
  f.height = text.cy + 10;
  // Puts the pointer's tip on the point. Text of 90 x 20 at (500, 400) gives W = 100, H = 30 and
  // origin (405, 360); MakeMyTipRegion's tip at (95, 40) then falls on (500, 400).
  f.origin = POINT{point.x - f.width + 5, point.y - (f.height + 15) + 5};
  return f;
}

HRGN MakeMyTipRegion(int width, int height) {
  HRGN box = ::CreateRoundRectRgn(0, 0, width, height, 5, 5);
  const POINT pointer[3] = {{width - 5, height - 5}, {width - 5, height + 10}, {width - 20, height - 5}};
  HRGN tip = ::CreatePolygonRgn(pointer, 3, ALTERNATE);
  ::CombineRgn(box, box, tip, RGN_OR);
  ::DeleteObject(tip);
  return box;
}

PpPlacement PlaceBalloon(POINT anchor, SIZE body, const RECT& screen) {
  PpPlacement p{};
  // Vertically: above the anchor when the box and its pointer fit there.
  const int aboveTop = anchor.y - kPpPointerLength - body.cy;
  p.below = aboveTop < screen.top;
  const int top = p.below ? anchor.y + kPpPointerLength : aboveTop;
  // Horizontally: pointer near the left end, else near the right end, else centred.
  int left = anchor.x - kPpPointerInset;
  // With the screen ending at 1000, an anchor at 950 and a body 200 wide, left would be 934 and
  // the box would end at 1134; it flips to 950 + 16 - 200 = 766.
  if (left + body.cx > screen.right) {
    left = anchor.x + kPpPointerInset - body.cx;
    p.pointerRight = true;
    if (left < screen.left) {
      left = anchor.x - body.cx / 2;
      p.pointerRight = false;
      p.centred = true;
    }
  }
  if (left + body.cx > screen.right) left = screen.right - body.cx;
  // Checked last, so a body wider than the screen keeps its left edge visible.
  if (left < screen.left) left = screen.left;
  p.body = RECT{left, top, left + body.cx, top + body.cy};
  return p;
}

namespace {
bool BoxCovers(const RECT& box, POINT point) {
  return point.x >= box.left - kPpPointerClearance && point.x < box.right + kPpPointerClearance &&
         point.y >= box.top - kPpPointerClearance && point.y < box.bottom + kPpPointerClearance;
}
}  // namespace

PpPlacement PlaceBalloonClearOf(POINT anchor, SIZE body, const RECT& screen, POINT pointer) {
  const PpPlacement usual = PlaceBalloon(anchor, body, screen);
  if (!BoxCovers(usual.body, pointer)) return usual;
  // Only the vertical side changes; the horizontal place and the pointer flags stay as chosen.
  PpPlacement other = usual;
  other.below = !usual.below;
  const int top = other.below ? anchor.y + kPpPointerLength : anchor.y - kPpPointerLength - body.cy;
  if (top < screen.top || top + body.cy > screen.bottom) return usual;
  other.body.top = top;
  other.body.bottom = top + body.cy;
  return BoxCovers(other.body, pointer) ? usual : other;
}

// ---- rules --------------------------------------------------------------------------------

void ToolTipRules::AddTool(HWND owner, const CString& text, const RECT* rect, UINT id) {
  // A null rectangle is stored as an empty one, which HitTest takes as the whole window.
  tools_.push_back(Tool{owner, id, rect ? *rect : RECT{0, 0, 0, 0}, text});
}

bool ToolTipRules::SetToolRect(HWND owner, UINT id, const RECT& rect) {
  for (Tool& t : tools_)
    if (t.owner == owner && t.id == id) {
      t.rect = rect;
      return true;
    }
  return false;
}

void ToolTipRules::Clear() {
  tools_.clear();
  TakeDown();
  pending_ = suppressed_ = -1;
}

int ToolTipRules::HitTest(HWND window, POINT client, SIZE clientSize) const {
  for (size_t i = 0; i < tools_.size(); ++i) {
    const Tool& t = tools_[i];
    if (t.owner != window) continue;
    RECT r = t.rect;
    if (r.right <= r.left || r.bottom <= r.top) r = RECT{0, 0, clientSize.cx, clientSize.cy};
    if (client.x >= r.left && client.x < r.right && client.y >= r.top && client.y < r.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

// Leaves pending_ and suppressed_ alone; each caller decides what becomes of them.
void ToolTipRules::TakeDown() {
  shown_ = Shown::None;
  shownTool_ = -1;
  text_.Empty();
}

void ToolTipRules::OnMouseMove(int tool, POINT screen, bool overTip, long long now) {
  if (shown_ == Shown::Notice) return;  // nothing replaces a notice
  if (shown_ == Shown::Hover) {
    const int was = shownTool_;
    TakeDown();
    // Any move takes a hover tip down. Within the same tool or over the tip it stays away; on
    // another tool the code goes on and starts that tool's wait.
    if (overTip || tool == was) {
      suppressed_ = was;  // back only after the pointer has left the tool
      return;
    }
    suppressed_ = -1;
  }
  if (tool < 0) {
    pending_ = suppressed_ = -1;
    return;
  }
  if (tool == suppressed_) return;
  suppressed_ = -1;
  if (tools_[static_cast<size_t>(tool)].text.IsEmpty()) {
    pending_ = -1;
    return;
  }
  pending_ = tool;
  // Every move restarts the wait, so the pointer has to rest: after moves at 0 and 300 the tip
  // comes with the first Tick at 800 or later.
  pendingSince_ = now;
  pendingPoint_ = screen;
}

void ToolTipRules::OnDismissInput() {
  // Only a tip that was up is suppressed. A tool that was still waiting can start again with the
  // next move.
  if (shown_ == Shown::Hover) suppressed_ = shownTool_;
  TakeDown();
  pending_ = -1;
}

void ToolTipRules::OnDeactivate() { OnDismissInput(); }

void ToolTipRules::ShowNotice(POINT screen, const CString& text) {
  TakeDown();
  pending_ = -1;
  shown_ = Shown::Notice;
  text_ = text;
  anchor_ = screen;
}

void ToolTipRules::Hide() {
  if (shown_ == Shown::Hover) suppressed_ = shownTool_;
  TakeDown();
}

bool ToolTipRules::Tick(long long now) {
  // Only hover tips expire: one shown at 800 goes with the first Tick at 5800 or later. A notice
  // stays until another call takes it down.
  if (shown_ == Shown::Hover && now - shownAt_ >= kAutoHide) {
    suppressed_ = shownTool_;
    TakeDown();
    return true;
  }
  if (shown_ == Shown::None && pending_ >= 0 && now - pendingSince_ >= kInitialDelay) {
    shown_ = Shown::Hover;
    shownTool_ = pending_;
    shownAt_ = now;
    text_ = tools_[static_cast<size_t>(pending_)].text;
    anchor_ = pendingPoint_;
    pending_ = -1;
    return true;
  }
  return false;
}

}  // namespace tips
