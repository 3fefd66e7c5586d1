#include "Net.h"

#include "Log.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace svc {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
std::uint64_t g_nextConnectionId = 1;
constexpr std::size_t kReadChunk = 16 * 1024;
}  // namespace

Frame encodeFrame(std::uint32_t type, std::int32_t result, std::uint64_t cookie, const qncom_context_header& context,
                  const records::MsgRecord* record) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  records::FrameHead head;
  head.type = type;
  head.result = result;
  head.cookie = cookie;
  head.context = context;
  const records::WireStatus status = records::EncodeFrame(head, record, *bytes);
  if (!status) {
    logError("cannot encode ", records::MsgTypeName(type), ": ", status.message);
    return nullptr;
  }
  return bytes;
}

ConnectionSlot::ConnectionSlot(std::shared_ptr<ConnectionLimits> limits, std::shared_ptr<CountedConnection> entry)
    : m_limits(std::move(limits)), m_entry(std::move(entry)) {}

ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : m_limits(std::move(other.m_limits)), m_entry(std::move(other.m_entry)) {
  other.m_limits.reset();
  other.m_entry.reset();
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    release();
    m_limits = std::move(other.m_limits);
    m_entry = std::move(other.m_entry);
    other.m_limits.reset();
    other.m_entry.reset();
  }
  return *this;
}

void ConnectionSlot::release() {
  if (m_limits && m_entry) m_limits->release(*m_entry);
  m_limits.reset();
  m_entry.reset();
}

bool ConnectionSlot::handshaken(Holder holder, std::string* refusal, std::int64_t account) {
  return !m_limits || !m_entry || m_limits->handshaken(*m_entry, holder, refusal, account);
}

void ConnectionSlot::onDropped(std::function<void()> drop) {
  if (m_entry) m_entry->drop = std::move(drop);
}

bool ConnectionLimits::acquire(const std::string& peer, Pool pool, ConnectionSlot& slot, std::string& refusal) {
  const std::string address = addressGroup(peer, m_prefixes);
  const auto fromAddress = m_perAddress.find(address);
  if (fromAddress != m_perAddress.end() && fromAddress->second >= m_maxPerAddress) {
    refusal = std::to_string(fromAddress->second) + " connections open from " + address +
              " (max_connections_per_address " + std::to_string(m_maxPerAddress) + ")";
    return false;
  }
  // The web pages' connections stay within their share: past it one of
  // theirs that has not brought its request whole makes room, or the new
  // one is refused.
  while (pool == Pool::Web && m_webTotal >= m_maxWeb) {
    if (dropOnePending(/*webOnly=*/true)) continue;
    refusal =
        std::to_string(m_webTotal) + " web connections open (max_web_connections " + std::to_string(m_maxWeb) + ")";
    return false;
  }
  // The share kept for sign-in is for the login port, and only for
  // connections that have signed in: until then a connection waits outside
  // it, among the ones that may be dropped.
  const std::size_t shared = m_maxTotal - m_loginReserved;
  std::size_t limit = pool == Pool::Login ? m_maxTotal : shared;
  // While sign-ins hold all they may, the web pages keep a few places of
  // the share kept for sign-in (signed-in connections never take them), so
  // that the hall page loads beside a full lobby.
  if (pool == Pool::Web && m_webTotal < m_shares.keptForWeb)
    limit = std::max(limit, m_maxTotal - std::min(m_maxTotal, m_shares.keptUnsigned));
  while (m_total >= limit || m_pending.size() >= shared) {
    if (dropOnePending()) continue;
    if (m_total >= m_maxTotal)
      refusal = std::to_string(m_total) + " connections open (max_connections " + std::to_string(m_maxTotal) + ")";
    else
      refusal = std::to_string(m_total) + " connections open (max_connections " + std::to_string(m_maxTotal) +
                ", the last " + std::to_string(m_loginReserved) + " kept for sign-in)";
    return false;
  }
  auto entry = std::make_shared<CountedConnection>();
  entry->address = address;
  entry->wide = addressGroup(peer, m_shares.wide);
  entry->order = m_nextOrder++;
  entry->login = pool == Pool::Login;
  ++m_perAddress[address];
  ++m_pendingPerAddress[address];
  m_pending.emplace(entry->order, entry);
  ++m_total;
  if (pool == Pool::Web) {
    entry->web = true;
    ++m_webTotal;
  }
  slot = ConnectionSlot(shared_from_this(), std::move(entry));
  return true;
}

