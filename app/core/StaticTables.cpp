// Fixed tables of the client, built before the application starts and
// constant afterwards.
#include "core/StaticTables.h"

#include <platform/window.h>

namespace {

const GiftQuantityPreset kGiftQuantityPresets[] = {
    {520, L"(我爱你)"}, {666, L"(吉祥如意)"}, {777, L"(亲亲亲)"},
    {888, L"(发发发)"}, {999, L"(化蝶)"},     {1314, L"(一生一世)"},
};

// The command 32886 stands in two rows; lookups take the first.
const RoomUserMenuItem kRoomUserMenuItems[] = {
    {32867, L"任命为正管", L"取消正管"},   {32868, L"任命为临管", L"取消临管"},
    {32872, L"给他送礼", L"给他送礼"},     {32873, L"跟他聊天", L"跟他聊天"},
    {32874, L"赠言道具", L"赠言道具"},     {32940, L"禁止和我聊天", L"允许和我聊天"},
    {32941, L"抱上一麦", L"抱上一麦"},     {32942, L"抱上二麦", L"抱上二麦"},
    {32943, L"抱上三麦", L"抱上三麦"},     {32946, L"取消主持", L"取消主持"},
    {32886, L"查看用户IP", L"查看用户IP"}, {32869, L"请出房间", L"请出房间"},
    {32871, L"踢出大厅", L"踢出大厅"},     {32870, L"房间拉黑", L"房间拉黑"},
    {32883, L"禁止发言", L"解除禁言"},     {32877, L"观看私麦", L"观看私麦"},
    {32879, L"一对一视频", L"一对一视频"}, {32898, L"抱上私麦", L"抱上私麦"},
    {32947, L"取消私麦", L"取消私麦"},     {32875, L"用户信息", L"用户信息"},
    {32945, L"任命为副室", L"取消副室"},   {32961, L"任命为副代", L"取消副代"},
    {32944, L"插麦到...", L"插麦到..."},   {32886, L"查看用户IP", L"查看用户IP"},
    {32948, L"个人主页", L"个人主页"},     {32959, L"抱上表演麦", L"抱上表演麦"},
    {32960, L"取消表演麦", L"取消表演麦"},
};

// Categories not listed here get an empty name from GetBagCategoryName.
const ItemTypeName kItemTypeNames[] = {
    {99, L"宝箱"},
    {9, L"印章"},
};

}  // namespace

const std::span<const GiftQuantityPreset> GiftQuantityPresets(kGiftQuantityPresets);
const std::span<const RoomUserMenuItem> RoomUserMenuItems(kRoomUserMenuItems);
const std::span<const ItemTypeName> ItemTypeNames(kItemTypeNames);

// Only an exact count matches: 520 gives its caption, 521 gives nullptr.
const wchar_t* FindGiftQuantityCaption(int count) {
  for (const GiftQuantityPreset& preset : kGiftQuantityPresets)
    if (preset.count == count) return preset.caption;
  return nullptr;
}

// Returns a pointer into the static table, valid for the whole run, or nullptr for an unknown
// command.
const RoomUserMenuItem* FindRoomUserMenuItem(int commandId) {
  for (const RoomUserMenuItem& item : kRoomUserMenuItems)
    if (item.commandId == commandId) return &item;
  return nullptr;
}

// Turns command ids into menu entries, keeping their order. The captions point at the static texts
// of the table, so the entries stay usable after `commandIds` is gone.
std::vector<RoomUserMenuEntry> BuildRoomUserMenu(std::span<const int> commandIds, bool userMuted) {
  std::vector<RoomUserMenuEntry> menu;
  for (int id : commandIds) {
    // 0 is handled before the lookup because the table has no such row; it yields an entry without
    // a caption, which readers of the menu must expect.
    if (id == 0) {
      menu.push_back({0, nullptr});
      continue;
    }
    const RoomUserMenuItem* item = FindRoomUserMenuItem(id);
    // An id without a row is dropped, so the menu can be shorter than the list of ids.
    if (!item) continue;
    // Only the mute command switches with the user's state, and both its id and its caption
    // change. Other rows with two different captions, such as 32867, keep the first one here.
    if (id == kRoomMenuMute && userMuted)
      menu.push_back({kRoomMenuUnmute, item->oppositeCaption});
    else
      menu.push_back({id, item->caption});
  }
  return menu;
}

const wchar_t* GetBagCategoryName(int category) {
  for (const ItemTypeName& type : kItemTypeNames)
    if (type.category == category) return type.name;
  // Unlike the two Find functions this never returns null, so the result can be used as text
  // directly.
  return L"";
}

unsigned GetVideoWndClickedMessage() {
  // Registered on the first call and kept. Windows gives the same number to all who register the
  // same text in a session, so the text must match wherever the message is used.
  static const unsigned message = RegisterWindowMessageW(L"MYVIDEO_WND_CLICKED");
  return message;
}
