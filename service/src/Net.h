#pragma once

#include "AddressLimits.h"
#include "Log.h"
#include "records/Records.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace svc {

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

// What a server does with its connections' frames. Everything runs on the
// service's one I/O thread.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  virtual void onOpened(const ConnectionPtr& conn) = 0;
  virtual void onFrame(const ConnectionPtr& conn, records::DecodedFrame& frame) = 0;
  // Called once per connection, whoever closed it.
  virtual void onClosed(const ConnectionPtr& conn, const std::string& reason) = 0;
};

// Encodes one frame; null when the record cannot be encoded (logged).
Frame encodeFrame(std::uint32_t type, std::int32_t result, std::uint64_t cookie, const qncom_context_header& context,
                  const records::MsgRecord* record);

class ConnectionLimits;

// One connection as the limits count it.
struct CountedConnection : std::enable_shared_from_this<CountedConnection> {
  std::string address;       // the address's group (its /24 or /64)
  std::uint64_t order = 0;   // in the order the connections came
  bool counted = true;       // false once given back (or dropped)
  bool pending = true;       // not signed in (for the web pages: no request head) yet
  bool guest = false;        // through its entry as a guest: counted in the guests' share
  bool keptGuest = false;    // holds a place of the guests' part kept for new networks
  bool keptMember = false;   // holds a place of the members' part kept for quiet networks
  bool newAccount = false;   // through its entry as a member whose account is new (costs nothing to make)
  std::int64_t account = 0;  // through its entry as this member (0: none)
  std::string wide;          // the address's wide network (its /16 or /48)
  bool login = false;        // on the login port
  bool web = false;          // a connection of the web pages: counted in their share
  std::string dropReason;    // why it was dropped, once it was (empty: to make room before its entry)
  std::function<void()> drop;
};

// A place among the service's open connections, held for as long as the
// connection is open and given back when released or destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(std::shared_ptr<ConnectionLimits> limits, std::shared_ptr<CountedConnection> entry);
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  ~ConnectionSlot() { release(); }

  void release();
  // Who a connection through its entry is: a guest signs in without an
  // account, so guests hold places of their own share only.
  enum class Holder { Member, Guest };
  // The connection is through its entry: signed in on the login port, in its
  // room on a room port, its request head come on the web pages. It is no
  // longer among those dropped to make room, and it may hold a place of the
  // share kept for sign-in. A frame alone (a heartbeat needs no sign-in) is
  // not enough. A guest is through only while the guests' share and its
  // network's part of it have room: false (and the reason) when not, and
  // the connection stays as it was.
  // A member's connection names its account: one account holds at most the
  // limits' per-account cap of connections, its next entry refused past it
  // (and members hold their shares per network and in all the same way).
  bool handshaken(Holder holder = Holder::Member, std::string* refusal = nullptr, std::int64_t account = 0);
  // Why the limits dropped the connection (empty: to make room before its entry).
  std::string dropReason() const { return m_entry ? m_entry->dropReason : std::string(); }
  // How the connection is closed when the limits drop it to make room for a
  // newer one; called at most once, on the I/O thread, after its place was
  // given back. Without it the connection is never dropped.
  void onDropped(std::function<void()> drop);

 private:
  std::shared_ptr<ConnectionLimits> m_limits;
  std::shared_ptr<CountedConnection> m_entry;
};

// Connections signed-in guests may hold, all ports together, and per network.
struct GuestConnections {
  std::size_t total = SIZE_MAX;
  std::size_t perAddress = SIZE_MAX;
};

// What signed-in connections (members' and guests') may hold, so that
// however many accounts or guests come from however many networks, places
// stay for the others: per wide network (a /16 or /48, whose holder cannot
// make networks of it at will), and in all, leaving places for connections
// that have not signed in yet and, of the members' part, for guests.
struct SignedInShares {
  AddressPrefixes wide{16, 48};
  std::size_t membersPerWide = SIZE_MAX;
  std::size_t guestsPerWide = SIZE_MAX;
  std::size_t keptUnsigned = 0;   // places signed-in connections never take
  std::size_t keptForGuests = 0;  // places members never take
  // The last places of the members' part are kept for quiet networks: a
  // network holding fewer than quietMembers of them. Accounts cost little,
  // so the networks that hold the rest cannot take these. A wide network
  // takes its like share of them (and of the guests' part kept for
  // networks holding none) at most: the part over the wide networks
  // holding places, at least one.
  std::size_t membersKeptForQuiet = 0;
  std::size_t quietMembers = 4;
  // Of the members' part, places kept for members of standing: accounts
  // made lately (newAccount) cost nothing to make, so together with the
  // guests they never take these (those that the members of standing do
  // not hold), and they leave the guests' share that guests do not hold.
  std::size_t keptForStanding = 0;
  // Places that signed-in connections never take, so that the web pages
  // have a few while sign-ins hold all they may (the hall page loads).
  std::size_t keptForWeb = 0;
};

