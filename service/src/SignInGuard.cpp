#include "SignInGuard.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace svc {

SignInGuard::Where SignInGuard::where(std::int64_t accountId, const Source& source, Clock::time_point now) const {
  // A named machine held by its own wait is looked at as any other machine
  // at its place: whoever names it cannot make it worse off than a new one.
  auto open = [&](const SourceKey& key) { return waitOf(m_sources, key, now) == Clock::duration::zero(); };
  if (source.ownMachine && source.ownAddress) {
    Where w{Kind::Known, {accountId, "k:" + source.address + "|" + source.machine}, {}};
    if (open(w.source)) return w;
  } else if (source.ownMachine) {
    Where w{Kind::OwnMachine, {accountId, "d:" + source.machine}, {}};
    if (open(w.source)) return w;
  }
  auto at = [&](Kind kind, const std::string& place) {
    return Where{kind, {accountId, place + "|" + source.machine}, {accountId, place}};
  };
  if (source.ownAddress) return at(Kind::OwnAddress, "=" + source.address);
  if (source.ownWide) return at(Kind::OwnWide, "w:" + source.wide);
  return at(Kind::Stranger, "n:" + source.network);
}

template <class Key>
SignInGuard::Clock::duration SignInGuard::waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const {
  const auto it = table.find(key);
  return it == table.end() || it->second.until <= now ? Clock::duration::zero() : it->second.until - now;
}

template <class Key>
void SignInGuard::erase(Table<Key>& table, typename Table<Key>::iterator it) {
  if (!it->second.network.empty()) {
    const auto share = m_shares.find(it->second.network);
    if (share != m_shares.end() && --share->second == 0) m_shares.erase(share);
  }
  table.erase(it);
}

template <class Key>
void SignInGuard::makeRoom(Table<Key>& table, Clock::time_point now) {
  if (table.size() < m_limits.entries) return;
  // An eighth at a time, so that a table kept full costs a pass over it
  // every few thousand new entries. Entries holding a wait stay: they are
  // what holds the guessers.
  std::vector<typename Table<Key>::iterator> idle;
  for (auto it = table.begin(); it != table.end(); ++it)
    if (it->second.until <= now) idle.push_back(it);
  const std::size_t n = std::min(idle.size(), std::max<std::size_t>(1, m_limits.entries / 8));
  std::nth_element(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(n), idle.end(), [](auto a, auto b) {
    return std::tie(a->second.failures, a->second.last) < std::tie(b->second.failures, b->second.last);
  });
  for (std::size_t i = 0; i < n; ++i) erase(table, idle[i]);
}

template <class Key>
bool SignInGuard::count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now,
                        const std::string& network) {
  auto it = table.find(key);
  if (it == table.end()) {
    makeRoom(table, now);
    // Every entry holds a wait: this one goes uncounted, and the source
    // counts as past its free failures (see holds()).
    if (table.size() >= m_limits.entries) return false;
    it = table.emplace(key, Count{}).first;
    if (!network.empty()) {
      it->second.network = network;
      ++m_shares[network];
    }
  }
  Count& c = it->second;
  if (c.failures > 0 && now - c.last >= m_limits.forget) c.failures = c.sources = 0;
  const bool first = c.failures == 0;
  ++c.failures;
  c.last = now;
  if (c.failures < free) return first;
  // The wait doubles with every failure past the free ones, up to the cap.
  const std::size_t doublings = std::min<std::size_t>(c.failures - free, 30);
  auto wait = m_limits.firstWait;
  for (std::size_t i = 0; i < doublings && wait < m_limits.maxWait; ++i) wait *= 2;
  c.until = now + std::min(wait, m_limits.maxWait);
  return first;
}

bool SignInGuard::mayMake(const std::string& network) const {
  // One network makes at most a small share of the sources and places, so
  // that a few networks cannot fill the tables.
  const auto made = m_shares.find(network);
  return made == m_shares.end() || made->second < std::max<std::size_t>(16, m_limits.entries / 256);
}

