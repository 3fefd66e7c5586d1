#pragma once
// Plain client sockets against the local service, from any loopback
// address: framed requests, HTTP exchanges, held uploads and downloads whose
// readers take little, for the tests of the service's limits.
#include "Handshake.h"
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace service_test {

// A plain client socket, optionally from another loopback address.
class RawClient {
 public:
  // smallWindow: the receive buffer as small as the system allows, set
  // before connecting so that the peer sees a small window. segment: the
  // largest segment the peer may send (an Ethernet network's 1460 rather
  // than the loopback's 64 KiB); 0 leaves it.
  RawClient(uint16_t port, const char* from = "127.0.0.1", bool smallWindow = false, int segment = 0) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (smallWindow) {
      const int bytes = 1024;
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    if (segment > 0) ::setsockopt(m_fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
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

  // Reads and drops at most `most` bytes that have come, without waiting:
  // how many, or -1 once the service has closed the connection.
  long takeSome(std::size_t most) {
    if (m_fd < 0 || !m_connected) return -1;
    std::vector<uint8_t> buffer(most);
    const ssize_t n = ::recv(m_fd, buffer.data(), most, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return -1;
    return n > 0 ? long(n) : 0;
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

// One HTTP exchange on a fresh connection: the whole answer, up to the close.
inline std::string httpExchange(uint16_t port, const std::string& request, const char* from = "127.0.0.1") {
  RawClient client(port, from);
  if (!client.connected() || !client.send(std::vector<uint8_t>(request.begin(), request.end()))) return {};
  // Ends with the answer; the limit only bounds a service that never
  // answers (beside hundreds of held connections a busy machine took more
  // than 5 s for a page).
  return client.readToClose(std::chrono::seconds(15));
}

// The test seed with that many guest ids.
inline std::string seedWithGuestIds(int count) {
  std::string seed = testSeed();
  const std::string ids = R"("count": 10)";
  seed.replace(seed.find(ids), ids.size(), R"("count": )" + std::to_string(count));
  return seed;
}

inline std::string postRequest(const std::string& target, const std::string& body, std::size_t announced = 0) {
  return "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(announced ? announced : body.size()) +
         "\r\n\r\n" + body;
}

// Sends a POST head and `bytes` of its body on a connection it keeps open;
// true when the service took them (a refusal closes the connection).
inline bool holdPost(RawClient& client, const std::string& target, std::size_t announced, std::size_t bytes) {
  const std::string head = "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n";
  if (!client.send(std::vector<uint8_t>(head.begin(), head.end()))) return false;
  return client.send(std::vector<uint8_t>(bytes, 'u'));
}

// Uploads of a room picture of `bytes` for the signed-in member, held open
// one byte short, one from each address given; kept in `uploads`.
inline void holdRoomPictures(uint16_t web, const SignIn& member, std::size_t bytes,
                             const std::vector<std::string>& addresses,
                             std::vector<std::unique_ptr<RawClient>>& uploads) {
  const std::string target = "/service/uploadRoomPic.php?rid=5001&sessionId=" + sessionHex(member);
  for (const std::string& from : addresses) {
    uploads.push_back(std::make_unique<RawClient>(web, from.c_str()));
    holdPost(*uploads.back(), target, bytes, bytes - 1);
  }
}

// A registration from the address: "ok" when the account was made, else
// the answer's status line.
inline std::string registered(uint16_t web, const std::string& name, const char* from) {
  const std::string answer =
      httpExchange(web, postRequest("/register/create.aspx", "name=" + name + "&pwd=secret1"), from);
  return answer.rfind("HTTP/1.1 200", 0) == 0 && answer.substr(answer.size() - 2) == "ok" ? std::string("ok")
                                                                                          : answer.substr(0, 12);
}

// A connection that asks for a file and never reads: its receive window is
// as small as the system allows, so what the service sends stays unread.
inline std::unique_ptr<RawClient> neverReading(uint16_t port, const std::string& from, const std::string& target) {
  auto client = std::make_unique<RawClient>(port, from.c_str(), /*smallWindow=*/true);
  const std::string get = "GET " + target + " HTTP/1.1\r\n\r\n";
  client->send(std::vector<uint8_t>(get.begin(), get.end()));
  return client;
}

// Asks the lobby for the room and logs in to it on a new connection kept in
// `rooms`; the room login's result (the address answer's when it was refused).
inline int32_t enterRoom(RawClient& lobby, const SignIn& who, int roomId,
                         std::vector<std::unique_ptr<RawClient>>& rooms, const char* from = "127.0.0.1") {
  const RoomGrant grant = askRoom(lobby, roomId);
  if (grant.roomKey.empty()) return grant.answer.result;
  rooms.push_back(std::make_unique<RawClient>(grant.server.port, from));
  return rooms.back()->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(who, grant, roomId)).as<MSG_KTV_LOGIN_RES>().result;
}

}  // namespace service_test
