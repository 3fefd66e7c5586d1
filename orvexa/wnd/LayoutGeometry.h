// Where each room layout puts its panels: plain functions of the layout
// window's client size and the layout's few switches, so the numbers can be
// checked without windows. The layout windows (LayoutWnd.cpp) only move
// their panels to these rectangles.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "RoomPanels.h"

// A rectangle as the layouts think of it: origin and size.
struct PanelBox {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  bool operator==(const PanelBox&) const = default;
};

// Controls of the layout window itself, placed beside the store's panels.
enum LayoutControl {
  kCtlSplitter = 100,
  kCtlActiveVideo = 104,
  kCtlTabMembers = 110,  // ten-room member tab
  kCtlTabGifts = 111,    // ten-room gift tab
};

struct LayoutInput {
  int width = 0;   // client width W
  int height = 0;  // client height H
  bool fontBar = false;
  bool luckyPick = false;
  int splitterOffset = 0;
  // Picture size of the first video window (vertical layout); 0 x 0 when
  // there is no first video window, which keeps the 266 x 216 cells.
  int videoPictureWidth = 0;
  int videoPictureHeight = 0;
  // Which store slots hold a panel (a layout skips the others).
  std::array<bool, kSlotCount> present{};

  bool Has(int slot) const { return slot > 0 && slot < kSlotCount && present[slot]; }
};

struct LayoutPlacement {
  std::map<int, PanelBox> panels;   // by store slot (and LayoutControl ids)
  std::vector<PanelBox> videos;     // video list entries in order
  std::vector<int> videoCorners;    // ten-room pop-out corners, by entry
  bool tipsOverPublicView = false;  // the tips banner follows the public view
  int splitterMin = 0;              // dragging range of the splitter
  int splitterMax = 0;
  // Left edge of the horizontal layout's video row (its painted frame).
  int videoRowX = 0;

  const PanelBox* Find(int slot) const {
    auto it = panels.find(slot);
    return it == panels.end() ? nullptr : &it->second;
  }
};

// One function per layout, by room style: 0 V, 1 H, 2 T, 3 G, 4 H2, 5 C.
LayoutPlacement ComputeLayoutV(const LayoutInput& in);
LayoutPlacement ComputeLayoutH(const LayoutInput& in);
LayoutPlacement ComputeLayoutT(const LayoutInput& in);
LayoutPlacement ComputeLayoutG(const LayoutInput& in);
LayoutPlacement ComputeLayoutH2(const LayoutInput& in);
LayoutPlacement ComputeLayoutC(const LayoutInput& in);
LayoutPlacement ComputeLayout(int style, const LayoutInput& in);

// The tips banner in screen terms of the public view's window rectangle.
PanelBox TipsBannerBox(const PanelBox& publicViewOnScreen);

// The ten floating-video slots of the room, moved with the first video
// window's picture width x0.
std::array<PanelBox, 10> FloatingVideoSlots(int firstVideoPictureWidth);
// The slot table written when the room window is created (records 1 to 10).
std::array<PanelBox, 10> InitialVideoSlots();

// The room frame dialog's own controls for a client width w and height h.
struct FrameDialogPlacement {
  PanelBox maximizeButton;
  PanelBox minimizeButton;
  int tabRightLimit = 0;
  PanelBox room;
};
FrameDialogPlacement ComputeFrameDialog(int w, int h);
