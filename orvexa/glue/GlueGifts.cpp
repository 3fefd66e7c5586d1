/*
 * Connects the gift feature to the room window: it gives the feature its view of the room's users,
 * settings, clock and session, and carries out what the feature asks for in panes, dialogs, web
 * pages and effects. Clicks in the panel, the dialogs and chat links arrive in OnWindowMessage, go
 * to the feature's sender and leave through Send; the resulting lines come back through the line
 * methods, which choose the panes. Panels are looked up by slot at each use, so a missing one is
 * skipped. The nobility bar is made once the panels exist and must be taken down through
 * OnDestroy.
 */
#include "GlueGifts.h"

#include "proto/LeadingInt.h"

#include "chat/ChatLinkCommands.h"
#include "chat/ChatMessages.h"

#include <climits>

#include <algorithm>

#include "gifts/GiftNotice.h"

#include "gifts/EffectManager.h"

#include "FlashMgr.h"
#include "PropsMessages.h"
#include "RoomConfig.h"
#include "RoomLogic.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "UMessageBox.h"
#include "WebPageWnd.h"
#include "chat/ChatPanels.h"
#include "chat/ChatPanes.h"
#include "core/AppConfig.h"
#include "gifts/GiftCatalog.h"
#include "gifts/GiftPanel.h"
#include "games/WebDialogs.h"
#include "uiskin/Logger.h"
#include "proto/ResultCode.h"
#include "room/RoomPorts.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

#include <chrono>

