/*
 * Gives the song and game features their access to the room and opens the small web pages asked
 * for by room messages. Both features are members and call back through this object to send, print
 * lines and look up users. Messages enter at OnWindowMessage; what it does not know goes on to the
 * game feature. The toolbar pages share OpenToolPage: each caller fills in the query values and
 * leaves {url} to be replaced with the address from the site's configuration. OnPanelsCreated must
 * have run with a live room window before there is a song manager, and OnDestroy detaches it from
 * the song feature before deleting it.
 */
#include "GlueSongsGames.h"

#include "gifts/GiftSend.h"
#include "uiskin/Logger.h"

#include "chat/ChatLinkCommands.h"

#include "RoomLogic.h"
#include "RoomWnd.h"
#include "UIStore.h"
#include "chat/ToolBar.h"
#include "proto/ResultCode.h"
#include "room/Rights.h"
#include "songs/SongManagerDlg.h"
#include "util/TextUtil.h"

#include <platform/messages.h>

namespace glue {

namespace {
// The red-packet and the interactive-games slots of the toolbar's pages.
constexpr int kRedPacketSlot = 0;
constexpr int kInteractiveSlot = 1;
}  // namespace

// Members are initialised in declaration order, so the four references must stay declared ahead of
// the two features, which are handed this object.
SongsGamesGlue::SongsGamesGlue(RoomParts& parts, SessionPort& session, ChatPort& chat, PanesPort& panes)
    : m_parts(parts), m_session(session), m_chat(chat), m_panes(panes), m_songs(*this), m_games(*this) {}

SongsGamesGlue::~SongsGamesGlue() { OnDestroy(); }

void SongsGamesGlue::OnPanelsCreated() {
  CWnd* room = RoomWindow();
  // A second call does nothing once the dialog exists. After a failed Create m_songDlg is still
  // null, so a later call may try again.
  if (!room || m_songDlg) return;
  auto dialog = std::make_unique<songs::CSongManagerDlg>(room, m_songs);
  if (!dialog->Create(2007, room)) return;
  dialog->ShowWindow(SW_HIDE);
  m_songs.SetWindow(dialog.get());
  m_songDlg = std::move(dialog);
}

void SongsGamesGlue::OnDestroy() {
  // The feature holds a plain pointer to the dialog owned by m_songDlg, so it has to let go before
  // the dialog is deleted.
  m_songs.SetWindow(nullptr);
  m_songDlg.reset();
  m_games.DestroyWindows();
  m_redPacket.reset();
  m_interactive.reset();
  m_grade.reset();
  m_vote.reset();
}

bool SongsGamesGlue::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case kWmRoomSongList:
      m_songs.RequestSongList(static_cast<std::int32_t>(wParam));
      break;
    case kWmRoomGamePage:
      // The string is borrowed from the sender and read in place, so this message must be sent,
      // not posted. The payloads fetched with TakePayload below are owned here instead.
      if (lParam) m_games.OpenGamePage(reinterpret_cast<const CString*>(lParam)->GetString());
      break;
    case kWmRoomToolPage:
      if (wParam == 1520)
        OpenRedPackets();
      else if (wParam == 1521)
        OpenInteractiveGames();
      else if (wParam == 40) {
        if (std::unique_ptr<CString> guid = platform::TakePayload<CString>(lParam)) OpenGetRedPacket(*guid);
      } else {
        OpenSendRedPacket();
      }
      break;
    case kWmRoomGameInvite:
      if (lParam) m_games.SendInvite(reinterpret_cast<const CString*>(lParam)->GetString());
      break;
    case chat::WM_ROOM_LINKGAME: {
      // A chat line's game links: 36 the invitation of the game center's
      // invitee, 38 a game page.
      const std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
      // The payload was taken before wParam is looked at, so the string is freed for other codes
      // too.
      if (!link) break;
      if (wParam == 36) {
        CString game;
        if (chat::LinkKeyValue(*link, L"gameid", &game)) m_games.SendInvite(game.GetString());
      } else if (wParam == 38) {
        m_games.OpenGamePage(link->GetString());
      }
      break;
    }
    case chat::WM_ROOM_LINKREDPACKET: {
      // A red packet's link: guests are asked to register first.
      const std::unique_ptr<CString> link = platform::TakePayload<CString>(lParam);
      CString packet;
      if (!link || !chat::LinkKeyValue(*link, L"redpack", &packet)) break;
      const TUserData* own = m_parts.core ? m_parts.core->State().own : nullptr;
      // Only level 0 is turned away; while the own user is still unknown the page is opened.
      if (own && own->GetRoomLevel() == 0) {
        CString line;
        // Format takes variable arguments, so raw string pointers are passed. The temporary
        // holding the configured address lives until the end of this statement, long enough for
        // the call.
        line.Format(GetAppString(10667).GetString(), L"红包功能需要注册后才能使用！",
                    g_pAppConfig ? g_pAppConfig->GetValue(L"qnreg").GetString() : L"");
        AddPromptLine(line.GetString());
        break;
      }
      OpenGetRedPacket(packet);
      break;
    }
    case kWmRoomVoteScore:
      // The id is read as a signed 32-bit number and then widened: 0xFFFFFFFF becomes -1, not
      // 4294967295.
      ShowVoteScore(static_cast<std::int64_t>(static_cast<std::int32_t>(wParam)));
      break;
    case kWmRoomGradePage:
      ShowGradePage(static_cast<std::int64_t>(static_cast<std::int32_t>(wParam)));
      break;
    default:
      // The only way to return false, which leaves *result untouched.
      if (!m_games.OnWindowMessage(message, wParam, lParam)) return false;
      break;
  }
  if (result) *result = 0;
  return true;
}

