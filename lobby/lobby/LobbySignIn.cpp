#include "lobby/LobbySignIn.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <platform/codepage.h>
#include <platform/unicode.h>

#include "core/AppConfig.h"
#include "lobby/LobbySettings.h"
#include "lobby/LoginStart.h"
#include "login/HardDrive.h"
#include "proto/ResultCode.h"
#include "proto/UserRecordFill.h"
#include "startup/PartnerReport.h"
#include "uiskin/Logger.h"
#include "util/TextUtil.h"

// ---- the default frame hooks ------------------------------------------------------

namespace {

void NoteOnce(const char* what) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  if (said.insert(what).second) LOGGER_INFO("lobby: no main-frame handler for %s yet; ignored", what);
}

std::u16string U16(const CString& text) {
  const std::wstring w(text.GetString());
  return platform::ToU16(w);
}

CString FromU16(const std::u16string& text) { return CString(platform::FromU16(text).c_str()); }

std::string HexLower(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void AppValue(const wchar_t* key, const CString& value) {
  if (g_pAppConfig) g_pAppConfig->SetValue(key, value);
}

}  // namespace

void ILobbyFrameHooks::FillRoomTree(const RoomTreeNode&) { NoteOnce("FillRoomTree"); }
void ILobbyFrameHooks::ClearRoomTree() { NoteOnce("ClearRoomTree"); }
void ILobbyFrameHooks::OnRoomAddressAnswer(std::unique_ptr<RvComEnvelope>) { NoteOnce("the room address answer"); }
void ILobbyFrameHooks::OnGameInfoAnswer(std::unique_ptr<RvComEnvelope>) { NoteOnce("the game information answer"); }
void ILobbyFrameHooks::OnSignInCompleted(const TUserData&) { NoteOnce("OnSignInCompleted"); }
void ILobbyFrameHooks::ShowHallHome(const CString&) { NoteOnce("ShowHallHome"); }
void ILobbyFrameHooks::OnOwnUserChanged(const TUserData&) { NoteOnce("OnOwnUserChanged"); }
void ILobbyFrameHooks::CloseAllFrames() { NoteOnce("CloseAllFrames"); }
void ILobbyFrameHooks::OnSignedOut() { NoteOnce("OnSignedOut"); }
void ILobbyFrameHooks::EnterRoomByLink(const CString&) { NoteOnce("EnterRoomByLink"); }

ILobbyFrameHooks& DefaultLobbyFrameHooks() {
  static ILobbyFrameHooks hooks;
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
  // The disk serial is read once, off this thread; the negotiation waits
  // for it only briefly.
  m_serial->Start();
}

LobbySignIn::~LobbySignIn() { StopLobbySession(); }

void LobbySignIn::SetFrameHooks(ILobbyFrameHooks* hooks) { m_hooks = hooks ? hooks : &DefaultLobbyFrameHooks(); }

// ---- addresses -----------------------------------------------------------------------

void LobbySignIn::ParseLoginAddressList(const CString& text) { ParseServerAddrList(m_loginList, text, m_ipclass); }

void LobbySignIn::StartAddressPhase(const CString& fileText, const CString& registryText, const CString& siteQuery1,
                                    const CString& siteQuery2, const std::string& globalServiceUrl) {
  m_startTick = m_clock();
  if (!fileText.IsEmpty()) {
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
  if (m_loginList.empty()) ParseLoginAddressList(kBuiltInLoginAddresses);
}

int LobbySignIn::SwitchNetworkClass() {
  if (m_ipclass == 1)
    m_ipclass = 2;
  else if (m_ipclass == 2)
    m_ipclass = 1;
  if (m_login) {
    m_login->SetIpclass(m_ipclass);
    m_reconnectSuppressed = false;
    m_timers.StartTimer(LOBBY_TIMER_RECONNECT, 200);
  }
  return m_ipclass;
}

bool LobbySignIn::IsProbe(const RvComSession* session) const {
  if (!session) return false;
  return std::any_of(m_probes.begin(), m_probes.end(), [&](const auto& p) { return p.get() == session; });
}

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
    return a.host == b.host && a.port == b.port && a.ipclass == b.ipclass && a.state == b.state;
  });
  if (!known) m_answered.push_back(a);
}

// ---- signing in ------------------------------------------------------------------------

