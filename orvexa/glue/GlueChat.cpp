/*
 * Stands between the chat part and the room: ChatPort answers what the chat asks about users,
 * settings, fonts and panels, sends its records through the session and takes the window messages
 * its panels post. Received chat records go to m_parts.chat, and finished lines reach the panels
 * through RouteChatLine. AttachPanels gives the panels their owner, font and shared flag and loads
 * the resource files; AfterServerMessage completes this once the login has been handled. The
 * two-window mode is held in the room settings, in a flag the panels point to and in a last-seen
 * copy, which WM_ROOM_CHATTABS brings into line.
 */
#include "GlueChat.h"

#include "props/PropsFeature.h"
#include "GlueSongsGames.h"
#include "GlueMedia.h"

#include <QFileInfo>

#include <atomic>
#include <climits>

#include "AutoReplyConfig.h"
#include "GlueAdmin.h"
#include "GlueSettings.h"
#include "MemberPages.h"
#include "MenuXP.h"
#include "MemberWnd.h"
#include "RoomConfig.h"
#include "RoomGlue.h"
#include "RoomLogic.h"
#include "RoomMenus.h"
#include "RoomPanels.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "chat/BroadWnd.h"
#include "chat/ChatInputBar.h"
#include "chat/ChatMessages.h"
#include "chat/ChatPanes.h"
#include "chat/FacePicker.h"
#include "chat/FontBar.h"
#include "chat/ChatText.h"
#include "chat/SpeakerLinks.h"
#include "core/AppConfig.h"
#include "room/Rights.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/TextUtil.h"

#include <FlashMgr.h>
#include <platform/window.h>
#include <proto/ChatRichText.h>

namespace glue {

namespace {

CString ChatText(const std::wstring& text) { return CString(text.c_str()); }
std::wstring ChatWide(const CString& text) { return std::wstring(text.GetString()); }
// Id 0 means nobody and gives an empty text instead of a zero.
CString ChatIdText(std::int64_t id) { return id ? UserIdToText(id) : CString(); }

// Climbs from parent to parent until a window has none, and returns null for null.
HWND TopOf(HWND hwnd) {
  while (hwnd) {
    HWND parent = ::GetParent(hwnd);
    if (!parent) break;
    hwnd = parent;
  }
  return hwnd;
}

constexpr const wchar_t* kGuestFontText =
    L"<dt><font style=\"font-size:13px\" color=\"#FF0000\">[提示] 游客不能设置聊天字体，需要成为<a "
    L"href=%s>注册</a>用户，"
    L"<a href=?money=1&>升级到vip</a>才能使用此功能！</font>";

// A function-local static is built on first use, so the slot is ready whenever the first caller
// comes. It belongs to the process, not to one room.
std::shared_ptr<IEffectSound>& SoundSlot() {
  static std::shared_ptr<IEffectSound> sound;
  return sound;
}

void SayOnceInLog(const char* what) {
  // The flag is static, so it is shared by all rooms of the process and by whatever text is
  // passed.
  static std::atomic<bool> logged{false};
  chat::LogUnavailableOnce(logged, what);
}

// The shared record of the two-window mode the chat panels read and flip
// (menu 1131); written back into the room settings by WM_ROOM_CHATTABS.
bool& TwoWindowModeFlag() {
  // AttachPanels hands out the address of this variable, so it needs static storage to stay valid
  // for as long as a panel reads it.
  static bool mode = true;
  return mode;
}
// The mode as it was last brought into line. If the flag differs from it, a panel has flipped the
// flag since.
bool g_lastTwoWindowMode = true;

}  // namespace

void SetRoomSoundPlayer(std::shared_ptr<IEffectSound> sound) { SoundSlot() = std::move(sound); }
std::shared_ptr<IEffectSound> RoomSoundPlayer() { return SoundSlot(); }

// ------------------------------------------------------- the dispatch's side --

void ChatPort::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  if (!m_parts.chat) return;
  if (type == E_MSG_KTV_MESSEGE_REQ) {
    // Record gives null when the envelope does not hold this record, and the message is then
    // dropped.
    if (const auto* record = envelope.Record<MSG_KTV_MESSEGE_REQ>()) m_parts.chat->OnChatMessage(*record);
  } else if (type == E_MSG_KTV_MESSEGE_RES) {
    // The cookie carries the whole 64-bit id the message was addressed to.
    const auto cookie = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(envelope.cookie));
    m_parts.chat->OnChatMessageRes(envelope.result, cookie);
  }
}

std::wstring ChatPort::FormatUserLink(const TUserData& user, const std::wstring& colour) {
  const TUserData* own = OwnUser();
  // The last argument tells the formatter that the link is to the own user; without an own user it
  // is false.
  return ChatWide(chat::FormatUserLink(*this, user, ChatText(colour), own && own->userId == user.userId));
}

namespace {
// The nickname as the enter-tip lines show it: trimmed, at most ten
// characters, not yet escaped (the line builders escape it, once).
CString TipNick(const CString& nickname) {
  // Trimming comes before the cut so that leading blanks do not use up the ten places: two blanks
  // and twelve letters give the first ten letters.
  CString trimmed = nickname;
  trimmed.Trim();
  return trimmed.Left(10);
}
}  // namespace

