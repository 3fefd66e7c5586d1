/*
 * Runs one room window: RoomLogic owns the session, the core, the chat and the media, and joins
 * them through small port objects that share one RoomParts. Server answers arrive as window
 * messages and go to the core first, then to the steps that need its updated state; other messages
 * are offered to one part after another until one takes them. The constructor wires the ports,
 * SetData supplies the address that Dial needs, and OnPanelsCreated adds what needs windows.
 * OnDestroy stops the work while the parts still exist, and the destructor then frees them in a
 * fixed order.
 */
#include "RoomLogic.h"

#include "chat/ToolBar.h"
#include "MenuXP.h"

#include <mutex>

#include "FloatVideoDlg.h"
#include "GlueAdmin.h"
#include "GlueMedia.h"
#include "OptionWnd.h"
#include "VideoWnd.h"
#include "MemberPages.h"
#include "MemberWnd.h"
#include "RoomConfig.h"
#include "RoomGlue.h"
#include "RoomGlueMessages.h"
#include "lobby/KeywordMap.h"
#include "RoomWnd.h"
#include "UMessageBox.h"
#include "UIStore.h"
#include "chat/BroadWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatMessages.h"
#include "chat/ChatPanes.h"
#include "chat/FontBar.h"
#include "chat/SpeakerLinks.h"
#include "core/AppConfig.h"
#include "proto/ResultCode.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/TextUtil.h"

#include <platform/profile.h>
#include <platform/shell.h>

