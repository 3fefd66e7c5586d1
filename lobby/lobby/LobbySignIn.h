// The lobby's conversation with the login servers, as plain logic: the login
// session and the probing sessions, the server-message dispatch, the
// negotiation and login with their digest, the heartbeat and the reconnect,
// the login time-out, the room list that completes the sign-in, and the
// sign-out. The lobby window owns one and forwards its session messages
// (WM_RVCOM_MSG + type) and its timers here; tests drive it with a plain
// owner window, a timer host they fire by hand and a clock of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <platform/cstring.h>
#include <platform/types.h>

#include "QnComSession/RvComSession.h"
#include "lobby/LobbyClock.h"
#include "lobby/LobbyFrameHooks.h"
#include "proto/UserData.h"
#include "records/Records.h"

class MachineSerialQuery;

// Timer ids of the lobby.
enum LobbyTimer : UINT {
  LOBBY_TIMER_HEARTBEAT = 700,
  LOBBY_TIMER_RECONNECT = 702,
  LOBBY_TIMER_ADDRESSQUERY = 703,
  LOBBY_TIMER_REGPROMPT = 704,
  LOBBY_TIMER_AUTOROOM = 706,
  LOBBY_TIMER_STARTPAGE = 708,
  LOBBY_TIMER_LOGINTIMEOUT = 710,
  LOBBY_TIMER_GLOBALSERVICE = 711,
};

// Result codes the lobby treats by name.
namespace lobby_result {
inline constexpr std::int32_t kNoRight = static_cast<std::int32_t>(0x80010019);
inline constexpr std::int32_t kAddressBanned = static_cast<std::int32_t>(0x800A000A);
inline constexpr std::int32_t kAccountBanned = static_cast<std::int32_t>(0x800A000B);
inline constexpr std::int32_t kNoPermission = static_cast<std::int32_t>(0x800A0006);
inline constexpr std::int32_t kVersionTooOld = static_cast<std::int32_t>(0x8001001E);
inline constexpr std::int32_t kSystemTimeout = static_cast<std::int32_t>(0x80010012);
inline constexpr std::int32_t kWrongPassword = static_cast<std::int32_t>(0x800A0002);
}  // namespace lobby_result

// Messages the sign-in's own workers post to the lobby window.
inline constexpr UINT WM_LOBBY_SERIALREADY = 0x400 + 1291;     // 2315: the disk serial is there
inline constexpr UINT WM_LOBBY_NEEDPHONEREADY = 0x400 + 1212;  // 2236: wParam the owned HttpGetTask
// The own user's notice values, posted to the lobby's parent after a login.
inline constexpr UINT WM_MAINFRAME_USERNOTICE = 0x400 + 310;  // 1334: index 0..2 / value

// Texts the lobby shows on its own account.
inline constexpr const wchar_t* kLoginTimeoutText = L"登录超时，服务器没有应答，请稍后再试";
inline constexpr const wchar_t* kServiceDownText = L"无法连接到登录服务器，请检查网络后再试";
inline constexpr const wchar_t* kChangeAccountQuestion = L"您确定要退出，更换其他帐号登录吗？";

// The login dialog as the lobby drives it (the window implements it; tests
// record the calls).
class ISignInView {
 public:
  virtual ~ISignInView() = default;
  virtual void EnableLoginControls(bool enable) = 0;
  virtual void ClearPassword() = 0;
  // The message box over the login dialog, caption "登录提示".
  virtual void ShowLoginNotice(const CString& text) = 0;
  // The message box of the main window, caption "提示".
  virtual void ShowPlainNotice(const CString& text) = 0;
  // The refusal dialog (insufficient rights, banned address or account).
  virtual void ShowRefusal(std::int32_t code) = 0;
  // The account into the login dialog's list (after a login answer and
  // after an accepted profile change): nothing more.
  virtual void RememberAccount(const TUserData& user) = 0;
  // After each successful login answer, never after a profile change: the
  // update checks of this sign-in.
  virtual void StartUpdateChecks() = 0;
  virtual void ShowDialog() = 0;  // show, enable, bring to the top
  virtual void HideDialog() = 0;
  // Asks Yes/No; true for Yes.
  virtual bool AskYesNo(const CString& text) = 0;
  // The server's own time-out: the dialog's automatic retries. Used up =
  // every server was tried once in retry mode.
  virtual bool RetriesUsedUp() = 0;
  // Retry mode on, the used-up mark cleared, the dialog's login command
  // (3404) posted to it.
  virtual void RetryLogin() = 0;
  // After a completed sign-in: the retry state back to its start.
  virtual void ResetRetryState() = 0;
  // A password change was accepted: the remembered account keeps the new
  // password.
  virtual void UpdateSavedPassword(const CString& password) = 0;
  // The keyword filter's two addresses after a login (taken once per run).
  virtual void StartKeywordFilter(const CString& versionUrl, const CString& filterUrl) = 0;
};

