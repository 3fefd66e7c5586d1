/*
 * Routes administration commands and messages of the room window to the settings feature and to
 * windows made on demand: the back office, two text editors and the rank pop-up. The windows and
 * the feature call back through this object for the settings being edited, the user's own entry,
 * posting and chat lines. Each window sits in a unique_ptr but may lose its HWND while the object
 * lives on, so every opening tests both and makes the window again when either is missing. Rank
 * lists are copied from the room's state and handed on to a live pop-up.
 */
#include "GlueSettings.h"

#include "AutoReplyConfig.h"
#include "IpLocation.h"
#include "chat/QuickReply.h"
#include "GlueProps.h"
#include "RoomLogic.h"
#include "RoomWnd.h"
#include "core/AppConfig.h"
#include "uiskin/Logger.h"

namespace glue {

namespace {
constexpr UINT kAdminOwnerFunctions = 32828;
constexpr UINT kAdminOwnerWebPage = 32827;
constexpr UINT kWmAdminOpenUrl = WM_USER + 150;
}  // namespace

// parts.core must already be set, as it is dereferenced here. The feature also receives this
// object as its room, while panes, transport and poster are only passed through and not kept.
SettingsPort::SettingsPort(RoomParts& parts, PanesPort& panes, SessionPort& transport, HostPort& poster, ChatPort& chat,
                           admin::AdminRequests& requests)
    : m_parts(parts), m_chat(chat), m_requests(requests) {
  m_feature = std::make_unique<admin::RoomSettingsFeature>(*parts.core, panes, transport, poster, *this);
}

SettingsPort::~SettingsPort() { OnDestroy(); }

// Only the windows go; m_feature stays until destruction because Feature() and Settings()
// dereference it unchecked. The destructor calls this again, which then merely resets empty
// pointers.
void SettingsPort::OnDestroy() {
  m_backOffice.reset();
  m_rank.reset();
  for (auto& editor : m_editors) editor.reset();
}

void SettingsPort::SetRankItems(const std::vector<IE_RANKLIST>& lists) {
  m_rankLists.clear();
  for (const IE_RANKLIST& list : lists) {
    admin::RankList out;
    out.number = static_cast<std::uint32_t>(list.val0);
    out.kind = static_cast<std::uint32_t>(list.listKind);
    for (const IE_RANKITEM& item : list.items)
      out.items.push_back({item.userId, std::wstring(item.name.begin(), item.name.end()), item.value, item.level});
    m_rankLists.push_back(std::move(out));
  }
  // Without a live pop-up the lists just wait in m_rankLists.
  if (m_rank && m_rank->GetSafeHwnd()) {
    m_rank->SetRankItems(m_rankLists);
    m_rank->Invalidate(FALSE);
  }
}

void SettingsPort::RefreshHostRank() {
  if (m_rank && m_rank->GetSafeHwnd()) m_rank->RequestHostRank();
}

void SettingsPort::ShowRankPopup(const RECT& button) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room || !room->RequireVip(GetAppString(10702))) return;
  // The pop-up has to exist before SetRankItems below, which hands the lists only to a live
  // window. A failed creation empties the slot, so the next click tries again.
  if (!m_rank || !m_rank->GetSafeHwnd()) {
    m_rank = std::make_unique<admin::CRoomRankWnd>();
    if (!m_rank->CreatePopup(room)) {
      m_rank.reset();
      return;
    }
  }
  const CString site = g_pAppConfig ? g_pAppConfig->GetValue(L"ZhuchiTopScoreDay") : CString();
  m_rank->SetHostRankUrl(admin::HostRankUrl(site, m_parts.core->State().roomId));
  // The room's lists as they stand, then the room's own update (its gates
  // decide whether the page and the web refresh run again).
  SetRankItems(m_parts.core->State().ranks);
  if (m_parts.props) m_parts.props->Feature().UpdateRankPage();
  if (m_rank->HostRankDue()) m_rank->RequestHostRank();
  CRect client;
  m_rank->GetClientRect(&client);
  const CRect b(button);
  // Right edges meet: a button from 500 to 560 and a client width of 200 give a left of 360. An
  // empty rectangle has no width to align with, so its left is used as it is. The pop-up's bottom
  // then rests on the button's top.
  const int left = b.IsRectEmpty() ? b.left : b.right - client.Width();
  m_rank->SetWindowPos(nullptr, left, b.top - client.Height(), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  m_rank->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(m_rank->GetSafeHwnd());
}

void SettingsPort::OpenTextEditor(admin::CTextReplyDlg::Kind kind) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  // A reference into the array, so the reset after a failed Create empties the slot itself. The
  // kind is the index and must be 0 or 1.
  std::unique_ptr<admin::CTextReplyDlg>& editor = m_editors[kind];
  if (!editor || !editor->GetSafeHwnd()) {
    if (kind == admin::CTextReplyDlg::kAutoReply)
      editor = std::make_unique<admin::CReplyDlg>(room, *this);
    else
      editor = std::make_unique<admin::CWelcomeDlg>(room, *this);
    if (!editor->Create(2007, room)) {
      editor.reset();
      return;
    }
    // Filled once, when made: a later opening shows the box as it was left.
    editor->SetText(kind == admin::CTextReplyDlg::kAutoReply ? CAutoReplyConfig::Instance()->GetReplyText()
                                                             : CWelcomeNewsConfig::Instance()->m_text);
  }
  editor->ShowWindow(SW_SHOW);
}

