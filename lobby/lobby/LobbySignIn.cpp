/*
 * Runs the lobby's connection from finding login servers to a completed sign-in, and keeps it
 * alive afterwards. Addresses come from a file, the registry, a built-in list, the site query or
 * the global service, and probe sessions find out which of them answer. A sign-in goes from
 * Connect through the server's first request, the negotiation, the login request and its answer to
 * the room list, which completes it. Server messages enter through OnServerMessage and timers
 * through OnTimer; both work on shared flags that separate a running attempt, a signed-in session,
 * a redial and a deliberate stop.
 */
#include "lobby/LobbySignIn.h"

#include "crash/CrashUpkeep.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <platform/window.h>

#include <platform/codepage.h>
#include <platform/unicode.h>

#include "core/AppConfig.h"
#include "core/LogSupport.h"
#include "core/RegisterKey.h"
#include "lobby/LobbyPages.h"
#include "lobby/LobbySettings.h"
#include "lobby/LoginStart.h"
#include "login/HardDrive.h"
#include "proto/ResultCode.h"
#include "proto/UserRecordFill.h"
#include "startup/PartnerReport.h"
#include "uiskin/Logger.h"
#include "util/Folders.h"
#include "util/HttpFetch.h"
#include "util/TextUtil.h"

// ---- the default frame hooks ------------------------------------------------------

namespace {

void NoteOnce(const char* what) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  // The insert reports true only for a text not yet in the set, so a call repeated by each
  // heartbeat logs a single line. The mutex covers calls from several threads.
  if (said.insert(what).second) LOGGER_INFO("lobby: no main-frame handler for %s yet; ignored", what);
}

std::u16string U16(const CString& text) {
  const std::wstring w(text.GetString());
  return platform::ToU16(w);
}

CString FromU16(const std::u16string& text) { return CString(platform::FromU16(text).c_str()); }

// Without an application configuration the value is dropped, so callers need no check of their
// own.
void AppValue(const wchar_t* key, const CString& value) {
  if (g_pAppConfig) g_pAppConfig->SetValue(key, value);
}

}  // namespace

void NullLobbyFrameHooks::FillRoomTree(const RoomTreeNode&) { NoteOnce("FillRoomTree"); }
void NullLobbyFrameHooks::ClearRoomTree() { NoteOnce("ClearRoomTree"); }
// The envelope arrives by value, so it is freed on return although nothing reads it.
void NullLobbyFrameHooks::OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope>) { NoteOnce("the room address answer"); }
void NullLobbyFrameHooks::OnGameInfoAnswer(std::unique_ptr<RvComEnvelope>) { NoteOnce("the game information answer"); }
void NullLobbyFrameHooks::OnSignInCompleted(const TUserData&) { NoteOnce("OnSignInCompleted"); }
void NullLobbyFrameHooks::ShowHallHome(const CString&) { NoteOnce("ShowHallHome"); }
void NullLobbyFrameHooks::OnOwnUserChanged(const TUserData&) { NoteOnce("OnOwnUserChanged"); }
void NullLobbyFrameHooks::CloseAllFrames() { NoteOnce("CloseAllFrames"); }
void NullLobbyFrameHooks::OnSignedOut() { NoteOnce("OnSignedOut"); }
void NullLobbyFrameHooks::EnterRoomByLink(const CString&) { NoteOnce("EnterRoomByLink"); }
bool NullLobbyFrameHooks::OpenGameFrame(int, const CString&, const CString&) {
  NoteOnce("OpenGameFrame");
  return false;
}

// One instance shared by all users and built on first use. SetFrameHooks falls back to it for
// null, which is why m_hooks is called without a check throughout.
ILobbyFrameHooks& DefaultLobbyFrameHooks() {
  static NullLobbyFrameHooks hooks;
  return hooks;
}

// ---- construction -------------------------------------------------------------------

LobbySignIn::LobbySignIn(HWND owner, ISignInView& view, ITimerHost& timers, TickSource clock)
    : m_owner(owner),
      m_view(view),
      m_timers(timers),
      m_clock(std::move(clock)),
      m_hooks(&DefaultLobbyFrameHooks()),
      m_userFolder([](const CString& id) { return UserDataFolder(id); }),
      m_serial(std::make_unique<MachineSerialQuery>()) {
  m_startTick = m_clock();
}

void LobbySignIn::SetSerialQuery(std::unique_ptr<MachineSerialQuery> query) {
  // Null is refused because m_serial is used without a check when the address phase starts and
  // when a negotiation is due.
  if (!query) return;
  m_serial = std::move(query);
}

// Stopping calls the timer host and closes the sessions, so the timer host must still exist when
// this object goes.
LobbySignIn::~LobbySignIn() { StopLobbySession(); }

void LobbySignIn::SetFrameHooks(ILobbyFrameHooks* hooks) { m_hooks = hooks ? hooks : &DefaultLobbyFrameHooks(); }

// ---- addresses -----------------------------------------------------------------------

void LobbySignIn::ParseLoginAddressList(const CString& text) { ParseServerAddrList(m_loginList, text, m_ipclass); }

void LobbySignIn::StartAddressPhase(const CString& fileText, const CString& registryText, const CString& siteQuery1,
                                    const CString& siteQuery2, const std::string& globalServiceUrl) {
  // The wait before probing is counted from here, not from construction.
  m_startTick = m_clock();
  // The disk serial is read once, off this thread, from the address phase
  // on (after the frame's first paint, which its thread and its reading of
  // the disks would only slow); a negotiation that needs it before it is
  // there goes out when the worker answers.
  m_serial->Start();
  if (!fileText.IsEmpty()) {
    // The mark keeps StoreAnsweredAddresses from writing the registry list in a run that took its
    // addresses from the file. Neither the site nor the global service is asked in that case; the
    // timer alone leads to the probes.
    if (g_pAppConfig) g_pAppConfig->m_bLoginAddrFromFile = true;
    ParseLoginAddressList(fileText);
    m_timers.StartTimer(LOBBY_TIMER_ADDRESSQUERY, 100);
    return;
  }
  m_siteQuery = std::make_unique<RvComSession>(m_owner, CString(), siteQuery1, siteQuery2);
  m_globalServiceUrl = globalServiceUrl;
  m_timers.StartTimer(LOBBY_TIMER_ADDRESSQUERY, 1000);
  if (!m_globalServiceUrl.empty()) m_timers.StartTimer(LOBBY_TIMER_GLOBALSERVICE, 200);
  if (!registryText.IsEmpty()) ParseLoginAddressList(registryText);
  // Tested after the registry text was parsed, so a text that yields no address also ends with the
  // built-in list.
  if (m_loginList.empty()) ParseLoginAddressList(kBuiltInLoginAddresses);
}

void LobbySignIn::PrepareLogin(const CString& defaultText, int classOverride,
                               const std::function<int(const std::vector<ServerAddr>&)>& detect) {
  // The class worked out here is set first and the override applied last, so a non-zero override
  // wins. An override of 0 keeps the detected class.
  LoginAddressesForLogin chosen = PrepareLoginAddresses(m_serviceList, defaultText, m_ipclass, 0, detect);
  // A site without a default list keeps the start's list (file, registry,
  // built-in): a login always has something to dial.
  if (!chosen.list.empty()) m_loginList = std::move(chosen.list);
  m_ipclass = chosen.ipclass;
  if (m_login) m_login->SetIpclass(m_ipclass);
  ApplyClassOverride(classOverride);
}

