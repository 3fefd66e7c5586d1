// The room's gifts as one room feature: the catalogue with the room's
// ignored gift ids, sending, the notices and their queue, the broadcasts
// and awards. Takes 274, 275 and the answers 37 of its own user queries,
// timers 41 and 211, and the notices "ignore_gift", "award" and the
// gift broadcasts.
#pragma once

#include <optional>
#include <vector>

#include "GiftBroadcast.h"
#include "GiftCatalog.h"
#include "GiftNotice.h"
#include "GiftSend.h"
#include "room/FeatureRouter.h"

namespace gifts {

class GiftFeature : public room::IRoomFeature {
 public:
  GiftFeature(IGiftRoom& room, IGiftOutlets& outlets);

  // room::IRoomFeature
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned id) override;
  void ApplyStampInfo(const IE_USER& user) override;
  void RemoveUserStamp(std::int64_t userId) override;
  void OnUserLeft(std::int64_t userId) override;
  void OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) override;

  // (Re)reads gift.xml with the room's filters; false when the file could
  // not be loaded (the old catalogue stays).
  bool ReloadCatalogue();
  // The own record arrived or changed (its levels, its role): the catalogue
  // is read again when the record now gives the game group another answer
  // than the one it was last read with. True when it was read again.
  bool FollowOwnUser();
  // After the login answer: the effect player follows the room's setting.
  void AfterLogin();

  GiftCatalog& Catalog() { return m_catalog; }
  GiftSender& Sender() { return m_sender; }
  GiftNotices& Notices() { return m_notices; }
  GiftBroadcasts& Broadcasts() { return m_broadcasts; }
  const std::vector<int>& IgnoredGiftIds() const { return m_ignored; }

 private:
  CatalogFilter CurrentFilter() const;

  IGiftRoom& m_room;
  IGiftOutlets& m_outlets;
  GiftCatalog m_catalog;
  std::vector<int> m_ignored;
  bool m_ignoredSet = false;
  // Whether the last read (tried) offered the game gifts; none before it.
  std::optional<bool> m_readWithGameGifts;
  GiftSender m_sender;
  GiftNotices m_notices;
  GiftBroadcasts m_broadcasts;
};

}  // namespace gifts
