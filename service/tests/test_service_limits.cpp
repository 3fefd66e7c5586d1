// The local service under many connections, over real sockets on 127.0.0.1:
// out of file descriptors it pauses instead of spinning and keeps its log
// small, it caps connections per address and in all, keeps a share for
// sign-in, drops a connection that stops in the middle of a frame, sends
// nothing or falls silent, and junk connections and datagrams cannot grow
// its log.
#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

using namespace service_test;
using namespace std::chrono_literals;

namespace {

// A plain client socket, optionally from another loopback address.
class RawClient {
 public:
  RawClient(uint16_t port, const char* from = "127.0.0.1") {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
  struct Answer {
    std::unique_ptr<records::MsgRecord> record;
    template <class T>
    T as() const {
      if (const auto* r = dynamic_cast<const T*>(record.get())) return *r;
      T missing{};
      missing.result = -1;
      return missing;
    }
  };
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

  // The type of the next whole frame from the service within the time, or -1
  // when it closed the connection (or sent nothing) first.
  long nextType(std::chrono::milliseconds within = 5s) {
    records::DecodedFrame frame;
    return nextFrame(frame, within) ? long(frame.head.type) : -1;
  }
  bool nextFrame(records::DecodedFrame& frame, std::chrono::milliseconds within = 5s) {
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
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return 0;
    if (n > 0) m_pending.insert(m_pending.end(), buffer, buffer + n);
    return n;
  }

  int m_fd = -1;
  bool m_connected = false;
  std::vector<uint8_t> m_pending;
  records::FrameAssembler m_assembler{1 << 20};
};

std::vector<uint8_t> negotiation() {
  MSG_NEGOTIATE_REQ req;
  req.name = u"alice";
  records::FrameHead head;
  head.type = E_MSG_NEGOTIATE_REQ;
  std::vector<uint8_t> out;
  EXPECT_TRUE(records::EncodeFrame(head, &req, out).ok());
  return out;
}

// The service answers a negotiation on this connection.
bool served(RawClient& client) {
  return client.connected() && client.send(negotiation()) && client.nextType() == long(E_MSG_NEGOTIATE_RES);
}

size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// A whole sign-in (negotiation, then the login with its digest) on a fresh
// connection from 127.0.0.1; the connection when it succeeded.
std::unique_ptr<RawClient> signedIn(uint16_t login) {
  auto client = std::make_unique<RawClient>(login);
  if (!client->connected() || signIn(*client, kAlice.account, kAlice.password).result != 0) return nullptr;
  return client;
}

bool heartbeatAnswered(RawClient& client) {
  return client.send(E_MSG_HEART_BEAT_REQ, MSG_HEART_BEAT_REQ{}) && client.nextType() == long(E_MSG_HEART_BEAT_RES);
}

}  // namespace

TEST(LocalServiceLimits, OutOfDescriptorsItPausesKeepsItsLogSmallAndRecovers) {
  // Few descriptors and caps well above them: accepting runs out of
  // descriptors long before a cap is reached.
  ServiceProcess service({"max_connections = 100000\nmax_connections_per_address = 100000\n", 64});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 200; ++i) {
    clients.push_back(std::make_unique<RawClient>(service.port("login")));
    ASSERT_TRUE(clients.back()->connected()) << i;  // waiting in the backlog counts
  }
  // Long enough for a spinning accept loop to write hundreds of thousands of lines.
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(service.running()) << service.log();
  std::string log = service.log();
  EXPECT_NE(log.find("accept failed"), std::string::npos) << log.substr(0, 2000);
  EXPECT_LT(lineCount(log), 40u) << log.substr(0, 4000);

  clients.clear();
  // Once the descriptors are free again the service serves as before (the
  // backlog of closed peers drains first).
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    RawClient fresh(service.port("login"));
    answered = served(fresh);
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answered) << service.log().substr(0, 4000);
  log = service.log();
  EXPECT_LT(lineCount(log), 60u) << log.substr(0, 4000);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(LocalServiceLimits, CapsConnectionsPerAddressAndInAll) {
  ServiceProcess service({"max_connections = 5\nmax_connections_per_address = 3\n"});
  const uint16_t login = service.port("login");
  const uint16_t room = service.port("room.7");

  // Login and room servers share the caps.
  RawClient a1(login), a2(room), a3(login);
  EXPECT_TRUE(served(a1));
  EXPECT_FALSE(a2.closedWithin(500ms)) << "the room server keeps a connection within the caps";
  EXPECT_TRUE(served(a3));
  RawClient a4(login);
  EXPECT_TRUE(a4.closedWithin(5s)) << "a fourth connection from one address is closed";
  RawClient b1(login, "127.0.0.2"), b2(room, "127.0.0.2");
  EXPECT_TRUE(served(b1));
  EXPECT_FALSE(b2.closedWithin(500ms));
  RawClient c1(login, "127.0.0.3");
  EXPECT_TRUE(c1.closedWithin(5s)) << "a sixth connection in all is closed";
  // The web pages count too.
  RawClient web(service.port("http"), "127.0.0.4");
  EXPECT_TRUE(web.closedWithin(5s));

  // A closed connection gives its place back.
  a1.close();
  bool answered = false;
  for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
    RawClient again(login);
    answered = served(again);
    if (!answered) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(answered);
  EXPECT_TRUE(served(a3)) << "connections within the caps are untouched";
  const std::string log = service.log();
  EXPECT_NE(log.find("refused: 3 connections open from 127.0.0.1 (max_connections_per_address 3)"), std::string::npos)
      << log;
}

