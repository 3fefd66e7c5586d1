/*
 * Carries the game side of a chat room: invitations between two users, the battle page both open
 * after an acceptance, and the windows for the game centres and single games. Server records enter
 * through OnServerMessage and messages of the windows through OnWindowMessage; what follows leaves
 * through m_room as requests, prompt lines or system messages. Inviting takes two steps:
 * InviteUserToGame stores the invitee in the centre window, and SendInvite reads it from there
 * once a game is chosen. Windows are created on first need, and a missing room window makes those
 * methods give up quietly.
 */
#include "GameFeature.h"

#include "GameWindows.h"
#include "room/RoomText.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

#include <platform/codepage.h>
#include <platform/messages.h>
#include <platform/unicode.h>

namespace games {

namespace {
constexpr const wchar_t* kNoSuchGame = L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]游戏不存在</dt>";
constexpr const wchar_t* kLinkColour = L"#0090FF";

std::wstring IdText(std::int64_t id) { return std::to_wstring(static_cast<std::int32_t>(id)); }
std::wstring Key(const std::u16string& key) { return room::Wide(key); }

// A plain replacement and not a printf call, so percent signs inside a user's link are copied as
// text. A format without the mark comes back unchanged.
std::wstring ReplaceFirst(std::wstring format, const std::wstring& value) {
  const auto at = format.find(L"%s");
  if (at != std::wstring::npos) format.replace(at, 2, value);
  return format;
}

// A game name of a link: percent-encoded bytes of code page 936.
std::wstring DecodeGameName(const std::wstring& encoded) {
  // Encoding first brings characters written directly in the link into the same code page as the
  // escaped bytes, so both decode together. Two escapes can form one character: %CE%C4 becomes 文.
  const std::string bytes = platform::Encode(936, encoded);
  return platform::Decode(936, UrlDecode(bytes));
}
}  // namespace

GameFeature::GameFeature(IGameRoom& room) : m_room(room) {}

GameFeature::~GameFeature() { DestroyWindows(); }

// Resetting an empty pointer does nothing, so this may be called repeatedly. Windows asked for
// afterwards are built anew.
void GameFeature::DestroyWindows() {
  m_bar.reset();
  m_page.reset();
  m_centerEx.reset();
  m_battle.reset();
  m_center.reset();
}

// Tries the key as a name first, so a game whose name consists of digits wins over one with that
// number. The result points at the catalogue's entry and is not a copy; callers use it at once and
// don't keep it.
const IE_GAMEINFO* GameFeature::FindGame(const std::wstring& key) {
  const auto& games = m_room.GameCatalogue();
  const auto it = games.find(CString(key.c_str()));
  if (it != games.end()) return &it->second;
  // The catalogue is keyed by name; an invitation may name the game by its
  // number instead.
  if (key.empty() || key.find_first_not_of(L"0123456789") != std::wstring::npos || key.size() > 9) return nullptr;
  const auto number = static_cast<std::uint32_t>(std::wcstoul(key.c_str(), nullptr, 10));
  // The map is not ordered by number, hence the walk through it. Number 0 matches no game, even if
  // an entry carries 0.
  for (const auto& [name, game] : games)
    if (game.val72 == number && number != 0) return &game;
  return nullptr;
}

void GameFeature::NoSuchGame() { m_room.AddPromptLine(kNoSuchGame); }

void GameFeature::Line(const std::wstring& format, const TUserData& user) {
  m_room.AddPromptLine(ReplaceFirst(format, m_room.FormatUserLink(user, kLinkColour)));
}

// Picks the first text that is not empty: the caller's known one, then the room's text for the
// code, then the code itself in hexadecimal. A code of -5 would show as fffffffb, which with its
// terminator fits the 16 characters.
void GameFeature::Refusal(std::int32_t code, const std::wstring& known) {
  std::wstring text = known.empty() ? m_room.ResultText(code) : known;
  if (text.empty()) {
    wchar_t hex[16];
    swprintf(hex, 16, L"%0x", static_cast<unsigned>(code));
    text = hex;
  }
  m_room.AddSystemMessage(text);
}

