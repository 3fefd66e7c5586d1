/*
 * Dials the servers of a list one at a time and hands what comes back to the owner window. Connect
 * picks an entry and starts a transport; the callbacks of the transport and of the UDP site query
 * end in OnMessage or OnEvent, which wrap the data in an envelope and Post it. m_lock guards the
 * list, the indexes and the transport pointer, and is released before a transport is closed.
 * Session and transport generations travel in each envelope, so the receiver can use IsCurrent to
 * tell late arrivals of a replaced transport.
 */
#include "QnComSession/RvComSession.h"

#include <platform/codepage.h>
#include <platform/window.h>

#include <cwchar>

#include "proto/LeadingInt.h"
#include "uiskin/Logger.h"

namespace {

// Fills header word 0 of envelopes that come without a transport header: events and site query
// answers.
constexpr uint32_t kClientHeaderWord0 = qncom_context_header::kClientTag;

std::atomic<int> g_envelopesAlive{0};

// Generations of the process's sessions: 1, 2, 3... never given twice.
std::atomic<uint64_t> g_lastSessionGeneration{0};

std::wstring HostText(const ServerAddr& addr) { return platform::FromU16(addr.host); }

// Keeps empty parts: "a;b;" gives "a", "b" and "". The result holds at least one part, even for
// empty text, so parts[0] can be read without a check.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (true) {
    const size_t pos = text.find(separator, start);
    parts.push_back(text.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start));
    if (pos == std::wstring::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace

RvComEnvelope::RvComEnvelope() { ++g_envelopesAlive; }
RvComEnvelope::~RvComEnvelope() { --g_envelopesAlive; }
int RvComEnvelopesAlive() { return g_envelopesAlive.load(); }

std::unique_ptr<RvComEnvelope> TakeRvComEnvelope(WPARAM wParam) {
  return platform::TakePayload<RvComEnvelope>(static_cast<std::uintptr_t>(wParam));
}

// Gives host:port:ipclass:state with a closing semicolon, such as "h:8000:1:0;". Because of the
// semicolon, entries can simply be joined into a list that ParseServerAddrList reads back.
CString FormatServerAddr(const ServerAddr& addr) {
  CString text;
  text.Format(L"%s:%hu:%d:%d;", HostText(addr).c_str(), addr.port, static_cast<int>(addr.ipclass),
              static_cast<int>(addr.state));
  return text;
}

CString FormatServerAddrList(const std::vector<ServerAddr>& list) {
  CString text;
  for (const ServerAddr& addr : list) text += FormatServerAddr(addr);
  return text;
}

// Adds to the list and keeps what is already there. Missing fields get defaults: "h:8000" with
// defaultIpclass 2 becomes port 8000, class 2, state 0.
void ParseServerAddrList(std::vector<ServerAddr>& list, const CString& text, int defaultIpclass) {
  for (const std::wstring& item : Split(text.str(), L';')) {
    if (item.empty()) continue;
    const std::vector<std::wstring> parts = Split(item, L':');
    ServerAddr addr;
    addr.host = platform::ToU16(parts[0]);
    addr.port = static_cast<uint16_t>(parts.size() > 1 ? LeadingInt(parts[1]) : 0);
    addr.ipclass = static_cast<uint8_t>(parts.size() > 2 ? LeadingInt(parts[2]) : defaultIpclass);
    addr.state = static_cast<uint8_t>(parts.size() > 3 ? LeadingInt(parts[3]) : 0);
    bool known = false;
    // Host and port alone decide what is a duplicate, so the first entry keeps its class and
    // state. Entries added earlier from the same text count too.
    for (const ServerAddr& have : list) known = known || (have.host == addr.host && have.port == addr.port);
    if (!known) list.push_back(std::move(addr));
  }
}

RvComSession::RvComSession(HWND owner, const CString& name, const std::vector<ServerAddr>& servers, int ipclass)
    : m_owner(owner), m_generation(++g_lastSessionGeneration), m_name(name), m_servers(servers), m_ipclass(ipclass) {}

// Starts with no servers; until SetServers supplies some, Connect has nothing to dial. The query
// is started in the body, when all members are initialised, because its callback uses the session.
// A failed start is just logged.
RvComSession::RvComSession(HWND owner, const CString& name, const CString& queryText1, const CString& queryText2)
    : m_owner(owner),
      m_generation(++g_lastSessionGeneration),
      m_queryText1(queryText1),
      m_queryText2(queryText2),
      m_name(name) {
  m_siteQuery = std::make_unique<rvudp>(&RvComSession::RvUdpCallback, this);
  if (m_siteQuery->query_bysite(m_queryText1.GetString(), m_queryText2.GetString()) < 0) {
    LOGGER_ERROR(L"site query failed to start: %s %s", m_queryText1.GetString(), m_queryText2.GetString());
  }
}

RvComSession::~RvComSession() {
  // Owners close the connection and stop the query first; should one forget,
  // the transport must still never call back into a freed session.
  Close();
  StopSiteQuery();
}

// Returns the number of servers, not whether a dial took place: the count also comes back when a
// dial is still pending, and an empty list gives 0.
int RvComSession::Connect() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_index >= static_cast<int>(m_servers.size()) || m_pending.load()) return static_cast<int>(m_servers.size());
  }
  // The transport releases itself in close(); the session never deletes it.
  qncom* fresh = new qncom(&RvComSession::RvComMessageCallback, &RvComSession::RvComEventCallback, this);
  qncom* old = nullptr;
  std::wstring host;
  uint16_t port = 0;
  int dialled = 0;
  int ipclass = 0;
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    count = static_cast<int>(m_servers.size());
    // The old transport is replaced (and closed below); the new dial is
    // pending until its first event.
    old = m_transport;
    m_transport = fresh;
    // 0 stands for "no transport" in Close and OnEvent, so the generation has to change together
    // with the pointer under the same lock.
    m_transportGeneration = fresh->generation();
    m_pending = true;

    // Class 0 means no preference, and the entry at the index is dialled as it is. Example for
    // class 2, index 2 and entries of classes 1, 2, 1: the walk looks at 2, wraps to 0 and stops
    // at 1 if that entry has not failed.
    if (m_ipclass != 0) {
      // One walk through the list from the index for a usable entry of the
      // session's class; without one, the entry where the walk began.
      const int start = m_index >= count ? 0 : m_index;
      int i = start;
      bool found = false;
      for (int n = 0; n < count; ++n, ++i) {
        if (i >= count) i = 0;
        if (m_servers[i].ipclass == m_ipclass && m_servers[i].state != kServerFailed) {
          found = true;
          break;
        }
      }
      m_index = found ? i : start;
    }
    dialled = m_index;
    host = HostText(m_servers[dialled]);
    port = m_servers[dialled].port;
    m_lastHost = platform::ToAnsi(host);
    m_lastPort = port;
    // Kept apart from m_index, which moves on below; OnEvent needs the position that was really
    // dialled.
    m_dialled = dialled;
    // The index names the next server to dial before the dial starts, so an
    // event that comes back at once already finds the dialled entry.
    m_index = (dialled + 1) % count;
    ipclass = m_ipclass;
  }
  // By now the generation is the new transport's, so events the old one raises while closing
  // cannot alter server states or the pending flag.
  if (old) old->close();

  // Read before the dial, because a Close or another Connect during it can make the transport
  // release itself; the check after connect must not touch it.
  const uint64_t freshGeneration = fresh->generation();
  const std::string ansiHost = platform::ToAnsi(host);
  const int rc = fresh->connect(ansiHost.c_str(), port);
  LOGGER_DEBUG(L"qncom connect:%s index:%d ipclass:%d port:%d", host.c_str(), dialled, ipclass, static_cast<int>(port));
  // A dial that did not start may bring no event, so the pending flag is cleared here or the next
  // Connect would refuse. The generation test leaves the flag of a newer dial alone.
  if (rc < 0) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_transportGeneration == freshGeneration) m_pending = false;
  }
  return count;
}

