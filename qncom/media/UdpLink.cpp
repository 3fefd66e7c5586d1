/*
 * Pairs a connected IPv4 UDP socket with an eventfd, so that a thread blocked in receive() can be
 * interrupted by wake() from another. open() creates both descriptors; until then send() and
 * receive() report failure and wake() does nothing.
 */
#include "UdpLink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qnmedia {

UdpLink::~UdpLink() {
  // This also releases what an open() that failed halfway left behind.
  if (m_fd >= 0) close(m_fd);
  if (m_wake >= 0) close(m_wake);
}

bool UdpLink::open(const std::string& server, uint16_t port, uint32_t localIp) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (port == 0 || inet_pton(AF_INET, server.c_str(), &to.sin_addr) != 1) return false;
  m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wake < 0) return false;
  int bufferSize = 1 << 20;  // a key frame arrives as a burst of datagrams
  setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
  setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = localIp;
  // A local address this machine does not have falls back to any.
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    local.sin_addr.s_addr = INADDR_ANY;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
  }
  // Connecting a UDP socket sends nothing; it fixes the peer, so send() needs no address and the
  // kernel drops datagrams from other senders.
  return connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

bool UdpLink::send(const std::vector<uint8_t>& datagram) {
  if (m_fd < 0 || datagram.empty()) return false;
  return ::send(m_fd, datagram.data(), datagram.size(), MSG_NOSIGNAL) == ssize_t(datagram.size());
}

void UdpLink::wake() {
  if (m_wake < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);  // only fails while already readable
}

int UdpLink::receive(uint8_t* buffer, size_t size, int timeoutMs) {
  if (m_fd < 0 || m_wake < 0) return -1;
  pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
  const int r = poll(p, 2, timeoutMs);
  // A signal counts as a timeout, so 0 can come back before timeoutMs has passed.
  if (r <= 0) return r < 0 && errno != EINTR ? -1 : 0;
  if (p[1].revents & POLLIN) {
    uint64_t count;
    // Reading resets the counter, so several pending wakes end one receive(). A datagram that came
    // in meanwhile stays queued for the next call.
    [[maybe_unused]] const ssize_t n = read(m_wake, &count, sizeof count);
    return 0;
  }
  const ssize_t n = recv(m_fd, buffer, size, MSG_DONTWAIT);
  // A refusal reports that an earlier send found no listener on the port; it is not fatal, so the
  // caller can keep receiving.
  if (n < 0) return errno == ECONNREFUSED || errno == EAGAIN || errno == EINTR ? 0 : -1;
  return int(n);
}

}  // namespace qnmedia