// ------------------------------------------------------------ center --

bool GameFeature::ShowGameCenter(int tab) {
  // With tab -1 this only makes sure that the window exists and leaves its tab and page alone. The
  // room window is needed for creation only. m_center is set after Create has succeeded, so a true
  // result means callers may use m_center without a check.
  CWnd* room = m_room.RoomWindow();
  if (!m_center) {
    if (!room) return false;
    auto center = std::make_unique<CCameCenterDlg>(room, *this);
    if (!center->Create(2007, room)) return false;
    m_center = std::move(center);
  }
  if (tab != -1) {
    // The session id is appended directly, so the site value must end where the id belongs.
    const std::wstring url = m_room.SiteValue(L"GameCenter") + m_room.SessionId();
    m_center->SelectTab(tab);
    m_center->ShowPage(url.c_str());
  }
  return true;
}

void GameFeature::InviteUserToGame(std::int32_t inviteeId) {
  if (ShowGameCenter(1)) m_center->SetInviteeId(inviteeId);
}

void GameFeature::SendInvite(const std::wstring& gameKey) {
  // An invitee id of -1 means that nobody is chosen. Sending puts it back to -1, so a second call
  // without a new InviteUserToGame sends nothing.
  if (!m_center || m_center->InviteeId() == -1) return;
  if (!FindGame(gameKey)) {
    NoSuchGame();
    return;
  }
  MSG_KTV_GAMEINVITE_REQ req;
  req.inviterId = m_room.OwnUserId();
  req.inviteeId = m_center->InviteeId();
  // The key travels as it was given, name or number; FindGame only confirmed that this side knows
  // the game.
  req.gameKey = platform::ToU16(gameKey);
  m_room.Send(E_MSG_KTV_GAMEINVITE_REQ, req);
  m_center->SetInviteeId(-1);
  m_center->ShowWindow(SW_HIDE);
}

// Only sends the answer. The battle page opens later, in OnGameAnswerRes, once the server has
// confirmed. Accepting hides the centre, while a refusal leaves it open for the remaining
// invitations.
void GameFeature::AnswerGameInvite(int answer, const GameInvitation& entry) {
  if (!m_center) return;
  m_center->UpdateInviteCount();
  if (answer == 1) m_center->ShowWindow(SW_HIDE);
  MSG_KTV_GAMEANSWER_REQ req;
  req.inviterId = room::ParseInt64OrZero(entry.inviterIdText);
  req.answererId = m_room.OwnUserId();
  // The invitation's own game: the answer names the game it answers.
  req.gameKey = platform::ToU16(entry.gameKey);
  req.answer = static_cast<std::uint32_t>(answer);
  m_room.Send(E_MSG_KTV_GAMEANSWER_REQ, req);
}

// An open battle window is used again, so a newly accepted game loads its page into it.
// OnBattleClosed drops the window, and the next acceptance then creates a fresh one.
bool GameFeature::CreateGameVSDlg() {
  if (m_battle) return true;
  CWnd* room = m_room.RoomWindow();
  if (!room) return false;
  auto battle = std::make_unique<CGameVSDlg>(room, room->GetSafeHwnd());
  if (!battle->Create(2007, room)) return false;
  m_battle = std::move(battle);
  return true;
}

void GameFeature::OnBattleClosed() { m_battle.reset(); }

// ---------------------------------------------------------- messages --

bool GameFeature::OnServerMessage(std::uint32_t type, const RvComEnvelope& envelope) {
  switch (type) {
    case E_MSG_KTV_GAMEINVITE_REQ:
      if (const auto* r = envelope.Record<MSG_KTV_GAMEINVITE_REQ>()) OnGameInviteReq(*r);
      return true;
    case E_MSG_KTV_GAMEINVITE_RES:
      if (const auto* r = envelope.Record<MSG_KTV_GAMEINVITE_RES>()) OnGameInviteRes(*r);
      return true;
    case E_MSG_KTV_GAMEANSWER_REQ:
      if (const auto* r = envelope.Record<MSG_KTV_GAMEANSWER_REQ>()) OnGameAnswerReq(*r);
      return true;
    case E_MSG_KTV_GAMEANSWER_RES:
      if (const auto* r = envelope.Record<MSG_KTV_GAMEANSWER_RES>()) OnGameAnswerRes(*r);
      return true;
    case 333:
      return true;  // carries nothing for the room
    default:
      return false;
  }
}

