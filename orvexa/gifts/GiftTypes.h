// The records every part of the room's gifts shares: one gift of the
// catalogue (copied by value wherever it goes), one cell of the gift grid,
// and the gift record of the prop request and notice (274).
#pragma once

#include <cstdint>
#include <string>

#include "records/Records.h"

namespace gifts {

// One gift of the catalogue. Texts longer than the catalogue's fields are
// cut to them on loading (31 characters for group, name and unit, 15 for
// the id, 255 for the tip, 127 for the animation file).
struct GiftInfo {
  std::wstring group;    // the gift's group (its tab)
  int groupIndex = 0;    // kept by the nobility bar only
  std::wstring name;     // shown in lines, tips and the history
  std::wstring picture;  // "<id>.gif"
  std::wstring unit;     // shown after counts
  std::wstring tip;
  std::wstring id;     // decimal text; lookups use its number
  std::wstring words;  // carried with the gift in a send; empty in the catalogue
  std::wstring flashFile;
  int flashWidth = 0;
  int kind = 0;  // 5 words/shell, 6 and 7 noble, 8 and 9 to everybody
  int playCount = 0;
  int flashHeight = 0;
  int value = 0;  // price of one gift: shells for kind 5, coins otherwise
  int score = 0;  // change of the receiver's shell points per gift
  int denySendSelf = 0;
  int count = 0;  // how many to send; set just before a send
  int groupSend = 0;
  int sendFlag = 0;
  int areaType = 0;  // 0 every room, 1 ordinary rooms, 2 special rooms

  int NumericId() const;
  // Group "贵族" or kinds 6 and 7.
  bool IsNoble() const;
};

// Special gift ids.
inline constexpr int kGiftCheque = 411;
inline constexpr int kGiftEggPrize = 1721;
inline constexpr int kGiftFireworksSet = 8888;
inline constexpr int kGiftLottery = 1;
inline constexpr int kGiftGroupDialog = 999999;
inline constexpr int kGiftRedPacket = 7014;
inline constexpr int kGiftWords = 301;
// The egg-smashing system sender.
inline constexpr std::int64_t kEggSender = 81;

// One cell of the gift grid: the gift and the installation's pictures of it
// (empty when the installation has none).
struct GiftItem {
  GiftInfo info;
  std::wstring pngPath;  // "<id>.png", drawn at its own size
  std::wstring bmpPath;  // "<id>.bmp", white transparent
};

// The gift record of request and notice 274 and of the room's gift queue.
using PropRecord = MSG_KTV_PROP_REQ;

}  // namespace gifts