namespace {
void decrement(std::map<std::string, std::size_t>& counts, const std::string& address) {
  const auto it = counts.find(address);
  if (it != counts.end() && --it->second == 0) counts.erase(it);
}
std::size_t countOf(const std::map<std::string, std::size_t>& counts, const std::string& key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}
// Of a part kept for quiet networks, what one wide network may hold: the
// part shared alike among the wide networks holding places now (the
// asker's among them), at least one. However many wide networks take it,
// each of their networks takes little, and a wide network that comes later
// finds a place as long as the part is not taken whole.
std::size_t keptShareOfWide(std::size_t kept, const std::map<std::string, std::size_t>& holding,
                            const std::string& wide) {
  const std::size_t wides = holding.size() + (holding.count(wide) != 0 ? 0 : 1);
  return std::max<std::size_t>(1, kept / wides);
}
}  // namespace

bool ConnectionLimits::admitGuest(CountedConnection& entry, std::string* refusal) {
  // A guest costs nothing to make: guests hold their own share, so that
  // what they hold never takes a member's sign-in or room. Its last quarter
  // is kept for networks that hold no guest yet in wide networks that hold
  // little (an eighth of their bound), and a wide network takes its like
  // share of it at most: neither a few networks filling their parts nor
  // many networks taking one each, of a few wide networks or of many, can
  // shut out every guest from elsewhere.
  const std::size_t ofNetwork = countOf(m_guestsPerAddress, entry.address);
  const std::size_t keptForNew = m_guests.total == SIZE_MAX ? 0 : m_guests.total / 4;
  const std::size_t ofWide = countOf(m_guestsPerWide, entry.wide);
  const std::size_t keptOfWide = countOf(m_keptGuestsPerWide, entry.wide);
  const std::size_t keptShare = keptShareOfWide(keptForNew, m_guestsPerWide, entry.wide);
  const std::size_t quietWide =
      m_shares.guestsPerWide == SIZE_MAX ? SIZE_MAX : std::max<std::size_t>(2, m_shares.guestsPerWide / 8);
  const bool inKept = m_guestTotal >= m_guests.total - keptForNew;
  const std::size_t signedIn = m_guestTotal + m_memberTotal;
  const std::size_t open = signedInPlaces();
  const std::size_t forStanding = keptForStandingFree();
  // The last quarter of a wide network's part is kept for its networks
  // holding no guest: a holder of many of its networks leaves the others some.
  const std::size_t wideKept = m_shares.guestsPerWide == SIZE_MAX ? 0 : m_shares.guestsPerWide / 4;
  const std::string keptText = std::to_string(m_guestTotal) + " connections held by guests, the last " +
                               std::to_string(keptForNew) + " of max_guest_connections " +
                               std::to_string(m_guests.total);
  std::string why;
  if (signedIn >= open)
    why = std::to_string(signedIn) + " signed-in connections, the last " + std::to_string(m_shares.keptUnsigned) +
          " of max_connections " + std::to_string(m_maxTotal) + " kept for connections not signed in";
  else if (signedIn + forStanding >= open)
    why = std::to_string(signedIn) + " signed-in connections, " + std::to_string(forStanding) +
          " places kept for members of standing";
  else if (m_guestTotal >= m_guests.total)
    why = std::to_string(m_guestTotal) + " connections held by guests (max_guest_connections " +
          std::to_string(m_guests.total) + ")";
  else if (ofNetwork >= m_guests.perAddress)
    why = std::to_string(ofNetwork) + " connections held by guests from " + entry.address +
          " (max_guest_connections_per_address " + std::to_string(m_guests.perAddress) + ")";
  else if (ofWide >= m_shares.guestsPerWide)
    why = std::to_string(ofWide) + " connections held by guests from " + entry.wide +
          " (max_guest_connections_per_wide_network " + std::to_string(m_shares.guestsPerWide) + ")";
  else if (ofNetwork > 0 && wideKept > 0 && ofWide >= m_shares.guestsPerWide - wideKept)
    why = std::to_string(ofWide) + " connections held by guests from " + entry.wide + ", the last " +
          std::to_string(wideKept) + " of max_guest_connections_per_wide_network kept for its networks holding none";
  else if (inKept && ofNetwork > 0)
    why = keptText + " kept for networks holding none";
  else if (inKept && ofWide >= quietWide)
    why = keptText + " kept for wide networks holding fewer than " + std::to_string(quietWide) + " (" + entry.wide +
          " holds " + std::to_string(ofWide) + ")";
  else if (inKept && keptOfWide >= keptShare)
    why = keptText + " kept for networks holding none, " + std::to_string(keptShare) + " of them a wide network (" +
          entry.wide + " holds " + std::to_string(keptOfWide) + ")";
  if (!why.empty()) {
    if (refusal) *refusal = why;
    return false;
  }
  ++m_guestTotal;
  ++m_guestsPerAddress[entry.address];
  ++m_guestsPerWide[entry.wide];
  entry.guest = true;
  if (inKept) {
    entry.keptGuest = true;
    ++m_keptGuestsPerWide[entry.wide];
  }
  return true;
}