// ------------------------------------------------------------- ports --

std::int64_t SongsGamesGlue::OwnUserId() { return m_parts.core ? m_parts.core->State().OwnId() : 0; }

int SongsGamesGlue::OwnLobbyLevelIndex() {
  const TUserData* own = m_parts.core ? m_parts.core->State().own : nullptr;
  return own ? own->lobbyLevelIndex : 0;
}

const TUserData* SongsGamesGlue::FindUser(std::int64_t id) {
  return m_parts.core ? m_parts.core->Users().Find(id) : nullptr;
}

bool SongsGamesGlue::Send(std::uint32_t type, const records::MsgRecord& body, std::uint64_t cookie) {
  // The cookie travels in a pointer-sized argument as a plain number, so it must fit in a pointer.
  // A result of 0 or more counts as sent.
  return m_session.SendWith(type, body, reinterpret_cast<void*>(static_cast<std::uintptr_t>(cookie)), nullptr) >= 0;
}

bool SongsGamesGlue::Send(std::uint32_t type, const records::MsgRecord& body) {
  return m_session.SendWith(type, body, nullptr, nullptr) >= 0;
}

void SongsGamesGlue::SendWordsProp(std::int64_t targetId, const std::wstring& text) {
  // SetGiftSender must have been called first; otherwise the request is logged and dropped.
  if (!m_giftSender) {
    LOGGER_ERROR("a words prop to %lld without the room's gift sending", static_cast<long long>(targetId));
    return;
  }
  m_giftSender->SendWordsProp(targetId, text);
}

void SongsGamesGlue::AddPromptLine(const std::wstring& html) { m_panes.AppendBottom(html, 13); }

void SongsGamesGlue::AddSystemMessage(const std::wstring& text) { m_panes.AddSystemMessage(text); }

std::wstring SongsGamesGlue::ResultText(std::int32_t code) {
  // The null test is needed because a std::wstring may not be built from a null pointer.
  const wchar_t* text = ::GetResultCodeText(code);
  return text ? std::wstring(text) : std::wstring();
}

std::wstring SongsGamesGlue::FormatUserLink(const TUserData& user, const std::wstring& colour) {
  return m_chat.FormatUserLink(user, colour);
}

void SongsGamesGlue::FlashFrame() {
  if (CChatRoomWnd* room = m_parts.RoomWnd()) room->FlashFrameWindow();
}

std::wstring SongsGamesGlue::SessionId() {
  CChatRoomWnd* room = m_parts.RoomWnd();
  return room ? std::wstring(room->GetSessionId().GetString()) : std::wstring();
}

std::wstring SongsGamesGlue::SiteValue(const std::wstring& key) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  const SysConfig* config = room ? room->GetSysConfig() : nullptr;
  if (!config) return std::wstring();
  const auto it = config->values.find(key);
  return it == config->values.end() ? std::wstring() : it->second;
}

const std::map<CString, IE_GAMEINFO>& SongsGamesGlue::GameCatalogue() {
  // The function returns a reference, so the empty answer has to outlive the call.
  static const std::map<CString, IE_GAMEINFO> kNone;
  CChatRoomWnd* room = m_parts.RoomWnd();
  return room ? room->GetGames() : kNone;
}

void SongsGamesGlue::HostCommand(const wchar_t* command) { m_parts.window.HostCommand(command, 0); }