namespace glue {

namespace {

CString GiftText(const std::wstring& text) { return CString(text.c_str()); }
// The one line type that AddChatLine writes to the panes itself instead of passing it to the
// chat's delivery.
constexpr int kOwnGiftLine = 17;
// wParam is the use the member is chosen for, lParam his user id.
constexpr UINT kWmRoomSelectUser = WM_USER + 118;

// Of the three numbers only the second, the layout kind, is used. The caller receives a bare
// pointer and with it the new panel.
CWnd* MakeGiftPanel(int, int layoutKind, int) {
  auto* panel = new gifts::CToolWnd();
  panel->SetLayoutKind(layoutKind);
  return panel;
}

}  // namespace

void RegisterGiftPanel() { RegisterPanelCreator(kSlotGiftPanel, &MakeGiftPanel); }

// The feature gets this port in both of its roles while the port is still being built. Members
// declared after m_feature do not exist yet at that moment, so the feature's constructor must not
// call back into anything that uses them.
GiftPort::GiftPort(RoomParts& parts, SessionPort& session, ChatPort& chat)
    : m_parts(parts), m_session(session), m_chat(chat), m_feature(*this, *this) {}

// The windows are destroyed while the dialog objects that handle their messages still exist; the
// members free the objects afterwards. A dialog that was never opened is null and one already
// closed has no handle, so both are passed over.
GiftPort::~GiftPort() {
  for (CWnd* dialog : {static_cast<CWnd*>(m_groupDlg.get()), static_cast<CWnd*>(m_chequeDlg.get()),
                       static_cast<CWnd*>(m_worldDlg.get())})
    if (dialog && dialog->GetSafeHwnd()) dialog->DestroyWindow();
}

// The panel gets the catalogue's address before the reload, so a refresh that comes during the
// reload already finds a catalogue set. Without a gift panel the reload and the nobility bar still
// go ahead.
void GiftPort::OnPanelsCreated() {
  if (auto* panel = dynamic_cast<gifts::CToolWnd*>(m_parts.Panel(kSlotGiftPanel)))
    panel->SetCatalogue(&m_feature.Catalog());
  m_feature.ReloadCatalogue();
  CreateNobilityBar();
}

void GiftPort::CreateNobilityBar() {
  CChatRoomWnd* room = m_parts.RoomWnd();
  // At most one bar exists: a second call does nothing until OnDestroy has reset m_nobility.
  if (!room || m_nobility) return;
  // Remembered so that OnRoomId can tell whether a new room id changes the kind the bar was made
  // for.
  m_nobilitySpecial = gifts::IsSpecialGiftRoom(LobbyRoomId());
  auto bar = std::make_unique<gifts::CNobilityToolWnd>();
  bar->SetRoom(room);
  if (!bar->CreateBar(room, m_nobilitySpecial)) return;
  // Kept only once its window exists. After a failed CreateBar the member stays null, so a later
  // call can try again.
  m_nobility = std::move(bar);
  if (auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(m_parts.Panel(kSlotPublicView)))
    view->SetNobilityBar([this](POINT topRight) {
      if (m_nobility) m_nobility->ShowAt(topRight);
    });
}

// The public view's callback captures this port, so it is removed before the bar goes. OnRoomId
// also calls this as the first half of a rebuild, so whatever is added here runs in the middle of
// a room's life too, not only at its end.
void GiftPort::OnDestroy() {
  if (auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(m_parts.Panel(kSlotPublicView))) view->SetNobilityBar(nullptr);
  if (m_nobility && m_nobility->GetSafeHwnd()) m_nobility->DestroyWindow();
  m_nobility.reset();
}

void GiftPort::OnRoomId() {
  if (Panel()) m_feature.ReloadCatalogue();
  // The room's kind decides which noble gifts it offers: read once more
  // only when the id made it another kind than the bar was made for.
  if (m_nobility && gifts::IsSpecialGiftRoom(LobbyRoomId()) != m_nobilitySpecial) {
    // This must come first: it resets m_nobility, without which CreateNobilityBar would return at
    // once and the old bar would stay.
    OnDestroy();
    CreateNobilityBar();
  }
}

void GiftPort::AfterLogin() {
  m_feature.AfterLogin();
  // The catalogue is read again only if the earlier load left it empty. The repaint comes last so
  // that the panel draws the gifts just loaded together with the state after the login.
  if (m_feature.Catalog().Empty()) m_feature.ReloadCatalogue();
  if (gifts::IGiftPanelView* panel = Panel()) panel->Repaint();
}

void GiftPort::OnOwnUser() { m_feature.FollowOwnUser(); }

void GiftPort::AfterServerMessage(UINT message) {
  // The login answer and the members' change notices set the own record's
  // levels and role.
  m_feature.FollowOwnUser();
  // Server messages arrive as window messages numbered WM_RVCOM_MSG plus their type, so the types
  // are compared in that form. Other messages update the own user's state above but do not repaint
  // the panel.
  if (message == WM_RVCOM_MSG + E_MSG_KTV_CHANGE_NOTIFY || message == WM_RVCOM_MSG + E_MSG_KTV_PROP_REQ)
    if (gifts::IGiftPanelView* panel = Panel()) panel->Repaint();
}

// True ends the handling, with 0 as the answer if the caller passed a result. False lets the other
// parts see the message, even where the gifts have already acted on it. What lParam holds differs
// by message: a user id, a payload this method takes over, or a pointer it only borrows.
bool GiftPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Windows gives the same number for the same name throughout a session, so asking once is
  // enough.
  static const UINT resourceUpdated = ::RegisterWindowMessageW(L"MorviaResourceUpdateSucced");
  if (message == resourceUpdated) {
    if (Panel()) m_feature.ReloadCatalogue();
    return false;  // the faces and colour words read their files too
  }
  if (message == WM_ROOM_CHARGETIP) {  // another part's purchase found the coins short
    m_feature.Sender().ShowChargeTip();
    if (result) *result = 0;
    return true;
  }
  if (message == kWmRoomSelectUser) {
    // Uses 0, 1, 3 and 4 make the member a gift recipient (4 without
    // choosing him); the chat takes the message after us for its target.
    const int use = static_cast<int>(wParam);
    // Use 1 adds the member and selects him, use 4 adds him with select false, and use 2 leaves
    // the recipients alone. An id that is not in the room's list changes nothing.
    if (use == 0 || use == 1 || use == 3 || use == 4)
      if (gifts::IGiftPanelView* panel = Panel())
        if (const std::optional<TUserData> user = FindUser(static_cast<std::int64_t>(lParam)))
          panel->UpdateRecipient(*user, true, use != 4);
    return false;
  }
  if (message == chat::WM_ROOM_LINKGIFT) {
    // A gift line's link: 29 the luck turntable, 30 the gift sent back (the
    // prize pool's 32 is the bag's).
    const int code = static_cast<int>(wParam);
    // This test must stay ahead of TakePayload: taking the text here would leave nothing for the
    // part that handles code 32.
    if (code == 32) return false;
    // Taken for every remaining code, also when the text is not needed, so that it is freed on
    // leaving this block.
    const std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
    if (code == 29) {
      m_feature.Broadcasts().OpenLuckTurntable();
    } else if (link) {
      CString id, count, user;
      // All three values are needed, and the keys must match the link's spelling, "giftcout"
      // included. With the values 12, 3 and 1001, three of gift 12 go to user 1001. A gift missing
      // from the catalogue sends nothing.
      if (chat::LinkKeyValue(*link, L"sendbackgiftid", &id) && chat::LinkKeyValue(*link, L"giftcout", &count) &&
          chat::LinkKeyValue(*link, L"uid", &user))
        if (const gifts::GiftInfo* known = m_feature.Catalog().FindGift(LeadingInt(id.GetString()))) {
          // A copy, because the count is set on it next and the catalogue's own entry must keep
          // its value.
          gifts::GiftInfo gift = *known;
          gift.count = LeadingInt(count.GetString());
          const std::int64_t to = std::wcstoll(user.GetString(), nullptr, 10);
          // A user value without leading digits becomes 0 in wcstoll, so this test stops it as
          // well as zero and negative numbers.
          if (gift.count > 0 && to > 0) m_feature.Sender().SendProp(to, gift, std::wstring());
        }
    }
    if (result) *result = 0;
    return true;
  }
  // wParam is the recipient and lParam points to the sender's gift, which is sure to live only
  // until the call returns. Posting this message instead could leave a pointer to a gift already
  // gone.
  if (message == gifts::kWmRoomSendWorldGift) {
    // Sent (not posted) by the world gift dialog with its own copy.
    if (lParam)
      m_feature.Sender().SendWorldGift(*reinterpret_cast<const gifts::GiftInfo*>(lParam),
                                       static_cast<std::int64_t>(wParam));
    if (result) *result = 0;
    return true;
  }
  // Borrowed in the same way as the world gift. Mind the argument order: Route takes the recipient
  // first, SendWorldGift the gift first.
  if (message == gifts::kWmRoomSendGift) {
    // Sent (not posted) by the panel with its own copy of the gift.
    if (lParam)
      m_feature.Sender().Route(static_cast<std::int64_t>(wParam), *reinterpret_cast<const gifts::GiftInfo*>(lParam));
    if (result) *result = 0;
    return true;
  }
  return false;
}

