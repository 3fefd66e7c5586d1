#include "LobbyWnd.h"

#include "LobbyPrompts.h"
#include "PersonBankDlg.h"

#include "LobbyOAuth.h"
#include "login/ui/ProhibitionDlg.h"

#include <QWidget>

#include <platform/codepage.h>
#include <platform/outside.h>
#include <platform/registry.h>
#include <platform/dc.h>
#include <platform/unicode.h>

#include "BitmapPool.h"
#include "FontCreator.h"
#include "HtmlCtrl.h"
#include "MemoryDC.h"
#include "UMessageBox.h"
#include "WebPageWnd.h"
#include "frame/AppTabWnd.h"
#include "frame/HallGuide.h"
#include "frame/ExitSettingDlg.h"
#include "contacts/ContactsController.h"
#include "frame/TrayIcon.h"
#include "settings/SettingsPlace.h"
#include "core/AppConfig.h"
#include "lobby/KeywordFilter.h"
#include "lobby/LobbySettings.h"
#include "login/LoginDlgLogic.h"
#include "settings/SysSettingDlg.h"
#include "settings/UserSettingDlg.h"
#include "proto/LeadingInt.h"
#include "proto/ResultCode.h"
#include "util/TextUtil.h"
#include "login/ui/LoginDlg.h"
#include "members/MemberBmpMgr.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/PipeWrite.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <platform/codepage.h>

#include <platform/profile.h>

// What the lobby does by itself while no main-frame side has registered:
// it keeps the tree's root and shows the main frame after the sign-in.
class CLobbyWnd::DefaultHooks : public ILobbyFrameHooks {
 public:
  explicit DefaultHooks(CLobbyWnd& lobby) : m_lobby(lobby) {}
  void FillRoomTree(const RoomTreeNode& root) override {
    m_root = root;
    if (m_lobby.m_hWnd) m_lobby.Invalidate(FALSE);
  }
  void ClearRoomTree() override { m_root = RoomTreeNode(); }
  void OnSignInCompleted(const TUserData&) override {
    if (CWnd* frame = m_lobby.GetParent()) {
      frame->ShowWindow(SW_SHOWMAXIMIZED);
      frame->EnableWindow(TRUE);
      ::SetForegroundWindow(frame->m_hWnd);
    }
    m_lobby.EnableWindow(TRUE);
    m_lobby.Invalidate(FALSE);
  }
  void OnOwnUserChanged(const TUserData&) override {
    if (m_lobby.m_hWnd) m_lobby.Invalidate(FALSE);
  }
  void OnSignedOut() override {
    if (CWnd* frame = m_lobby.GetParent()) {
      frame->EnableWindow(FALSE);
      frame->SetWindowText(GetAppString(10012));
    }
    m_root = RoomTreeNode();
  }
  // Rooms, their tabs and the hall's pages are the main frame's: without
  // one the answers are released and the requests logged.
  void OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope>) override { Note("a room's address answer"); }
  void OnGameInfoAnswer(std::unique_ptr<RvComEnvelope>) override { Note("a game information answer"); }
  void ShowHallHome(const CString& sessionKeyText) override { m_lobby.ShowLobbyHome(sessionKeyText); }
  void CloseAllFrames() override {}
  void EnterRoomByLink(const CString&) override { Note("entering a room"); }
  bool OpenGameFrame(int, const CString&, const CString&) override {
    Note("a game frame");
    return false;
  }
  const RoomTreeNode& Root() const { return m_root; }

 private:
  static void Note(const char* what) { LOGGER_INFO("lobby: no main frame for %s; ignored", what); }
  CLobbyWnd& m_lobby;
  RoomTreeNode m_root;
};

// The pages the lobby opens in the user's browser (help, recharge, the
// proxy's page, the user centre...) and its bank page.
class CLobbyWnd::Pages : public ILobbyLaterHandlers {
 public:
  explicit Pages(CLobbyWnd& lobby) : m_lobby(lobby) {}
  void OpenPage(WPARAM roomId, LPARAM kind) override {
    const LobbyPageAction action =
        LobbyPageForKind(m_lobby.PageContext(), static_cast<int>(roomId), static_cast<int>(kind));
    // The question page is built once per process and reused.
    if (kind == 6 && action.kind == LobbyPageAction::Open) {
      if (m_questions.IsEmpty()) m_questions = action.address;
      OpenWebPage(m_questions);
      return;
    }
    if (action.kind == LobbyPageAction::LobbyCommand) {
      m_lobby.PostMessage(WM_COMMAND, action.command, action.commandParam);
    } else if (action.kind == LobbyPageAction::Open) {
      OpenWebPage(action.address);
    } else {
      LOGGER_WARN("lobby: page kind %d has no address in this site's settings", static_cast<int>(kind));
    }
  }
  // 2231: the game account answer. The request carries the game client's
  // program path as a CString in the task's context, freed here.
  void OnGameAccountReady(WPARAM wParam, LPARAM) override {
    std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(wParam);
    if (!task) return;
    const std::unique_ptr<CString> program(static_cast<CString*>(task->m_context));
    task->m_context = nullptr;
    if (!task->m_body || task->m_bodyLength <= 0 || !program) return;
    const std::string answer(task->m_body.get(), static_cast<size_t>(task->m_bodyLength));
    const std::optional<GameClientStart> start = GameClientStartFor(answer, m_lobby.GetSessionKeyText());
    // The answer holds the game password: only its outcome is logged.
    LOGGER_INFO("charm_json_value=%s\n", start ? ("account " + start->account).c_str() : "(refused or not valid)");
    if (start) m_lobby.LaunchGameClient(*program, *start);
  }
  // Page command 5: a game link of a page opens as a link node.
  void OpenGameLink(const std::wstring& link) override {
    const CString text(link.c_str());
    const CString url = GetUrlParam(text, L"gameurl=");
    if (url.IsEmpty()) return;
    m_lobby.OpenTreeNode(LeadingInt(GetUrlParam(text, L"gameid=").GetString()), url,
                         LeadingInt(GetUrlParam(text, L"type=").GetString()), GetUrlParam(text, L"gamename="));
  }
  void OpenUserCenter() override {
    // Built once per process and reused.
    if (m_userCenter.IsEmpty()) m_userCenter = LobbyUserCenterAddress(m_lobby.PageContext());
    if (!m_userCenter.IsEmpty()) OpenWebPage(m_userCenter);
  }
  void OpenBankPage() override { m_lobby.ShowBankPage(); }
  void OpenHomePage() override {
    const CString home = m_lobby.Settings().GetValue(L"home");
    if (!home.IsEmpty()) OpenWebPage(home);
  }
  // 2232: the lobby window has closed its app download dialog already.
  void ClosePopup() override {}
  // Command 32795: made on first use, kept for the run, filled before
  // each showing; a page above 0 is shown after the first.
  void OpenSystemSettings(int page) override {
    if (!m_sysSettings) {
      m_sysSettings = std::make_unique<CSysSettingDlg>();
      m_sysSettings->Create(nullptr);
      m_sysSettings->SetConfigSaver([this] { LoadSaveConfig(kConfigSave, m_lobby.Settings()); });
      if (g_pAppConfig) m_sysSettings->SetProgramPath(g_pAppConfig->m_strExePath);
    }
    m_sysSettings->SetLobby(m_lobby.m_hWnd, &m_lobby.Settings(), m_lobby.m_userData,
                            m_lobby.m_router.Options().showAgain);
    m_sysSettings->ShowFirstPage(TRUE);
    if (page > 0) m_sysSettings->ShowPage(page);
    TakeSettingsPlace(*m_sysSettings, m_userSettings.get());
  }
  CSysSettingDlg* SystemSettings() { return m_sysSettings.get(); }
  // Message 1221: a virtual camera's companion program, once the video
  // page has listed the camera.
  void StartCameraCompanion(const CString& device) override {
    if (m_sysSettings && m_sysSettings->VideoPage().GetSafeHwnd())
      m_sysSettings->VideoPage().Companions().LaunchForDevice(device);
  }
  // Command 32794 (after the sign-in prepared the copy of the own user):
  // made on first use, refilled and shown on its profile page.
  void OpenUserSettings() override {
    if (!m_lobby.m_signIn) return;
    if (!m_userSettings) {
      m_userSettings = std::make_unique<CUserSettingDlg>();
      m_userSettings->Create(nullptr);
    }
    m_userSettings->SetLobby(m_lobby.m_hWnd, &m_lobby.m_signIn->PersonalEdit(),
                             m_lobby.m_router.Options().acceptFriendType);
    // The password-protection page (the signed "savepwd" address) behind the
    // password page's red link, and the site's page of the user's stars.
    m_userSettings->Password().SetProtectionPage(CString(m_lobby.Settings().GetValue(L"savepwd")));
    m_userSettings->Profile().OpenProfileUrl(CString(m_lobby.Settings().GetValue(L"StarGift")));
    m_userSettings->ShowFirstPage();
    TakeSettingsPlace(*m_userSettings, m_sysSettings.get());
  }
  void OpenQQLogin(int height) override { m_lobby.OAuth().OpenQQLogin(height); }
  void OnQQClosed() override { m_lobby.OAuth().OnClosed(oauth::Provider::QQ); }
  void OnQQResult(LPARAM result) override { m_lobby.OAuth().OnResult(oauth::Provider::QQ, result); }
  void OpenRenrenLogin() override { m_lobby.OAuth().OpenRenrenLogin(); }
  void OnRenrenResult(LPARAM result) override { m_lobby.OAuth().OnResult(oauth::Provider::Renren, result); }
  void OnRenrenClosed() override { m_lobby.OAuth().OnClosed(oauth::Provider::Renren); }
  // The contacts take their messages before the router; what reaches here
  // came while they were not set up (before the sign-in).
  void OnContactMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (!m_lobby.m_contacts || !m_lobby.m_contacts->OnWindowMessage(message, wParam, lParam))
      LOGGER_INFO("lobby: contact message %u before the contacts were set up; dropped", message);
  }
  void ShowRegistrationPrompt() override { m_lobby.Prompts().ShowRegistrationPrompt(); }
  void HideOverlay() override { m_lobby.Prompts().HideOverlay(); }
  // 1202: the new account goes to the login dialog, which signs in with it.
  void OnRegistrationResult(WPARAM wParam, LPARAM lParam) override {
    if (CLoginDlg* login = m_lobby.LoginDialog(); login && login->m_hWnd)
      login->SendMessage(WM_LOBBY_REGRESULT, wParam, lParam);
  }

 private:
  CLobbyWnd& m_lobby;
  CString m_userCenter;
  CString m_questions;
  std::unique_ptr<CSysSettingDlg> m_sysSettings;
  std::unique_ptr<CUserSettingDlg> m_userSettings;
};