void GameFeature::OnGameInviteReq(const MSG_KTV_GAMEINVITE_REQ& req) {
  const TUserData* inviter = m_room.FindUser(req.inviterId);
  const TUserData* invitee = m_room.FindUser(req.inviteeId);
  // Both users must be present in the room, since the line and the list entry need the inviter's
  // data.
  if (!inviter || !invitee) return;
  const IE_GAMEINFO* game = FindGame(Key(req.gameKey));
  if (!game) {
    NoSuchGame();
    return;
  }
  if (req.inviteeId != m_room.OwnUserId()) return;  // somebody else's
  m_room.ShowGameButtonTip(L"有人邀请你玩游戏咯！");
  // Ensures the window without loading a page; m_center is used unchecked from here on.
  if (!ShowGameCenter(-1)) return;
  GameInvitation entry;
  entry.gameKey = Key(req.gameKey);
  entry.gameId = static_cast<std::int32_t>(room::ParseInt64OrZero(entry.gameKey));
  entry.gameName = room::Wide(game->text48);
  entry.inviterIdText = IdText(req.inviterId);
  entry.inviterName = inviter->nickname.GetString();
  // The time comes from the first parameter of the request and is 0 when there is none.
  entry.time = req.params.empty() ? 0 : room::ParseInt64OrZero(room::Wide(req.params.front().value));
  m_center->AddInvitation(entry);
  // The invitee answers from the invitation list: it is shown at once, on
  // its tab, without taking the focus from what the invitee is typing.
  m_center->SelectTab(0);
  m_center->UpdateInviteCount();
  if (!m_center->IsWindowVisible()) m_center->ShowWindow(SW_SHOWNOACTIVATE);
  Line(L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]&nbsp;&nbsp; 用户%s请求与您一起游戏。</dt>",
       *inviter);
  m_room.FlashFrame();
}

// The inviter's side of SendInvite: a negative result is a refusal and gets its text, otherwise
// the prompt names the invitee. If either user has left meanwhile, nothing is shown.
void GameFeature::OnGameInviteRes(const MSG_KTV_GAMEINVITE_RES& res) {
  if (res.result < 0) {
    Refusal(res.result, InviteRefusalText(res.result));
    return;
  }
  if (!FindGame(Key(res.gameKey))) {
    NoSuchGame();
    return;
  }
  const TUserData* inviter = m_room.FindUser(res.inviterId);
  const TUserData* invitee = m_room.FindUser(res.inviteeId);
  if (inviter && invitee)
    Line(L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]&nbsp;&nbsp; 您向用户%s发送邀请游戏请求。</dt>",
         *invitee);
}

// Runs for the inviter when the other user has answered. On an acceptance it opens the battle page
// with the answerer as opponent and 1 as the fifth URL argument; OnGameAnswerRes does the same for
// the answerer, with the inviter as opponent and 0. The prompt line appears even if the window
// could not be created.
void GameFeature::OnGameAnswerReq(const MSG_KTV_GAMEANSWER_REQ& req) {
  const TUserData* inviter = m_room.FindUser(req.inviterId);
  const TUserData* answerer = m_room.FindUser(req.answererId);
  if (!inviter || !answerer || req.inviterId != m_room.OwnUserId()) return;
  const IE_GAMEINFO* game = FindGame(Key(req.gameKey));
  if (!game) {
    NoSuchGame();
  } else if (req.answer == 1) {
    if (CreateGameVSDlg())
      m_battle->OpenPage(BuildBattleUrl(room::Wide(game->text24), IdText(m_room.OwnUserId()), m_room.SessionId(),
                                        req.answererId, 1, ::GetTickCount())
                             .c_str());
    Line(
        L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]&nbsp;&nbsp; "
        L"用户%s接受与您一起玩游戏。</font></dt>",
        *answerer);
  } else {
    Line(
        L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]&nbsp;&nbsp; "
        L"用户%s拒绝与您一起玩游戏。</font></dt>",
        *answerer);
  }
  m_room.FlashFrame();
}