void ConnectionLimits::leaveGuests(CountedConnection& entry) {
  if (!entry.guest) return;
  --m_guestTotal;
  decrement(m_guestsPerAddress, entry.address);
  decrement(m_guestsPerWide, entry.wide);
  if (entry.keptGuest) decrement(m_keptGuestsPerWide, entry.wide);
  entry.keptGuest = false;
  entry.guest = false;
}

std::size_t ConnectionLimits::signedInPlaces() const {
  return m_maxTotal - std::min(m_maxTotal, m_shares.keptUnsigned + m_shares.keptForWeb);
}

std::size_t ConnectionLimits::keptForGuestsFree() const {
  // A place kept for guests that the guests' share could not take is kept
  // for nobody.
  if (m_guests.total == 0) return 0;
  return std::min(m_shares.keptForGuests, m_guests.total - std::min(m_guests.total, m_guestTotal));
}

std::size_t ConnectionLimits::keptForStandingFree() const {
  const std::size_t standing = m_memberTotal - std::min(m_memberTotal, m_newAccountTotal);
  return m_shares.keptForStanding - std::min(m_shares.keptForStanding, standing);
}

std::string ConnectionLimits::memberRefusal(const CountedConnection& entry, std::int64_t account, bool newAccount,
                                            bool& kept) {
  // A cap refuses the entry past it and ends nothing: dropping a connection
  // in use would only have its client come back and drop the next.
  kept = false;
  const auto held = m_accounts.find(account);
  const std::size_t ofAccount = held == m_accounts.end() ? 0 : held->second.size();
  if (ofAccount >= m_accountCap)
    return "the account holds " + std::to_string(ofAccount) +
           " connections (4 x max_sessions_per_account, its lobbies and rooms)";
  // Of the places signed-in connections may take, members leave a few free
  // for guests beside the guests there are.
  const std::size_t signedIn = m_memberTotal + m_guestTotal;
  const std::size_t open = signedInPlaces();
  const std::size_t forGuests = keptForGuestsFree();
  if (signedIn >= open)
    return std::to_string(signedIn) + " signed-in connections, the last " + std::to_string(m_shares.keptUnsigned) +
           " of max_connections " + std::to_string(m_maxTotal) + " kept for connections not signed in";
  if (signedIn + forGuests >= open)
    return std::to_string(m_memberTotal) + " connections held by members, " + std::to_string(forGuests) +
           " places kept for guests and " + std::to_string(m_shares.keptUnsigned) +
           " for connections not signed in (max_connections " + std::to_string(m_maxTotal) + ")";
  const std::size_t ofWide = countOf(m_membersPerWide, entry.wide);
  if (ofWide >= m_shares.membersPerWide)
    return std::to_string(ofWide) + " connections held by members from " + entry.wide +
           " (max_connections_per_wide_network " + std::to_string(m_shares.membersPerWide) + ")";
  // The last quarter of a wide network's part is kept for its networks
  // holding few: a holder of many of its networks leaves the others some.
  const std::size_t ofNetwork = countOf(m_membersPerAddress, entry.address);
  const std::size_t wideKept = m_shares.membersPerWide == SIZE_MAX ? 0 : m_shares.membersPerWide / 4;
  if (wideKept > 0 && ofWide >= m_shares.membersPerWide - wideKept && ofNetwork >= m_shares.quietMembers)
    return std::to_string(ofWide) + " connections held by members from " + entry.wide + ", the last " +
           std::to_string(wideKept) + " of max_connections_per_wide_network kept for its networks holding fewer than " +
           std::to_string(m_shares.quietMembers) + " (" + entry.address + " holds " + std::to_string(ofNetwork) + ")";
  // Accounts made lately cost nothing: with the guests they leave the
  // places kept for members of standing, and they leave the guests' share
  // that guests do not hold, however many networks they come from.
  if (newAccount) {
    const std::size_t guestsFree =
        m_guests.total == SIZE_MAX ? forGuests : m_guests.total - std::min(m_guests.total, m_guestTotal);
    const std::size_t forStanding = keptForStandingFree();
    if (signedIn + guestsFree + forStanding >= open)
      return std::to_string(signedIn) + " signed-in connections (" + std::to_string(m_newAccountTotal) +
             " of new accounts), " + std::to_string(guestsFree) + " places left for guests and " +
             std::to_string(forStanding) + " kept for members of standing";
  }
  // Accounts cost little: the networks holding the members' places may
  // hold many, but the last of them stay for networks that hold few (a
  // member from a network of his own, a few from an office while the rest
  // is taken), a few of them a wide network.
  const std::size_t membersPart = open - std::min(open, m_shares.keptForGuests);
  const std::size_t keptQuiet = std::min(m_shares.membersKeptForQuiet, membersPart);
  if (signedIn + forGuests + keptQuiet < open) return {};
  const std::size_t keptOfWide = countOf(m_keptMembersPerWide, entry.wide);
  const std::string keptText = std::to_string(m_memberTotal) + " connections held by members, the last " +
                               std::to_string(keptQuiet) + " of their " + std::to_string(membersPart) +
                               " places kept for networks holding fewer than " + std::to_string(m_shares.quietMembers);
  if (ofNetwork >= m_shares.quietMembers)
    return keptText + " (" + entry.address + " holds " + std::to_string(ofNetwork) + ")";
  const std::size_t keptShare = keptShareOfWide(keptQuiet, m_membersPerWide, entry.wide);
  if (keptOfWide >= keptShare)
    return keptText + ", " + std::to_string(keptShare) + " of them a wide network (" + entry.wide + " holds " +
           std::to_string(keptOfWide) + ")";
  kept = true;
  return {};
}

