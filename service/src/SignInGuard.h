#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace svc {

// Failed sign-ins, rated so that a password cannot be guessed while a
// member with the right one gets in from his own places: the waits fall on
// whoever fails. A try comes from one of these, the first that applies and
// is not held by a wait of its own:
// - a known place: a machine the account signed in with before, at an
//   address it signed in from before;
// - the member's own machine elsewhere;
// - a machine at the member's own address (a shared one, say);
// - a machine on a network of a wide network (the provider's) the member
//   signed in from before;
// - a machine on a stranger's network.
// So whoever names a member's machine, from anywhere, makes it wait only
// where he is, and it is then looked at as any other machine there. Only a
// source's own failures make it wait: after a few, each further try from
// it waits, the wait doubling up to a cap, and is refused without the
// password being looked at.
// Wider counts: failures at a place (the own address, the provider's wide
// network, a stranger's network, over all machines), and from one network
// over all accounts (names that are no account too). While one of them is
// past its free part, a source still within its own free failures has its
// password looked at (the right one signs in, a wrong one is told so) and
// waits from that failure on; a source past its free failures waits with
// the wider count. Only a few machines of one place are looked at so, so
// that naming a new machine for every try buys no more checks.
// The member's own address: past those few, the account has a few checks
// a minute of its own there (`strangerChecks`), kept with its place, for
// machines new there, so that a machine of his new there is looked at when
// it comes to one. Machines that failed there and guessers there of other
// accounts never take them; a guesser of this account naming a new machine
// at every try shares them with him, as strangers share theirs.
// Strangers together: once an account has had `perAccount` failures from
// strangers' networks, their passwords are looked at `strangerChecks` times
// a minute, all of them together, until the failures stop for `forget`; so
// guessing from many networks gets a few checks a minute, and the member
// gets in from his own machine, his own addresses and his provider's wide
// networks. A name that is no account has no password to let through: its
// network's count holds it.
// Every table is bounded: a full one forgets its least failed, oldest
// entries that hold no wait; one network creates a bounded share of the
// sources and of the places but the own addresses' (an account has few),
// and a source that cannot be held counts as one past its free failures
// (the wider counts hold it; an own address that cannot be held either,
// its network's count). A success ends its source's count; counts without
// a failure for `forget` are dropped. Used on the I/O thread only.
class SignInGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t perSource = 5;    // failures of an account from one source (and from one place) before waits start
    std::size_t perAccount = 10;  // failures of an account from strangers before their checks are rated
    std::size_t perNetwork = 20;  // failures from one network, all accounts together
    // a minute, of one account from strangers together past perAccount, and
    // from one of its own addresses past that place's free part
    std::size_t strangerChecks = 4;
    Clock::duration firstWait = std::chrono::seconds(2);
    Clock::duration maxWait = std::chrono::seconds(60);
    Clock::duration forget = std::chrono::minutes(15);
    std::size_t entries = 100000;  // per table
  };

  // Where a try comes from: its network (the address group), its address,
  // the machine it names (a digest; empty when it names none) and its wide
  // network, and whether the machine, the address or the wide network is
  // one the account signed in with (from) before.
  struct Source {
    std::string network;
    std::string address;
    std::string machine;
    bool ownMachine = false;
    bool ownAddress = false;
    std::string wide;
    bool ownWide = false;
  };

  // What becomes of a try.
  struct Decision {
    Clock::duration wait{};  // more than zero: refused before the password is looked at
    bool pressed = false;    // looked at while a wider count is past its free part
    bool plain() const { return wait == Clock::duration::zero() && !pressed; }
  };

  explicit SignInGuard(Limits limits) : m_limits(limits) {}

  // accountId 0: a name that is no account.
  Decision decide(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now()) const;
  // After a try `decide` let through, with the same source.
  void failed(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now());
  void succeeded(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now());

  // Whether failures from one of the account's own places are counted now
  // (only then must its own places be looked up for a try that would
  // otherwise go on as a stranger's).
  bool countsOwn(std::int64_t accountId) const;

  const Limits& limits() const { return m_limits; }

 private:
  struct Count {
    std::size_t failures = 0;
    std::size_t sources = 0;  // of a place: the sources (machines) that failed there
    Clock::time_point last{};
    Clock::time_point until{};  // no try before this
    Clock::time_point next{};   // of an account: the strangers' next check; of an own address: its next check
    std::string network;        // the network whose share the entry takes (empty: none)
  };
  template <class Key>
  using Table = std::map<Key, Count>;
  using SourceKey = std::pair<std::int64_t, std::string>;
  enum class Kind { Known, OwnMachine, OwnAddress, OwnWide, Stranger };
  struct Where {
    Kind kind;
    SourceKey source;
    SourceKey place;  // of the last three kinds
  };

  // The kinds a try may be taken as, in order; it is taken as the first
  // not held by its source's own wait (the last one in any case).
  Where where(std::int64_t accountId, const Source& source, Clock::time_point now) const;
  Decision decideAt(const Where& w, const Source& source, Clock::time_point now) const;

  template <class Key>
  Clock::duration waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const;
  // Counts one failure; whether it was the key's first (since forgotten).
  template <class Key>
  bool count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now,
             const std::string& network = {});
  // Forgets the least failed, oldest entries holding no wait of a full table.
  template <class Key>
  void makeRoom(Table<Key>& table, Clock::time_point now);
  template <class Key>
  void erase(Table<Key>& table, typename Table<Key>::iterator it);
  // Whether the network may make another source or place.
  bool mayMake(const std::string& network) const;
  // Whether the source's failures are (or would be) counted.
  bool holds(const SourceKey& key, const std::string& network) const;
  // Whether a try, while a wider wait is on, waits with its place (or, at
  // the member's own address, takes one of its checks) rather than having
  // its password looked at as one of the place's few machines.
  bool withPlace(const Where& w, const Source& source, Clock::time_point now) const;
  // Until the own address's next check (zero: one is free now).
  Clock::duration addressCheckWait(const Where& w, Clock::time_point now) const;
  // Whether the try is looked at as one of its own address's checks (a
  // machine new at the member's own address, while its place waits).
  bool takesAddressCheck(const Where& w, const Source& source, Clock::time_point now) const;
  // One is taken: the next comes a share of a minute later.
  void takeAddressCheck(const Where& w, Clock::time_point now);
  // The longest wait of the wider counts over the place (zero: none).
  Clock::duration widerWait(const Where& w, const Source& source, Clock::time_point now) const;
  // Whether the account's strangers' checks are rated now.
  bool strangersRated(std::int64_t accountId, Clock::time_point now) const;
  // One of those checks is taken: the next comes a share of a minute later.
  void takeStrangersCheck(std::int64_t accountId, Clock::time_point now);
  // The source's failures not forgotten yet.
  std::size_t failuresOf(const SourceKey& key, Clock::time_point now) const;
  void sweep(Clock::time_point now);

  Limits m_limits;
  // (account, "k:" known address and machine, "d:" own machine, "=" own
  // address, "w:" own wide network or "n:" a stranger's network, then the
  // machine)
  Table<SourceKey> m_sources;
  // (account, "=" own address, "w:" own wide network or "n:" a stranger's network)
  Table<SourceKey> m_places;
  Table<std::int64_t> m_accounts;  // failures from strangers
  Table<std::string> m_networks;
  // Entries of m_sources and m_places (but the own addresses') per network
  // that made them.
  std::map<std::string, std::size_t> m_shares;
  Clock::time_point m_lastSweep{};
};

}  // namespace svc
