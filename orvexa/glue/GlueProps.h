// Stamps, the bag, the rank page, the bottom bar's exchange: the props
// feature joined to the room window, its dialogs and its panels.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "props/PropsFeature.h"

#include <platform/window.h>

class CStampDlg;
class CCleanStampDlg;
class CPacketDlg;
class CPacketSendDlg;
class COpenBoxDlg;
class CChargeDlg;

namespace glue {

// The point exchange page's answer: the exchange was made when the body
// reads as the number 1 (as atoi reads it).
inline bool ExchangeSucceeded(const std::string& body) { return std::atoi(body.c_str()) == 1; }

struct RoomParts;
class PanesPort;
class ChatPort;
class SessionPort;

// The last room frame went: the stamp manager's catalogue and user stamps
// are cleared and the manager deleted (the next room makes a new one).
void ReleaseStampManager();

class PropsPort final : public props::IPropsRoom {
 public:
  PropsPort(RoomParts& parts, PanesPort& panes, ChatPort& chat, SessionPort& session, int style);
  ~PropsPort() override;

  props::PropsFeature& Feature() { return m_feature; }
  // The room window's messages of stamps, the bag and the exchange, and the
  // chat links that lead to them; true when taken.
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void AfterLogin() { m_feature.AfterLogin(); }
  // The room goes: its dialogs and its rank page file.
  void OnDestroy();

  CStampDlg* StampDialog() const { return m_stampDlg.get(); }
  CCleanStampDlg* CleanStampDialog() const { return m_cleanDlg.get(); }
  CPacketDlg* PacketDialog() const { return m_packetDlg.get(); }
  CPacketSendDlg* PacketSendDialog() const { return m_sendDlg.get(); }
  COpenBoxDlg* PrizePoolDialog() const { return m_boxDlg.get(); }
  CChargeDlg* ChargeDialog() const { return m_chargeDlg.get(); }

  // props::IPropsRoom
  room::RoomCore& Core() override;
  int RoomType() override { return m_style; }
  void AppendPublic(const std::wstring& html, int lineType) override;
  void AppendSystem(const std::wstring& html) override;
  void ReportFailure(std::uint32_t type, int result) override;
  int Send(std::uint32_t type, const records::MsgRecord& body) override;
  bool HasTransport() override;
  std::wstring FormatUserLink(const TUserData& user, const std::wstring& colour) override;
  std::int64_t ServerTime() override;
  std::uint64_t NowMs() override;
  std::wstring StampPictureFolder(int stampId) override;
  std::wstring StampPictureUrl(int stampId) override;
  void RefreshMemberTabs() override;
  void ShowStampDlg(std::int64_t targetId) override;
  void ShowCleanStampDlg(int price) override;
  bool BagDialogVisible() override;
  void BagRebuildTabs() override;
  void BagAddTab(int category) override;
  void BagShowCurrentCategory() override;
  void ShowPacketSendDlg(const props::BagItem& item, const std::wstring& name) override;
  void OpenPrizePoolDlg() override;
  void ShowChargeTip() override;
  void SetRankItems(const std::vector<IE_RANKLIST>& lists) override;
  void RequestRankScores() override;
  std::wstring RankHeadImage(int level) override;
  std::wstring ResDataFolder() override;
  std::wstring SkinFolder() override;
  void ShowRankPage(const std::wstring& path) override;

 private:
  void ShowPacketDlg();
  void SendPacketItem();
  void OpenExchange();
  void SendExchange(const CString& amount);
  void ShowExchangeResult(const std::string& body);
  void ShowGuestPrompt(const CString& text);
  void StampCommand(std::int64_t chosen);
  void ChatLink(int code, const CString& link);
  // Shows a room dialog centred over the room window, or brings a shown one
  // to the front.
  void ShowCentred(CWnd& dialog, int width, int height);

  RoomParts& m_parts;
  PanesPort& m_panes;
  ChatPort& m_chat;
  SessionPort& m_session;
  int m_style;
  props::PropsFeature m_feature;
  std::unique_ptr<CStampDlg> m_stampDlg;
  std::unique_ptr<CCleanStampDlg> m_cleanDlg;
  std::unique_ptr<CPacketDlg> m_packetDlg;
  std::unique_ptr<CPacketSendDlg> m_sendDlg;
  std::unique_ptr<COpenBoxDlg> m_boxDlg;
  std::unique_ptr<CChargeDlg> m_chargeDlg;
  std::vector<IE_RANKLIST> m_rankLists;  // the pop-up's copy
};

}  // namespace glue
