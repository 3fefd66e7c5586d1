/*
 * Ties the administration part to the room: AdminPort answers its questions from the room's parts
 * and passes server messages on to it. A user menu message runs through OnWindowMessage to
 * ShowUserMenu, which builds the entries from copies of the user records, tracks the popup and
 * hands the chosen number to RunUserMenuCommand. A command then ends in a server request, a call
 * on the media, chat or room window, or a message posted to a window. The lucky pick strip is
 * served here as well: its menu sets a mode, and its candidates are gathered again from the member
 * list while a pick runs.
 */
#include "GlueAdmin.h"
#include "GlueVChat.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QWidget>

#include "MediaDefs.h"
#include "core/AppConfig.h"
#include "MemberWnd.h"
#include "MenuXP.h"
#include "RoomLogic.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "UMessageBox.h"
#include "WebPageWnd.h"
#include "admin/LuckyPickWnd.h"
#include "chat/ChatMessages.h"
#include "core/AppConfig.h"
#include "proto/MemberInfo.h"
#include "props/StampMgr.h"
#include "uiskin/Logger.h"

namespace glue {

namespace {

constexpr UINT kWmRoomUserMenu = WM_USER + 134;

CString AdminText(const std::wstring& text) { return CString(text.c_str()); }

// Null stands both for an empty slot and for a panel of another class, so callers need just one
// test.
admin::CCheckWnd* PickStrip(RoomParts& parts) { return dynamic_cast<admin::CCheckWnd*>(parts.Panel(kSlotLuckyPick)); }

// An empty result has several causes the caller cannot tell apart: no store, no member panel, a
// negative mode, or nobody in the set.
std::vector<admin::LuckyCandidate> PickCandidates(RoomParts& parts, int mode) {
  std::vector<admin::LuckyCandidate> set;
  UIStore* store = parts.Store();
  ::IMemberPanel* panel = store ? store->GetMemberPanel() : nullptr;
  if (!panel || mode < 0) return set;
  for (const MemberInfo& m : panel->GetUserSet(mode))
    set.push_back({m.userId, m.idText.str(), m.nickname.str(), m.roomLevelIndex, m.role, m.levelImage.str()});
  return set;
}

}  // namespace

void LuckyPickMenu(RoomParts& parts) {
  admin::CCheckWnd* strip = PickStrip(parts);
  CChatRoomWnd* wnd = parts.RoomWnd();
  // While a pick runs the menu does not open, so neither the mode nor the candidates can be
  // changed by hand under a running draw.
  if (!strip || !wnd || strip->Pick().Running()) return;
  const int current = strip->Pick().Mode();
  // The mode is what the strip remembers and what PickCandidates hands to the member panel; a null
  // caption makes the loop below take the text from the string table.
  struct Choice {
    UINT command;
    const wchar_t* caption;
    int mode;
  };
  // 所有用户 last; the rich members' caption is the string table's.
  static constexpr Choice kChoices[] = {
      {32924, L"vip以上用户", 1}, {32925, L"一星主持以上用户", 2}, {32926, nullptr, 3}, {32927, L"所有用户", 0}};
  CMenuXP menu;
  for (const Choice& c : kChoices) {
    menu.AppendText(c.command, c.caption ? CString(c.caption) : GetAppString(10278));
    if (c.mode == current) menu.CheckMenuItem(c.command, MF_CHECKED);
  }
  // A return value that matches none of the commands, as after closing the menu without a choice,
  // falls through the loop and leaves the strip as it was.
  const UINT chosen = wnd->TrackMenu(menu);
  for (const Choice& c : kChoices) {
    if (c.command != chosen) continue;
    // The layout gives the strip its box (or takes it back), then the
    // window follows.
    ILayoutBase* layout = wnd->GetLayout();
    // Choosing the checked entry again switches the strip off: with mode 2 current, command 32925
    // clears the mode, gives the box back and hides the window.
    if (c.mode == current) {
      strip->Pick().ClearMode();
      if (layout) layout->ShowCheckWnd(FALSE);
      strip->ShowWindow(SW_HIDE);
      return;
    }
    // An empty set is passed too, so that the strip says nobody qualifies.
    strip->SetCandidates(PickCandidates(parts, c.mode), c.mode);
    if (layout) layout->ShowCheckWnd(TRUE);
    strip->Invalidate(FALSE);
    strip->ShowWindow(SW_SHOW);
    return;
  }
}

// ------------------------------------------------------------ the room port --

TUserData* AdminPort::OwnUser() { return m_parts.core ? m_parts.core->State().own : nullptr; }

// Null when there is no core or the id is not in the table. The pointer leads into the room's own
// table, so do not keep it past a change that may remove the member.
TUserData* AdminPort::FindUser(std::int64_t id) {
  // The table's record itself, so that what the notifications change stays.
  return m_parts.core ? const_cast<TUserData*>(m_parts.core->Users().Find(id)) : nullptr;
}

bool AdminPort::IsOrdinaryRoom() { return m_parts.core && m_parts.core->State().IsOrdinaryRoom(); }

bool AdminPort::HasTransport() { return m_session.HasTransport(); }

void AdminPort::Send(std::uint32_t type, const records::MsgRecord& body) { m_session.Send(type, body, false); }

std::wstring AdminPort::UserLink(const TUserData& user, const std::wstring& colour) {
  return m_chat.FormatUserLink(user, colour);
}

// Empty text is dropped here, so callers may pass the result of a builder that had nothing to say.
void AdminPort::AddChatLine(const std::wstring& html, int lineType) {
  if (html.empty()) return;
  if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(AdminText(html), lineType);
}

void AdminPort::AddSystemMessage(const std::wstring& text) {
  if (m_parts.chat) m_parts.chat->Delivery().AddSystemMessage(AdminText(text));
}

void AdminPort::RefreshMember(const TUserData& user) {
  if (UIStore* store = m_parts.Store())
    if (::IMemberPanel* panel = store->GetMemberPanel()) panel->AddOrUpdateUser(user);
}

void AdminPort::CheckOwnUserData() {
  const TUserData* own = OwnUser();
  // OwnUser returns null without a core, so a non-null own already proves that m_parts.core is
  // set. The window gets the table's row for the own id, or null when there is no such row.
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    room->CheckOwnUserData(own ? m_parts.core->Users().Find(own->userId) : nullptr);
}

bool AdminPort::Confirm(const std::wstring& text) {
  UMessageBox box(m_parts.RoomWnd());
  // Every answer but IDCANCEL counts as consent; the test is not for IDOK.
  return box.Show(AdminText(text), L"提示", MB_OKCANCEL) != IDCANCEL;
}

// This just stores the flag. A caller that wants the close to find it cleared has to call this
// before CloseConnection.
void AdminPort::ClearReconnect() {
  if (m_parts.core) m_parts.core->State().reloginOnClose = false;
}

void AdminPort::CloseConnection() {
  if (m_parts.session) m_parts.session->Close();
}

void AdminPort::ShowModalBox(const std::wstring& text) {
  UMessageBox box(m_parts.RoomWnd());
  box.Show(AdminText(text), L"提示", MB_OK);
}

void AdminPort::NotifyMainFrame(int lParam) { m_host.NotifyMainWindow(lParam); }

bool AdminPort::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  return m_messages.OnServerMessage(type, envelope);
}

