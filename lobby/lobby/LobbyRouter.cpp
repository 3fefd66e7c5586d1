/*
 * Dispatches the lobby's window messages and timers: Route and OnTimer return true for what they
 * handle and false for what the caller should treat otherwise. Work goes either to the host
 * (sign-in, timers, settings, room entry) or to the later handlers (pages, dialogs, contacts),
 * which may be replaced at run time. The count of registration prompts links the two entry points:
 * OnTimer raises it and Route reads it to choose the next delay. LoadUserOptions should run once
 * the user's id is known, because a later change of one option writes all four back. The functions
 * at the end only build addresses and link texts.
 */
#include "lobby/LobbyRouter.h"
#include "lobby/LobbySignIn.h"

#include <cwctype>
#include <string>

#include <platform/codepage.h>
#include <platform/profile.h>
#include <platform/window.h>

#include "lobby/LobbySettings.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

using namespace lobbymsg;

namespace {

// The flag belongs to the caller and must outlive the call; with a static one the warning appears
// once per process.
void LogOnce(bool& logged, const char* what) {
  if (logged) return;
  logged = true;
  LOGGER_WRITE(LOG_LEVEL_WARN, "lobby: %s without a lobby window; ignored", what);
}

// Each use defines one method with a flag of its own, so every kind of request is reported once,
// however many objects exist. Commas within a signature's parentheses do not split the macro's
// arguments.
#define MORVIA_NO_WINDOW(signature, what) \
  void NoLobbyLaterHandlers::signature {  \
    static bool logged = false;           \
    LogOnce(logged, what);                \
  }

// The text of a message: host commands post an owned std::wstring, web views
// an owned CString; null when neither came with it.
std::unique_ptr<std::wstring> TakeText(LPARAM lParam) {
  if (auto text = platform::TakePayload<std::wstring>(lParam)) return text;
  // Copied into a std::wstring so that Route deals with one type whichever sender posted the text.
  if (auto text = platform::TakePayload<CString>(lParam)) return std::make_unique<std::wstring>(text->GetString());
  return nullptr;
}

// A borrowed text: no ownership is taken, and a zero parameter comes out as null, which callers
// test before reading.
const wchar_t* RawText(std::uintptr_t value) { return reinterpret_cast<const wchar_t*>(value); }

bool WriteIntValue(const wchar_t* section, const wchar_t* key, int value, const CString& file) {
  return WritePrivateProfileStringW(section, key, std::to_wstring(value).c_str(), file) != FALSE;
}

}  // namespace

MORVIA_NO_WINDOW(OpenPage(WPARAM, LPARAM), "opening a page (1174)")
MORVIA_NO_WINDOW(OpenGameLink(const std::wstring&), "a game link (1054, code 5)")
MORVIA_NO_WINDOW(OpenUserCenter(), "the user centre page (1229)")
MORVIA_NO_WINDOW(OpenBankPage(), "the bank page (1238)")
MORVIA_NO_WINDOW(OpenHomePage(), "the home page (1245)")
MORVIA_NO_WINDOW(OpenQQLogin(int), "QQ sign-in")
MORVIA_NO_WINDOW(OnQQClosed(), "QQ sign-in (closed)")
MORVIA_NO_WINDOW(OnQQResult(LPARAM), "QQ sign-in (result)")
MORVIA_NO_WINDOW(OpenRenrenLogin(), "Renren sign-in")
MORVIA_NO_WINDOW(OnRenrenResult(LPARAM), "Renren sign-in (result)")
MORVIA_NO_WINDOW(OnRenrenClosed(), "Renren sign-in (closed)")
MORVIA_NO_WINDOW(ShowRegistrationPrompt(), "the registration prompt (timer 704)")
MORVIA_NO_WINDOW(OnRegistrationResult(WPARAM, LPARAM), "registration (result)")
MORVIA_NO_WINDOW(HideOverlay(), "the verification overlay")
MORVIA_NO_WINDOW(OpenUserSettings(), "the personal settings (32794)")
MORVIA_NO_WINDOW(OpenSystemSettings(int), "the system settings (32795)")
MORVIA_NO_WINDOW(StartCameraCompanion(const CString&), "the virtual camera companion (1221)")
MORVIA_NO_WINDOW(OnContactMessage(UINT, WPARAM, LPARAM), "contacts")
MORVIA_NO_WINDOW(ClosePopup(), "the app download dialog (2232)")
MORVIA_NO_WINDOW(OnGameAccountReady(WPARAM, LPARAM), "the game account (2231)")

