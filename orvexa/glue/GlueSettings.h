// The room's administration features joined to the room window: the room
// settings feature (257, 282, 283, 292, 293), WM_ROOM_APPLYSETTING and
// WM_ROOM_UPLOADPIC, the owner's back office (command 32828) and the
// auto-reply and welcome editors and the rank pop-up the chat opens.
#pragma once

#include <memory>

#include "admin/AdminRequests.h"
#include "admin/AutoReply.h"
#include "admin/BackOffice.h"
#include "admin/RankPopup.h"
#include "admin/RoomSettings.h"
#include "records/Records.h"

namespace glue {

struct RoomParts;
class PanesPort;
class SessionPort;
class HostPort;
class ChatPort;

class SettingsPort : public admin::ISettingsRoom, public admin::IBackOfficeRoom {
 public:
  SettingsPort(RoomParts& parts, PanesPort& panes, SessionPort& transport, HostPort& poster, ChatPort& chat,
               admin::AdminRequests& requests);
  ~SettingsPort() override;

  room::IRoomFeature& Feature() { return *m_feature; }
  admin::RoomSettingsFeature& Settings() { return *m_feature; }
  // Window messages and commands of administration; true when taken.
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // The back office, made on first opening (null before).
  admin::CRoomAdminDlg* BackOffice() { return m_backOffice.get(); }
  void OpenBackOffice();
  void AppointDeputy(std::int64_t userId);
  // The auto-reply (kAutoReply) or welcome editor, made once and shown.
  void OpenTextEditor(admin::CTextReplyDlg::Kind kind);
  admin::CTextReplyDlg* TextEditor(admin::CTextReplyDlg::Kind kind) { return m_editors[kind].get(); }
  void OnDestroy();
  // The rank pop-up beside the rank button (screen rectangle), for members
  // whose room level is above 2.
  void ShowRankPopup(const RECT& button);
  admin::CRoomRankWnd* RankPopup() { return m_rank.get(); }
  // The room's rich lists for the pop-up's first tab (kept for a pop-up
  // made later), and its refresh of the hosts' scores.
  void SetRankItems(const std::vector<IE_RANKLIST>& lists);
  void RefreshHostRank();

  // admin::ISettingsRoom
  std::wstring UserLink(const TUserData& user, const std::wstring& colour) override;
  void StartAddressLookup(const std::wstring& address, const std::wstring& prefix) override;
  void SettingsChanged() override;
  // admin::IBackOfficeRoom
  room::RoomSettings& Working() override;
  const TUserData* OwnUser() override;
  void PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) override;
  void AddChatLine(const CString& html, int lineType) override;

 private:
  RoomParts& m_parts;
  ChatPort& m_chat;
  admin::AdminRequests& m_requests;  // appointments (the deputy of the back office)
  std::unique_ptr<admin::RoomSettingsFeature> m_feature;
  std::unique_ptr<admin::CRoomAdminDlg> m_backOffice;
  std::unique_ptr<admin::CTextReplyDlg> m_editors[2];
  std::unique_ptr<admin::CRoomRankWnd> m_rank;
  std::vector<admin::RankList> m_rankLists;
};

}  // namespace glue