namespace glue {

namespace {

CString Text(const std::wstring& text) { return CString(text.c_str()); }
std::wstring Wide(const CString& text) { return std::wstring(text.GetString()); }
// An id of 0 stands for nobody and gives an empty text, so an unset mayor, madam or vip id reads
// as empty in the media code.
CString IdText(std::int64_t id) { return id ? UserIdToText(id) : CString(); }

// The top-level window a room window sits in (its frame).
HWND RootOf(HWND hwnd) {
  // Climbs until a window has no parent. GetParent also returns the owner of an owned popup, so
  // the climb can pass from a popup to its owner. A null handle gives null back, which is why
  // callers test the result.
  while (hwnd) {
    HWND parent = ::GetParent(hwnd);
    if (!parent) break;
    hwnd = parent;
  }
  return hwnd;
}

// The room's timers that the logic (core, media, features) owns; the
// window's other timers stay the window's.
bool IsLogicTimer(UINT_PTR id) {
  // OnWindowMessage asks this before it passes a WM_TIMER to the core. A new timer id of the core,
  // the media or a feature must be listed here too, or its ticks are left to the window and never
  // reach the core.
  switch (id) {
    case room::kTimerGiftQueue:
    case room::kTimerDecoders:
    case room::kTimerStamps:
    case room::kTimerReopenMedia:
    case room::kTimerRelogin:
    case room::kTimerUpMicRetry:
    case room::kTimerReconnectMic:
    case room::kTimerGroupGift:
    case room::kTimerNotices:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ------------------------------------------------------------------ parts --

HWND RoomParts::Hwnd() const { return window.GetRoomHwnd(); }
UIStore* RoomParts::Store() const { return window.GetUIStore(); }
CWnd* RoomParts::Panel(int slot) const {
  // Looked up at each call, not stored, because a panel can come and go while the ports live on.
  // Null means no store or no live panel in the slot; a dynamic_cast of null stays null, so
  // callers need just one test.
  UIStore* store = Store();
  return store ? store->GetLivePanel(slot) : nullptr;
}
// The window is held by its interface, so the concrete class is found by a cast. It gives null for
// another kind of window, and callers then skip the action.
CChatRoomWnd* RoomParts::RoomWnd() const { return dynamic_cast<CChatRoomWnd*>(&window); }

// ------------------------------------------------------------------ panes --

void PanesPort::AppendPublic(const std::wstring& html, int lineType) {
  if (m_parts.chat) m_parts.chat->Delivery().AddDirectPublic(Text(html), lineType);
}

void PanesPort::AppendBottom(const std::wstring& html, int lineType) {
  if (!m_parts.chat || html.empty()) return;
  const CString line = WrapRoomLine(Text(html));
  // The line is wrapped once and the hidden flag read once, so both panes below get the same text
  // in the same state even if appending to the first has side effects.
  const bool hidden = m_parts.chat->Delivery().Hidden();
  if (auto* view = dynamic_cast<chat::IChatView*>(m_parts.Panel(kSlotChatView)))
    view->AppendHtml(line, lineType, hidden);
  if (auto* pane = dynamic_cast<chat::ISecondaryPane*>(m_parts.Panel(kSlotSecondaryPane)))
    pane->AppendHtml(line, lineType, hidden);
}

void PanesPort::AddChatLine(const std::wstring& html, int lineType, int padding) {
  if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(Text(html), lineType, padding);
}

void PanesPort::AddSystemMessage(const std::wstring& html) {
  if (m_parts.chat) m_parts.chat->Delivery().AddSystemMessage(Text(html));
}

void PanesPort::AddSystemTip(const std::wstring& text, const std::wstring& colour) {
  if (m_parts.chat) m_parts.chat->Delivery().AddSystemTip(Text(text), Text(colour));
}

void PanesPort::AddRoomNoticeList(const std::vector<std::wstring>& notices, int lineType) {
  if (!m_parts.chat) return;
  std::vector<CString> texts;
  texts.reserve(notices.size());
  for (const std::wstring& n : notices) texts.push_back(Text(n));
  m_parts.chat->Delivery().AddRoomNoticeList(texts, lineType);
}

void PanesPort::SetChatPlaceholder(const std::wstring& text) {
  if (auto* input = dynamic_cast<chat::CChatWnd*>(m_parts.Panel(kSlotChatInput))) input->SetPlaceholder(Text(text));
}

void PanesPort::HideLuckyStrip() {
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    if (ILayoutBase* layout = room->GetLayout()) layout->ShowLuckyReward(FALSE);
}

void PanesPort::ShowPerformanceMic(bool show) {
  // A room with a performance microphone shows the layout's "观看直播"
  // button, which opens the live-video panel.
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    if (auto* layout = dynamic_cast<UILayoutWnd*>(room->GetLayout()))
      layout->ShowActiveVideoButton(show ? TRUE : FALSE);
}

void PanesPort::SetLayoutTip(int, const std::wstring& text) {
  // Only a non-empty text is noted in the core, and it is noted even if the room has no layout to
  // show it. An empty text hides the tip.
  if (!text.empty() && m_parts.core) m_parts.core->NoteLayoutTipSet();
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    if (ILayoutBase* layout = room->GetLayout()) layout->ShowTips(text.empty() ? FALSE : TRUE, Text(text));
}

// ---------------------------------------------------------------- members --

::IMemberPanel* MembersPort::Panel() const {
  UIStore* store = m_parts.Store();
  return store ? store->GetMemberPanel() : nullptr;
}

namespace {
// The result points into the caller's vector, so it holds only while that vector is neither
// changed nor freed. The callers here use it up within a single panel call.
std::vector<const TUserData*> Pointers(const std::vector<TUserData>& users) {
  std::vector<const TUserData*> list;
  list.reserve(users.size());
  for (const TUserData& u : users) list.push_back(&u);
  return list;
}
}  // namespace

void MembersPort::SetUsers(const std::vector<TUserData>& users) {
  if (::IMemberPanel* panel = Panel()) panel->SetUsers(Pointers(users));
}
void MembersPort::SetUserList(const std::vector<const TUserData*>& users) {
  // The panel copies each record into its rows during the call.
  if (::IMemberPanel* panel = Panel()) panel->SetUsers(users);
}
void MembersPort::AddUsers(const std::vector<TUserData>& users) {
  if (::IMemberPanel* panel = Panel()) panel->AddUsers(Pointers(users));
}
void MembersPort::AddUser(const TUserData& user) {
  if (::IMemberPanel* panel = Panel()) panel->AddUser(user);
}
void MembersPort::AddOrUpdateUser(const TUserData& user) {
  if (::IMemberPanel* panel = Panel()) panel->AddOrUpdateUser(user);
}
void MembersPort::RemoveUser(std::int64_t userId) {
  ::IMemberPanel* panel = Panel();
  if (!panel) return;
  // The panel removes by record, so a blank one is filled with the id in both its forms, the
  // number and the text. The user may already be gone from the room's table, so no lookup is made
  // there.
  TUserData user;
  user.userId = userId;
  user.idText = UserIdToText(userId);
  panel->RemoveUser(user);
}
void MembersPort::ClearUsers() {
  if (::IMemberPanel* panel = Panel()) panel->ClearUsers();
}
void MembersPort::SetTitlePicture(std::int64_t userId, const std::wstring& path, const std::wstring& titleName) {
  if (::IMemberPanel* panel = Panel()) panel->SetUserPicture(userId, Text(path), Text(titleName));
}
void MembersPort::RemoveTitlePicture(std::int64_t userId) {
  // Removal is the same call as setting a picture, with an empty path and an empty title.
  if (::IMemberPanel* panel = Panel()) panel->SetUserPicture(userId, CString(), CString());
}

// ------------------------------------------------------------------- host --

void HostPort::Command(const wchar_t* command, std::intptr_t value) {
  m_parts.window.HostCommand(command ? command : L"", value);
}

void HostPort::NotifyMainWindow(int lParam) {
  // Posted, not sent, so the caller returns before the frame acts on it. RunPrompt depends on
  // this: its 5 leads to the room being closed, and the room's own code should be off the stack by
  // then.
  if (HWND main = RootOf(m_parts.Hwnd())) ::PostMessageW(main, WM_USER + 154, 0, lParam);
}

void HostPort::ShowPromptBox(const std::wstring& text, const std::wstring& linkText, const std::wstring& linkUrl) {
  // Shown from the window's own message loop, never inside the caller.
  LOGGER_INFO(L"room prompt: %ls", text.c_str());
  // The texts are copied into an owned payload because the caller's strings may be gone when the
  // message is read. OnWindowMessage takes the payload back and hands it to RunPrompt; without a
  // room window the payload is simply freed here.
  auto prompt = std::make_unique<RoomPrompt>(RoomPrompt{Text(text), Text(linkText), Text(linkUrl)});
  if (HWND hwnd = m_parts.Hwnd()) platform::PostMessageOwned(hwnd, kWmRoomPrompt, 0, std::move(prompt));
}

void HostPort::RunPrompt(const RoomPrompt& prompt) {
  UMessageBox box(m_parts.RoomWnd());
  if (!prompt.linkText.IsEmpty()) box.SetLink(prompt.linkText, prompt.linkUrl);
  box.Show(prompt.text, L"提示", MB_OK);
  NotifyMainWindow(5);  // the lobby closes the room
}

// Goes to Dial and not to Connect, since Connect returns early while the core is in the room and a
// transport exists.
void HostPort::Reconnect() { m_logic.Dial(); }

void HostPort::AddTabItem(const std::wstring& text) { m_parts.window.SetTabText(Text(text)); }

void HostPort::PostCommand(unsigned id) {
  if (HWND hwnd = m_parts.Hwnd()) ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void HostPort::SetTimer(unsigned id, unsigned milliseconds) {
  // The timer belongs to the room window, so its tick comes back through OnWindowMessage and
  // IsLogicTimer. Setting an id that is already running restarts it with the new interval.
  if (HWND hwnd = m_parts.Hwnd()) ::SetTimer(hwnd, id, milliseconds, nullptr);
}

void HostPort::KillTimer(unsigned id) {
  if (HWND hwnd = m_parts.Hwnd()) ::KillTimer(hwnd, id);
}

bool HostPort::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  // Uses the handle stored by SetHwnd instead of asking the window, and reads it once so that the
  // test and the post see the same value. The result is false before OnPanelsCreated has stored it
  // and after OnDestroy has cleared it.
  HWND hwnd = m_hwnd.load();
  return hwnd && ::PostMessageW(hwnd, message, wParam, lParam);
}

bool HostPort::ChatComeInBlocked() const { return CRoomConfig::Instance()->bChatComeIn != 0; }
bool HostPort::TwoWindowMode() const { return CRoomConfig::Instance()->bTwoChatWndMode != 0; }

// ---------------------------------------------------------------- session --

bool SessionPort::HasTransport() const { return m_parts.session && m_parts.session->GetTransport(); }

int SessionPort::SendWith(std::uint32_t type, const records::MsgRecord& body, void* cookie,
                          const qncom_context_header* header) {
  qncom* transport = m_parts.session ? m_parts.session->GetTransport() : nullptr;
  // Without a session or a transport nothing is sent and the answer is -1; any other value is the
  // transport's own.
  if (!transport) return -1;
  return transport->send(type, &body, cookie, header);
}

int SessionPort::Send(std::uint32_t type, const records::MsgRecord& body, bool loginHeader) {
  const qncom_context_header header = qncom_context_header::Client();
  return SendWith(type, body, nullptr, loginHeader ? &header : nullptr);
}

void SessionPort::Close() {
  if (m_parts.session) m_parts.session->Close();
}

bool SessionPort::IsCurrent(const RvComEnvelope& envelope) const {
  // With no session, as between ReplaceSession and the next Dial, no envelope counts as current.
  return m_parts.session && m_parts.session->IsCurrent(envelope);
}

// ------------------------------------------------------------------ media --

void MediaPort::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  if (m_parts.media) m_parts.media->OnServerMessage(type, envelope);
}

void MediaPort::OnTimer(unsigned id) {
  if (m_parts.media) m_parts.media->OnRoomTimer(id);
}

void MediaPort::OnConnectionClosed() {
  if (m_parts.media) m_parts.media->OnSessionClosed();
}

void MediaPort::OnUserLeft(std::int64_t userId) {
  // A floating video that shows the leaver is told (its microphone is gone)
  // and forgotten. The one-on-one invitations come with their own feature.
  if (!m_parts.media) return;
  // Looks for a slot that shows this user; most leavers have none, and then nothing more is to be
  // done.
  media::IFloatSlot* slot = m_parts.media->FindFloatVideoDlg(userId, 0);
  if (!slot) return;
  const std::int64_t own = m_parts.core->State().OwnId();
  // One LPARAM carries both ids, own in the high word and the leaver in the low word, each cut to
  // its low 16 bits. For example, own 70000 (0x11170) and leaver 65541 (0x10005) give 0x11700005,
  // so a receiver can compare only the low words.
  const LPARAM pair = static_cast<LPARAM>(((own & 0xFFFF) << 16) | (userId & 0xFFFF));
  // The message is queued, so the slot's window handles it after the Release below has run.
  if (HWND hwnd = slot->Hwnd()) ::PostMessageW(hwnd, media::WM_VIDEO_DOWNMIC, 0, pair);
  slot->Release();
}

// The core is read without a test here and in the methods below, which relies on the constructor
// creating it before any media part and on the destructor freeing the media part first.
std::int64_t MediaPort::OwnUserId() { return m_parts.core->State().OwnId(); }

TUserData* MediaPort::FindUser(std::int64_t id) {
  // The table's record itself (UI thread only, valid until the table
  // changes), so that what the media code marks on it stays.
  return const_cast<TUserData*>(m_parts.core->Users().Find(id));
}

std::vector<std::int64_t> MediaPort::UserIds() {
  // The ids are copied out, so a caller can walk them while the user table changes. An id from the
  // list may then no longer be found by FindUser.
  std::vector<std::int64_t> ids;
  for (const TUserData& u : m_parts.core->Users().List()) ids.push_back(u.userId);
  return ids;
}

int MediaPort::SendRoomRequest(std::uint32_t type, const records::MsgRecord& body, void* cookie,
                               const qncom_context_header* header) {
  return m_session.SendWith(type, body, cookie, header);
}

bool MediaPort::IsConnected() { return m_session.HasTransport(); }

void MediaPort::AddPromptLine(const CString& html) {
  if (m_parts.chat) m_parts.chat->Delivery().AddPromptLine(html);
}
void MediaPort::AddChatLine(const CString& html, int lineType) {
  if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(html, lineType);
}
void MediaPort::AddSystemMessage(const CString& text) {
  if (m_parts.chat) m_parts.chat->Delivery().AddSystemMessage(text);
}
void MediaPort::AddSystemTip(const CString& text, const wchar_t* colour) {
  if (m_parts.chat) m_parts.chat->Delivery().AddSystemTip(text, colour ? colour : L"#5BB2F4");
}
CString MediaPort::FormatUserLink(const TUserData& user, const wchar_t* colour) {
  return Text(m_chat.FormatUserLink(user, colour ? colour : L""));
}
CString MediaPort::GetResultCodeText(std::int32_t code) {
  // Without the leading :: the name would find this method and not the global lookup. A code
  // without a text gives an empty string.
  const wchar_t* text = ::GetResultCodeText(code);
  return text ? CString(text) : CString();
}
std::int64_t MediaPort::ClockOffset() { return m_parts.core->State().serverTimeOffset; }
// The room's settings: "queue allowed" (room flag 0x20).
bool MediaPort::AllowsMicQueue() { return m_parts.core->State().settings.queueMovesUp; }
bool MediaPort::HasPerformanceMic() { return m_parts.core->State().performanceMic; }
CString MediaPort::MayorIdText() { return IdText(m_parts.core->State().mayorId); }
CString MediaPort::MayoressIdText() { return IdText(m_parts.core->State().madamId); }
CString MediaPort::ThirdIdText() { return IdText(m_parts.core->State().vipId); }

void MediaPort::RefreshMember(const TUserData& user) {
  if (UIStore* store = m_parts.Store())
    if (::IMemberPanel* panel = store->GetMemberPanel()) panel->AddOrUpdateUser(user);
}

void MediaPort::SetMemberQueue(const std::vector<TUserData>& users) {
  if (UIStore* store = m_parts.Store())
    if (::IMemberPanel* panel = store->GetMemberPanel()) panel->AddUsers(Pointers(users));
}

void MediaPort::SetMemberMicButton(int down) {
  if (UIStore* store = m_parts.Store())
    if (::IMemberPanel* panel = store->GetMemberPanel()) panel->SetMicButtonState(down == 0);
}

POINT MediaPort::FloatSlotPlace(int index) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  return room ? room->FloatSlotPlace(index) : POINT{0, 0};
}

void MediaPort::PlaceFloatSlots() {
  for (int i = 0; i < static_cast<int>(m_floats.size()); ++i) {
    media::CFloatVideoDlg* slot = m_floats[i].get();
    // Only a slot with a window, in use state 2 and with its default placement is moved; the
    // others stay where they are. The slot's index is also its place number, so slot 3 goes to
    // FloatSlotPlace(3).
    if (!slot || !slot->GetSafeHwnd() || slot->UseState() != 2 || !slot->HasDefaultPlacement()) continue;
    const POINT at = FloatSlotPlace(i);
    // SWP_NOSIZE makes Windows ignore the two zeros given as width and height, and SWP_NOACTIVATE
    // keeps the keyboard focus where it is.
    slot->SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool MediaPort::IsFrameMinimised() {
  // The minimised state belongs to the top-level frame and not to the room window inside it, so
  // the climb to the root comes first. Without a room window the answer is false.
  HWND root = RootOf(m_parts.Hwnd());
  return root && ::IsIconic(root);
}

void MediaPort::RestoreFrame() {
  if (HWND root = RootOf(m_parts.Hwnd())) ::ShowWindow(root, SW_RESTORE);
}

void MediaPort::FlashFrame() {
  if (CChatRoomWnd* room = m_parts.RoomWnd()) room->FlashFrameWindow();
}

void MediaPort::ShowLayoutTip(const CString& text) {
  if (!text.IsEmpty()) m_parts.core->NoteLayoutTipSet();
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    if (ILayoutBase* layout = room->GetLayout()) layout->ShowTips(text.IsEmpty() ? FALSE : TRUE, text);
}

void MediaPort::LocateMember(std::int64_t userId) {
  if (UIStore* store = m_parts.Store())
    if (::IMemberPanel* panel = store->GetMemberPanel()) panel->SelectUser(userId);
}

int MediaPort::TrackMenuAtCursor(const std::vector<std::pair<int, CString>>& entries) {
  CMenuXP menu;
  for (const auto& [id, text] : entries) {
    // An entry with id 0 becomes a separator and its text is dropped, so 0 cannot serve as a
    // command.
    if (id)
      menu.AppendText(static_cast<UINT>(id), text);
    else
      menu.AppendSeparator();
  }
  POINT at{};
  ::GetCursorPos(&at);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a WM_COMMAND to the room.
  // A result of 0 means that nothing was chosen.
  return static_cast<int>(menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, CWnd::FromHandle(m_parts.Hwnd())));
}

void MediaPort::SetVideoLevelIcon(media::IVideoSlot& slot, const TUserData& user) {
  MemberHead head;
  // A room without a core counts as ordinary. A code of -1 skips the lookup, and a lookup that
  // finds nothing has the same outcome: the slot gets an empty path, so no icon of an earlier
  // member is left in it.
  const int code = VideoLevelCode(user, !m_parts.core || m_parts.core->State().IsOrdinaryRoom());
  slot.SetLevelIcon(code >= 0 && LookupMemberHead(code, &head) ? head.picture : CString());
}

void MediaPort::OnOwnVisibilityChanged() {
  // The server toggled the signed-in user's visible flag in the one record;
  // the member list's row of the own user takes it (its microphone state
  // and marks are the room's own).
  const TUserData* own = m_parts.core->State().own;
  if (!own) return;
  TUserData row;
  bool found = false;
  // Only the visible flag is written to the table's record, and the whole record is then copied
  // out, so the panel is refreshed with the microphone state the room already had.
  m_parts.core->Users().Update(own->userId, [&](TUserData& u) {
    u.visible = own->visible;
    row = u;
    found = true;
  });
  // If the lambda did not run, because the table has no record of the own user, found is still
  // false and the own record is shown instead.
  RefreshMember(found ? row : *own);
  if (auto* tools = dynamic_cast<chat::CToolBarWnd*>(m_parts.Panel(kSlotToolBar))) tools->UpdateInvisibleButtons();
}

void MediaPort::SetRoomTimer(UINT_PTR id, UINT ms) {
  if (HWND hwnd = m_parts.Hwnd()) ::SetTimer(hwnd, id, ms, nullptr);
}

void MediaPort::KillRoomTimer(UINT_PTR id) {
  if (HWND hwnd = m_parts.Hwnd()) ::KillTimer(hwnd, id);
}

namespace {
// A file of the user's folder of this site (where the lobby keeps it).
CString UserFile(const TUserData* own, const wchar_t* name) {
  // The path contains the user's id text, so before that is known the result is empty. The Device
  // readers test for this and return their default without touching a file.
  if (!own || own->idText.IsEmpty()) return CString();
  return PathJoin(GetDocumentsFolder(GetAppString(10013) + own->idText + L"/", false), name);
}
}  // namespace

int MediaPort::DeviceSettingInt(const wchar_t* key, int missing) {
  const CString file = UserFile(m_chat.OwnUser(), L"userconfig.dat");
  if (file.IsEmpty()) return missing;
  return static_cast<int>(::GetPrivateProfileIntW(L"Device", key, missing, file));
}

CString MediaPort::DeviceSettingText(const wchar_t* key) {
  const CString file = UserFile(m_chat.OwnUser(), L"userconfig.dat");
  if (file.IsEmpty()) return CString();
  // The value is limited to 511 characters and the terminating null; a longer one comes back cut.
  wchar_t buffer[512] = {};
  ::GetPrivateProfileStringW(L"Device", key, L"", buffer, 512, file);
  return buffer;
}

// config.dat of the site's folder, else of the room resources.
int MediaPort::AudioSettingInt(const wchar_t* key) {
  CString file = PathJoin(GetSiteFolder(), L"config.dat");
  // The choice is made by file, not by key: if the site's file exists but lacks the key, the
  // result is 0 and the room resources are not consulted.
  if (!::PathFileExistsW(file)) file = PathJoin(GetKtvResFolder(), L"config.dat");
  return static_cast<int>(::GetPrivateProfileIntW(L"Audio", key, 0, file));
}

CString MediaPort::RoomDocumentsFolder() { return GetDocumentsFolder(L"/morvia/", true); }
CString MediaPort::SkinFolder() { return g_pAppConfig ? g_pAppConfig->m_strSkinFolder : CString(); }
CString MediaPort::SiteId() { return g_pAppConfig ? g_pAppConfig->GetValue(L"siteid") : CString(); }

int MediaPort::VideoWindowCount() {
  UIStore* store = m_parts.Store();
  return store ? store->GetVideoCount() : 0;
}

media::IVideoSlot* MediaPort::VideoWindow(int index) {
  UIStore* store = m_parts.Store();
  return store ? dynamic_cast<media::IVideoSlot*>(store->GetVideoWnd(index)) : nullptr;
}

media::IOptionSlot* MediaPort::OptionBar() { return dynamic_cast<media::IOptionSlot*>(m_parts.Panel(kSlotOptionBar)); }

HWND MediaPort::LocalPreview() {
  CWnd* preview = m_parts.Panel(kSlotLocalPreview);
  return preview ? preview->GetSafeHwnd() : nullptr;
}

media::IFloatSlot* MediaPort::FloatSlot(int index) {
  // Callers ask for indexes 0 to 9 however many slots were created, so an index past the end must
  // give null and not reach the vector.
  if (index < 0 || index >= static_cast<int>(m_floats.size())) return nullptr;
  return m_floats[index].get();
}

void MediaPort::CreateFloatSlots() {
  CWnd* room = m_parts.RoomWnd();
  for (int i = 0; i < 10; ++i) {
    auto dialog = std::make_unique<media::CFloatVideoDlg>(2);
    // The dialog gets a borrowed media pointer, so the media part must exist before this call and
    // stay until DestroyFloatSlots has run. OnPanelsCreated and the destructor keep that order.
    dialog->SetRoom(m_parts.media.get(), m_parts.Hwnd());
    // A dialog that fails to create is left out and the list closes up. If the third of ten fails,
    // there are nine slots, the fourth dialog gets index 2, and FloatSlot(9) is null.
    if (!dialog->Create(room)) continue;
    dialog->ShowWindow(SW_HIDE);
    m_floats.push_back(std::move(dialog));
  }
  m_live = std::make_unique<media::CActiveVideoDlg>();
  m_live->SetRoom(m_parts.media.get(), m_parts.Hwnd());
  // A failed creation leaves the pointer null, which OnLiveMessage and DestroyFloatSlots take as
  // no panel. The settings dialog below is treated in the same way.
  if (!m_live->CreatePanel()) m_live.reset();
  m_mediaDlg = std::make_unique<CMediaDlg>(m_parts.Hwnd());
  if (!m_mediaDlg->CreateHidden()) m_mediaDlg.reset();
}

bool MediaPort::OnLiveMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Sent synchronously, because the dialog's return value is the answer to the message. Without
  // the dialog none of the later tests match either, so the message is left to the handlers that
  // follow this one.
  if ((message == media::WM_ROOM_VOLUME || message == media::WM_ROOM_MEDIASWITCH) && m_mediaDlg &&
      m_mediaDlg->GetSafeHwnd()) {
    // The room's mixer controller is its media settings dialog.
    const LRESULT r = m_mediaDlg->SendMessage(message == media::WM_ROOM_VOLUME ? WM_SETTINGS_VOLUME : WM_SETTINGS_MUTE,
                                              wParam, lParam);
    if (result) *result = r;
    return true;
  }
  if (!m_live || !m_parts.media) return false;
  // The command id is the low word of wParam; the high word holds the notification code and must
  // not take part in the comparison.
  if (message == WM_COMMAND && (LOWORD(wParam) == 102 || LOWORD(wParam) == 104)) {
    m_parts.media->ShowLivePanel();
    if (result) *result = 0;
    return true;
  }
  // Shown again with its room in its stored state (without activation): the
  // room's tab clicked leaves the keyboard in the room, not in the panel.
  if (message == media::WM_APPFRAME_SHOW && m_live->Enabled() && m_live->ShowState() && m_live->GetSafeHwnd())
    m_live->ShowWindow(wParam ? m_live->ShowState() : SW_HIDE);
  if (message == media::WM_ROOM_FRAMESHOWN) m_live->ReShow();
  // Showing the panel again does not use the message up: false lets the handlers after this one
  // see it as well.
  return false;
}

void MediaPort::DestroyFloatSlots() {
  // Called from OnDestroy and again from the destructor. The cleared list and the reset pointers
  // make the second run do nothing, and each window is destroyed before the object that serves it.
  for (auto& dialog : m_floats)
    if (dialog && dialog->GetSafeHwnd()) dialog->DestroyWindow();
  m_floats.clear();
  if (m_live && m_live->GetSafeHwnd()) {
    // Must come before DestroyWindow, which also destroys any child window still inside the panel.
    m_live->ReturnAttached();
    m_live->DestroyWindow();
  }
  m_live.reset();
  if (m_mediaDlg && m_mediaDlg->GetSafeHwnd()) m_mediaDlg->DestroyWindow();
  m_mediaDlg.reset();
}

// ------------------------------------------------------------------ logic --

RoomLogic::RoomLogic(IRoomWindow& window, int style)
    : m_style(style),
      m_parts(window),
      m_panes(m_parts),
      m_members(m_parts),
      m_host(m_parts, *this),
      m_transport(m_parts),
      m_chat(m_parts, m_transport),
      m_media(m_parts, m_transport, m_chat),
      m_horns(m_parts, m_chat),
      m_gifts(m_parts, m_transport, m_chat),
      m_props(m_parts, m_panes, m_chat, m_transport, style),
      m_vchat(m_parts, m_media) {
  m_features.Add(m_gifts.Feature());
  // The gift panel's notices hand gifts to the gift shows, which read the
  // panel's catalogue.
  m_gifts.SetNotices(&m_notices);
  m_noticesPort.SetCatalogue(&m_gifts);
  m_features.Add(m_props.Feature());
  // The ports are addresses of this object's own members, so the core has to go before them; the
  // destructor body resets it while the members still stand. The one m_host object serves as host,
  // timers, poster and settings.
  room::RoomPorts ports;
  ports.panes = &m_panes;
  ports.members = &m_members;
  ports.host = &m_host;
  ports.transport = &m_transport;
  ports.timers = &m_host;
  ports.poster = &m_host;
  ports.settings = &m_host;
  ports.chat = &m_chat;
  ports.media = &m_media;
  ports.features = &m_features;
  m_admin = std::make_unique<AdminPort>(m_parts, m_transport, m_chat, m_host);
  m_features.Add(*m_admin);
  m_features.Add(m_vchat);
  m_parts.core = std::make_unique<room::RoomCore>(ports);
  // Takes the request object of m_admin, so m_admin must be made first. The destructor resets the
  // two in the opposite order.
  m_settings = std::make_unique<SettingsPort>(m_parts, m_panes, m_transport, m_host, m_chat, m_admin->Requests());
  // The core was given the router's address, so the features added from here on are reached
  // through the same router as those added before the core was made.
  m_features.Add(m_settings->Feature());
  // Settings, props and mediaPanels are plain pointers to what this object owns; RoomParts does
  // not free them. The destructor clears the first two before it takes the parts apart.
  m_parts.settings = m_settings.get();
  m_parts.props = &m_props;
  m_parts.mediaPanels = &m_media;
  m_parts.chat = std::make_unique<chat::ChatController>(m_chat, m_chat);
  m_parts.sounds = std::make_unique<WavSoundPlayer>();
  if (g_pAppConfig) m_parts.chat->SetSkinFolder(g_pAppConfig->m_strSkinFolder);
  m_songsGames = std::make_unique<SongsGamesGlue>(m_parts, m_transport, m_chat, m_panes);
  m_songsGames->SetGiftSender(&m_gifts.Feature().Sender());
  m_features.Add(m_songsGames->Songs());
  m_features.Add(m_songsGames->Games());
  m_features.Add(m_notices);
}

RoomLogic::~RoomLogic() {
  // If the window has not announced its end, the full shutdown is made up for here, while the
  // core, the chat and the session still exist. Otherwise the flag prevents a second run.
  if (!m_destroyed) OnDestroy();
  // The media part goes before the chat and the core it reports to.
  m_media.DestroyFloatSlots();
  m_vchat.Detach();
  m_parts.media.reset();
  m_parts.settings = nullptr;
  m_parts.props = nullptr;
  m_settings.reset();
  m_admin.reset();
  m_parts.chat.reset();
  m_parts.core.reset();
  m_parts.session.reset();
  m_parts.sounds.reset();
}

// The key decides what the untyped value points to, so the lobby must pass exactly the type that
// the branch casts to. Keys not listed are ignored.
void RoomLogic::SetData(const CString& key, void* value) {
  room::RoomCore& core = *m_parts.core;
  if (key == L"ROOM_ID") {
    // The room number travels in the pointer value itself, so it is converted back and not
    // dereferenced.
    core.SetLobbyRoomId(static_cast<int>(reinterpret_cast<std::intptr_t>(value)));
    m_gifts.OnRoomId();
  } else if (key == L"SET_IP") {
    if (!value) return;
    const auto& address = *static_cast<const ServerAddr*>(value);
    // Only host and port count as a change, and the first address always does. A new ipclass alone
    // is stored and told to the core but keeps the running session; a session made later by Dial
    // takes it.
    const bool changed =
        m_servers.empty() || m_servers.front().host != address.host || m_servers.front().port != address.port;
    m_servers = {address};
    m_ipclass = address.ipclass;
    core.SetNetworkClass(address.ipclass);
    // A new address replaces the session; the next dial (Connect, or the
    // re-login timer) uses it.
    if (changed && m_parts.session) ReplaceSession();
  } else if (key == L"SET_LOGIN") {
    if (!value) return;
    MSG_KTV_LOGIN_REQ request;
    // Only the loginEx block comes from the lobby; the request's other fields keep their defaults
    // here.
    request.loginEx = static_cast<const RoomLoginRecord*>(value)->login;
    core.SetLoginRequest(request);
  } else if (key == L"INIT_USERDATA") {
    // The lobby's record itself: one record of the signed-in user for the
    // lobby, the room core, the chat and the media.
    core.SetOwnUser(static_cast<TUserData*>(value));
    m_gifts.OnOwnUser();
  } else if (key == L"Session_ID") {
    core.SetSessionId(value ? static_cast<const wchar_t*>(value) : L"");
  } else if (key == L"keyword_filter") {
    // The lobby's keyword index, which it refills on every reload; the chat
    // masks its words before every send.
    m_parts.keywords.Attach(static_cast<const KeywordMap*>(value));
  } else if (key == L"ONLIE_STATE") {
    if (value) core.SendOnlineState(*static_cast<const int*>(value));
  } else if (key == L"sysconfig") {
    m_chat.SetSiteSettings(static_cast<const SysConfig*>(value));
    if (g_pAppConfig) core.SetVipPageUrl(Wide(g_pAppConfig->GetValue(L"vip")));
  }
}

void RoomLogic::ReplaceSession() {
  if (m_parts.session) m_parts.session->Close();
  // The null pointer is the sign for Dial to build a new session from the current server list.
  m_parts.session.reset();
}

void RoomLogic::Dial() {
  // Does nothing after OnDestroy, before SET_IP has supplied an address, or without a room window,
  // whose handle the session is given at creation.
  if (m_destroyed || m_servers.empty() || !m_parts.Hwnd()) return;
  // An existing session is kept and only told to connect again, so a reconnect reuses its address.
  // A changed address gets here with no session, because SetData has dropped the old one.
  if (!m_parts.session)
    m_parts.session = std::make_unique<RvComSession>(m_parts.Hwnd(), CString(L"room"), m_servers, m_ipclass);
  m_parts.session->Connect();
}

void RoomLogic::Connect() {
  // The lobby calls Connect again when the user opens a room that is open
  // already: a room that is in keeps its connection.
  if (m_parts.core->State().inRoom && m_transport.HasTransport()) return;
  Dial();
}

void RoomLogic::OnPanelsCreated() {
  const HWND hwnd = m_parts.Hwnd();
  // Comes before the parts below are started, since HostPort::Post refuses everything while its
  // handle is null.
  m_host.SetHwnd(hwnd);
  m_chat.AttachPanels();
  m_admin->AttachLuckyPick();
  m_horns.CreateWindows();
  m_songsGames->OnPanelsCreated();
  m_gifts.OnPanelsCreated();
  // The window the client shows the room in (effects stop while it is minimised).
  m_notices.OnRoomCreated(RootOf(hwnd));
  if (auto* strip = dynamic_cast<chat::CBroadWnd*>(m_parts.Panel(kSlotHornStrip))) {
    strip->SetOwner(hwnd);
    strip->SetAutoScroll(CRoomConfig::Instance()->bChatBroad != 0);
    chat::UpdateHornScrollButton(strip, CRoomConfig::Instance()->bChatBroad != 0);
    // The strip gets a function and not a number, so an offset the core learns later is used
    // without setting up the strip again.
    strip->SetClockOffsetSource([this] { return m_parts.core->State().serverTimeOffset; });
  }
  // In this style m_parts.media stays null for the room's whole life, which is why the media port
  // and the video windows' handlers test it. Whatever the game room needs must be set up above
  // this line.
  if (m_style == 3) return;  // the game room has no media
  m_parts.media = std::make_unique<media::RoomMedia>(m_media, m_media);
  UIStore* store = m_parts.Store();
  for (int i = 0; store && i < store->GetVideoCount(); ++i)
    if (auto* video = dynamic_cast<media::CVideoWnd*>(store->GetVideoWnd(i))) video->SetRoom(m_parts.media.get(), hwnd);
  if (auto* bar = dynamic_cast<media::COptionWnd*>(m_parts.Panel(kSlotOptionBar)))
    bar->SetRoom(m_parts.media.get(), hwnd);
  m_media.CreateFloatSlots();
  // Attach returns at once without a media part, so it has to follow the creation above.
  m_vchat.Attach();
  AttachRoomMedia(m_parts);
}

// True means the message is used up, false leaves it to the window; result may be null. The order
// of the parts matters, because the first one to return true ends the search. A part that only
// watches a message must therefore return false, as the one-on-one does for the frame-shown
// message.
bool RoomLogic::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (IsRvComMessage(message)) {
    // Owned from here; the core frees it whatever it is.
    m_parts.core->OnServerMessage(message, TakeRvComEnvelope(wParam));
    // These follow-ups run after the core, so they see the state the answer has changed. They get
    // the message number alone, since the envelope was handed over to the core.
    AfterRoomServerMessage(m_parts, message);
    m_chat.AfterServerMessage(message);
    m_gifts.AfterServerMessage(message);
    // A refused login comes through here too: AfterRoomLogin tests inRoom itself, and the notices
    // start only when the core is in the room. AfterRoomLogin also loads the user's stored room
    // settings, so the steps after it run with those in place.
    if (message == WM_RVCOM_MSG + E_MSG_KTV_LOGIN_RES) {
      AfterRoomLogin(m_parts);
      m_props.AfterLogin();
      m_gifts.AfterLogin();
      if (m_parts.core->State().inRoom) m_notices.AfterLogin();
    }
    if (result) *result = 0;
    return true;
  }
  if (message == WM_TIMER) {
    // False hands the tick to the window, which runs its own timers.
    if (!IsLogicTimer(wParam)) return false;
    m_parts.core->OnTimer(static_cast<unsigned>(wParam));
    if (result) *result = 0;
    return true;
  }
  if (message == WM_SETFOCUS) {
    // The room given the keyboard (its tab shown again) hands it to the
    // chat input: what the user types there is the room's line.
    auto* input = dynamic_cast<chat::CChatWnd*>(m_parts.Panel(kSlotChatInput));
    // If the input is missing, hidden or without a window, the focus is not moved, but the message
    // still counts as handled.
    if (input && input->GetSafeHwnd() && input->Box().GetSafeHwnd() && input->IsWindowVisible())
      input->Box().SetFocus();
    if (result) *result = 0;
    return true;
  }
  if (message == chat::WM_ROOM_REENABLE) {
    // A pane or the horn strip disabled for its reset, enabled again once
    // the line that reset it is written; only a window inside this room.
    const HWND pane = reinterpret_cast<HWND>(wParam);
    const HWND room = m_parts.Hwnd();
    // The pane may have been destroyed since its handle was put in wParam, so IsWindow comes
    // before the handle is used. A non-zero lParam enables nothing.
    if (lParam == 0 && pane && ::IsWindow(pane) && room && ::IsChild(room, pane)) ::EnableWindow(pane, TRUE);
    if (result) *result = 0;
    return true;
  }
  if (message == kWmRoomGiftHistory) {
    m_notices.OpenGiftHistory();
    if (result) *result = 0;
    return true;
  }
  if (message == kWmRoomPrompt) {
    // Takes ownership of what ShowPromptBox posted; the payload lives until RunPrompt has returned
    // and is then freed.
    if (auto prompt = platform::TakePayload<RoomPrompt>(lParam)) m_host.RunPrompt(*prompt);
    if (result) *result = 0;
    return true;
  }
  if (m_props.OnWindowMessage(message, wParam, lParam, result)) return true;
  if (m_horns.OnWindowMessage(message, wParam, lParam, result)) return true;
  if (m_gifts.OnWindowMessage(message, wParam, lParam, result)) return true;
  // Must come before HandleGlueRoomMessage. Both know WM_ROOM_DESTROYFLOATVIDEO: the one-on-one
  // takes it only for a user its dialog watches, and for any other user it passes on to the
  // floating slot's release there.
  if (m_vchat.OnWindowMessage(message, wParam, lParam, result)) return true;
  if (HandleMediaLink(m_parts, message, wParam, lParam, result)) return true;
  if (m_media.OnLiveMessage(message, wParam, lParam, result)) return true;
  if (m_chat.OnWindowMessage(message, wParam, lParam, result)) return true;
  if (m_admin->OnWindowMessage(message, wParam, lParam, result)) return true;
  if (m_settings->OnWindowMessage(message, wParam, lParam, result)) return true;
  // This handler returns true for every tool menu message, even for kinds it does nothing with.
  // The props, horns and chat ports serve kinds 7, 2 and 3, so they have to be asked earlier or
  // they would not see them.
  if (HandleGlueRoomMessage(m_parts, message, wParam, lParam, result)) return true;
  if (m_songsGames->OnWindowMessage(message, wParam, lParam, result)) return true;
  std::intptr_t value = 0;
  // The core returns its answer through a separate value, which is copied to result only when it
  // took the message. The media part is asked last and writes result itself.
  if (m_parts.core->OnRoomMessage(message, wParam, lParam, value)) {
    if (result) *result = value;
    return true;
  }
  if (m_parts.media && m_parts.media->OnRoomMessage(message, wParam, lParam, result)) return true;
  return false;
}

// Brings the live windows into line with a setting that is already stored: the value is read from
// the configuration, not flipped here, so the caller must have changed it first. Other commands
// need nothing done.
void RoomLogic::OnRoomSettingChanged(UINT command) {
  const CRoomConfig* config = CRoomConfig::Instance();
  if (command == 32805) {
    if (auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(m_parts.Panel(kSlotPublicView)))
      view->SetAutoScroll(config->bChatScroll != 0);
  } else if (command == 32811) {
    if (auto* strip = dynamic_cast<chat::CBroadWnd*>(m_parts.Panel(kSlotHornStrip))) {
      strip->SetAutoScroll(config->bChatBroad != 0);
      chat::UpdateHornScrollButton(strip, config->bChatBroad != 0);
    }
  } else if (command == 32932) {
    // The flag works opposite to what its name suggests: non-zero means the effects are muted.
    LOGGER_INFO("room: gift effects %ls", config->bToolEffect ? L"muted" : L"on");
    m_notices.OnEffectSettingChanged();
    m_gifts.OnEffectSettingChanged();
  }
}

void RoomLogic::OnFrameClosing() {
  // Once OnDestroy has run, the notices have been told that the room is gone, so a later close
  // must not open the history.
  if (!m_destroyed) m_notices.OpenGiftHistoryOnClose();
}

void RoomLogic::OnDestroy() {
  if (m_destroyed) return;
  // Set before the steps below, so that a call that comes back here during them returns at once
  // and Dial opens no new connection.
  m_destroyed = true;
  // A history dialog still up over the room goes with it.
  m_noticesPort.EndOpenDialog();
  // From here HostPort::Post returns false, so nothing more is queued through it for the closing
  // window.
  m_host.SetHwnd(nullptr);
  m_horns.DestroyWindows();
  m_gifts.OnDestroy();
  m_gifts.StopEffects();
  m_notices.OnRoomDestroyed();
  m_parts.core->Shutdown();
  m_props.OnDestroy();
  m_songsGames->OnDestroy();
  if (m_parts.media) m_parts.media->OnSessionClosed();
  // Closed but kept: the object stays until the destructor frees it, so code that still holds the
  // parts finds a session there.
  if (m_parts.session) m_parts.session->Close();
  m_media.DestroyFloatSlots();
  m_settings->OnDestroy();
  // The media part still exists here, and Detach needs it to clear the one-on-one pointer that
  // Attach set in it. A second Detach from the destructor finds nothing left to close.
  m_vchat.Detach();
}

// ------------------------------------------------------------ registration --

std::unique_ptr<IRoomLogic> MakeRoomLogic(IRoomWindow& window, int style) {
  return std::make_unique<RoomLogic>(window, style);
}

}  // namespace glue
