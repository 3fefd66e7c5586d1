/*
 * Keeps the lobby's friend and message lists in step with the login server and runs the chat
 * windows, the friend questions and the user card. Requests leave through the host; answers and
 * pushes come back through OnServerMessage, while the panel's and the fetch's window messages
 * enter through OnWindowMessage. StartContacts must come first, since the panel holds the records
 * that most methods look up. A list answer fills the friends and then asks for the stored
 * messages, whose senders must already be listed. Fetched user information takes two posted steps,
 * OnUserInfoReady and then OnContactAction, before it reaches the records and opens a chat.
 */
#include "ContactsController.h"

#include <platform/unicode.h>

#include "lobby/LoginStart.h"
#include "lobby/LobbyRouter.h"
#include "members/MemberBmpMgr.h"
#include "uiskin/Logger.h"
#include "util/HttpFetch.h"

namespace {

// OnPush drops a notice whose values0[0] is anything else; the second value then picks the case.
constexpr std::uint32_t kContactNoticeKind = 512;
// Pushed when the other user answered a request: the friend list changed.
constexpr std::uint32_t kNoticeListChanged = E_MSG_CONTACT_LIST_RES;
// Question boxes of friend requests open at once; more askers wait their turn.
constexpr std::size_t kMostOpenQuestions = 3;

// Both conversions pass through a zero-terminated string, so text behind an embedded zero
// character is cut off.
CString Wide(const std::u16string& text) { return CString(platform::FromU16(text).c_str()); }
std::u16string U16(const CString& text) { return platform::ToU16(std::wstring(text.GetString())); }

// The id comes in two halves, low in values0[2] and high in values0[3]: 5 and 1 give 4294967301.
// The halves are widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::int64_t PushUserId(const MSG_PUSH_NOTIFY& push) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(push.values0[2]) |
                                   (static_cast<std::uint64_t>(push.values0[3]) << 32));
}

// Makes a record with no pictures or level, because the list answer is used for the id and name
// alone. The rest arrives through RequestUserInfo and FillContactPictures.
MemberInfo NewContactRecord(std::int64_t id, const CString& name) {
  MemberInfo r;
  r.memberKind = 0;
  r.idText = ContactIdText(id);
  r.nickname = name;
  r.userId = id;
  return r;
}

// The pictures of a fetched user from the member icon cache: the small
// avatar of the avatar index, the level's pictures and tip, the special
// picture of the level.
void FillContactPictures(MemberInfo& m) {
  CMemberBmpMgr* icons = CMemberBmpMgr::Instance();
  // Without the icon cache the record keeps what the parsed answer gave it, and memberKind is not
  // derived either.
  if (!icons) return;
  m.memberKind = GetLevelIndex(m.levelCode);
  if (const MemberAvatar* avatar = icons->FindAvatar(m.avatarIndex)) m.avatarImage = avatar->smallPicture;
  // A level code of 0 or less is not looked up, so such a user keeps his level pictures and tips
  // as they were.
  if (const HeadInfo* head = m.levelCode > 0 ? icons->GetHeadByLevel(m.levelCode) : nullptr) {
    // The lobby's own level picture wins; a level that has none falls back to the general one.
    m.levelImage = head->lobbyLevelPicture.IsEmpty() ? head->picture : head->lobbyLevelPicture;
    m.levelAnimation = head->gif;
    m.tip1 = head->tip;
    m.specialAnimation = head->special;
    m.specialTip = head->specialTip;
  }
}

}  // namespace

// Registers this object as the contact lists and as the sender of friend requests. The lambda
// holds a bare this, so the destructor has to withdraw both registrations.
ContactsController::ContactsController(IContactsHost& host) : m_host(host), m_clock([] { return std::time(nullptr); }) {
  SetContactLists(this);
  SetContactRequestSender([this](std::int64_t id, const CString& text) { SendContactAddRequest(id, text); });
}

ContactsController::~ContactsController() {
  // Goes first: AskWaitingQuestions watches this pointer across its question box, and finding it
  // expired is what keeps it from touching members of a destroyed controller.
  m_alive.reset();
  SetContactLists(nullptr);
  SetContactRequestSender(nullptr);
  // The windows are destroyed while their dialog objects still exist, so that messages sent during
  // destruction reach the complete derived class.
  for (auto& [id, dlg] : m_chats)
    if (dlg->GetSafeHwnd()) dlg->DestroyWindow();
  m_chats.clear();
  m_userCard.reset();
  if (m_panel && m_panel->GetSafeHwnd()) m_panel->DestroyWindow();
}

