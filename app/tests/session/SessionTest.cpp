// The server session over real sockets on 127.0.0.1: a small server built
// on the protocol's frame codec stands in for the service.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <platform/window.h>

#include "QnComSession/RvComSession.h"
#include "tests/common/QtTestApp.h"

namespace {

using namespace std::chrono_literals;

// ---- a frame server -------------------------------------------------------------

std::vector<uint8_t> Frame(uint32_t type, int32_t result, const records::MsgRecord* record, uint64_t cookie = 0,
                           qncom_context_header header = qncom_context_header::Client()) {
  records::FrameHead head;
  head.type = type;
  head.result = result;
  head.cookie = cookie;
  head.context = header;
  std::vector<uint8_t> out;
  EXPECT_TRUE(records::EncodeFrame(head, record, out).ok());
  return out;
}

uint16_t BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

int Socket(int type) {
  int fd = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// Accepts connections on 127.0.0.1 and can write frames to them.
class TcpServer {
 public:
  TcpServer() : listen_(Socket(SOCK_STREAM)), port_(BoundPort(listen_)) {
    ::listen(listen_, 16);
    // The thread keeps its own copy of the descriptor: Stop() changes
    // listen_ and closes the socket only after the thread has ended, so the
    // thread never reads a descriptor number that may already be reused.
    thread_ = std::thread([this, listening = listen_] {
      while (true) {
        int fd = ::accept(listening, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        clients_.push_back(fd);
      }
    });
  }
  ~TcpServer() { Stop(); }

  uint16_t port() const { return port_; }
  int clients() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
  }
  void SendToAll(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : clients_) ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Stops listening and drops every connection. shutdown() wakes the
  // blocked accept(); the socket is closed once the thread has been joined.
  void Stop() {
    if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) {
      ::close(listen_);
      listen_ = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : clients_) ::close(fd);
    clients_.clear();
  }

 private:
  int listen_;
  uint16_t port_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> clients_;
};

// A port on which nobody listens.
uint16_t DeadPort() {
  TcpServer s;
  const uint16_t port = s.port();
  s.Stop();
  return port;
}

ServerAddr Addr(uint16_t port, uint8_t ipclass) {
  ServerAddr a;
  a.host = u"127.0.0.1";
  a.port = port;
  a.ipclass = ipclass;
  return a;
}

// ---- the owner window -------------------------------------------------------------------

struct Received {
  UINT message = 0;
  std::unique_ptr<RvComEnvelope> envelope;
  RvComSession* session = nullptr;
};

class OwnerWnd : public CWnd {
 public:
  OwnerWnd() { EXPECT_TRUE(CreateEx(0, nullptr, L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, 0)); }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (IsRvComMessage(message)) {
      got.push_back({message, TakeRvComEnvelope(wParam), RvComSessionOf(lParam)});
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  // Messages of one type received so far.
  std::vector<const Received*> Of(uint32_t type) const {
    std::vector<const Received*> out;
    for (const Received& r : got) {
      if (r.message == WM_RVCOM_MSG + type) out.push_back(&r);
    }
    return out;
  }
  std::vector<Received> got;
};

bool PumpUntil(const std::function<bool()>& done) { return testsupport::PumpUntil(done, 10s); }

class SessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp("test_session"); }
  // Dials once and waits for the dial's first event; returns its code.
  uint32_t DialAndWait(RvComSession& session) {
    const size_t before = owner.got.size();
    session.Connect();
    EXPECT_TRUE(PumpUntil([&] {
      for (size_t i = before; i < owner.got.size(); ++i) {
        if (owner.got[i].envelope->IsEvent()) return true;
      }
      return false;
    }));
    for (size_t i = before; i < owner.got.size(); ++i) {
      if (owner.got[i].envelope->IsEvent()) return owner.got[i].envelope->type;
    }
    return 0;
  }
  OwnerWnd owner;
};

// ---- tests ------------------------------------------------------------------------------------