// What the personal settings hold while the user edits them: the new
// password (empty: unchanged) and the edited copy of the own user. The
// lobby sends them with message 1136 and takes them over when the server
// accepts (answers 23 and 25).
struct PersonalSettingsEdit {
  CString newPassword;
  TUserData user;
  CString passwordPageUrl;  // the signed "savepwd" page
  CString manageRoomUrl;    // "manager_room" with the session key
};

// Starts and kills the lobby's window timers.
class ITimerHost {
 public:
  virtual ~ITimerHost() = default;
  virtual void StartTimer(UINT id, std::int64_t ms) = 0;
  virtual void StopTimer(UINT id) = 0;
};

class LobbySignIn {
 public:
  // owner: the window the sessions post to. The view and timers must outlive
  // this object.
  LobbySignIn(HWND owner, ISignInView& view, ITimerHost& timers, TickSource clock = DefaultTickSource());
  ~LobbySignIn();
  LobbySignIn(const LobbySignIn&) = delete;
  LobbySignIn& operator=(const LobbySignIn&) = delete;

  void SetFrameHooks(ILobbyFrameHooks* hooks);
  // The contacts: the login session's contact answers and pushes (48,
  // 769-779) go to onMessage (the envelope is its); onStart runs at each
  // sign-in completion, before the request list (770) is asked for;
  // onSignOut runs when the user signs out to change the account (the last
  // user's friends and chat windows go then).
  using ContactMessageSink = std::function<void(std::unique_ptr<RvComEnvelope>)>;
  void SetContactHandlers(ContactMessageSink onMessage, std::function<void()> onStart,
                          std::function<void()> onSignOut) {
    m_contactMessage = std::move(onMessage);
    m_contactsStart = std::move(onStart);
    m_contactsSignOut = std::move(onSignOut);
  }
  // The folder login.dat, room.dat and the like go under; default the
  // user's documents folder of the site.
  void SetUserFolderRoot(std::function<CString(const CString& idText)> folder) { m_userFolder = std::move(folder); }

  // --- Addresses ------------------------------------------------------------
  void SetLoginList(std::vector<ServerAddr> list) { m_loginList = std::move(list); }
  const std::vector<ServerAddr>& LoginList() const { return m_loginList; }
  // Appends the items of an address-list text (duplicates of host and port
  // skipped, a missing class = the lobby's).
  void ParseLoginAddressList(const CString& text);
  // The address phase of the window's creation: the file's list (probed
  // after 100 ms), else the site query with the registry's list and the
  // built-in one, and the global-service fetch. globalServiceUrl may be empty.
  void StartAddressPhase(const CString& fileText, const CString& registryText, const CString& siteQuery1,
                         const CString& siteQuery2, const std::string& globalServiceUrl);
  int Ipclass() const { return m_ipclass; }
  // The addresses the address service gave (site query, global service).
  const std::vector<ServerAddr>& ServiceList() const { return m_serviceList; }
  // The start of a login (1135): the service's list, else defaultText
  // parsed and classified by detect; a non-zero override sets the class.
  void PrepareLogin(const CString& defaultText, int classOverride,
                    const std::function<int(const std::vector<ServerAddr>&)>& detect);
  // A non-zero override replaces the class (1194 applies only this).
  void ApplyClassOverride(int classOverride);
  // Toggles the class between 1 and 2 and redials; returns the new class.
  int SwitchNetworkClass();

