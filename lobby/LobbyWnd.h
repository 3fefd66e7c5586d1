// The lobby window: the main frame's content. It owns the sign-in (the
// sessions to the site query and the login servers, their messages, the
// timers) through LobbySignIn, the login dialog, and the lobby's settings
// files; the main frame's side (room tree, room entry) plugs in through
// ILobbyFrameHooks.
#pragma once

#include <functional>
#include <memory>

#include <platform/window.h>

#include "frame/AppDownloadDlg.h"
#include "BMPButton.h"
#include "BitmapEx.h"
#include "frame/FrameLogic.h"
#include "frame/LobbyListWnd.h"

#include "lobby/KeywordMap.h"
#include "lobby/LobbyFrameHooks.h"
#include "lobby/LobbyPages.h"
#include "lobby/LobbyRouter.h"
#include "lobby/LobbySignIn.h"
#include "lobby/LobbyStartPage.h"
#include "lobby/SharedOwnUser.h"
#include "lobby/LoginStart.h"
#include "lobby/UpdateTriggers.h"
#include "PersonalInfoWnd.h"
#include "proto/UserData.h"

class CLoginDlg;
class CSysSettingDlg;
class LobbyOAuth;
class CLobbyPrompts;
class CPersonBankExDlg;

// Window messages of the lobby handled here.
inline constexpr UINT WM_LOBBY_GLOBALSERVICE = 0x400 + 1290;  // the global-service fetch is done (2314)
inline constexpr UINT WM_LOBBY_SHOWLOGINDLG =
    0x400 + 1292;  // the frame is painted: the addresses and the login dialog now (2316)
inline constexpr UINT kCmdChangeAccount = 32783;
inline constexpr UINT kCmdSwitchNetwork = 1126;
inline constexpr UINT kCmdUserSettings = 32794;
inline constexpr UINT kCmdSystemSettings = 32795;
// The hall's web view right of the hall list.
inline constexpr UINT kHallViewId = 3003;
inline constexpr int kHallListWidth = 240;
// The lobby's header: the personal panel at its left, eight buttons, then
// the hall list from y 63 and the web view from (241, 58).
inline constexpr int kHallListTop = 63;
inline constexpr int kHallViewLeft = 241;
inline constexpr int kHallViewTop = 58;
inline constexpr UINT WM_LOBBY_GAMECLOSE = 0x400 + 1206;  // 2230, to a game window when the lobby goes

// The header buttons in their left-to-right order: command, image, tooltip.
struct LobbyHeaderButton {
  UINT id;
  const wchar_t* image;
  const wchar_t* tip;
};
inline constexpr LobbyHeaderButton kLobbyHeaderButtons[8] = {
    {1129, L"Common/btnHall.bmp", L"大厅"},     {1124, L"Common/btnbank.bmp", L"个人银行"},
    {1130, L"Common/btnRecharge.bmp", L"充值"}, {1127, L"Common/btnPhone.bmp", L"手机"},
    {1128, L"Common/btnweb.bmp", L"主页"},      {1125, L"Common/btnhelp.bmp", L"帮助"},
    {1132, L"Common/btnproxy.bmp", L"代理"},    {1133, L"Common/btncharm.bmp", L"贝壳"},
};

class CHtmlCtrl;
class CLobbyHallGuide;
class ContactsController;