TEST_F(SessionTest, RoundRobinPastADeadFirstEntry) {
  TcpServer server;
  RvComSession session(owner, L"10001", {Addr(DeadPort(), 1), Addr(server.port(), 1)}, 0);
  EXPECT_EQ(session.GetTransport(), nullptr);

  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CLOSE);
  EXPECT_EQ(session.GetServers()[0].state, kServerFailed);
  EXPECT_FALSE(session.IsPending());
  const Received& close = owner.got.back();
  EXPECT_EQ(close.session, &session);
  EXPECT_TRUE(close.envelope->IsEvent());
  EXPECT_EQ(close.envelope->transportGeneration, session.GetTransportGeneration());
  EXPECT_EQ(close.envelope->sessionGeneration, session.GetGeneration());
  EXPECT_TRUE(session.IsCurrent(*close.envelope));
  EXPECT_EQ(close.envelope->record, nullptr);
  EXPECT_EQ(close.envelope->header0, 0x5Au);

  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CONNECT);
  EXPECT_EQ(session.GetDialledIndex(), 1);
  EXPECT_EQ(session.GetLastPort(), server.port());
  EXPECT_EQ(session.GetLastHost(), "127.0.0.1");
  EXPECT_EQ(session.GetServers()[1].state, kServerUsable);

  // The first message of an established connection: type 0, no record.
  ASSERT_TRUE(PumpUntil([&] { return !owner.Of(E_MSG_NONE_REQ).empty(); }));
  EXPECT_EQ(owner.Of(E_MSG_NONE_REQ)[0]->envelope->record, nullptr);
  EXPECT_FALSE(owner.Of(E_MSG_NONE_REQ)[0]->envelope->IsEvent());

  // A received answer: the record copy, the 64-bit cookie and the header.
  ASSERT_TRUE(PumpUntil([&] { return server.clients() == 1; }));
  MSG_KTV_ONLINESTATE_RES answer;
  answer.result = -5;
  const uint64_t cookie = 0x123456789ABCull;
  server.SendToAll(Frame(answer.MSG_TYPE, -5, &answer, cookie, {0x5A, 7, 0xDEADBEEF}));
  ASSERT_TRUE(PumpUntil([&] { return !owner.Of(E_MSG_KTV_ONLINESTATE_RES).empty(); }));
  const RvComEnvelope& e = *owner.Of(E_MSG_KTV_ONLINESTATE_RES)[0]->envelope;
  EXPECT_EQ(e.result, -5);
  ASSERT_NE(e.Record<MSG_KTV_ONLINESTATE_RES>(), nullptr);
  EXPECT_EQ(e.Record<MSG_KTV_ONLINESTATE_RES>()->result, -5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(e.cookie), cookie);
  EXPECT_EQ(e.Header(), (qncom_context_header{0x5A, 7, 0xDEADBEEF}));

  session.Close();
  EXPECT_EQ(session.GetTransport(), nullptr);
}

TEST_F(SessionTest, NetworkClassFilterWalksTheList) {
  TcpServer server;
  const std::vector<ServerAddr> list = {Addr(server.port(), 1), Addr(server.port(), 2), Addr(server.port(), 1),
                                        Addr(server.port(), 3)};
  {
    RvComSession session(owner, L"", list, 1);
    std::vector<int> dialled;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CONNECT);
      dialled.push_back(session.GetDialledIndex());
    }
    EXPECT_EQ(dialled, (std::vector<int>{0, 2, 0, 2}));
    session.Close();
  }
  {
    RvComSession session(owner, L"", list, 0);
    std::vector<int> dialled;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CONNECT);
      dialled.push_back(session.GetDialledIndex());
    }
    EXPECT_EQ(dialled, (std::vector<int>{0, 1, 2, 3, 0}));
    session.Close();
  }
}

TEST_F(SessionTest, FailedDialsMarkTheDialledEntry) {
  // Every dial goes to a stopped server: entry 3 of four is marked when its
  // dial fails (the index is 0 by then), and a class with no usable entry
  // dials where the walk began.
  const uint16_t dead = DeadPort();
  RvComSession session(owner, L"x", {Addr(dead, 1), Addr(dead, 2), Addr(dead, 1), Addr(dead, 3)}, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CLOSE);
  EXPECT_EQ(session.GetIndex(), 0);
  for (const ServerAddr& a : session.GetServers()) EXPECT_EQ(a.state, kServerFailed);

  session.SetIpclass(3);
  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CLOSE);
  EXPECT_EQ(session.GetDialledIndex(), 0);
  session.Close();
}

TEST_F(SessionTest, ServerStopClosesWithoutMarkingAnEstablishedEntry) {
  auto server = std::make_unique<TcpServer>();
  const uint16_t port = server->port();
  RvComSession session(owner, L"x", {Addr(port, 1)}, 0);
  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CONNECT);
  ASSERT_TRUE(PumpUntil([&] { return server->clients() == 1; }));
  server->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !owner.Of(RVCOM_EVT_CLOSE).empty(); }));
  // The second event of a dial changes no state.
  EXPECT_EQ(session.GetServers()[0].state, kServerUsable);
  // The next dial finds the server gone and marks it.
  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CLOSE);
  EXPECT_EQ(session.GetServers()[0].state, kServerFailed);
  session.Close();
}