void LobbySignIn::ApplyClassOverride(int classOverride) {
  if (classOverride == 0) return;
  m_ipclass = classOverride;
  if (m_login) m_login->SetIpclass(m_ipclass);
}

int LobbySignIn::SwitchNetworkClass() {
  // Classes 1 and 2 change places; another value, such as 0, stays as it is.
  if (m_ipclass == 1)
    m_ipclass = 2;
  else if (m_ipclass == 2)
    m_ipclass = 1;
  if (m_login) {
    m_login->SetIpclass(m_ipclass);
    // The redial is left to the reconnect timer 200 ms later. A suppression left over from an
    // earlier failure is lifted, so that a later close can start a reconnect again.
    m_reconnectSuppressed = false;
    m_timers.StartTimer(LOBBY_TIMER_RECONNECT, 200);
  }
  return m_ipclass;
}

bool LobbySignIn::IsProbe(const RvComSession* session) const {
  if (!session) return false;
  // Compares addresses and never looks into the session, so it can be asked about a pointer whose
  // session is already gone.
  return std::any_of(m_probes.begin(), m_probes.end(), [&](const auto& p) { return p.get() == session; });
}

// Opens one session per address, limited by the slots of m_probes. The empty name marks them for
// OnNone, which then records the address instead of signing in. A slot's earlier session is closed
// before it is replaced.
void LobbySignIn::Probe() {
  const size_t n = std::min<size_t>(m_loginList.size(), m_probes.size());
  for (size_t i = 0; i < n; ++i) {
    if (m_probes[i]) m_probes[i]->Close();
    m_probes[i] = std::make_unique<RvComSession>(m_owner, CString(), std::vector<ServerAddr>{m_loginList[i]}, 0);
    m_probes[i]->Connect();
  }
}

void LobbySignIn::AddAnswered(RvComSession& session) {
  const std::vector<ServerAddr> servers = session.GetServers();
  if (servers.empty()) return;
  const ServerAddr& a = servers.front();
  const bool known = std::any_of(m_answered.begin(), m_answered.end(), [&](const ServerAddr& b) {
    // Class and state count as well as host and port, so one server reached under two classes is
    // kept as two entries.
    return a.host == b.host && a.port == b.port && a.ipclass == b.ipclass && a.state == b.state;
  });
  if (!known) m_answered.push_back(a);
}

void LobbySignIn::StoreAnsweredAddresses() {
  // The answered addresses are the next start's list, unless this run's
  // came from LoginAddress.xml.
  if (g_pAppConfig && g_pAppConfig->m_bLoginAddrFromFile) return;
  CRegisterKey key;
  if (key.Create(GetAppString(10021)) != ERROR_SUCCESS) return;
  // The whole collected list is written each time, so the stored text grows with each new address
  // that answers and is complete whenever the client ends.
  key.WriteString(L"loginaddr", FormatServerAddrList(m_answered));
}

// ---- signing in ------------------------------------------------------------------------

void LobbySignIn::Connect(const CString& name) {
  // Starts an attempt from a clean state: a stop is forgotten, a timed-out mark is lifted so that
  // the coming answer counts, and the dial made below is already counted as the first.
  m_leaving = false;
  m_attemptRunning = true;
  m_dialsThisAttempt = 1;
  m_loginTimedOut = false;
  m_signedIn = false;
  // An undecided class is taken from the first address, and 1 stands in when that has none: a
  // first entry with class 2 gives 2, one with class 0 gives 1.
  if (m_ipclass == 0 && !m_loginList.empty()) m_ipclass = m_loginList.front().ipclass ? m_loginList.front().ipclass : 1;
  if (m_login) {
    m_login->Close();
    m_login->SetName(name);
    // A redial dials the lobby's list as it is now, with the addresses that
    // arrived since the session was made.
    m_login->SetServers(m_loginList);
  } else {
    m_login = std::make_unique<RvComSession>(m_owner, name, m_loginList, m_ipclass);
  }
  LOGGER_DEBUG(L"Login time service ipinfo = %s", FormatServerAddrList(m_loginList).GetString());
  StartConnectivityLog(name, m_login->GetIndex(), FormatServerAddrList(m_serviceList),
                       g_pAppConfig ? g_pAppConfig->m_strDomain : CString());
  m_login->Connect();
}

void LobbySignIn::Login(const CString& account, const CString& password) {
  m_account = account;
  // From here on the protocol works with the digest: it goes into the login request, the user
  // record and the "Password" value. The typed text is kept under "PassBlank".
  m_passwordDigest = PasswordDigest(password);
  AppValue(L"PassBlank", password);
  AppValue(L"Password", m_passwordDigest);
  m_user.password = m_passwordDigest;
  Connect(account);
}

// For a remembered account: the digest is taken as it is and not hashed again. With passBlank null
// the "PassBlank" value keeps what it held before.
void LobbySignIn::LoginWithDigest(const CString& account, const CString& digest, const CString* passBlank) {
  m_account = account;
  m_passwordDigest = digest;
  if (passBlank) AppValue(L"PassBlank", *passBlank);
  AppValue(L"Password", m_passwordDigest);
  m_user.password = m_passwordDigest;
  Connect(account);
}

void LobbySignIn::LoginAsGuest() {
  m_account = L"!";
  // A guest has no password yet. The server sends one as "randstr" with the negotiation, and
  // OnNegotiateAnswer fills the digest from it before the login request is built.
  m_passwordDigest.Empty();
  m_user.token.Empty();
  Connect(L"!");
}

void LobbySignIn::ConnectWithoutAccount() {
  m_account.Empty();
  m_user.text1.Empty();
  // Connect marks an attempt as running, so the mark can be taken back only after it. With the
  // empty name OnNone records the address and sends no negotiation, and a close starts no
  // reconnect.
  Connect(CString());
  m_attemptRunning = false;  // nothing to end: no sign-in was asked for
}

void LobbySignIn::EndAttempt(const CString& text, bool loginBox) {
  m_attemptRunning = false;
  // The controls come back even when there is no text to show; an empty text just ends the attempt
  // silently.
  m_view.EnableLoginControls(true);
  if (text.IsEmpty()) return;
  if (loginBox)
    m_view.ShowLoginNotice(text);
  else
    m_view.ShowPlainNotice(text);
}

void LobbySignIn::TryNextServer(const CString& textWhenNone) {
  // Every server of the list gets one try per sign-in attempt; after the
  // last the attempt ends with the text and the dialog usable again.
  if (m_login && m_dialsThisAttempt < static_cast<int>(m_loginList.size())) {
    ++m_dialsThisAttempt;
    m_login->Close();
    m_login->Connect();
    return;
  }
  // The close that follows is wanted. The mark keeps OnCloseEvent from starting the reconnect
  // timer for it.
  m_reconnectSuppressed = true;
  if (m_login) m_login->Close();
  EndAttempt(textWhenNone, true);
}

