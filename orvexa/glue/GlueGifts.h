// The room's gifts joined to the room window: the gift logic's view of the
// room (users, session, panes, timers, settings, the gift panel), the
// outlets where a gift goes beyond its lines, the gift panel of slot 12 and
// the room window messages of the gifts.
#pragma once

#include <memory>

#include "games/WebDialogs.h"
#include "gifts/GiftDialogWnds.h"
#include "gifts/GiftFeature.h"
#include "gifts/NobilityBar.h"
#include "gifts/GiftOutlets.h"
#include "gifts/GiftRoom.h"
#include "gifts/RoomNotices.h"

namespace glue {

struct RoomParts;
class SessionPort;
class ChatPort;

class GiftPort : public gifts::IGiftRoom,
                 public gifts::IGiftOutlets,
                 public gifts::IGiftCatalogueView,
                 public gifts::IGiftDialogRoom {
 public:
  GiftPort(RoomParts& parts, SessionPort& session, ChatPort& chat);
  ~GiftPort() override;
  // The user menu's world gift to a member of the room.
  void OpenWorldGiftDlg(std::int64_t userId);
  gifts::CGroupSendGiftDlg* GroupGiftDlg() { return m_groupDlg.get(); }
  gifts::CMoneyGiftDlg* ChequeDlg() { return m_chequeDlg.get(); }
  games::CLotteryDlg* LotteryDlg() { return m_lotteryDlg.get(); }
  gifts::CToolTextDlg* WorldGiftDlg() { return m_worldDlg.get(); }
  // The gift shows (effects, banner, history) the outlets hand gifts to.
  void SetNotices(gifts::RoomNoticesFeature* notices) { m_notices = notices; }

  gifts::GiftFeature& Feature() { return m_feature; }
  // The panels exist: the gift panel shows the catalogue, which is read;
  // the nobility bar is made and offered by the public view's button.
  void OnPanelsCreated();
  // The room window goes: the nobility bar with it.
  void OnDestroy();
  // "屏蔽道具特效" was switched: the effect player's sound follows.
  void OnEffectSettingChanged();
  // The room closes: the effect player stops (its queued effects dropped).
  void StopEffects();
  gifts::CNobilityToolWnd* NobilityBar() { return m_nobility.get(); }
  // The lobby gave the room its id: the catalogue again, with the room's
  // kind, when the panel is there.
  void OnRoomId();
  // The lobby handed the room the own record: the catalogue follows it.
  void OnOwnUser();
  // After the login answer (its ignore list has been applied).
  void AfterLogin();
  // After a server message the core handled: the own balance may have changed.
  void AfterServerMessage(UINT message);
  // The gifts' room window messages; the resource update reloads and lets
  // the other parts see it too (returns false).
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // gifts::IGiftRoom
  const TUserData* OwnUser() const override;
  std::optional<TUserData> FindUser(std::int64_t id) const override;
  std::vector<TUserData> Members() const override;
  int CountRoomGiftRecipients() const override;
  void AddUser(const TUserData& user) override;
  int LoginRoomId() const override;
  int LobbyRoomId() const override;
  bool LoggedIn() const override;
  std::wstring SiteId() const override;
  std::wstring SessionId() const override;
  std::wstring SkinFolder() const override;
  gifts::GiftSettings Settings() const override;
  std::uint64_t NowMs() const override;
  std::int64_t NowSeconds() const override;
  bool Send(std::uint32_t type, const records::MsgRecord& body, void* cookie) override;
  void SystemLine(const std::wstring& html) override;
  void Announcement(const std::wstring& html) override;
  void ScrollingLine(const std::wstring& html) override;
  void ClosingLine(const std::wstring& html) override;
  void AddChatLine(const std::wstring& html, int lineType) override;
  void GiftPaneLine(const std::wstring& html) override;
  void PublicLine(const std::wstring& html, int lineType) override;
  void BottomLine(const std::wstring& html, int lineType) override;
  void StripLine(const std::wstring& html, int lineType) override;
  void AddSystemMessage(const std::wstring& text) override;
  std::wstring FormatUserLink(const TUserData& user, bool selfForm) override;
  std::wstring ResultCodeText(std::int32_t code) override;
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override;
  void FlashFrame() override;
  bool Confirm(const std::wstring& text, const std::wstring& caption) override;
  void OpenUrl(const std::wstring& url) override;
  std::wstring SiteValue(const std::wstring& key) const override;
  void ShowWorldGiftDlg(int giftId) override;
  void ShowMoneyGiftDlg(const gifts::GiftInfo& gift) override;
  void ShowGroupSendGiftDlg(const gifts::GiftInfo* gift) override;
  void ShowLotteryDlg() override;
  void OpenGame(const gifts::GiftInfo& gift) override;
  void OpenRedPacket() override;
  gifts::IGiftPanelView* Panel() override;

  // gifts::IGiftOutlets: the effect manager, the banner and the history of
  // the gift shows; the flash animation plays through the process's flash
  // player.
  bool EnqueueEffect(int giftId, int effectIndex, const std::wstring& senderName, const std::wstring& receiverName,
                     const std::wstring& quantityText) override;
  void SetEffectsSwitch(bool on) override;
  void RecordHistory(const gifts::PropRecord& notice) override;
  bool AddBigGift(const gifts::BigGiftOffer& gift, bool dropWhenBusy) override;
  int PlayGiftEffect(const gifts::GiftInfo& gift) override;

  // gifts::IGiftCatalogueView: the gift shows read the panel's catalogue.
  std::optional<gifts::GiftFacts> FindGift(int giftId) override;
  bool IsGiftInGroup(int giftId, const std::wstring& group) override;
  std::wstring GiftPicturePath(int giftId) override;
  std::wstring GiftImageUrl(int giftId) override;

  // gifts::IGiftDialogRoom: the dialogs send through the room's sender;
  // the mayors are those the room's notices last named.
  gifts::RoomMayors Mayors() const override;
  void SendGiftFromDialog(std::int64_t recipient, const gifts::GiftInfo& gift, int amount) override;
  void QueueGroupGifts(const std::vector<std::int64_t>& ids, int giftId, std::int64_t total, int count) override;
  void DialogSystemLine(const std::wstring& html) override;

 private:
  void BottomPanes(const std::wstring& html, int lineType);
  void CreateNobilityBar();

  // The gift panel and the nobility bar as the gifts see them: a recipient
  // is chosen or dropped in both, the rest is the panel's.
  class RecipientViews : public gifts::IGiftPanelView {
   public:
    explicit RecipientViews(GiftPort& port) : m_port(port) {}
    std::int64_t GetSelectedRecipient() const override;
    void UpdateRecipient(const TUserData& user, bool add, bool select) override;
    void RefreshCatalogue() override;
    void Repaint() override;

   private:
    gifts::CToolWnd* PanelWnd() const;
    GiftPort& m_port;
  };
  // Creates the world gift dialog when it has no window, fills it and the
  // recipient, shows it; false when the panel or its gifts are missing.
  bool PrepareWorldGiftDlg(const std::wstring& idText, const std::wstring& nickname);
  void ShowNearRoom(CWnd& dialog, int width, int height);

  RoomParts& m_parts;
  SessionPort& m_session;
  ChatPort& m_chat;
  gifts::GiftFeature m_feature;
  gifts::RoomNoticesFeature* m_notices = nullptr;
  std::unique_ptr<gifts::CNobilityToolWnd> m_nobility;
  bool m_nobilitySpecial = false;
  RecipientViews m_views{*this};
  std::unique_ptr<gifts::CGroupSendGiftDlg> m_groupDlg;
  std::unique_ptr<gifts::CMoneyGiftDlg> m_chequeDlg;
  std::unique_ptr<games::CLotteryDlg> m_lotteryDlg;  // the egg page of gift 1
  std::unique_ptr<gifts::CToolTextDlg> m_worldDlg;
};

// The gift panel's creator for slot 12.
void RegisterGiftPanel();

}  // namespace glue