// ------------------------------------------------------------ the room --

const TUserData* GiftPort::OwnUser() const { return m_parts.core->State().own; }
// Returned by value, as is Members: the copy stays usable after the member leaves, and changing it
// does not change the room's list. OwnUser instead hands out the core's own pointer, which callers
// test for null.
std::optional<TUserData> GiftPort::FindUser(std::int64_t id) const { return m_parts.core->Users().Get(id); }
std::vector<TUserData> GiftPort::Members() const { return m_parts.core->Users().List(); }
int GiftPort::CountRoomGiftRecipients() const { return m_parts.core->Users().CountRoomGiftRecipients(); }
void GiftPort::AddUser(const TUserData& user) { m_parts.core->Users().Add(user); }
int GiftPort::LoginRoomId() const { return m_parts.core->State().roomId; }
// Not interchangeable with LoginRoomId: this id decides whether the room is a special gift room,
// while the login id is the one given to the egg page.
int GiftPort::LobbyRoomId() const { return m_parts.core->State().lobbyRoomId; }
bool GiftPort::LoggedIn() const { return m_parts.core->State().inRoom; }
std::wstring GiftPort::SiteId() const { return g_pAppConfig ? g_pAppConfig->m_strSiteId.str() : std::wstring(); }
std::wstring GiftPort::SessionId() const { return m_parts.core->State().sessionId; }
std::wstring GiftPort::SkinFolder() const {
  return g_pAppConfig ? g_pAppConfig->m_strSkinFolder.str() : std::wstring();
}

// Built from the configuration at each call and not kept, so a changed setting counts from the
// next use. Note the sense of toolEffect: true means that effects are switched off, as
// PlayGiftEffect reads it.
gifts::GiftSettings GiftPort::Settings() const {
  const CRoomConfig* c = CRoomConfig::Instance();
  gifts::GiftSettings s;
  s.toolEffect = c->bToolEffect != 0;
  s.tempNotice = c->bTempNotice != 0;
  s.chatTool = c->bChatTool != 0;
  s.twoWindowMode = c->bTwoChatWndMode != 0;
  s.charmTip = c->bCharmTip != 0;
  s.bigGiftTip = c->bBigGiftTip != 0;
  return s;
}

// Counts from the system's start and is fit for measuring intervals. NowSeconds is the calendar
// time and can jump when the clock is set, so the two must not be mixed.
std::uint64_t GiftPort::NowMs() const { return ::GetTickCount64(); }
std::int64_t GiftPort::NowSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// True means that the session accepted the message, with 0 counting as success; it says nothing of
// the server's answer.
bool GiftPort::Send(std::uint32_t type, const records::MsgRecord& body, void* cookie) {
  if (!m_session.HasTransport()) return false;
  return m_session.SendWith(type, body, cookie, nullptr) >= 0;
}