// ---- requests --------------------------------------------------------------------------

void ContactsController::SendContactAddRequest(std::int64_t targetId, const CString& text) {
  // Without a login connection the request is dropped silently, not queued. AskWaitingQuestions
  // also comes here with an empty text to agree to somebody else's request.
  if (!m_host.IsLoginConnected()) return;
  MSG_CONTACT_ADD_REQ req;
  req.ownId = m_host.OwnUser().userId;
  req.nickname = U16(CString(m_host.OwnUser().nickname));
  req.targetId = targetId;
  req.message = U16(text);
  m_host.SendLoginRequest(E_MSG_CONTACT_ADD_REQ, &req, reinterpret_cast<void*>(std::uintptr_t{111}));
}

void ContactsController::SendContactRemoveRequest(std::int64_t friendId) {
  if (!m_host.IsLoginConnected()) return;
  MSG_CONTACT_REMOVE_REQ req;
  req.ownId = m_host.OwnUser().userId;
  req.contactId = friendId;
  // The answer's cookie names the contact to drop: the id's low 32 bits.
  const auto cookie = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(friendId));
  m_host.SendLoginRequest(E_MSG_CONTACT_REMOVE_REQ, &req, reinterpret_cast<void*>(cookie));
}

void ContactsController::RequestContactList() {
  // Empties the messages tab at once but leaves the friends in place until the answer comes,
  // because OnContactList still reads their unread counts. The panel may exist without a window,
  // hence the check before painting.
  if (m_panel) {
    m_panel->ClearMembers(2);
    if (m_panel->GetSafeHwnd()) m_panel->Invalidate(FALSE);
  }
  if (!m_host.IsLoginConnected()) return;
  MSG_CONTACT_LIST_REQ req;
  m_host.SendLoginRequest(E_MSG_CONTACT_LIST_REQ, &req, nullptr);
}

bool ContactsController::SendInstantMessage(std::int64_t receiverId, const CString& message) {
  const std::int64_t own = m_host.OwnUser().userId;
  // Refuses a missing connection, receiver 0, the user himself and an empty text. True means no
  // more than that the request was handed over (the call returned 0); a refusal by the server
  // comes later as an answer and is merely logged.
  if (!m_host.IsLoginConnected() || receiverId == 0 || receiverId == own || message.IsEmpty()) return false;
  MSG_CONTACT_IMADD_REQ req;
  req.senderId = own;
  req.receiverId = receiverId;
  req.message = U16(message);
  return m_host.SendLoginRequest(E_MSG_CONTACT_IMADD_REQ, &req, nullptr) == 0;
}

bool ContactsController::IsInContactList(std::int64_t userId) {
  return m_panel && (FindInList(1, userId) || FindInList(2, userId));
}

bool ContactsController::IsListed(const MemberInfo* record) {
  // The pointer is compared with the rows' addresses and never read, so a stale address from a
  // late message can be passed in. A match says that some row is at that address now, so callers
  // read the id from the record afterwards.
  if (!record || !m_panel) return false;
  for (int list : {1, 2}) {
    ContactRecords& records = m_panel->Page(list).Records();
    for (int row = 0; row < records.Count(); ++row)
      if (records.AtRow(row) == record) return true;
  }
  return false;
}

MemberInfo* ContactsController::FindMember(std::int64_t userId) {
  // A user can be in both lists; his friend record is preferred, and so DeliverMessage counts
  // unread messages there.
  if (MemberInfo* r = FindInList(1, userId)) return r;
  return FindInList(2, userId);
}

MemberInfo* ContactsController::FindInList(int list, std::int64_t userId) {
  return m_panel ? m_panel->Page(list).FindById(userId) : nullptr;
}

