#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace svc {

// Failed sign-ins, rated so that a password cannot be guessed: after a few
// failures each further try waits, the wait doubling up to a cap, and a try
// made while it waits is refused without the password being looked at (the
// right one too). Failures are counted per account and source, per account
// from all strangers together, and per network over all accounts (unknown
// names too). A member's own address (one it signed in from before) is its
// own source and is held only to its own failures: whoever guesses from
// elsewhere, from one network or from many, the member signs in. A success
// ends its source's count; counts without a failure for `forget` are
// dropped. Used on the I/O thread only; the tables are bounded.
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

  // Where a try comes from: its network (the address group) and whether
  // its address is one the account signed in from before.
  struct Source {
    std::string network;
    std::string address;
    bool own = false;
  };

  explicit SignInGuard(Limits limits) : m_limits(limits) {}

  // How long the try must still wait; zero when it may go on. accountId 0:
  // a name that is no account.
  Clock::duration waitFor(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now());
  void failed(std::int64_t accountId, const Source& source, Clock::time_point now = Clock::now());
  void succeeded(std::int64_t accountId, const Source& source);

  // Whether failures from the account's own address are counted now.
  bool countsOwn(std::int64_t accountId, const std::string& address) const {
    return m_sources.count({accountId, "=" + address}) != 0;
  }

  const Limits& limits() const { return m_limits; }

 private:
  struct Count {
    std::size_t failures = 0;
    Clock::time_point last{};
    Clock::time_point until{};  // no try before this
  };
  template <class Key>
  using Table = std::map<Key, Count>;

  template <class Key>
  Clock::duration waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const;
  template <class Key>
  void count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now);
  void sweep(Clock::time_point now);

  Limits m_limits;
  Table<std::pair<std::int64_t, std::string>> m_sources;  // (account, network or "=" own address)
  Table<std::int64_t> m_accounts;
  Table<std::string> m_networks;
  Clock::time_point m_lastSweep{};
};

}  // namespace svc