void GameFeature::OnGameAnswerRes(const MSG_KTV_GAMEANSWER_RES& res) {
  if (res.result < 0) {
    Refusal(res.result, AnswerRefusalText(res.result));
    return;
  }
  const IE_GAMEINFO* game = FindGame(Key(res.gameKey));
  if (!game) {
    NoSuchGame();
    return;
  }
  const TUserData* inviter = m_room.FindUser(res.inviterId);
  const TUserData* answerer = m_room.FindUser(res.answererId);
  // The reply concerns this user only as the answerer; the inviter is served by OnGameAnswerReq.
  if (!inviter || !answerer || res.answererId != m_room.OwnUserId()) return;
  if (res.answer == 1) {
    if (CreateGameVSDlg())
      m_battle->OpenPage(BuildBattleUrl(room::Wide(game->text24), IdText(m_room.OwnUserId()), m_room.SessionId(),
                                        res.inviterId, 0, ::GetTickCount())
                             .c_str());
    Line(
        L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]&nbsp;&nbsp; 您接受用户%s玩游戏请求。</font></dt>",
        *inviter);
  } else {
    Line(
        L"<dt><font style=\"font-size:13px\" color=\"#000000\">[提示]&nbsp;&nbsp; 您拒绝用户%s玩游戏请求。</font></dt>",
        *inviter);
  }
}

// -------------------------------------------------------- game pages --

void GameFeature::OpenGamePage(const std::wstring& link) {
  const auto url = LinkValue(link, L"gurl=");
  const auto user = LinkValue(link, L"user=");
  const auto session = LinkValue(link, L"sessionId=");
  const auto width = LinkValue(link, L"W=");
  const auto height = LinkValue(link, L"H=");
  const auto name = LinkValue(link, L"gname=");
  // All six values are required. The check comes before the old page is dropped, so an incomplete
  // link leaves a running game untouched.
  if (!url || !user || !session || !width || !height || !name) return;
  CWnd* room = m_room.RoomWindow();
  if (!room) return;
  const std::wstring page = *url + L"&user=" + *user + L"&sessionId=" + *session;
  // One game page exists at a time. The old window goes first, and the new one reaches m_page only
  // when it is complete, so a failed Create leaves no page.
  m_page.reset();
  auto dialog = std::make_unique<CGameCenterExDlg>(room, room->GetSafeHwnd(), 1);
  dialog->SetCaption(DecodeGameName(*name).c_str());
  if (!dialog->Create(2007, room)) return;
  dialog->SetUrl(page.c_str());
  dialog->Navigate();
  // The link gives the size of the page, and the additions make room for the window around it:
  // W=800 and H=600 give a window of 804 x 634, centred on the top-level window that holds the
  // room.
  const int w = static_cast<int>(room::ParseInt64OrZero(*width)) + 4;
  const int h = static_cast<int>(room::ParseInt64OrZero(*height)) + 34;
  CRect area;
  ::GetWindowRect(::GetAncestorTopLevel(room->GetSafeHwnd()), &area);
  dialog->MoveWindow(area.left + (area.Width() - w) / 2, area.top + (area.Height() - h) / 2, w, h);
  dialog->ShowWindow(SW_SHOW);
  m_page = std::move(dialog);
  // The centre makes way for the game; state 2 of OnGameWindowState brings it back.
  if (m_centerEx && m_centerEx->GetSafeHwnd() && m_centerEx->IsWindowVisible()) m_centerEx->ShowWindow(SW_HIDE);
}