void ContactsController::EnsurePanel() {
  // Made once and kept, also across SignOut, which just empties it. If the host gives no parent,
  // the panel stays without a window and still serves as the store of the records.
  if (m_panel) return;
  m_panel = std::make_unique<CContactWnd>();
  m_panel->SetNotify(m_host.NotifyWindow());
  if (CWnd* parent = m_host.ContactPanelParent())
    m_panel->Create(nullptr, L"", WS_CHILD | WS_CLIPCHILDREN, CRect(0, 0, 0, 0), parent, 3004);
  m_host.AttachContactPanel(m_panel.get());
}

void ContactsController::StartContacts() {
  // The panel must be there before the request, since OnContactList adds friends through it and
  // would otherwise lose them.
  EnsurePanel();
  RequestContactList();
}

void ContactsController::SignOut() {
  const int windows = static_cast<int>(m_chats.size());
  for (auto& [id, dlg] : m_chats)
    if (dlg->GetSafeHwnd()) dlg->DestroyWindow();
  m_chats.clear();
  if (m_userCard && m_userCard->GetSafeHwnd()) m_userCard->DestroyWindow();
  m_userCard.reset();
  if (m_panel) {
    m_panel->ClearMembers(1);
    m_panel->ClearMembers(2);
    if (m_panel->GetSafeHwnd()) m_panel->Invalidate(FALSE);
  }
  // Waiting questions go with the sign-out, but m_openQuestions is left as it is: each open box
  // takes its own entry out when it returns, and until then the entry prevents a second box for
  // the same asker.
  m_askedRequests.clear();
  m_waitingQuestions.clear();
  LOGGER_INFO("contacts: signed out; %d chat windows closed, the friend and message lists emptied", windows);
}

void ContactsController::AddContact(const MemberInfo& record, int list) {
  if (m_panel) m_panel->AddMember(record, list);
  // An open window follows the list's record (name, pictures).
  if (list == 1)
    if (CChatContactDlg* dlg = FindChatDialog(record.userId)) dlg->SetFriend(record);
}

void ContactsController::RemoveContact(std::int64_t userId, int list) {
  if (m_panel) m_panel->RemoveMember(userId, list);
}

// ---- answers ---------------------------------------------------------------------------

void ContactsController::OnServerMessage(std::unique_ptr<RvComEnvelope> e) {
  // The envelope is owned here and released on return, so handlers must copy whatever they keep
  // from its record.
  if (!e || e->IsEvent()) return;
  // Negative results are failures and are logged; zero and positive ones count as success. It
  // returns true on failure, which is why the cases below negate it.
  auto failed = [&](const char* name, std::int32_t result) {
    if (result >= 0) return false;
    LOGGER_ERROR("%s::MSG_TYPE failed,code=%d", name, result);
    return true;
  };
  switch (e->type) {
    case E_MSG_PUSH_NOTIFY:
      if (const auto* r = e->Record<MSG_PUSH_NOTIFY>()) OnPush(*r);
      return;
    case E_MSG_CONTACT_ADD_RES:
      if (const auto* r = e->Record<MSG_CONTACT_ADD_RES>()) failed("MSG_CONTACT_ADD_RES", r->result);
      return;
    case E_MSG_CONTACT_ADDLIST_RES:
      // Requests that came in while the user was away take the same path as live notices, so
      // OnContactRequest can weed out those delivered both ways.
      if (const auto* r = e->Record<MSG_CONTACT_ADDLIST_RES>(); r && !failed("MSG_CONTACT_ADDLIST_RES", r->result)) {
        for (const auto& group : r->requests)
          for (const IE_CONTACTREQ& entry : group)
            if (entry.val8) OnContactRequest(entry.userId, Wide(entry.text24));
      }
      return;
    case E_MSG_CONTACT_REMOVE_RES:
      if (const auto* r = e->Record<MSG_CONTACT_REMOVE_RES>(); r && !failed("MSG_CONTACT_REMOVE_RES", r->result)) {
        // Undoes the cookie made in SendContactRemoveRequest. The step through a signed 32-bit
        // value restores the sign: -5 travels as 4294967291 and comes back as -5.
        const auto id =
            static_cast<std::int64_t>(static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(e->cookie)));
        OnContactRemoved(id);
      }
      return;
    case E_MSG_CONTACT_LIST_RES:
      if (const auto* r = e->Record<MSG_CONTACT_LIST_RES>(); r && !failed("MSG_CONTACT_LIST_RES", r->result))
        OnContactList(*r);
      return;
    case E_MSG_CONTACT_IMLIST_RES:
      if (const auto* r = e->Record<MSG_CONTACT_IMLIST_RES>(); r && !failed("MSG_CONTACT_IMLIST_RES", r->result))
        OnStoredMessages(*r);
      return;
    case E_MSG_CONTACT_IMADD_RES:
      if (const auto* r = e->Record<MSG_CONTACT_IMADD_RES>()) failed("MSG_CONTACT_IMADD_RES", r->result);
      return;
    default:
      return;  // 778 reaching the lobby: released
  }
}