#undef MORVIA_NO_WINDOW

bool LoadSaveUserOptions(bool load, LobbyUserOptions& options, const CString& file) {
  static constexpr const wchar_t* kSection = L"User";
  if (load) {
    // A missing file or key gives the default in the third argument: 0, except for ShowAgain,
    // which starts at 1. The key names, "AcceptFriendTyp" included, must match those written
    // below, or saved values would read as defaults.
    options.autoClose = static_cast<int>(GetPrivateProfileIntW(kSection, L"AutoClose", 0, file));
    options.noTip = static_cast<int>(GetPrivateProfileIntW(kSection, L"NoTip", 0, file));
    options.showAgain = static_cast<int>(GetPrivateProfileIntW(kSection, L"ShowAgain", 1, file));
    options.acceptFriendType = static_cast<int>(GetPrivateProfileIntW(kSection, L"AcceptFriendTyp", 0, file));
    return true;
  }
  bool ok = WriteIntValue(kSection, L"AutoClose", options.autoClose, file);
  // The write stands before "&& ok" so that it still runs after an earlier one failed; the result
  // is true only when all four succeeded.
  ok = WriteIntValue(kSection, L"NoTip", options.noTip, file) && ok;
  ok = WriteIntValue(kSection, L"ShowAgain", options.showAgain, file) && ok;
  ok = WriteIntValue(kSection, L"AcceptFriendTyp", options.acceptFriendType, file) && ok;
  return ok;
}

// A null later selects m_defaultLater, so m_later is never null and the calls through it need no
// test. The host is held by reference and must outlive the router.
LobbyRouter::LobbyRouter(ILobbyRouterHost& host, ILobbyLaterHandlers* later)
    : m_host(host), m_later(later ? later : &m_defaultLater) {
  // Both paths are functions, asked again at each use: the user's folder depends on an id that
  // changes with the account.
  m_configFile = [] { return SiteDataFolder() + L"config.dat"; };
  m_userFolder = [](const CString& idText) { return UserDataFolder(idText); };
}

// Null goes back to the default handlers, which an owner needs to do before its own handlers are
// destroyed.
void LobbyRouter::SetLaterHandlers(ILobbyLaterHandlers* later) { m_later = later ? later : &m_defaultLater; }

// Builds the path from the own user's id, so callers first check that the id is not empty. A
// separator is added only where the folder lacks one: "D/7" and "D/7/" both give "D/7/room.dat".
CString LobbyRouter::UserFile(const wchar_t* name) {
  CString folder = m_userFolder(m_host.OwnUserRecord().idText);
  if (!folder.IsEmpty() && folder.Right(1) != L"/" && folder.Right(1) != L"\\") folder += L"/";
  return folder + name;
}

// Without a user id the options in memory stay as they are.
void LobbyRouter::LoadUserOptions() {
  if (m_host.OwnUserRecord().idText.IsEmpty()) return;
  LoadSaveUserOptions(true, m_options, UserFile(L"userconfig.dat"));
}