// Takes the pointer out under the lock, so a second call finds null and does nothing. With
// generation 0, events raised by closing do not mark the server as failed. The index stays, and a
// later Connect goes on from there.
void RvComSession::Close() {
  qncom* transport = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending = false;
    transport = m_transport;
    m_transport = nullptr;
    m_transportGeneration = 0;
  }
  // Outside the lock: close waits for a callback that may be waiting for it.
  if (transport) transport->close();
}

void RvComSession::StopSiteQuery() {
  // The query goes before the flag is cleared; the other way round, a second answer of the old
  // query could pass as a first one.
  m_siteQuery.reset();
  m_answered = false;
}

// The next Connect starts from the first entry. A transport that is already running is left as it
// is.
void RvComSession::SetServers(const std::vector<ServerAddr>& servers) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_servers = servers;
  m_index = 0;
}

bool RvComSession::HasMoreServers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_index < static_cast<int>(m_servers.size());
}

qncom* RvComSession::GetTransport() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_transport;
}

uint64_t RvComSession::GetTransportGeneration() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_transportGeneration;
}

// Site query answers carry transport generation 0, so they match just while the session has no
// transport.
bool RvComSession::IsCurrent(const RvComEnvelope& envelope) const {
  return envelope.sessionGeneration == m_generation && envelope.transportGeneration == GetTransportGeneration();
}

