// The reactor, its timers and the TCP transceiver over real sockets.
#include "core/usys_log.h"
#include "core/usys_reactor.h"
#include "core/usys_transceiver.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace usys;

namespace {

struct recorder : usys_timer_doozer {
  std::vector<std::pair<int32_t, uint64_t>> fired;  // (arg, now)
  uint64_t* clock = nullptr;
  void on_timer(int32_t arg) override { fired.push_back({arg, *clock}); }
};

// Runs a reactor on its own thread for the length of a test.
struct running_reactor {
  usys_ptr<usys_reactor> r = make<usys_reactor>();
  std::thread t{[this] { r->run(); }};
  ~running_reactor() {
    r->post_stop();
    t.join();
    r->shutdown();
  }
  // Runs `f` on the reactor's thread and waits for it.
  template <class F>
  void sync(F f) {
    std::promise<void> done;
    r->post(make_task([&] {
              f();
              done.set_value();
            }),
            true);
    done.get_future().wait();
  }
};

// A transceiver whose frames are a length byte and that many bytes.
struct framed : usys_transceiver {
  framed(usys_reactor* r, size_t limit = 0, size_t block = 4) : usys_transceiver(r, limit, block) {}
  std::mutex mu;
  std::vector<std::string> frames;
  // When set, each frame's body is also kept as a view of the read block.
  bool keep_views = false;
  std::vector<block_ptr> views;
  std::atomic<int> closed{0};
  long frame_length(usys_data_block& rb) override {
    if (rb.length() < 1) return 0;
    return rb.rd_ptr()[0] == 0xFF ? long(max_frame + 1) : long(1 + rb.rd_ptr()[0]);
  }
  int handle_frame(const block_ptr& rb) override {
    std::lock_guard lk(mu);
    frames.emplace_back(reinterpret_cast<char*>(rb->rd_ptr() + 1), rb->rd_ptr()[0]);
    if (keep_views) views.push_back(make_view(rb, size_t(rb->rd_ptr() - rb->base()) + 1, rb->rd_ptr()[0]));
    return 0;
  }
  void on_closed() override { ++closed; }
  std::atomic<int> rooms{0};
  void on_room() override { ++rooms; }
  size_t count() {
    std::lock_guard lk(mu);
    return frames.size();
  }
};

// Connects `t` on the reactor's thread to the listener and returns the accepted peer.
int connect_framed(running_reactor& rr, framed& t, int lfd, uint16_t port) {
  rr.sync([&] {
    ASSERT_TRUE(t.open(AF_INET));
    ASSERT_EQ(t.connect("127.0.0.1", port), 0);
  });
  return ::accept(lfd, nullptr, nullptr);
}

}  // namespace

TEST(UboTimers, RepeatingTimersKeepTheirCadenceWithinTenMilliseconds) {
  uint64_t now = 10000;
  auto q = make<reactor_timer_queue>();
  auto rec = make<recorder>();
  rec->clock = &now;
  auto a = q->schedule(now, 1000, true, usys_ptr<usys_timer_doozer>(rec.get()), 1, false);
  now += 1004;  // 4 ms late: next due 996 ms after firing
  q->expire(now);
  ASSERT_EQ(rec->fired.size(), 1u);
  EXPECT_EQ(a->deadline, now + 996);
  now = a->deadline + 25;  // 25 ms late: the period restarts from now
  q->expire(now);
  EXPECT_EQ(a->deadline, now + 1000);

  // A timer due 6 ms after one that is due now fires in the same pass and is
  // next due 994 ms later; alone, a timer never fires early.
  auto q2 = make<reactor_timer_queue>();
  auto rec2 = make<recorder>();
  rec2->clock = &now;
  q2->schedule(now, 100, false, usys_ptr<usys_timer_doozer>(rec2.get()), 1, false);
  auto b = q2->schedule(now, 106, true, usys_ptr<usys_timer_doozer>(rec2.get()), 2, false);
  now += 100;
  q2->expire(now);
  ASSERT_EQ(rec2->fired.size(), 2u);
  EXPECT_EQ(b->deadline, now + 106 - 6);
  auto q3 = make<reactor_timer_queue>();
  auto c = q3->schedule(now, 50, false, usys_ptr<usys_timer_doozer>(rec2.get()), 3, false);
  q3->expire(now + 45);
  EXPECT_EQ(rec2->fired.size(), 2u);
  EXPECT_EQ(q3->wait_limit(now + 45).value(), 5u);

  // Cancelled timers fire nothing, once or repeating; a second cancel fails.
  EXPECT_EQ(q->cancel(a), 0);
  EXPECT_EQ(q->cancel(a), -1);
  EXPECT_EQ(q3->cancel(c), 0);
  size_t before = rec->fired.size();
  now += 5000;
  q->expire(now);
  q3->expire(now);
  EXPECT_EQ(rec->fired.size(), before);
  EXPECT_FALSE(q->wait_limit(now).has_value());
}

