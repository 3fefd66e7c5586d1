#pragma once
// A plain client socket to the local service, from any loopback address
// (127.0.0.0/8 is all this machine's): tests fake many networks with it.

#include "Handshake.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace service_test {

// A plain client socket, optionally from another loopback address.
class RawClient {
 public:
  // smallWindow: the receive buffer as small as the system allows, set
  // before connecting so that the peer sees a small window.
  RawClient(uint16_t port, const char* from = "127.0.0.1", bool smallWindow = false) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (smallWindow) {
      const int bytes = 1024;
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << from;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return m_connected; }
  // The service ended the connection with a reset rather than only its end
  // of stream: seen by a read, or pending on the socket (a reset after the
  // end of stream is not told to reads).
  bool wasReset() {
    int error = 0;
    socklen_t size = sizeof error;
    if (m_fd >= 0 && ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) m_reset = true;
    return m_reset;
  }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool send(const std::vector<uint8_t>& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  bool send(uint32_t type, const records::MsgRecord& record) {
    records::FrameHead head;
    head.type = type;
    std::vector<uint8_t> bytes;
    return records::EncodeFrame(head, &record, bytes).ok() && send(bytes);
  }

  // One request and the record of its answer (the next frame of the answer's
  // type); an answer with result -1 when none came.
  using Answer = RecordAnswer;
  Answer ask(uint32_t type, const records::MsgRecord& record, uint64_t = 0) {
    Answer answer;
    if (!send(type, record)) return answer;
    records::DecodedFrame frame;
    while (nextFrame(frame))
      if (frame.head.type == type + 1) {
        answer.record = std::move(frame.record);
        break;
      }
    return answer;
  }
  // True when the service has closed the connection (or never took it): no
  // waiting, what it sent meanwhile is kept.
  bool closedNow() {
    if (m_fd < 0 || !m_connected) return true;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    uint8_t buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) m_pending.insert(m_pending.end(), buffer, buffer + n);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  // True when the service closes the connection within the time.
  bool closedWithin(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      const ssize_t n = readSome(deadline);
      if (n == 0 || (n < 0 && errno != ETIMEDOUT)) return true;
      if (n < 0) return false;
    }
  }

  // Everything the service sends until it closes the connection (or the time is up).
  std::string readToClose(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (readSome(deadline) > 0) {
    }
    std::string text(m_pending.begin(), m_pending.end());
    m_pending.clear();
    return text;
  }

  // One HTTP answer, once its head and as many bytes as its Content-Length
  // have come (without waiting for the close); what came when the time is up.
  std::string readAnswer(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      const std::string text(m_pending.begin(), m_pending.end());
      const auto head = text.find("\r\n\r\n");
      const auto length = text.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos && length < head &&
          text.size() - head - 4 >= std::stoul(text.substr(length + 16)))
        return text;
      if (readSome(deadline) <= 0) return text;
    }
  }

  // The type of the next whole frame from the service within the time, or -1
  // when it closed the connection (or sent nothing) first.
  long nextType(std::chrono::milliseconds within = std::chrono::seconds(5)) {
    records::DecodedFrame frame;
    return nextFrame(frame, within) ? long(frame.head.type) : -1;
  }
  bool nextFrame(records::DecodedFrame& frame, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      m_assembler.append(m_pending.data(), m_pending.size());
      m_pending.clear();
      records::WireStatus status;
      const auto next = m_assembler.next(frame, status);
      if (next == records::FrameAssembler::Next::Frame) return true;
      if (next == records::FrameAssembler::Next::Error) return false;
      if (readSome(deadline) <= 0) return false;
    }
  }

 private:
  // Bytes read (kept in m_pending), 0 on a close, -1 with errno ETIMEDOUT at
  // the deadline.
  ssize_t readSome(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{m_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    uint8_t buffer[4096];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == ECONNRESET || errno == EPIPE)) m_reset = true;
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return 0;
    if (n > 0) m_pending.insert(m_pending.end(), buffer, buffer + n);
    return n;
  }

  int m_fd = -1;
  bool m_connected = false;
  bool m_reset = false;
  std::vector<uint8_t> m_pending;
  records::FrameAssembler m_assembler{1 << 20};
};

}  // namespace service_test
