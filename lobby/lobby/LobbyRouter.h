// The lobby window's own messages: the table of what other windows post or
// send to the lobby, and the small handlers that live with it (media
// switches, manual microphone, user options, the game window watch). What a
// message asks of a later part of the client (pages, contacts, QQ and
// Renren, registration, settings dialogs, the keyword filter, downloads)
// goes to ILobbyLaterHandlers, whose default logs once and does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <platform/cstring.h>
#include <platform/types.h>

#include "proto/UserData.h"

// Lobby window messages (WM_USER + n).
namespace lobbymsg {
inline constexpr UINT WM_LOBBY_PAGECOMMAND = 0x400 + 30;         // 1054: code / owned std::wstring (codes 0, 5)
inline constexpr UINT WM_LOBBY_LOGIN = 0x400 + 111;              // 1135
inline constexpr UINT WM_LOBBY_SAVEPROFILE = 0x400 + 112;        // 1136
inline constexpr UINT WM_LOBBY_OPENURL = 0x400 + 150;            // 1174: room id / page kind
inline constexpr UINT WM_LOBBY_FETCHACCOUNT = 0x400 + 169;       // 1193: - / 2
inline constexpr UINT WM_LOBBY_ACCOUNTLOGIN = 0x400 + 170;       // 1194: account text / password text (sent)
inline constexpr UINT WM_LOBBY_SETMEDIA = 0x400 + 176;           // 1200: 1 send, 2 receive / value
inline constexpr UINT WM_LOBBY_REGRESULT = 0x400 + 178;          // 1202
inline constexpr UINT WM_LOBBY_SETMANUALMIC = 0x400 + 181;       // 1205: 0 / value
inline constexpr UINT WM_LOBBY_VCAMCOMPANION = 0x400 + 197;      // 1221: - / device name
inline constexpr UINT WM_LOBBY_ABOUT = 0x400 + 199;              // 1223
inline constexpr UINT WM_LOBBY_USERCENTER = 0x400 + 205;         // 1229
inline constexpr UINT WM_LOBBY_BANKPAGE = 0x400 + 214;           // 1238
inline constexpr UINT WM_LOBBY_HOMEPAGE = 0x400 + 221;           // 1245
inline constexpr UINT WM_LOBBY_SETUSEROPTION = 0x400 + 311;      // 1335: option / value
inline constexpr UINT WM_LOBBY_ROOMPASSWORDERR = 0x400 + 312;    // 1336: ask again / room id
inline constexpr UINT WM_LOBBY_KEYWORDSRELOADED = 0x400 + 318;   // 1342
inline constexpr UINT WM_LOBBY_GETNEWIP = 0x400 + 350;           // 1374: mode / room id
inline constexpr UINT WM_LOBBY_REGCLOSED = 0x400 + 359;          // 1383
inline constexpr UINT WM_LOBBY_QQLOGIN = 0x400 + 364;            // 1388
inline constexpr UINT WM_LOBBY_QQCLOSED = 0x400 + 365;           // 1389
inline constexpr UINT WM_LOBBY_QQRESULT = 0x400 + 367;           // 1391
inline constexpr UINT WM_LOBBY_CONTACTOPEN = 0x400 + 372;        // 1396
inline constexpr UINT WM_LOBBY_CONTACTDELETE = 0x400 + 373;      // 1397
inline constexpr UINT WM_LOBBY_CONTACTINFO = 0x400 + 374;        // 1398
inline constexpr UINT WM_LOBBY_RENRENLOGIN = 0x400 + 380;        // 1404
inline constexpr UINT WM_LOBBY_RENRENRESULT = 0x400 + 381;       // 1405
inline constexpr UINT WM_LOBBY_RENRENCLOSED = 0x400 + 382;       // 1406
inline constexpr UINT WM_LOBBY_USERINFOREADY = 0x400 + 1200;     // 2224
inline constexpr UINT WM_LOBBY_CONTACTACTION = 0x400 + 1201;     // 2225
inline constexpr UINT WM_LOBBY_WATCHGAMEWND = 0x400 + 1205;      // 2229: game window
inline constexpr UINT WM_LOBBY_GAMEACCOUNTREADY = 0x400 + 1207;  // 2231
inline constexpr UINT WM_LOBBY_CLOSEPOPUP = 0x400 + 1208;        // 2232
inline constexpr UINT WM_LOBBY_HIDEOVERLAY = 0x400 + 1211;       // 2235
// What's-new text to the main frame (timer 705).
inline constexpr UINT WM_MAINFRAME_WHATSNEW = 0x400 + 360;  // 1384
}  // namespace lobbymsg

