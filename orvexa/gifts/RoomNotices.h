// The room's feature for the gift shows: lucky-gift notices ("luck": the
// lucky strip and the big-win banner line), the display notice ("disp") and
// the gift notices' records in the room's gift history with its dialog, the
// big-gift banner's queue, the gift effect manager's life with the room
// window and its switch, and the room's clock tick (timer 45).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "room/FeatureRouter.h"
#include "room/RoomPorts.h"

#include "BigGiftWnd.h"
#include "GiftHistory.h"

namespace gifts {

class CLuckyRewardWnd;

// The room's gift catalogue as the gift shows read it. The gift panel holds
// the catalogue; whatever holds it answers through this view.
class IGiftCatalogueView {
 public:
  virtual ~IGiftCatalogueView() = default;
  virtual std::optional<GiftFacts> FindGift(int giftId) = 0;
  virtual bool IsGiftInGroup(int giftId, const std::wstring& group) = 0;
  // The gift's picture file in the installation, and its picture address
  // for a line.
  virtual std::wstring GiftPicturePath(int giftId) = 0;
  virtual std::wstring GiftImageUrl(int giftId) = 0;
};

// What the feature needs of its room; every method is the glue's to fill.
class IRoomNoticesPort {
 public:
  virtual ~IRoomNoticesPort() = default;
  // The room's gift catalogue; null while the room has none.
  virtual IGiftCatalogueView* Catalogue() = 0;
  // The signed-in user and the room.
  virtual std::int64_t OwnId() = 0;
  virtual std::wstring OwnIdText() = 0;
  virtual std::int32_t LoginRoomId() = 0;
  virtual std::optional<MemberFacts> FindMember(std::int64_t userId) = 0;
  // The badges before a winner's name: level picture, mayor pictures.
  virtual std::wstring LuckBadges(int sourceLevel, std::int64_t userId) = 0;
  // Room settings: lucky-gift tips off (bLuckyGiftTip), effects off
  // (bToolEffect).
  virtual bool LuckyGiftTipsOff() = 0;
  virtual bool GiftEffectsOff() = 0;
  virtual void FlashFrame() = 0;
  virtual room::IRoomPanes& Panes() = 0;
  // The panels (null while missing).
  virtual CLuckyRewardWnd* LuckyStrip() = 0;
  virtual CBigGiftWnd* Banner() = 0;
  // The layout shows the lucky strip (32 pixels high).
  virtual void ShowLuckyStrip() = 0;
  // The history dialog, run modally over the room with the records.
  virtual void RunHistoryDialog(const std::vector<GiftDetailItem>& records) = 0;
};

// The label-card name of a member for an effect: trimmed and cut to its first
// 10 characters; "天外贵宾" for an unknown member.
std::wstring EffectCardName(const std::optional<std::wstring>& nickname);

class RoomNoticesFeature final : public room::IRoomFeature {
 public:
  explicit RoomNoticesFeature(IRoomNoticesPort& port) : m_port(port) {}

  // room::IRoomFeature
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned id) override;
  void ApplyStampInfo(const IE_USER& user) override;
  void RemoveUserStamp(std::int64_t userId) override;
  void OnUserLeft(std::int64_t userId) override;
  void OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) override;

  // A lucky-gift notice ("luck").
  void OnLuckNotice(const std::wstring& value);
  // The gift notices' records (called for every notice that carries gifts,
  // before its counts are adjusted).
  void RecordGiftHistory(const IE_PROP& prop);
  const GiftHistory& History() const { return m_history; }
  // The history dialog: from the gift panel's button (always) and when the
  // room's frame closes (only with records).
  void OpenGiftHistory();
  void OpenGiftHistoryOnClose();
  // A gift broadcast for the banner; a dropped one gets the busy line.
  bool AddBigGift(const BigGiftItem& item, bool dropWhenBusy);

  // The room window's life and the effects switch.
  void OnRoomCreated(HWND mainWindow);
  void OnRoomDestroyed();
  void AfterLogin();
  void OnEffectSettingChanged();

  // The room's clock tick (timer 45): the stamps' expiry check runs on it
  // with the room's server time once the stamps are there.
  void SetClockTick(std::function<void()> tick) { m_clockTick = std::move(tick); }

 private:
  std::optional<GiftFacts> FindGift(int giftId);
  bool IsGiftInGroup(int giftId, const std::wstring& group);

  IRoomNoticesPort& m_port;
  GiftHistory m_history;
  bool m_counted = false;  // counted in by the effect manager
  std::function<void()> m_clockTick;
};

}  // namespace gifts