// The title depends on the lobby level and on whether the lobby room is an ordinary one; a level
// without a title gives an empty text. The head picture is looked up only for a nonzero star id.
// The core has to be set.
std::wstring ChatPort::BuildEnterLine(const TUserData& user, int starId, int kind, bool entering,
                                      const std::wstring& colour1, const std::wstring& colour2) {
  const bool special = !IsOrdinaryRoomId(m_parts.core->State().lobbyRoomId);
  const wchar_t* title = room::LevelTitle(user.lobbyLevelIndex, special);
  const CString head = g_pAppConfig && starId ? g_pAppConfig->GetHeadImageUrl(starId) : CString();
  const CString skin = g_pAppConfig ? g_pAppConfig->m_strSkinFolder : CString();
  return ChatWide(m_enterTips.BuildEnterLine(starId, TipNick(user.nickname), user.idText, title ? title : L"", kind,
                                             entering, ChatText(colour1), ChatText(colour2), skin, head,
                                             GetTickCount()));
}

std::wstring ChatPort::BuildAlreadyHereLine(const TUserData& user, int starId, int kind) {
  const bool special = !IsOrdinaryRoomId(m_parts.core->State().lobbyRoomId);
  const wchar_t* title = room::LevelTitle(user.lobbyLevelIndex, special);
  return ChatWide(
      m_enterTips.BuildAlreadyHereLine(starId, TipNick(user.nickname), user.idText, title ? title : L"", kind));
}

// Returns the picture of the first tip that has both the wanted number and a picture; a match
// without one is passed over. Title 0 is ruled out because wcstol also gives 0 for an id that is
// not a number.
std::wstring ChatPort::TitlePicture(int titleId) {
  for (const chat::EnterRoomTip& tip : m_enterTips.Tips())
    if (titleId != 0 && wcstol(tip.id.GetString(), nullptr, 10) == titleId && !tip.stargif.IsEmpty())
      return ChatWide(HeadResource(tip.stargif));
  return {};
}

void ChatPort::SendWelcomeText(std::int64_t userId) {
  if (m_parts.chat) m_parts.chat->SendWelcomeText(userId);
}

void ChatPort::OnUserLeft(std::int64_t userId) {
  // The member's entry leaves the chat-target box (and, with them, the
  // gift recipients once the gift panel is built).
  RemoveFromRecipientLists(userId);
}

void ChatPort::OnUserEntered(const TUserData& user) {
  if (chat::CToolBarWnd* bar = ToolBar()) bar->ChatTargetReturned(user);
}

// ------------------------------------------------------- the chat's room --

const TUserData* ChatPort::OwnUser() const { return m_parts.core->State().own; }

// Like OwnUser, this reads m_parts.core untested, so the core has to exist before the chat asks
// about users.
const TUserData* ChatPort::FindUser(std::int64_t id) const { return m_parts.core->Users().Find(id); }

bool ChatPort::IsChatBlocked(std::int64_t id) const { return m_blocked.count(id) != 0; }

void ChatPort::SetChatBlocked(std::int64_t id, bool blocked) {
  if (blocked)
    m_blocked.insert(id);
  else
    m_blocked.erase(id);
}

void ChatPort::RemoveUser(std::int64_t id) {
  // A member the server says is gone: out of the table and the member list.
  if (!m_parts.core->Users().Remove(id)) return;
  // Reached only when the id was in the table, so a repeated notice for the same member does not
  // touch the list again.
  if (UIStore* store = m_parts.Store())
    if (::IMemberPanel* panel = store->GetMemberPanel()) {
      // The table's record is gone by now, so the list gets a fresh one that carries just the id
      // in both its forms.
      TUserData user;
      user.userId = id;
      user.idText = UserIdToText(id);
      panel->RemoveUser(user);
    }
}

std::int64_t ChatPort::RoomId() const {
  const int id = m_parts.core->State().roomId;
  // A room id of 0 means there is none yet, and the lobby's id stands in for it.
  return id ? id : m_parts.core->State().lobbyRoomId;
}
CString ChatPort::MayorId() const { return ChatIdText(m_parts.core->State().mayorId); }
CString ChatPort::MadamId() const { return ChatIdText(m_parts.core->State().madamId); }

// Built anew from the room settings at each call, so a changed setting counts from the next
// question on.
chat::ChatSettings ChatPort::Settings() const {
  const CRoomConfig* c = CRoomConfig::Instance();
  chat::ChatSettings s;
  s.chatPublic = c->bChatPublic != 0;
  s.chatPrivate = c->bChatPrivate != 0;
  s.twoWindowMode = c->bTwoChatWndMode != 0;
  s.tempNotice = c->bTempNotice != 0;
  s.broadSound = c->bBroadSound != 0;
  s.chatScroll = c->bChatScroll != 0;
  return s;
}

// These rules come from the room's state, whereas Settings gives the choices kept in the user's
// configuration.
chat::RoomSpeakRules ChatPort::SpeakRules() const {
  const room::RoomSettings& s = m_parts.core->State().settings;
  chat::RoomSpeakRules rules;
  rules.publicClosed = s.publicChatBlocked;
  rules.payersOnly = s.publicChatVipOnly;
  rules.privateClosed = s.privateChatBanned;
  return rules;
}

