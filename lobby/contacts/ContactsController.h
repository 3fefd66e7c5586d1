// The lobby's contacts: the friend list and the message senders of the
// contact panel, the one-to-one chat windows (one per friend, kept in a map
// from the friend's id), the user card (1398, made once), the contact
// requests (768-778) and the handling of their answers and of the server's
// contact pushes (48).
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <platform/window.h>

#include "ChatContactDlg.h"
#include "ContactWnd.h"
#include "UserInfoDlg.h"
#include "QnComSession/RvComSession.h"
#include "proto/UserData.h"
#include "records/Records.h"

// What the contacts ask of the lobby.
class IContactsHost {
 public:
  virtual ~IContactsHost() = default;
  // Sends on the login session; 0 when sent.
  virtual int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) = 0;
  virtual bool IsLoginConnected() = 0;
  virtual const TUserData& OwnUser() = 0;
  // The window the contact panel lives in (the hall list), and the hand-over
  // of the panel to it (the friends button swaps it with the room tree).
  virtual CWnd* ContactPanelParent() = 0;
  virtual void AttachContactPanel(CWnd* panel) = 0;
  // The friends button blinks while messages wait unseen.
  virtual void StartFriendBlink() = 0;
  // Whether the lobby is out of sight (a room or another frame is shown in
  // its place, or the main frame is minimised): a message that arrives then
  // shows its chat window by itself.
  virtual bool LobbyOutOfSight() = 0;
  // Where the panel's messages go (the lobby window).
  virtual HWND NotifyWindow() = 0;
  // A question with Yes / No (OK / Cancel); true for yes.
  virtual bool Ask(const CString& text) = 0;
  // The session key of the sign-in as 32 hex digits (the user card's own page).
  virtual CString SessionKeyText() = 0;
  // A site address of the sign-in (the user card's "R_userinfo").
  virtual CString SiteValue(const wchar_t* key) = 0;
};

class ContactsController : public ContactLists, private IChatContactHost, private IUserCardHost {
 public:
  explicit ContactsController(IContactsHost& host);
  ~ContactsController() override;

  // --- requests ------------------------------------------------------------------------
  void SendContactAddRequest(std::int64_t targetId, const CString& text) override;
  void SendContactRemoveRequest(std::int64_t friendId);
  // Empties the messages list and asks for the friend list (774).
  void RequestContactList();
  bool SendInstantMessage(std::int64_t receiverId, const CString& message) override;
  bool IsInContactList(std::int64_t userId) override;

  // Each sign-in completion: the panel made (once) and the list asked for.
  void StartContacts();
  // The user signs out to change the account: every chat window and the
  // map of them go, both lists are emptied and the user card goes, so that
  // nothing of her stays for the next user.
  void SignOut();
  // The login session's contact answers and pushes.
  void OnServerMessage(std::unique_ptr<RvComEnvelope> envelope);
  // The panel's messages 1396-1398 and the user-information fetch's 2224
  // and 2225 (true when it was one of them).
  bool OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // --- user information ----------------------------------------------------------------
  // Fetches the user's information page ("M_userinfoByidx") on a thread of
  // its own; the answer comes back as 2224. Action 1 opens the chat window
  // once the record is filled, 0 only refreshes it. False when no fetch
  // started (no address, or one for the user is running).
  bool RequestUserInfo(std::int64_t userId, int action);
  // 2224: the fetched page fills a record of the user (avatar, level,
  // pictures), handed on with 2225.
  void OnUserInfoReady(WPARAM wParam);
  // 2225: the record's information goes into the lists and the user's open
  // chat window; action 1 then opens the chat.
  void OnContactAction(WPARAM wParam, LPARAM action);

  // --- user card -----------------------------------------------------------------------
  // 1398: the card (made on first use) shows the user and comes to the top.
  void ShowUserCard(std::int64_t userId);
  CUserInfoDlg* UserCard() { return m_userCard.get(); }

  // --- chat windows --------------------------------------------------------------------
  CChatContactDlg* GetChatDialog(const MemberInfo& record);
  CChatContactDlg* FindChatDialog(std::int64_t userId);
  bool ShowChatDialog(const MemberInfo& record);
  void CloseChatDialog(std::int64_t userId);

  CContactWnd* Panel() { return m_panel.get(); }
  MemberInfo* FindInList(int list, std::int64_t userId) override;
  // The user's record in the friends list, else in the messages list (this
  // lobby's own lists, also while another registered itself last).
  MemberInfo* FindMember(std::int64_t userId);
  // The clock of received messages (tests set their own).
  void SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }

 private:
  std::int64_t OwnUserId() override { return m_host.OwnUser().userId; }
  // The small picture of the own user's avatar.
  CString OwnPicture() override;
  int OwnLobbyLevel() override { return m_host.OwnUser().lobbyLevelIndex; }
  // The lobby's page of kind 3 for the pseudo room 100: the VIP payment page.
  void OpenVipPage() override;
  // IUserCardHost (OwnUserId is shared with the chat windows).
  CString SessionKeyText() override { return m_host.SessionKeyText(); }
  CString SiteValue(const wchar_t* key) override { return m_host.SiteValue(key); }
  void OnContactList(const MSG_CONTACT_LIST_RES& answer);
  void OnStoredMessages(const MSG_CONTACT_IMLIST_RES& answer);
  void OnPush(const MSG_PUSH_NOTIFY& push);
  void OnContactRequest(std::int64_t fromId, const CString& name);
  // Puts the waiting questions to the user while fewer than the most at once
  // are open; each box runs its own loop, so a request that comes while one
  // is open is asked by the innermost loop that has room.
  void AskWaitingQuestions();
  void OnContactRemoved(std::int64_t userId);
  // A message of a friend: into her window (unread counted while hidden).
  void DeliverMessage(MemberInfo& sender, std::time_t when, const CString& text, bool live);
  void AddContact(const MemberInfo& record, int list);
  void RemoveContact(std::int64_t userId, int list);
  void EnsurePanel();
  // Shows the user's chat window and clears the unread counts.
  void OpenChat(std::int64_t userId);
  // The address is a record one of the lists holds now.
  bool IsListed(const MemberInfo* record);

  IContactsHost& m_host;
  std::unique_ptr<CContactWnd> m_panel;
  std::map<std::int64_t, std::unique_ptr<CChatContactDlg>> m_chats;
  std::unique_ptr<CUserInfoDlg> m_userCard;
  std::function<std::time_t()> m_clock;
  // Requests being asked or agreed to: the sign-in's list of waiting
  // requests and a request's own notice can both carry one. An id leaves
  // when the request is refused, when its asker shows in the friends list,
  // when the pair is undone and at sign-out.
  std::set<std::int64_t> m_askedRequests;
  // The askers whose question box is open now: one box per asker, whatever
  // comes for him meanwhile (his request again, the pair made or undone).
  std::set<std::int64_t> m_openQuestions;
  // Requests waiting for a box, in their order (a flood of askers opens a
  // few boxes at a time, and the next comes as one is answered).
  std::deque<std::pair<std::int64_t, CString>> m_waitingQuestions;
  // Cleared when the controller goes, so that a box answered after it
  // went touches nothing of it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  // Users whose information is being fetched.
  std::set<std::int64_t> m_infoFetches;
};