void LobbySignIn::Connect(const CString& name) {
  m_leaving = false;
  m_attemptRunning = true;
  m_dialsThisAttempt = 1;
  m_loginTimedOut = false;
  m_signedIn = false;
  if (m_ipclass == 0 && !m_loginList.empty()) m_ipclass = m_loginList.front().ipclass ? m_loginList.front().ipclass : 1;
  if (m_login) {
    m_login->Close();
    m_login->SetName(name);
  } else {
    m_login = std::make_unique<RvComSession>(m_owner, name, m_loginList, m_ipclass);
  }
  LOGGER_DEBUG(L"Login time service ipinfo = %s", FormatServerAddrList(m_loginList).GetString());
  m_login->Connect();
}

void LobbySignIn::Login(const CString& account, const CString& password) {
  m_account = account;
  m_passwordDigest = PasswordDigest(password);
  AppValue(L"PassBlank", password);
  AppValue(L"Password", m_passwordDigest);
  m_user.password = m_passwordDigest;
  Connect(account);
}

void LobbySignIn::LoginAsGuest() {
  m_account = L"!";
  m_passwordDigest.Empty();
  m_user.token.Empty();
  Connect(L"!");
}

void LobbySignIn::ConnectWithoutAccount() {
  m_account.Empty();
  m_user.text1.Empty();
  Connect(CString());
  m_attemptRunning = false;  // nothing to end: no sign-in was asked for
}

void LobbySignIn::EndAttempt(const CString& text, bool loginBox) {
  m_attemptRunning = false;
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
  m_reconnectSuppressed = true;
  if (m_login) m_login->Close();
  EndAttempt(textWhenNone, true);
}

void LobbySignIn::StopLobbySession() {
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
  if (!m_view.AskYesNo(kChangeAccountQuestion)) return false;
  m_hooks->CloseAllFrames();
  StopLobbySession();
  m_view.ShowDialog();
  m_hooks->OnSignedOut();
  m_timers.StopTimer(LOBBY_TIMER_REGPROMPT);
  return true;
}

int LobbySignIn::SendLoginRequest(std::uint32_t type, const records::MsgRecord* record, void* cookie) {
  qncom* transport = m_login ? m_login->GetTransport() : nullptr;
  if (!transport) return QNCOM_E_STATE;
  return transport->send(type, record, cookie);
}

bool LobbySignIn::IsLoginConnected() const { return m_login && m_login->GetTransport(); }

CString LobbySignIn::GetSessionKeyText() const { return CString(platform::FromAnsi(HexLower(m_sessionKey)).c_str()); }

// ---- dispatch -------------------------------------------------------------------------

void LobbySignIn::OnServerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<RvComEnvelope> e = TakeRvComEnvelope(wParam);
  RvComSession* session = RvComSessionOf(lParam);
  if (!e) return;
  const std::uint32_t type = message - WM_RVCOM_MSG;
  const bool known = IsLogin(session) || IsProbe(session) || session == m_siteQuery.get();
  // Envelopes of a session that is gone (or was replaced) change nothing.
  if (!known || !session->IsCurrent(*e)) return;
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
      return m_hooks->OnRoomAddressAnswer(std::move(e));
    case E_MSG_KTV_QUERY_GAMEINFO_RES:
      return m_hooks->OnGameInfoAnswer(std::move(e));
    case E_MSG_CHGPWD_RES:
      if (e->result < 0) Report("E_MSG_CHGPWD_RES", e->result, false);
      return;
    case E_MSG_CHGINFO_RES:
      if (e->result < 0) Report("E_MSG_CHGINFO_RES", e->result, false);
      return;
    default:
      return;  // 32, 296 and the types of later features: released
  }
}

CString LobbySignIn::FailureText(std::int32_t code) const {
  const wchar_t* text = GetResultCodeText(code);
  if (text && *text) return text;
  CString out;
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
  if (!session || session->GetServers().empty()) return;
  if (session->GetName().IsEmpty()) {
    // A probing session: its address answered.
    AddAnswered(*session);
    return;
  }
  MSG_NEGOTIATE_REQ req;
  req.name = U16(session->GetName());
  req.mac = U16(qncom_getmac() ? CString(qncom_getmac()) : CString());
  req.ipclass = static_cast<std::uint8_t>(m_ipclass);
  const CString siteId = g_pAppConfig ? g_pAppConfig->m_strSiteId : CString();
  const wchar_t first = session->GetName()[0];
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
  const std::wstring serial = m_serial->Get(200);
  req.params.push_back({u"harddrv", platform::ToU16(serial)});
  LOGGER_DEBUG(L"send MSG_NEGOTIATE_REQ,ipclass=%d,userid=%s", m_ipclass, session->GetName().GetString());
  if (qncom* t = session->GetTransport()) t->send(E_MSG_NEGOTIATE_REQ, &req, nullptr);
}

