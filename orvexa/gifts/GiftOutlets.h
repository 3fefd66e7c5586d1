// Where the gift notices hand a gift on beyond the lines: the effect
// player, the big-gift banner, the gift history and the flash animation.
// The room binds it to its real parts; tests record the calls.
#pragma once

#include <cstdint>
#include <string>

#include "GiftTypes.h"

namespace gifts {

// A big gift offered to the banner.
struct BigGiftOffer {
  std::int32_t count = 0;
  std::int64_t price = 0;  // the gift's catalogue value
  std::int64_t senderId = 0;
  std::wstring senderName;
  std::int64_t receiverId = 0;
  std::wstring receiverName;
  std::int64_t time = 0;  // seconds since 1970
  std::wstring unit;
  std::wstring giftName;
  std::wstring text;  // the broadcast's closing text
  std::wstring giftId;
  std::wstring pictures;  // ";"-joined picture names
};

class IGiftOutlets {
 public:
  virtual ~IGiftOutlets() = default;
  // Queues the dynamic effect of a send; false when the count has none.
  virtual bool EnqueueEffect(int giftId, int effectIndex, const std::wstring& senderName,
                             const std::wstring& receiverName, const std::wstring& quantityText) = 0;
  // Turns the effect player on or off (the gift-effect setting).
  virtual void SetEffectsSwitch(bool on) = 0;
  // Records a gift notice in the room's gift history.
  virtual void RecordHistory(const PropRecord& notice) = 0;
  // Offers a big gift to the banner; false when the banner refuses it (a
  // dropped entry: the outlet then adds the busy line).
  virtual bool AddBigGift(const BigGiftOffer& gift, bool dropWhenBusy) = 0;
  // Plays a gift's flash animation and sound; 0 when nothing plays.
  virtual int PlayGiftEffect(const GiftInfo& gift) = 0;
};

}  // namespace gifts