void ConnectionLimits::leaveAccount(CountedConnection& entry) {
  if (entry.account == 0) return;
  const auto held = m_accounts.find(entry.account);
  if (held != m_accounts.end()) {
    held->second.erase(entry.order);
    if (held->second.empty()) m_accounts.erase(held);
  }
  --m_memberTotal;
  if (entry.newAccount) --m_newAccountTotal;
  entry.newAccount = false;
  decrement(m_membersPerWide, entry.wide);
  decrement(m_membersPerAddress, entry.address);
  if (entry.keptMember) decrement(m_keptMembersPerWide, entry.wide);
  entry.keptMember = false;
  entry.account = 0;
}

bool ConnectionLimits::handshaken(CountedConnection& entry, ConnectionSlot::Holder holder, std::string* refusal,
                                  std::int64_t account) {
  if (!entry.counted) return true;
  const bool guest = holder == ConnectionSlot::Holder::Guest;
  if (guest) account = 0;
  bool kept = false;
  const bool newAccount = account != 0 && entry.account != account && m_isNewAccount && m_isNewAccount(account);
  if (account != 0 && entry.account != account) {
    const std::string why = memberRefusal(entry, account, newAccount, kept);
    if (!why.empty()) {
      if (refusal) *refusal = why;
      return false;
    }
  }
  if (guest && !entry.guest) {
    if (!admitGuest(entry, refusal)) return false;
  } else if (!guest && entry.guest) {
    leaveGuests(entry);
  }
  if (entry.pending) {
    entry.pending = false;
    decrement(m_pendingPerAddress, entry.address);
    m_pending.erase(entry.order);
  }
  if (entry.account != account) {
    leaveAccount(entry);
    if (account != 0) {
      entry.account = account;
      m_accounts[account].emplace(entry.order, entry.shared_from_this());
      ++m_memberTotal;
      if (newAccount) {
        entry.newAccount = true;
        ++m_newAccountTotal;
      }
      ++m_membersPerWide[entry.wide];
      ++m_membersPerAddress[entry.address];
      if (kept) {
        entry.keptMember = true;
        ++m_keptMembersPerWide[entry.wide];
      }
    }
  }
  return true;
}