void LobbySignIn::StopLobbySession() {
  // The timers go first and the flags are set before the sessions close, so neither a pending tick
  // nor a close event leads to a new dial. m_leaving stays set until the next Connect. The address
  // lists are kept, because the next sign-in dials them.
  m_timers.StopTimer(LOBBY_TIMER_HEARTBEAT);
  m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
  m_timers.StopTimer(LOBBY_TIMER_RECONNECT);
  m_leaving = true;
  m_reconnectSuppressed = true;
  m_signedIn = false;
  m_attemptRunning = false;
  for (auto& probe : m_probes) {
    if (probe) probe->Close();
    probe.reset();
  }
  if (m_login) m_login->Close();
  m_login.reset();
  if (m_siteQuery) m_siteQuery->StopSiteQuery();
  m_siteQuery.reset();
  m_sessionKey.clear();
  AppValue(L"SessionID", CString());
}

bool LobbySignIn::ChangeAccount() {
  // A refusal leaves everything untouched: the question comes before the first frame is closed.
  if (!m_view.AskYesNo(kChangeAccountQuestion)) return false;
  m_hooks->CloseAllFrames();
  StopLobbySession();
  // The next sign-in is another user's first, not a reconnect: her hall
  // page comes with her session.
  m_roomListReceived = false;
  m_reconnected = false;
  // Nothing of the last user stays for the next one: her friends and chat
  // windows go before the login dialog comes back.
  if (m_contactsSignOut) m_contactsSignOut();
  m_view.ShowDialog();
  m_hooks->OnSignedOut();
  m_timers.StopTimer(LOBBY_TIMER_REGPROMPT);
  return true;
}

int LobbySignIn::SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) {
  qncom* transport = m_login ? m_login->GetTransport() : nullptr;
  // Having no transport is reported as a code like a failed send, so the heartbeat and the other
  // callers need not look at the session first.
  if (!transport) return QNCOM_E_STATE;
  return transport->send(type, record, cookie);
}

bool LobbySignIn::IsLoginConnected() const { return m_login && m_login->GetTransport(); }

CString LobbySignIn::GetSessionKeyText() const { return SessionKeyText(m_sessionKey); }

// ---- dispatch -------------------------------------------------------------------------

void LobbySignIn::OnServerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // Ownership is taken before anything is tested, so the early returns below free the envelope
  // too.
  std::unique_ptr<RvComEnvelope> e = TakeRvComEnvelope(wParam);
  RvComSession* session = RvComSessionOf(lParam);
  if (!e) return;
  const std::uint32_t type = message - WM_RVCOM_MSG;
  // The pointer from the message is first compared with the sessions held here. Only after a match
  // is the session asked whether the envelope belongs to its present connection, because a message
  // can still be queued when its session has been destroyed.
  const bool known = session && (IsLogin(session) || IsProbe(session) || session == m_siteQuery.get());
  // Envelopes of a session that is gone (or was replaced) change nothing.
  if (!known || !session->IsCurrent(*e)) return;
  // Any message from the login server proves it is alive, not just a heartbeat answer, so a busy
  // connection asks less often. Local connection events prove nothing and don't count.
  if (IsLogin(session) && !e->IsEvent()) m_heartbeatTick = m_clock();

  switch (type) {
    case E_MSG_NONE_REQ:
      if (e->IsEvent()) return;
      return OnNone(session);
    case RVCOM_EVT_CONNECT:
      if (e->IsEvent()) OnConnectEvent(session, *e);
      return;
    case RVCOM_EVT_CLOSE:
      if (e->IsEvent()) OnCloseEvent(session, *e);
      return;
    case E_MSG_SERVICE_RES:
      return OnServiceAnswer(*e);
    case E_MSG_NEGOTIATE_RES:
      return OnNegotiateAnswer(session, *e);
    case E_MSG_LOGIN_RES:
      return OnLoginAnswer(*e);
    case E_MSG_HEART_BEAT_RES:
      return OnHeartbeatAnswer(*e);
    case E_MSG_ROOM_LISTEX_RES:
      return OnRoomList(*e);
    case E_MSG_KTV_QUERYSPEC_RES:
      return OnOwnDetails(*e);
    case E_MSG_KTV_QUERYROOMADDR_RES:
      // The envelope itself moves on, so the hook decides how long the record lives; the handlers
      // that take *e may use it only during the call.
      return m_hooks->OnRoomAddressAnswer(std::move(e));
    case E_MSG_KTV_QUERY_GAMEINFO_RES:
      return m_hooks->OnGameInfoAnswer(std::move(e));
    case E_MSG_CHGPWD_RES:
      return OnPasswordChanged(*e);
    case E_MSG_CHGINFO_RES:
      return OnProfileChanged(*e);
    case E_MSG_PUSH_NOTIFY:
    case E_MSG_CONTACT_ADD_RES:
    case E_MSG_CONTACT_ADDLIST_RES:
    case E_MSG_CONTACT_REMOVE_RES:
    case E_MSG_CONTACT_LIST_RES:
    case E_MSG_CONTACT_IMLIST_RES:
    case E_MSG_CONTACT_IMADD_REQ:
    case E_MSG_CONTACT_IMADD_RES:
      // Contact traffic counts only on the signed-in session. Without a handler the envelope is
      // freed here.
      if (IsLogin(session) && m_contactMessage) m_contactMessage(std::move(e));
      return;
    default:
      return;  // 32, 296 and the types of later features: released
  }
}

CString LobbySignIn::FailureText(std::int32_t code) const {
  const wchar_t* text = GetResultCodeText(code);
  if (text && *text) return text;
  CString out;
  // A code without a text is shown in hexadecimal. The cast prints a negative code as its bit
  // pattern, so -1 appears as ffffffff.
  out.Format(L"错误代码： %0x", static_cast<unsigned>(code));
  return out;
}

void LobbySignIn::Report(const char* what, std::int32_t code, bool loginBox) {
  LOGGER_ERROR("%s failed,errorcode=0x%x", what, static_cast<unsigned>(code));
  if (loginBox)
    m_view.ShowLoginNotice(FailureText(code));
  else
    m_view.ShowPlainNotice(FailureText(code));
}

void LobbySignIn::OnNone(RvComSession* session) {
  LOGGER_DEBUG("MSG_NONE_REQ::MSG_TYPE");
  // The server's first request on a connection decides the next step by the session's name:
  // without one, the address is only recorded; with one, the negotiation goes out as soon as the
  // disk serial is known.
  if (!session || session->GetServers().empty()) return;
  if (session->GetName().IsEmpty()) {
    // A probing session: its address answered, which is all it asks. Its
    // connection goes now; left open, it would hold a place at the login
    // server that nothing signs in on until the server drops it.
    AddAnswered(*session);
    StoreAnsweredAddresses();
    // A nameless login session made by ConnectWithoutAccount also comes here; it is not a probe
    // and stays open.
    if (IsProbe(session)) session->Close();
    return;
  }
  std::wstring serial;
  // A sign-in asked without the address phase (a list given directly).
  m_serial->Start();
  if (!m_serial->TryGet(serial)) {
    // Never waited for here: the negotiation goes out when the worker
    // answers (OnSerialReady), on this session's connection only.
    m_negotiationWaiting = session->GetTransportGeneration();
    // The callback holds only the window handle, not this object, so it may run on the worker or
    // after the sign-in is gone. The posted message brings the work back to the window's thread
    // and to OnSerialReady.
    m_serial->OnReady([owner = m_owner] { ::PostMessageW(owner, WM_LOBBY_SERIALREADY, 0, 0); });
    return;
  }
  SendNegotiation(*session, serial);
}