// Counts the open connections of every server of the service, in all and per
// peer address group (a /24 or /64, AddressPrefixes). A share of the total is
// kept for sign-in: the other servers are refused once only that share is
// left, and connections that have not signed in (or entered their room)
// never hold it: they are bounded apart, below the rest. When a new
// connection would pass a limit, a connection that has not signed in is
// dropped first (the oldest of the group holding most of them), whatever it
// sent meanwhile, so that neither silent connections nor ones that only
// heartbeat can lock the others out. Guests, who sign in without an
// account, hold connections (their sign-in and their rooms) of a share of
// their own, in all and per network: whatever they hold, the rest stays for
// members. Used on the I/O thread only.
class ConnectionLimits : public std::enable_shared_from_this<ConnectionLimits> {
 public:
  // Who asks for a slot: the login port may use the share kept for sign-in;
  // the web pages hold places of their own share only.
  enum class Pool { Login, Shared, Web };
  using GuestShare = GuestConnections;

  ConnectionLimits(std::size_t maxTotal, std::size_t maxPerAddress, std::size_t loginReserved = 0,
                   AddressPrefixes prefixes = {}, GuestShare guests = {})
      : m_maxTotal(maxTotal),
        m_maxPerAddress(maxPerAddress),
        m_loginReserved(std::min(loginReserved, maxTotal)),
        m_prefixes(prefixes),
        m_guests(guests) {}

  // A slot for a new connection from the address; false (and the reason)
  // when a cap is reached and no waiting connection can be dropped.
  bool acquire(const std::string& address, Pool pool, ConnectionSlot& slot, std::string& refusal);
  std::size_t open() const { return m_total; }
  std::size_t pending() const { return m_pending.size(); }
  std::size_t guests() const { return m_guestTotal; }
  // The web pages' share: at most this many of the connections are the web
  // port's, whatever they are doing, so that its idlers never take a place
  // of the rooms or of sign-in. Unset: no share of their own.
  void setWebShare(std::size_t maxWeb) { m_maxWeb = maxWeb; }
  std::size_t web() const { return m_webTotal; }
  std::size_t webShare() const { return m_maxWeb; }
  // Connections one member's account may hold through their entry, all
  // ports together; past it the account's next entry is refused.
  void setAccountCap(std::size_t cap) { m_accountCap = std::max<std::size_t>(1, cap); }
  void setSignedInShares(SignedInShares shares) { m_shares = shares; }
  // Which accounts are new (made lately, costing nothing): they hold the
  // places members of standing leave (SignedInShares::keptForStanding).
  void setNewAccount(std::function<bool(std::int64_t account)> isNew) { m_isNewAccount = std::move(isNew); }
  std::size_t members() const { return m_memberTotal; }
  // Drops every connection of the account (its holder has lost it).
  void dropAccount(std::int64_t account, const std::string& reason);
  // The network the address counts in.
  std::string group(const std::string& address) const { return addressGroup(address, m_prefixes); }

 private:
  friend class ConnectionSlot;
  void release(CountedConnection& entry);
  bool handshaken(CountedConnection& entry, ConnectionSlot::Holder holder, std::string* refusal, std::int64_t account);
  bool admitGuest(CountedConnection& entry, std::string* refusal);
  // Whether a member's connection of the account may go through its entry;
  // the reason when not.
  // `kept`: it would hold a place of the part kept for quiet networks.
  // `newAccount`: the account was made lately (setNewAccount).
  std::string memberRefusal(const CountedConnection& entry, std::int64_t account, bool newAccount, bool& kept);
  void leaveAccount(CountedConnection& entry);
  // The places signed-in connections may take, and of the guests' and the
  // standing members' kept parts what they do not hold yet.
  std::size_t signedInPlaces() const;
  std::size_t keptForGuestsFree() const;
  std::size_t keptForStandingFree() const;
  void leaveGuests(CountedConnection& entry);
  void dropEntry(const std::shared_ptr<CountedConnection>& entry, const std::string& reason);
  // Drops one connection that has not signed in (of the web pages only:
  // `webOnly`); false when there is none.
  bool dropOnePending(bool webOnly = false);

