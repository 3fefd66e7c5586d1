#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace svc {

// Failed sign-ins, rated so that a password cannot be guessed while a
// member with the right one always gets in: the waits fall on whoever fails.
// - A source is the member's own machine (one the account signed in with
//   before), else the machine a try names at his own address (one the
//   account signed in from before), else the machine it names on a
//   stranger's network. Only a source's own failures make it wait: after a
//   few, each further try from it waits, the wait doubling up to a cap, and
//   is refused without the password being looked at.
// - Wider counts: failures at a place (the own address, or the stranger's
//   network, over all machines), of the account from all strangers, and
//   from one network over all accounts (names that are no account too).
//   While one of them is past its free part, a source still within its own
//   free failures has its password looked at: the right one signs in (the
//   member on a new network, a new machine behind his shared address), a
//   wrong one is answered as a wait, so that it tells nothing more than a
//   wait would, and the source then waits from that failure on (a member's
//   mistyped password costs him a short wait of his own). A source past its
//   free failures waits with the wider count. Only a few machines of one
//   place are looked at so, so that naming a new machine for every try
//   buys no more checks. A name that is no account has no password to let
//   through: its network's count holds it.
// An own machine answers for its own failures only. A success ends its
// source's count; counts without a failure for `forget` are dropped. Used
// on the I/O thread only; the tables are bounded.
class SignInGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t perSource = 5;    // failures of an account from one source (and from one place) before waits start
    std::size_t perAccount = 10;  // failures of an account from all strangers together
    std::size_t perNetwork = 20;  // failures from one network, all accounts together
    Clock::duration firstWait = std::chrono::seconds(2);
    Clock::duration maxWait = std::chrono::seconds(60);
    Clock::duration forget = std::chrono::minutes(15);
  };
  static constexpr std::size_t kMaxTracked = 100000;  // entries per table

  // Where a try comes from: its network (the address group), its address and
  // the machine it names (a digest; empty when it names none), and whether
  // the machine or the address is one the account signed in with before.
  struct Source {
    std::string network;
    std::string address;
    std::string machine;
    bool ownMachine = false;
    bool ownAddress = false;
  };

  // What becomes of a try.
  struct Decision {
    Clock::duration wait{};  // more than zero: refused before the password is looked at
    bool quiet = false;      // looked at while a wider wait is on: a wrong password is answered as a wait
    bool plain() const { return wait == Clock::duration::zero() && !quiet; }
  };

  explicit SignInGuard(Limits limits) : m_limits(limits) {}

  // accountId 0: a name that is no account.
  Decision decide(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now());
  void failed(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now());
  void succeeded(std::int64_t accountId, const Source& source);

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
  };
  template <class Key>
  using Table = std::map<Key, Count>;
  using SourceKey = std::pair<std::int64_t, std::string>;

  template <class Key>
  Clock::duration waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const;
  // Counts one failure; whether it was the key's first (since forgotten).
  template <class Key>
  bool count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now);
  // The longest wait of the wider counts over the source (zero: none).
  Clock::duration widerWait(std::int64_t accountId, const Source& source, Clock::time_point now) const;
  // The source's failures not forgotten yet.
  std::size_t failuresOf(const SourceKey& key, Clock::time_point now) const;
  void sweep(Clock::time_point now);

  Limits m_limits;
  // (account, "d:" own machine, "=" own address or "n:" a stranger's
  // network, then the machine)
  Table<SourceKey> m_sources;
  // (account, "=" own address or "n:" a stranger's network)
  Table<SourceKey> m_places;
  Table<std::int64_t> m_accounts;
  Table<std::string> m_networks;
  Clock::time_point m_lastSweep{};
};

}  // namespace svc