// The strip keeps two callbacks that capture this and run later, so the port has to live as long
// as the strip may call them. Without a strip in the slot nothing is set up.
void AdminPort::AttachLuckyPick() {
  admin::CCheckWnd* strip = PickStrip(m_parts);
  if (!strip) return;
  strip->SetRoom(
      m_parts.Hwnd(),
      [this] {
        const TUserData* own = OwnUser();
        // The microphone state is read from the table's row found by the own id, not from the own
        // record itself; an own user without a row counts as being on no microphone.
        const TUserData* row = own && m_parts.core ? m_parts.core->Users().Find(own->userId) : nullptr;
        return row && (row->micState == media::kMicPublic || row->micState == media::kMicOpenPrivate ||
                       row->micState == media::kMicConsentPrivate || row->micState == media::kMicPerformance ||
                       row->micState == media::kMicOneOnOne);
      },
      [this] { return IsOrdinaryRoom(); });
  strip->ShowWindow(SW_HIDE);
}

void AdminPort::RenewLuckyCandidates() {
  admin::CCheckWnd* strip = PickStrip(m_parts);
  // Called for stamp information and for members leaving, which are frequent, so it ends early
  // unless a pick is running.
  if (!strip || !strip->Pick().Running()) return;
  QWidget* context = platform::WidgetFromHandle(strip->GetSafeHwnd());
  if (!context) return;
  // After the member list has taken the change.
  RoomParts* parts = &m_parts;
  // The widget is the timer's context, so Qt drops the callback if the widget is destroyed first.
  // The lambda holds the address of the room parts instead of this: the parts must still exist
  // when it runs, the port need not.
  QTimer::singleShot(0, context, [parts] {
    // The strip is looked up and tested again because the panel may have been replaced or the pick
    // may have ended before the event loop got here.
    admin::CCheckWnd* live = PickStrip(*parts);
    if (!live || !live->Pick().Running()) return;
    std::vector<admin::LuckyCandidate> set = PickCandidates(*parts, live->Pick().Mode());
    // Unlike the menu, a renewal that finds nobody is not passed on, so a running pick keeps its
    // last candidates.
    if (!set.empty()) live->SetCandidates(std::move(set), live->Pick().Mode());
  });
}

