#pragma once
// A UDP socket connected to the media relay: only the relay's datagrams are
// received. send() and wake() may be called from several threads at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qnmedia {

class UdpLink {
 public:
  ~UdpLink();
  // server: dotted IPv4 text; localIp network order (0: any).
  bool open(const std::string& server, uint16_t port, uint32_t localIp);
  bool send(const std::vector<uint8_t>& datagram);
  // Waits up to timeoutMs (-1: without end) for one datagram; returns its
  // size, 0 on timeout or wake(), -1 on error.
  int receive(uint8_t* buffer, size_t size, int timeoutMs);
  // Ends a receive() that waits now, or makes the next one return at once:
  // the reading thread then looks at what it was asked to do (send now, stop)
  // instead of polling for it.
  void wake();

 private:
  int m_fd = -1;
  int m_wake = -1;  // an eventfd, readable while a wake() is pending
};

}  // namespace qnmedia