void LobbySignIn::OnSerialReady() {
  // Taking the mark and setting it to 0 in one step lets a repeated message send nothing. A redial
  // in the meantime has a new generation, so the old request is dropped and the new connection
  // asks again through OnNone.
  const std::uint64_t waiting = std::exchange(m_negotiationWaiting, 0);
  std::wstring serial;
  if (!waiting || !m_login || !m_serial->TryGet(serial)) return;
  // The connection that asked is still the login session's.
  if (m_login->GetTransportGeneration() != waiting || m_login->GetName().IsEmpty()) return;
  SendNegotiation(*m_login, serial);
}

void LobbySignIn::SendNegotiation(RvComSession& session, const std::wstring& serial) {
  MSG_NEGOTIATE_REQ req;
  req.name = U16(session.GetName());
  req.mac = U16(qncom_getmac() ? CString(qncom_getmac()) : CString());
  req.ipclass = static_cast<std::uint8_t>(m_ipclass);
  const CString siteId = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString();
  // The name must not be empty here; both callers test that first. Its first character selects the
  // parameters: "!" sends the guest's set with empty account and password fields, "#" sends none
  // of these, and an ordinary id sends partner, setup and site.
  const wchar_t first = session.GetName()[0];
  if (first == L'!') {
    req.params = {{u"partner", U16(m_settings.agentName)},
                  {u"intronum", U16(m_settings.agentSetup)},
                  {u"account", u""},
                  {u"token", U16(m_user.token)},
                  {u"encpwd", u""},
                  {u"passwd", u""},
                  {u"siteid", U16(siteId)}};
  } else if (first != L'#') {
    req.params = {
        {u"partner", U16(m_settings.agentName)}, {u"intronum", U16(m_settings.agentSetup)}, {u"siteid", U16(siteId)}};
  }
  // Added after the choice above, so each kind of name carries the serial.
  req.params.push_back({u"harddrv", platform::ToU16(serial)});
  LOGGER_DEBUG(L"send MSG_NEGOTIATE_REQ,ipclass=%d,userid=%s", m_ipclass, session.GetName().GetString());
  if (qncom* t = session.GetTransport()) t->send(E_MSG_NEGOTIATE_REQ, &req, nullptr);
}

void LobbySignIn::OnConnectEvent(RvComSession* session, const RvComEnvelope&) {
  const CString& name = session->GetName();
  // Taken once, from the first nameless or "#" session that connects. Later connections don't
  // overwrite a class that a negotiation or the user has set since.
  if ((name.IsEmpty() || name[0] == L'#') && !m_classAdopted) {
    m_classAdopted = true;
    m_ipclass = session->GetIpclass();
  }
}

void LobbySignIn::OnCloseEvent(RvComSession* session, const RvComEnvelope&) {
  LOGGER_DEBUG(L"RVCOM_EVT_CLOSE,userid=%s", session->GetName().GetString());
  // A closing probe or site query needs no follow-up; only the login session is dialled again.
  if (!IsLogin(session)) return;
  m_timers.StopTimer(LOBBY_TIMER_RECONNECT);
  if (m_attemptRunning && !m_signedIn && !m_leaving) {
    // The connection ended (or never stood) during a sign-in attempt: the
    // next server, else the attempt ends with the dialog usable.
    m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
    TryNextServer(kServiceDownText);
    return;
  }
  // Outside an attempt a lost named session is dialled again after 5 seconds.
  if (!m_reconnectSuppressed && !session->GetName().IsEmpty()) {
    LOGGER_DEBUG("qncom close connect: index:%d", session->GetDialledIndex());
    m_timers.StartTimer(LOBBY_TIMER_RECONNECT, 5000);
  }
  // The suppression is good for one close. The next unexpected loss may reconnect again.
  m_reconnectSuppressed = false;
}

void LobbySignIn::OnServiceAnswer(const RvComEnvelope& e) {
  m_serviceAnswered = true;
  const auto* r = e.Record<MSG_SERVICE_RES>();
  if (!r) return;
  if (r->result < 0) {
    LOGGER_ERROR("MSG_SERVICE_RES::MSG_TYPE failed,code=%d", r->result);
    return;
  }
  LOGGER_DEBUG("MSG_SERVICE_RES return OK.");
  for (const IE_SERVICE& service : r->services) {
    for (const IE_SERVADDR& server : service.addrs) {
      LOGGER_TRACE(L"servaddr=%s,serverid=%d", FromU16(server.servaddr).GetString(), server.serverid);
      // An entry with id 11 holds a list of login servers, and both lists take it: m_loginList is
      // what gets dialled and probed, m_serviceList is what PrepareLogin chooses from. Id 1 names
      // the web domain.
      if (server.serverid == 11) {
        ParseLoginAddressList(FromU16(server.servaddr));
        ParseServerAddrList(m_serviceList, FromU16(server.servaddr), m_ipclass);
      }
      if (server.serverid == 1) {
        if (g_pAppConfig) g_pAppConfig->SetDomain(FromU16(server.servaddr));
        FollowWebDomain(FromU16(server.servaddr));
      }
    }
  }
  if (r->addrs.empty()) return;
  const int cls = r->addrs.front().ipclass;
  // Classes 0 and 3 are not used for dialling and become 1; 2, for instance, stays 2.
  m_ipclass = (cls == 0 || cls == 3) ? 1 : cls;
  if (m_login) m_login->SetIpclass(m_ipclass);
}