// The contacts' view of the lobby: its login session, its user, the hall
// list the contact panel lives in, and its question box.
class CLobbyWnd::ContactsHost : public IContactsHost {
 public:
  explicit ContactsHost(CLobbyWnd& lobby) : m_lobby(lobby) {}
  int SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) override {
    return m_lobby.SendLoginRequest(type, record, cookie);
  }
  bool IsLoginConnected() override { return m_lobby.IsLoginConnected(); }
  const TUserData& OwnUser() override { return m_lobby.m_signIn ? m_lobby.m_signIn->OwnUser() : m_lobby.m_userData; }
  CWnd* ContactPanelParent() override { return m_lobby.HallList(); }
  void AttachContactPanel(CWnd* panel) override {
    if (CLobbyListWnd* list = m_lobby.HallList()) list->SetContactPanel(panel);
  }
  void StartFriendBlink() override {
    if (CLobbyListWnd* list = m_lobby.HallList()) list->StartFriendBlink();
  }
  bool LobbyOutOfSight() override {
    CWnd* frame = m_lobby.GetParent();
    return !m_lobby.IsWindowVisible() || (frame && ::IsIconic(frame->GetSafeHwnd()));
  }
  HWND NotifyWindow() override { return m_lobby.m_hWnd; }
  bool Ask(const CString& text) override {
    UMessageBox box(&m_lobby);
    return box.Show(text, L"提示", MB_OKCANCEL) != IDCANCEL;
  }
  CString SessionKeyText() override { return m_lobby.GetSessionKeyText(); }
  CString SiteValue(const wchar_t* key) override { return CString(m_lobby.Settings().GetValue(key)); }

 private:
  CLobbyWnd& m_lobby;
};

CLobbyWnd* CLobbyWnd::s_instance = nullptr;

CLobbyWnd::CLobbyWnd()
    : m_defaultHooks(std::make_unique<DefaultHooks>(*this)),
      m_pages(std::make_unique<Pages>(*this)),
      m_oauth(std::make_unique<LobbyOAuth>(*this)),
      m_prompts(std::make_unique<CLobbyPrompts>(*this)) {
  s_instance = this;
  m_hooks = m_defaultHooks.get();
  m_router.SetLaterHandlers(m_pages.get());
}

CSysSettingDlg* CLobbyWnd::SystemSettingsDialog() { return m_pages->SystemSettings(); }

LobbyPageContext CLobbyWnd::PageContext() {
  LobbyPageContext c;
  c.settings = &Settings();
  c.user = &m_userData;
  c.sessionKeyText = GetSessionKeyText();
  c.passwordDigest = g_pAppConfig ? g_pAppConfig->GetValue(L"Password") : CString();
  c.webDomain = WebDomain();
  c.guid = CString(NewGuidString().c_str());
  return c;
}

CLobbyWnd::~CLobbyWnd() {
  if (m_bank && m_bank->m_hWnd) m_bank->DestroyWindow();
  m_bank.reset();
  m_prompts.reset();
  m_oauth.reset();
  m_hallGuide.reset();
  m_hallView.reset();
  m_signIn.reset();
  m_loginDlg.reset();
  if (s_instance == this) s_instance = nullptr;
}

QWidget* CLobbyWnd::CreateWidget(QWidget* parent) { return CWnd::CreateWidget(parent); }

// ---- creation ---------------------------------------------------------------------