bool SignInGuard::holds(const SourceKey& key, const std::string& network) const {
  // A full table makes room as a new entry comes; it stays full only while
  // every entry holds a wait.
  return m_sources.contains(key) || (m_sources.size() < m_limits.entries && mayMake(network));
}

std::size_t SignInGuard::failuresOf(const SourceKey& key, Clock::time_point now) const {
  const auto it = m_sources.find(key);
  return it == m_sources.end() || now - it->second.last >= m_limits.forget ? 0 : it->second.failures;
}

void SignInGuard::takeStrangersCheck(std::int64_t accountId, Clock::time_point now) {
  const auto it = m_accounts.find(accountId);
  if (it != m_accounts.end()) it->second.next = now + std::chrono::milliseconds(60000) / m_limits.strangerChecks;
}

bool SignInGuard::strangersRated(std::int64_t accountId, Clock::time_point now) const {
  const auto it = m_accounts.find(accountId);
  return it != m_accounts.end() && it->second.failures >= m_limits.perAccount &&
         now - it->second.last < m_limits.forget;
}

SignInGuard::Clock::duration SignInGuard::widerWait(const Where& w, const Source& source, Clock::time_point now) const {
  const Clock::duration place = waitOf(m_places, w.place, now);
  // The member's own address is held by its own place only, unless a full
  // table cannot hold that place: then its network's count holds it.
  if (w.kind == Kind::OwnAddress && (m_places.contains(w.place) || m_places.size() < m_limits.entries)) return place;
  return std::max(place, waitOf(m_networks, source.network, now));
}

SignInGuard::Decision SignInGuard::decide(std::int64_t accountId, const Source& source, Clock::time_point now) const {
  Decision d;
  if (accountId == 0) {
    // A name that is no account has no password to let through.
    d.wait = waitOf(m_networks, source.network, now);
    return d;
  }
  const Where w = where(accountId, source, now);
  // Only a source's own failures make it wait.
  d.wait = waitOf(m_sources, w.source, now);
  if (d.wait > Clock::duration::zero() || w.kind == Kind::Known || w.kind == Kind::OwnMachine) return d;
  if (w.kind == Kind::Stranger && strangersRated(accountId, now)) {
    // The account's few checks a minute for all strangers together.
    const Clock::time_point next = m_accounts.at(accountId).next;
    if (next > now)
      d.wait = next - now;
    else
      d.pressed = true;
    return d;
  }
  const Clock::duration wider = widerWait(w, source, now);
  if (wider == Clock::duration::zero()) return d;
  if (!withPlace(w, source, now)) {
    d.pressed = true;
    return d;
  }
  if (takesAddressCheck(w, source, now)) {
    // The account's own few checks a minute at its own address, for
    // machines new there: a machine of his new there comes to them beside
    // a guesser of this account naming new machines there; the machines
    // that failed there and guessers of other accounts never take them.
    const Clock::duration check = addressCheckWait(w, now);
    if (check == Clock::duration::zero())
      d.pressed = true;
    else
      d.wait = std::min(wider, check);
    return d;
  }
  d.wait = wider;
  return d;
}

bool SignInGuard::withPlace(const Where& w, const Source& source, Clock::time_point now) const {
  // A source within its free failures is looked at; one past them waits
  // with the others; so does a machine new to a place that has had its few
  // machines looked at, and a source that cannot be held.
  const std::size_t failures = holds(w.source, source.network) ? failuresOf(w.source, now) : m_limits.perSource;
  const auto place = m_places.find(w.place);
  const bool placeFull = place != m_places.end() && place->second.sources >= m_limits.perSource &&
                         now - place->second.last < m_limits.forget;
  return failures >= m_limits.perSource || (failures == 0 && placeFull);
}

SignInGuard::Clock::duration SignInGuard::addressCheckWait(const Where& w, Clock::time_point now) const {
  const auto place = m_places.find(w.place);
  return place == m_places.end() || place->second.next <= now ? Clock::duration::zero() : place->second.next - now;
}

bool SignInGuard::takesAddressCheck(const Where& w, const Source& source, Clock::time_point now) const {
  // A source that cannot be held may be new there: it is taken as new.
  return w.kind == Kind::OwnAddress && m_places.contains(w.place) &&
         widerWait(w, source, now) > Clock::duration::zero() && withPlace(w, source, now) &&
         (!holds(w.source, source.network) || failuresOf(w.source, now) == 0);
}