int RvComSession::GetIpclass() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_ipclass;
}

void RvComSession::SetIpclass(int ipclass) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_ipclass = ipclass;
}

int RvComSession::GetIndex() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_index;
}

// Undoes the step forward that Connect makes: with three servers, index 2 gives 1 and index 0
// wraps back to 2. An empty list gives -1.
int RvComSession::GetDialledIndex() const {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_servers.empty()) return -1;
  return m_index == 0 ? static_cast<int>(m_servers.size()) - 1 : m_index - 1;
}

// Returns a copy, so the caller can read it without the lock while dials change the states.
std::vector<ServerAddr> RvComSession::GetServers() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_servers;
}

std::string RvComSession::GetLastHost() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastHost;
}

int RvComSession::GetLastPort() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastPort;
}

void RvComSession::RvComMessageCallback(qncom* transport, void* user, int result, uint32_t type,
                                        records::MsgRecord*& record, void* cookie, const qncom_context_header& header) {
  if (!user) return;
  LOGGER_TRACE("RvComMessageCallback 0x%x, 0x%x", type, GetCurrentThreadId());
  static_cast<RvComSession*>(user)->OnMessage(result, type, record, cookie, header.word0(), header.word1(),
                                              transport ? transport->generation() : 0);
}

void RvComSession::RvComEventCallback(qncom* transport, void* user, uint32_t event, uint32_t, uint32_t) {
  if (!user) return;
  static_cast<RvComSession*>(user)->OnEvent(transport ? transport->generation() : 0, event);
}

void RvComSession::RvUdpCallback(rvudp*, void* user, uint32_t type, records::MsgRecord* record, const sockaddr*) {
  if (!user) return;
  auto* session = static_cast<RvComSession*>(user);
  // Only the first answer of a query reaches the owner.
  if (session->m_answered.exchange(true)) return;
  // The query has no cookie or transport of its own: the session pointer serves as cookie, and
  // generation 0 says that no transport was involved.
  session->OnMessage(0, type, record, session, kClientHeaderWord0, 0);
}

void RvComSession::OnMessage(int result, uint32_t type, const records::MsgRecord* record, void* cookie,
                             uint32_t header0, uint32_t header1, uint64_t transportGeneration) {
  auto envelope = std::make_unique<RvComEnvelope>();
  envelope->sessionGeneration = m_generation;
  envelope->transportGeneration = transportGeneration;
  envelope->result = result;
  envelope->type = type;
  // The window handles the envelope after this callback has returned, so it gets its own copy of
  // the record.
  envelope->record = records::CopyRecord(type, record);
  envelope->cookie = cookie;
  envelope->header0 = header0;
  envelope->header1 = header1;
  Post(std::move(envelope));
}

// The state is updated before the event is posted, so an owner that calls Connect on receiving it
// finds the pending flag cleared. Events of replaced transports are posted as well and are left
// for IsCurrent to sort out.
void RvComSession::OnEvent(uint64_t transportGeneration, uint32_t event) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the first event of the current dial marks the dialled entry; an
    // event of a transport that was replaced changes nothing.
    if (transportGeneration != 0 && transportGeneration == m_transportGeneration) {
      // The pending flag is what makes an event the first one: a close then marks the entry
      // failed, while a close after a successful start leaves it usable. The range is checked
      // because SetServers may have shortened the list since the dial.
      if (m_pending.load() && m_dialled >= 0 && m_dialled < static_cast<int>(m_servers.size())) {
        m_servers[m_dialled].state = event == RVCOM_EVT_CLOSE ? kServerFailed : kServerUsable;
      }
      m_pending = false;
    }
  }
  LOGGER_TRACE("RvComEventCallback 0x%x, generation %llu, 0x%x", event,
               static_cast<unsigned long long>(transportGeneration), GetCurrentThreadId());
  auto envelope = std::make_unique<RvComEnvelope>();
  envelope->type = event;
  envelope->event = true;
  envelope->sessionGeneration = m_generation;
  envelope->transportGeneration = transportGeneration;
  envelope->header0 = kClientHeaderWord0;
  envelope->header1 = 0;
  Post(std::move(envelope));
}

void RvComSession::Post(std::unique_ptr<RvComEnvelope> envelope) {
  // Each type has its own window message, offset from WM_RVCOM_MSG. It is worked out before the
  // envelope is moved away.
  const UINT message = WM_RVCOM_MSG + envelope->type;
  // A message that cannot be delivered (the owner is gone) frees the
  // envelope and its record by itself.
  platform::PostMessageOwnedW(m_owner, message, std::move(envelope), reinterpret_cast<LPARAM>(this));
}