TEST(UboReactor, PostRunsInOrderOnTheLoopAndAtOnceOnItsOwnThread) {
  running_reactor rr;
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 5; ++i) rr.r->post(make_task([&, i] { order.push_back(i); }), true);
  rr.r->post(make_task([&] {
               bool nested_ran = false;
               rr.r->post(make_task([&] { nested_ran = true; }), true);
               order.push_back(nested_ran ? 100 : -100);
               done.set_value();
             }),
             true);
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 100}));
  EXPECT_EQ(rr.r->post(nullptr, true), -1);

  // A handler registered twice is listed once.
  size_t n = rr.r->handler_count();
  usys_ptr<framed> f = make<framed>(rr.r.get());
  rr.r->add_handler(usys_ptr<usys_socket_handler>(f.get()));
  rr.r->add_handler(usys_ptr<usys_socket_handler>(f.get()));
  EXPECT_EQ(rr.r->handler_count(), n + 1);
  EXPECT_EQ(rr.r->remove_handler(f.get()), 0);
  EXPECT_EQ(rr.r->remove_handler(f.get()), -1);
}

TEST(UboTransceiver, FramesArriveWholeAndDamageCloses) {
  running_reactor rr;
  uint16_t port = 0;
  int lfd = ubotest::listen_local(port);
  usys_ptr<framed> t = make<framed>(rr.r.get());
  int peer = connect_framed(rr, *t, lfd, port);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->state() == st_connected; }));

  // One byte at a time: handled once, when its last byte arrives.
  const char one[] = "\x05hello";
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(t->count(), 0u);
    ubotest::write_all(peer, one + i, 1);
    usleep(2000);
  }
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->count() == 1; }));
  // Two frames in one write, and a frame larger than the block.
  std::string two = std::string("\x02hi\x03you") + char(40) + std::string(40, 'x');
  ubotest::write_all(peer, two.data(), two.size());
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->count() == 4; }));
  {
    std::lock_guard lk(t->mu);
    EXPECT_EQ(t->frames, (std::vector<std::string>{"hello", "hi", "you", std::string(40, 'x')}));
  }

  // Writing goes through the queue.
  std::string out = "queued bytes";
  ASSERT_EQ(t->send_datablock(make_block(out.data(), out.size())), 0);
  std::string got(out.size(), 0);
  ASSERT_TRUE(ubotest::read_exact(peer, got.data(), got.size()));
  EXPECT_EQ(got, out);

  // A frame length beyond 8 MiB closes the connection, and on closed runs once.
  uint8_t damaged = 0xFF;
  ubotest::write_all(peer, &damaged, 1);
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->state() == st_closed; }));
  EXPECT_EQ(t->closed.load(), 1);
  EXPECT_FALSE(rr.r->has_handler(t.get()));
  ::close(peer);
  ::close(lfd);
}

TEST(UboTransceiver, FramesKeptAsViewsStayIntactWhileLaterReadsArrive) {
  running_reactor rr;
  uint16_t port = 0;
  int lfd = ubotest::listen_local(port);
  usys_ptr<framed> t = make<framed>(rr.r.get(), 0, 64);
  t->keep_views = true;
  int peer = connect_framed(rr, *t, lfd, port);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->state() == st_connected; }));

  // Whole frames and the start of one more in one read; the rest of it and
  // further frames in later reads, which must not overwrite the kept bytes.
  std::vector<std::string> sent;
  std::string first;
  for (char c : {'a', 'b', 'c'}) {
    sent.push_back(std::string(10, c));
    first += char(10) + sent.back();
  }
  sent.push_back(std::string(20, 'd'));
  std::string partial = char(20) + sent.back();
  first += partial.substr(0, 8);
  ubotest::write_all(peer, first.data(), first.size());
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->count() == 3; }));
  std::string rest = partial.substr(8);
  for (char c : {'e', 'f'}) {
    sent.push_back(std::string(30, c));
    rest += char(30) + sent.back();
  }
  ubotest::write_all(peer, rest.data(), rest.size());
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->count() == 6; }));
  rr.sync([&] {
    std::lock_guard lk(t->mu);
    EXPECT_EQ(t->frames, sent);
    ASSERT_EQ(t->views.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
      EXPECT_EQ(std::string(reinterpret_cast<char*>(t->views[i]->rd_ptr()), t->views[i]->length()), sent[i]) << i;
  });
  rr.sync([&] { t->close(); });
  ::close(peer);
  ::close(lfd);
}