void ContactsController::OnContactList(const MSG_CONTACT_LIST_RES& answer) {
  if (answer.contacts.empty()) return;
  // A refreshed list keeps the counts of messages not yet read.
  std::map<std::int64_t, int> unread;
  // The counts are copied out before ClearMembers drops the records. A friend with 3 unread
  // messages is rebuilt below with 3 instead of 0. Addresses of the old records must not be used
  // after the clearing.
  if (m_panel) {
    ContactRecords& friends = m_panel->Page(1).Records();
    for (int row = 0; row < friends.Count(); ++row)
      if (const MemberInfo* r = friends.AtRow(row); r && r->unreadCount > 0) unread[r->userId] = r->unreadCount;
    m_panel->ClearMembers(1);
  }
  for (const auto& group : answer.contacts)
    for (const IE_CONTACT& entry : group) {
      // An agreed request's asker is a friend now: the list keeps out a
      // second question while he is one, and a request after the pair is
      // undone is a new one.
      m_askedRequests.erase(entry.userId);
      // The new record has no pictures yet; a later WM_CONTACT_OPEN for it starts the fetch when
      // NeedsUserInfo says so.
      MemberInfo record = NewContactRecord(entry.userId, Wide(entry.text8));
      if (const auto it = unread.find(entry.userId); it != unread.end()) record.unreadCount = it->second;
      AddContact(record, 1);
    }
  // Asked for after the friends are in the list, because OnStoredMessages skips a sender it cannot
  // find.
  if (!m_host.IsLoginConnected()) return;
  MSG_CONTACT_IMLIST_REQ req;
  req.ownId = m_host.OwnUser().userId;
  m_host.SendLoginRequest(E_MSG_CONTACT_IMLIST_REQ, &req, nullptr);
}

void ContactsController::OnStoredMessages(const MSG_CONTACT_IMLIST_RES& answer) {
  for (const auto& group : answer.messages)
    for (const MSG_CONTACT_IMADD_REQ& m : group) {
      // Looked up anew for each message, so no record pointer is carried from one delivery to the
      // next.
      MemberInfo* sender = FindMember(m.senderId);
      if (!sender) continue;  // not a contact: skipped, the others still shown
      // The time shown is that of the delivery here, as the clock is read now. Not being live, the
      // message raises the unread count but brings up no window, starts no blinking and does not
      // add the sender to the messages tab.
      DeliverMessage(*sender, m_clock(), Wide(m.message), false);
    }
}

void ContactsController::DeliverMessage(MemberInfo& sender, std::time_t when, const CString& text, bool live) {
  // The window is made even if it stays unshown, because the dialog is what stores the text until
  // the chat is opened. If it cannot be made, the message is dropped without being counted.
  CChatContactDlg* dlg = GetChatDialog(sender);
  if (!dlg) return;
  bool visible = dlg->GetSafeHwnd() && dlg->IsWindowVisible();
  if (live && !visible && m_host.LobbyOutOfSight() && dlg->GetSafeHwnd()) {
    // Nobody would see the list's count: the window comes up over the room
    // (without taking the keys from it) and asks for attention.
    dlg->ShowWindow(SW_SHOWNOACTIVATE);
    ::FlashWindow(dlg->GetSafeHwnd(), TRUE);
    visible = true;
  } else if (live && visible) {
    ::FlashWindow(dlg->GetSafeHwnd(), TRUE);
  } else if (!visible) {
    // Counted just when the window is not visible. For example, a sender with 2 unread messages
    // whose chat is hidden while the lobby is in sight goes to 3, and the friend tab blinks if the
    // message is live; the copy added to the messages tab below carries the 3 too.
    ++sender.unreadCount;
    if (live) m_host.StartFriendBlink();
  }
  // Must come before AddContact, after which the sender reference may no longer point at his
  // record.
  dlg->AppendMessage(when, sender.userId, text);
  if (live) {
    const MemberInfo copy = sender;  // the add may move the record
    AddContact(copy, 2);
  }
  if (m_panel && m_panel->GetSafeHwnd()) m_panel->Invalidate(FALSE);
}