// Writes to the chat view and the second pane whatever the window mode, unlike Announcement. The
// chat part is required because its delivery knows whether the lines are to be hidden; without it,
// or with empty text, nothing is written.
void GiftPort::BottomPanes(const std::wstring& html, int lineType) {
  if (!m_parts.chat || html.empty()) return;
  const CString line = WrapRoomLine(GiftText(html));
  const bool hidden = m_parts.chat->Delivery().Hidden();
  if (auto* view = dynamic_cast<chat::IChatView*>(m_parts.Panel(kSlotChatView)))
    view->AppendHtml(line, lineType, hidden);
  if (auto* pane = dynamic_cast<chat::ISecondaryPane*>(m_parts.Panel(kSlotSecondaryPane)))
    pane->AppendHtml(line, lineType, hidden);
}

void GiftPort::SystemLine(const std::wstring& html) { BottomPanes(html, 13); }
void GiftPort::ClosingLine(const std::wstring& html) { BottomPanes(html, 10); }
void GiftPort::BottomLine(const std::wstring& html, int lineType) { BottomPanes(html, lineType); }

// The line goes to two places: always the chat view, then the second pane in two-window mode or
// the public view otherwise.
void GiftPort::Announcement(const std::wstring& html) {
  if (!m_parts.chat || html.empty()) return;
  const CString line = WrapRoomLine(GiftText(html));
  const bool hidden = m_parts.chat->Delivery().Hidden();
  if (auto* view = dynamic_cast<chat::IChatView*>(m_parts.Panel(kSlotChatView))) view->AppendHtml(line, 2, hidden);
  if (Settings().twoWindowMode) {
    if (auto* pane = dynamic_cast<chat::ISecondaryPane*>(m_parts.Panel(kSlotSecondaryPane)))
      pane->AppendHtml(line, 2, hidden);
  } else if (auto* view = dynamic_cast<chat::IPublicView*>(m_parts.Panel(kSlotPublicView))) {
    view->AppendPublic(line, 2, hidden);
  }
}

// The chat view gets the wrapped line, the public view the bare text. The window mode plays no
// part here.
void GiftPort::ScrollingLine(const std::wstring& html) {
  if (!m_parts.chat || html.empty()) return;
  const bool hidden = m_parts.chat->Delivery().Hidden();
  if (auto* view = dynamic_cast<chat::IChatView*>(m_parts.Panel(kSlotChatView)))
    view->AppendHtml(WrapRoomLine(GiftText(html)), 9, hidden);
  if (auto* view = dynamic_cast<chat::IPublicView*>(m_parts.Panel(kSlotPublicView)))
    view->AppendPublic(GiftText(html), 9, hidden);
}

void GiftPort::AddChatLine(const std::wstring& html, int lineType) {
  if (!m_parts.chat || html.empty()) return;
  // Other types go to the delivery as bare text, without WrapRoomLine. Type 2, for example, leaves
  // here, while type 17 goes on to the panes below.
  if (lineType != kOwnGiftLine) {
    m_parts.chat->Delivery().AddChatLine(GiftText(html), lineType);
    return;
  }
  // An own gift line: the chat view, then the second pane in two-window
  // mode, else the public view's gift pane.
  const CString line = WrapRoomLine(GiftText(html));
  const bool hidden = m_parts.chat->Delivery().Hidden();
  if (auto* view = dynamic_cast<chat::IChatView*>(m_parts.Panel(kSlotChatView)))
    view->AppendHtml(line, lineType, hidden);
  if (Settings().twoWindowMode) {
    if (auto* pane = dynamic_cast<chat::ISecondaryPane*>(m_parts.Panel(kSlotSecondaryPane)))
      pane->AppendHtml(line, lineType, hidden);
  } else if (auto* view = dynamic_cast<chat::IPublicView*>(m_parts.Panel(kSlotPublicView))) {
    view->AppendGift(line);
  }
}

// Needs no chat part, since AppendGift takes no hidden flag. The text goes in unwrapped, whereas
// AddChatLine wraps an own gift line before giving it to the same pane.
void GiftPort::GiftPaneLine(const std::wstring& html) {
  if (html.empty()) return;
  if (auto* view = dynamic_cast<chat::IPublicView*>(m_parts.Panel(kSlotPublicView))) view->AppendGift(GiftText(html));
}

void GiftPort::PublicLine(const std::wstring& html, int lineType) {
  if (m_parts.chat && !html.empty()) m_parts.chat->Delivery().AddDirectPublic(GiftText(html), lineType);
}

