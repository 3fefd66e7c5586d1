// A chat line's round trip through a room server of local-service (sent by a
// member, forwarded to the room, back at the sender), beside a bare fan-out of
// a frame of the same size to as many loopback connections in the same run.
// The counter "vs_floor" is the ratio of the two.
#include "../tests/Handshake.h"
#include "../tests/ServiceProcess.h"

#include <benchmark/benchmark.h>

#include "FloorTable.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <memory>
#include <thread>

using namespace service_test;
namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// A blocking framed connection for the benchmark thread.
class SyncClient {
 public:
  // as() copies the record out, or gives a default-built T when the frame has no record or one of
  // another type. A mismatch is therefore silent, so check result() before using the fields.
  struct Answer {
    records::DecodedFrame frame;
    int result() const { return frame.head.result; }
    template <class T>
    T as() const {
      auto* r = dynamic_cast<const T*>(frame.record.get());
      return r ? *r : T{};
    }
  };

  explicit SyncClient(uint16_t port) : m_socket(m_io) { m_socket.connect({asio::ip::make_address("127.0.0.1"), port}); }

  void send(uint32_t type, const records::MsgRecord& record, uint64_t cookie = 0) {
    m_out.clear();
    records::FrameHead head;
    head.type = type;
    head.cookie = cookie;
    head.context = qncom_context_header::Client();
    records::EncodeFrame(head, &record, m_out);
    asio::write(m_socket, asio::buffer(m_out));
  }

  // The assembler is asked before the socket because one read may bring several frames: reading
  // first could block while a whole frame already waits. When the peer closes, read_some throws,
  // which ends the wait.
  records::DecodedFrame receive() {
    records::DecodedFrame frame;
    records::WireStatus status;
    for (;;) {
      const auto next = m_assembler.next(frame, status);
      if (next == records::FrameAssembler::Next::Frame) return frame;
      if (next == records::FrameAssembler::Next::Error) throw std::runtime_error(status.message);
      const size_t n = m_socket.read_some(asio::buffer(m_buffer));
      m_assembler.append(m_buffer.data(), n);
    }
  }

  // An answer's type is the request's type plus one. Frames of other types that come first are
  // read and lost, and without a timeout a missing answer blocks here.
  Answer ask(uint32_t type, const records::MsgRecord& record, uint64_t cookie = 0) {
    send(type, record, cookie);
    for (;;) {
      Answer a{receive()};
      if (a.frame.head.type == type + 1) return a;
    }
  }

  tcp::socket& socket() { return m_socket; }

 private:
  // The io_context has to stay declared before the socket, which is built on it and must be
  // destroyed first.
  asio::io_context m_io;
  tcp::socket m_socket;
  records::FrameAssembler m_assembler;
  std::array<uint8_t, 64 * 1024> m_buffer{};
  std::vector<uint8_t> m_out;
};

// Both connections stay open as long as the member lives. The pointers let a RoomMember be moved
// while each SyncClient keeps its address.
struct RoomMember {
  std::unique_ptr<SyncClient> lobby;
  std::unique_ptr<SyncClient> room;
  SignIn signin;
};

// The steps depend on each other: the sign-in is needed for the room login, and the grant, asked
// for on the same lobby connection, names the room server's port. A refused step throws, so no run
// is measured with a member missing.
RoomMember enterRoom(ServiceProcess& service, const std::string& name, const std::string& password) {
  RoomMember m;
  m.lobby = std::make_unique<SyncClient>(service.port("login"));
  m.signin = signIn(*m.lobby, name, password);
  if (m.signin.result != 0) throw std::runtime_error("sign-in failed");
  const RoomGrant grant = askRoom(*m.lobby, kOpenRoom);
  m.room = std::make_unique<SyncClient>(grant.server.port);
  if (m.room->ask(E_MSG_KTV_LOGIN_REQ, roomLogin(m.signin, grant, kOpenRoom)).result() != 0)
    throw std::runtime_error("room login failed");
  return m;
}

// Reads and drops whatever a listening member receives.
class Drain {
 public:
  // The thread uses m_member through `this`, so m_member must stay declared before m_thread, and a
  // Drain must not change its address.
  explicit Drain(RoomMember member)
      : m_member(std::move(member)), m_thread([this] {
          std::array<uint8_t, 16 * 1024> buf{};
          boost::system::error_code ec;
          while (!ec) m_member.room->socket().read_some(asio::buffer(buf), ec);
        }) {}
  // Shutting the socket down makes the blocked read return with an error, which ends the loop.
  // Without it join() would wait for as long as the room stays connected.
  ~Drain() {
    boost::system::error_code ignored;
    m_member.room->socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_thread.join();
  }

 private:
  RoomMember m_member;
  std::thread m_thread;
};

MSG_KTV_MESSEGE_REQ chatLine(int64_t sender) {
  MSG_KTV_MESSEGE_REQ line;
  line.senderId = sender;
  line.time = 1;
  line.message = u"大家晚上好，今天唱什么？┃微软雅黑┃12┃0┃0┃0┃0";
  return line;
}