void LobbySignIn::OnConnectEvent(RvComSession* session, const RvComEnvelope&) {
  const CString& name = session->GetName();
  if ((name.IsEmpty() || name[0] == L'#') && !m_classAdopted) {
    m_classAdopted = true;
    m_ipclass = session->GetIpclass();
  }
}

void LobbySignIn::OnCloseEvent(RvComSession* session, const RvComEnvelope&) {
  LOGGER_DEBUG(L"RVCOM_EVT_CLOSE,userid=%s", session->GetName().GetString());
  if (!IsLogin(session)) return;
  m_timers.StopTimer(LOBBY_TIMER_RECONNECT);
  if (m_attemptRunning && !m_signedIn && !m_leaving) {
    // The connection ended (or never stood) during a sign-in attempt: the
    // next server, else the attempt ends with the dialog usable.
    m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
    TryNextServer(kServiceDownText);
    return;
  }
  if (!m_reconnectSuppressed && !session->GetName().IsEmpty()) {
    LOGGER_DEBUG("qncom close connect: index:%d", session->GetDialledIndex());
    m_timers.StartTimer(LOBBY_TIMER_RECONNECT, 5000);
  }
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
      if (server.serverid == 11) ParseLoginAddressList(FromU16(server.servaddr));
      if (server.serverid == 1 && g_pAppConfig) g_pAppConfig->SetDomain(FromU16(server.servaddr));
    }
  }
  if (r->addrs.empty()) return;
  const int cls = r->addrs.front().ipclass;
  m_ipclass = (cls == 0 || cls == 3) ? 1 : cls;
  if (m_login) m_login->SetIpclass(m_ipclass);
}