  // --- Signing in -------------------------------------------------------------
  // Message 1135 with lParam 1 / a guest (name "!"): closes nothing, connects
  // the login session under the account. The password is kept only as its
  // digest ("Password") and plain ("PassBlank") in the site configuration.
  void Login(const CString& account, const CString& password);
  // A QQ or Renren sign-in: the provider's page handed back the account and
  // the password's digest (and, when it gave a clear password, that too).
  void LoginWithDigest(const CString& account, const CString& digest, const CString* passBlank);
  void LoginAsGuest();
  // Message 1135 with lParam 2: dials again under no name, without
  // credentials (the connection only answers; nothing signs in).
  void ConnectWithoutAccount();
  // The name of the current login ("!" for a guest).
  const CString& Account() const { return m_account; }
  // Change account (32783): asks first; false when the user said No.
  bool ChangeAccount();
  // Kills the heartbeat, closes every session, forgets the session key.
  void StopLobbySession();

  // --- Window plumbing ----------------------------------------------------------
  // WM_RVCOM_MSG + type: takes the envelope and dispatches it.
  void OnServerMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // WM_LOBBY_SERIALREADY: a negotiation that waited for the serial goes out.
  void OnSerialReady();
  // WM_LOBBY_NEEDPHONEREADY: the phone requirement's answer.
  void OnNeedPhoneAnswer(WPARAM wParam);
  // Replaces the disk serial reader (tests); like the default one, it starts
  // with the address phase or the first negotiation.
  void SetSerialQuery(std::unique_ptr<MachineSerialQuery> query);
  // Message 1136: the new password (CHGPWD, 22) when it differs, then the
  // profile (CHGINFO, 24); only while connected. False when nothing went.
  bool SaveProfile();
  PersonalSettingsEdit& PersonalEdit() { return m_personalEdit; }
  // Command 32794: the personal settings get a copy of the own user, the
  // password page's address (signed once a run with the session key and
  // the password digest of that moment, then kept as "savepwd") and the
  // room-management address.
  void PrepareUserSettings();
  void OnTimer(UINT id);
  // Sends one request on the login session's transport; negative when there
  // is none.
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie = nullptr);
  bool IsLoginConnected() const;

  // --- State ------------------------------------------------------------------
  bool IsSignedIn() const { return m_signedIn; }
  bool IsLoginTimedOut() const { return m_loginTimedOut; }
  bool Reconnected() const { return m_reconnected; }
  bool RoomListReceived() const { return m_roomListReceived; }
  const TUserData& OwnUser() const { return m_user; }
  TUserData& OwnUser() { return m_user; }
  SysConfig& Settings() { return m_settings; }
  CString GetSessionKeyText() const;
  std::int64_t HeartbeatIntervalMs() const { return m_heartbeatInterval; }
  std::int64_t LastMessageTick() const { return m_heartbeatTick; }
  RvComSession* LoginSession() const { return m_login.get(); }
  int SignInCount() const { return m_signInCount; }
  // Level index of the login answer's second level code.
  int SecondLevelIndex() const { return m_secondLevelIndex; }
  int LoginCount() const { return m_loginCount; }
  bool IsGuestLogin() const { return m_account == L"!"; }
  const std::vector<ServerAddr>& AnsweredList() const { return m_answered; }

  // The global-service fetch (timer 711) runs on a thread; its answer comes
  // back through this call on the user-interface thread (posted by the
  // window). ok false = the fetch failed.
  void OnGlobalServiceAnswer(bool ok, const std::string& body);
  // The global service's address on a web domain (empty for none).
  static std::string GlobalServiceUrl(const CString& domain);
  // The site query named the web domain: a global-service fetch still
  // running asks that domain from now on, not the one of the site file.
  void FollowWebDomain(const CString& domain);
  // How the fetch is started; the window posts the answer back. Default: a
  // thread with libcurl.
  using GlobalFetch = std::function<void(const std::string& url)>;
  void SetGlobalFetch(GlobalFetch fetch) { m_globalFetch = std::move(fetch); }

  static constexpr std::int64_t kDefaultHeartbeatMs = 30000;
  static constexpr std::int64_t kLoginTimeoutMs = 3000;

 private:
  void Connect(const CString& name);
  void EndAttempt(const CString& text, bool loginBox);
  void TryNextServer(const CString& textWhenNone);
  void Probe();
  void AddAnswered(RvComSession& session);

  void OnNone(RvComSession* session);
  void SendNegotiation(RvComSession& session, const std::wstring& serial);
  void StoreAnsweredAddresses();
  void OnPasswordChanged(const RvComEnvelope& e);
  void OnProfileChanged(const RvComEnvelope& e);
  void CleanOldLogsOnce();
  void OnConnectEvent(RvComSession* session, const RvComEnvelope& e);
  void OnCloseEvent(RvComSession* session, const RvComEnvelope& e);
  void OnServiceAnswer(const RvComEnvelope& e);
  void OnNegotiateAnswer(RvComSession* session, const RvComEnvelope& e);
  void OnLoginAnswer(const RvComEnvelope& e);
  void OnRoomList(const RvComEnvelope& e);
  void HandOverPartnerValues();
  void OnHeartbeatAnswer(const RvComEnvelope& e);
  void OnOwnDetails(const RvComEnvelope& e);
  void CompleteSignIn();
  void Report(const char* what, std::int32_t code, bool loginBox);
  CString FailureText(std::int32_t code) const;
  bool IsLogin(const RvComSession* session) const { return session && session == m_login.get(); }
  bool IsProbe(const RvComSession* session) const;

  HWND m_owner;
  ISignInView& m_view;
  ITimerHost& m_timers;
  TickSource m_clock;
  ILobbyFrameHooks* m_hooks;
  std::function<CString(const CString&)> m_userFolder;

  std::vector<ServerAddr> m_loginList;
  std::vector<ServerAddr> m_answered;
  std::array<std::unique_ptr<RvComSession>, 16> m_probes;
  std::unique_ptr<RvComSession> m_login;
  std::unique_ptr<RvComSession> m_siteQuery;
  std::string m_globalServiceUrl;
  GlobalFetch m_globalFetch;
  bool m_globalFetchRunning = false;
  int m_globalFailures = 0;
  std::int64_t m_globalNextTry = 0;
  bool m_globalNoticeShown = false;

  ContactMessageSink m_contactMessage;
  std::function<void()> m_contactsStart;
  std::function<void()> m_contactsSignOut;
  int m_ipclass = 0;
  TUserData m_user;
  SysConfig m_settings;
  std::vector<std::uint8_t> m_key;
  std::vector<std::uint8_t> m_token;
  std::vector<std::uint8_t> m_sessionKey;
  CString m_account;         // name of the current login ("!" for a guest)
  CString m_passwordDigest;  // "Password": MD5 of the typed password
  std::int64_t m_startTick = 0;
  bool m_serviceAnswered = false;
  bool m_classAdopted = false;
  bool m_firstNegotiation = true;
  bool m_firstLoginAnswer = true;
  bool m_signedIn = false;
  bool m_roomListReceived = false;
  bool m_reconnected = false;
  bool m_reconnectSuppressed = false;
  bool m_loginTimedOut = false;
  bool m_leaving = false;
  bool m_attemptRunning = false;  // from a login request to its end (success or failure)
  int m_dialsThisAttempt = 0;
  std::int64_t m_heartbeatTick = 0;
  std::int64_t m_heartbeatInterval = kDefaultHeartbeatMs;
  int m_signInCount = 0;
  int m_loginCount = 0;
  std::unique_ptr<MachineSerialQuery> m_serial;
  std::uint64_t m_negotiationWaiting = 0;  // transport generation of the login session waiting for the serial
  std::vector<ServerAddr> m_serviceList;
  int m_secondLevelIndex = 0;
  bool m_updateAddressTaken = false;
  bool m_logsCleaned = false;
  PersonalSettingsEdit m_personalEdit;
  CString m_signedPasswordPage;  // built at the first 32794 of the run
};