void ContactsController::OnPush(const MSG_PUSH_NOTIFY& push) {
  if (push.values0[0] != kContactNoticeKind) return;
  const std::int64_t userId = PushUserId(push);
  switch (push.values0[1]) {
    case E_MSG_CONTACT_IMADD_REQ:
      for (const MsgParam& p : push.params) {
        if (p.name != u"text") continue;
        // Found again for every text parameter, since the delivery before it may have moved the
        // records.
        MemberInfo* sender = FindMember(userId);
        if (!sender) return;  // not a contact: dropped
        DeliverMessage(*sender, m_clock(), Wide(p.value), true);
      }
      return;
    case E_MSG_CONTACT_ADD_REQ:
      for (const MsgParam& p : push.params)
        if (p.name == u"contact") OnContactRequest(userId, Wide(p.value));
      return;
    case E_MSG_CONTACT_REMOVE_REQ:
      OnContactRemoved(userId);
      return;
    case kNoticeListChanged:
      // The notice carries no new entries that are used here; the whole list is fetched again.
      RequestContactList();
      return;
    default:
      return;
  }
}

void ContactsController::OnContactRequest(std::int64_t fromId, const CString& name) {
  // One question per request, also when it comes twice (the sign-in's list
  // and the request's notice), and never a second box for an asker whose
  // box is open, whatever came for him meanwhile.
  if (m_askedRequests.count(fromId) || m_openQuestions.count(fromId) || IsInContactList(fromId)) return;
  // Marked before the question is queued, because AskWaitingQuestions skips a queued asker who is
  // not marked.
  m_askedRequests.insert(fromId);
  m_waitingQuestions.emplace_back(fromId, name);
  LOGGER_INFO("contacts: the friend request of %lld is to be asked (%d questions open, %d waiting)",
              static_cast<long long>(fromId), static_cast<int>(m_openQuestions.size()),
              static_cast<int>(m_waitingQuestions.size()));
  AskWaitingQuestions();
}

void ContactsController::AskWaitingQuestions() {
  const std::weak_ptr<bool> alive = m_alive;
  // Messages can arrive while Ask waits, so this method can be entered again from inside its own
  // loop; the limit bounds that nesting. With three boxes open a fourth asker stays queued until
  // one closes, and the loop that owned that box takes him next.
  while (!m_waitingQuestions.empty() && m_openQuestions.size() < kMostOpenQuestions) {
    // The entry is copied, not referenced, so it outlives the pop and any change to the queue
    // during Ask.
    const auto [fromId, name] = m_waitingQuestions.front();
    m_waitingQuestions.pop_front();
    // Signed out, or a friend by now: nothing to ask.
    if (!m_askedRequests.count(fromId) || IsInContactList(fromId) || m_openQuestions.count(fromId)) continue;
    m_openQuestions.insert(fromId);
    CString text;
    text.Format(L"%s(%d) 请求加您为好友，是否同意？", name.GetString(), static_cast<int>(fromId));
    const bool agreed = m_host.Ask(text);
    if (alive.expired()) return;  // the lobby went while the box was open
    m_openQuestions.erase(fromId);
    // Agreeing is a request of one's own to the asker (the pair is made);
    // refusing removes the request, and a later one is asked again.
    if (agreed) {
      // The asker stays in m_askedRequests here; OnContactList takes him out once he arrives as a
      // friend, or OnContactRemoved if the pair is undone.
      SendContactAddRequest(fromId, CString());
    } else {
      m_askedRequests.erase(fromId);
      SendContactRemoveRequest(fromId);
    }
  }
}