const chat::KeywordData* ChatPort::Keywords() const { return m_parts.keywords.Current(); }

CString ChatPort::SiteValue(const CString& key) const { return g_pAppConfig ? g_pAppConfig->GetValue(key) : CString(); }

bool ChatPort::IsShown() const { return !m_parts.window.IsRoomHidden(); }

void ChatPort::FlashFrameWindow() {
  // The room window may sit inside another window, so the flash goes to the outermost one.
  if (HWND top = TopOf(m_parts.Hwnd())) ::FlashWindow(top, TRUE);
}

CString ChatPort::MemberIconPath(std::int64_t id) const {
  // The member list's map of icon paths (its members' title pictures).
  UIStore* store = m_parts.Store();
  // The picture map belongs to CMemberWnd, so any other kind of member panel gives an empty path.
  const auto* members = store ? dynamic_cast<const CMemberWnd*>(store->GetMemberPanel()) : nullptr;
  return members ? members->GetUserPicture(id) : CString();
}

CString ChatPort::HeadResource(const CString& name) const {
  return g_pAppConfig ? g_pAppConfig->GetHeadResource(name.GetString(), false) : CString();
}

CString ChatPort::LevelPicture(std::int64_t levelCode, CString* baseName) const {
  // head.xml's record of the code or of its bracket, as the member list and
  // the video windows find it: a code between two levels (1310, 202) shows
  // its bracket's picture.
  MemberHead head;
  // The range is checked before the cast because a code wider than int would be cut to the number
  // of some other level.
  const bool known =
      levelCode >= INT_MIN && levelCode <= INT_MAX && LookupMemberHead(static_cast<int>(levelCode), &head);
  const CString path = known ? head.picture : CString();
  // ReverseFind gives -1 when there is no slash, so Mid then starts at 0 and keeps the whole text.
  // A path ending in "/3.png" yields "3.png", and an empty path an empty name.
  if (baseName) *baseName = path.Mid(path.ReverseFind(L'/') + 1);
  return path;
}

CString ChatPort::UserStampHtml(std::int64_t id) const {
  // The worn stamp's small picture, from the process's stamp table.
  const int stampId = props::CStampMgr::Instance()->GetUserStampId(id);
  if (stampId == 0 || !g_pAppConfig) return CString();
  CString url;
  // The file is named after the stamp's number: stamp 12 asks for 12_a.png.
  g_pAppConfig->GetSealResource(url, (std::to_wstring(stampId) + L"_a.png").c_str(), true);
  return CString(props::MakeUserStampImgHtml(id, url.GetString()).c_str());
}

int ChatPort::Send(UINT type, const void* record, std::uint64_t cookie) {
  // A null record is answered with -1 before the session is touched.
  if (!record) return -1;
  // The chat hands its records (MSG_KTV_MESSEGE_REQ and the like) as
  // records::MsgRecord objects.
  const auto* body = static_cast<const records::MsgRecord*>(record);
  // The 64-bit cookie travels as a pointer value that is never followed. It comes back in the
  // answer's envelope, where OnServerMessage turns it into a number again.
  return m_session.SendWith(type, *body, reinterpret_cast<void*>(static_cast<std::uintptr_t>(cookie)), nullptr);
}

// A transport can exist before the room has been entered, so both are required.
bool ChatPort::CanSend() const { return m_session.HasTransport() && m_parts.core->State().inRoom; }

void ChatPort::PostToRoom(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND hwnd = m_parts.Hwnd()) ::PostMessageW(hwnd, message, wParam, lParam);
}

void ChatPort::PlayHornSound() {
  // "sound/msg.wav" of the site, else of the room resources, played once by
  // the room's WAV player (or by the effect sound a test put in its place).
  if (const std::shared_ptr<IEffectSound> sound = RoomSoundPlayer()) {
    CString file = GetSiteFolder() + L"/sound/msg.wav";
    if (!QFileInfo::exists(file.ToQString())) file = GetKtvResFolder() + L"/sound/msg.wav";
    if (QFileInfo::exists(file.ToQString())) sound->PlayAsync(ChatWide(file));
    // Returns even when neither file exists: a player that has been set replaces the room's own
    // player altogether, and nothing is logged.
    return;
  }
  if (!PlayRoomSound(m_parts, L"msg.wav")) SayOnceInLog("the horn sound (no sound file or output)");
}

// A panel whose window has not been created counts as absent, so callers may use the bar's
// controls as soon as the pointer is not null.
chat::CToolBarWnd* ChatPort::ToolBar() const {
  auto* bar = dynamic_cast<chat::CToolBarWnd*>(m_parts.Panel(kSlotToolBar));
  return bar && bar->GetSafeHwnd() ? bar : nullptr;
}

chat::CChatWnd* ChatPort::Input() const {
  auto* input = dynamic_cast<chat::CChatWnd*>(m_parts.Panel(kSlotChatInput));
  return input && input->GetSafeHwnd() ? input : nullptr;
}

bool ChatPort::HasToolBar() const { return ToolBar() != nullptr; }

bool ChatPort::WhisperFlag() const {
  const chat::CToolBarWnd* bar = ToolBar();
  return bar && bar->IsWhisper();
}