void ConnectionLimits::release(CountedConnection& entry) {
  if (!entry.counted) return;
  handshaken(entry, ConnectionSlot::Holder::Member, nullptr, 0);
  entry.counted = false;
  entry.drop = nullptr;
  decrement(m_perAddress, entry.address);
  --m_total;
  if (entry.web) --m_webTotal;
}

void ConnectionLimits::dropEntry(const std::shared_ptr<CountedConnection>& entry, const std::string& reason) {
  std::function<void()> drop = std::move(entry->drop);
  entry->dropReason = reason;
  release(*entry);
  if (drop) drop();
}

void ConnectionLimits::dropAccount(std::int64_t account, const std::string& reason) {
  const auto held = m_accounts.find(account);
  if (held == m_accounts.end()) return;
  std::vector<std::shared_ptr<CountedConnection>> entries;
  for (const auto& [order, entry] : held->second) entries.push_back(entry);
  for (const auto& entry : entries) dropEntry(entry, reason);
}

bool ConnectionLimits::dropOnePending(bool webOnly) {
  // The oldest of the address with the most connections waiting: a flood
  // from a few addresses costs those addresses, not a client that has just
  // connected.
  std::shared_ptr<CountedConnection> victim;
  std::size_t victimCount = 0;
  for (const auto& [order, entry] : m_pending) {
    if (!entry->drop || (webOnly && !entry->web)) continue;
    const std::size_t count = m_pendingPerAddress[entry->address];
    if (count > victimCount) {
      victim = entry;
      victimCount = count;
    }
  }
  if (!victim) return false;
  std::function<void()> drop = std::move(victim->drop);
  release(*victim);
  drop();
  return true;
}

Connection::Connection(tcp::socket socket, ConnectionSlot slot, FrameHandler& handler, std::string serverName,
                       const ConnectionPolicy& policy, std::shared_ptr<RateLimitedLogs> closeLog)
    : m_socket(std::move(socket)),
      m_slot(std::move(slot)),
      m_frameTimer(m_socket.get_executor()),
      m_frameTimeout(policy.frameTimeout),
      m_silenceTimer(m_socket.get_executor()),
      m_handshakeTimeout(policy.handshakeTimeout),
      m_idleTimeout(policy.idleTimeout),
      m_closeLog(std::move(closeLog)),
      m_handler(handler),
      m_serverName(std::move(serverName)),
      m_id(g_nextConnectionId++),
      m_assembler(policy.maxFrameBytes),
      m_readBuffer(kReadChunk),
      m_maxQueuedBytes(policy.maxQueuedBytes) {
  boost::system::error_code ec;
  const auto remote = m_socket.remote_endpoint(ec);
  m_peer = ec ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
  m_socket.set_option(tcp::no_delay(true), ec);
}