CWnd* SongsGamesGlue::RoomWindow() {
  CChatRoomWnd* room = m_parts.RoomWnd();
  return room && room->GetSafeHwnd() ? room : nullptr;
}

CRect SongsGamesGlue::PublicViewRect() {
  CRect rect;
  if (CWnd* view = m_parts.Panel(kSlotPublicView); view && view->GetSafeHwnd()) view->GetWindowRect(&rect);
  return rect;
}

void SongsGamesGlue::ShowGameButtonTip(const std::wstring& text) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  // The tip is shown by the room's parent window, so a room without one shows none.
  const HWND parent = room && room->GetSafeHwnd() ? ::GetParent(room->GetSafeHwnd()) : nullptr;
  if (!parent) return;
  auto* toolbar = dynamic_cast<chat::CToolBarWnd*>(m_parts.Panel(kSlotToolBar));
  POINT anchor = toolbar ? toolbar->GetInviteAnchor() : POINT{0, 0};
  // Sent, not posted: the point and the text live on this stack.
  ::SendMessageW(parent, WM_USER + 354, reinterpret_cast<WPARAM>(&anchor), reinterpret_cast<LPARAM>(text.c_str()));
}

// -------------------------------------------------------- tool pages --

void SongsGamesGlue::OpenToolPage(int slot, const wchar_t* key, const CString& format, const wchar_t* title) {
  std::unique_ptr<games::CRedPacketDlg>& dialog = slot == kRedPacketSlot ? m_redPacket : m_interactive;
  // The slot's old page goes before anything is checked, so a failure further down leaves the slot
  // empty.
  dialog.reset();
  const auto spec = games::ParseToolPageValue(SiteValue(key).c_str());
  auto* toolbar = dynamic_cast<chat::CToolBarWnd*>(m_parts.Panel(kSlotToolBar));
  if (!spec || !toolbar || !toolbar->GetSafeHwnd()) return;
  CString url = format;
  // The callers have already filled the %s marks by now, so a percent sign inside the configured
  // address is not mistaken for one.
  url.Replace(L"{url}", spec->url);
  auto page = slot == kRedPacketSlot ? std::make_unique<games::CRedPacketDlg>(toolbar)
                                     : std::make_unique<games::CRedPacketDlg>(toolbar, m_parts.Hwnd());
  page->SetCaption(title);
  page->SetUrl(url);
  if (!page->Create(2007, toolbar)) return;
  CRect bar;
  toolbar->GetWindowRect(&bar);
  if (slot == kRedPacketSlot) {
    // These bounds stand in if the system call fails.
    RECT work{0, 0, 1280, 800};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const CRect place = games::CentredToolPagePlace(bar, spec->width, spec->height, work);
    page->MoveWindow(&place);
  } else {
    // Above the interactive-apps button, or the toolbar's right end while
    // the button sits in the overflow panel.
    CRect anchor = bar;
    CBMPButton* button = toolbar->Button(1521);
    if (!toolbar->Overflow().IsInOverflow(1521) && button && button->GetSafeHwnd()) button->GetWindowRect(&anchor);
    // With the anchor's right at 900, the bar's top at 700 and a page of 300 by 400, the page is
    // put at 600, 300: right edges meet and its bottom touches the toolbar.
    page->MoveWindow(anchor.right - spec->width, bar.top - spec->height, spec->width, spec->height);
  }
  page->ShowWindow(SW_SHOW);
  page->Navigate(url);
  // Until here the page belongs to the local pointer, so the early return after a failed Create
  // destroys it.
  dialog = std::move(page);
}

namespace {
// Replaces the %s marks from left to right, one value each. The format
// "{url}?roomidx=%s&sessionId=%s" with 12 and "ab" gives "{url}?roomidx=12&sessionId=ab". Surplus
// values are ignored, surplus marks stay in the text, and {url} is left for OpenToolPage.
CString Fill(const wchar_t* format, std::initializer_list<CString> values) {
  CString out = format;
  for (const CString& v : values) {
    const int at = out.Find(L"%s");
    if (at < 0) break;
    out = out.Left(at) + v + out.Mid(at + 2);
  }
  return out;
}
CString Number(std::int64_t n) {
  CString text;
  text.Format(L"%lld", static_cast<long long>(n));
  return text;
}
}  // namespace

void SongsGamesGlue::OpenSendRedPacket() {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  OpenToolPage(kRedPacketSlot, L"sendredpack",
               Fill(L"{url}?&roomidx=%s&sessionId=%s", {Number(room->GetRoomId()), room->GetSessionId()}), L"红包");
}