std::int64_t ChatPort::ChatTarget() const {
  const chat::CToolBarWnd* bar = ToolBar();
  // Without a tool bar the target is -1, which is no member's id and differs from whatever the box
  // itself may report.
  return bar ? bar->GetChatTarget() : -1;
}

void ChatPort::RemoveFromRecipientLists(std::int64_t id) {
  chat::CToolBarWnd* bar = ToolBar();
  if (!bar) return;
  TUserData user;
  // The member may have left the table already. The id and its text are therefore set afterwards
  // in both cases, and they are enough to name the entry to be removed.
  if (const TUserData* found = FindUser(id)) user = *found;
  user.userId = id;
  user.idText = UserIdToText(id);
  bar->UpdateChatTarget(user, false, false);
}

CString ChatPort::AutoReplyText() const {
  const CAutoReplyConfig* config = CAutoReplyConfig::Instance();
  // Switched off and switched on with no text look the same to the caller: both give an empty
  // string.
  return config->m_flag ? config->GetReplyText() : CString();
}

CString ChatPort::WelcomeText() const {
  const CWelcomeNewsConfig* config = CWelcomeNewsConfig::Instance();
  return config->m_flag ? config->m_text : CString();
}

void ChatPort::ChatFont(LOGFONTW* font, COLORREF* colour) const {
  // The font and colour the user chose (room.dat), on the room's default.
  LOGFONTW base{};
  COLORREF baseColour = 0;
  chat::InitDefaultChatFont(&base, &baseColour, false);
  // The default font is copied first because the settings hold just a few of its fields; the
  // others, such as the character set, stay as the default has them. Either pointer may be null,
  // as when ToggleFontBar wants the font alone.
  if (font) *font = base;
  const RoomFontBlock& f = CRoomConfig::Instance()->m_chatFont;
  if (font) {
    font->lfHeight = f.height;
    font->lfWeight = f.weight;
    font->lfItalic = f.italic;
    font->lfUnderline = f.underline;
    // An empty name keeps the default face. The copy stops one place before the end of the array,
    // so a long name cannot overwrite the last cell, which the terminator needs.
    if (!f.faceName.IsEmpty()) wcsncpy(font->lfFaceName, f.faceName.GetString(), LF_FACESIZE - 1);
  }
  if (colour) *colour = static_cast<COLORREF>(f.color);
}

// With wParam 2 the user picks a colour word from a menu, with 1 the last pick is repeated, and
// other values do nothing. Both ways then meet in the rights check and the sending.
void ChatPort::ColourBar(WPARAM wParam) {
  if (m_parts.core && m_parts.core->State().settings.colourBarsBanned) {
    SystemLine(L"<dt><font style=\"font-size:13px\">[系统消息]： 本房发送彩条功能已经关闭！</font></dt>");
    return;
  }
  const std::vector<chat::ColorWord> words = m_colorWords.Words();
  int id = 0;
  if (wParam == 2) {
    CChatRoomWnd* room = m_parts.RoomWnd();
    if (!room) return;
    CMenuXP menu;
    for (const chat::ColorWord& word : words) {
      // The word's own index serves as the menu command, so the number TrackMenu returns can be
      // used as the id without a lookup.
      menu.AppendText(static_cast<UINT>(word.index), word.name);
      if (word.index == m_colorChoice) menu.CheckMenuItem(static_cast<UINT>(word.index), MF_CHECKED);
    }
    id = static_cast<int>(room->TrackMenu(menu));
    if (id <= 0) return;  // closed without a choice
    // Remembered for later calls with wParam 1: after word 5 has been picked, they send
    // colorword=5& until another is chosen. Before the first pick a random word is taken.
    m_colorChoice = id;
  } else if (wParam == 1) {
    id = m_colorChoice > 0 ? m_colorChoice : chat::RandomColourWordIndex(words, ::GetTickCount());
    if (id <= 0) return;  // no colour words installed: no bar to show
  } else {
    return;
  }
  const TUserData* own = OwnUser();
  // The rights are checked after the menu, so a user of room level 0 can open it and pick a word,
  // but gets the notice instead of a bar.
  if (!own || own->GetRoomLevel() == 0) {
    SystemLine(GetAppString(10276));
    return;
  }
  LOGFONTW font{};
  COLORREF colour = 0;
  ChatFont(&font, &colour);
  CString text;
  text.Format(L"colorword=%d&", id);
  // The bar goes out as ordinary chat text in the user's current font and colour, with the colour
  // word as its content.
  if (m_parts.chat) m_parts.chat->SendChatText(BuildChatRichText(text, font, colour), true);
}

// ------------------------------------------------------- the chat's panels --

chat::IPublicView* ChatPort::PublicView() { return dynamic_cast<chat::IPublicView*>(m_parts.Panel(kSlotPublicView)); }
chat::ISecondaryPane* ChatPort::SecondaryPane() {
  return dynamic_cast<chat::ISecondaryPane*>(m_parts.Panel(kSlotSecondaryPane));
}
chat::IChatView* ChatPort::ChatView() { return dynamic_cast<chat::IChatView*>(m_parts.Panel(kSlotChatView)); }
chat::IHornStrip* ChatPort::HornStrip() { return dynamic_cast<chat::IHornStrip*>(m_parts.Panel(kSlotHornStrip)); }