std::string Connection::peerAddress() const {
  const auto colon = m_peer.rfind(':');
  return colon == std::string::npos ? m_peer : m_peer.substr(0, colon);
}

void Connection::start() {
  logDebug(m_serverName, ": connection ", m_id, " from ", m_peer);
  m_handler.onOpened(shared_from_this());
  if (!m_open) return;
  m_slot.onDropped([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    const std::string reason = self->m_slot.dropReason();
    if (!reason.empty())
      // Dropped for another connection's entry, from inside its server's
      // handler: closed from the loop, so that handler's state stays as it was.
      asio::post(self->m_socket.get_executor(), [self, reason] { self->close("dropped: " + reason); });
    else
      self->close(self->m_hadFrame ? "dropped before signing in: the connections are nearly all taken"
                                   : "dropped before its first frame: the connections are nearly all taken");
  });
  if (m_handshakeTimeout.count() > 0) watchSilence(std::chrono::steady_clock::now() + m_handshakeTimeout);
  readMore();
}

namespace {
std::string secondsText(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(d).count()) + " s";
}
}  // namespace

void Connection::watchSilence(std::chrono::steady_clock::time_point deadline) {
  m_silenceTimer.expires_at(deadline);
  auto self = shared_from_this();
  m_silenceTimer.async_wait([self](const boost::system::error_code& ec) {
    if (ec || !self->m_open || self->m_closing) return;
    const auto now = std::chrono::steady_clock::now();
    if (!self->m_hadFrame) {
      self->close("no first frame: nothing received within " + secondsText(self->m_handshakeTimeout));
      return;
    }
    if (!self->m_signedIn) {
      // Frames that need no sign-in (a heartbeat) do not keep a place.
      self->close("not signed in: no sign-in within " + secondsText(self->m_handshakeTimeout));
      return;
    }
    if (self->m_idleTimeout.count() <= 0) return;
    // Frames since the timer was set moved the deadline on.
    const auto due = self->m_lastFrame + self->m_idleTimeout;
    if (due > now) {
      self->watchSilence(due);
      return;
    }
    self->close("idle: no frame for " + secondsText(self->m_idleTimeout) + " (the heartbeat's allowance)");
  });
}

void Connection::readMore() {
  auto self = shared_from_this();
  m_socket.async_read_some(asio::buffer(m_readBuffer), [self](const boost::system::error_code& ec, std::size_t n) {
    if (!self->m_open || self->m_closing) return;
    if (ec) {
      self->close(ec == asio::error::eof ? "closed by the peer" : "read failed: " + ec.message());
      return;
    }
    self->m_assembler.append(self->m_readBuffer.data(), n);
    for (;;) {
      records::DecodedFrame frame;
      records::WireStatus status;
      const auto next = self->m_assembler.next(frame, status);
      if (next == records::FrameAssembler::Next::NeedMore) break;
      if (next == records::FrameAssembler::Next::Error) {
        self->close("malformed frame (" + std::string(records::WireErrorName(status.code)) + "): " + status.message);
        return;
      }
      self->m_lastFrame = std::chrono::steady_clock::now();
      // Until the sign-in the handshake's deadline stands (signedIn).
      self->m_hadFrame = true;
      try {
        self->m_handler.onFrame(self, frame);
      } catch (const std::exception& e) {
        // A fault while serving one request costs that connection only.
        self->close(std::string("internal error: ") + e.what());
        return;
      }
      if (!self->m_open) return;
    }
    self->watchPartialFrame();
    self->readMore();
  });
}

