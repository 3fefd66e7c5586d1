/*
 * Opens a web sign-in dialog for one of two providers and turns its result into a lobby login. An
 * open call builds the provider's address and shows its dialog beside the login dialog. The dialog
 * then ends through OnClosed, which only cleans up, or OnResult, which also copies its values,
 * decides whether to connect and starts the login. Each provider has its own dialog slot and value
 * map, and the values outlive the dialog.
 */
#include "LobbyOAuth.h"

#include <thread>

#include <platform/codepage.h>

#include "LobbyWnd.h"
#include "core/AppConfig.h"
#include "lobby/LobbySignIn.h"
#include "lobby/LoginStart.h"
#include "login/ui/LoginDlg.h"
#include "login/ui/OAuthLoginDlg.h"
#include "uiskin/Logger.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

namespace {

std::wstring Str(const CString& s) { return std::wstring(s.GetString()); }

// Where the stand-in sign-in pages of the provider live: on the site's web
// domain.
std::wstring SiteWeb() { return L"http://" + (g_pAppConfig ? Str(g_pAppConfig->m_strDomain) : std::wstring()); }

}  // namespace

LobbyOAuth::LobbyOAuth(CLobbyWnd& lobby) : m_lobby(lobby) {}

LobbyOAuth::~LobbyOAuth() {
  // The windows are destroyed while their dialog objects still exist; the members release the
  // objects only after this body has run.
  for (auto* slot : {&m_qq, &m_renren}) {
    if (*slot && (*slot)->m_hWnd) (*slot)->DestroyWindow();
  }
}

// Returns the owning pointer by reference, so Open can fill the slot and Forget can empty it. Any
// provider other than QQ gets the second slot.
std::unique_ptr<COAuthLoginDlg>& LobbyOAuth::Slot(oauth::Provider provider) {
  return provider == oauth::Provider::QQ ? m_qq : m_renren;
}

COAuthLoginDlg* LobbyOAuth::Dialog(oauth::Provider provider) const {
  return (provider == oauth::Provider::QQ ? m_qq : m_renren).get();
}

const oauth::ResultMap& LobbyOAuth::LastValues(oauth::Provider provider) const {
  return provider == oauth::Provider::QQ ? m_qqValues : m_renrenValues;
}

CString LobbyOAuth::QQAddress() {
  const std::wstring clientId = g_pAppConfig ? Str(g_pAppConfig->m_strQQClientId) : std::wstring();
  const std::wstring host = g_pAppConfig ? Str(g_pAppConfig->m_strQQLoginUrl) : std::wstring();
  return CString(oauth::QQAuthorizeUrl(SiteWeb() + L"/oauth/qq/", clientId, host).c_str());
}

CString LobbyOAuth::RenrenAddress() {
  const std::wstring host = g_pAppConfig ? Str(g_pAppConfig->m_strRRLoginUrl) : std::wstring();
  const std::wstring clientId = g_pAppConfig ? Str(g_pAppConfig->m_strRRClientId) : std::wstring();
  const std::wstring domain = g_pAppConfig ? Str(g_pAppConfig->m_strDomain) : std::wstring();
  // The second argument goes in with its scheme already percent-encoded, while the first is plain
  // text.
  return CString(
      oauth::RenrenLoginUrl(SiteWeb() + L"/oauth/signin.html", L"http%3A%2F%2F" + domain, clientId, host).c_str());
}

COAuthLoginDlg* LobbyOAuth::Open(oauth::Provider provider, const CString& url, int topOffset, int width, int height) {
  CLoginDlg* login = m_lobby.LoginDialog();
  auto& slot = Slot(provider);
  if (!slot) slot = std::make_unique<COAuthLoginDlg>(provider, m_lobby.GetSafeHwnd());
  // A dialog whose window still exists is only moved and shown again, so the page in it keeps its
  // state. The address is loaded only when a window has just been created.
  if (!slot->m_hWnd) {
    if (!slot->Create(100, login)) {
      LOGGER_ERROR("lobby: the sign-in dialog could not be made");
      slot.reset();
      return nullptr;
    }
    slot->Navigate(url);
  }
  CRect rc;
  if (login && login->GetSafeHwnd()) login->GetWindowRect(&rc);
  // The top edge is measured up from the login dialog's bottom. With that bottom at 700 and a QQ
  // height of 400, the offset is 440, so the dialog spans 260 to 660 and ends 40 above it. The
  // other provider's 370 and 330 leave the same 40.
  slot->MoveWindow(rc.left, rc.bottom - topOffset, width, height);
  slot->ShowWindow(SW_SHOW);
  ::SetForegroundWindow(slot->m_hWnd);
  return slot.get();
}