TEST_F(SessionTest, EmptyListAndPendingDialDoNothing) {
  RvComSession empty(owner, L"x", {}, 0);
  EXPECT_EQ(empty.Connect(), 0);
  EXPECT_EQ(empty.GetTransport(), nullptr);
  EXPECT_FALSE(empty.HasMoreServers());

  TcpServer server;
  RvComSession session(owner, L"x", {Addr(server.port(), 1), Addr(server.port(), 1)}, 0);
  EXPECT_EQ(session.Connect(), 2);
  qncom* first = session.GetTransport();
  if (session.IsPending()) {
    EXPECT_EQ(session.Connect(), 2);
    EXPECT_EQ(session.GetTransport(), first);
  }
  ASSERT_TRUE(PumpUntil([&] { return !owner.Of(RVCOM_EVT_CONNECT).empty(); }));
  EXPECT_EQ(session.GetIndex(), 1);
  session.Close();
}

TEST_F(SessionTest, EventOfAReplacedTransportChangesNothingButIsPosted) {
  const uint16_t dead = DeadPort();
  RvComSession session(owner, L"x", {Addr(dead, 1), Addr(dead, 1)}, 0);
  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CLOSE);
  const std::vector<ServerAddr> before = session.GetServers();
  // An event reported by some other (replaced) transport object.
  qncom* stale = new qncom(nullptr, nullptr, nullptr);
  RvComSession::RvComEventCallback(stale, &session, RVCOM_EVT_CONNECT, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return owner.Of(RVCOM_EVT_CONNECT).size() == 1; }));
  const RvComEnvelope& posted = *owner.Of(RVCOM_EVT_CONNECT)[0]->envelope;
  EXPECT_EQ(posted.transportGeneration, stale->generation());
  EXPECT_FALSE(session.IsCurrent(posted));
  EXPECT_EQ(session.GetServers()[0].state, before[0].state);
  stale->close();
  session.Close();
}

TEST_F(SessionTest, AnEnvelopeOfAFreedTransportIsNotCurrentEvenAtTheSameAddress) {
  // A transport is freed by close(); the next one may well get its address.
  // Dial, keep the dial's event, then replace the transport until a new one
  // lands where the old one was (the allocator reuses a freed block of the
  // same size soon, usually within a few tries).
  const uint16_t dead = DeadPort();
  RvComSession session(owner, L"x", {Addr(dead, 1)}, 0);
  EXPECT_EQ(DialAndWait(session), RVCOM_EVT_CLOSE);
  const RvComEnvelope& old = *owner.Of(RVCOM_EVT_CLOSE).back()->envelope;
  const qncom* oldAddress = session.GetTransport();
  EXPECT_TRUE(session.IsCurrent(old));

  bool reused = false;
  for (int i = 0; i < 200 && !reused; ++i) {
    session.Close();
    EXPECT_FALSE(session.IsCurrent(old));
    session.Connect();
    reused = session.GetTransport() == oldAddress;
    EXPECT_FALSE(session.IsCurrent(old)) << "attempt " << i;
  }
  if (!reused) GTEST_SKIP() << "no transport reused the freed address";
  // The address alone would have taken the old event for a current one.
  EXPECT_NE(old.transportGeneration, session.GetTransportGeneration());
  PumpUntil([&] { return !session.IsPending(); });
  session.Close();
}

TEST_F(SessionTest, AnEnvelopeOfAnEarlierSessionAtTheSameAddressIsNotCurrent) {
  const uint16_t dead = DeadPort();
  auto first = std::make_unique<RvComSession>(owner, L"x", std::vector<ServerAddr>{Addr(dead, 1)}, 0);
  EXPECT_EQ(DialAndWait(*first), RVCOM_EVT_CLOSE);
  const RvComEnvelope& old = *owner.Of(RVCOM_EVT_CLOSE).back()->envelope;
  EXPECT_TRUE(first->IsCurrent(old));
  first->Close();
  first.reset();
  // A new session, quite possibly at the same address, with no dial yet.
  RvComSession second(owner, L"x", {Addr(dead, 1)}, 0);
  EXPECT_NE(old.sessionGeneration, second.GetGeneration());
  EXPECT_FALSE(second.IsCurrent(old));
}

