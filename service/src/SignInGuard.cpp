#include "SignInGuard.h"

#include <algorithm>

namespace svc {

namespace {
std::pair<std::int64_t, std::string> sourceKey(std::int64_t accountId, const SignInGuard::Source& source) {
  if (source.ownMachine) return {accountId, "d:" + source.machine};
  if (source.ownAddress) return {accountId, "=" + source.address};
  return {accountId, "n:" + source.network};
}
}  // namespace

template <class Key>
SignInGuard::Clock::duration SignInGuard::waitOf(const Table<Key>& table, const Key& key, Clock::time_point now) const {
  const auto it = table.find(key);
  return it == table.end() || it->second.until <= now ? Clock::duration::zero() : it->second.until - now;
}

template <class Key>
void SignInGuard::count(Table<Key>& table, const Key& key, std::size_t free, Clock::time_point now) {
  auto it = table.find(key);
  if (it == table.end()) {
    // Full even after the sweep: this key goes uncounted; the account's
    // own count (bounded by the accounts there are) still holds.
    if (table.size() >= kMaxTracked) return;
    it = table.emplace(key, Count{}).first;
  }
  Count& c = it->second;
  if (c.failures > 0 && now - c.last >= m_limits.forget) c.failures = 0;
  ++c.failures;
  c.last = now;
  if (c.failures < free) return;
  // The wait doubles with every failure past the free ones, up to the cap.
  const std::size_t doublings = std::min<std::size_t>(c.failures - free, 30);
  auto wait = m_limits.firstWait;
  for (std::size_t i = 0; i < doublings && wait < m_limits.maxWait; ++i) wait *= 2;
  c.until = now + std::min(wait, m_limits.maxWait);
}

bool SignInGuard::hasFailed(const SourceKey& key, Clock::time_point now) const {
  const auto it = m_sources.find(key);
  return it != m_sources.end() && it->second.failures > 0 && now - it->second.last < m_limits.forget;
}

SignInGuard::Decision SignInGuard::decide(std::int64_t accountId, const Source& source, Clock::time_point now) {
  Decision d;
  const SourceKey key = sourceKey(accountId, source);
  if (accountId != 0) d.wait = waitOf(m_sources, key, now);
  // A member's own machine or address answers for its own failures only.
  if (d.wait > Clock::duration::zero() || source.own()) return d;
  Clock::duration wider = waitOf(m_networks, source.network, now);
  if (accountId == 0) {
    // A name that is no account has no password to let through.
    d.wait = wider;
    return d;
  }
  wider = std::max(wider, waitOf(m_accounts, accountId, now));
  if (wider == Clock::duration::zero()) return d;
  // A source that failed waits with the others; one that never did has its
  // password looked at, quietly.
  if (hasFailed(key, now))
    d.wait = wider;
  else
    d.quiet = true;
  return d;
}

void SignInGuard::failed(std::int64_t accountId, const Source& source, Clock::time_point now) {
  sweep(now);
  if (accountId != 0) count(m_sources, sourceKey(accountId, source), m_limits.perSource, now);
  if (source.own()) return;
  if (accountId != 0) count(m_accounts, accountId, m_limits.perAccount, now);
  count(m_networks, source.network, m_limits.perNetwork, now);
}

void SignInGuard::succeeded(std::int64_t accountId, const Source& source) {
  m_sources.erase(sourceKey(accountId, source));
}

bool SignInGuard::countsOwn(std::int64_t accountId) const {
  for (auto it = m_sources.lower_bound({accountId, std::string()});
       it != m_sources.end() && it->first.first == accountId; ++it)
    if (it->first.second.rfind("n:", 0) != 0) return true;
  return false;
}

void SignInGuard::sweep(Clock::time_point now) {
  // At most once a second, or when a table is full: the sweep costs the
  // tables' size.
  const bool full =
      m_sources.size() >= kMaxTracked || m_accounts.size() >= kMaxTracked || m_networks.size() >= kMaxTracked;
  if (!full && now - m_lastSweep < std::chrono::seconds(1)) return;
  if (full && now - m_lastSweep < std::chrono::milliseconds(100)) return;
  m_lastSweep = now;
  auto passed = [&](const Count& c) { return c.until <= now && now - c.last >= m_limits.forget; };
  std::erase_if(m_sources, [&](const auto& entry) { return passed(entry.second); });
  std::erase_if(m_accounts, [&](const auto& entry) { return passed(entry.second); });
  std::erase_if(m_networks, [&](const auto& entry) { return passed(entry.second); });
}

}  // namespace svc