void LobbyOAuth::OpenQQLogin(int height) { Open(oauth::Provider::QQ, QQAddress(), height + 40, 554, height); }

void LobbyOAuth::OpenRenrenLogin() { Open(oauth::Provider::Renren, RenrenAddress(), 370, 422, 330); }

void LobbyOAuth::Forget(oauth::Provider provider) {
  auto& slot = Slot(provider);
  if (!slot) return;
  if (slot->m_hWnd) slot->DestroyWindow();
  slot.reset();
}

void LobbyOAuth::OnClosed(oauth::Provider provider) {
  if (CLoginDlg* login = m_lobby.LoginDialog(); login && login->GetSafeHwnd()) login->EnableLoginControls(TRUE);
  Forget(provider);
}

bool LobbyOAuth::OnResult(oauth::Provider provider, LPARAM result) {
  auto& values = provider == oauth::Provider::QQ ? m_qqValues : m_renrenValues;
  // The values must be copied before Forget, which destroys the dialog holding them.
  if (COAuthLoginDlg* dlg = Dialog(provider)) dlg->GetResultValues(values);
  Forget(provider);
  CLoginDlg* login = m_lobby.LoginDialog();
  if (login && login->GetSafeHwnd()) login->EnableLoginControls(TRUE);

  oauth::IntroducerContext intro;
  if (g_pAppConfig)
    intro.host = Str(provider == oauth::Provider::QQ ? g_pAppConfig->m_strQQLoginUrl : g_pAppConfig->m_strRRLoginUrl);
  const SysConfig& settings = m_lobby.Settings();
  intro.channel = Str(settings.agentName);
  intro.setup = Str(settings.agentSetup);
  intro.bind = Str(settings.agentBind);
  if (result != oauth::kResultTimeOut) {
    // The password of the result is never logged.
    for (const auto& [key, value] : values)
      LOGGER_DEBUG(L"key=%s,value=%s", key.c_str(), key == L"pwd" ? LogMaskSecret(value).c_str() : value.c_str());
  }
  // The digest function is passed in, so the decision can hash a password without depending on the
  // lobby's string type.
  const oauth::SignInDecision d =
      oauth::DecideSignIn(static_cast<int>(result), values, intro,
                          [](const std::wstring& p) { return Str(PasswordDigest(CString(p.c_str()))); });
  if (!d.connect) {
    m_lobby.ShowSignInNotice(CString(d.failureText.c_str()));
    return false;
  }
  LobbySignIn* signIn = m_lobby.SignIn();
  if (!signIn) return false;
  m_lobby.CloseAllFramesForSignIn();
  if (signIn->LoginList().empty()) signIn->ParseLoginAddressList(GetAppString(10003));
  signIn->Settings().autoLogin = login && login->AutoLoginChecked() ? 1 : 0;
  const CString passBlank = d.passBlank ? CString(d.passBlank->c_str()) : CString();
  // A null last argument means the decision gave no blank value, which differs from giving an
  // empty one.
  signIn->LoginWithDigest(CString(d.account.c_str()), CString(d.passwordKey.c_str()),
                          d.passBlank ? &passBlank : nullptr);
  const auto ret = values.find(L"ret");
  LOGGER_DEBUG(L"uidx=%s,ret=%s", d.account.c_str(), ret != values.end() ? ret->second.c_str() : L"");
  if (!d.introducerUrl.empty()) {
    // The report must not hold up the window: it runs on its own thread and
    // only its log line depends on the answer.
    std::thread([url = d.introducerUrl] {
      // The thread is detached and may outlast this object, so it works on its own copy of the
      // address and touches no member.
      std::wstring answer = HttpGetText(url);
      AnsiBytesToWide(answer);
      LOGGER_DEBUG(L"htmlurl=%s,ret=%s", url.c_str(), answer.c_str());
    }).detach();
  }
  // True means the login was started, not that it succeeded.
  return true;
}
