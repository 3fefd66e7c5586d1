// The numbered panels of a room and the small interfaces through which the
// room, its logic and the chat panes meet them.
#pragma once

#include <cstdint>
#include <vector>

#include <platform/cstring.h>
#include <platform/window.h>

enum PanelSlot {
  kSlotRoom = 1,
  kSlotVideo0 = 2,
  kSlotVideo1 = 3,
  kSlotVideo2 = 4,
  kSlotLocalPreview = 5,
  kSlotLuckyStrip = 6,
  kSlotHornStrip = 7,
  kSlotToolBar = 8,
  kSlotChatInput = 9,
  kSlotMemberPanel = 10,
  kSlotFontBar = 11,
  kSlotGiftPanel = 12,
  kSlotOptionBar = 13,
  kSlotLuckyPick = 14,
  kSlotFactory = 15,
  kSlotPublicView = 16,
  kSlotSecondaryPane = 17,
  kSlotChatView = 18,
  kSlotBigGift = 19,
  kSlotWebPage = 20,
  kSlotGameHost = 21,
  kSlotBottomBar = 22,
  kSlotReserved = 23,
  kSlotCount = 24,
};

// A pane that takes routed chat lines (public view, secondary pane, chat
// view, the H2 layout's web page). The pane's CWnd also implements this.
class IChatLineTarget {
 public:
  virtual ~IChatLineTarget() = default;
  virtual void AppendChatHtml(const CString& html, int lineType, BOOL hidden) = 0;
};

// A chat panel whose views the layout scrolls to their last line after it
// has placed it (the public view and the secondary pane).
class IScrollsToEnd {
 public:
  virtual ~IScrollsToEnd() = default;
  virtual void ScrollViewsToEnd() = 0;
};

// A panel that adapts its look to the layout; told before its window exists.
class ILayoutKindAware {
 public:
  virtual ~ILayoutKindAware() = default;
  virtual void SetLayoutKind(int kind) = 0;
  virtual int GetLayoutKind() const = 0;
};

// Makes the panel object of a slot (not its window): chat and media parts
// register theirs; a slot without a creator gets a drawn placeholder.
using PanelCreator = CWnd* (*)(int slot, int layoutKind, int roomType);
void RegisterPanelCreator(int slot, PanelCreator creator);
PanelCreator GetPanelCreator(int slot);
// The slots whose panels the room's parts make (each must have a creator
// registered in the running client; the member panel has its own).
const std::vector<int>& PartPanelSlots();

// The name a slot's panel is known by.
const wchar_t* PanelSlotName(int slot);

// The skin's room background colour (behind and between the panels).
COLORREF RoomBackColor();