void ContactsController::OnContactRemoved(std::int64_t userId) {
  // No longer friends (either side removed the other): his next request is
  // asked again.
  m_askedRequests.erase(userId);
  // Dropped from both tabs and his chat window closed, whichever side ended it. This runs on the
  // server's answer or notice, not when the user confirms the removal.
  RemoveContact(userId, 1);
  RemoveContact(userId, 2);
  CloseChatDialog(userId);
}

// ---- window messages -------------------------------------------------------------------

bool ContactsController::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CONTACT_OPEN: {
      auto* record = reinterpret_cast<MemberInfo*>(wParam);
      // Only a record the lists still hold (the post may be late).
      if (!IsListed(record)) return true;
      const std::int64_t id = record->userId;
      // A record without its pictures is filled first; the chat opens when
      // the information came (or at once when it cannot be fetched).
      const bool fetching = NeedsUserInfo(*record) && RequestUserInfo(id, lParam == 1 ? 1 : 0);
      if (lParam == 1 && !fetching) OpenChat(id);
      return true;
    }
    case lobbymsg::WM_LOBBY_USERINFOREADY:
      OnUserInfoReady(wParam);
      return true;
    case lobbymsg::WM_LOBBY_CONTACTACTION:
      OnContactAction(wParam, lParam);
      return true;
    case WM_CONTACT_DELETE: {
      auto* record = reinterpret_cast<MemberInfo*>(wParam);
      if (!IsListed(record)) return true;
      // The id and the question's text are taken before Ask, because the lists can change while
      // the box is open. The row itself stays until the server confirms.
      const std::int64_t id = record->userId;
      CString text;
      text.Format(L"您确定要删除好友 %s(%d) 吗?", record->nickname.GetString(), static_cast<int>(id));
      if (m_host.Ask(text)) SendContactRemoveRequest(id);
      return true;
    }
    case WM_CONTACT_INFO:
      // Here wParam is the id itself, not a record's address, so no check against the lists is
      // needed.
      ShowUserCard(static_cast<std::int64_t>(wParam));
      return true;
    default:
      return false;
  }
}

void ContactsController::OpenVipPage() { ::PostMessageW(m_host.NotifyWindow(), lobbymsg::WM_LOBBY_OPENURL, 100, 3); }

CString ContactsController::OwnPicture() {
  const CMemberBmpMgr* icons = CMemberBmpMgr::Instance();
  // Without the cache or a matching avatar the result is an empty string.
  const MemberAvatar* avatar = icons ? icons->FindAvatar(m_host.OwnUser().avatar) : nullptr;
  return avatar ? avatar->smallPicture : CString();
}

void ContactsController::OpenChat(std::int64_t userId) {
  MemberInfo* record = FindMember(userId);
  if (!record) return;
  // Shown before the counts are cleared. Both lists are then looked up afresh, because the same
  // user can have a record with its own count in each.
  ShowChatDialog(*record);
  for (int list : {1, 2})
    if (MemberInfo* r = FindInList(list, userId)) r->unreadCount = 0;
  if (m_panel && m_panel->GetSafeHwnd()) m_panel->Invalidate(FALSE);
}

// ---- user information ------------------------------------------------------------------

bool ContactsController::RequestUserInfo(std::int64_t userId, int action) {
  // One fetch per user at a time. False means that no new fetch was started, whether one is
  // running, the address is empty or the start failed, and the caller then does not wait.
  if (m_infoFetches.count(userId)) return false;
  const CString url = UserInfoAddress(m_host.SiteValue(L"M_userinfoByidx"), userId, m_host.OwnUser().userId);
  if (url.IsEmpty()) return false;
  auto task = std::make_unique<HttpGetTask>(std::wstring(url.GetString()), m_host.NotifyWindow(),
                                            lobbymsg::WM_LOBBY_USERINFOREADY);
  // The user id and the wanted action travel with the task, so the answer can be matched without
  // any further lookup.
  task->m_context = reinterpret_cast<void*>(static_cast<std::intptr_t>(userId));
  task->m_contextValue = action;
  if (task->Start() == 0) return false;
  // Ownership is given up only after a successful start; on the failure path above the unique_ptr
  // still frees the task.
  task.release();  // the thread's, then the answer's
  m_infoFetches.insert(userId);
  return true;
}

