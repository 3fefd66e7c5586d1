// Fixed tables of the client: gift quantity presets, the room's user
// context-menu commands and the bag's item categories.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

struct GiftQuantityPreset {
  int count;
  const wchar_t* caption;
};

struct RoomUserMenuItem {
  int commandId;
  const wchar_t* caption;
  const wchar_t* oppositeCaption;  // caption of the other state (unmute, dismiss...)
};

struct ItemTypeName {
  int category;
  const wchar_t* name;
};

extern const std::span<const GiftQuantityPreset> GiftQuantityPresets;
extern const std::span<const RoomUserMenuItem> RoomUserMenuItems;
extern const std::span<const ItemTypeName> ItemTypeNames;

// Menu command that mutes a user, and the one shown in its place when the
// chosen user is already muted.
inline constexpr int kRoomMenuMute = 32883;
inline constexpr int kRoomMenuUnmute = 32884;

// The caption of the preset with that count; null when the count is no preset.
const wchar_t* FindGiftQuantityCaption(int count);

// The first row with that command id; null when there is none.
const RoomUserMenuItem* FindRoomUserMenuItem(int commandId);

// One entry of a built user menu: id 0 with a null caption is a separator.
struct RoomUserMenuEntry {
  int commandId;
  const wchar_t* caption;
};

// Builds the room's user menu from a list of command ids: 0 adds a separator,
// any other id the caption of its first row (ids without a row are skipped).
// The mute command turns into the unmute command for a muted user.
std::vector<RoomUserMenuEntry> BuildRoomUserMenu(std::span<const int> commandIds, bool userMuted);

// Name of a bag item category; empty for a category the table lacks.
const wchar_t* GetBagCategoryName(int category);

// The registered window message the user's own video window posts to its
// parent, both parameters 0, when it is clicked ("MYVIDEO_WND_CLICKED").
unsigned GetVideoWndClickedMessage();