// The mode argument counts only in the fallback; the store's routing is not given it.
void ChatPort::RouteChatLine(const CString& html, int type, bool hidden, bool twoWindowMode) {
  // The panel store routes as the room window does; without a store the
  // chat's own table.
  if (UIStore* store = m_parts.Store())
    store->RouteChatLine(html, type, hidden ? TRUE : FALSE);
  else
    chat::RouteChatLineDefault(*this, html, type, hidden, twoWindowMode);
}

bool ChatPort::AppendToWebPage(const CString& html, bool hidden) {
  auto* page = dynamic_cast<IChatLineTarget*>(m_parts.Panel(kSlotWebPage));
  // False tells the caller that no web page panel took the line.
  if (!page) return false;
  page->AppendChatHtml(html, 14, hidden ? TRUE : FALSE);
  return true;
}

// ------------------------------------------------- the quick-reply menu's host --

bool ChatPort::ReadAutoReplyFlag() { return CAutoReplyConfig::Instance()->m_flag != 0; }

void ChatPort::SaveAutoReplyFlag(bool on) { CAutoReplyConfig::Instance()->SaveFlag(on ? 1 : 0); }

// The caller owns the flag, so each feature can have its own and the notice appears once for each
// of them.
void ChatPort::SayOnce(bool& said, const wchar_t* what) {
  if (said) return;
  said = true;
  CString line;
  line.Format(L"<dt><font style=\"font-size:13px\">[系统提示]&nbsp;&nbsp; %s尚未开放，敬请期待。</font></dt>", what);
  SystemLine(line);
}

// The editors are the room settings part's (GlueSettings.cpp): the
// menu's command goes to the room window.
void ChatPort::EditAutoReply() {
  if (HWND room = m_parts.Hwnd()) ::PostMessageW(room, WM_COMMAND, chat::kEditAutoReplyCommand, 0);
}
void ChatPort::EditWelcome() {
  if (HWND room = m_parts.Hwnd()) ::PostMessageW(room, WM_COMMAND, chat::kEditWelcomeCommand, 0);
}

void ChatPort::ShowEditChatDlg() {
  // The room's phrase editor: made once with the room as parent, then shown.
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  // A dialog object whose window is gone is replaced, because it could not be shown again.
  if (!m_editChat || !m_editChat->GetSafeHwnd()) {
    m_editChat = std::make_unique<chat::CEditChatDlg>(room);
    m_editChat->SetPaths(chat::GreetFilePaths(OwnUser()));
    if (!m_editChat->Create(2007, room)) {
      // Dropping the object after a failed Create lets the next call start from the beginning.
      m_editChat.reset();
      return;
    }
  }
  // The phrases are read at every opening, also for a dialog that already exists, whereas its
  // paths are set just once, when it is made.
  m_editChat->LoadGreets();
  m_editChat->ShowWindow(SW_SHOW);
}

// ------------------------------------------------------- the tool bar's features --

// The toolbar's pages are the room's song and game part's (GlueSongsGames).
void ChatPort::OpenRedPackets() { ::PostMessageW(m_parts.Hwnd(), kWmRoomToolPage, 1520, 0); }
void ChatPort::OpenInteractiveApps() { ::PostMessageW(m_parts.Hwnd(), kWmRoomToolPage, 1521, 0); }
void ChatPort::OpenGetRedPacket(const CString& guid) {
  // The text is copied to the heap because the reference may be dead when the posted message is
  // handled. The message carries the ownership, so the receiver has to take the payload.
  platform::PostMessageOwned(m_parts.Hwnd(), kWmRoomToolPage, 40, std::make_unique<CString>(guid));
}
void ChatPort::OpenSendRedPacket() { ::PostMessageW(m_parts.Hwnd(), kWmRoomToolPage, 0, 0); }
void ChatPort::ShowRankList(const RECT& button) {
  if (m_parts.settings) m_parts.settings->ShowRankPopup(button);
}
void ChatPort::OpenPhonePage() {
  // The lobby window opens its phone page (kind 11).
  CChatRoomWnd* room = m_parts.RoomWnd();
  // The lobby window can be closed before the room, so the stored handle is tested before it is
  // used.
  if (HWND lobby = room ? room->LobbyHwnd() : nullptr; lobby && ::IsWindow(lobby))
    ::PostMessageW(lobby, WM_USER + 150, 0, 11);
}

// ------------------------------------------------------------ resources --

int ChatPort::LoadColorWords() {
  const chat::ResourceFolders folders = chat::ResourceFolders::FromConfig();
  m_colorWords.SetFolders(folders);
  const CString path = chat::LocateResource(folders, L"colorword/colorword.xml");
  const bool ok = QFileInfo::exists(path.ToQString()) && m_colorWords.Load(path);
  // The chat gets the address of the member itself, also when loading failed. A later reload fills
  // the same object, so the pointer stays good as long as this port lives.
  if (m_parts.chat) m_parts.chat->SetColorWords(&m_colorWords);
  return ok ? 1 : 0;
}