int CLobbyWnd::OnCreate(LPCREATESTRUCTW cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  m_signIn = std::make_unique<LobbySignIn>(m_hWnd, static_cast<ISignInView&>(*this), static_cast<ITimerHost&>(*this));
  m_signIn->SetFrameHooks(m_hooks);
  m_signIn->SetGlobalFetch([this](const std::string& url) { StartGlobalFetch(url); });
  m_contactsHost = std::make_unique<ContactsHost>(*this);
  m_contacts = std::make_unique<ContactsController>(*m_contactsHost);
  m_signIn->SetContactHandlers([this](std::unique_ptr<RvComEnvelope> e) { m_contacts->OnServerMessage(std::move(e)); },
                               [this] { m_contacts->StartContacts(); }, [this] { m_contacts->SignOut(); });
  // The addresses, the start page's delay and the lobby's publication wait
  // for the first paint (StartBehindFirstPaint): none shows in the first
  // window.
  LoadSaveConfig(kConfigLoad, m_signIn->Settings());
  m_loadedLoginUrl = m_signIn->Settings().GetValue(L"loginurl");
  // The registration address was just built on the site's pages as they
  // are now; the login dialog, made later, moves it to the site's pages as
  // they are when it is opened.
  m_loadedRegBase = GetAppString(10015);
  CreateHeader();
  qncom_bind(false, g_pAppConfig ? g_pAppConfig->m_strSiteId.GetString() : L"");
  // The login dialog is made after the frame's first paint (OnPaint asks for
  // it): made here, it was mapped and painted before the frame, and the
  // user looked at an empty screen for that long.
  if (g_pAppConfig) g_pAppConfig->m_hMainWnd = GetParent() ? GetParent()->m_hWnd : m_hWnd;
  return 0;
}

void CLobbyWnd::StartBehindFirstPaint() {
  if (m_startedBehindFirstPaint || !m_signIn) return;
  m_startedBehindFirstPaint = true;
  // The addresses: LoginAddress.xml, else the site query with the
  // registry's list and the built-in one, and the global service.
  const CString plat = g_pAppConfig ? g_pAppConfig->m_strPlat : CString();
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString();
  const CString domain = g_pAppConfig ? g_pAppConfig->m_strDomain : CString();
  const std::string global = LobbySignIn::GlobalServiceUrl(domain);
  m_signIn->StartAddressPhase(LoadLoginAddressXml(LoginAddressXmlPath()), ReadRegistryLoginAddresses(), plat, site,
                              global);
  // The start page behind the dialog, also while an automatic login runs:
  // the frame never stays blank when that login does not get through. Its
  // delay counts from the site query just sent, whose answer names the web
  // domain the page is on (a first start has no other): counted from the
  // lobby's making, a first paint that came late let the page go to the
  // built-in domain before the query was even asked.
  SetTimer(LOBBY_TIMER_STARTPAGE, static_cast<UINT>(kStartPageDelayMs), nullptr);
  // Outside programs of ours reach the lobby: the game browser reports its
  // game window (which must be its own) and a site helper asks for the
  // account fetch; both carry plain numbers only. The helper finds the
  // lobby by its published name; the game browser gets it on its input.
  platform::AcceptOutsideMessage(m_hWnd, lobbymsg::WM_LOBBY_WATCHGAMEWND, platform::OutsideWParam::SendersWindow);
  platform::AcceptOutsideMessage(m_hWnd, lobbymsg::WM_LOBBY_FETCHACCOUNT);
  if (!platform::PublishWindow(m_hWnd, L"lobby")) LOGGER_WARN("lobby: the lobby window could not be published");
}

void CLobbyWnd::CreateHeader() {
  const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  m_personal.CreateEx(0, nullptr, nullptr, child, CRect(0, 0, 0, 0), this, static_cast<UINT>(::GetTickCount() + 2));
  for (int i = 0; i < 8; ++i) {
    const LobbyHeaderButton& b = kLobbyHeaderButtons[i];
    m_headerButtons[i].Create(nullptr, L"", child, CRect(0, 0, 0, 0), this, b.id);
    m_headerButtons[i].SetBitmap(b.image, 4);
    m_headerButtons[i].SetToolTipText(b.tip);
  }
  // The hall button shows the lobby's own page: selected.
  m_headerButtons[0].SetSelected(TRUE);
  LoadPooledBitmap(ResolveSkinPath(L"common/mainbg.bmp"), &m_bmpHeader);
}

void CLobbyWnd::ShowLoginDialog() {
  if (!m_loginDlg) m_loginDlg = std::make_unique<CLoginDlg>(this);
  if (!m_loginDlg->GetSafeHwnd()) m_loginDlg->Create(100, this);
  SysConfig& settings = m_signIn->Settings();
  m_loginDlg->InitAccounts(settings.GetValue(L"reg"), m_loadedRegBase, settings.GetValue(L"pwd"));
  m_loginDlg->SetAutoLoginCheck(settings.autoLogin == 1);
  ReshowLoginDialog();
  // Only the first instance signs in by itself.
  class Host : public ILoginDialogHost {
   public:
    explicit Host(CLobbyWnd& lobby) : m_lobby(lobby) {}
    void ShowDialog() override {}
    void EnableLobbyWindows(bool enable) override { m_lobby.EnableWindow(enable); }
    void CheckAutoLoginBox() override { m_lobby.m_loginDlg->SetAutoLoginCheck(TRUE); }
    void DoLogin() override { m_lobby.m_loginDlg->DoLogin(); }
    void LoginAsGuest(bool remember) override { m_lobby.m_loginDlg->LoginAsGuest(remember); }

   private:
    CLobbyWnd& m_lobby;
  } host(*this);
  ::ShowLoginDialog(host, m_instance, GetAppString(10002), settings.autoLogin,
                    g_pAppConfig ? g_pAppConfig->m_nAutoGuest : 0, g_pAppConfig && g_pAppConfig->m_bFirstStart);
  // The lobby stays usable behind the dialog whatever was decided.
  EnableWindow(TRUE);
}

void CLobbyWnd::ReshowLoginDialog() {
  if (!m_loginDlg || !m_loginDlg->GetSafeHwnd()) return;
  m_loginDlg->EnableLoginControls(TRUE);
  m_loginDlg->ShowWindow(SW_SHOWNORMAL);
  RaiseLoginDialog();
}

void CLobbyWnd::ShowHallGuideOnce() {
  if (!m_signIn || !ShouldShowHallGuide(m_signIn->LoginCount(), m_hallGuideShown, m_userData.lobbyLevelIndex)) return;
  CWnd* frame = GetParent();
  if (!frame || !m_hWnd) return;
  if (!m_hallGuide) m_hallGuide = std::make_unique<CLobbyHallGuide>();
  CRect area, lobby;
  frame->GetWindowRect(&area);
  GetWindowRect(&lobby);
  if (m_hallGuide->ShowOver(this, area, lobby)) m_hallGuideShown = true;
}