// Timers of the lobby the router runs itself.
inline constexpr UINT LOBBY_TIMER_WHATSNEW = 705;
inline constexpr UINT LOBBY_TIMER_GAMEWINDOW = 709;

// What the lobby window does for the router's pages, sign-in dialogs,
// settings, contacts and games: every operation is the window's to fill.
class ILobbyLaterHandlers {
 public:
  virtual ~ILobbyLaterHandlers() = default;
  // Pages and links.
  virtual void OpenPage(WPARAM roomId, LPARAM kind) = 0;
  virtual void OpenGameLink(const std::wstring& link) = 0;
  virtual void OpenUserCenter() = 0;
  virtual void OpenBankPage() = 0;
  virtual void OpenHomePage() = 0;
  // QQ and Renren sign-in.
  virtual void OpenQQLogin(int height) = 0;
  virtual void OnQQClosed() = 0;
  virtual void OnQQResult(LPARAM result) = 0;
  virtual void OpenRenrenLogin() = 0;
  virtual void OnRenrenResult(LPARAM result) = 0;
  virtual void OnRenrenClosed() = 0;
  // Registration and verification: the timed prompt for a visitor (timer
  // 704), the registration result handed on to the login dialog (1202),
  // and the overlay taken away (a result, a close, 2235).
  virtual void ShowRegistrationPrompt() = 0;
  virtual void OnRegistrationResult(WPARAM wParam, LPARAM lParam) = 0;
  virtual void HideOverlay() = 0;
  // Settings dialogs: the virtual camera's companion program.
  // Menu commands 32794 (personal settings) and 32795 (system settings on
  // page 0 first, 1 basic, 2 mixer, 3 voice, 4 video).
  virtual void OpenUserSettings() = 0;
  virtual void OpenSystemSettings(int page) = 0;
  virtual void StartCameraCompanion(const CString& device) = 0;
  // Contacts and instant messages (wParam / lParam as posted).
  virtual void OnContactMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // The app download dialog and the game account.
  virtual void ClosePopup() = 0;
  virtual void OnGameAccountReady(WPARAM wParam, LPARAM lParam) = 0;
};

// The router's stand-in while no lobby window is attached: each operation
// logs once that it is not available and does nothing.
class NoLobbyLaterHandlers final : public ILobbyLaterHandlers {
 public:
  void OpenPage(WPARAM roomId, LPARAM kind) override;
  void OpenGameLink(const std::wstring& link) override;
  void OpenUserCenter() override;
  void OpenBankPage() override;
  void OpenHomePage() override;
  void OpenQQLogin(int height) override;
  void OnQQClosed() override;
  void OnQQResult(LPARAM result) override;
  void OpenRenrenLogin() override;
  void OnRenrenResult(LPARAM result) override;
  void OnRenrenClosed() override;
  void ShowRegistrationPrompt() override;
  void OnRegistrationResult(WPARAM wParam, LPARAM lParam) override;
  void HideOverlay() override;
  void OpenUserSettings() override;
  void OpenSystemSettings(int page) override;
  void StartCameraCompanion(const CString& device) override;
  void OnContactMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ClosePopup() override;
  void OnGameAccountReady(WPARAM wParam, LPARAM lParam) override;
};