void LobbySignIn::OnNegotiateAnswer(RvComSession* session, const RvComEnvelope& e) {
  const auto* r = e.Record<MSG_NEGOTIATE_RES>();
  if (!r) return;
  // A probe has done its work once any negotiation answer arrives, even one with a failure code,
  // so the address is recorded before the result is looked at.
  if (IsProbe(session)) {
    AddAnswered(*session);
    StoreAnsweredAddresses();
    LOGGER_DEBUG(L"MSG_NEGOTIATE_RES addrs= %s ipclass=%d", FormatServerAddrList(m_answered).GetString(), m_ipclass);
  }
  if (!r->negotiate.empty() && m_firstNegotiation) {
    // The class is taken from the first answer, whichever session gave it.
    m_firstNegotiation = false;
    // A class already decided by Connect or the service answer is kept; the answer fills only an
    // undecided one.
    if (m_ipclass == 0) {
      const int cls = r->negotiate.front().ipclass;
      m_ipclass = (cls == 0 || cls == 3) ? 1 : cls;
    }
    if (m_login) m_login->SetIpclass(m_ipclass);
  }
  // Stands after the class was taken and before the result is tested, so a refusal given to a
  // probe never reaches the login dialog.
  if (IsProbe(session)) {
    session->Close();
    return;
  }
  if (r->result < 0) {
    LOGGER_ERROR("E_MSG_NEGOTIATE_RES Failed,errorcode=0x%x", static_cast<unsigned>(r->result));
    switch (r->result) {
      case lobby_result::kNoRight:
      case lobby_result::kAddressBanned:
      case lobby_result::kAccountBanned:
      case lobby_result::kNoPermission:
        // These refusals would come again on each dial, so the reconnect after the coming close is
        // suppressed and the dialog returns with the reason.
        m_reconnectSuppressed = true;
        m_attemptRunning = false;
        m_view.ShowDialog();
        m_view.EnableLoginControls(true);
        m_view.ShowRefusal(r->result);
        return;
      case lobby_result::kVersionTooOld:
        // The updater deals with an old client: no box, the session stays
        // open. The dialog's inputs come back so it is not left disabled.
        m_attemptRunning = false;
        m_view.EnableLoginControls(true);
        return;
      default:
        m_reconnectSuppressed = true;
        if (m_login) m_login->Close();
        EndAttempt(FailureText(r->result), true);
        return;
    }
  }
  if (!r->negotiate.empty()) {
    const IE_NEGOTIATE& n = r->negotiate.front();
    // Key and token are kept for the login digest built further down, which must use the values of
    // this connection.
    m_key = n.sessionKey;
    m_token = n.keyBlock2;
    // The updater's address is taken from the first answer that has one.
    if (!m_updateAddressTaken && !n.text76.empty() && g_pAppConfig) {
      m_updateAddressTaken = true;
      g_pAppConfig->SetLoginExtra(FromU16(n.text76));
    }
    SetAppString(FromU16(n.clientAddress), 10001);  // the local address
  }
  for (const MsgParam& p : r->params) {
    const CString value = FromU16(p.value);
    // Only a guest takes the random password. The continue keeps it out of the general settings,
    // where the other parameters go.
    if (p.name == u"randstr" && IsGuestLogin()) {
      AppValue(L"PassBlank", value);
      m_passwordDigest = PasswordDigest(value);
      AppValue(L"Password", m_passwordDigest);
      continue;
    }
    const std::wstring name = platform::FromU16(p.name);
    m_settings.SetValue(name, std::wstring(value.GetString()));
    if (g_pAppConfig) g_pAppConfig->SetValue(name.c_str(), value);
    if (name == L"reg" || name == L"loginurl") {
      // The server's page keeps the partner's suffix, as the files' did.
      CString suffixed = value + m_settings.agentName;
      if (!m_settings.agentSetup.IsEmpty())
        suffixed += L"&setup=" + m_settings.agentSetup + L"&bind=" + m_settings.agentBind;
      m_settings.SetValue(name, std::wstring(suffixed.GetString()));
    }
    if (p.name == u"userdata") m_user.userData = value;
  }
  if (!m_login || !m_login->GetTransport()) return;
  // Digest over key (16) + token (16) + the password's MD5 text (32).
  std::string buffer(64, '\0');
  // The parts have fixed places: bytes 0 to 15 the key, 16 to 31 the token, 32 to 63 the digest
  // text. A shorter part is not moved up; the zero bytes of the buffer fill its gap, and a longer
  // one is cut.
  std::copy_n(m_key.begin(), std::min<size_t>(16, m_key.size()), buffer.begin());
  std::copy_n(m_token.begin(), std::min<size_t>(16, m_token.size()), buffer.begin() + 16);
  const std::string digestText = WideToAnsi(std::wstring(m_passwordDigest.GetString()));
  std::copy_n(digestText.begin(), std::min<size_t>(32, digestText.size()), buffer.begin() + 32);
  MSG_LOGIN_REQ login;
  login.digest = platform::ToU16(platform::FromAnsi(Md5Hex(buffer)));
  if (!m_settings.agentName.IsEmpty()) login.agents.push_back(IE_STRING{U16(m_settings.agentName)});
  // Cleared just before sending, so the answer to this request is accepted. The timer started
  // below sets it again if none comes.
  m_loginTimedOut = false;
  const int rc = m_login->GetTransport()->send(E_MSG_LOGIN_REQ, &login, nullptr);
  LOGGER_DEBUG("msg_login_req: %d", rc);  // the digest itself is never logged
  m_timers.StartTimer(LOBBY_TIMER_LOGINTIMEOUT, kLoginTimeoutMs);
  // Lets the coming room list run CompleteSignIn once more, which otherwise returns at once for a
  // signed-in session.
  m_signedIn = false;
}