void CLobbyWnd::RaiseLoginDialog() {
  ::SetForegroundWindow(m_loginDlg->m_hWnd);
  // The account box takes the keys until it holds an account.
  if (m_loginDlg->AccountBox().GetAccountText().IsEmpty()) m_loginDlg->AccountBox().Edit().SetFocus();
  m_loginDlg->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CLobbyWnd::OnDestroy() {
  if (m_signIn) m_signIn->SetContactHandlers(nullptr, nullptr, nullptr);
  m_contacts.reset();
  if (m_signIn) {
    LoadSaveConfig(kConfigSave, m_signIn->Settings());
    m_signIn->StopLobbySession();
  }
  if (m_loginDlg && m_loginDlg->GetSafeHwnd()) m_loginDlg->DestroyWindow();
  // A game started from the lobby is told that the lobby is gone.
  if (const HWND game = m_router.WatchedGameWindow(); game && ::IsWindow(game))
    ::PostMessageW(game, WM_LOBBY_GAMECLOSE, 0, 0);
  CWnd::OnDestroy();
}

// ---- the main frame's side ---------------------------------------------------------

int CLobbyWnd::SendLoginRequest(uint32_t type, const records::MsgRecord* record, void* cookie) {
  return m_signIn ? m_signIn->SendLoginRequest(type, record, cookie) : QNCOM_E_STATE;
}
bool CLobbyWnd::IsLoginConnected() const { return m_signIn && m_signIn->IsLoginConnected(); }
bool CLobbyWnd::IsSignedIn() const { return m_signIn && m_signIn->IsSignedIn(); }
CString CLobbyWnd::GetSessionKeyText() const { return m_signIn ? m_signIn->GetSessionKeyText() : CString(); }

CString CLobbyWnd::GetChannelKeyParam() {
  AppVersion v;
  if (g_pAppConfig) v = g_pAppConfig->m_version;
  const int version[4] = {v.major, v.minor, v.build, v.revision};
  return LobbyChannelKeyParam(Settings().agentName, version);
}

void CLobbyWnd::OpenTopPage() {
  if (const CString address = LobbyTopAddress(PageContext()); !address.IsEmpty()) OpenWebPage(address);
}
SysConfig& CLobbyWnd::Settings() {
  static SysConfig empty;
  return m_signIn ? m_signIn->Settings() : empty;
}
void CLobbyWnd::SetFrameHooks(ILobbyFrameHooks* hooks) {
  m_hooks = hooks ? hooks : m_defaultHooks.get();
  if (m_signIn) m_signIn->SetFrameHooks(m_hooks);
}

void CLobbyWnd::SyncUser() {
  if (!m_signIn) return;
  // What the rooms and the router wrote into the shared record (the room's
  // role and levels, the manual microphone) stays until the sign-in itself
  // reports a new value.
  m_sharedUser.Sync(m_signIn->OwnUser());
  // A new signed-in user: that user's options.
  if (!m_userData.idText.IsEmpty() && m_userData.idText != m_lastUserId) {
    m_lastUserId = m_userData.idText;
    m_router.LoadUserOptions();
  }
  RefreshPersonalPanel();
}

void CLobbyWnd::RefreshPersonalPanel() {
  // Signed out: the panel shows the visitor whatever the last user was.
  static const TUserData nobody;
  const TUserData& user = IsSignedIn() ? m_userData : nobody;
  // The panel's number is the second level index of the login answer: the
  // site-wide level the rooms show, not the sign-in level's index.
  const int level = IsSignedIn() && m_signIn ? m_signIn->SecondLevelIndex() : 0;
  if (m_panelShown && m_panelUser.idText == user.idText && m_panelUser.nickname == user.nickname &&
      m_panelUser.coins == user.coins && m_panelUser.lobbyLevelCode == user.lobbyLevelCode &&
      m_panelUser.avatar == user.avatar && m_personal.m_nLevel == level)
    return;
  m_panelShown = true;
  m_panelUser = user;
  CMemberBmpMgr* pictures = CMemberBmpMgr::Instance();
  // The level's picture and text from head.xml for the raw level code.
  const HeadInfo* head =
      user.lobbyLevelIndex >= 0 && user.lobbyLevelIndex <= 27 ? pictures->GetHeadByLevel(user.lobbyLevelCode) : nullptr;
  m_personal.SetLevelIcon(head ? head->lobbyLevelPicture : CString());
  m_personal.SetLevelTip(user.lobbyLevelCode, head ? head->tip : CString());
  m_personal.SetAvatar(pictures->GetAvatarPath(user.avatar));
  m_personal.m_strName = user.idText.IsEmpty() ? CString(L"游客") : user.nickname + L"(" + user.idText + L")";
  m_personal.m_nLevel = level;
  m_personal.SetCoins(user.coins);
  if (m_personal.m_hWnd) m_personal.Invalidate(FALSE);
}

// ---- messages ---------------------------------------------------------------------

LRESULT CLobbyWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsRvComMessage(message)) {
    if (m_signIn) {
      m_signIn->OnServerMessage(message, wParam, lParam);
      SyncUser();
    } else {
      TakeRvComEnvelope(wParam);  // freed
    }
    return 0;
  }
  if (m_contacts && m_contacts->OnWindowMessage(message, wParam, lParam)) return 0;
  // The lobby's table of window messages; the base procedure runs after
  // every one of them.
  if (message == lobbymsg::WM_LOBBY_CLOSEPOPUP && m_appDownload) {
    // Its destructor ends the download thread (a bounded wait).
    if (m_appDownload->GetSafeHwnd()) m_appDownload->DestroyWindow();
    m_appDownload.reset();
  }
  if (message == lobbymsg::WM_LOBBY_WATCHGAMEWND && wParam) {
    // The game's window, up now, comes to the front: a game opened by the
    // first press of a double click on its node is not buried by the
    // second press, which lands on the frame (the desktop keeps the
    // window a press raised above the window its second press lands on).
    const HWND game = reinterpret_cast<HWND>(wParam);
    ::SetWindowPos(game, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  if (m_router.Route(message, wParam, lParam)) return CWnd::WindowProc(message, wParam, lParam);
  switch (message) {
    case lobbymsg::WM_LOBBY_UPDATECHECK:
      m_updates.OnUpdateCheck(static_cast<int>(wParam), lParam);
      return 0;
    case lobbymsg::WM_LOBBY_RESDATAVERSION:
    case lobbymsg::WM_LOBBY_RENEWVERSION: {
      std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(wParam);
      if (task)
        m_updates.OnVersionAnswer(message == lobbymsg::WM_LOBBY_RESDATAVERSION ? 1 : 2, true,
                                  task->m_body ? std::string(task->m_body.get(), task->m_bodyLength) : std::string());
      return 0;
    }
    case WM_LOBBY_SHOWLOGINDLG:
      StartBehindFirstPaint();
      if (!m_loginDlg || !m_loginDlg->GetSafeHwnd()) ShowLoginDialog();
      return 0;
    case WM_LOBBY_SERIALREADY:
      if (m_signIn) m_signIn->OnSerialReady();
      return 0;
    case WM_LOBBY_NEEDPHONEREADY:
      if (m_signIn) m_signIn->OnNeedPhoneAnswer(wParam);
      return 0;
    case WM_LOBBY_GLOBALSERVICE: {
      std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(wParam);
      if (m_signIn && task) {
        const bool ok = task->m_status >= 200 && task->m_status < 300;
        m_signIn->OnGlobalServiceAnswer(
            ok, ok && task->m_body ? std::string(task->m_body.get(), task->m_bodyLength) : std::string());
      }
      return 0;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void CLobbyWnd::StartGlobalFetch(const std::string& url) {
  // Never on this thread: the fetch runs on its own and posts back.
  auto task = std::make_unique<HttpGetTask>(platform::FromAnsi(url), m_hWnd, WM_LOBBY_GLOBALSERVICE);
  task->m_timeouts = HttpTimeouts{2000, 5000};
  if (task->Start() != 0)
    task.release();  // the thread owns it now, then the completion message
  else if (m_signIn)
    m_signIn->OnGlobalServiceAnswer(false, {});
}

void CLobbyWnd::OnLobbyLogin(LPARAM what) {
  if (what == 0) {
    PostQuitMessage(0);
    return;
  }
  if (!m_signIn || !m_loginDlg) return;
  StartBehindFirstPaint();
  m_hooks->CloseAllFrames();
  // The address service's list, else the site's default list classified
  // here; the dialog's network choice, when made, sets the class.
  m_signIn->PrepareLogin(GetAppString(10003), m_loginDlg->NetworkChoice(),
                         [](const std::vector<ServerAddr>& list) { return DetectIpClass(list, SystemIpv4Resolver()); });
  m_signIn->Settings().autoLogin = m_loginDlg->AutoLoginChecked() ? 1 : 0;
  if (what == 2) {
    m_signIn->ConnectWithoutAccount();
    return;
  }
  if (m_loginDlg->IsGuestLogin()) {
    m_signIn->LoginAsGuest();
    return;
  }
  CString userId, password;
  m_loginDlg->GetLoginUserId(userId, password);
  LOGGER_INFO(L"lobby: signing in as \"%s\"", userId.GetString());  // never the password
  m_signIn->Login(userId, password);
}

int CLobbyWnd::SwitchNetworkClass() { return m_signIn ? m_signIn->SwitchNetworkClass() : 0; }

BOOL CLobbyWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case kCmdChangeAccount:
      if (m_signIn && m_signIn->ChangeAccount()) {
        LoadSaveConfig(kConfigSave, m_signIn->Settings());
        if (m_loginDlg) m_loginDlg->SetAutoLoginCheck(m_signIn->Settings().autoLogin == 1);
        ForgetLastUser();
        m_sharedUser.Reset();
        RefreshPersonalPanel();
      }
      break;
    case kCmdSwitchNetwork:
      SwitchNetworkClass();
      break;
    // The header's buttons.
    case 1124:
      PostMessage(lobbymsg::WM_LOBBY_BANKPAGE, 0, 0);
      break;
    case 1125:
      PostMessage(lobbymsg::WM_LOBBY_OPENURL, 0, 1);
      break;
    case 1127:
      PostMessage(lobbymsg::WM_LOBBY_OPENURL, 0, 11);
      break;
    case 1128:
      PostMessage(lobbymsg::WM_LOBBY_OPENURL, 0, 12);
      break;
    case 1129:
      OpenHallNode();
      break;
    case 1131:
      OpenTopPage();
      break;
    case 1130:
      PostMessage(lobbymsg::WM_LOBBY_OPENURL, 0, 3);
      break;
    case 1132:
      PostMessage(lobbymsg::WM_LOBBY_OPENURL, 0, 4);
      break;
    case 1133:
      if (const CString address = LobbyCharmAddress(PageContext()); !address.IsEmpty()) OpenWebPage(address);
      break;
    case kCmdUserSettings:
      if (m_signIn) m_signIn->PrepareUserSettings();
      m_router.Later().OpenUserSettings();
      break;
    case kCmdSystemSettings:
      m_router.Later().OpenSystemSettings(static_cast<int>(lParam));
      break;
    default:
      return CWnd::OnCommand(wParam, lParam);
  }
  return TRUE;  // taken here: not the default window procedure's
}

void CLobbyWnd::OnTimer(UINT_PTR id) {
  // Signed in already (an automatic login that was quick): the lobby's home
  // page is on its way, the start page would replace it.
  if (id == LOBBY_TIMER_STARTPAGE && IsSignedIn()) {
    KillTimer(id);
    return;
  }
  if (m_router.OnTimer(static_cast<UINT>(id))) return;
  if (m_startPage.OnTimer(static_cast<UINT>(id))) return;
  if (m_signIn) {
    m_signIn->OnTimer(static_cast<UINT>(id));
    SyncUser();
  }
}

// ---- the router's and the hall list's requests ------------------------------------

void CLobbyWnd::LoginWithAccount(const CString& account, const CString& password) {
  if (!m_signIn) return;
  StartBehindFirstPaint();
  m_hooks->CloseAllFrames();
  if (m_loginDlg) m_loginDlg->EnableLoginControls(FALSE);
  if (m_signIn->LoginList().empty()) m_signIn->ParseLoginAddressList(GetAppString(10003));
  m_signIn->ApplyClassOverride(m_loginDlg ? m_loginDlg->NetworkChoice() : 0);
  m_signIn->Settings().autoLogin = m_loginDlg && m_loginDlg->AutoLoginChecked() ? 1 : 0;
  LOGGER_INFO(L"lobby: signing in as \"%s\" (fetched account)", account.GetString());
  m_signIn->Login(account, password);
}

void CLobbyWnd::SaveProfile() {
  if (m_signIn) m_signIn->SaveProfile();
}

void CLobbyWnd::StartAccountFetch() {
  // The "loginurl" page names an account; the answer comes back as 1194.
  CString address = Settings().GetValue(L"loginurl");
  // The built-in page follows the site's domain, which the site query may
  // have changed since the settings were read: unless a sign-in gave the
  // site's own page, it is taken afresh, as the login dialog's links are.
  if (address == m_loadedLoginUrl) address = PartnerPageAddress(Settings(), 10017);
  LOGGER_INFO(L"lobby: fetching an account from %s", address.GetString());
  StartFetchAccount(m_hWnd, address);
}

void CLobbyWnd::OnKeywordsReloaded() { KeywordFilter::Instance().CopyKeywordMap(m_keywords); }

void CLobbyWnd::PostTextToFrame(UINT message, WPARAM wParam, std::wstring text) {
  if (CWnd* frame = GetParent())
    platform::PostMessageOwned(frame->m_hWnd, message, wParam, std::make_unique<std::wstring>(std::move(text)));
}

bool CLobbyWnd::IsLoginDialogVisible() {
  return m_loginDlg && m_loginDlg->GetSafeHwnd() && ::IsWindowVisible(m_loginDlg->m_hWnd);
}

void CLobbyWnd::EnterRoomByLink(const CString& link) { m_hooks->EnterRoomByLink(link); }

void CLobbyWnd::ForwardRoomEntry(UINT message, WPARAM wParam, LPARAM lParam) {
  // Room entry (the password prompt, the new address) is the main frame's.
  if (CWnd* frame = GetParent()) ::PostMessageW(frame->m_hWnd, message, wParam, lParam);
}

void CLobbyWnd::ShowAboutBox() {
  if (m_about) m_about();
}

void CLobbyWnd::PostToFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd* frame = GetParent()) ::PostMessageW(frame->m_hWnd, message, wParam, lParam);
}