void SignInGuard::takeAddressCheck(const Where& w, Clock::time_point now) {
  const auto place = m_places.find(w.place);
  if (place != m_places.end()) place->second.next = now + std::chrono::milliseconds(60000) / m_limits.strangerChecks;
}

void SignInGuard::failed(std::int64_t accountId, const Source& source, Clock::time_point now) {
  sweep(now);
  if (accountId == 0) {
    count(m_networks, source.network, m_limits.perNetwork, now);
    return;
  }
  const Where w = where(accountId, source, now);
  if (w.kind == Kind::Known || w.kind == Kind::OwnMachine) {
    count(m_sources, w.source, m_limits.perSource, now);
    return;
  }
  // A failure while a wider count is past its free part has no free part:
  // the source waits from it on, from the first wait up, so that a
  // member's mistyped password costs him a short wait of his own.
  const bool rated = w.kind == Kind::Stranger && strangersRated(accountId, now);
  const bool checked = takesAddressCheck(w, source, now);
  const bool pressed = rated || widerWait(w, source, now) > Clock::duration::zero();
  const bool firstOfSource = (m_sources.contains(w.source) || mayMake(source.network)) &&
                             count(m_sources, w.source, pressed ? 1 : m_limits.perSource, now, source.network);
  // The member's own address takes no share of its network: an account
  // has few addresses, and a guesser who used his network's share on other
  // accounts is counted there all the same.
  const bool own = w.kind == Kind::OwnAddress;
  if (m_places.contains(w.place) || own || mayMake(source.network)) {
    count(m_places, w.place, m_limits.perSource, now, own ? std::string() : source.network);
    const auto it = m_places.find(w.place);
    if (firstOfSource && it != m_places.end()) ++it->second.sources;
  }
  if (checked) takeAddressCheck(w, now);
  // Held by its own place alone, while the table holds it.
  if (own && m_places.contains(w.place)) return;
  if (w.kind == Kind::Stranger) {
    count(m_accounts, accountId, m_limits.perAccount, now);
    if (rated) takeStrangersCheck(accountId, now);
  }
  count(m_networks, source.network, m_limits.perNetwork, now);
}

void SignInGuard::succeeded(std::int64_t accountId, const Source& source, Clock::time_point now) {
  const Where w = where(accountId, source, now);
  // A stranger's right password took one of the strangers' checks too.
  if (w.kind == Kind::Stranger && strangersRated(accountId, now)) takeStrangersCheck(accountId, now);
  // So did a right password at the member's own address.
  if (takesAddressCheck(w, source, now)) takeAddressCheck(w, now);
  if (const auto it = m_sources.find(w.source); it != m_sources.end()) erase(m_sources, it);
}

bool SignInGuard::countsOwn(std::int64_t accountId) const {
  // The strangers' keys ("n:") lie between the own ones: a look on each
  // side of them, however many a guesser made.
  for (const auto* table : {&m_sources, &m_places}) {
    const auto first = table->lower_bound({accountId, std::string()});
    if (first != table->end() && first->first.first == accountId && first->first.second.rfind("n:", 0) != 0)
      return true;
    const auto after = table->lower_bound({accountId, "o"});
    if (after != table->end() && after->first.first == accountId) return true;
  }
  return false;
}

void SignInGuard::sweep(Clock::time_point now) {
  // At most once a second: the sweep costs the tables' size (a full table
  // makes room itself).
  if (now - m_lastSweep < std::chrono::seconds(1)) return;
  m_lastSweep = now;
  auto passed = [&](const Count& c) { return c.until <= now && now - c.last >= m_limits.forget; };
  auto sweepTable = [&](auto& table) {
    for (auto it = table.begin(); it != table.end();) {
      auto here = it++;
      if (passed(here->second)) erase(table, here);
    }
  };
  sweepTable(m_sources);
  sweepTable(m_places);
  sweepTable(m_accounts);
  sweepTable(m_networks);
}

}  // namespace svc
