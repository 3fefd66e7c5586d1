// What the room's gift logic needs of its room: the own user and the user
// table, the session, the panes, timers, settings, the message box and the
// gift panel. The room's glue fills every method.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GiftTypes.h"
#include "proto/UserData.h"

namespace gifts {

class GiftCatalog;

// The room settings the gift lines read (room.dat [Room]).
struct GiftSettings {
  bool toolEffect = true;   // 1 = gift effects off
  bool tempNotice = false;  // others' effect announcements off
  bool chatTool = false;    // scrolling gift lines off
  bool twoWindowMode = true;
  bool charmTip = false;
  bool bigGiftTip = false;
};

// The gift panel as the logic sees it.
class IGiftPanelView {
 public:
  virtual ~IGiftPanelView() = default;
  // The selected recipient's id, -1 when none.
  virtual std::int64_t GetSelectedRecipient() const = 0;
  virtual void UpdateRecipient(const TUserData& user, bool add, bool select) = 0;
  // The catalogue changed: tabs and grid again.
  virtual void RefreshCatalogue() = 0;
  virtual void Repaint() = 0;
};

class IGiftRoom {
 public:
  virtual ~IGiftRoom() = default;
  // ---- Users ----
  virtual const TUserData* OwnUser() const = 0;  // null before the lobby's record
  virtual std::optional<TUserData> FindUser(std::int64_t id) const = 0;
  virtual std::vector<TUserData> Members() const = 0;
  virtual int CountRoomGiftRecipients() const = 0;
  virtual void AddUser(const TUserData& user) = 0;
  // ---- Room ----
  virtual int LoginRoomId() const = 0;  // the room id known at login
  virtual int LobbyRoomId() const = 0;  // ROOM_ID
  virtual bool LoggedIn() const = 0;
  virtual std::wstring SiteId() const = 0;
  virtual std::wstring SessionId() const = 0;
  // The skin folder of the configuration, without a closing "/".
  virtual std::wstring SkinFolder() const = 0;
  virtual GiftSettings Settings() const = 0;
  virtual std::uint64_t NowMs() const = 0;      // milliseconds since system start
  virtual std::int64_t NowSeconds() const = 0;  // seconds since 1970
  // ---- Session ----
  // Sends a request on the room's session; false when there is none.
  virtual bool Send(std::uint32_t type, const records::MsgRecord& body, void* cookie) = 0;
  // ---- Panes ----
  virtual void SystemLine(const std::wstring& html) = 0;     // chat view + second pane (13)
  virtual void Announcement(const std::wstring& html) = 0;   // chat view + second or public pane (2)
  virtual void ScrollingLine(const std::wstring& html) = 0;  // chat view + public pane (9)
  virtual void ClosingLine(const std::wstring& html) = 0;    // chat view + second pane (10)
  virtual void AddChatLine(const std::wstring& html, int lineType) = 0;
  virtual void GiftPaneLine(const std::wstring& html) = 0;              // the public view's gift pane
  virtual void PublicLine(const std::wstring& html, int lineType) = 0;  // public delivery
  virtual void BottomLine(const std::wstring& html, int lineType) = 0;  // bottom delivery
  virtual void StripLine(const std::wstring& html, int lineType) = 0;   // the horn strip
  virtual void AddSystemMessage(const std::wstring& text) = 0;
  virtual std::wstring FormatUserLink(const TUserData& user, bool selfForm) = 0;
  virtual std::wstring ResultCodeText(std::int32_t code) = 0;  // empty when unknown
  // ---- Window ----
  virtual void SetTimer(unsigned id, unsigned ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
  virtual void FlashFrame() = 0;
  // The client's OK/Cancel box; true for OK.
  virtual bool Confirm(const std::wstring& text, const std::wstring& caption) = 0;
  // Opens an address with the system's browser.
  virtual void OpenUrl(const std::wstring& url) = 0;
  virtual std::wstring SiteValue(const std::wstring& key) const = 0;
  // ---- Dialogs of the gifts' second part ----
  virtual void ShowWorldGiftDlg(int giftId) = 0;
  virtual void ShowMoneyGiftDlg(const GiftInfo& gift) = 0;
  virtual void ShowGroupSendGiftDlg(const GiftInfo* gift) = 0;
  virtual void ShowLotteryDlg() = 0;
  virtual void OpenGame(const GiftInfo& gift) = 0;
  virtual void OpenRedPacket() = 0;
  // ---- The gift panel (null when the layout has none) ----
  virtual IGiftPanelView* Panel() = 0;
};

}  // namespace gifts