void ContactsController::OnUserInfoReady(WPARAM wParam) {
  std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(static_cast<std::uintptr_t>(wParam));
  if (!task) return;
  const auto userId = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(task->m_context));
  // Erased before the status is examined, so a failed or unreadable answer does not block the next
  // fetch for this user.
  m_infoFetches.erase(userId);
  if (task->m_status != 200 || !task->m_body) {
    LOGGER_INFO("contacts: no information of user %lld (status %d)", static_cast<long long>(userId), task->m_status);
    return;
  }
  auto info = std::make_unique<MemberInfo>();
  // The text is built with its stated length, so the body does not need a terminating zero.
  if (!ParseUserInfoAnswer(std::string(task->m_body.get(), static_cast<std::size_t>(task->m_bodyLength)), info.get())) {
    LOGGER_WARN("contacts: the information of user %lld is not a user-information answer",
                static_cast<long long>(userId));
    return;
  }
  // The answer fills the record of the user asked for, whatever id it names.
  info->userId = userId;
  FillContactPictures(*info);
  // The record's ownership goes with the message and is taken up again in OnContactAction,
  // together with the action given when the fetch began.
  platform::PostMessageOwnedW(m_host.NotifyWindow(), lobbymsg::WM_LOBBY_CONTACTACTION, std::move(info),
                              task->m_contextValue);
}

void ContactsController::OnContactAction(WPARAM wParam, LPARAM action) {
  const std::unique_ptr<MemberInfo> info = platform::TakePayload<MemberInfo>(static_cast<std::uintptr_t>(wParam));
  if (!info) return;
  // The lists are refreshed first, since the open chat below is given the list's record and not
  // the fetched one.
  if (m_panel) m_panel->RefreshMember(*info);
  if (CChatContactDlg* dlg = FindChatDialog(info->userId))
    if (const MemberInfo* record = FindMember(info->userId)) dlg->SetFriend(*record);
  // Opening comes last, so the chat starts from a record that already has its pictures.
  if (action == 1) OpenChat(info->userId);
}

// ---- user card -------------------------------------------------------------------------

void ContactsController::ShowUserCard(std::int64_t userId) {
  if (!m_userCard) m_userCard = std::make_unique<CUserInfoDlg>(static_cast<IUserCardHost&>(*this));
  // The card object is reused for later users, and its window is made again if it has gone in the
  // meantime.
  if (!m_userCard->GetSafeHwnd() && !m_userCard->Create(CUserInfoDlg::kTemplateId, nullptr)) {
    LOGGER_WARN("contacts: the user card could not be made");
    return;
  }
  m_userCard->ShowUser(userId);
  if (!m_userCard->IsWindowVisible()) m_userCard->ShowWindow(SW_SHOW);
  ::SetWindowPos(m_userCard->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetForegroundWindow(m_userCard->GetSafeHwnd());
}

// ---- chat windows ----------------------------------------------------------------------

CChatContactDlg* ContactsController::FindChatDialog(std::int64_t userId) {
  const auto it = m_chats.find(userId);
  return it == m_chats.end() ? nullptr : it->second.get();
}

CChatContactDlg* ContactsController::GetChatDialog(const MemberInfo& record) {
  if (CChatContactDlg* dlg = FindChatDialog(record.userId)) return dlg;
  auto dlg = std::make_unique<CChatContactDlg>(record, static_cast<IChatContactHost&>(*this));
  // The dialog enters m_chats only once its window exists, so a failed creation leaves no entry
  // behind and the next call tries again. The map owns the dialog; the returned pointer holds
  // until CloseChatDialog, SignOut or the destructor.
  if (!dlg->Create(100, nullptr)) return nullptr;
  CChatContactDlg* raw = dlg.get();
  m_chats[record.userId] = std::move(dlg);
  return raw;
}

bool ContactsController::ShowChatDialog(const MemberInfo& record) {
  CChatContactDlg* dlg = GetChatDialog(record);
  if (!dlg) return false;
  dlg->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(dlg->GetSafeHwnd());
  return true;
}

void ContactsController::CloseChatDialog(std::int64_t userId) {
  const auto it = m_chats.find(userId);
  // A user without a chat window is normal here, as OnContactRemoved calls this for whoever was
  // removed.
  if (it == m_chats.end()) return;
  if (it->second->GetSafeHwnd()) it->second->DestroyWindow();
  m_chats.erase(it);
}