// Keeps a single window: a second call replaces the first. The timer is restarted, so the first
// check comes a full second later, and OnTimer then repeats it until the window is gone.
void LobbyRouter::WatchGameWindow(HWND hwnd) {
  LOGGER_WRITE(LOG_LEVEL_INFO, "lobby: watching the game window %llx",
               static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(hwnd)));
  m_gameWindow = hwnd;
  m_host.StopTimer(LOBBY_TIMER_GAMEWINDOW);
  m_host.StartTimer(LOBBY_TIMER_GAMEWINDOW, 1000);
}

// Ends the watch while the window may still exist; OnTimer does the same clearing by itself once
// it finds the window gone.
void LobbyRouter::ForgetGameWindow() {
  m_host.StopTimer(LOBBY_TIMER_GAMEWINDOW);
  m_gameWindow = nullptr;
}

bool LobbyRouter::OnTimer(UINT id) {
  switch (id) {
    case LOBBY_TIMER_REGPROMPT:
      // One prompt per start; none while the login dialog is up. The next
      // start comes from the prompt's close.
      m_host.StopTimer(LOBBY_TIMER_REGPROMPT);
      // A prompt skipped here is not counted, so m_regPrompts holds only those handed to the
      // handler.
      if (m_host.IsLoginDialogVisible()) return true;
      ++m_regPrompts;
      m_later->ShowRegistrationPrompt();
      return true;
    case LOBBY_TIMER_WHATSNEW:
      // Never started by the lobby; handled should anything start it.
      m_host.StopTimer(LOBBY_TIMER_WHATSNEW);
      m_host.PostTextToFrame(WM_MAINFRAME_WHATSNEW, 0, m_host.LobbySettings().GetValue(L"whatnew"));
      return true;
    case LOBBY_TIMER_GAMEWINDOW:
      if (!m_host.IsWindow(m_gameWindow)) {
        LOGGER_WRITE(LOG_LEVEL_INFO, "lobby: the game window %llx is gone",
                     static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(m_gameWindow)));
        m_gameWindow = nullptr;
        m_host.StopTimer(LOBBY_TIMER_GAMEWINDOW);
      }
      return true;
    default:
      return false;
  }
}

