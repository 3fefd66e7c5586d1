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
// Failures are counted per account and source, per account from all
// strangers together, and per network over all accounts (names that are no
// account too). After a few failures of a count each further try it holds
// waits, the wait doubling up to a cap, and is refused without the password
// being looked at.
// - A source is the member's own machine (one the account signed in with
//   before), else his own address (one it signed in from before), else the
//   network of a stranger. An own source is held only to its own failures:
//   a guesser behind the member's shared address, or anywhere else, never
//   makes the member's own machine wait.
// - The wider counts (the account's from all strangers, the network's) hold
//   only sources that failed themselves: a source without a failure still
//   has its password looked at, so the member signing in from a new network
//   gets in. A wrong password there is answered as a wait, so that it tells
//   nothing more than a wait would; the source then waits with the others.
// A success ends its source's count; counts without a failure for `forget`
// are dropped. Used on the I/O thread only; the tables are bounded.
class SignInGuard {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    std::size_t perSource = 5;    // failures of an account from one source before waits start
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
    bool own() const { return ownMachine || ownAddress; }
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
    Clock::time_point last{};
    Clock::time_point until{};  // no try before this
  };
  template <class Key>
  using Table = std::map<Key, Count>;
  using SourceKey = std::pair<std::int64_t, std::string>;

  template <class Key>
  Clock::duration waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const;
  template <class Key>
  void count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now);
  bool hasFailed(const SourceKey& key, Clock::time_point now) const;
  void sweep(Clock::time_point now);

  Limits m_limits;
  // (account, "d:" own machine, "=" own address or "n:" a stranger's network)
  Table<SourceKey> m_sources;
  Table<std::int64_t> m_accounts;
  Table<std::string> m_networks;
  Clock::time_point m_lastSweep{};
};

}  // namespace svc