// Unlike AddChatLine, this hands every type to the delivery, type 17 too.
void GiftPort::StripLine(const std::wstring& html, int lineType) {
  if (m_parts.chat && !html.empty()) m_parts.chat->Delivery().AddChatLine(GiftText(html), lineType);
}

void GiftPort::AddSystemMessage(const std::wstring& text) {
  if (m_parts.chat) m_parts.chat->Delivery().AddSystemMessage(GiftText(text));
}

// The word for "you" is returned as plain text, without a link, and only if the caller asks for
// the self form and the user is the own one. Everyone else, and the own user without selfForm,
// gets the chat's link.
std::wstring GiftPort::FormatUserLink(const TUserData& user, bool selfForm) {
  const TUserData* own = OwnUser();
  if (selfForm && own && own->userId == user.userId) return L"您";
  return m_chat.FormatUserLink(user, L"#0090FF");
}

std::wstring GiftPort::ResultCodeText(std::int32_t code) {
  const wchar_t* text = ::GetResultCodeText(code);
  // A code without a text gives an empty string; building a wstring from a null pointer would be
  // undefined.
  return text ? std::wstring(text) : std::wstring();
}

// With no callback the ticks arrive at the room window as WM_TIMER. The ids therefore share that
// window's numbers, and setting an id that is already running replaces its timer.
void GiftPort::SetTimer(unsigned id, unsigned ms) {
  if (HWND hwnd = m_parts.Hwnd()) ::SetTimer(hwnd, id, ms, nullptr);
}
void GiftPort::KillTimer(unsigned id) {
  if (HWND hwnd = m_parts.Hwnd()) ::KillTimer(hwnd, id);
}
void GiftPort::FlashFrame() {
  if (CChatRoomWnd* room = m_parts.RoomWnd()) room->FlashFrameWindow();
}

// Only OK counts as consent; any other result is a refusal.
bool GiftPort::Confirm(const std::wstring& text, const std::wstring& caption) {
  UMessageBox box(m_parts.RoomWnd());
  return box.Show(text.c_str(), caption.c_str(), MB_OKCANCEL) == IDOK;
}

void GiftPort::OpenUrl(const std::wstring& url) {
  // Only web pages open, in the system's browser or, on a desktop without
  // one, in the client's own page window, as the client's other pages do.
  if (!OpenWebPage(CString(url.c_str()))) LOGGER_WARN("room: a page of the room did not open");
}

// Empty without a configuration, so callers test for an empty value before they build an address
// from it.
std::wstring GiftPort::SiteValue(const std::wstring& key) const {
  return g_pAppConfig ? g_pAppConfig->GetValue(CString(key.c_str())).str() : std::wstring();
}

void GiftPort::ShowNearRoom(CWnd& dialog, int width, int height) {
  // Stands in for the room's rectangle when there is no room window. A dialog of 250 by 365 then
  // lands at x (1280 - 250) / 2 = 515 and y (800 - 365) / 2 = 217.
  CRect room(0, 0, 1280, 800);
  if (HWND hwnd = m_parts.Hwnd()) ::GetWindowRect(hwnd, &room);
  dialog.MoveWindow(room.left + (room.Width() - width) / 2, room.top + (room.Height() - height) / 2, width, height);
  dialog.ShowWindow(SW_SHOW);
}

// Makes the dialog on first use and keeps it for later ones; the gifts and the recipient are set
// anew each time. It does not show the dialog. On false the caller must stop, as m_worldDlg may be
// null.
bool GiftPort::PrepareWorldGiftDlg(const std::wstring& idText, const std::wstring& nickname) {
  if (!Panel() || m_feature.Catalog().Empty()) return false;
  if (!m_worldDlg) {
    const std::wstring site = g_pAppConfig ? g_pAppConfig->m_strSiteName.str() : std::wstring();
    auto dialog = std::make_unique<gifts::CToolTextDlg>(*this, site, m_parts.Hwnd());
    if (!dialog->Create(2007, m_parts.RoomWnd())) return false;
    m_worldDlg = std::move(dialog);
  }
  // The gifts a world gift offers: the panel's noble gifts.
  m_worldDlg->SetGifts(m_feature.Catalog().GetNobleGifts());
  m_worldDlg->SetRecipient(idText, nickname);
  return true;
}