// What the router acts on in the lobby window.
class ILobbyRouterHost {
 public:
  virtual ~ILobbyRouterHost() = default;
  virtual void OnLobbyLogin(LPARAM what) = 0;
  // Message 1194: sign in with these (the account fetch).
  virtual void LoginWithAccount(const CString& account, const CString& password) = 0;
  virtual bool IsSessionConnected() = 0;
  virtual SysConfig& LobbySettings() = 0;
  virtual TUserData& OwnUserRecord() = 0;
  // Room entry belongs to the main frame's side: enter by link, and the
  // messages 1336 / 1374 passed on as they came.
  virtual void EnterRoomByLink(const CString& link) = 0;
  virtual void ForwardRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void ShowAboutBox() = 0;
  // Posts a message to the main frame.
  virtual void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void StartTimer(UINT id, std::int64_t ms) = 0;
  virtual void StopTimer(UINT id) = 0;
  virtual bool IsWindow(HWND hwnd) = 0;
  virtual bool IsLoginDialogVisible() = 0;
  // Message 1136 (only while the session is connected): the personal
  // settings go to the server.
  virtual void SaveProfile() = 0;
  // Message 1193 with lParam 2: the account fetch from the "loginurl" page.
  virtual void StartAccountFetch() = 0;
  // Message 1342: the keyword filter's table into the lobby's KeywordMap.
  virtual void OnKeywordsReloaded() = 0;
  // Posts a message with an owned text to the main frame.
  virtual void PostTextToFrame(UINT message, WPARAM wParam, std::wstring text) = 0;
};

// The four user options of userconfig.dat [User].
struct LobbyUserOptions {
  int autoClose = 0;
  int noTip = 0;
  int showAgain = 1;
  int acceptFriendType = 0;
};

// Loads (load true) or saves the options of the file; saving is true only
// when all four values were written.
bool LoadSaveUserOptions(bool load, LobbyUserOptions& options, const CString& file);

class LobbyRouter {
 public:
  // later may be null: the logging defaults.
  LobbyRouter(ILobbyRouterHost& host, ILobbyLaterHandlers* later = nullptr);

  void SetLaterHandlers(ILobbyLaterHandlers* later);
  ILobbyLaterHandlers& Later() { return *m_later; }
  // Where config.dat lies and the user folders (room.dat, userconfig.dat)
  // are made; defaults: the site's documents folders.
  void SetConfigFile(std::function<CString()> file) { m_configFile = std::move(file); }
  void SetUserFolder(std::function<CString(const CString& idText)> folder) { m_userFolder = std::move(folder); }

  // True when the message has a row of the table (its handler ran); the
  // base window procedure runs afterwards in every case.
  bool Route(UINT message, WPARAM wParam, LPARAM lParam);
  // Timers 704, 705 and 709: true when the id was one of them.
  bool OnTimer(UINT id);

  LobbyUserOptions& Options() { return m_options; }
  // Reads the signed-in user's options (after each login answer).
  void LoadUserOptions();
  HWND WatchedGameWindow() const { return m_gameWindow; }
  // Timed registration prompts shown so far.
  int RegistrationPromptCount() const { return m_regPrompts; }
  void WatchGameWindow(HWND hwnd);
  // Stops watching the game window (timer 709) and forgets it.
  void ForgetGameWindow();

 private:
  CString UserFile(const wchar_t* name);

  ILobbyRouterHost& m_host;
  NoLobbyLaterHandlers m_defaultLater;
  ILobbyLaterHandlers* m_later;
  std::function<CString()> m_configFile;
  std::function<CString(const CString&)> m_userFolder;
  LobbyUserOptions m_options;
  HWND m_gameWindow = nullptr;
  int m_regPrompts = 0;
};

// The addresses of the hall list's requests. A tree node opens its link
// with "&sessionId=<key>&guid=<guid>"; the room search asks the "roomsearch"
// page by room number ("roomidx=") when the text is all digits, else by
// name ("ac=ls&roomname=", the text URL-encoded). Empty when the base is.
CString TreeNodeUrl(const CString& link, const CString& sessionKey, const CString& guid);
CString RoomSearchUrl(const CString& base, const CString& sessionKey, const CString& text);
// The home page of the hall: the "lobby" value followed by the session key.
CString LobbyHomeUrl(const CString& base, const CString& sessionKey);
// The enter-room link of a room row of the tree (double click).
CString RoomNodeLink(int roomId);