// Takes ownership only of the payloads it reads itself, the page command's text and the fetched
// account pair. Parameters given to a handler or the host pass on unchanged, with whatever they
// carry.
bool LobbyRouter::Route(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LOBBY_PAGECOMMAND: {
      // Taken before the code is looked at, so a text that arrives with a code that has no use for
      // it is still freed on return.
      std::unique_ptr<std::wstring> text = TakeText(lParam);
      if (wParam == 0) {
        if (text) m_host.EnterRoomByLink(CString(text->c_str()));
      } else if (wParam == 5) {
        if (text) m_later->OpenGameLink(*text);
      } else if (wParam == 39) {
        m_later->OpenQQLogin(400);
      }
      return true;
    }
    case WM_LOBBY_LOGIN:
      m_host.OnLobbyLogin(lParam);
      return true;
    case WM_LOBBY_SAVEPROFILE:
      if (m_host.IsSessionConnected()) m_host.SaveProfile();
      return true;
    case WM_LOBBY_OPENURL:
      m_later->OpenPage(wParam, lParam);
      return true;
    case WM_LOBBY_FETCHACCOUNT:
      if (lParam == 2) m_host.StartAccountFetch();
      return true;
    case WM_LOBBY_ACCOUNTLOGIN: {
      // From the account fetch's thread: an owned pair; sent on this thread:
      // two texts valid during the call.
      if (auto fetched = platform::TakePayload<std::pair<CString, CString>>(wParam)) {
        if (!fetched->first.IsEmpty()) m_host.LoginWithAccount(fetched->first, fetched->second);
        // Returns even when the account was empty: wParam was then a pair, which must not be read
        // as a text pointer below.
        return true;
      }
      const wchar_t* account = RawText(wParam);
      const wchar_t* password = RawText(static_cast<std::uintptr_t>(lParam));
      // A null password becomes empty text; a null or empty account starts no sign-in.
      if (account && *account) m_host.LoginWithAccount(account, password ? CString(password) : CString());
      return true;
    }
    case WM_LOBBY_SETMEDIA: {
      const int value = static_cast<int>(lParam);
      // 1 changes sending and 2 receiving; other values are accepted without effect. The setting
      // in memory changes first, so it holds for this run even when the file cannot be written.
      if (wParam == 1) {
        m_host.LobbySettings().mediaSend = value;
        WriteIntValue(L"Media", L"send", value, m_configFile());
      } else if (wParam == 2) {
        m_host.LobbySettings().mediaRecv = value;
        WriteIntValue(L"Media", L"recv", value, m_configFile());
      }
      return true;
    }
    case WM_LOBBY_REGRESULT:
      // A new account: no more timed prompts; the login dialog signs in
      // with it.
      m_later->HideOverlay();
      m_host.StopTimer(LOBBY_TIMER_REGPROMPT);
      m_later->OnRegistrationResult(wParam, lParam);
      return true;
    case WM_LOBBY_SETMANUALMIC: {
      const int value = static_cast<int>(lParam);
      // The value is kept in two places, the settings and the user record, and both must change
      // together. The file follows only with a user id, since its path is built from it.
      m_host.LobbySettings().manualMic = value;
      m_host.OwnUserRecord().manualPrivateMic = value;
      if (!m_host.OwnUserRecord().idText.IsEmpty())
        WriteIntValue(L"PriMic", L"manualmic", value, UserFile(L"room.dat"));
      return true;
    }
    case WM_LOBBY_VCAMCOMPANION:
      if (const wchar_t* device = RawText(static_cast<std::uintptr_t>(lParam)); device && *device)
        m_later->StartCameraCompanion(device);
      return true;
    case WM_LOBBY_ABOUT:
      m_host.ShowAboutBox();
      return true;
    case WM_LOBBY_USERCENTER:
      m_later->OpenUserCenter();
      return true;
    case WM_LOBBY_BANKPAGE:
      m_later->OpenBankPage();
      return true;
    case WM_LOBBY_HOMEPAGE:
      m_later->OpenHomePage();
      return true;
    case WM_LOBBY_SETUSEROPTION: {
      const int value = static_cast<int>(lParam);
      // Only 0, 2 and 3 have a case of their own; 1 and any other number set noTip.
      switch (wParam) {
        case 0:
          m_options.autoClose = value;
          break;
        case 2:
          m_options.showAgain = value;
          break;
        case 3:
          m_options.acceptFriendType = value;
          break;
        default:
          m_options.noTip = value;
          break;
      }
      // Saves all four options, not just the changed one. Without a user id the change stays in
      // memory, and a later LoadUserOptions replaces it.
      if (!m_host.OwnUserRecord().idText.IsEmpty()) LoadSaveUserOptions(false, m_options, UserFile(L"userconfig.dat"));
      return true;
    }
    case WM_LOBBY_ROOMPASSWORDERR:
    case WM_LOBBY_GETNEWIP:
      m_host.ForwardRoomEntry(message, wParam, lParam);
      return true;
    case WM_LOBBY_KEYWORDSRELOADED:
      m_host.OnKeywordsReloaded();
      return true;
    case WM_LOBBY_REGCLOSED:
      // Closed without registering: asked again later, three times at most.
      m_later->HideOverlay();
      // With no prompt counted yet the wait is 180000 ms, after the first or second it is 60000
      // ms, and at a count of 3 no timer is started. OnTimer stops the timer when it fires, so
      // each closing must start it again.
      if (m_regPrompts < 3) m_host.StartTimer(LOBBY_TIMER_REGPROMPT, m_regPrompts == 0 ? 180000 : 60000);
      return true;
    case WM_LOBBY_QQLOGIN:
      m_later->OpenQQLogin(355);
      return true;
    case WM_LOBBY_QQCLOSED:
      m_later->OnQQClosed();
      return true;
    case WM_LOBBY_QQRESULT:
      m_later->OnQQResult(lParam);
      return true;
    case WM_LOBBY_CONTACTOPEN:
    case WM_LOBBY_CONTACTDELETE:
    case WM_LOBBY_CONTACTINFO:
    case WM_LOBBY_USERINFOREADY:
    case WM_LOBBY_CONTACTACTION:
      // The five messages share one handler, which needs the message number to tell them apart.
      m_later->OnContactMessage(message, wParam, lParam);
      return true;
    case WM_LOBBY_RENRENLOGIN:
      m_later->OpenRenrenLogin();
      return true;
    case WM_LOBBY_RENRENRESULT:
      m_later->OnRenrenResult(lParam);
      return true;
    case WM_LOBBY_RENRENCLOSED:
      m_later->OnRenrenClosed();
      return true;
    case WM_LOBBY_WATCHGAMEWND:
      WatchGameWindow(reinterpret_cast<HWND>(wParam));
      return true;
    case WM_LOBBY_GAMEACCOUNTREADY:
      m_later->OnGameAccountReady(wParam, lParam);
      return true;
    case WM_LOBBY_CLOSEPOPUP:
      m_later->ClosePopup();
      return true;
    case WM_LOBBY_HIDEOVERLAY:
      m_later->HideOverlay();
      return true;
    default:
      return false;
  }
}