// Opens for a given member and does nothing if he is not in the room. ShowWorldGiftDlg also opens
// with no recipient, leaving the id and the name empty.
void GiftPort::OpenWorldGiftDlg(std::int64_t userId) {
  const std::optional<TUserData> user = FindUser(userId);
  if (!user || !PrepareWorldGiftDlg(user->idText.str(), user->nickname.str())) return;
  ShowNearRoom(*m_worldDlg, 250, 365);
}

void GiftPort::ShowWorldGiftDlg(int giftId) {
  gifts::IGiftPanelView* panel = Panel();
  if (!panel) return;
  const std::optional<TUserData> user = FindUser(panel->GetSelectedRecipient());
  if (!PrepareWorldGiftDlg(user ? user->idText.str() : std::wstring(), user ? user->nickname.str() : std::wstring()))
    return;
  // The choice comes after PrepareWorldGiftDlg because that call sets the list to choose from. A
  // gift the catalogue does not know leaves the dialog open without this choice.
  if (const gifts::GiftInfo* gift = m_feature.Catalog().FindGift(giftId)) m_worldDlg->SelectGift(*gift);
  ShowNearRoom(*m_worldDlg, 250, 365);
}

void GiftPort::ShowMoneyGiftDlg(const gifts::GiftInfo& gift) {
  // Opening again replaces the dialog: the amount starts again.
  if (m_chequeDlg && m_chequeDlg->GetSafeHwnd()) m_chequeDlg->DestroyWindow();
  auto dialog = std::make_unique<gifts::CMoneyGiftDlg>(m_parts.RoomWnd(), *this, gift);
  // If the window cannot be made, the new dialog is dropped and m_chequeDlg keeps the old object,
  // now without a window; the handle tests here and in the destructor allow for that.
  if (!dialog->Create(2007, m_parts.RoomWnd())) return;
  const gifts::IGiftPanelView* panel = Panel();
  // Without a panel, -1 stands for no selected recipient, the same value GetSelectedRecipient
  // gives.
  dialog->SetRecipients(Members(), panel ? panel->GetSelectedRecipient() : -1);
  m_chequeDlg = std::move(dialog);
  ShowNearRoom(*m_chequeDlg, 300, 200);
}

void GiftPort::ShowGroupSendGiftDlg(const gifts::GiftInfo* gift) {
  if (m_groupDlg && m_groupDlg->GetSafeHwnd()) m_groupDlg->DestroyWindow();
  // The members are a copy taken at this moment. Opening the dialog again builds a new one with
  // the current list, and gift may be null.
  auto dialog = std::make_unique<gifts::CGroupSendGiftDlg>(m_parts.RoomWnd(), *this, m_feature.Catalog().Groups(), gift,
                                                           Members());
  if (!dialog->Create(2007, m_parts.RoomWnd())) return;
  m_groupDlg = std::move(dialog);
  ShowNearRoom(*m_groupDlg, 356, 408);
}

gifts::RoomMayors GiftPort::Mayors() const {
  const auto& state = m_parts.core->State();
  return gifts::RoomMayors{state.mayorId, state.madamId};
}

void GiftPort::SendGiftFromDialog(std::int64_t recipient, const gifts::GiftInfo& gift, int amount) {
  m_feature.Sender().SendGift(recipient, gift, amount, {});
}

void GiftPort::QueueGroupGifts(const std::vector<std::int64_t>& ids, int giftId, std::int64_t total, int count) {
  m_feature.Sender().QueueGroupGifts(ids, giftId, total, count);
}

void GiftPort::DialogSystemLine(const std::wstring& html) { SystemLine(html); }

void GiftPort::ShowLotteryDlg() {
  const TUserData* own = OwnUser();
  const std::wstring page = SiteValue(L"hitegg");
  CChatRoomWnd* roomWnd = m_parts.RoomWnd();
  if (!own || page.empty() || !roomWnd || !m_parts.session) {
    LOGGER_INFO("the egg page has no address (\"hitegg\") or no room");
    return;
  }
  // Opening again replaces the page.
  if (m_lotteryDlg && m_lotteryDlg->GetSafeHwnd()) m_lotteryDlg->DestroyWindow();
  m_lotteryDlg.reset();
  CString url;
  // The strings made for the arguments live until Format returns, which is as long as it needs
  // them. The port sent is the session's last port plus 5, so 9000 becomes 9005.
  url.Format(L"%s?sessionid=%s&site=%s&ip=%s&port=%d&rid=%d&useridx=%s", page.c_str(), SessionId().c_str(),
             SiteId().c_str(), CString(m_parts.session->GetLastHost().c_str()).GetString(),
             m_parts.session->GetLastPort() + 5, LoginRoomId(), own->idText.GetString());
  auto dialog = std::make_unique<games::CLotteryDlg>(roomWnd);
  dialog->SetUrl(url);
  if (!dialog->Create(2007, roomWnd)) return;
  dialog->CenterWindow();
  dialog->ShowWindow(SW_SHOW);
  dialog->Navigate(url);
  // Kept only after the window was made, so a failed Create frees the dialog and leaves the member
  // null.
  m_lotteryDlg = std::move(dialog);
}

