/*
 * Reduces a peer address to the text of its network and counts events per key in fixed windows.
 * Any string can be a key, so a limit can count whole networks by using the group text. take()
 * sweeps old keys, restarts the key's window if it has passed, then counts or refuses; used() only
 * reads.
 */
#include "AddressLimits.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <iterator>

namespace svc {

std::string addressGroup(const std::string& address, const AddressPrefixes& prefixes) {
  boost::system::error_code ec;
  auto parsed = boost::asio::ip::make_address(address, ec);
  if (ec) return address;
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
    parsed = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6());
  if (parsed.is_v4()) {
    const int bits = std::clamp(prefixes.v4Bits, 0, 32);
    auto bytes = parsed.to_v4().to_bytes();
    for (int i = 0; i < 4; ++i) {
      const int keep = std::clamp(bits - 8 * i, 0, 8);
      bytes[i] = static_cast<unsigned char>(bytes[i] & (0xFF00 >> keep));
    }
    return boost::asio::ip::address_v4(bytes).to_string() + "/" + std::to_string(bits);
  }
  const int bits = std::clamp(prefixes.v6Bits, 0, 128);
  auto bytes = parsed.to_v6().to_bytes();
  for (int i = 0; i < 16; ++i) {
    const int keep = std::clamp(bits - 8 * i, 0, 8);
    bytes[i] = static_cast<unsigned char>(bytes[i] & (0xFF00 >> keep));
  }
  return boost::asio::ip::address_v6(bytes).to_string() + "/" + std::to_string(bits);
}

bool RateLimit::take(const std::string& key, Clock::time_point now) {
  forgetPassed(now);
  Window& w = m_keys[key];
  if (w.used == 0 || now - w.start >= m_window) {
    w.start = now;
    w.used = 0;
  }
  // A refused event changes nothing, so repeated tries do not lengthen the window.
  if (w.used >= m_count) return false;
  ++w.used;
  return true;
}

std::size_t RateLimit::used(const std::string& key, Clock::time_point now) const {
  const auto it = m_keys.find(key);
  return it == m_keys.end() || now - it->second.start >= m_window ? 0 : it->second.used;
}

void RateLimit::forgetPassed(Clock::time_point now) {
  // Once per window at most: the sweep costs the table's size.
  if (now - m_lastSweep < m_window) return;
  m_lastSweep = now;
  for (auto it = m_keys.begin(); it != m_keys.end();)
    it = now - it->second.start >= m_window ? m_keys.erase(it) : std::next(it);
}

}  // namespace svc