void CLobbyWnd::OpenTreeNode(int id, const CString& link, int kind, const CString& name) {
  CString trimmed = link;
  trimmed.Trim();
  const CString url = TreeNodeUrl(trimmed, GetSessionKeyText(), CString(NewGuidString().c_str()));
  if (url.IsEmpty()) return;
  if (kind == 2) {
    OpenGameWithDownload(url, name, id);
    return;
  }
  if (kind == 3) {
    LaunchGameApp(url);
    return;
  }
  ShowHallPage(url + GetChannelKeyParam());
  // A node may come from a room (a game gift, a chat link's game): the page
  // shows in the lobby's view, so the lobby's tab comes forward.
  PostToFrame(WM_APPTAB_SHOW, 0, 0);
}

void CLobbyWnd::OpenHallNode() {
  // The hall node the hall list kept; before any, the lobby's home page.
  CLobbyListWnd* list = HallList();
  if (list && list->HallNode().id != 0 && !list->HallNode().link.empty()) {
    const RoomListNode& node = list->HallNode();
    OpenTreeNode(node.id, CString(platform::FromU16(node.link).c_str()), node.kind,
                 CString(platform::FromU16(node.name).c_str()));
    return;
  }
  if (!m_defaultPage.IsEmpty()) ShowHallPage(m_defaultPage);
}