void LobbySignIn::OnNegotiateAnswer(RvComSession* session, const RvComEnvelope& e) {
  const auto* r = e.Record<MSG_NEGOTIATE_RES>();
  if (!r) return;
  if (IsProbe(session)) {
    AddAnswered(*session);
    session->Close();
    return;
  }
  if (!r->negotiate.empty() && m_firstNegotiation) {
    m_firstNegotiation = false;
    if (m_ipclass == 0) {
      const int cls = r->negotiate.front().ipclass;
      m_ipclass = (cls == 0 || cls == 3) ? 1 : cls;
    }
    if (m_login) m_login->SetIpclass(m_ipclass);
  }
  if (r->result < 0) {
    LOGGER_ERROR("E_MSG_NEGOTIATE_RES Failed,errorcode=0x%x", static_cast<unsigned>(r->result));
    switch (r->result) {
      case lobby_result::kNoRight:
      case lobby_result::kAddressBanned:
      case lobby_result::kAccountBanned:
      case lobby_result::kNoPermission:
        m_reconnectSuppressed = true;
        m_attemptRunning = false;
        m_view.ShowDialog();
        m_view.EnableLoginControls(true);
        m_view.ShowRefusal(r->result);
        return;
      case lobby_result::kVersionTooOld:
        EndAttempt(FailureText(r->result), true);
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
    if (p.name == u"randstr" && IsGuestLogin()) {
      AppValue(L"PassBlank", value);
      m_passwordDigest = PasswordDigest(value);
      AppValue(L"Password", m_passwordDigest);
      continue;
    }
    const std::wstring name = platform::FromU16(p.name);
    m_settings.SetValue(name, std::wstring(value.GetString()));
    if (g_pAppConfig) g_pAppConfig->SetValue(name.c_str(), value);
    if (p.name == u"userdata") m_user.userData = value;
  }
  if (!m_login || !m_login->GetTransport()) return;
  // Digest over key (16) + token (16) + the password's MD5 text (32).
  std::string buffer(64, '\0');
  std::copy_n(m_key.begin(), std::min<size_t>(16, m_key.size()), buffer.begin());
  std::copy_n(m_token.begin(), std::min<size_t>(16, m_token.size()), buffer.begin() + 16);
  const std::string digestText = WideToAnsi(std::wstring(m_passwordDigest.GetString()));
  std::copy_n(digestText.begin(), std::min<size_t>(32, digestText.size()), buffer.begin() + 32);
  MSG_LOGIN_REQ login;
  login.digest = platform::ToU16(platform::FromAnsi(Md5Hex(buffer)));
  if (!m_settings.agentName.IsEmpty()) login.agents.push_back(IE_STRING{U16(m_settings.agentName)});
  m_loginTimedOut = false;
  const int rc = m_login->GetTransport()->send(E_MSG_LOGIN_REQ, &login, nullptr);
  LOGGER_DEBUG("msg_login_req: %d", rc);  // the digest itself is never logged
  m_timers.StartTimer(LOBBY_TIMER_LOGINTIMEOUT, kLoginTimeoutMs);
  m_signedIn = false;
}

void LobbySignIn::OnLoginAnswer(const RvComEnvelope& e) {
  const auto* r = e.Record<MSG_LOGIN_RES>();
  if (!r || m_loginTimedOut) return;
  m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
  if (r->result < 0) {
    LOGGER_ERROR("E_MSG_LOGIN_RES failed,errorcode=0x%x", static_cast<unsigned>(r->result));
    if (r->result == lobby_result::kSystemTimeout) {
      // The server's own time-out: the next server, not a wrong password.
      TryNextServer(kLoginTimeoutText);
      return;
    }
    m_reconnectSuppressed = true;
    if (r->result == lobby_result::kWrongPassword) m_view.ClearPassword();
    EndAttempt(FailureText(r->result), true);
    return;
  }
  m_attemptRunning = false;
  if (!r->users.empty()) {
    const IE_USERINFO& u = r->users.front();
    // Id, nickname, place, birth date, levels and the avatar correction.
    FillUserFromLoginInfo(m_user, u);
    if (m_login && m_login->GetName().CompareNoCase(L"!") == 0) m_login->SetName(m_user.idText);
    SetAppString(m_user.idText, 10000);
    m_sessionKey = u.sessionKey;
    AppValue(L"SessionID", GetSessionKeyText());
    if (m_user.roomLevelIndex == 0 && g_pAppConfig) g_pAppConfig->m_bGuest = true;
    if (m_firstLoginAnswer) {
      m_firstLoginAnswer = false;
      if (m_user.roomLevelIndex == 0)
        m_timers.StartTimer(LOBBY_TIMER_REGPROMPT, 180000);
      else
        m_timers.StopTimer(LOBBY_TIMER_REGPROMPT);
    }
    m_hooks->OnOwnUserChanged(m_user);
  }
  m_view.RememberAccount(m_user);
  if (!r->values.empty()) {
    SendLoginRequest(E_MSG_HEART_BEAT_REQ, nullptr);
    m_heartbeatTick = m_clock();
    m_heartbeatInterval = IntervalOrDefault(std::int64_t{r->values.front()} * 1000, kDefaultHeartbeatMs);
    m_timers.StartTimer(LOBBY_TIMER_HEARTBEAT, 5000);
  }
  if (IsLoginConnected()) {
    MSG_KTV_QUERYSPEC_REQ spec;
    spec.userId = m_user.userId;
    SendLoginRequest(E_MSG_KTV_QUERYSPEC_REQ, &spec);
    m_hooks->ClearRoomTree();
    MSG_ROOM_LISTEX_REQ list;
    SendLoginRequest(E_MSG_ROOM_LISTEX_REQ, &list);
  }
}

void LobbySignIn::HandOverPartnerValues() {
  // The registry half is quick and local; the report goes out on a thread of
  // its own, never on this one.
  const PartnerReportIo io = DefaultPartnerReportIo();
  const CString url = PreparePartnerReport(io);
  if (url.IsEmpty()) return;
  auto task = std::make_unique<PartnerReportTask>(url, io, nullptr, 0);
  if (task->Start()) task.release();  // the thread owns it now
}

void LobbySignIn::OnRoomList(const RvComEnvelope& e) {
  HandOverPartnerValues();
  const auto* r = e.Record<MSG_ROOM_LISTEX_RES>();
  if (!r) return;
  if (r->result < 0) return Report("E_MSG_ROOM_LISTEX_RES", r->result, false);
  if (r->nodes.empty()) return;
  m_hooks->FillRoomTree(r->nodes.front());
  CompleteSignIn();
  m_roomListReceived = true;
}

void LobbySignIn::CompleteSignIn() {
  if (m_signedIn) return;
  m_loginCount = CountLogin(m_userFolder(m_user.idText));
  m_signedIn = true;
  ++m_signInCount;
  if (!m_roomListReceived) m_hooks->ShowHallHome(GetSessionKeyText());
  m_user.mediaSend = m_settings.mediaSend;
  m_user.mediaRecv = m_settings.mediaRecv;
  m_view.HideDialog();
  m_hooks->OnSignInCompleted(m_user);
  SendLoginRequest(E_MSG_CONTACT_ADDLIST_REQ, nullptr);
  m_settings.manualMic = 2;
  if (m_user.roomLevelIndex >= 22) {
    m_settings.manualMic = m_user.manualPrivateMic = ReadManualMic(m_userFolder(m_user.idText) + L"/room.dat");
  }
  const bool registeredNow = g_pAppConfig && g_pAppConfig->m_bRegisteredThisRun;
  if ((m_user.roomLevelIndex == 0 || registeredNow) && !m_reconnected) m_timers.StartTimer(LOBBY_TIMER_AUTOROOM, 1000);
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
      if (elapsed > interval && elapsed < 2 * interval && IsLoginConnected()) {
        if (SendLoginRequest(E_MSG_HEART_BEAT_REQ, nullptr) < 0) m_heartbeatTick = now - 2 * interval;
      }
      if (elapsed >= 3 * interval && elapsed < 4 * interval && m_login) {
        // Silence: the server is gone without a close. Dial again.
        m_login->Close();
        m_signedIn = false;
        m_reconnected = true;
        m_login->Connect();
        m_heartbeatTick = now;
      }
      if (elapsed >= 4 * interval) m_heartbeatTick = now + 5000 - interval;
      return;
    }
    case LOBBY_TIMER_RECONNECT:
      m_timers.StopTimer(LOBBY_TIMER_RECONNECT);
      if (!m_login || m_leaving) return;
      m_signedIn = false;
      m_login->Connect();
      m_reconnected = true;
      return;
    case LOBBY_TIMER_ADDRESSQUERY:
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
      query.Format(L"roomid=%s&roompwd=0&visable=1&", pieces[static_cast<size_t>(now) % pieces.size()].c_str());
      m_hooks->EnterRoomByLink(query);
      return;
    }
    case LOBBY_TIMER_LOGINTIMEOUT:
      // No answer to the login request: a time-out, not a wrong password.
      m_timers.StopTimer(LOBBY_TIMER_LOGINTIMEOUT);
      m_loginTimedOut = true;
      LOGGER_ERROR("E_MSG_LOGIN_RES: no answer within %d ms", static_cast<int>(kLoginTimeoutMs));
      TryNextServer(kLoginTimeoutText);
      return;
    case LOBBY_TIMER_GLOBALSERVICE:
      if (m_globalFetchRunning || now < m_globalNextTry || m_globalServiceUrl.empty()) return;
      m_globalFetchRunning = true;
      if (m_globalFetch) m_globalFetch(m_globalServiceUrl);
      return;
    default:
      return;
  }
}

void LobbySignIn::OnGlobalServiceAnswer(bool ok, const std::string& body) {
  m_globalFetchRunning = false;
  if (!ok) {
    // Back off (0.2 s doubling up to a minute) and tell the user once.
    ++m_globalFailures;
    m_globalNextTry = m_clock() + std::min<std::int64_t>(200LL << std::min(m_globalFailures, 9), 60000);
    if (!m_globalNoticeShown) {
      m_globalNoticeShown = true;
      LOGGER_WARN("global service fetch failed; retrying with back-off");
    }
    return;
  }
  m_serviceAnswered = true;
  m_globalFailures = 0;
  LOGGER_DEBUG("MSG_SERVICE_RES return OK.");
  if (body.empty()) return;
  ParseLoginAddressList(CString(platform::FromAnsi(body).c_str()));
  Probe();
  m_timers.StopTimer(LOBBY_TIMER_GLOBALSERVICE);
  m_timers.StopTimer(LOBBY_TIMER_ADDRESSQUERY);
}