void LobbySignIn::OnLoginAnswer(const RvComEnvelope& e) {
  const auto* r = e.Record<MSG_LOGIN_RES>();
  // After a time-out the attempt has already moved on to another server or ended, so a late answer
  // must not change the user or the dialog.
  if (!r || m_loginTimedOut) return;
  m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
  if (r->result < 0) {
    LOGGER_ERROR("E_MSG_LOGIN_RES failed,errorcode=0x%x", static_cast<unsigned>(r->result));
    if (r->result == lobby_result::kSystemTimeout) {
      // The server's own time-out: the dialog logs in again by itself until
      // its retries are used up, then the text is shown.
      m_attemptRunning = false;
      if (m_view.RetriesUsedUp()) {
        EndAttempt(FailureText(r->result), true);
      } else {
        m_reconnectSuppressed = true;
        m_view.RetryLogin();
      }
      return;
    }
    m_reconnectSuppressed = true;
    // Only a wrong password empties the field; after other failures the user can try again with
    // what was typed.
    if (r->result == lobby_result::kWrongPassword) m_view.ClearPassword();
    EndAttempt(FailureText(r->result), true);
    return;
  }
  m_attemptRunning = false;
  // The automatic-login box of this sign-in is the user's choice from now
  // on, however the client ends.
  SaveAutoLogin(m_settings);
  if (!r->users.empty()) {
    const IE_USERINFO& u = r->users.front();
    // Id, nickname, place, birth date, levels and the avatar correction.
    FillUserFromLoginInfo(m_user, u);
    // A guest session was dialled as "!". Now that the server has given an id, later negotiations
    // on this session carry that id.
    if (m_login && m_login->GetName().CompareNoCase(L"!") == 0) m_login->SetName(m_user.idText);
    SetAppString(m_user.idText, 10000);
    // Set before the addresses below are built, since the phone query and the prize pool address
    // both contain its text.
    m_sessionKey = u.sessionKey;
    AppValue(L"SessionID", GetSessionKeyText());
    m_secondLevelIndex = GetLevelIndex(u.level2);
    if (m_user.roomLevelIndex != 0) {
      // Whether the account must bind a phone: asked of the web service,
      // answered on its own thread (2236).
      const CString base = m_settings.GetValue(L"M_NeedRegPhone");
      if (!base.IsEmpty() && m_owner) {
        auto task =
            std::make_unique<HttpGetTask>((base + GetSessionKeyText()).GetString(), m_owner, WM_LOBBY_NEEDPHONEREADY);
        if (task->Start() != 0) task.release();  // the thread's, then the answer's
      }
    } else if (g_pAppConfig) {
      g_pAppConfig->m_bGuest = true;
    }
    // Only the first accepted login of this object decides about the registration prompt: level
    // index 0 gets it after 180000 ms, three minutes. A reconnect doesn't restart the wait.
    if (m_firstLoginAnswer) {
      m_firstLoginAnswer = false;
      if (m_user.roomLevelIndex == 0)
        m_timers.StartTimer(LOBBY_TIMER_REGPROMPT, 180000);
      else
        m_timers.StopTimer(LOBBY_TIMER_REGPROMPT);
    }
    m_hooks->OnOwnUserChanged(m_user);
  }
  if (const CString prizePool = m_settings.GetValue(L"room_prizepool_url"); !prizePool.IsEmpty()) {
    CString query;
    query.Format(L"user=%s&pwd=qvz&sessionId=%s&guid=%s", m_user.idText.GetString(), GetSessionKeyText().GetString(),
                 NewGuidString().c_str());
    m_settings.SetValue(L"room_prizepool_url", std::wstring((prizePool + query).GetString()));
  }
  m_view.RememberAccount(m_user);
  m_view.StartUpdateChecks();
  CleanOldLogsOnce();
  if (!r->values.empty()) {
    SendLoginRequest(E_MSG_HEART_BEAT_REQ, nullptr);
    m_heartbeatTick = m_clock();
    // The server gives seconds and the clock counts milliseconds, so 60 becomes 60000. The value
    // is widened to 64 bits before the multiplication, which keeps a large one from overflowing.
    m_heartbeatInterval = IntervalOrDefault(std::int64_t{r->values.front()} * 1000, kDefaultHeartbeatMs);
    // This is only the checking rhythm. OnTimer compares the time passed with the interval and
    // sends when it is due.
    m_timers.StartTimer(LOBBY_TIMER_HEARTBEAT, 5000);
  }
  if (IsLoginConnected()) {
    MSG_KTV_QUERYSPEC_REQ spec;
    spec.userId = m_user.userId;
    SendLoginRequest(E_MSG_KTV_QUERYSPEC_REQ, &spec);
    // The old tree goes before the list is asked for, so the answer fills an empty one and rooms
    // of an earlier session don't remain.
    m_hooks->ClearRoomTree();
    MSG_ROOM_LISTEX_REQ list;
    SendLoginRequest(E_MSG_ROOM_LISTEX_REQ, &list);
  }
  // The own user's three notice values to the main frame.
  if (const HWND parent = m_owner ? ::GetParent(m_owner) : nullptr) {
    const int notices[3] = {m_user.noticeValue0, m_user.noticeValue1, m_user.noticeValue2};
    // wParam carries the position 0 to 2 and lParam the value, so the frame can tell the three
    // messages apart.
    for (int i = 0; i < 3; ++i) ::PostMessageW(parent, WM_MAINFRAME_USERNOTICE, i, notices[i]);
  }
  CString version = m_settings.GetValue(L"KeywordVersion");
  CString filter = m_settings.GetValue(L"IllegalKeywords");
  m_view.StartKeywordFilter(version.Trim(L" "), filter.Trim(L" "));
}