void CLobbyWnd::SearchRooms(const CString& text) {
  ShowHallPage(RoomSearchUrl(CString(Settings().GetValue(L"roomsearch")), GetSessionKeyText(), text));
}

void CLobbyWnd::ShowLobbyHome(const CString& sessionKeyText) {
  const CString home = Settings().GetValue(L"lobby");
  // Kept for the start page, which shows it on the next start.
  if (!home.IsEmpty() && !StoreDefaultPage(home)) LOGGER_WARN("lobby: cannot keep the home page address");
  CString url = LobbyHomeUrl(home, sessionKeyText);
  if (url.IsEmpty()) return;
  url += GetChannelKeyParam();
  m_defaultPage = url;
  ShowHallPage(url);
}

void CLobbyWnd::EnterRoomNode(int roomId) {
  if (roomId > 0) m_hooks->EnterRoomByLink(RoomNodeLink(roomId));
}

void CLobbyWnd::ShowBankPage() {
  if (!m_bank) {
    m_bank = std::make_unique<CPersonBankExDlg>(this);
    if (!m_bank->Create(100, this)) {
      m_bank.reset();
      return;
    }
  }
  CRect client;
  GetClientRect(&client);
  POINT at{client.Width() / 2 - 167, client.Height() / 2 - 147};
  ::ClientToScreen(m_hWnd, &at);
  m_bank->MoveWindow(at.x, at.y, 334, 294);
  const CString address = LobbyBankAddress(PageContext());
  if (!address.IsEmpty()) m_bank->SetAddress(address);
  m_bank->ShowWindow(SW_SHOW);
  m_bank->CenterWindow();
  ::SetForegroundWindow(m_bank->m_hWnd);
}

void CLobbyWnd::ForgetLastUser() {
  // Signed out: the lobby shows nothing of the last user to the next one
  // (her record, her pages with her session key, her search), and her
  // password stays in the login dialog only when it was to be remembered.
  m_userData = TUserData{};
  m_defaultPage.Empty();
  m_hallUrl.Empty();
  if (m_hallView && m_hallView->m_hWnd) {
    const CString& start = m_startPage.StartedPage();
    m_hallView->Navigate(start.IsEmpty() ? CString(L"about:blank") : start);
  }
  if (CLobbyListWnd* list = HallList(); list && list->m_hWnd) list->SearchBox().SetWindowText(L"");
  if (m_loginDlg) m_loginDlg->OnSignedOut();
}

void CLobbyWnd::ShowHallPage(const CString& url) {
  if (url.IsEmpty()) return;
  m_hallUrl = url;
  if (!m_hWnd) return;
  // Only web addresses and our own pages reach the view.
  if (url.Find(L"http://") != 0 && url.Find(L"https://") != 0) return;
  if (!m_hallView) {
    m_hallView = std::make_unique<CHtmlCtrl>();
    CRect client;
    GetClientRect(&client);
    if (!m_hallView->Create(WS_CHILD | WS_VISIBLE, CRect(kHallViewLeft, kHallViewTop, client.right, client.bottom),
                            this, kHallViewId)) {
      m_hallView.reset();
      return;
    }
  }
  m_hallView->Navigate(url);
}

void CLobbyWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), h = client.Height();
  if (CLobbyListWnd* list = HallList()) list->MoveWindow(0, kHallListTop, kHallListWidth, h - kHallListTop);
  if (m_hallView && m_hallView->m_hWnd)
    m_hallView->MoveWindow(kHallViewLeft, kHallViewTop, w - kHallViewLeft, h - kHallViewTop);
  const HeaderSpacing spacing = LobbyHeaderSpacing(cx, g_pAppConfig ? g_pAppConfig->m_nWndWidth : 1024);
  if (m_personal.m_hWnd) m_personal.MoveWindow(2, 0, 300, 55);
  int x = spacing.firstX;
  for (CBMPButton& button : m_headerButtons) {
    if (!button.m_hWnd) continue;
    button.MoveWindow(x, 2, 50, 50);
    button.Invalidate(TRUE);
    x += 50 + spacing.gap;
  }
}

// ---- ISignInView and ITimerHost --------------------------------------------------

void CLobbyWnd::EnableLoginControls(bool enable) {
  if (m_loginDlg) m_loginDlg->EnableLoginControls(enable);
}
void CLobbyWnd::ClearPassword() {
  if (m_loginDlg && m_loginDlg->GetSafeHwnd()) m_loginDlg->ClearPassword();
}
void CLobbyWnd::ShowLoginNotice(const CString& text) {
  UMessageBox box(m_loginDlg && m_loginDlg->GetSafeHwnd() ? static_cast<CWnd*>(m_loginDlg.get()) : this);
  box.Show(text, L"登录提示", MB_ICONINFORMATION);
}
void CLobbyWnd::ShowPlainNotice(const CString& text) {
  UMessageBox box(GetParent() ? GetParent() : this);
  box.Show(text, L"提示", MB_OK);
}
void CLobbyWnd::ShowRefusal(std::int32_t code) {
  // The service's page about the refused user, over the login dialog; the
  // refusal's text in the log for the record.
  const wchar_t* text = GetResultCodeText(code);
  LOGGER_WARN(L"lobby: sign-in refused (0x%x): %s", static_cast<unsigned>(code), text ? text : L"");
  // The account being refused, never the user signed in before it.
  CString user = m_signIn ? m_signIn->Account() : CString();
  if (user.IsEmpty()) user = m_userData.idText;
  CProhibitionDlg page(user, m_loginDlg && m_loginDlg->GetSafeHwnd() ? static_cast<CWnd*>(m_loginDlg.get()) : this);
  page.DoModal();
}
void CLobbyWnd::RememberAccount(const TUserData& user) {
  if (m_loginDlg) m_loginDlg->RememberAccount(user);
}
void CLobbyWnd::StartUpdateChecks() {
  // Asked only after a successful login answer: the updates of this run.
  m_updates.SetSiteId(g_pAppConfig ? g_pAppConfig->m_strSiteId : CString());
  m_updates.OnLoginAnswered();
}
void CLobbyWnd::ShowDialog() { ReshowLoginDialog(); }
void CLobbyWnd::HideDialog() {
  if (m_loginDlg && m_loginDlg->GetSafeHwnd()) m_loginDlg->ShowWindow(SW_HIDE);
}
bool CLobbyWnd::AskYesNo(const CString& text) {
  UMessageBox box(this);
  return box.Show(text, L"提示", MB_YESNO) == IDYES;
}
bool CLobbyWnd::RetriesUsedUp() { return !m_loginDlg || m_loginDlg->m_bAllTried; }
void CLobbyWnd::RetryLogin() {
  if (!m_loginDlg || !m_loginDlg->GetSafeHwnd()) return;
  m_loginDlg->m_bRotate = TRUE;
  m_loginDlg->m_bAllTried = FALSE;
  m_loginDlg->PostMessage(WM_COMMAND, CLoginDlg::kLoginCommand, 0);
}
void CLobbyWnd::ResetRetryState() {
  if (!m_loginDlg) return;
  m_loginDlg->m_bRotate = FALSE;
  m_loginDlg->m_bAllTried = FALSE;
}
void CLobbyWnd::UpdateSavedPassword(const CString& password) {
  if (m_loginDlg && m_loginDlg->GetSafeHwnd())
    m_loginDlg->UpdateSavedPassword(m_loginDlg->AccountBox().GetAccountText(), password);
}
void CLobbyWnd::StartKeywordFilter(const CString& versionUrl, const CString& filterUrl) {
  if (KeywordFilter::Instance().Init(m_hWnd, versionUrl, filterUrl)) KeywordFilter::Instance().Start();
}
void CLobbyWnd::StartTimer(UINT id, std::int64_t ms) { SetTimer(id, static_cast<UINT>(ms), nullptr); }
void CLobbyWnd::StopTimer(UINT id) { KillTimer(id); }