void GiftPort::OpenGame(const gifts::GiftInfo& gift) {
  // A game gift carries its page (relative ones lie on the site's web
  // server), its game id and how the lobby opens it.
  std::wstring url = gift.flashFile;
  if (url.empty()) return;
  if (url.find(L"://") == std::wstring::npos) {
    const std::wstring home = SiteValue(L"index");
    const std::size_t scheme = home.find(L"://");
    // Searching from scheme + 3 skips the slashes of "://", so the slash found is the one that
    // begins the path.
    const std::size_t path = scheme == std::wstring::npos ? std::wstring::npos : home.find(L'/', scheme + 3);
    if (scheme == std::wstring::npos) return;
    // Keeps the index page's scheme and host and joins the gift's path with exactly one slash, so
    // "/g/a.htm" and "g/a.htm" give the same address. An index address without a path is used
    // whole, because substr accepts npos as the length.
    url = home.substr(0, path) + L"/" + (url.front() == L'/' ? url.substr(1) : url);
  }
  // For a game gift playCount holds the game id and sendFlag the way of opening.
  const CString link(FormatWString(L"gameurl=%ls&gameid=%d&type=%d&gamename=%ls&", url.c_str(), gift.playCount,
                                   gift.sendFlag, gift.name.c_str())
                         .c_str());
  // The number passed is the address of this local string's buffer. It is valid only until
  // OpenGame returns, so the receiver must use or copy the text during the call.
  m_parts.window.HostCommand(L"ENTER_GAME", reinterpret_cast<std::intptr_t>(link.GetString()));
}

// The red-packet gift opens the page to send a red packet; a guest gets the
// room's registration prompt for red packets instead (the chat link's
// command 40 without a packet).
void GiftPort::OpenRedPacket() {
  const TUserData* own = OwnUser();
  // Room level 0 marks the guest. The command is posted, so the prompt appears only after this
  // call has returned, and the 0 in lParam means that no link text comes with it.
  if (own && own->GetRoomLevel() == 0) {
    ::PostMessageW(m_parts.Hwnd(), chat::WM_ROOM_CHATLINK, 40, 0);
    return;
  }
  m_chat.OpenSendRedPacket();
}

// Returns the combined view rather than the panel itself, so that a recipient update also reaches
// the nobility bar. It is null without a gift panel, which is why callers also use it to test that
// the panel exists.
gifts::IGiftPanelView* GiftPort::Panel() {
  return dynamic_cast<gifts::CToolWnd*>(m_parts.Panel(kSlotGiftPanel)) ? &m_views : nullptr;
}

gifts::CToolWnd* GiftPort::RecipientViews::PanelWnd() const {
  return dynamic_cast<gifts::CToolWnd*>(m_port.m_parts.Panel(kSlotGiftPanel));
}
std::int64_t GiftPort::RecipientViews::GetSelectedRecipient() const {
  gifts::CToolWnd* panel = PanelWnd();
  return panel ? panel->GetSelectedRecipient() : -1;
}
// Keeps the recipient lists of the panel and the nobility bar the same. The bar is skipped while
// it has no window; the other methods of this view concern the panel alone.
void GiftPort::RecipientViews::UpdateRecipient(const TUserData& user, bool add, bool select) {
  if (gifts::CToolWnd* panel = PanelWnd()) panel->UpdateRecipient(user, add, select);
  if (m_port.m_nobility && m_port.m_nobility->GetSafeHwnd()) m_port.m_nobility->UpdateRecipient(user, add, select);
}
void GiftPort::RecipientViews::RefreshCatalogue() {
  if (gifts::CToolWnd* panel = PanelWnd()) panel->RefreshCatalogue();
}
void GiftPort::RecipientViews::Repaint() {
  if (gifts::CToolWnd* panel = PanelWnd()) panel->Repaint();
}

// ---------------------------------------------------------- the outlets --