  std::size_t m_maxTotal;
  std::size_t m_maxPerAddress;
  std::size_t m_loginReserved;
  AddressPrefixes m_prefixes;
  GuestShare m_guests;
  std::size_t m_guestTotal = 0;
  std::size_t m_maxWeb = SIZE_MAX;
  std::size_t m_webTotal = 0;
  std::map<std::string, std::size_t> m_guestsPerAddress;
  std::size_t m_total = 0;
  std::uint64_t m_nextOrder = 0;
  std::map<std::string, std::size_t> m_perAddress;
  std::map<std::string, std::size_t> m_pendingPerAddress;
  std::map<std::uint64_t, std::shared_ptr<CountedConnection>> m_pending;  // oldest first
  std::size_t m_accountCap = SIZE_MAX;
  SignedInShares m_shares;
  std::size_t m_memberTotal = 0;
  std::size_t m_newAccountTotal = 0;  // members' connections of new accounts
  std::function<bool(std::int64_t)> m_isNewAccount;
  std::map<std::string, std::size_t> m_membersPerWide;
  std::map<std::string, std::size_t> m_membersPerAddress;
  std::map<std::string, std::size_t> m_guestsPerWide;
  // Places of the parts kept for quiet networks, per wide network.
  std::map<std::string, std::size_t> m_keptMembersPerWide;
  std::map<std::string, std::size_t> m_keptGuestsPerWide;
  // The members' connections through their entry, per account, oldest first.
  std::map<std::int64_t, std::map<std::uint64_t, std::shared_ptr<CountedConnection>>> m_accounts;
};

// What every accepted TCP connection of the service is held to.
struct ConnectionPolicy {
  std::shared_ptr<ConnectionLimits> limits;  // null: no caps
  std::chrono::steady_clock::duration frameTimeout = std::chrono::seconds(30);
  // Time for the first whole frame and for the sign-in (see
  // Connection::signedIn), and the longest silence (no whole frame) after
  // the sign-in; zero: no limit.
  std::chrono::steady_clock::duration handshakeTimeout{};
  std::chrono::steady_clock::duration idleTimeout{};
  std::uint32_t maxFrameBytes = 1u << 20;
  std::size_t maxQueuedBytes = 4u << 20;
  // The web pages: bytes of POST bodies being received at once, all
  // requests together and of one network, and how peer addresses are
  // grouped for their limits.
  std::size_t maxPendingBodyBytes = 8u << 20;
  std::size_t maxPendingBodyBytesPerAddress = 1u << 20;
  AddressPrefixes prefixes;
  // The wide networks (a /16 or /48) that hold at most a quarter of the
  // files being sent and of the bodies being received.
  AddressPrefixes widePrefixes{16, 48};
  // The web pages: files one network (and one member) may be sent at once,
  // and how long one write may wait for a reader before it is dropped.
  std::size_t maxDownloadsPerAddress = 8;
  std::chrono::steady_clock::duration writeTimeout = std::chrono::seconds(30);
};