// ---- games through the downloader -------------------------------------------------

extern char** environ;

namespace {

// Starts a program with the given arguments and gives it the text on its
// standard input: secrets (the session key in a game's address, the game
// client's password) go there, never on a command line every user can read.
bool StartWithInput(const std::string& program, const std::string& input, const std::vector<std::string>& args = {}) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (r != 0) {
    close(fds[1]);
    errno = r;
    return false;
  }
  WriteWithoutSigpipe(fds[1], input);
  close(fds[1]);
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace

bool CLobbyWnd::OpenGameWithDownload(const CString& url, const CString& name, int roomId) {
  // The game that runs: started again for another room (or anew) it is
  // told to end; asked for again while its download is up, it comes to
  // the front.
  const HWND game = m_router.WatchedGameWindow();
  if (!m_appDownload || m_appDownload->RoomId() != roomId) {
    if (game) ::PostMessageW(game, WM_LOBBY_GAMECLOSE, 0, 0);
    m_router.ForgetGameWindow();
  } else if (game && ::IsWindow(game)) {
    ::SetWindowPos(game, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetWindowPos(game, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return true;
  }
  LOGGER_WRITE(LOG_LEVEL_DEBUG, L"URL=%s,gamename=%s,rid=%d,remotever=%s", url.GetString(), name.GetString(), roomId,
               m_gameBrowserVersion.GetString());
  if (m_gameBrowserVersion.CompareNoCase(L"0.0.0.0") != 0) {
    LaunchQuillet(url, name, roomId, 1, 1);
    return true;
  }
  if (!m_appDownload) {
    m_appDownload = std::make_unique<CAppDownloadDlg>(url, name, roomId, static_cast<IGameDownloadOwner*>(this));
    m_appDownload->Create(100, nullptr);
  }
  m_appDownload->SetGame(url, name, roomId);
  m_appDownload->StartDownload();
  CenterOnScreen(m_appDownload.get());
  m_appDownload->ShowWindow(SW_SHOW);
  return false;
}

void CLobbyWnd::OpenGameFrame(int roomId, const CString& url, const CString& name) {
  CloseAppDownload();
  m_hooks->OpenGameFrame(roomId, url, name);
}

bool CLobbyWnd::LaunchGameApp(const CString& url) {
  m_gameAppName = GameAppNameFromUrl(url, m_gameAppName);
  if (m_gameAppName.IsEmpty()) {
    LOGGER_WRITE(LOG_LEVEL_DEBUG, "ParseAppNameFromURL,m_gameAppName is empty");
    return false;
  }
  // The game's installer records where it put the game.
  CString installed;
  HKEY key = nullptr;
  const CString subKey = L"Software\\" + m_gameAppName + L"\\" + m_gameAppName;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    // At most 260 bytes; a longer value counts as missing.
    wchar_t path[260 / sizeof(wchar_t)] = {};
    DWORD size = sizeof(path);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"InstallPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
      installed = path;
    RegCloseKey(key);
  }
  if (!installed.IsEmpty()) {
    if (installed.Right(1) != L"/" && installed.Right(1) != L"\\") installed += L"/";
    CString program = installed + m_gameAppName;
    if (m_gameAppName.Find(L".exe") < 0) program += L".exe";
    if (std::filesystem::exists(std::wstring(program.GetString()))) {
      BindGameAccount(program);
      return true;
    }
  }
  if (m_gameSetup && m_gameSetup->m_hWnd) {
    ::SetForegroundWindow(m_gameSetup->m_hWnd);
    return true;
  }
  m_gameSetup = std::make_unique<CGameSetupDlg>(static_cast<IGameDownloadOwner*>(this));
  m_gameSetup->SetApp(m_gameAppName, url);
  if (!m_gameSetup->Create(100, nullptr)) {
    m_gameSetup.reset();
    return false;
  }
  m_gameSetup->CenterWindow();
  m_gameSetup->ShowWindow(SW_SHOW);
  return true;
}

void CLobbyWnd::BindGameAccount(const CString& programPath) {
  const CString address = LobbyGameAccountAddress(PageContext());
  if (address.IsEmpty()) {
    LOGGER_WARN("lobby: the site gives no game-account service (gameaccount)");
    return;
  }
  auto task = std::make_unique<HttpGetTask>(address.GetString(), m_hWnd, lobbymsg::WM_LOBBY_GAMEACCOUNTREADY);
  // The answer's handler takes the program path back (2231).
  task->m_context = new CString(programPath);
  if (task->Start() != 0) {
    task.release();  // the thread's, then the answer's
  } else {
    delete static_cast<CString*>(task->m_context);
    LOGGER_ERROR("lobby: the game-account request could not be started");
  }
}

void CLobbyWnd::LaunchQuillet(const CString& url, const CString& name, int roomId, int useBrowser, int keepDialog) {
  if (!keepDialog) CloseAppDownload();
  if (!useBrowser) {
    OpenGameFrame(roomId, url, name);
    return;
  }
  CString program = CString(AppDownloadPlaces::Default().appsFolder.c_str()) + L"quillet/Quillet.exe";
  if (!std::filesystem::exists(std::wstring(program.GetString()))) program = GetExeFolder() + L"quillet/Quillet.exe";
  if (!std::filesystem::exists(std::wstring(program.GetString()))) {
    OpenGameFrame(roomId, url, name);
    return;
  }
  CString params;
  params.Format(L"GAMEURL=%s;GAMENAME=%s;HWND=%lu;UIN=%lld;ROOMID=%d", url.GetString(), name.GetString(),
                static_cast<unsigned long>(platform::OutsideHandle(m_hWnd)), static_cast<long long>(m_userData.userId),
                roomId);
  const bool started = StartWithInput(platform::ToUtf8(program.GetString()), platform::ToUtf8(params.GetString()));
  CloseAppDownload();
  if (!started) LOGGER_ERROR(L"Launch quillet failed,code=%d,path=%s", errno, program.GetString());
}

void CLobbyWnd::LaunchGameClient(const CString& program, const GameClientStart& start) {
  // The password goes to the client's standard input only, and so is in
  // neither the log nor the command line.
  std::string shown;
  for (const std::string& arg : start.args) shown += (shown.empty() ? "" : " ") + arg;
  LOGGER_WRITE(LOG_LEVEL_DEBUG, "PARAM=%s", shown.c_str());
  if (!StartWithInput(platform::ToUtf8(program.GetString()), start.input, start.args))
    LOGGER_ERROR(L"Launch kvgame failed,code=%d,path=%s,cmd=%S", errno, program.GetString(), shown.c_str());
}

void CLobbyWnd::CloseAppDownload() { PostMessage(lobbymsg::WM_LOBBY_CLOSEPOPUP, 0, 0); }

// The game setup dialog is done (cancelled, or the game installed at
// `programPath`): it goes, and an installed game starts.
void CLobbyWnd::CloseGameSetup(const CString& programPath) {
  if (m_gameSetup && m_gameSetup->m_hWnd) m_gameSetup->DestroyWindow();
  m_gameSetup.reset();
  if (!programPath.IsEmpty()) BindGameAccount(programPath);
}

// ---- IUpdateTriggerHost ----------------------------------------------------------

CString CLobbyWnd::UpdateAddress() { return g_pAppConfig ? g_pAppConfig->m_strUpdateUrl : CString(); }

void CLobbyWnd::StartVersionFetch(const CString& url, UINT message) {
  auto task = std::make_unique<HttpGetTask>(url.GetString(), m_hWnd, message);
  if (task->Start() != 0) task.release();  // the thread owns it now, then the completion message
}

void CLobbyWnd::StartPackageUpdate(const wchar_t* package, int kind) {
  if (!g_pAppConfig || !g_pAppConfig->m_hUpdater) return;
  qnupdate_update(reinterpret_cast<qnupdate_handle>(g_pAppConfig->m_hUpdater), package, UpdateAddress(), m_hWnd,
                  lobbymsg::WM_LOBBY_UPDATECHECK, kind);
}

void CLobbyWnd::ApplyPackage(const wchar_t* package) {
  if (g_pAppConfig && g_pAppConfig->m_hUpdater)
    qnupdate_check(reinterpret_cast<qnupdate_handle>(g_pAppConfig->m_hUpdater), package);
}

void CLobbyWnd::AnnounceResourceUpdate(LPARAM which) {
  static const UINT message = RegisterWindowMessageW(L"MorviaResourceUpdateSucced");
  ::PostMessageW(HWND_BROADCAST, message, 0, which);
}

void CLobbyWnd::StartVersionRecord(const wchar_t* package) {
  const CString site = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString();
  std::thread([site, name = CString(package)] { RecordInstalledVersion(site, name); }).detach();
}

void CLobbyWnd::MarkUpgradeAtNextStart() {
  const CString path = SiteDataFolder() + L"upgrade.ini";
  LOGGER_WRITE(LOG_LEVEL_DEBUG, L"SETUP PATH=%s", path.GetString());
  WritePrivateProfileStringW(L"Update", L"upgrade", L"1", path);
}

bool CLobbyWnd::AskInstallNow() {
  UMessageBox box(GetParent() ? GetParent() : this);
  return box.Show(kUpdatePromptText, L"提示", MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

void CLobbyWnd::RepaintUpdateArea() {
  CRect corner(0, 0, 180, 32);
  InvalidateRect(&corner, TRUE);
}

void CLobbyWnd::ReportRefusedPackage(int) {
  UMessageBox box(GetParent() ? GetParent() : this);
  box.Show(kUpdateRefusedText, L"提示", MB_OK | MB_ICONINFORMATION);
}

// ---- ILobbyStartHost ---------------------------------------------------------------

CString CLobbyWnd::WebDomain() { return g_pAppConfig ? g_pAppConfig->m_strDomain : CString(); }

CLobbyListWnd* CLobbyWnd::HallList() {
  // The main frame makes the hall list as this window's child.
  if (!m_hWnd) return nullptr;
  return dynamic_cast<CLobbyListWnd*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, CLobbyListWnd::kControlId)));
}

void CLobbyWnd::ReplaceListTabs(const std::vector<LobbyListTab>& tabs) {
  if (CLobbyListWnd* list = HallList()) list->ReplaceTabs(tabs);
}

void CLobbyWnd::RedrawList() {
  if (CLobbyListWnd* list = HallList()) list->Invalidate(FALSE);
}

void CLobbyWnd::ShowMainFrame(int cmdShow) {
  if (CWnd* frame = GetParent()) frame->ShowWindow(cmdShow);
  // The login dialog belongs over the frame while it is up (the hall's web
  // view, made for the start page, may have brought the frame forward).
  if (IsLoginDialogVisible()) RaiseLoginDialog();
}

namespace {
HICON LoadIconFromFile(const CString& path) {
  return static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}
}  // namespace

// Both icons are loaded once and kept for the process: the main frame only
// shows the handle it is given.
HICON CLobbyWnd::SiteTrayIcon() {
  static const HICON icon =
      LoadIconFromFile(GetSkinFolder() + (g_pAppConfig ? g_pAppConfig->m_strSiteId : CString()) + L"/logo.ico");
  return icon;
}

HICON CLobbyWnd::ProgramIcon() {
  static const HICON icon = LoadIconFromFile(GetSkinFolder() + L"Common/AppIcon.png");
  return icon;
}

void CLobbyWnd::PostTrayIcon(HICON icon) {
  if (icon) PostToFrame(WM_MAINFRAME_TRAYICON, reinterpret_cast<WPARAM>(icon), 0);
}

// ---- painting ---------------------------------------------------------------------

void CLobbyWnd::OnPaint() {
  if (!m_loginDialogAsked) {
    m_loginDialogAsked = true;
    PostMessage(WM_LOBBY_SHOWLOGINDLG);
  }
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CMemoryDC dc(&paint, &client);
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  // The header: a column of the frame's background stretched over the width.
  if (m_bmpHeader.GetSafeHandle()) {
    const CSize s = m_bmpHeader.GetSize();
    const int rows = s.cy - 35;
    if (rows > 0) m_bmpHeader.Draw(&dc, 0, 0, client.Width(), rows, 5, 35, 5, rows);
  }
  // Without a main-frame side the lobby lists the room tree's first levels.
  if (m_hooks == m_defaultHooks.get()) {
    dc.SetBkMode(TRANSPARENT);
    HGDIOBJ old = dc.SelectObject(CFontCreator::Instance()->Normal12());
    int y = kHallListTop + 8;
    for (const RoomCategoryNode& category : m_defaultHooks->Root().children) {
      dc.SetTextColor(RGB(0x33, 0x33, 0x33));
      CString line;
      line.Format(L"%s (%d)", platform::FromU16(category.name).c_str(), static_cast<int>(category.onlineCount));
      dc.TextOut(16, y, line);
      y += 20;
      for (const RoomListNode& room : category.children) {
        dc.SetTextColor(RGB(0x55, 0x5f, 0x6b));
        dc.TextOut(36, y, CString(platform::FromU16(room.name).c_str()));
        y += 18;
      }
    }
    dc.SelectObject(old);
  }
}