void LobbySignIn::CleanOldLogsOnce() {
  // Once a run, on a thread of its own: every log file but today's.
  if (m_logsCleaned) return;
  // Set before the folder is looked up, so a run without a log folder doesn't try again at each
  // login.
  m_logsCleaned = true;
  const std::wstring folder = core_log::DefaultLogFolder();
  if (folder.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  wchar_t today[16];
  // The date is written without separators, so 5 March 2024 gives 20240305.
  std::swprintf(today, 16, L"%4d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The thread is detached and may outlive this object, so it gets copies of both texts and no
  // reference to a member.
  std::thread([folder, keep = std::wstring(today)] {
    DeleteFolderExcept(folder.c_str(), keep.c_str(), L"*.*");
  }).detach();
}

void LobbySignIn::OnNeedPhoneAnswer(WPARAM wParam) {
  // Takes back the task that OnLoginAnswer released to its thread; it is freed at the end of this
  // method.
  std::unique_ptr<HttpGetTask> task = platform::TakePayload<HttpGetTask>(static_cast<std::uintptr_t>(wParam));
  if (!task) return;
  const bool ok = task->m_status >= 200 && task->m_status < 300;
  const std::string body = ok && task->m_body ? std::string(task->m_body.get(), task->m_bodyLength) : std::string();
  // An answer that can't be judged yields no value, and both flags then stay as they were. The
  // body is passed on only for a status from 200 to 299.
  if (const std::optional<bool> must = NeedPhoneFromAnswer(ok, body); must && g_pAppConfig) {
    g_pAppConfig->m_bMustBindPhone = *must;
    // The service says this account has no phone yet: a binding reported
    // for an earlier sign-in does not hold for it.
    if (*must) g_pAppConfig->m_bPhoneBound = false;
  }
}

void LobbySignIn::HandOverPartnerValues() { ConsumePartnerValues(DefaultPartnerReportIo()); }

void LobbySignIn::OnRoomList(const RvComEnvelope& e) {
  // Runs ahead of the tests below, so the partner's values are handed over even when the list
  // failed or came empty.
  HandOverPartnerValues();
  const auto* r = e.Record<MSG_ROOM_LISTEX_RES>();
  if (!r) return;
  if (r->result < 0) return Report("E_MSG_ROOM_LISTEX_RES", r->result, false);
  // A list without a node doesn't complete the sign-in: the dialog stays until one with content
  // arrives.
  if (r->nodes.empty()) return;
  m_hooks->FillRoomTree(r->nodes.front());
  CompleteSignIn();
  // Dumps and reports of crashes long past go, on a thread of their own.
  CrashHandler::StartCrashFolderUpkeep();
  // Set only after CompleteSignIn, which reads it to tell the first list from one after a
  // reconnect. Set earlier, it would keep the hall page from opening at all.
  m_roomListReceived = true;
}

void LobbySignIn::CompleteSignIn() {
  // Further lists on the same connection just refresh the tree. The login request and each redial
  // clear the flag, so a reconnect passes through here again.
  if (m_signedIn) return;
  m_loginCount = CountLogin(m_userFolder(m_user.idText));
  m_signedIn = true;
  ++m_signInCount;
  if (!m_roomListReceived) m_hooks->ShowHallHome(GetSessionKeyText());
  m_user.mediaSend = m_settings.mediaSend;
  m_user.mediaRecv = m_settings.mediaRecv;
  m_view.ResetRetryState();
  m_view.HideDialog();
  m_hooks->OnSignInCompleted(m_user);
  if (m_contactsStart) m_contactsStart();
  SendLoginRequest(E_MSG_CONTACT_ADDLIST_REQ, nullptr);
  // Below level index 22 the value stays 2. From 22 on room.dat decides, and a missing entry there
  // gives 0.
  m_settings.manualMic = 2;
  if (m_user.roomLevelIndex >= 22) {
    m_settings.manualMic = m_user.manualPrivateMic = ReadManualMic(m_userFolder(m_user.idText) + L"/room.dat");
  }
  const bool registeredNow = g_pAppConfig && g_pAppConfig->m_bRegisteredThisRun;
  if (m_user.roomLevelIndex > 1 && !registeredNow) {
    // The first-day pop-up: decided once a day; the page itself shows
    // nothing more in this client.
    const CString page = m_settings.GetValue(L"game_recommend");
    if (!page.IsEmpty())
      CheckAdvertisement(m_userFolder(m_user.idText) + L"/ad.dat", static_cast<std::int64_t>(std::time(nullptr)),
                         [&] { LOGGER_DEBUG(L"advertisement: %s", page.GetString()); });
  } else if ((m_user.roomLevelIndex == 0 || registeredNow) && !m_reconnected) {
    // Reached by guests and by accounts registered in this run. After a reconnect it is left out,
    // so a user who was already in the lobby isn't sent to a room again.
    m_timers.StartTimer(LOBBY_TIMER_AUTOROOM, 1000);
  }
}

// ---- the personal settings ------------------------------------------------------------

bool LobbySignIn::SaveProfile() {
  // Nothing to send before the personal settings were prepared (32794).
  if (!IsLoginConnected() || m_personalEdit.user.idText.IsEmpty()) return false;
  const CString& next = m_personalEdit.newPassword;
  // An empty field, or one that still holds the present digest, means the password was not
  // changed, so just the profile is sent.
  if (!next.IsEmpty() && next != m_passwordDigest) {
    MSG_CHGPWD_REQ change;
    // The old digest stays in m_passwordDigest until the server agrees; OnPasswordChanged replaces
    // it, so a refusal needs no undoing.
    change.oldDigest = U16(m_passwordDigest);
    change.newDigest = U16(PasswordDigest(next));
    SendLoginRequest(E_MSG_CHGPWD_REQ, &change);
  }
  // The own profile as the settings hold it: id, id text and the values
  // the user can edit.
  const TUserData& u = m_personalEdit.user;
  IE_USERINFO info;
  // The id comes from the signed-in user and not from the edited copy, so the dialog can't direct
  // the change to another account.
  info.userId = UserIdFromText(m_user.idText.GetString());
  info.text20 = U16(CString(m_user.idText.GetString()));
  info.nickname = U16(CString(u.nickname.GetString()));
  info.text96 = U16(u.text1);
  info.avatar = static_cast<std::uint16_t>(u.avatar);
  info.gender = static_cast<std::uint8_t>(u.gender);
  info.birthYear = static_cast<std::uint16_t>(u.birthYear);
  info.birthMonth = static_cast<std::uint8_t>(u.birthMonth);
  info.birthDay = static_cast<std::uint8_t>(u.birthDay);
  info.province = U16(u.province);
  info.city = U16(u.city);
  MSG_CHGINFO_REQ profile;
  profile.users.push_back(std::move(info));
  SendLoginRequest(E_MSG_CHGINFO_REQ, &profile);
  // True means the requests were handed on, not that the server accepted them; the answers arrive
  // in OnPasswordChanged and OnProfileChanged.
  return true;
}

void LobbySignIn::PrepareUserSettings() {
  // Built once, because the result is written back to "savepwd" below. Building it again from
  // there would append the key and the sign a second time.
  if (m_signedPasswordPage.IsEmpty()) {
    const CString key = GetSessionKeyText();
    const CString sign(platform::FromAnsi(Md5Hex(WideToAnsi(std::wstring(key.GetString())) +
                                                 WideToAnsi(std::wstring(m_passwordDigest.GetString()))))
                           .c_str());
    m_signedPasswordPage.Format(L"%s%s&sign=%s", m_settings.GetValue(L"savepwd"), key.GetString(), sign.GetString());
  }
  if (!m_signedPasswordPage.IsEmpty()) m_settings.SetValue(L"savepwd", std::wstring(m_signedPasswordPage.GetString()));
  const CString manage = m_settings.GetValue(L"manager_room");
  m_personalEdit.manageRoomUrl = manage.IsEmpty() ? CString() : manage + GetSessionKeyText();
  // The dialog edits a copy. The signed-in record changes only when the server has confirmed, so a
  // cancelled or refused edit leaves no trace in it.
  m_personalEdit.user = m_user;
  m_personalEdit.passwordPageUrl = m_signedPasswordPage;
}

void LobbySignIn::OnPasswordChanged(const RvComEnvelope& e) {
  if (e.result < 0) return Report("E_MSG_CHGPWD_RES", e.result, false);
  // The answer carries no password, so the one being set is read from the edit record, which must
  // still hold it when the answer arrives.
  const CString& next = m_personalEdit.newPassword;
  if (next.IsEmpty()) return;
  // The new password is the one the next sign-in and the rooms use; a
  // remembered account keeps it too.
  m_passwordDigest = PasswordDigest(next);
  AppValue(L"PassBlank", next);
  AppValue(L"Password", m_passwordDigest);
  m_user.password = m_passwordDigest;
  m_view.UpdateSavedPassword(next);
}

void LobbySignIn::OnProfileChanged(const RvComEnvelope& e) {
  if (e.result < 0) return Report("E_MSG_CHGINFO_RES", e.result, false);
  const TUserData& edited = m_personalEdit.user;
  // Copied field by field, because the edit record is a snapshot: assigning it whole would also
  // bring back coins, points and levels from the time the dialog was prepared.
  m_user.nickname = edited.nickname;
  m_user.text1 = edited.text1;
  m_user.mediaSend = edited.mediaSend;
  m_user.mediaRecv = edited.mediaRecv;
  // An avatar number of 0 or less becomes 1.
  m_user.avatar = edited.avatar <= 0 ? 1 : edited.avatar;
  m_user.gender = edited.gender;
  m_user.birthYear = edited.birthYear;
  m_user.birthMonth = edited.birthMonth;
  m_user.birthDay = edited.birthDay;
  m_user.profileValue = edited.profileValue;
  m_user.province = edited.province;
  m_user.city = edited.city;
  m_view.RememberAccount(m_user);
  m_hooks->OnOwnUserChanged(m_user);
}

void LobbySignIn::OnHeartbeatAnswer(const RvComEnvelope& e) {
  const auto* r = e.Record<MSG_HEART_BEAT_RES>();
  if (!r) return;
  if (r->result < 0) return Report("E_MSG_HEART_BEAT_RES", r->result, false);
  m_heartbeatTick = m_clock();
  if (!r->roomTree.empty()) m_hooks->FillRoomTree(r->roomTree.front());
}

void LobbySignIn::OnOwnDetails(const RvComEnvelope& e) {
  const auto* r = e.Record<MSG_KTV_QUERYSPEC_RES>();
  if (!r) return;
  if (r->result < 0) {
    LOGGER_ERROR("MSG_KTV_QUERYSPEC_RES failed,errorcode=0x%x", static_cast<unsigned>(r->result));
    return;
  }
  if (r->specs.empty()) return;
  const IE_USERSPEC& s = r->specs.front();
  // Coins and points travel as two 32-bit halves, low half first.
  m_user.coins = static_cast<std::int64_t>(std::uint64_t{s.values40[0]} | (std::uint64_t{s.values40[1]} << 32));
  m_user.points = static_cast<std::int64_t>(std::uint64_t{s.values40[2]} | (std::uint64_t{s.values40[3]} << 32));
  m_user.roomLevelIndex = GetLevelIndex(static_cast<std::int32_t>(s.val32));
  m_hooks->OnOwnUserChanged(m_user);
}

// ---- timers ---------------------------------------------------------------------------

void LobbySignIn::OnTimer(UINT id) {
  const std::int64_t now = m_clock();
  switch (id) {
    case LOBBY_TIMER_HEARTBEAT: {
      const std::int64_t elapsed = now - m_heartbeatTick;
      const std::int64_t interval = IntervalOrDefault(m_heartbeatInterval, kDefaultHeartbeatMs);
      // With an interval of 60 s, silence between 60 and 120 s sends a request on each 5 s tick.
      // From 120 to 180 s nothing is sent and an answer is awaited; from 180 to 240 s the session
      // is dialled again.
      if (elapsed > interval && elapsed < 2 * interval && IsLoginConnected()) {
        // A failed send moves the tick back so that two intervals count as passed. The asking
        // stops at once and the redial comes one interval later.
        if (SendLoginRequest(E_MSG_HEART_BEAT_REQ, nullptr) < 0) m_heartbeatTick = now - 2 * interval;
      }
      if (elapsed >= 3 * interval && elapsed < 4 * interval && m_login) {
        // Silence: the server is gone without a close. Dial again.
        m_login->Close();
        m_signedIn = false;
        m_reconnected = true;
        m_login->SetServers(m_loginList);
        m_login->Connect();
        // Gives the new connection a full interval, so the next tick doesn't find the old silence
        // and dial again.
        m_heartbeatTick = now;
      }
      // Such a gap can arise when the ticks themselves stopped, as during a standby, and says
      // nothing about the server. With 60 s the tick becomes now - 55 s, so the next request is
      // due a little over 5 s later and no redial happens here.
      if (elapsed >= 4 * interval) m_heartbeatTick = now + 5000 - interval;
      return;
    }
    case LOBBY_TIMER_RECONNECT:
      // Stopped first, which makes the repeating timer fire once per close.
      m_timers.StopTimer(LOBBY_TIMER_RECONNECT);
      if (!m_login || m_leaving) return;
      m_signedIn = false;
      // Addresses that arrived since the last dial are used as well.
      m_login->SetServers(m_loginList);
      m_login->Connect();
      m_reconnected = true;
      return;
    case LOBBY_TIMER_ADDRESSQUERY:
      // Ticks return until more than 2999 ms have passed since the address phase began. If the
      // site or the global service answered by then, this path doesn't probe.
      if (m_serviceAnswered || ElapsedMs(now, m_startTick) <= 2999) return;
      LOGGER_TRACE("Query ServerIp Timeout");
      m_timers.StopTimer(LOBBY_TIMER_ADDRESSQUERY);
      if (m_siteQuery) m_siteQuery->StopSiteQuery();
      Probe();
      return;
    case LOBBY_TIMER_AUTOROOM: {
      m_timers.StopTimer(LOBBY_TIMER_AUTOROOM);
      const CString rooms = g_pAppConfig ? g_pAppConfig->GetValue(L"autorooms") : CString();
      std::vector<std::wstring> pieces;
      std::wstring piece;
      // The added comma closes the last piece, and empty pieces are skipped: "12,,34" gives 12 and
      // 34.
      for (wchar_t ch : std::wstring(rooms.GetString()) + L",") {
        if (ch != L',') {
          piece += ch;
        } else if (!piece.empty()) {
          pieces.push_back(piece);
          piece.clear();
        }
      }
      if (pieces.empty()) return;
      CString query;
      // The clock serves as the random choice: with two rooms, a reading of 1001 gives 1001 % 2 =
      // 1, the second room.
      query.Format(L"roomid=%s&roompwd=0&visable=1&", pieces[static_cast<size_t>(now) % pieces.size()].c_str());
      m_hooks->EnterRoomByLink(query);
      return;
    }
    case LOBBY_TIMER_LOGINTIMEOUT:
      // No answer to the login request: a time-out, not a wrong password.
      m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
      // Set before the next server is tried, so an answer to the old request that is still on its
      // way is ignored by OnLoginAnswer.
      m_loginTimedOut = true;
      LOGGER_ERROR("E_MSG_LOGIN_RES: no answer within %d ms", static_cast<int>(kLoginTimeoutMs));
      TryNextServer(kLoginTimeoutText);
      return;
    case LOBBY_TIMER_GLOBALSERVICE:
      // The timer ticks each 200 ms, but a fetch starts only when none is running, the back-off
      // time has passed and the service has not answered yet.
      if (m_globalFetchRunning || now < m_globalNextTry || m_globalServiceUrl.empty()) return;
      m_globalFetchRunning = true;
      if (m_globalFetch) m_globalFetch(m_globalServiceUrl);
      return;
    default:
      return;
  }
}

std::string LobbySignIn::GlobalServiceUrl(const CString& domain) {
  // An empty domain gives an empty address, which the callers take as nothing to ask.
  return domain.IsEmpty() ? std::string() : "http://" + WideToAnsi(domain.GetString()) + "/qngolobal/global_service";
}

void LobbySignIn::FollowWebDomain(const CString& domain) {
  // No fetch (the addresses came from LoginAddress.xml, or it answered).
  if (m_globalServiceUrl.empty()) return;
  const std::string url = GlobalServiceUrl(domain);
  if (url.empty() || url == m_globalServiceUrl) return;
  LOGGER_INFO("global service: the site names another web domain; its address is asked from now on");
  m_globalServiceUrl = url;
  // The failures belonged to the old address. Without the reset the new one would wait out their
  // back-off, up to a minute, before its first try.
  m_globalFailures = 0;
  m_globalNextTry = 0;
}

void LobbySignIn::OnGlobalServiceAnswer(bool ok, const std::string& body) {
  m_globalFetchRunning = false;
  if (!ok) {
    // Back off (0.2 s doubling up to a minute) and tell the user once.
    ++m_globalFailures;
    // The count is already raised, so the first failure waits 200 << 1 = 400 ms and the eighth
    // 51200 ms. The ninth would give 102400 and is cut to 60000; limiting the shift to 9 keeps it
    // in range however long the service fails.
    m_globalNextTry = m_clock() + std::min<std::int64_t>(200LL << std::min(m_globalFailures, 9), 60000);
    if (!m_globalNoticeShown) {
      m_globalNoticeShown = true;
      LOGGER_WARN("global service fetch failed; retrying with back-off");
    }
    return;
  }
  m_serviceAnswered = true;
  m_globalFailures = 0;
  // The empty address also tells FollowWebDomain to leave the service alone from now on.
  m_globalServiceUrl.clear();  // answered: asked no more
  LOGGER_DEBUG("MSG_SERVICE_RES return OK.");
  if (body.empty()) return;
  ParseLoginAddressList(CString(platform::FromAnsi(body).c_str()));
  ParseServerAddrList(m_serviceList, CString(platform::FromAnsi(body).c_str()), m_ipclass);
  // The fresh addresses are probed at once instead of waiting for the address timer, which is no
  // longer needed and is stopped below.
  Probe();
  m_timers.StopTimer(LOBBY_TIMER_GLOBALSERVICE);
  m_timers.StopTimer(LOBBY_TIMER_ADDRESSQUERY);
}
