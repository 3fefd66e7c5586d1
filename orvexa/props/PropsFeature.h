// Stamps, the bag and the room's rank lists as a feature of the room: the
// server messages 314/315 (stamp and clear), 329 (the bag's list), 1036
// (rank lists), the stamp records of members, the "packet" change notice
// and the stamp timer; and the room's decisions for the stamp and bag
// dialogs (checks before opening, the requests they lead to).
//
// What it needs of the room window is the port IPropsRoom; every method is
// pure, so the glue cannot leave one out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PacketMgr.h"
#include "RankPage.h"
#include "StampMgr.h"
#include "room/FeatureRouter.h"
#include "room/RoomCore.h"

namespace props {

inline constexpr unsigned kTimerStampCheck = 45;

class IPropsRoom {
 public:
  virtual ~IPropsRoom() = default;
  virtual room::RoomCore& Core() = 0;
  // The layout number 0..5 (5: the compere room).
  virtual int RoomType() = 0;
  // Lines: the chat view and the public view (type), and system lines
  // (the chat view and the second pane, type 13). Finished HTML.
  virtual void AppendPublic(const std::wstring& html, int lineType) = 0;
  virtual void AppendSystem(const std::wstring& html) = 0;
  // A negative answer: the result's text as a system message and a log line.
  virtual void ReportFailure(std::uint32_t type, int result) = 0;
  virtual int Send(std::uint32_t type, const records::MsgRecord& body) = 0;
  virtual bool HasTransport() = 0;
  virtual std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) = 0;
  // The room's server time in seconds; 0 while unknown.
  virtual std::int64_t ServerTime() = 0;
  virtual std::uint64_t NowMs() = 0;
  // The folder holding "seal/<id>_a.png" as a "file:///" base, and the
  // stamp's picture URL for a speaker line (empty when none).
  virtual std::wstring StampPictureFolder(int stampId) = 0;
  virtual std::wstring StampPictureUrl(int stampId) = 0;

  // Windows.
  virtual void RefreshMemberTabs() = 0;
  virtual void ShowStampDlg(std::int64_t targetId) = 0;
  virtual void ShowCleanStampDlg(int price) = 0;
  // The own coins did not cover a purchase: the room's charge tip.
  virtual void ShowChargeTip() = 0;
  virtual bool BagDialogVisible() = 0;
  virtual void BagRebuildTabs() = 0;
  virtual void BagAddTab(int category) = 0;
  virtual void BagShowCurrentCategory() = 0;
  virtual void ShowPacketSendDlg(const BagItem& item, const std::wstring& name) = 0;
  virtual void OpenPrizePoolDlg() = 0;
  // The rank pop-up's lists and its web refresh; the rank page panel.
  virtual void SetRankItems(const std::vector<IE_RANKLIST>& lists) = 0;
  virtual void RequestRankScores() = 0;
  virtual std::wstring RankHeadImage(int level) = 0;
  virtual std::wstring ResDataFolder() = 0;
  virtual std::wstring SkinFolder() = 0;
  virtual void ShowRankPage(const std::wstring& path) = 0;
};

class PropsFeature final : public room::IRoomFeature {
 public:
  explicit PropsFeature(IPropsRoom& room) : m_room(room) {}

  // room::IRoomFeature
  bool OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) override;
  bool OnTimer(unsigned id) override;
  void ApplyStampInfo(const IE_USER& user) override;
  void RemoveUserStamp(std::int64_t userId) override;
  void OnUserLeft(std::int64_t userId) override;
  void OnChangeNotice(const std::wstring& key, const std::wstring& value, bool live) override;

  // The login answer was handled: the first rank lists, in compere rooms.
  void AfterLogin();

  // ---- The room's stamp and bag operations ----
  // Opens the picker for a target after the room's checks.
  void OpenStampDlg(std::int64_t targetId);
  // 314 for a stamp (or its clear); the send result, -1 when nothing went.
  int SendStampSeal(std::int64_t targetId, const StampInfo* stamp, bool clear);
  // The own user's worn stamp cleared (WM_ROOM_CLEARSTAMP).
  int ClearOwnStamp();
  // The clear confirmation for a stamp id (the own worn one wins).
  void OpenCleanStampDlg(int stampId);
  // Asks the server for the bag (328); false when nothing went.
  bool AskPacket();
  // An item of the bag used (WM_ROOM_USEPACKETITEM).
  void UsePacketItem(int category, const BagItem* item);
  // The use-item dialog's OK: a stamp from the bag for a target.
  bool SendStamp(int stampId, std::int64_t targetId);
  // The system line of an invisible own user.
  void ShowInvisibleTip();
  // The rank pop-up and page (15 s gate, 60 s web refresh).
  void UpdateRankPage();
  // The last page written (tests), empty for none.
  const std::wstring& LastRankPage() const { return m_lastRankPage; }

 private:
  void OnStampSealReq(const MSG_KTV_STAMPSEAL_REQ& req);
  void OnStampSealRes(const MSG_KTV_STAMPSEAL_RES& res);
  void OnAskPacketRes(const MSG_KTV_ASK_PACKET_RES& res);
  void OnRoomRankRes(const MSG_KTV_ROOMRANK_NOTIFY& notice);
  bool IsMayorOrWife(std::int64_t id);
  void SystemLine(const std::wstring& html);
  bool OwnInvisible();

  IPropsRoom& m_room;
  RankGate m_rankGate;
  std::wstring m_lastRankPage;
};

// The picture of the stamp a user wears for speaker lines, empty for none.
std::wstring MakeUserStampImgHtml(std::int64_t userId, const std::wstring& pictureUrl);
// The picture of a site-wide stamp named by a horn's "stampseal" extra.
std::wstring MakeStampSealImgHtml(const std::vector<std::pair<std::wstring, std::wstring>>& pairs,
                                  const std::wstring& folder);

}  // namespace props
