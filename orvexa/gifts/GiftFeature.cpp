/*
 * Routes the room's server messages, timer ticks and change notices to the gift sender, the
 * notices and the broadcasts, and rereads the catalogue they share when its filter changes. The
 * ignored ids come from a change notice and the own level from the room's user record; both go
 * into a filter built afresh for each read. A handler's true means that the message or timer was
 * taken.
 */
#include "GiftFeature.h"

#include <uiskin/Logger.h>

#include "records/MsgType.h"

namespace gifts {

// Members are constructed in the order the class declares them, so the catalogue exists before the
// sender, the sender before the notices and the notices before the broadcasts. Reordering the
// declarations would hand over objects not yet constructed.
GiftFeature::GiftFeature(IGiftRoom& room, IGiftOutlets& outlets)
    : m_room(room),
      m_outlets(outlets),
      m_sender(room, m_catalog),
      m_notices(room, m_catalog, outlets, m_sender),
      m_broadcasts(room, m_catalog, outlets, m_notices) {}

bool GiftFeature::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  switch (type) {
    case E_MSG_KTV_PROP_REQ:
      // The cast gives null for an absent record or one of another type; the message is then
      // logged and still counts as taken.
      if (const auto* notice = dynamic_cast<const MSG_KTV_PROP_REQ*>(envelope.record.get()))
        m_notices.OnPropNotify(*notice);
      else
        LOGGER_ERROR("gift notice without its record");
      return true;
    case E_MSG_KTV_PROP_RES: {
      const auto* res = dynamic_cast<const MSG_KTV_PROP_RES*>(envelope.record.get());
      m_notices.OnPropRes(res ? res->result : envelope.result, envelope.cookie);
      return true;
    }
    case E_MSG_QUERY_USER_RES: {
      // Stands in for a missing record, so a failed query still reaches the sender with its result
      // and cookie. The sender decides whether the answer was its own.
      static const MSG_QUERY_USER_RES empty;
      const auto* res = dynamic_cast<const MSG_QUERY_USER_RES*>(envelope.record.get());
      return m_sender.OnQueryUserRes(res ? *res : empty, envelope.result, envelope.cookie);
    }
    default:
      return false;
  }
}

bool GiftFeature::OnTimer(unsigned id) {
  if (id == kTimerGiftQueue) {
    m_notices.OnQueueTick();
    return true;
  }
  if (id == kTimerGroupGifts) {
    m_sender.OnGroupGiftTick();
    return true;
  }
  return false;
}

void GiftFeature::ApplyStampInfo(const IE_USER&) {}  // stamps are not gifts
void GiftFeature::RemoveUserStamp(std::int64_t) {}   // stamps are not gifts

void GiftFeature::OnUserLeft(std::int64_t userId) {
  IGiftPanelView* panel = m_room.Panel();
  if (!panel) return;
  TUserData user;
  // Just the id and its text are filled in; the other fields keep their defaults.
  user.userId = userId;
  user.idText = std::to_wstring(userId);
  panel->UpdateRecipient(user, false, false);
}

void GiftFeature::OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) {
  if (key == L"ignore_gift") {
    const int count = SetIgnoredGiftIds(m_ignored, &value);
    // Set for an empty list too: from now on the filter carries the list instead of no list.
    m_ignoredSet = true;
    // Live: a list with ids reloads when the panel is there; replayed by
    // the login answer: any non-empty list reloads.
    if (live ? (count > 0 && m_room.Panel()) : !m_ignored.empty()) ReloadCatalogue();
  } else if (key == L"award") {
    m_broadcasts.OnAwardNotice(value);
  } else if (key == L"mjor") {
    m_broadcasts.OnMajorNotice(value, live);
  } else if (key == L"uown") {
    // The own balance changed: the panel shows the new one.
    if (IGiftPanelView* panel = m_room.Panel()) panel->Repaint();
  }
}

CatalogFilter GiftFeature::CurrentFilter() const {
  CatalogFilter filter;
  filter.hasRoom = true;
  filter.specialRoom = IsSpecialGiftRoom(m_room.LobbyRoomId());
  if (const TUserData* own = m_room.OwnUser()) filter.ownRoomLevel = own->GetRoomLevel();
  // The filter points at m_ignored, so it must not outlive this object.
  if (m_ignoredSet) filter.ignored = &m_ignored;
  return filter;
}

bool GiftFeature::ReloadCatalogue() {
  const CatalogFilter filter = CurrentFilter();
  // Noted before the load, so a failed read counts as well: FollowOwnUser does not try again until
  // the own record changes the answer.
  m_readWithGameGifts = OffersGameGifts(filter);
  if (!m_catalog.LoadFile(FindGiftXml(), filter)) return false;
  if (IGiftPanelView* panel = m_room.Panel()) panel->RefreshCatalogue();
  return true;
}

bool GiftFeature::FollowOwnUser() {
  // Before the first read there is nothing to follow: that read takes the
  // record as it then is.
  if (!m_readWithGameGifts || *m_readWithGameGifts == OffersGameGifts(CurrentFilter())) return false;
  return ReloadCatalogue();
}

void GiftFeature::AfterLogin() { m_outlets.SetEffectsSwitch(!m_room.Settings().toolEffect); }

}  // namespace gifts