bool GiftPort::EnqueueEffect(int giftId, int effectIndex, const std::wstring& senderName,
                             const std::wstring& receiverName, const std::wstring& quantityText) {
  return gifts::CEffectManger::Instance()->Enqueue(giftId, effectIndex, senderName, receiverName, quantityText);
}
void GiftPort::SetEffectsSwitch(bool on) { gifts::CEffectManger::Instance()->SetEffectsSwitch(on ? 1 : 0); }
void GiftPort::RecordHistory(const gifts::PropRecord& notice) {
  // Only the gift part of the record goes into the history, and it is dropped while no notice part
  // is set.
  if (m_notices) m_notices->RecordGiftHistory(notice.ie_prop);
}
bool GiftPort::AddBigGift(const gifts::BigGiftOffer& gift, bool dropWhenBusy) {
  if (!m_notices) return false;
  // The banner draws names and texts as they come: escaped here.
  const auto escape = [](const std::wstring& text) {
    return QString::fromStdWString(text).toHtmlEscaped().toStdWString();
  };
  // The banner's fields have 32 bits. A larger value stops at the limit instead of wrapping round
  // to a negative number: 3000000000 becomes 2147483647.
  const auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  gifts::BigGiftItem item;
  item.count = gift.count;
  item.price = clamp32(gift.price);
  item.senderId = clamp32(gift.senderId);
  item.receiverId = clamp32(gift.receiverId);
  item.time = gift.time;
  item.unit = gift.unit;
  item.senderName = escape(gift.senderName);
  item.receiverName = escape(gift.receiverName);
  item.giftName = gift.giftName;
  item.closingText = escape(gift.text);
  item.pictures = gift.pictures;
  item.extra = gift.giftId;
  return m_notices->AddBigGift(item, dropWhenBusy);
}

std::optional<gifts::GiftFacts> GiftPort::FindGift(int giftId) {
  const gifts::GiftInfo* gift = m_feature.Catalog().FindGift(giftId);
  if (!gift) return std::nullopt;
  // The facts are copied out, so the caller keeps no pointer into a catalogue that can be
  // reloaded.
  return gifts::GiftFacts{gift->NumericId(), gift->name, gift->value, gift->score, gift->kind};
}
bool GiftPort::IsGiftInGroup(int giftId, const std::wstring& group) {
  return m_feature.Catalog().HasGiftInGroup(giftId, group);
}
// Gives a file on this machine, while GiftImageUrl gives the catalogue's picture for the gift.
// Both are empty for an unknown gift.
std::wstring GiftPort::GiftPicturePath(int giftId) {
  const gifts::GiftInfo* gift = m_feature.Catalog().FindGift(giftId);
  return gift ? gifts::FindGiftFile(gift->picture) : std::wstring();
}
std::wstring GiftPort::GiftImageUrl(int giftId) {
  const gifts::GiftInfo* gift = m_feature.Catalog().FindGift(giftId);
  return gift ? gifts::GiftCataloguePicture(*gift) : std::wstring();
}
void GiftPort::OnEffectSettingChanged() {
  // "屏蔽道具特效" also silences the effect player's sounds at once.
  if (CFlashMgr* flash = CFlashMgr::Instance()) flash->SetMute(Settings().toolEffect);
}

void GiftPort::StopEffects() {
  CFlashMgr* flash = CFlashMgr::Instance();
  if (flash && flash->IsRunning()) flash->Stop();
}

// Returns 1 when the effect was handed to the player and 0 when it was skipped. The player is
// started and its mute state set before those tests, so this happens even for a gift that is not
// played.
int GiftPort::PlayGiftEffect(const gifts::GiftInfo& gift) {
  const bool muted = Settings().toolEffect;
  CFlashMgr* flash = CFlashMgr::Instance();
  if (!flash->IsRunning()) flash->Start();
  flash->SetMute(muted);
  HWND hwnd = m_parts.Hwnd();
  // The room window may be a child, so the search climbs to the outermost parent, whose minimised
  // state is the one that counts.
  HWND root = hwnd;
  while (root && ::GetParent(root)) root = ::GetParent(root);
  if (gift.flashFile.empty() || muted || (root && ::IsIconic(root))) return 0;
  // Only the installation's and the user's resource folders hold effects.
  const std::wstring animation = gifts::FindGiftFile(gift.flashFile);
  if (animation.empty()) return 0;
  // The sound is found by the gift's id, so gift "35" looks for "35.wav". The animation is played
  // whether or not a sound was found.
  const std::wstring sound = gifts::FindGiftFile(gift.id + L".wav");
  flash->Play(animation, sound, gift.flashWidth, gift.flashHeight, gift.kind, gift.playCount);
  return 1;
}

}  // namespace glue