bool ChatPort::LoadFaces() {
  const chat::FaceFiles files = chat::FaceFiles::Installed();
  // The first folder that has a face.xml decides: if that file does not load, the folders after it
  // are not tried.
  for (const CString& folder : files.catalogueFolders) {
    const CString path = folder + L"face/face.xml";
    if (!QFileInfo::exists(path.ToQString())) continue;
    // Loaded into a local catalogue and moved over only on success, so a bad file cannot leave
    // m_faces half filled.
    chat::FaceCatalogue faces;
    if (!faces.Load(path, files.resolve)) return false;  // the previous catalogue stays
    m_faces = std::move(faces);
    return true;
  }
  return false;
}

int ChatPort::LoadEnterRoomTips() {
  const CString path = chat::LocateResource(chat::ResourceFolders::FromConfig(), L"head/enterroomtip.xml");
  return m_enterTips.Parse(path) ? 1 : 0;
}

// ------------------------------------------------------------ the window --

void ChatPort::SystemLine(const CString& html) {
  if (m_parts.chat) m_parts.chat->Delivery().AddChatLine(html, chat::CHATLINE_SYSTEM);
}

// Every panel is looked up by slot and cast, so a layout that lacks one merely skips its wiring.
// The panels and the chat have to exist before this call, since their pointers are handed over
// here.
void ChatPort::AttachPanels() {
  const HWND hwnd = m_parts.Hwnd();
  // The flag and its last-seen copy are set together, before any panel gets the address; otherwise
  // the first WM_ROOM_CHATTABS would take the difference for a flip by the user.
  TwoWindowModeFlag() = g_lastTwoWindowMode = CRoomConfig::Instance()->bTwoChatWndMode != 0;
  if (auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(m_parts.Panel(kSlotPublicView))) {
    view->SetOwner(hwnd);
    view->SetTwoWindowMode(&TwoWindowModeFlag());
  }
  if (auto* pane = dynamic_cast<chat::CWndChatBottom*>(m_parts.Panel(kSlotSecondaryPane))) {
    pane->SetOwner(hwnd);
    pane->SetTwoWindowMode(&TwoWindowModeFlag());
  }
  if (auto* view = dynamic_cast<chat::CHtmlChatWnd*>(m_parts.Panel(kSlotChatView))) view->SetOwner(hwnd);
  if (auto* input = dynamic_cast<chat::CChatWnd*>(m_parts.Panel(kSlotChatInput))) {
    input->SetChat(this, m_parts.chat.get());
    input->SetQuickReplyHost(this);
    LOGFONTW font{};
    COLORREF colour = 0;
    ChatFont(&font, &colour);
    input->SetLogFont(font);
    input->SetTextColor(colour);
  }
  if (auto* fonts = dynamic_cast<chat::CFontWnd*>(m_parts.Panel(kSlotFontBar))) fonts->SetOwner(hwnd);
  if (auto* tools = dynamic_cast<chat::CToolBarWnd*>(m_parts.Panel(kSlotToolBar))) {
    tools->SetRoom(this);
    tools->SetFeatures(this);
    // The button is part of the secondary pane while the tool bar drives it, so the pane must not
    // be destroyed while the bar still uses the pointer.
    if (auto* pane = dynamic_cast<chat::CWndChatBottom*>(m_parts.Panel(kSlotSecondaryPane)))
      tools->SetPrivateChatButton(&pane->PrivateButton());
  }
  LoadColorWords();
  LoadEnterRoomTips();
  // Faces in received lines: the picture of the face catalogue the tool
  // bar's picker reads, else the site's picture of that number.
  LoadFaces();
  if (m_parts.chat)
    m_parts.chat->SetFaceLookup([this](const CString& code) {
      // A code such as "12" gives face 12; a code that does not start with a number gives 0.
      const int number = static_cast<int>(wcstol(code.GetString(), nullptr, 10));
      // The catalogue is read through this at each lookup, so faces loaded later are found without
      // setting the callback again.
      if (const chat::FaceItem* face = m_faces.Find(number); face && !face->path.IsEmpty())
        return CString(L"<img src=\"") + chat::FileUrl(face->path) + L"\" />";
      return GetFaceImageHtml(code.GetString());
    });
}

void ChatPort::ShowOwnOnlineState() {
  const TUserData* own = OwnUser();
  if (!own) return;
  if (chat::CToolBarWnd* bar = ToolBar()) {
    // A hidden user, whose visible is 0, cannot speak publicly, so the bar's public chat is
    // disabled along with the change of state.
    bar->SetPublicChatDisabled(own->visible == 0);
    bar->UpdateInvisibleButtons();
  }
  // The button's states are numbered 1 for visible and 2 for hidden.
  if (auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(m_parts.Panel(kSlotPublicView)))
    view->UpdateVisibilityButton(own->visible ? 1 : 2, own->lobbyLevelIndex);
}

void ChatPort::AfterServerMessage(UINT message) {
  if (message == WM_RVCOM_MSG + E_MSG_KTV_LOGIN_RES) {
    // A login answer does not yet mean entry: if the room was not entered, the texts, buttons and
    // font stay as they are. The answer must have been handled before this runs, since that sets
    // the state read here.
    if (!m_parts.core->State().inRoom) return;
    if (const TUserData* own = OwnUser()) LoadAutoReplyAndWelcome(own->idText);
    ShowOwnOnlineState();
    if (chat::CChatWnd* input = Input()) {
      // The font was already set in AttachPanels, but the settings may have been loaded for this
      // user since then.
      LOGFONTW font{};
      COLORREF colour = 0;
      ChatFont(&font, &colour);
      input->SetLogFont(font);
      input->SetTextColor(colour);
    }
  } else if (message == WM_RVCOM_MSG + E_MSG_KTV_ONLINESTATE_RES) {
    ShowOwnOnlineState();
  }
}