TEST(LocalServiceLimits, DropsAConnectionIdleInsideAFrame) {
  ServiceProcess service({"frame_timeout_seconds = 1\n"});
  const std::vector<uint8_t> whole = negotiation();
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + long(whole.size() / 2));

  for (const char* server : {"login", "room.7"}) {
    RawClient stuck(service.port(server));
    ASSERT_TRUE(stuck.send(half));
    EXPECT_TRUE(stuck.closedWithin(10s)) << server;
  }
  // An HTTP request head that never ends is dropped the same way.
  RawClient page(service.port("http"));
  ASSERT_TRUE(page.send({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}));
  EXPECT_TRUE(page.closedWithin(10s));

  // Quiet between frames is fine: the connection stays open.
  RawClient quiet(service.port("login"));
  ASSERT_TRUE(served(quiet));
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(served(quiet));

  const std::string log = service.log();
  EXPECT_NE(log.find("frame not finished: nothing received for 1 s"), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// The lock-out: the service's connections filled with silent ones from
// several addresses. The rooms and web pages cannot take the share kept for
// sign-in, so a sign-in gets through while they are held; with that share
// filled as well nobody gets in, until the silent connections are dropped
// (no first frame within the handshake time, or no frame for the idle time
// after a negotiation). A client that heartbeats stays connected throughout.
TEST(LocalServiceLimits, SilentConnectionsCannotLockSignInOut) {
  ServiceProcess service(
      {"max_connections = 24\nmax_connections_per_address = 6\nlogin_reserved_connections = 6\n"
       "handshake_timeout_seconds = 30\nidle_timeout_seconds = 32\nheartbeat_seconds = 1\n"
       "frame_timeout_seconds = 32\n"});
  const uint16_t login = service.port("login"), room = service.port("room.7"), web = service.port("http");

  // The rooms and web pages: 18 silent connections from three addresses.
  std::vector<std::unique_ptr<RawClient>> silent;
  std::vector<std::pair<uint16_t, const char*>> made;
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
    for (int i = 0; i < 6; ++i) {
      made.emplace_back(i % 2 ? web : room, from);
      silent.push_back(std::make_unique<RawClient>(made.back().first, from));
      ASSERT_TRUE(silent.back()->connected());
    }
  // The service takes connections from its listening sockets in no fixed
  // order, and on a loaded machine late: a room connection made now may be
  // counted before the last silent web ones, which are then refused. So a
  // silent connection the service closed is made again, a room connection
  // it kept is let go, and the room is asked again.
  bool roomRefused = false;
  for (int attempt = 0; attempt < 6 && !roomRefused; ++attempt) {
    std::this_thread::sleep_for(300ms);
    for (std::size_t i = 0; i < made.size(); ++i)
      if (silent[i]->closedWithin(5ms)) silent[i] = std::make_unique<RawClient>(made[i].first, made[i].second);
    std::this_thread::sleep_for(300ms);
    RawClient another(room, "127.0.0.5");
    roomRefused = another.closedWithin(4s);
  }
  EXPECT_TRUE(roomRefused) << "the rest of the connections is kept for sign-in\n" << service.log().substr(0, 6000);
  EXPECT_FALSE(silent.front()->closedWithin(200ms)) << "the silent room connection is held for now";

  // Sign-in through the share kept for it, while the rooms and pages are held.
  std::unique_ptr<RawClient> live = signedIn(login);
  ASSERT_TRUE(live) << service.log();

  // The share filled too: connections that never send and ones that go
  // silent after their negotiation.
  for (int i = 0; i < 5; ++i) {
    silent.push_back(std::make_unique<RawClient>(login, i < 2 ? "127.0.0.5" : "127.0.0.6"));
    ASSERT_TRUE(silent.back()->connected());
    if (i >= 2) ASSERT_TRUE(served(*silent.back()));
  }
  RawClient loginRefused(login);
  EXPECT_TRUE(loginRefused.closedWithin(8s)) << "every connection is taken";

  // Once the idle time has passed, the silent connections are gone and
  // sign-in works again; the live client heartbeats every second meanwhile.
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<RawClient> again;
  while (!again && std::chrono::steady_clock::now() - start < 90s) {
    ASSERT_TRUE(heartbeatAnswered(*live)) << "a live client is never dropped";
    again = signedIn(login);
    if (!again) std::this_thread::sleep_for(1s);
  }
  ASSERT_TRUE(again) << service.log();
  for (auto& client : silent) EXPECT_TRUE(client->closedWithin(10s)) << "every silent login or room connection ends";
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(heartbeatAnswered(*live));

  const std::string log = service.log();
  EXPECT_NE(log.find("no first frame: nothing received within 30 s"), std::string::npos) << log;
  EXPECT_NE(log.find("idle: no frame for 32 s"), std::string::npos) << log;
  EXPECT_NE(log.find("the last 6 kept for sign-in"), std::string::npos) << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Junk on every port costs a few log lines, not one per connection or
// datagram: the lines of one kind go through once per 5 s and the next says
// how many were held back.
TEST(LocalServiceLimits, JunkConnectionsAndDatagramsKeepTheLogSmall) {
  ServiceProcess service;
  const std::vector<uint8_t> junk = {0xF0, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x00, 0x00};  // a huge length
  const int site = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(service.port("site_query"));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  auto flood = [&](int connections, int datagrams) {
    for (int i = 0; i < connections; ++i) {
      RawClient bad(i % 2 ? service.port("login") : service.port("room.7"));
      ASSERT_TRUE(bad.connected() && bad.send(junk));
      EXPECT_TRUE(bad.closedWithin(5s));
    }
    for (int i = 0; i < datagrams; ++i)
      ::sendto(site, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  flood(1000, 5000);
  std::this_thread::sleep_for(500ms);  // the datagrams read
  std::string log = service.log();
  EXPECT_LT(lineCount(log), 20u) << log.substr(0, 4000);
  EXPECT_NE(log.find("login: connection"), std::string::npos) << log;
  EXPECT_NE(log.find("site query: malformed datagram"), std::string::npos) << log;

  std::this_thread::sleep_for(std::chrono::seconds(5));
  flood(2, 1);
  std::this_thread::sleep_for(500ms);
  ::close(site);
  log = service.log();
  EXPECT_LT(lineCount(log), 30u) << log.substr(0, 4000);
  EXPECT_NE(log.find("(499 more like this held back)"), std::string::npos) << log;
  // Datagrams the socket had no room for never arrived: some number held back.
  EXPECT_TRUE(
      std::regex_search(log, std::regex("site query: malformed datagram .*\\(\\d+ more like this held back\\)")))
      << log;
  EXPECT_EQ(service.stop(SIGTERM), 0);
}

namespace {

// One HTTP exchange on a fresh connection: the whole answer, up to the close.
std::string httpExchange(uint16_t port, const std::string& request) {
  RawClient client(port);
  if (!client.connected() || !client.send(std::vector<uint8_t>(request.begin(), request.end()))) return {};
  return client.readToClose(5s);
}

}  // namespace

// The crash reports' page takes a POST within its limits and keeps it as a
// file; everything else about a POST gets an error status and stores nothing.
TEST(LocalServiceLimits, CrashReportPageStoresAPostAndRefusesBadOnes) {
  ServiceProcess service;
  const uint16_t web = service.port("http");
  const fs::path stored = service.dir() / "crashreports";
  auto count = [&] {
    std::error_code ec;
    return std::distance(fs::directory_iterator(stored, ec), fs::directory_iterator());
  };
  EXPECT_EQ(httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nHost: x\r\n\r\n").rfind("HTTP/1.1 411", 0), 0u);
  EXPECT_EQ(httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length: 12x\r\n\r\n").rfind("HTTP/1.1 411", 0),
            0u);
  EXPECT_EQ(httpExchange(web, "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
                .rfind("HTTP/1.1 413", 0),
            0u);
  EXPECT_EQ(httpExchange(web, "POST /index.html HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi").rfind("HTTP/1.1 405", 0), 0u);
  EXPECT_EQ(count(), 0);

  // A body sent after the head, in two pieces.
  RawClient split(web);
  const std::string head = "POST /dumpreport.aspx?pid=7&useridx=20001 HTTP/1.1\r\ncontent-length: 10\r\n\r\nfirst";
  ASSERT_TRUE(split.send(std::vector<uint8_t>(head.begin(), head.end())));
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(split.send({'-', 'l', 'a', 's', 't'}));
  const std::string answer = split.readToClose(5s);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 1), "1");
  ASSERT_EQ(count(), 1);
  const fs::path file = fs::directory_iterator(stored)->path();
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "/dumpreport.aspx?pid=7&useridx=20001\n\nfirst-last");

  // A body that never comes whole is dropped with the connection.
  RawClient stuck(web);
  const std::string partial = "POST /dumpreport.aspx HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly this";
  ASSERT_TRUE(stuck.send(std::vector<uint8_t>(partial.begin(), partial.end())));
  stuck.close();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(service.stop(SIGTERM), 0);
}
