#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace svc {

// How peer addresses are grouped for the per-address limits: one holder of
// a network usually has a whole IPv4 /24 or IPv6 /64, so counting single
// addresses would let one flood come from many of them.
struct AddressPrefixes {
  int v4Bits = 24;
  int v6Bits = 64;
};

// The network an address belongs to, as "a.b.c.0/24" or "x:x:x:x::/64"; an
// IPv4-mapped IPv6 address counts as IPv4. Text that is no address is its
// own group.
std::string addressGroup(const std::string& address, const AddressPrefixes& prefixes);

// At most `count` events per key in every `window` (a fixed window per key,
// started by its first event). Used on the I/O thread only; keys whose
// window has passed are forgotten as new ones come, so the table stays as
// small as the keys of one window.
class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimit(std::size_t count, Clock::duration window) : m_count(count), m_window(window) {}
  // Counts one event of the key; false (and nothing counted) when the key
  // has had its count in this window.
  bool take(const std::string& key, Clock::time_point now = Clock::now());
  // The key's events in its window now (0 once the window has passed).
  std::size_t used(const std::string& key, Clock::time_point now = Clock::now()) const;
  std::size_t count() const { return m_count; }
  Clock::duration window() const { return m_window; }

 private:
  struct Window {
    Clock::time_point start;
    std::size_t used = 0;
  };
  void forgetPassed(Clock::time_point now);

  std::size_t m_count;
  Clock::duration m_window;
  std::map<std::string, Window> m_keys;
  Clock::time_point m_lastSweep{};
};

}  // namespace svc