TEST_F(SessionTest, EnvelopeToADestroyedWindowIsFreed) {
  // Waits without delivering anything, so what the session posts stays
  // queued.
  auto waitQueued = [](const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    return done();
  };
  TcpServer server;
  const int aliveBefore = RvComEnvelopesAlive();
  {
    auto gone = std::make_unique<OwnerWnd>();
    RvComSession session(*gone, L"x", {Addr(server.port(), 1)}, 0);
    session.Connect();
    ASSERT_TRUE(waitQueued([&] { return server.clients() == 1; }));
    MSG_KTV_MESSEGE_RES answer;
    answer.values = {1, 2, 3};
    server.SendToAll(Frame(answer.MSG_TYPE, 0, &answer));
    server.SendToAll(Frame(answer.MSG_TYPE, 0, &answer));
    server.Stop();
    // Connect event, type 0, two answers and the close event.
    ASSERT_TRUE(waitQueued([&] { return RvComEnvelopesAlive() == aliveBefore + 5; }));
    gone->DestroyWindow();
    session.Close();
  }
  // Delivery finds the window gone and frees every envelope and record.
  EXPECT_TRUE(PumpUntil([&] { return RvComEnvelopesAlive() == aliveBefore; }));
  EXPECT_TRUE(owner.got.empty());
}

// Answers every site query twice.
class SiteQueryServer {
 public:
  SiteQueryServer() : fd_(Socket(SOCK_DGRAM)), port_(BoundPort(fd_)) {
    thread_ = std::thread([this] {
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0) return;
      for (int answer = 1; answer <= 2; ++answer) {
        MSG_SERVICE_RES res;
        res.result = answer;
        res.addrs.push_back(Addr(static_cast<uint16_t>(6000 + answer), 3));
        const auto bytes = Frame(res.MSG_TYPE, 0, &res);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
      sent = true;
    });
  }
  ~SiteQueryServer() {
    // Closed only after the thread has ended, so it never reads a reused descriptor.
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  std::atomic<bool> sent{false};

 private:
  int fd_;
  uint16_t port_;
  std::thread thread_;
};

TEST_F(SessionTest, SiteQueryDeliversOnlyTheFirstAnswer) {
  SiteQueryServer server;
  rvudp_set_default_server("127.0.0.1", server.port());
  RvComSession session(owner, L"", L"1", L"morvia");
  ASSERT_TRUE(PumpUntil([&] { return !owner.Of(E_MSG_SERVICE_RES).empty() && server.sent; }));
  // Give the second datagram the same chance to arrive as the first had.
  for (int i = 0; i < 50; ++i) {
    QCoreApplication::processEvents();
    platform::DeliverPostedMessages();
    std::this_thread::sleep_for(1ms);
  }
  // A later answer handed to the session directly is dropped as well.
  MSG_SERVICE_RES late;
  RvComSession::RvUdpCallback(nullptr, &session, late.MSG_TYPE, &late, nullptr);
  platform::DeliverPostedMessages();

  const auto answers = owner.Of(E_MSG_SERVICE_RES);
  ASSERT_EQ(answers.size(), 1u);
  const RvComEnvelope& e = *answers[0]->envelope;
  EXPECT_EQ(e.cookie, &session);
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.header0, 0x5Au);
  ASSERT_NE(e.Record<MSG_SERVICE_RES>(), nullptr);
  EXPECT_EQ(e.Record<MSG_SERVICE_RES>()->result, 1);
  ASSERT_EQ(e.Record<MSG_SERVICE_RES>()->addrs.size(), 1u);
  EXPECT_EQ(e.Record<MSG_SERVICE_RES>()->addrs[0].ipclass, 3);
  EXPECT_TRUE(session.HasAnswered());
  session.StopSiteQuery();
  EXPECT_FALSE(session.HasAnswered());
}

TEST(ServerAddrText, FormatAndParse) {
  std::vector<ServerAddr> list;
  ParseServerAddrList(list, L"a.example:5540:1:0;;b.example:5541:2;c.example;a.example:5540:3:0;d:x:y:255;", 7);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].host, u"a.example");
  EXPECT_EQ(list[0].port, 5540);
  EXPECT_EQ(list[0].ipclass, 1);
  EXPECT_EQ(list[1].state, 0);
  EXPECT_EQ(list[2].port, 0);
  EXPECT_EQ(list[2].ipclass, 7);
  EXPECT_EQ(list[3].port, 0);
  EXPECT_EQ(list[3].state, 255);
  EXPECT_EQ(FormatServerAddrList({list[0], list[3]}), L"a.example:5540:1:0;d:0:0:255;");
}

}  // namespace