void SongsGamesGlue::OpenGetRedPacket(const CString& guid) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  OpenToolPage(
      kRedPacketSlot, L"getredpack",
      Fill(L"{url}?ppGUID=%s&roomidx=%s&sessionId=%s", {guid, Number(room->GetRoomId()), room->GetSessionId()}),
      L"红包");
}

void SongsGamesGlue::OpenRedPackets() {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  // A guest is told that red packets need a registration instead.
  const TUserData* own = m_parts.core ? m_parts.core->State().own : nullptr;
  if (own && own->GetRoomLevel() == 0) {
    ::PostMessageW(m_parts.Hwnd(), WM_USER + 30, 40, 0);
    return;
  }
  OpenToolPage(kRedPacketSlot, L"redpack",
               Fill(L"{url}?roomidx=%s&sessionId=%s", {Number(room->GetRoomId()), room->GetSessionId()}), L"红包");
}

void SongsGamesGlue::OpenInteractiveGames() {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  auto* toolbar = dynamic_cast<chat::CToolBarWnd*>(m_parts.Panel(kSlotToolBar));
  // Without a toolbar or a positive chat target the page is given toidx=0.
  const std::int64_t target = toolbar && toolbar->GetChatTarget() > 0 ? toolbar->GetChatTarget() : 0;
  OpenToolPage(kInteractiveSlot, L"SendCaiQuan",
               Fill(L"{url}?roomidx=%s&sessionId=%s&type=2&toidx=%s",
                    {Number(room->GetRoomId()), room->GetSessionId(), Number(target)}),
               L"互动游戏");
}

// ------------------------------------------------- level card, rating --

void SongsGamesGlue::ShowGradePage(std::int64_t userId) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  const TUserData* user = FindUser(userId);
  if (!room || !user || room->GetGradeInfoUrl().IsEmpty()) return;
  // Made once and then reused, each showing navigating it afresh. A failed creation is discarded
  // so that the next request starts over.
  if (!m_grade) {
    m_grade = std::make_unique<games::CGradeInfoPage>();
    if (!m_grade->Create(CRect(0, 0, 300, 200))) {
      m_grade.reset();
      return;
    }
  }
  const bool host = user->roomRole == 3 || user->roomRole == 4;
  // Hosts count as at least index 3: an index of 1 is raised to 3, while 5 stays 5. Other members
  // are shown with index 0 whatever their lobby level.
  const int index = host ? std::max(user->lobbyLevelIndex, 3) : 0;
  CString url;
  // The tick count in t makes the address differ between calls made at different times. The query
  // starts here with "?", so the configured address must not bring one.
  url.Format(L"%ls?idx=%d&type=%d&t=%d&level=%d", room->GetGradeInfoUrl().GetString(), static_cast<int>(userId), 3,
             static_cast<int>(::GetTickCount()), GetLevelCodeOfIndex(index));
  m_grade->Navigate(url);
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The cursor ends up just inside the top right corner: at 1000, 400 the window spans 702 to 1002
  // across and 395 to 595 down. It does not take the focus.
  m_grade->SetWindowPos(nullptr, cursor.x - 298, cursor.y - 5, 300, 200, SWP_NOACTIVATE | SWP_NOZORDER);
  m_grade->StartHideTimer();
}

void SongsGamesGlue::ShowVoteScore(std::int64_t targetId) {
  CChatRoomWnd* room = m_parts.RoomWnd();
  if (!room) return;
  // Made anew for each rating: the page names the rated member and one
  // rating of its own.
  m_vote.reset();
  CString url;
  // Unlike the level page, the query is continued with "&", so this address must already contain
  // its "?".
  url.Format(L"%s&kfidx=%d&GUID=%ls", room->GetVoteScoreUrl().GetString(), static_cast<int>(targetId),
             NewGuidString().c_str());
  m_vote = std::make_unique<games::CVoteScore>(room, url);
  if (!m_vote->Create(2007, room)) {
    m_vote.reset();
    return;
  }
  RECT work{0, 0, 1280, 800};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int cx = (work.left + work.right) / 2, cy = (work.top + work.bottom) / 2;
  // 164 and 209 are half of 328 and 418, which centres the dialog. A work area of 1280 by 800 at
  // the origin has its centre at 640, 400 and puts the corner at 476, 191. Averaging the edges
  // above also holds for an area that does not begin at 0.
  m_vote->SetWindowPos(nullptr, cx - 164, cy - 209, 328, 418, SWP_NOZORDER | SWP_NOACTIVATE);
  m_vote->ShowWindow(SW_SHOWNOACTIVATE);
}

}  // namespace glue