CString TreeNodeUrl(const CString& link, const CString& sessionKey, const CString& guid) {
  if (link.IsEmpty()) return CString();
  // A link without a query of its own (a game gift's page) starts one.
  CString url;
  // Both formats must keep the same three arguments in the same order. "p?x=1" becomes
  // "p?x=1&sessionId=K&guid=G", and "p" becomes "p?sessionId=K&guid=G".
  url.Format(link.Find(L'?') >= 0 ? L"%s&sessionId=%s&guid=%s" : L"%s?sessionId=%s&guid=%s", link.GetString(),
             sessionKey.GetString(), guid.GetString());
  return url;
}

// The base must end where a parameter can begin, with '?' or '&', because "sessionId=" is joined
// straight to it. An empty result means there is nothing to search for; the text "<html>" counts
// as that too.
CString RoomSearchUrl(const CString& base, const CString& sessionKey, const CString& text) {
  if (base.IsEmpty() || text.IsEmpty() || text == L"<html>") return CString();
  bool number = !text.IsEmpty();
  // Only the digits 0 to 9 count, and the loop stops at the first other character: "123" is
  // searched as a room number, while "12a" and "-5" are searched as names.
  for (int i = 0; i < text.GetLength() && number; ++i) number = text[i] >= L'0' && text[i] <= L'9';
  CString session;
  session.Format(L"sessionId=%s", sessionKey.GetString());
  CString url;
  if (number) {
    url.Format(L"%s%s&roomidx=%s", base.GetString(), session.GetString(), text.GetString());
  } else {
    // A name goes into the address encoded: never raw characters that end
    // the value or start another parameter.
    const std::string encoded = UrlEncode(WideToAnsi(text.GetString()));
    url.Format(L"%s%s&ac=ls&roomname=%s", base.GetString(), session.GetString(), platform::FromAnsi(encoded).c_str());
  }
  return url;
}

// The key is appended as it is, so the base must already end with the parameter's name and '=':
// "p?s=" with the key "0a" gives "p?s=0a".
CString LobbyHomeUrl(const CString& base, const CString& sessionKey) {
  if (base.IsEmpty()) return CString();
  return base + sessionKey;
}

// The closing '&' matters: GetUrlParam returns nothing for a value that no '&' follows, so without
// it the last value could not be read. Room 12 gives "roomid=12&roompwd=0&visable=1&".
CString RoomNodeLink(int roomId) {
  CString link;
  link.Format(L"roomid=%d&roompwd=0&visable=1&", roomId);
  return link;
}