// The floor: the round trip of `frame` through a thread on loopback that
// writes every frame it reads to all `members` connections (the sender's
// among them), as a room forwards a line to every member; the other
// connections are read and dropped. In ns.
double fanOutRoundTripNs(const std::vector<uint8_t>& frame, int members, int rounds) {
  // One thread can connect and then accept, as the listening socket queues finished connections.
  // Connecting one by one and accepting in the same order is what makes peers[0] the far end of
  // clients[0].
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<tcp::socket> clients;
  for (int i = 0; i < members; ++i) {
    clients.emplace_back(io);
    clients.back().connect(acceptor.local_endpoint());
    // Without this, Nagle's algorithm could hold small writes back until earlier data is
    // acknowledged, and the floor would measure that delay.
    clients.back().set_option(tcp::no_delay(true));
  }
  std::vector<tcp::socket> peers;
  for (int i = 0; i < members; ++i) {
    peers.push_back(acceptor.accept());
    peers.back().set_option(tcp::no_delay(true));
  }
  std::thread fanOut([&peers] {
    std::array<uint8_t, 16 * 1024> buf{};
    boost::system::error_code ec;
    for (;;) {
      // Bytes are passed on as they come, with no regard to frames: a frame split over two reads
      // still reaches each peer whole and in order.
      const size_t n = peers[0].read_some(asio::buffer(buf), ec);
      if (ec) return;
      for (auto& peer : peers) asio::write(peer, asio::buffer(buf.data(), n), ec);
    }
  });
  std::vector<std::thread> drains;
  // Starts at 1 because clients[0] is read by the timed loop. The threads hold references into
  // `clients`, so the vector must not grow from here on.
  for (int i = 1; i < members; ++i) {
    drains.emplace_back([&socket = clients[size_t(i)]] {
      std::array<uint8_t, 16 * 1024> buf{};
      boost::system::error_code ec;
      while (!ec) socket.read_some(asio::buffer(buf), ec);
    });
  }
  std::vector<uint8_t> back(frame.size());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    asio::write(clients[0], asio::buffer(frame));
    // Waits for exactly one frame's length, so the next round starts only when the whole frame is
    // back.
    asio::read(clients[0], asio::buffer(back));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  boost::system::error_code ignored;
  // The end of clients[0] stops the fan-out thread at its read, and the other shutdowns stop the
  // drains. All must come before the joins.
  for (auto& client : clients) client.shutdown(tcp::socket::shutdown_both, ignored);
  fanOut.join();
  for (auto& t : drains) t.join();
  return std::chrono::duration<double, std::nano>(elapsed).count() / rounds;
}

void BM_ChatRoundTripThroughRoomServer(benchmark::State& state) {
  ServiceProcess service;
  RoomMember alice = enterRoom(service, kAlice.account, kAlice.password);
  std::vector<std::unique_ptr<Drain>> listeners;
  // Alice counts as the first member and Bob as the second. For 8 members the loop below runs from
  // 2 to 7 and adds six more.
  if (state.range(0) > 1) listeners.push_back(std::make_unique<Drain>(enterRoom(service, kBob.account, kBob.password)));
  for (int i = 2; i < state.range(0); ++i) listeners.push_back(std::make_unique<Drain>(enterRoom(service, "!", "")));
  // Drop the enter notices of the listeners before measuring.
  MSG_HEART_BEAT_REQ beat;
  // ask() skips frames until the heartbeat's answer, so notices queued ahead of it are read here
  // and not in the timed loop.
  alice.room->ask(E_MSG_HEART_BEAT_REQ, beat);

  const MSG_KTV_MESSEGE_REQ line = chatLine(alice.signin.userId);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    alice.room->send(E_MSG_KTV_MESSEGE_REQ, line);
    // The forwarded line comes back under the request's own type, not type plus one, so ask()
    // would never see it. Other frames in between are skipped.
    for (bool heard = false; !heard;) heard = alice.room->receive().head.type == E_MSG_KTV_MESSEGE_REQ;
  }

  const double chatNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                        double(state.iterations());
  std::vector<uint8_t> frame;
  records::FrameHead head;
  head.type = E_MSG_KTV_MESSEGE_REQ;
  records::EncodeFrame(head, &line, frame);
  const double floorNs = fanOutRoundTripNs(frame, int(state.range(0)), 2000);
  state.counters["fanout_floor_ns"] = floorNs;
  // A chat trip of 60000 ns over a floor of 20000 ns gives 3.
  state.counters["vs_floor"] = chatNs / floorNs;
  state.counters["members"] = double(state.range(0));
}
BENCHMARK(BM_ChatRoundTripThroughRoomServer)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

MORVIA_BENCH_FLOOR("BM_ChatRoundTripThroughRoomServer/1", "BM_ChatRoundTripThroughRoomServer/1#fanout_floor_ns");
MORVIA_BENCH_FLOOR("BM_ChatRoundTripThroughRoomServer/8", "BM_ChatRoundTripThroughRoomServer/8#fanout_floor_ns");

}  // namespace