bool Connection::signedIn(ConnectionSlot::Holder holder, std::string* refusal, std::int64_t account) {
  if (!m_open) return false;
  if (!m_slot.handshaken(holder, refusal, account)) return false;
  if (m_signedIn) return true;
  m_signedIn = true;
  // From the sign-in on, the idle time counts instead.
  if (m_idleTimeout.count() > 0)
    watchSilence(std::chrono::steady_clock::now() + m_idleTimeout);
  else
    m_silenceTimer.cancel();
  return true;
}

void Connection::watchPartialFrame() {
  // Between frames a connection may stay quiet as long as it likes; inside a
  // frame every read restarts the clock.
  if (m_assembler.buffered() == 0) {
    if (m_frameTimerArmed) m_frameTimer.cancel();
    m_frameTimerArmed = false;
    return;
  }
  m_frameTimerArmed = true;
  m_frameTimer.expires_after(m_frameTimeout);
  auto self = shared_from_this();
  m_frameTimer.async_wait([self](const boost::system::error_code& ec) {
    if (ec || !self->m_open || !self->m_frameTimerArmed) return;
    if (self->m_frameTimer.expiry() > std::chrono::steady_clock::now()) return;  // restarted meanwhile
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(self->m_frameTimeout).count();
    self->close("frame not finished: nothing received for " + std::to_string(seconds) + " s");
  });
}

void Connection::reply(const records::DecodedFrame& request, std::uint32_t type, std::int32_t result,
                       const records::MsgRecord* record) {
  send(type, result, request.head.cookie, request.head.context, record);
}

void Connection::send(std::uint32_t type, std::int32_t result, std::uint64_t cookie,
                      const qncom_context_header& context, const records::MsgRecord* record) {
  if (const Frame frame = encodeFrame(type, result, cookie, context, record)) sendFrame(frame);
}

void Connection::sendFrame(const Frame& frame) {
  if (!m_open || m_closing || !frame) return;
  if (m_overflowed) return;
  if (m_queuedBytes + frame->size() > m_maxQueuedBytes) {
    // Closed from the loop, not from inside the sender's own handler.
    m_overflowed = true;
    auto self = shared_from_this();
    const std::string reason = "peer does not read: " + std::to_string(m_queuedBytes) + " bytes waiting";
    asio::post(m_socket.get_executor(), [self, reason] { self->close(reason); });
    return;
  }
  m_queue.push_back(frame);
  m_queuedBytes += frame->size();
  if (!m_writing) writeNext();
}

void Connection::writeNext() {
  if (m_queue.empty() || !m_open) {
    m_writing = false;
    if (m_closing) tearDown();
    return;
  }
  m_writing = true;
  auto self = shared_from_this();
  const Frame frame = m_queue.front();
  asio::async_write(m_socket, asio::buffer(*frame), [self, frame](const boost::system::error_code& ec, std::size_t) {
    if (!self->m_open) return;
    self->m_queue.pop_front();
    self->m_queuedBytes -= frame->size();
    if (ec) {
      self->close("write failed: " + ec.message());
      return;
    }
    self->writeNext();
  });
}

void Connection::close(const std::string& reason) {
  if (!m_open) return;
  const bool told = m_closing;
  tearDown();
  if (told) return;  // closing after sending: logged and reported already
  if (reason.rfind("closed by the peer", 0) == 0 || reason.rfind("service", 0) == 0)
    logDebug(m_serverName, ": connection ", m_id, " (", m_peer, ") ", reason);
  else if (m_closeLog)
    // The kind is the reason up to its details: "malformed frame (count past end)", "idle", ...
    m_closeLog->write(reason.substr(0, reason.find(':')), LogLevel::Warn, m_serverName, ": connection ", m_id, " (",
                      m_peer, ") closed: ", reason);
  else
    logWarn(m_serverName, ": connection ", m_id, " (", m_peer, ") closed: ", reason);
  m_handler.onClosed(shared_from_this(), reason);
}