// A guest (no lobby level yet) is asked by the host to register.
void ChatPort::PromptGuestRegistration() {
  const TUserData* own = OwnUser();
  if (own && own->lobbyLevelIndex < 1) m_parts.window.HostCommand(L"PROMPT_VISITOR_REG", 0);
}

void ChatPort::ToggleFontBar() {
  const TUserData* own = OwnUser();
  // Refused before m_fontBarShown is flipped, so the flag keeps matching what the layout shows. A
  // missing own user is not taken for a guest.
  if (own && own->GetRoomLevel() == 0) {
    CString line;
    line.Format(kGuestFontText, SiteValue(L"qnreg").GetString());
    SystemLine(line);
    return;
  }
  m_fontBarShown = !m_fontBarShown;
  auto* fonts = dynamic_cast<chat::CFontWnd*>(m_parts.Panel(kSlotFontBar));
  // The bar takes over the current font when it opens, so its controls start from what the input
  // bar uses; closing needs no font.
  if (m_fontBarShown && fonts && fonts->GetSafeHwnd()) {
    LOGFONTW font{};
    ChatFont(&font, nullptr);
    fonts->SetLogFont(font);
  }
  if (CChatRoomWnd* room = m_parts.RoomWnd())
    if (ILayoutBase* layout = room->GetLayout()) layout->ShowFontBar(m_fontBarShown ? TRUE : FALSE);
}

void ChatPort::SelectUser(int use, std::int64_t userId) {
  const TUserData* user = FindUser(userId);
  if (!user) {
    SystemLine(GetAppString(10272));  // the user is not in the room
    return;
  }
  // Uses 0, 2, 3 and 4 choose the chat target (2 never the own user); the
  // gift recipients (uses 0, 1, 3, 4) come with the gift panel.
  chat::CToolBarWnd* bar = ToolBar();
  if (!bar) return;
  const TUserData* own = OwnUser();
  const bool self = own && own->userId == userId;
  // Choosing oneself is ignored for use 2 but accepted for 0, 3 and 4. Use 1 changes nothing in
  // this method beyond the notice for an unknown user.
  if (use == 2 && !self) bar->UpdateChatTarget(*user, true, true);
  if (use == 0 || use == 3) bar->UpdateChatTarget(*user, true, true);
  if (use == 4) bar->UpdateChatTarget(*user, true, false);
}