// -------------------------------------------------------------- the menu --

bool AdminPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // False leaves the message to other handlers; the user menu message is the one number taken
  // here.
  if (message != kWmRoomUserMenu) return false;
  if (result) *result = 0;
  ShowUserMenu(static_cast<std::int64_t>(lParam), wParam == 1);
  return true;
}

admin::UserMenuRoom AdminPort::MenuRoom(const TUserData& actor, const TUserData* target) {
  admin::UserMenuRoom room;
  const room::RoomState& state = m_parts.core->State();
  CChatRoomWnd* wnd = m_parts.RoomWnd();
  room.style = wnd ? wnd->GetStyle() : 0;
  room.ordinaryRoom = state.IsOrdinaryRoom();
  room.performanceMic = state.performanceMic;
  room.loginRoomKind = wnd ? wnd->GetRoomType() : 0;
  room.mayorId = state.mayorId;
  room.madamId = state.madamId;
  room.publicMicWindows = 0;
  if (m_parts.mediaPanels) {
    // Three windows at most are looked at, which also bounds the index into micWindowHolds: with
    // five video windows i runs from 0 to 2. A missing window leaves its entry at the default.
    room.publicMicWindows = std::min(3, m_parts.mediaPanels->VideoWindowCount());
    for (int i = 0; i < room.publicMicWindows; ++i)
      if (media::IVideoSlot* video = m_parts.mediaPanels->VideoWindow(i))
        room.micWindowHolds[i] = !video->UserIdText().IsEmpty();
  }
  room.targetChatBlocked = target && m_chat.IsChatBlocked(target->userId);
  room.actorWearsStamp = props::CStampMgr::Instance()->HasUserStamp(actor.userId);
  room.targetIsContact = target && ::IsInContactList(target->userId);
  return room;
}

// Both users are copied before the menu is built, and past TrackMenu just the target's id is used,
// so a member who leaves while the menu is open leaves no dangling pointer behind.
void AdminPort::ShowUserMenu(std::int64_t targetId, bool fromQueue) {
  const TUserData* own = OwnUser();
  CChatRoomWnd* wnd = m_parts.RoomWnd();
  if (!own || !wnd || !m_parts.core) return;
  const TUserData* row = m_parts.core->Users().Find(own->userId);
  if (!row) return;
  TUserData actor = *row;  // the table's row: microphone state and marks
  // The own record and the table's row are separate sources: visibility comes from the former, the
  // rest of the actor from the latter.
  actor.visible = own->visible;
  const TUserData* found = m_parts.core->Users().Find(targetId);
  std::optional<TUserData> target;
  // A target that is not in the table does not end the call; the builder gets null for it and
  // decides which entries remain.
  if (found) target = *found;
  const admin::UserMenu entries =
      admin::BuildUserMenu(actor, target ? &*target : nullptr, MenuRoom(actor, target ? &*target : nullptr));
  if (entries.empty()) return;

  CMenuXP menu;
  for (const admin::UserMenuEntry& e : entries) {
    // Command 0 marks a separator, which has no caption and cannot be chosen.
    if (e.command == 0) {
      menu.AppendSeparator();
      continue;
    }
    menu.AppendText(static_cast<UINT>(e.command), e.caption.c_str());
    if (!e.enabled) menu.EnableMenuItem(static_cast<UINT>(e.command), MF_GRAYED);
  }
  // The queue's members ahead of the target: choosing one puts the target
  // before that member.
  CMenuXP* queueMenu = nullptr;
  UINT base = 0;
  if (fromQueue && target && admin::MayInsertIntoQueue(actor)) {
    UIStore* store = m_parts.Store();
    ::IMemberPanel* panel = store ? store->GetMemberPanel() : nullptr;
    if (panel) {
      std::vector<std::int64_t> queue;
      // QueueAheadOf works on ids alone, so the nicknames are kept by id to caption its result
      // afterwards.
      std::map<std::int64_t, CString> names;
      for (const MemberInfo& m : panel->GetQueueList()) {
        queue.push_back(m.userId);
        names[m.userId] = m.nickname;
      }
      const std::vector<std::int64_t> ahead = admin::QueueAheadOf(queue, targetId);
      if (!ahead.empty()) {
        // The submenu's commands are numbered upwards from base + 1. With base 904000, the first
        // member ahead has 904001 and the third 904003.
        base = ::GetTickCount() + 4000;
        auto sub = std::make_unique<CMenuXP>();
        for (std::size_t k = 0; k < ahead.size(); ++k)
          sub->AppendText(base + static_cast<UINT>(k) + 1, names[ahead[k]]);
        // The raw pointer goes to the menu and the unique_ptr gives it up, so nothing in this
        // function deletes it. From here on queueMenu is used as a sign that the submenu exists.
        queueMenu = sub.release();
        menu.InsertPopup(queueMenu, L"插麦到...之前");
      }
    }
  }
  const UINT chosen = wnd->TrackMenu(menu);
  if (chosen == 0) return;
  if (queueMenu && chosen > base) {
    // Turns the command back into the zero-based place in the list of members ahead: 904003 with
    // base 904000 gives 2.
    m_requests.InsertIntoMicQueue(targetId, static_cast<int>(chosen - base - 1));
    return;
  }
  RunUserMenuCommand(static_cast<int>(chosen), targetId);
}