void GameFeature::OpenGameCenterEx() {
  // Level index 0 or below is a visitor, who gets the registration prompt instead of the centre.
  if (m_room.OwnLobbyLevelIndex() <= 0) {
    m_room.HostCommand(L"PROMPT_VISITOR_REG");
    return;
  }
  CWnd* room = m_room.RoomWindow();
  if (!room) return;
  if (!m_centerEx) {
    m_centerEx = std::make_unique<CGameCenterExDlg>(room, room->GetSafeHwnd(), 0);
    m_centerEx->SetCaption(L"娱乐中心");
  }
  // Unlike m_center, this object is kept when Create fails, so its handle is tested separately and
  // the next call tries again.
  if (!m_centerEx->GetSafeHwnd() && !m_centerEx->Create(2007, room)) return;
  const std::wstring base = m_room.SiteValue(L"GameCenterex");
  // Without a site value the URL stays empty, as the session id alone would be no address.
  m_centerEx->SetUrl(base.empty() ? CString() : CString((base + m_room.SessionId()).c_str()));
  m_centerEx->Navigate();
  CRect client;
  room->GetClientRect(&client);
  // Half of 1004 x 657, rounded down, so the window is centred in the room: a client area of 1200
  // x 800 gives (98, 72), which is then turned into screen coordinates.
  CPoint at(client.Width() / 2 - 502, client.Height() / 2 - 328);
  room->ClientToScreen(&at);
  m_centerEx->MoveWindow(at.x, at.y, 1004, 657);
  m_centerEx->ShowWindow(SW_SHOW);
}

// State 0 swaps the game page for the small bar, 1 swaps them back, and 2 ends the game and shows
// the centre again if it was hidden.
void GameFeature::OnGameWindowState(int state) {
  switch (state) {
    case 0:
      if (m_page && m_page->GetSafeHwnd()) m_page->ShowWindow(SW_HIDE);
      ShowMinGameBar(true);
      break;
    case 1:
      if (m_page && m_page->GetSafeHwnd()) m_page->ShowWindow(SW_SHOW);
      ShowMinGameBar(false);
      break;
    case 2:
      if (m_page && m_page->GetSafeHwnd()) {
        // The window object stays until the next OpenGamePage, so the blank page is loaded to
        // unload the game; hiding alone would leave it running.
        m_page->SetUrl(L"about:blank");
        m_page->Navigate();
        m_page->ShowWindow(SW_HIDE);
      }
      if (m_bar && m_bar->GetSafeHwnd()) m_bar->ShowWindow(SW_HIDE);
      if (m_centerEx && m_centerEx->GetSafeHwnd() && !m_centerEx->IsWindowVisible()) m_centerEx->ShowWindow(SW_SHOW);
      break;
    default:
      break;
  }
}

void GameFeature::ShowMinGameBar(bool show) {
  CWnd* room = m_room.RoomWindow();
  if (!room) return;
  if (!m_bar) m_bar = std::make_unique<CMinGameCenter>(room, room->GetSafeHwnd());
  if (!m_bar->GetSafeHwnd() && !m_bar->Create(2007, room)) return;
  // Placed once, as soon as the public view has an area; until then each call tries again, and
  // afterwards the bar keeps its position. A view ending at (600, 400) puts it at (515, 367), 15
  // pixels from the right edge and 1 from the bottom.
  if (m_placeBar) {
    const CRect view = m_room.PublicViewRect();
    if (!view.IsRectEmpty()) {
      m_bar->MoveWindow(view.right - 85, view.bottom - 33, 70, 32);
      m_placeBar = false;
    }
  }
  m_bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

bool GameFeature::OnWindowMessage(unsigned message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kWmOpenGameCenter:
      OpenGameCenterEx();
      return true;
    case kWmGameAnswer:
      // The message owns the invitation behind lParam. TakePayload hands it over to the
      // unique_ptr, which frees it after the answer, so the same lParam must not be taken twice.
      if (std::unique_ptr<GameInvitation> entry = platform::TakePayload<GameInvitation>(lParam))
        AnswerGameInvite(static_cast<int>(wParam), *entry);
      return true;
    case kWmGameVsClosed:
      OnBattleClosed();
      return true;
    case kWmGameWndState:
      OnGameWindowState(static_cast<int>(lParam));
      return true;
    case kWmInviteToGame:
      InviteUserToGame(static_cast<std::int32_t>(wParam));
      return true;
    default:
      return false;
  }
}

}  // namespace games