class CLobbyWnd : public CWnd,
                  public ILobbyListOwner,
                  private ISignInView,
                  private ITimerHost,
                  private ILobbyRouterHost,
                  private ILobbyStartHost,
                  private IUpdateTriggerHost,
                  private IGameDownloadOwner {
 public:
  CLobbyWnd();
  ~CLobbyWnd() override;

  // The process-wide lobby; null while there is none.
  static CLobbyWnd* Instance() { return s_instance; }

  // The signed-in user; its id text is empty until a sign-in completes. Every
  // open room shares this record and writes its own knowledge into it.
  SharedOwnUser m_sharedUser;
  TUserData& m_userData = m_sharedUser.Record();

  // --- for the main frame's side ---------------------------------------------
  int SendLoginRequest(uint32_t type, const records::MsgRecord* record, void* cookie = nullptr);
  bool IsLoginConnected() const;
  bool IsSignedIn() const;
  const TUserData& OwnUser() const { return m_userData; }
  CString GetSessionKeyText() const;
  // "&ckey=<channel>|<version>", appended to the lobby's own pages.
  CString GetChannelKeyParam();
  SysConfig& Settings();
  // The lobby's network class (for the room login record); 0 before any.
  int GetIpclass() const { return m_signIn ? m_signIn->Ipclass() : 0; }
  // The keyword index handed to rooms; lives as long as the lobby.
  KeywordMap* GetKeywordFilter() { return &m_keywords; }
  // Later parts of the client register their handlers here; null restores
  // the logging defaults.
  void SetLaterHandlers(ILobbyLaterHandlers* later) { m_router.SetLaterHandlers(later); }
  LobbyRouter& Router() { return m_router; }
  // The main frame's about box (message 1223).
  void SetAboutHandler(std::function<void()> about) { m_about = std::move(about); }
  // The hall's web view: the page shown right of the hall list (created on
  // first use). The address last asked for, for tests and logs.
  void ShowHallPage(const CString& url);
  const CString& HallPageUrl() const { return m_hallUrl; }

  // ILobbyListOwner: the hall list's requests.
  void OpenTreeNode(int id, const CString& link, int kind, const CString& name) override;
  void SearchRooms(const CString& text) override;
  void ShowLobbyHome(const CString& sessionKeyText) override;
  void EnterRoomNode(int roomId) override;
  void ReshowLoginDialog();
  // The first-use guide over the main frame: only after a user's first
  // login on this machine, once a run.
  void ShowHallGuideOnce();
  void SetFrameHooks(ILobbyFrameHooks* hooks);
  CLoginDlg* LoginDialog() { return m_loginDlg.get(); }
  LobbySignIn* SignIn() { return m_signIn.get(); }
  // Before a sign-in under another account: every room frame closes.
  void CloseAllFramesForSignIn() { m_hooks->CloseAllFrames(); }
  // The sign-in notice over the login dialog (caption "登录提示").
  void ShowSignInNotice(const CString& text) { ShowLoginNotice(text); }
  LobbyOAuth& OAuth() { return *m_oauth; }
  CLobbyPrompts& Prompts() { return *m_prompts; }
  // 1238: the bank page in its dialog over the middle of the lobby.
  void ShowBankPage();
  CPersonBankExDlg* BankDialog() { return m_bank.get(); }
  // What the lobby's page addresses are made from (session, user, settings).
  LobbyPageContext PageContext();
  LobbyStartPage& StartPage() { return m_startPage; }
  CBMPButton& HeaderButton(int i) { return m_headerButtons[i]; }
  CPersonalInfoWnd& PersonalPanel() { return m_personal; }
  // The system settings dialog once command 32795 made it; null before.
  CSysSettingDlg* SystemSettingsDialog();
  // The friends, their requests and the one-to-one chats; null before the
  // window is created.
  ContactsController* Contacts() { return m_contacts.get(); }

  // Message 1135: 0 quits, 1 logs in with the dialog's account, 2 connects
  // again without credentials.
  void OnLobbyLogin(LPARAM what) override;
  int SwitchNetworkClass();

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  int OnCreate(LPCREATESTRUCTW cs) override;
  void OnDestroy() override;
  void OnPaint() override;
  BOOL OnEraseBkgnd(HDC) override { return TRUE; }
  void OnTimer(UINT_PTR id) override;
  void OnSize(UINT type, int cx, int cy) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // ISignInView
  void EnableLoginControls(bool enable) override;
  void ClearPassword() override;
  void ShowLoginNotice(const CString& text) override;
  void ShowPlainNotice(const CString& text) override;
  void ShowRefusal(std::int32_t code) override;
  void RememberAccount(const TUserData& user) override;
  void StartUpdateChecks() override;
  void ShowDialog() override;
  void HideDialog() override;
  bool AskYesNo(const CString& text) override;
  bool RetriesUsedUp() override;
  void RetryLogin() override;
  void ResetRetryState() override;
  void UpdateSavedPassword(const CString& password) override;
  void StartKeywordFilter(const CString& versionUrl, const CString& filterUrl) override;
  // ITimerHost
  void StartTimer(UINT id, std::int64_t ms) override;
  void StopTimer(UINT id) override;
  // ILobbyRouterHost
  void LoginWithAccount(const CString& account, const CString& password) override;
  bool IsSessionConnected() override { return IsLoginConnected(); }
  SysConfig& LobbySettings() override { return Settings(); }
  TUserData& OwnUserRecord() override { return m_userData; }
  void EnterRoomByLink(const CString& link) override;
  void ForwardRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ShowAboutBox() override;
  void PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool IsWindow(HWND hwnd) override { return hwnd && ::IsWindow(hwnd); }
  bool IsLoginDialogVisible() override;
  void SaveProfile() override;
  void StartAccountFetch() override;
  void OnKeywordsReloaded() override;
  void PostTextToFrame(UINT message, WPARAM wParam, std::wstring text) override;
  // ILobbyStartHost
  bool ReadDefaultPage(CString& value) override { return ReadStoredDefaultPage(value); }
  CString WebDomain() override;
  void NavigateLobbyView(const CString& url) override { ShowHallPage(url); }
  void ReplaceListTabs(const std::vector<LobbyListTab>& tabs) override;
  void RedrawList() override;
  void ShowMainFrame(int cmdShow) override;
  HICON SiteTrayIcon() override;
  HICON ProgramIcon() override;
  void PostTrayIcon(HICON icon) override;
  CLobbyListWnd* HallList();
  // A link of the small-app kind: the game browser with the game, after
  // its download when its version is not known yet in this run.
  bool OpenGameWithDownload(const CString& url, const CString& name, int roomId);
  // IGameDownloadOwner
  void OpenGameFrame(int roomId, const CString& url, const CString& name) override;
  void LaunchQuillet(const CString& url, const CString& name, int roomId, int useBrowser, int keepDialog) override;
  void CloseAppDownload() override;
  void SetGameBrowserVersion(const CString& version) override { m_gameBrowserVersion = version; }
  void CloseGameSetup(const CString& programPath) override;
  // A downloadable game's link (kind 3): the installed game through its
  // account, else its setup dialog. False when the link names no game.
  bool LaunchGameApp(const CString& url);
  // Asks the game-account service; its answer starts the game client (2231).
  void BindGameAccount(const CString& programPath);
  CGameSetupDlg* GameSetup() { return m_gameSetup.get(); }
  // IUpdateTriggerHost
  CString UpdateAddress() override;
  void StartVersionFetch(const CString& url, UINT message) override;
  void StartPackageUpdate(const wchar_t* package, int kind) override;
  void ApplyPackage(const wchar_t* package) override;
  void AnnounceResourceUpdate(LPARAM which) override;
  void StartVersionRecord(const wchar_t* package) override;
  void MarkUpgradeAtNextStart() override;
  bool AskInstallNow() override;
  void RepaintUpdateArea() override;
  void ReportRefusedPackage(int kind) override;

  void ShowLoginDialog();
  // The login addresses (the site query, the global service), the start
  // page's timer and the lobby's publication to outside programs: once,
  // before the login dialog or any sign-in; the first paint asks for it.
  void StartBehindFirstPaint();
  void CreateHeader();
  // Over the frame and active; the account box focused while empty.
  void RaiseLoginDialog();
  void StartGlobalFetch(const std::string& url);
  void SyncUser();
  // The personal panel from the own record (after each login answer and
  // whenever the record changed).
  void RefreshPersonalPanel();
  // A change of account: nothing of the last user stays in the lobby.
  void ForgetLastUser();
  // The hall button: the hall node of the hall list.
  void OpenHallNode();
  void OpenTopPage();
  void LaunchGameClient(const CString& program, const GameClientStart& start);

  class DefaultHooks;
  class Pages;
  class ContactsHost;
  std::unique_ptr<ContactsHost> m_contactsHost;
  std::unique_ptr<ContactsController> m_contacts;
  static CLobbyWnd* s_instance;
  std::unique_ptr<DefaultHooks> m_defaultHooks;
  std::unique_ptr<Pages> m_pages;
  std::unique_ptr<LobbyOAuth> m_oauth;
  std::unique_ptr<CLobbyPrompts> m_prompts;
  std::unique_ptr<LobbySignIn> m_signIn;
  std::unique_ptr<CLoginDlg> m_loginDlg;
  SingleInstance m_instance;
  ILobbyFrameHooks* m_hooks = nullptr;
  LobbyRouter m_router{*this};
  LobbyStartPage m_startPage{*this};
  UpdateTriggers m_updates{*this};
  std::unique_ptr<CAppDownloadDlg> m_appDownload;
  CString m_gameBrowserVersion = L"0.0.0.0";
  // The account fetch's page as the settings were read (the built-in one).
  CString m_loadedLoginUrl;
  // The site's page base the settings' registration address was built on.
  CString m_loadedRegBase;
  CString m_gameAppName;
  std::unique_ptr<CGameSetupDlg> m_gameSetup;
  KeywordMap m_keywords;
  std::function<void()> m_about;
  std::unique_ptr<CHtmlCtrl> m_hallView;
  std::unique_ptr<CLobbyHallGuide> m_hallGuide;
  bool m_hallGuideShown = false;
  bool m_loginDialogAsked = false;
  bool m_startedBehindFirstPaint = false;
  CString m_hallUrl;
  CString m_defaultPage;
  CString m_lastUserId;
  // The sign-in's balance at the last SyncUser.
  std::int64_t m_syncedCoins = -1;
  std::int64_t m_syncedPoints = -1;
  CBitmapEx m_bmpHeader;
  CBMPButton m_headerButtons[8];
  CPersonalInfoWnd m_personal;
  TUserData m_panelUser;
  bool m_panelShown = false;
  std::unique_ptr<CPersonBankExDlg> m_bank;
};