void Connection::closeAfterSending(const std::string& reason) {
  if (!m_open || m_closing) return;
  if (!m_writing) {
    close(reason);
    return;
  }
  m_closing = true;
  // It leaves its account's and its share's places now, as it leaves its
  // server: a login that replaces it takes its place.
  m_slot.handshaken(ConnectionSlot::Holder::Member, nullptr, 0);
  logWarn(m_serverName, ": connection ", m_id, " (", m_peer, ") closing after its last frames: ", reason);
  m_handler.onClosed(shared_from_this(), reason);
  m_frameTimerArmed = false;
  m_frameTimer.expires_after(std::chrono::seconds(5));
  auto self = shared_from_this();
  m_frameTimer.async_wait([self](const boost::system::error_code& ec) {
    if (!ec) self->tearDown();
  });
}

void Connection::tearDown() {
  if (!m_open) return;
  m_open = false;
  boost::system::error_code ignored;
  // Shutting down the sending side first lets what is written go out before
  // the end of the stream.
  m_socket.shutdown(tcp::socket::shutdown_send, ignored);
  m_socket.close(ignored);
  m_frameTimer.cancel();
  m_frameTimerArmed = false;
  m_silenceTimer.cancel();
  m_slot.release();
  m_queue.clear();
  m_queuedBytes = 0;
}

Acceptor::Acceptor(asio::io_context& io, const std::string& bind, std::uint16_t port, std::string name,
                   std::shared_ptr<ConnectionLimits> limits, OnAccept onAccept, ConnectionLimits::Pool pool)
    : m_acceptor(io),
      m_retryTimer(io),
      m_name(std::move(name)),
      m_limits(std::move(limits)),
      m_pool(pool),
      m_onAccept(std::move(onAccept)) {
  const tcp::endpoint endpoint(asio::ip::make_address(bind), port);
  m_acceptor.open(endpoint.protocol());
  m_acceptor.set_option(tcp::acceptor::reuse_address(true));
  m_acceptor.bind(endpoint);
  m_acceptor.listen();
  acceptNext();
}

std::uint16_t Acceptor::port() const { return m_acceptor.local_endpoint().port(); }

void Acceptor::stop() {
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
  m_retryTimer.cancel();
}

void Acceptor::acceptNext() {
  m_acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) return;
    if (!ec) {
      admit(std::move(socket));
      acceptNext();
      return;
    }
    // Out of file descriptors the listening socket stays readable: trying
    // again at once would spin and log without end. The waiting peers stay
    // in the backlog until descriptors are free again.
    m_failureLog.write(LogLevel::Warn, m_name, ": accept failed: ", ec.message(), "; trying again in ",
                       kRetryPause.count(), " ms");
    m_retryTimer.expires_after(kRetryPause);
    m_retryTimer.async_wait([this](const boost::system::error_code& waited) {
      if (waited || !m_acceptor.is_open()) return;
      acceptNext();
    });
  });
}

void Acceptor::admit(tcp::socket socket) {
  ConnectionSlot slot;
  if (m_limits) {
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec) return;  // the peer has gone already; the socket closes here
    const std::string address = remote.address().to_string();
    std::string refusal;
    if (!m_limits->acquire(address, m_pool, slot, refusal)) {
      m_refusalLog.write(m_name + ": connections refused", m_limits->group(address), LogLevel::Warn, m_name,
                         ": connection from ", address, " refused: ", refusal);
      socket.close(ec);
      return;
    }
  }
  m_onAccept(std::move(socket), std::move(slot));
}

TcpServer::TcpServer(asio::io_context& io, const std::string& bind, std::uint16_t port, FrameHandler& handler,
                     const std::string& name, const ConnectionPolicy& policy, ConnectionLimits::Pool pool)
    : m_acceptor(
          io, bind, port, name, policy.limits,
          [&handler, name, policy, closeLog = std::make_shared<RateLimitedLogs>(Acceptor::kLogInterval)](
              tcp::socket socket, ConnectionSlot slot) {
            std::make_shared<Connection>(std::move(socket), std::move(slot), handler, name, policy, closeLog)->start();
          },
          pool) {}

}  // namespace svc