TEST(UboTransceiver, PeerCloseAndFullQueue) {
  running_reactor rr;
  uint16_t port = 0;
  int lfd = ubotest::listen_local(port);
  usys_ptr<framed> t = make<framed>(rr.r.get(), 3);
  // Not yet connected: nothing is written, so the queue fills.
  std::string b = "x";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t->send_datablock(make_block(b.data(), 1)), 0);
  EXPECT_EQ(t->send_datablock(make_block(b.data(), 1)), -1);
  EXPECT_EQ(t->send_datablock(nullptr), -1);
  EXPECT_EQ(t->send_datablock(make<usys_data_block>(8)), 0);  // empty: not queued
  EXPECT_EQ(t->queued(), 3u);

  int peer = connect_framed(rr, *t, lfd, port);
  char got[3];
  ASSERT_TRUE(ubotest::read_exact(peer, got, 3));
  ::close(peer);
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->state() == st_closed; }));
  EXPECT_EQ(t->closed.load(), 1);
  ::close(lfd);

  // A connect that is refused closes too.
  usys_ptr<framed> refused = make<framed>(rr.r.get());
  rr.sync([&] {
    ASSERT_TRUE(refused->open(AF_INET));
    refused->connect("127.0.0.1", port);  // the listener is gone
  });
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return refused->state() == st_closed; }));
}

TEST(UboTransceiver, AQueueFoundFullReportsOnceItHasDrainedToHalf) {
  running_reactor rr;
  uint16_t port = 0;
  int lfd = ubotest::listen_local(port);
  usys_ptr<framed> t = make<framed>(rr.r.get(), 4);
  std::string b = "x";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t->send_datablock(make_block(b.data(), 1)), 0);
  EXPECT_TRUE(t->has_room(1));
  EXPECT_FALSE(t->has_room(2));  // asks to hear when there is room again
  int peer = connect_framed(rr, *t, lfd, port);
  char got[3];
  ASSERT_TRUE(ubotest::read_exact(peer, got, 3));
  ASSERT_TRUE(ubotest::relay_network::wait_for([&] { return t->rooms.load() == 1; }));
  // Written without a full queue in between: no second report.
  EXPECT_EQ(t->send_datablock(make_block(b.data(), 1)), 0);
  ASSERT_TRUE(ubotest::read_exact(peer, got, 1));
  rr.sync([] {});
  EXPECT_EQ(t->rooms.load(), 1);
  ::close(peer);
  ::close(lfd);
}

TEST(UboResolve, DottedAddressesSkipTheResolver) {
  for (const char* ok : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "10.1.20.200"})
    EXPECT_TRUE(is_dotted_ipv4(ok)) << ok;
  for (const char* bad : {"01.2.3.4", "1.2.3", "1.2.3.4.", "1.2.3.256", "1..2.3", "a.b.c.d", "1.2.3.4 ", ""})
    EXPECT_FALSE(is_dotted_ipv4(bad)) << bad;
  sockaddr_storage a;
  ASSERT_EQ(resolve("127.0.0.1", 5510, a), 16);
  EXPECT_EQ(ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port), 5510);
}

TEST(UboDataBlock, ReserveCompactAndRefusedWrites) {
  usys_data_block b(8);
  EXPECT_TRUE(b.write("abcdef", 6));
  EXPECT_FALSE(b.write("xyz", 3));
  EXPECT_EQ(b.length(), 6u);
  b.rd_advance(2);
  b.compact();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.rd_ptr()), b.length()), "cdef");
  EXPECT_TRUE(b.reserve(100));
  EXPECT_EQ(b.capacity(), 100u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.rd_ptr()), b.length()), "cdef");
  EXPECT_EQ(b.space(), 96u);
}

TEST(UboLog, LinesHaveTheirShapeAndNeedAnExistingFile) {
  ubotest::temp_dir dir;
  std::string path = dir.path + "/qnubo.log";
  EXPECT_FALSE(log_open_existing(path));
  FILE* f = fopen(path.c_str(), "w");
  fputs("old content\n", f);
  fclose(f);
  ASSERT_TRUE(log_open_existing(path));
  USYS_LOG("value %d", 42);
  USYS_ASSERT(1 == 2);
  log_close();
  std::string text;
  f = fopen(path.c_str(), "r");
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find("] test_core.cpp("), std::string::npos);
  EXPECT_NE(text.find("): value 42\r\n"), std::string::npos);
  EXPECT_NE(text.find("USYS_ASSERT: assertion failed for '1 == 2'.\n\r\n"), std::string::npos);
  EXPECT_EQ(text[0], '[');
}
