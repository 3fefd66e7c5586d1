#include "SignInGuard.h"

#include <algorithm>

namespace svc {

namespace {
std::pair<std::int64_t, std::string> sourceKey(std::int64_t accountId, const SignInGuard::Source& source) {
  return {accountId, source.own ? "=" + source.address : source.network};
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

SignInGuard::Clock::duration SignInGuard::waitFor(std::int64_t accountId, const Source& source, Clock::time_point now) {
  Clock::duration wait = Clock::duration::zero();
  if (accountId != 0) wait = std::max(wait, waitOf(m_sources, sourceKey(accountId, source), now));
  // A member's own address answers for its own failures only.
  if (source.own) return wait;
  if (accountId != 0) wait = std::max(wait, waitOf(m_accounts, accountId, now));
  return std::max(wait, waitOf(m_networks, source.network, now));
}

void SignInGuard::failed(std::int64_t accountId, const Source& source, Clock::time_point now) {
  sweep(now);
  if (accountId != 0) count(m_sources, sourceKey(accountId, source), m_limits.perSource, now);
  if (source.own) return;
  if (accountId != 0) count(m_accounts, accountId, m_limits.perAccount, now);
  count(m_networks, source.network, m_limits.perNetwork, now);
}

void SignInGuard::succeeded(std::int64_t accountId, const Source& source) {
  m_sources.erase(sourceKey(accountId, source));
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