// One accepted TCP connection speaking the framed protocol. A malformed frame,
// a peer that stops reading (queue above its limit) or a read error closes it
// with a logged reason; nothing a peer sends can take the service down. The
// lines about such closes go through the server's rate-limited log, one
// limit per kind of reason, so a flood of bad connections cannot fill the disk.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // A connection idle for the policy's frame time-out in the middle of a
  // frame is closed, and so is one without a first frame or without a
  // sign-in within the handshake time, or without a frame for the idle time
  // after its sign-in.
  Connection(boost::asio::ip::tcp::socket socket, ConnectionSlot slot, FrameHandler& handler, std::string serverName,
             const ConnectionPolicy& policy, std::shared_ptr<RateLimitedLogs> closeLog = nullptr);

  void start();
  // Answers in the context of a request: its cookie and header go back.
  void reply(const records::DecodedFrame& request, std::uint32_t type, std::int32_t result,
             const records::MsgRecord* record);
  void send(std::uint32_t type, std::int32_t result, std::uint64_t cookie, const qncom_context_header& context,
            const records::MsgRecord* record);
  void sendFrame(const Frame& frame);
  void close(const std::string& reason);
  // Closes once the frames already queued are written (a notice sent just
  // before closing must reach the peer). The handler hears onClosed at once,
  // so the connection leaves whatever it was part of now; nothing more is
  // read or sent, and a peer that does not read is cut off after a short wait.
  void closeAfterSending(const std::string& reason);

  // The peer signed in (the login port) or entered its room (a room port):
  // from now on it holds its place among the connections like any member's,
  // and only the idle time limits its silences. A guest holds a place of
  // the guests' share: false (and the reason) when that share, or its
  // network's part, is full; the caller refuses the guest then.
  // A member's connection names its account (see ConnectionSlot::handshaken).
  bool signedIn(ConnectionSlot::Holder holder = ConnectionSlot::Holder::Member, std::string* refusal = nullptr,
                std::int64_t account = 0);

  bool isOpen() const { return m_open; }
  std::uint64_t id() const { return m_id; }
  const std::string& peer() const { return m_peer; }
  std::string peerAddress() const;

 private:
  void readMore();
  void writeNext();
  void watchPartialFrame();
  void watchSilence(std::chrono::steady_clock::time_point deadline);
  void tearDown();

  boost::asio::ip::tcp::socket m_socket;
  ConnectionSlot m_slot;
  boost::asio::steady_timer m_frameTimer;
  std::chrono::steady_clock::duration m_frameTimeout;
  bool m_frameTimerArmed = false;
  // The handshake and idle limits: one timer, moved on lazily from the time
  // of the last whole frame when it fires.
  boost::asio::steady_timer m_silenceTimer;
  std::chrono::steady_clock::duration m_handshakeTimeout;
  std::chrono::steady_clock::duration m_idleTimeout;
  std::chrono::steady_clock::time_point m_lastFrame{};
  bool m_hadFrame = false;
  bool m_signedIn = false;
  std::shared_ptr<RateLimitedLogs> m_closeLog;
  FrameHandler& m_handler;
  std::string m_serverName;
  std::string m_peer;
  std::uint64_t m_id;
  records::FrameAssembler m_assembler;
  std::vector<std::uint8_t> m_readBuffer;
  std::deque<Frame> m_queue;
  std::size_t m_queuedBytes = 0;
  std::size_t m_maxQueuedBytes;
  bool m_writing = false;
  bool m_overflowed = false;
  bool m_open = true;
  bool m_closing = false;  // closeAfterSending: the handler already heard onClosed
};

// A listening TCP socket handing every accepted socket, with its slot among
// the open connections, to a function. A connection beyond the caps is closed
// at once. When accepting fails (no file descriptor left, most of all) the
// acceptor pauses before it tries again instead of spinning, and its log lines
// are rate-limited.
class Acceptor {
 public:
  using OnAccept = std::function<void(boost::asio::ip::tcp::socket, ConnectionSlot)>;
  Acceptor(boost::asio::io_context& io, const std::string& bind, std::uint16_t port, std::string name,
           std::shared_ptr<ConnectionLimits> limits, OnAccept onAccept,
           ConnectionLimits::Pool pool = ConnectionLimits::Pool::Shared);
  std::uint16_t port() const;
  void stop();

  static constexpr std::chrono::milliseconds kRetryPause{100};
  static constexpr std::chrono::seconds kLogInterval = kRepeatedLineInterval;

 private:
  void acceptNext();
  void admit(boost::asio::ip::tcp::socket socket);

  boost::asio::ip::tcp::acceptor m_acceptor;
  boost::asio::steady_timer m_retryTimer;
  std::string m_name;
  std::shared_ptr<ConnectionLimits> m_limits;
  ConnectionLimits::Pool m_pool;
  OnAccept m_onAccept;
  RateLimitedLog m_failureLog{kLogInterval};
  RefusalLog m_refusalLog;  // connections turned away at the caps
};

// A listening TCP socket that hands every accepted connection to its handler.
class TcpServer {
 public:
  TcpServer(boost::asio::io_context& io, const std::string& bind, std::uint16_t port, FrameHandler& handler,
            const std::string& name, const ConnectionPolicy& policy,
            ConnectionLimits::Pool pool = ConnectionLimits::Pool::Shared);
  std::uint16_t port() const { return m_acceptor.port(); }
  void stop() { m_acceptor.stop(); }

 private:
  Acceptor m_acceptor;
};

}  // namespace svc
