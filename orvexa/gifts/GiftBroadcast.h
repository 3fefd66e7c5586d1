// Gifts sent elsewhere on the site ("bigavatar" and "checkavatar" of the
// mayor notices) and the lottery's award notice ("award") with its
// turntable page. (A gift's delivery, "disp", is the gift history's.)
#pragma once

#include <cstdint>
#include <string>

#include "GiftOutlets.h"
#include "GiftRoom.h"

namespace gifts {

class GiftCatalog;
class GiftNotices;

// The HTML line of a gift broadcast; empty without the gift.
std::wstring FormatGiftBroadcastLine(bool singlePicture, const std::wstring& prefix, const std::wstring& sender,
                                     const std::wstring& receiver, const std::wstring& trailing,
                                     const std::wstring& quantity, const GiftInfo* gift, std::int64_t time,
                                     std::int32_t count);

class GiftBroadcasts {
 public:
  GiftBroadcasts(IGiftRoom& room, const GiftCatalog& catalog, IGiftOutlets& outlets, GiftNotices& notices)
      : m_room(room), m_catalog(catalog), m_outlets(outlets), m_notices(notices) {}

  // "bigavatar" and "checkavatar" (`live` false when the login replays them).
  void OnMajorNotice(const std::wstring& value, bool live);
  void OnAwardNotice(const std::wstring& value);
  // "?fetchaward=" of the award line.
  void OpenLuckTurntable();

 private:
  void ShowAvatarGift(const GiftInfo& gift, std::int64_t srcId, const std::wstring& srcText, std::int64_t dstId,
                      const std::wstring& dstText, int roomId, const std::wstring& roomName, int count,
                      std::int64_t time, const std::wstring& text, const std::wstring& srcPlat,
                      const std::wstring& dstPlat);

  IGiftRoom& m_room;
  const GiftCatalog& m_catalog;
  IGiftOutlets& m_outlets;
  GiftNotices& m_notices;
};

}  // namespace gifts