std::wstring SettingsPort::UserLink(const TUserData& user, const std::wstring& colour) {
  return m_chat.FormatUserLink(user, colour);
}

void SettingsPort::StartAddressLookup(const std::wstring& address, const std::wstring& prefix) {
  IpLocationRequest request;
  request.room = m_parts.Hwnd();
  request.ip = CString(address.c_str());
  request.prefix = CString(prefix.c_str());
  request.url = IpLocationUrl(request.ip);
  StartIpLocationLookup(std::move(request));
}

void SettingsPort::SettingsChanged() {
  // An open back office shows what the room was told.
  if (m_backOffice && m_backOffice->GetSafeHwnd() && m_backOffice->IsWindowVisible()) m_backOffice->Refresh();
}

room::RoomSettings& SettingsPort::Working() {
  // Callers get the room's own state by reference, not a copy, so their edits take effect there at
  // once. The picture base is brought up to date on each call, or left alone while there is no
  // room window.
  room::RoomSettings& working = m_parts.core->State().editedSettings;
  if (CChatRoomWnd* room = m_parts.RoomWnd()) working.pictureBase = room->GetRoomPicBase().str();
  return working;
}

const TUserData* SettingsPort::OwnUser() {
  // Null until the room knows its own user; callers must check.
  const TUserData* own = m_parts.core->State().own;
  // The room's own entry carries the room levels of this room.
  if (own)
    if (const TUserData* entry = m_parts.core->Users().Find(own->userId)) return entry;
  return own;
}

void SettingsPort::PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) {
  // The handle test matters: PostMessage with a null window posts to the calling thread's queue
  // instead of failing.
  if (HWND hwnd = m_parts.Hwnd()) ::PostMessageW(hwnd, message, wParam, lParam);
}

void SettingsPort::AddChatLine(const CString& html, int lineType) {
  if (m_parts.chat && !html.IsEmpty()) m_parts.chat->Delivery().AddChatLine(html, lineType);
}

void SettingsPort::AppointDeputy(std::int64_t userId) {
  // The set-level request with the deputy's level (index 19), with the user
  // menu's checks and lines; the room's set-level notice then tells every
  // member.
  m_requests.SetUserLevel(userId, 19);
}

void SettingsPort::OpenBackOffice() {
  const TUserData* own = OwnUser();
  // An unknown own user becomes -1, which matches no permitted level and so gets the refusal line.
  const int level = own ? own->GetRoomLevel() : -1;
  if (level != 19 && level != 20 && level != 21 && level != 27) {
    AddChatLine(GetAppString(10180), 13);
    return;
  }
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  if (!m_backOffice || !m_backOffice->GetSafeHwnd()) {
    m_backOffice = std::make_unique<admin::CRoomAdminDlg>(room, *this);
    if (!m_backOffice->Create(2007, room)) {
      LOGGER_ERROR("room: the back office window could not be made");
      m_backOffice.reset();
      return;
    }
  }
  m_backOffice->Refresh();
  m_backOffice->ShowWindow(SW_SHOW);
}

bool SettingsPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto done = [&] {
    if (result) *result = 0;
    return true;
  };
  if (message == WM_COMMAND && LOWORD(wParam) == kAdminOwnerFunctions) {
    OpenBackOffice();
    return done();
  }
  if (message == WM_COMMAND && LOWORD(wParam) == chat::kEditAutoReplyCommand) {
    OpenTextEditor(admin::CTextReplyDlg::kAutoReply);
    return done();
  }
  if (message == WM_COMMAND && LOWORD(wParam) == chat::kEditWelcomeCommand) {
    OpenTextEditor(admin::CTextReplyDlg::kWelcome);
    return done();
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kAdminOwnerWebPage) {
    PostToRoom(kWmAdminOpenUrl, static_cast<WPARAM>(m_parts.core->State().editedSettings.roomId), 5);
    return done();
  }
  if (message == admin::kWmApplySetting) {
    // A wParam of 2 is the one value that does not reach the feature: lParam then carries the id
    // of the member to appoint. Other values are passed to Apply as the setting's number, and
    // lParam is ignored.
    if (wParam == 2) {
      AppointDeputy(static_cast<std::int64_t>(lParam));
      return done();
    }
    m_feature->Apply(static_cast<int>(wParam));
    return done();
  }
  if (message == admin::kWmUploadPicture) {
    // Without a back office nothing opens, yet the message still counts as taken.
    if (m_backOffice) {
      // The lobby hands the room the page's whole address, the room id and
      // the session already in it.
      CChatRoomWnd* room = m_parts.RoomWnd();
      m_backOffice->ShowUploadDialog(room ? room->GetUploadPageUrl() : CString());
    }
    return done();
  }
  return false;
}

}  // namespace glue
