#include "SignInGuard.h"

#include <algorithm>

namespace svc {

namespace {
// The place of a source: the member's own address, or a stranger's network.
std::pair<std::int64_t, std::string> placeKey(std::int64_t accountId, const SignInGuard::Source& source) {
  if (source.ownAddress) return {accountId, "=" + source.address};
  return {accountId, "n:" + source.network};
}

// The source: an own machine stands for itself anywhere; another machine
// is a source of its own at each place.
std::pair<std::int64_t, std::string> sourceKey(std::int64_t accountId, const SignInGuard::Source& source) {
  if (source.ownMachine) return {accountId, "d:" + source.machine};
  auto key = placeKey(accountId, source);
  key.second += "|" + source.machine;
  return key;
}
}  // namespace

template <class Key>
SignInGuard::Clock::duration SignInGuard::waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const {
  const auto it = table.find(key);
  return it == table.end() || it->second.until <= now ? Clock::duration::zero() : it->second.until - now;
}

template <class Key>
bool SignInGuard::count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end()) {
    // Full even after the sweep: this key goes uncounted; the wider counts
    // (bounded by the accounts and networks there are) still hold.
    if (table.size() >= kMaxTracked) return false;
    it = table.emplace(key, Count{}).first;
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

std::size_t SignInGuard::failuresOf(const SourceKey& key, Clock::time_point now) const {
  const auto it = m_sources.find(key);
  return it == m_sources.end() || now - it->second.last >= m_limits.forget ? 0 : it->second.failures;
}

SignInGuard::Clock::duration SignInGuard::widerWait(std::int64_t accountId, const Source& source,
                                                    Clock::time_point now) const {
  if (source.ownMachine) return Clock::duration::zero();
  Clock::duration wider = waitOf(m_places, placeKey(accountId, source), now);
  // The member's own address is held by its own place only.
  if (source.ownAddress) return wider;
  wider = std::max(wider, waitOf(m_networks, source.network, now));
  return std::max(wider, waitOf(m_accounts, accountId, now));
}

SignInGuard::Decision SignInGuard::decide(std::int64_t accountId, const Source& source, Clock::time_point now) {
  Decision d;
  if (accountId == 0) {
    // A name that is no account has no password to let through.
    d.wait = waitOf(m_networks, source.network, now);
    return d;
  }
  const SourceKey key = sourceKey(accountId, source);
  // Only a source's own failures make it wait.
  d.wait = waitOf(m_sources, key, now);
  if (d.wait > Clock::duration::zero()) return d;
  const Clock::duration wider = widerWait(accountId, source, now);
  if (wider == Clock::duration::zero()) return d;
  // A wider wait is on. A source still within its free failures has its
  // password looked at, quietly; one past them waits with the others; so
  // does a machine new to a place that has had its few machines looked at.
  const std::size_t failures = failuresOf(key, now);
  const auto place = m_places.find(placeKey(accountId, source));
  const bool placeFull = place != m_places.end() && place->second.sources >= m_limits.perSource &&
                         now - place->second.last < m_limits.forget;
  if (failures >= m_limits.perSource || (failures == 0 && placeFull))
    d.wait = wider;
  else
    d.quiet = true;
  return d;
}

void SignInGuard::failed(std::int64_t accountId, const Source& source, Clock::time_point now) {
  sweep(now);
  if (accountId == 0) {
    count(m_networks, source.network, m_limits.perNetwork, now);
    return;
  }
  // A failure while a wider wait is on has no free part: the source waits
  // from it on, from the first wait up, so that a member's mistyped
  // password costs him a short wait of his own.
  const bool pressed = widerWait(accountId, source, now) > Clock::duration::zero();
  const bool firstOfSource = count(m_sources, sourceKey(accountId, source), pressed ? 1 : m_limits.perSource, now);
  if (source.ownMachine) return;
  const auto place = placeKey(accountId, source);
  count(m_places, place, m_limits.perSource, now);
  if (firstOfSource) {
    const auto it = m_places.find(place);
    if (it != m_places.end()) ++it->second.sources;
  }
  if (source.ownAddress) return;
  count(m_accounts, accountId, m_limits.perAccount, now);
  count(m_networks, source.network, m_limits.perNetwork, now);
}

void SignInGuard::succeeded(std::int64_t accountId, const Source& source) {
  m_sources.erase(sourceKey(accountId, source));
}

bool SignInGuard::countsOwn(std::int64_t accountId) const {
  for (const auto* table : {&m_sources, &m_places})
    for (auto it = table->lower_bound({accountId, std::string()}); it != table->end() && it->first.first == accountId;
         ++it)
      if (it->first.second.rfind("n:", 0) != 0) return true;
  return false;
}

void SignInGuard::sweep(Clock::time_point now) {
  // At most once a second, or when a table is full: the sweep costs the
  // tables' size.
  const bool full = m_sources.size() >= kMaxTracked || m_places.size() >= kMaxTracked ||
                    m_accounts.size() >= kMaxTracked || m_networks.size() >= kMaxTracked;
  if (!full && now - m_lastSweep < std::chrono::seconds(1)) return;
  if (full && now - m_lastSweep < std::chrono::milliseconds(100)) return;
  m_lastSweep = now;
  auto passed = [&](const Count& c) { return c.until <= now && now - c.last >= m_limits.forget; };
  std::erase_if(m_sources, [&](const auto& entry) { return passed(entry.second); });
  std::erase_if(m_places, [&](const auto& entry) { return passed(entry.second); });
  std::erase_if(m_accounts, [&](const auto& entry) { return passed(entry.second); });
  std::erase_if(m_networks, [&](const auto& entry) { return passed(entry.second); });
}

}  // namespace svc
