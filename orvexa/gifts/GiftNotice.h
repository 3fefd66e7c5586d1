// Gift notices (274) and answers (275): the lines of a completed send, the
// line to the receiver, the effect announcement, and the paced scrolling
// lines of the gift queue (timer 41) with their closing line.
#pragma once

#include <cstdint>
#include <string>

#include "GiftOutlets.h"
#include "GiftQueue.h"
#include "GiftRoom.h"

namespace gifts {

class GiftCatalog;
class GiftSender;

class GiftNotices {
 public:
  GiftNotices(IGiftRoom& room, const GiftCatalog& catalog, IGiftOutlets& outlets, GiftSender& sender)
      : m_room(room), m_catalog(catalog), m_outlets(outlets), m_sender(sender) {}

  // `cookie`: the one the refused request was sent with.
  void OnPropRes(std::int32_t result, const void* cookie = nullptr);
  void OnPropNotify(const PropRecord& notice);
  void ShowCompletedGiftLines(const PropRecord& msg);
  std::wstring FormatSendLine(const PropRecord& msg, const GiftInfo& gift);
  std::wstring FormatGiftToMeLine(const PropRecord& msg, const GiftInfo& gift);
  std::wstring FormatGiftLine(const PropRecord& msg, const GiftInfo& gift);
  std::wstring FormatNobleGiftLine(const PropRecord& msg, const GiftInfo& gift);
  void QueueGiftLine(std::int64_t source, std::int64_t target, std::int32_t giftId);
  void QueueGiftLinesToAll(std::int64_t source, std::int32_t giftId);
  // One tick of timer 41.
  void OnQueueTick();

  const GiftQueue& Queue() const { return m_queue; }

 private:
  // A member by the low 32 bits of an id, as the notices name them.
  std::optional<TUserData> UserByIntId(std::int64_t id) const;
  std::optional<TUserData> Known(std::int64_t id) const;  // present and visible
  std::wstring Link(const TUserData& user, bool selfForm = false);
  std::wstring PlainName(const std::optional<TUserData>& user) const;
  std::wstring ShellTipSwitch() const;

  IGiftRoom& m_room;
  const GiftCatalog& m_catalog;
  IGiftOutlets& m_outlets;
  GiftSender& m_sender;
  GiftQueue m_queue;
};

// "<id>a.gif", "<id>b.gif" and the catalogue picture as file addresses of
// the installation (empty when missing).
std::wstring GiftAPicture(int giftId);
std::wstring GiftBPicture(int giftId);
std::wstring GiftCataloguePicture(const GiftInfo& gift);
std::wstring WideOf(const std::u16string& text);
// The words a prop carries, as the lines show them: the words prop's own
// coloured run of text (a song request) as it stands, anything else (a
// peer's markup included) as plain text.
std::wstring PropWordsHtml(const std::u16string& words);

}  // namespace gifts