bool ChatPort::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The number of a registered message is known only at run time, so it cannot be a case label and
  // is compared ahead of the switch. The static registers it once.
  static const UINT resourceUpdated = ::RegisterWindowMessageW(L"MorviaResourceUpdateSucced");
  // Lets each branch store its value and report the message as handled in one step; the caller may
  // pass no result pointer.
  auto done = [&](LRESULT value) {
    if (result) *result = value;
    return true;
  };
  if (message == resourceUpdated) {
    // The faces (picker and recent faces) read their files again.
    chat::CFaceMgr::Instance().NotifyObservers();
    if (chat::CToolBarWnd* bar = ToolBar())
      if (bar->RecentFaces().GetSafeHwnd()) bar->RecentFaces().LoadRecentFaces();
    LoadColorWords();
    // The enter lines are the room's own message (read after this update
    // is through, like any other reload of them).
    if (HWND hwnd = m_parts.Hwnd()) ::PostMessageW(hwnd, chat::WM_ROOM_RELOADENTERTIPS, 0, 0);
    LoadFaces();
    return done(1);
  }
  switch (message) {
    case chat::WM_ROOM_CHATLINK: {
      // The poster gave up the string with the message, so it has to be taken here even if the
      // command then does nothing; the unique_ptr frees it. No payload counts as an empty link.
      std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
      ChatLinkCommand(static_cast<int>(wParam), link ? *link : CString());
      return done(0);
    }
    case chat::WM_ROOM_INSERTFACE: {
      chat::CChatWnd* input = Input();
      if (!lParam || wParam != 0 || !input) return done(0);
      // The pointer is borrowed, not owned, so the sender must keep the face alive until this
      // handler has returned.
      input->InsertChosenFace(*reinterpret_cast<const chat::FaceItem*>(lParam));
      return done(0);
    }
    case chat::WM_ROOM_CHATFONT: {
      CRoomConfig* config = CRoomConfig::Instance();
      chat::CChatWnd* input = Input();
      // wParam tells how lParam is to be read: 0 makes it a pointer to a LOGFONTW, 1 makes it the
      // colour itself. The input bar and the settings are updated side by side, and ChatFont later
      // rebuilds the font from these same fields.
      if (wParam == 0) {
        if (lParam) {
          const LOGFONTW& font = *reinterpret_cast<const LOGFONTW*>(lParam);
          if (input) input->SetLogFont(font);
          config->m_chatFont.height = font.lfHeight;
          config->m_chatFont.weight = font.lfWeight;
          config->m_chatFont.italic = font.lfItalic;
          config->m_chatFont.underline = font.lfUnderline;
          config->m_chatFont.faceName = font.lfFaceName;
        }
      } else if (wParam == 1) {
        if (input) input->SetTextColor(static_cast<COLORREF>(lParam));
        config->m_chatFont.color = static_cast<int>(lParam);
      }
      // The settings are stored under the user's id, so without an own user the change lasts only
      // in memory.
      if (const TUserData* own = OwnUser()) SaveRoomConfig(own->idText);
      return done(0);
    }
    case chat::WM_ROOM_SELECTUSER:
      SelectUser(static_cast<int>(wParam), static_cast<std::int64_t>(lParam));
      return done(0);
    case chat::WM_ROOM_TOGGLEFONTBAR:
      ToggleFontBar();
      return done(0);
    case chat::WM_ROOM_NEWBOTTOMLINE: {
      auto* pane = dynamic_cast<chat::CWndChatBottom*>(m_parts.Panel(kSlotSecondaryPane));
      // A new line needs a notice only while the private view is hidden; with the view open the
      // line can be seen.
      if (pane && !pane->Model().PrivateShown())
        if (chat::CToolBarWnd* bar = ToolBar()) bar->ShowNewWhisperNotice();
      return done(0);
    }
    case chat::WM_ROOM_CHATTABS: {
      // A flip from the public view's menu writes the room setting; a new
      // setting (a loaded room.dat) reaches the panels.
      CRoomConfig* config = CRoomConfig::Instance();
      bool& mode = TwoWindowModeFlag();
      // Tells which side changed. If the flag went from true to false while the copy is still
      // true, a panel flipped it, and the setting becomes 0 and is saved. If both are still true
      // and the setting is 0, the setting is newer and the flag follows it.
      const bool flipped = mode != g_lastTwoWindowMode;
      if (flipped) {
        config->bTwoChatWndMode = mode ? 1 : 0;
        if (const TUserData* own = OwnUser()) SaveRoomConfig(own->idText);
      } else {
        mode = config->bTwoChatWndMode != 0;
      }
      // Must come after both branches; a stale copy would make the next message look like another
      // flip.
      g_lastTwoWindowMode = mode;
      // The two views' tab pictures follow the mode.
      auto* view = dynamic_cast<chat::CHtmlFilterlWndH*>(m_parts.Panel(kSlotPublicView));
      auto* pane = dynamic_cast<chat::CWndChatBottom*>(m_parts.Panel(kSlotSecondaryPane));
      if (view) view->SetTabPicture(mode ? L"ChatRoomH/PrivateTab.bmp" : L"ChatRoomH/PublicTab.bmp");
      if (pane) pane->SetTabPicture(mode ? L"ChatRoomH/PrivateTab2.bmp" : L"ChatRoomH/PrivateTab.bmp");
      if (flipped && view) view->ShowRegisterTip(OwnUser());
      if (pane) pane->ClearAllViews();
      // Posted, not sent, so both panels get it after this handler is through with the pictures
      // and the cleared views. The zeros are no real size.
      for (int slot : {kSlotPublicView, kSlotSecondaryPane})
        if (CWnd* panel = m_parts.Panel(slot)) panel->PostMessage(WM_SIZE, 0, 0);
      return done(0);
    }
    case chat::WM_ROOM_PROMPTREG:  // the registration tip was clicked
      PromptGuestRegistration();
      return done(0);
    case chat::WM_ROOM_SETTINGSMENU:
      // One message serves several menus and lParam names the entry: 3 is the colour bar, with
      // wParam as its mode, and 8 the whisper strip. For other values false is returned, so that
      // another handler can take them.
      if (lParam == 3) {
        ColourBar(wParam);
        return done(0);
      }
      if (lParam != 8) return false;
      // The whisper strip: the private view shown or hidden; an opened view
      // takes the tool bar's notice down.
      if (auto* pane = dynamic_cast<chat::CWndChatBottom*>(m_parts.Panel(kSlotSecondaryPane))) {
        const BOOL shown = pane->TogglePrivateView();
        if (chat::CToolBarWnd* bar = ToolBar(); bar && shown) bar->HideNewWhisperNotice();
      }
      return done(0);
    case chat::WM_ROOM_RELOADENTERTIPS:
      LoadEnterRoomTips();
      return done(0);
    case WM_COMMAND:
      // Just this one command is taken. The others, among them the two editor commands this port
      // posts itself, have to pass on to the room window's other handlers.
      if (LOWORD(wParam) != chat::kHideRecentFacesCommand) return false;
      // lParam brings the popup's handle, and the window may be gone by the time the command
      // arrives.
      if (HWND popup = reinterpret_cast<HWND>(lParam); popup && ::IsWindow(popup)) ::ShowWindow(popup, SW_HIDE);
      // The shown flag is cleared even if there was no window left to hide, so the bar does not go
      // on believing that the popup is open.
      if (chat::CToolBarWnd* bar = ToolBar()) bar->RecentFaces().m_bShown = false;
      return done(0);
    default:
      return false;
  }
}

}  // namespace glue
