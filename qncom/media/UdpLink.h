#pragma once
// A UDP socket connected to the media relay: only the relay's datagrams are
// received. send() may be called from several threads at once.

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
  // Waits up to timeoutMs for one datagram; returns its size, 0 on timeout, -1 on error.
  int receive(uint8_t* buffer, size_t size, int timeoutMs);

 private:
  int m_fd = -1;
};

}  // namespace qnmedia