void AdminPort::SystemTip(const wchar_t* text) {
  if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(text, admin::kLineSystem);
}

void AdminPort::CopyUserId(std::int64_t id) {
  // An id of zero or below takes the same path as a missing clipboard, so both end in the failure
  // tip.
  QClipboard* clipboard = id > 0 ? QApplication::clipboard() : nullptr;
  if (!clipboard) {
    SystemTip(L"<dt><font style=\"font-size:13px\" >[系统提示] 复制用户ID失败！</font></dt>");
    return;
  }
  clipboard->setText(QString::number(id));
}

void AdminPort::ToggleChatBlock(std::int64_t id) { m_chat.SetChatBlocked(id, !m_chat.IsChatBlocked(id)); }

// Each case ends in a return and does one thing. Media commands do nothing without a media part,
// and unknown numbers are ignored.
void AdminPort::RunUserMenuCommand(int command, std::int64_t targetId) {
  using namespace admin;
  const HWND hwnd = m_parts.Hwnd();
  media::RoomMedia* media = m_parts.media.get();
  switch (command) {
    case kCmdMainAdmin:
      m_requests.ToggleMainAdmin(targetId);
      return;
    case kCmdTempAdmin:
      m_requests.ToggleTempAdmin(targetId);
      return;
    case kCmdSendOut:
    case kCmdBlacklist:
    case kCmdKickLobby:
      // The three kinds of removal share one request and differ in its code: 0 sends out, 1
      // blacklists, 2 kicks from the lobby.
      m_requests.KickUser(targetId, command == kCmdSendOut ? 0 : command == kCmdBlacklist ? 1 : 2);
      return;
    case kCmdGift:
    case kCmdChat:
      // The number posted in wParam is the use that ChatPort::SelectUser reads: 2 makes the member
      // the chat target, 1 is the gift's and leaves that box alone.
      if (hwnd)
        ::PostMessageW(hwnd, chat::WM_ROOM_SELECTUSER, command == kCmdGift ? 1 : 2, static_cast<LPARAM>(targetId));
      return;
    case kCmdMute:
    case kCmdUnmute:
      m_requests.SetUserSpeak(targetId, command == kCmdUnmute);
      return;
    case kCmdAddress:
      m_requests.QueryUserAddress(targetId);
      return;
    case kCmdCopyId:
      CopyUserId(targetId);
      return;
    case kCmdChatBlock:
      ToggleChatBlock(targetId);
      return;
    case kCmdMic1:
    case kCmdMic2:
    case kCmdMic3:
      // Yields a zero-based microphone index, 0 for kCmdMic1 and 2 for kCmdMic3, which holds as
      // long as the three commands are numbered in a row.
      if (media) media->UpPublicMike(targetId, command - kCmdMic1);
      return;
    case kCmdUpPrivate:
      if (media) media->TogglePrivateMic(targetId);
      return;
    case kCmdWatchPrivate:
      if (media) media->WatchPrivateMic(targetId);
      return;
    case kCmdDownPublic:
    case kCmdDownPrivate:
    case kCmdDownPerformance:
      if (media) media->DownMike(targetId);
      return;
    case kCmdUpPerformance:
      if (media) media->ApplyUpMike(targetId, 3, -1);
      return;
    case kCmdDeputy:
    case kCmdDeputyAgent: {
      const TUserData* target = FindUser(targetId);
      if (!target) return;
      // The command is a toggle, so the limit is checked only for a target that does not hold role
      // 3 yet. With three holders in the room a fourth is refused, while one of the three can
      // still be toggled back.
      if (target->roomRole != 3) {
        int deputies = 0;
        // A record from FindUser proves that the core is set. The count covers the members now in
        // the table.
        for (const TUserData& u : m_parts.core->Users().List())
          if (u.roomRole == 3) ++deputies;
        if (deputies >= 3) {
          CString line;
          line.Format(L"<dt><font style=\"font-size:13px\" >[系统提示] 房间内 %s 人数过多，不能再任命了！</font></dt>",
                      command == kCmdDeputy ? L"副室" : L"副代");
          SystemTip(line);
          return;
        }
      }
      m_requests.ToggleDeputyOwner(targetId);
      return;
    }
    case kCmdOnlineState:
      // Posts the state wanted, not the present one: 2 hides a visible user and 1 shows a hidden
      // one.
      if (const TUserData* own = OwnUser(); own && hwnd)
        ::PostMessageW(hwnd, chat::WM_ROOM_SETONLINESTATE, own->visible ? 2 : 1, 0);
      return;
    case kCmdGiveUpRole:
      // Works on the own user whatever the target is, and only for the roles 1 and 3.
      if (const TUserData* own = OwnUser(); own && (own->roomRole == 1 || own->roomRole == 3))
        m_requests.SetUserLevel(own->userId, kDismiss);
      return;
    case kCmdHomePage: {
      const CString home = g_pAppConfig ? g_pAppConfig->GetValue(L"userhome") : CString();
      if (home.IsEmpty()) return;
      CString url;
      // The id is put straight behind the configured base, so the base has to end exactly where
      // the number belongs.
      url.Format(L"%s%d", home.GetString(), static_cast<int>(targetId));
      // The desktop's browser, or a window of ours when it has none.
      if (!OpenWebPage(url)) LOGGER_WARN("room: the home page %ls did not open", url.GetString());
      return;
    }
    case kCmdUserInfo:
      // The lobby owns the user card: 1398 (WM_USER+374) with the whole id
      // to the application's main window, which hands it to the lobby.
      if (HWND main = g_pAppConfig ? g_pAppConfig->m_hMainWnd : nullptr)
        ::PostMessageW(main, WM_USER + 374, static_cast<WPARAM>(targetId), 0);
      return;
    case kCmdAddFriend:
      // The lobby's contacts take the request (nothing without a lobby).
      ::SendContactAddRequest(targetId, CString());
      return;
    case kCmdWorldGift:
      if (auto* window = dynamic_cast<CChatRoomWnd*>(CWnd::FromHandle(hwnd)))
        if (auto* logic = dynamic_cast<RoomLogic*>(window->GetLogic())) logic->Gifts().OpenWorldGiftDlg(targetId);
      return;
    case kCmdCleanStamp:
      // One's own stamp, cleaned through the stamp feature's dialog.
      if (const TUserData* own = OwnUser(); own && own->userId == targetId)
        if (const int stamp = props::CStampMgr::Instance()->GetUserStampId(targetId); stamp != 0)
          if (auto* window = dynamic_cast<CChatRoomWnd*>(CWnd::FromHandle(hwnd)))
            if (auto* logic = dynamic_cast<RoomLogic*>(window->GetLogic()))
              logic->Props().Feature().OpenCleanStampDlg(stamp);
      return;
    case kCmdOneOnOne:
      if (VChatFeature* vchat = RoomVChatOf(hwnd); vchat && vchat->Logic())
        vchat->Logic()->InviteOneOnOneVideo(targetId);
      return;
    case kCmdCloseMic:
      if (hwnd) ::PostMessageW(hwnd, media::WM_ROOM_CLOSEMIC, 0, static_cast<LPARAM>(targetId));
      return;
    case kCmdWatchOneOnOne:
      if (VChatFeature* vchat = RoomVChatOf(hwnd); vchat && vchat->Logic()) vchat->Logic()->RequestWatchVChat(targetId);
      return;
    case kCmdSongList1:
    case kCmdSongList2:
      if (CChatRoomWnd* room = m_parts.RoomWnd()) room->RequestSongList(static_cast<int>(targetId));
      return;
    case kCmdVoteScore:
      if (CChatRoomWnd* room = m_parts.RoomWnd()) room->ShowVoteScoreDlg(static_cast<int>(targetId));
      return;
    case kCmdInviteGame:
      if (CChatRoomWnd* room = m_parts.RoomWnd()) room->InviteUserToGame(static_cast<int>(targetId));
      return;
    default:
      return;
  }
}

}  // namespace glue
