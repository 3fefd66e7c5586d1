// The agent's own classes: the reorder window, the node list, the directory
// datagram and lookup, and the relay thread against stand-in relay nodes.
#include "harness.h"
#include "qnubo_directory.h"
#include "core/usys_log.h"
#include "qnubo_thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <tuple>
#include <sys/socket.h>
#include <unistd.h>

using namespace qnubo;
using ubotest::relay_network;
using ubotest::relay_options;

namespace {

usys::block_ptr chunk(uint32_t seq) { return usys::make_block(&seq, sizeof seq); }
uint32_t seq_of(const usys::block_ptr& b) { return *reinterpret_cast<const uint32_t*>(b->rd_ptr()); }

std::vector<uint32_t> seqs(const std::vector<usys::block_ptr>& v) {
  std::vector<uint32_t> out;
  for (auto& b : v) out.push_back(seq_of(b));
  return out;
}

// A relay thread on its own thread for the length of a test.
struct relay_thread {
  usys_ptr<qnubo_thread> t;
  explicit relay_thread(ubo_settings s) : t(usys::make<qnubo_thread>(std::move(s))) { t->start(); }
  ~relay_thread() {
    t->reactor()->post_stop();
    t->join();
    t->shutdown();
  }
  template <class F>
  auto sync(F f) {
    std::promise<decltype(f())> p;
    t->reactor()->post(usys::make_task([&] { p.set_value(f()); }), true);
    return p.get_future().get();
  }
};

ubo_settings settings_for(const std::string& nodes, const std::string& dir) {
  ubo_settings s;
  s.builtin_nodes = nodes;
  s.node_store = dir + "/qnubo.addrs";
  return s;
}

}  // namespace

TEST(UboReceiveWindow, ReordersWithinTheWindowAndDropsTheRest) {
  receive_window w;
  std::vector<usys::block_ptr> out;
  EXPECT_EQ(w.receive(0, chunk(0), out, "l"), receive_window::delivered);
  EXPECT_EQ(w.receive(2, chunk(2), out, "l"), receive_window::saved);
  EXPECT_EQ(w.receive(3, chunk(3), out, "l"), receive_window::saved);
  EXPECT_EQ(seqs(out), (std::vector<uint32_t>{0}));
  EXPECT_EQ(w.received_max, 3u);
  EXPECT_EQ(w.receive_next, 1u);
  EXPECT_EQ(w.receive(3, chunk(3), out, "l"), receive_window::duplicate);
  EXPECT_EQ(w.receive(1, chunk(1), out, "l"), receive_window::delivered);
  EXPECT_EQ(seqs(out), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(w.receive_next, 4u);
  EXPECT_EQ(w.stored(), 0u);
  EXPECT_EQ(w.receive(2, chunk(2), out, "l"), receive_window::dropped);  // after delivery

  // 129 ahead is dropped, 128 ahead is kept; a gap before a stored chunk stays.
  EXPECT_EQ(w.receive(4 + 129, chunk(133), out, "l"), receive_window::dropped);
  EXPECT_EQ(w.receive(4 + 128, chunk(132), out, "l"), receive_window::saved);
  EXPECT_EQ(w.receive(6, chunk(6), out, "l"), receive_window::saved);
  out.clear();
  EXPECT_EQ(w.receive(4, chunk(4), out, "l"), receive_window::delivered);
  EXPECT_EQ(seqs(out), (std::vector<uint32_t>{4}));
  EXPECT_EQ(w.receive(5, chunk(5), out, "l"), receive_window::delivered);
  EXPECT_EQ(seqs(out), (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(w.receive_next, 7u);
  EXPECT_EQ(w.received_max, 132u);
}

TEST(UboReceiveWindow, AChunkDroppedBeyondTheWindowStaysMissingUntilItComes) {
  // Chunks 1..140 arrive before 0: 129 and later are beyond the window.
  receive_window w;
  std::vector<usys::block_ptr> out;
  EXPECT_FALSE(w.missing());
  for (uint32_t s = 1; s <= 140; ++s)
    EXPECT_EQ(w.receive(s, chunk(s), out, "l"), s <= 128 ? receive_window::saved : receive_window::dropped) << s;
  EXPECT_TRUE(w.missing());
  EXPECT_EQ(w.receive(0, chunk(0), out, "l"), receive_window::delivered);
  EXPECT_EQ(out.size(), 129u);
  EXPECT_EQ(w.receive_next, 129u);
  // Nothing is stored beyond the next expected chunk, yet 129..140 are still
  // owed: the receiver keeps asking until the last of them has come.
  EXPECT_EQ(w.received_max, 129u);
  EXPECT_TRUE(w.missing());
  for (uint32_t s = 129; s < 140; ++s) {
    EXPECT_EQ(w.receive(s, chunk(s), out, "l"), receive_window::delivered);
    EXPECT_TRUE(w.missing()) << s;
  }
  EXPECT_EQ(w.receive(140, chunk(140), out, "l"), receive_window::delivered);
  EXPECT_FALSE(w.missing());
  EXPECT_EQ(seqs(out).back(), 140u);
  // A later drop is owed again; a reset forgets it.
  EXPECT_EQ(w.receive(141 + 200, chunk(341), out, "l"), receive_window::dropped);
  EXPECT_TRUE(w.missing());
  w.reset();
  EXPECT_FALSE(w.missing());
}

TEST(UboNodeList, ParsesEntriesAndKeepsTheStoredListBounded) {
  auto n = parse_node_list("a.example:5510:1:0;;b:17;c;");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].host, "a.example");
  EXPECT_EQ(n[0].port, 5510);
  EXPECT_EQ(n[0].third, 1);
  EXPECT_EQ(n[1].port, 17);
  EXPECT_EQ(n[2].port, 0);
  EXPECT_TRUE(parse_node_list("").empty());

  ubotest::temp_dir dir;
  std::string store = dir.path + "/morvia/qnubo.addrs";
  EXPECT_EQ(load_node_list(store), "");
  ASSERT_TRUE(save_node_list(store, "127.0.0.1:1:1:0;"));
  EXPECT_EQ(load_node_list(store), "127.0.0.1:1:1:0;");
  ASSERT_TRUE(save_node_list(store, std::string(255, 'x')));
  EXPECT_EQ(load_node_list(store).size(), 255u);
  ASSERT_TRUE(save_node_list(store, std::string(256, 'x')));
  EXPECT_EQ(load_node_list(store), "");  // too large for the store: as absent
}

TEST(UboSettings, LogFileAndEnvironment) {
  ubotest::temp_dir dir;
  EXPECT_EQ(log_path(dir.path), "");
  std::ofstream(dir.path + "/qnubo.log.txt").put('x');
  EXPECT_EQ(log_path(dir.path), dir.path + "/qnubo.log.txt");
  std::ofstream(dir.path + "/qnubo.log").put('x');
  EXPECT_EQ(log_path(dir.path), dir.path + "/qnubo.log");

  std::ofstream(dir.path + "/qnubo.conf")
      << "# comment\nnodes = 10.0.0.1:5510:1:0;\ndirectory=a.example, b.example\ndirectory_port=6000\n";
  setenv("UBO_CONFIG", (dir.path + "/qnubo.conf").c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  setenv("UBO_DIRECTORY_PORT", "6001", 1);
  unsetenv("UBO_NODES");
  unsetenv("UBO_DIRECTORY");
  ubo_settings s = ubo_settings::from_environment();
  EXPECT_EQ(s.builtin_nodes, "10.0.0.1:5510:1:0;");
  EXPECT_EQ(s.directory_hosts, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(s.directory_port, 6001);  // the environment wins
  EXPECT_EQ(s.node_store, dir.path + "/morvia/qnubo.addrs");
  unsetenv("UBO_CONFIG");
  unsetenv("UBO_DIRECTORY_PORT");
}

TEST(UboDirectory, DatagramsRoundTripWithEveryPadding) {
  std::mt19937 rng(1);
  std::vector<uint8_t> body = {1, 2, 3, 4, 5, 6, 7};
  for (int pad = 0; pad <= 8; ++pad) {
    auto d = build_datagram(gep::MSG_QUERY_RES, body, rng, pad);
    ASSERT_FALSE(d.empty());
    std::vector<uint8_t> back;
    ASSERT_TRUE(parse_datagram(d.data(), d.size(), gep::MSG_QUERY_RES, back)) << pad;
    EXPECT_EQ(back, body) << pad;
    EXPECT_FALSE(parse_datagram(d.data(), d.size(), gep::MSG_QUERY_REQ, back));
  }
  // The query is 36 bytes of body, uniformly padded.
  std::set<size_t> sizes;
  for (int i = 0; i < 200; ++i) {
    auto q = build_query(rng);
    std::vector<uint8_t> b;
    ASSERT_TRUE(parse_datagram(q.data(), q.size(), gep::MSG_QUERY_REQ, b));
    EXPECT_EQ(b.size(), 36u);
  }

  auto answer = ubotest::directory_responder::answer({"127.0.0.1:1:1:0;", "127.0.0.1:2:1:0;"}, 5);
  std::vector<std::string> lists;
  ASSERT_TRUE(parse_answer(answer.data(), answer.size(), lists));
  EXPECT_EQ(lists, (std::vector<std::string>{"127.0.0.1:1:1:0;", "127.0.0.1:2:1:0;"}));
  lists.clear();
  auto other_type = ubotest::directory_responder::answer({"x"}, 0, "ubo0", 12);
  ASSERT_TRUE(parse_answer(other_type.data(), other_type.size(), lists));
  auto other_key = ubotest::directory_responder::answer({"x"}, 0, "ubo1");
  ASSERT_TRUE(parse_answer(other_key.data(), other_key.size(), lists));
  EXPECT_TRUE(lists.empty());

  struct bad {
    const char* what;
    std::vector<uint8_t> d;
  };
  auto off_by_one = answer;
  off_by_one[3] -= 1;
  auto no_inner = std::vector<uint8_t>{'Q', 'N', 0, 6, 0, 0};
  auto wrong_magic = answer;
  wrong_magic[0] = 'X';
  auto short_inner = answer;
  short_inner[5] -= 1;
  auto truncated = std::vector<uint8_t>(answer.begin(), answer.end() - 3);
  truncated[3] -= 3;
  for (auto& c : std::vector<bad>{{"length field one less", off_by_one},
                                  {"6 bytes, inner length 0", no_inner},
                                  {"magic", wrong_magic},
                                  {"inner length differs", short_inner},
                                  {"truncated snappy", truncated},
                                  {"tiny", {'Q', 'N'}}}) {
    std::vector<std::string> l;
    EXPECT_FALSE(parse_answer(c.d.data(), c.d.size(), l)) << c.what;
  }
  // Random bytes never crash the parser.
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> junk(rng() % 64);
    for (auto& x : junk) x = uint8_t(rng());
    if (junk.size() >= 4) {
      junk[0] = 'Q', junk[1] = 'N', junk[2] = 0, junk[3] = uint8_t(junk.size());
    }
    std::vector<std::string> l;
    parse_answer(junk.data(), junk.size(), l);
  }
}

TEST(UboDirectory, OnlyAnswersFromTheAskedHostAreApplied) {
  ubotest::directory_responder dir;
  auto garbage = std::vector<uint8_t>{'Q', 'N', 0, 9, 0, 20, 1, 2, 3};
  dir.set_replies({
      {true, ubotest::directory_responder::answer({"127.0.0.1:9:1:0;"})},  // another port of the same host
      {false, garbage},
      {false, {1, 2, 3}},
      {false, ubotest::directory_responder::answer({"127.0.0.1:1:1:0;", "127.0.0.1:2:1:0;"}, 5)},
  });
  std::mutex mu;
  std::vector<std::string> applied;
  auto t = usys::make<qnubo_work_thread>(std::vector<std::string>{"127.0.0.1", "no-such-host.invalid.", "127.0.0.1"},
                                         dir.port(), [&](const std::string& l) {
                                           std::lock_guard lk(mu);
                                           applied.push_back(l);
                                         });
  // An unresolvable host is skipped; the query goes to the others.
  t->start();
  ASSERT_TRUE(relay_network::wait_for([&] {
    std::lock_guard lk(mu);
    return applied.size() >= 4;
  }));
  t->reactor()->post_stop();
  t->join();
  t->shutdown();
  EXPECT_EQ(dir.bad_queries.load(), 0);
  EXPECT_EQ(dir.queries.load(), 2);
  std::lock_guard lk(mu);
  EXPECT_EQ(applied,
            (std::vector<std::string>{"127.0.0.1:1:1:0;", "127.0.0.1:2:1:0;", "127.0.0.1:1:1:0;", "127.0.0.1:2:1:0;"}));
}

TEST(UboRelayThread, SessionsGreetAndAgreeOnOneAgentId) {
  relay_network first;  // assigns 0x5a17
  relay_options other;
  other.assigned_aid = 0x9999;
  relay_network second(other);  // insists on another id
  relay_options refusing;
  refusing.hello_result = -5;
  relay_network third(refusing);  // refuses the hello
  ubotest::temp_dir dir;
  relay_thread rt(settings_for(first.node_list(), dir.path));
  ASSERT_TRUE(relay_network::wait_for([&] { return rt.t->node_count() == 1; }));
  EXPECT_EQ(rt.t->agent_id(), 0x5a17u);
  EXPECT_EQ(rt.t->local_address(), "127.0.0.1");

  // Applying a list twice makes no second session.
  rt.sync([&] {
    rt.t->apply_node_list(first.node_list() + second.node_list() + third.node_list() + "no-such-host.invalid.:1;");
    rt.t->apply_node_list(first.node_list() + second.node_list());
    return 0;
  });
  EXPECT_EQ(rt.t->sessions().size(), 3u);
  // The second node is offered the id already held (kind 2) and stays greeting;
  // the third answers with a negative result and stays greeting too.
  ASSERT_TRUE(relay_network::wait_for([&] { return second.hellos >= 2 && third.hellos >= 1; }));
  usleep(50000);
  EXPECT_EQ(rt.t->node_count(), 1);
  EXPECT_EQ(second.hellos.load(), 2);  // a refused offer is not repeated at once
  EXPECT_EQ(rt.t->agent_id(), 0x5a17u);
}

namespace {
std::atomic<uint64_t> fake_now{1000000};
uint64_t fake_tick() { return fake_now.load(); }
}  // namespace

TEST(UboRelayThread, AGreetingThatTimesOutIsAFailure) {
  relay_options silent;
  silent.answer_hellos = false;
  relay_network net(silent);
  ubotest::temp_dir dir;
  usys::set_tick_source(fake_tick);
  {
    relay_thread rt(settings_for(net.node_list(), dir.path));
    ASSERT_TRUE(relay_network::wait_for([&] { return net.hellos.load() == 1; }));
    fake_now += 31000;  // past the 30 s time-out
    rt.sync([] { return 0; });
    EXPECT_EQ(rt.t->node_count(), 0);
    // The session gave up on the silent node and, at a later tick, greets it
    // again on a new connection.
    ASSERT_TRUE(relay_network::wait_for([&] {
      fake_now += 1000;
      rt.sync([] { return 0; });
      return net.hellos.load() >= 2;
    }));
    EXPECT_EQ(rt.t->node_count(), 0);
  }
  usys::set_tick_source(nullptr);
}

TEST(UboRelayThread, AConnectThatFailsAtOnceLeavesNoSocketBehind) {
  ubotest::temp_dir dir;
  usys::set_tick_source(fake_tick);
  {
    // A node without a port cannot be connected: every tick tries again.
    relay_thread rt(settings_for("127.0.0.1;", dir.path));
    size_t base = rt.sync([&] { return rt.t->reactor()->handler_count(); });
    for (int i = 0; i < 5; ++i) {
      fake_now += 3000;
      rt.sync([] { return 0; });
      rt.sync([] { return 0; });
    }
    EXPECT_EQ(rt.sync([&] { return rt.t->reactor()->handler_count(); }), base);
    EXPECT_EQ(rt.t->sessions().size(), 1u);
    EXPECT_EQ(rt.t->sessions()[0]->has_transceiver(), false);
  }
  usys::set_tick_source(nullptr);
}

TEST(UboRelayThread, AStalledNodeIsMarkedDeadAndComesBackWithTheNextProbe) {
  ubotest::echo_server echo;
  relay_options small;
  small.small_buffers = true;
  relay_network net(small);
  ubotest::temp_dir dir;
  usys::set_tick_source(fake_tick);
  {
    relay_thread rt(settings_for(net.node_list(), dir.path));
    ASSERT_TRUE(relay_network::wait_for([&] { return rt.t->node_count() == 1; }));
    int port = rt.sync([&] { return rt.t->connect("127.0.0.1", echo.port(), "test"); });
    int fd = ubotest::connect_local(uint16_t(port));
    char c = 0;
    ASSERT_TRUE(ubotest::write_all(fd, "a", 1));
    ASSERT_TRUE(ubotest::read_exact(fd, &c, 1));

    // The node stops reading: the session's queue fills and chunks wait for
    // it; once it has had no room for a second the only path counts as dead.
    net.paused = true;
    std::vector<uint8_t> data(4 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + i / 7);
    std::thread writer([&] { ubotest::write_all(fd, data.data(), data.size()); });
    auto path_state = [&] {  // 0 live, 1 full, 2 dead
      return rt.sync([&] {
        auto agents = rt.t->agents();
        if (agents.size() != 1 || agents[0]->paths().empty()) return 0;
        auto& p = agents[0]->paths()[0];
        return p.rtt < 0 ? 2 : p.full ? 1 : 0;
      });
    };
    auto dead = [&] { return int(path_state() == 2); };
    ASSERT_TRUE(relay_network::wait_for([&] { return path_state() == 1; }, 20000));
    ASSERT_TRUE(relay_network::wait_for([&] {
      fake_now += 1000;
      return dead() == 1;
    }));
    net.paused = false;

    // The probe every five ticks revives the path; the far end then asks for
    // what it lacks until everything has come through.
    std::vector<uint8_t> back(data.size());
    std::atomic<bool> done{false};
    std::thread reader([&] {
      ubotest::read_exact(fd, back.data(), back.size());
      done = true;
    });
    int probes_seen_alive = 0;
    bool finished = relay_network::wait_for(
        [&] {
          fake_now += 1000;
          rt.sync([] { return 0; });
          if (dead() == 0) ++probes_seen_alive;
          return done.load();
        },
        30000);
    if (!finished) ::shutdown(fd, SHUT_RDWR);
    writer.join();
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_GT(probes_seen_alive, 0);
    EXPECT_TRUE(back == data);
    ::close(fd);
  }
  usys::set_tick_source(nullptr);
}

TEST(UboRelayThread, TunnelIgnoresMessagesThatNameAnotherLinkOrPeer) {
  ubotest::echo_server echo;
  relay_network net;
  ubotest::temp_dir dir;
  relay_thread rt(settings_for(net.node_list(), dir.path));
  ASSERT_TRUE(relay_network::wait_for([&] { return rt.t->node_count() == 1; }));
  int port = rt.sync([&] { return rt.t->connect("127.0.0.1", echo.port(), "test"); });
  ASSERT_GT(port, 0);
  int fd = ubotest::connect_local(uint16_t(port));
  ASSERT_GE(fd, 0);
  char buf[4] = {};
  ASSERT_TRUE(ubotest::write_all(fd, "ping", 4));
  ASSERT_TRUE(ubotest::read_exact(fd, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "ping");

  gep::ie_link l = rt.sync([&] {
    auto agents = rt.t->agents();
    return agents.size() == 1 ? agents[0]->link() : gep::ie_link{};
  });
  ASSERT_NE(l.peer_link, 0u);
  uint32_t next = rt.sync([&] { return rt.t->agents()[0]->window().receive_next; });
  auto command = [&](gep::ie_link lk, uint32_t c) {
    gep::MSG_LINK_REQ_REC r;
    r.link = lk;
    r.command.command = c;
    net.inject(gep::MSG_LINK_REQ, gep::encode_body(r));
  };
  auto payload = [&](gep::ie_link lk) {
    gep::MSG_PAYLOAD_REQ_REC r;
    r.link = lk;
    r.payload.sequence = next;
    static const uint8_t junk[] = {'j', 'u', 'n', 'k'};
    r.payload.data = {junk, 4};
    net.inject(gep::MSG_PAYLOAD_REQ, gep::encode_body(r));
  };
  std::vector<gep::ie_link> wrong(4, l);
  wrong[0].link ^= 1;
  wrong[1].aid ^= 1;
  wrong[2].peer_link ^= 1;
  wrong[3].peer_aid ^= 1;
  for (auto& w : wrong) {
    payload(w);
    command(w, gep::ERV_COMM_DISCONNECT);
  }
  ASSERT_TRUE(ubotest::write_all(fd, "pong", 4));
  ASSERT_TRUE(ubotest::read_exact(fd, buf, 4));
  EXPECT_EQ(std::string(buf, 4), "pong");

  // The real peer's disconnect closes the local side.
  command(l, gep::ERV_COMM_DISCONNECT);
  EXPECT_FALSE(ubotest::read_exact(fd, buf, 1));
  ::close(fd);
  ASSERT_TRUE(relay_network::wait_for([&] { return rt.sync([&] { return rt.t->agent_count(); }) == 0; }));
}

namespace {
// Reads exactly n bytes, giving up after `seconds` without data.
bool read_within(int fd, void* p, size_t n, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return ubotest::read_exact(fd, p, n);
}
}  // namespace

TEST(UboRelayThread, ChunksWrittenBeforeThereIsAPathGoOutAsSoonAsOneExists) {
  ubotest::echo_server echo;
  relay_network net;
  net.paused = true;  // the node reads nothing yet: no hello answer, no link command
  ubotest::temp_dir dir;
  usys::set_tick_source(fake_tick);  // moved by hand: no probe but the one below
  {
    relay_thread rt(settings_for(net.node_list(), dir.path));
    int port = rt.sync([&] { return rt.t->connect("127.0.0.1", echo.port(), "test"); });
    ASSERT_GT(port, 0);
    int fd = ubotest::connect_local(uint16_t(port));
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> data(3 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13 + i / 251);
    ASSERT_TRUE(ubotest::write_all(fd, data.data(), data.size()));
    auto agent_state = [&] {
      return rt.sync([&] {
        auto agents = rt.t->agents();
        return agents.size() == 1 ? std::make_pair(agents[0]->paths().size(), agents[0]->history_size())
                                  : std::make_pair(size_t(99), size_t(0));
      });
    };
    ASSERT_TRUE(relay_network::wait_for([&] { return agent_state() == std::make_pair(size_t(0), size_t(3)); }));

    // The node wakes up; a link request that reached it before its session
    // was ready is answered in vain, so the path comes with the next probe.
    net.paused = false;
    ASSERT_TRUE(relay_network::wait_for([&] { return rt.t->node_count() == 1; }));
    for (int i = 0; i < 5 && agent_state().first == 0; ++i) {
      fake_now += 1000;
      rt.sync([] { return 0; });
    }
    ASSERT_TRUE(relay_network::wait_for([&] { return agent_state().first == 1; }));

    // One link command brings every waiting chunk out, not only the oldest.
    std::vector<uint8_t> back(data.size());
    EXPECT_TRUE(read_within(fd, back.data(), back.size(), 5));
    EXPECT_TRUE(back == data);
    ::close(fd);
  }
  usys::set_tick_source(nullptr);
}

namespace {
// A tunnel of one relay thread to the echo server through stand-in nodes,
// on the fake clock (moved only by hand), opened and echoed once so that
// the far end has spoken.
struct clocked_tunnel {
  ubotest::echo_server echo;
  relay_network net;
  ubotest::temp_dir dir;
  std::optional<relay_thread> rt;
  int fd = -1;

  explicit clocked_tunnel(relay_options o) : net(o) {
    usys::set_tick_source(fake_tick);
    rt.emplace(settings_for(net.node_list(), dir.path));
    int nodes = o.nodes;
    EXPECT_TRUE(relay_network::wait_for([&] { return rt->t->node_count() == size_t(nodes); }));
    int port = rt->sync([&] { return rt->t->connect("127.0.0.1", echo.port(), "test"); });
    fd = ubotest::connect_local(uint16_t(port));
    char c = 0;
    EXPECT_TRUE(ubotest::write_all(fd, "<", 1));
    EXPECT_TRUE(read_within(fd, &c, 1, 10));
    EXPECT_TRUE(relay_network::wait_for([&] { return paths() == size_t(nodes); }));
  }
  ~clocked_tunnel() {
    if (fd >= 0) ::close(fd);
    rt.reset();
    usys::set_tick_source(nullptr);
  }
  template <class F>
  auto agent(F f) {
    return rt->sync([&] {
      auto a = rt->t->agents();
      return a.size() == 1 ? f(*a[0]) : decltype(f(*a[0])){};
    });
  }
  size_t paths() {
    return agent([](qnubo_agent& a) { return a.paths().size(); });
  }
  size_t dead_paths() {
    return agent([](qnubo_agent& a) {
      size_t n = 0;
      for (auto& p : a.paths()) n += p.rtt < 0;
      return n;
    });
  }
  // Writes one byte as a chunk of its own (the agent has read it before the next).
  bool chunk(char c) {
    uint32_t before = agent([](qnubo_agent& a) { return a.send_next(); });
    return ubotest::write_all(fd, &c, 1) &&
           relay_network::wait_for([&] { return agent([](qnubo_agent& a) { return a.send_next(); }) == before + 1; });
  }
  // A chunk from the far end `ahead` of the one the agent waits for, sent
  // by node `node` (every node: -1); the far end has no such chunk, so the
  // gap before it stays.
  void chunk_from_far_end(uint32_t ahead, int node = -1) {
    auto [l, next, sent] =
        agent([](qnubo_agent& a) { return std::make_tuple(a.link(), a.window().receive_next, a.send_next()); });
    gep::MSG_PAYLOAD_REQ_REC r;
    r.link = {l.link, l.peer_link, l.aid, l.peer_aid};
    r.payload.sequence = next + ahead;
    r.payload.received_max = r.payload.receive_next = sent;
    static const uint8_t bytes[] = {'?'};
    r.payload.data = {bytes, 1};
    net.inject(gep::MSG_PAYLOAD_REQ, gep::encode_body(r), node);
  }
  // One tick of the agent's 1 s timer.
  void tick() {
    fake_now += 1000;
    rt->sync([] { return 0; });
  }
};
}  // namespace

TEST(UboRelayThread, ChunksWaitForAFullPathRatherThanRunAheadOnTheOther) {
  // Both nodes carry every chunk. While one of them is slow to read, chunks
  // wait for it: sent on the other alone, they would reach the far end ahead
  // of chunks that only the slow one carries, beyond the window it keeps,
  // and be lost. Only a node that stays full for a second is given up.
  relay_options o;
  o.nodes = 2;
  o.small_buffers = true;
  clocked_tunnel t(o);
  ASSERT_EQ(t.paths(), 2u);
  uint16_t slow = t.net.ports()[1];
  auto slow_path = [&] {  // {full, dead}
    return t.agent([&](qnubo_agent& a) {
      for (auto& p : a.paths())
        if (p.session && p.session->port() == slow) return std::make_pair(p.full, p.rtt < 0);
      return std::make_pair(false, false);
    });
  };
  t.net.paused_node = 1;
  std::vector<uint8_t> data(4 << 20), back(data.size());
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 29 + i / 11);
  std::thread writer([&] { ubotest::write_all(t.fd, data.data(), data.size()); });
  std::atomic<bool> done{false}, whole{false};
  std::thread reader([&] {
    whole = read_within(t.fd, back.data(), back.size(), 30);
    done = true;
  });
  ASSERT_TRUE(relay_network::wait_for(
      [&] {
        auto [full, dead] = slow_path();
        return full || dead;
      },
      20000));
  EXPECT_FALSE(slow_path().second) << "the slow node's path was given up at once";
  // The writer is a thread of its own: on a slow machine (a sanitizer's
  // build) what it writes past the full path may come a moment later.
  EXPECT_TRUE(relay_network::wait_for([&] { return t.agent([](qnubo_agent& a) { return a.waiting(); }) > 0u; }, 5000))
      << "chunks ran ahead instead of waiting for a path";
  EXPECT_FALSE(done.load());

  // Once it has had no room for a second, node 1 counts as stalled and
  // node 0 carries on alone. The clock moves ten times as fast as a real
  // one: fast enough to find the stall soon, slow enough that the paused
  // node's session does not time out first (it would then be lost instead
  // of refused, and made again as a new path).
  EXPECT_TRUE(relay_network::wait_for([&] {
    fake_now += 50;
    return slow_path().second;
  }));
  // The clock goes on as a real one would (the wait looks every 5 ms): on a
  // busy machine a chunk may need the timer to go out again.
  bool finished = relay_network::wait_for(
      [&] {
        fake_now += 5;
        return done.load();
      },
      20000);
  // A chunk that node 1 still brings shows a gap: the request for the
  // missing one goes by node 0, not into node 1's full queue.
  int asked = t.net.arq_from_agent.load();
  t.chunk_from_far_end(3, 1);
  EXPECT_TRUE(relay_network::wait_for([&] { return t.net.arq_from_agent.load() > asked; }, 3000));
  t.net.paused_node = -1;
  if (!finished) ::shutdown(t.fd, SHUT_RDWR);
  writer.join();
  reader.join();
  EXPECT_TRUE(whole.load());
  EXPECT_TRUE(back == data);
}

TEST(UboRelayThread, AChunkAskedForOverAndOverGoesOutOncePerRoundTrip) {
  // The far end never gets chunk 1 and, as the agent itself does, asks for it
  // after every later chunk that arrives. One copy answers the requests made
  // while it may still be on its way; a request after that brings another.
  relay_options o;
  o.lose_up = {1};
  clocked_tunnel t(o);
  for (char c = 'a'; c <= 'z'; ++c) ASSERT_TRUE(t.chunk(c));  // chunks 1..26
  ASSERT_TRUE(relay_network::wait_for([&] { return t.net.arq_to_agent.load() == 25; }));
  fake_now += 300;  // past the guard, short of a timer tick
  ASSERT_TRUE(t.chunk('!'));
  ASSERT_TRUE(relay_network::wait_for([&] { return t.net.arq_to_agent.load() == 26 && t.net.dropped.load() >= 2; }));
  EXPECT_EQ(t.net.dropped.load(), 2) << "copies of chunk 1 that reached the far end";
}

TEST(UboRelayThread, CopiesThatBringNothingNewAskForAGapOncePerRoundTrip) {
  // A far end that sends a chunk for every request would answer each request
  // that a copy brings with another copy, for as long as the gap lasts. A
  // chunk kept in the window still asks at once; copies of it ask again only
  // once the last request's answer has had time to come.
  clocked_tunnel t(relay_options{});
  int before = t.net.arq_from_agent.load();
  t.chunk_from_far_end(2);
  ASSERT_TRUE(relay_network::wait_for([&] { return t.net.arq_from_agent.load() == before + 1; }));
  for (int i = 0; i < 20; ++i) t.chunk_from_far_end(2);
  t.chunk_from_far_end(3);  // kept: asks at once, and shows the copies were handled
  ASSERT_TRUE(relay_network::wait_for([&] { return t.net.arq_from_agent.load() >= before + 2; }));
  EXPECT_EQ(t.net.arq_from_agent.load(), before + 2);
  fake_now += 300;  // past a round trip, short of a timer tick
  t.chunk_from_far_end(2);
  ASSERT_TRUE(relay_network::wait_for([&] { return t.net.arq_from_agent.load() >= before + 3; }));
  EXPECT_EQ(t.net.arq_from_agent.load(), before + 3);
}

TEST(UboRelayThread, ChunksLostAtTheEndGoOutAgainAtTheNextTickNotTheNextProbe) {
  // The far end loses the last ten chunks of what the host wrote, so nothing
  // after them shows it a gap and it asks for nothing. A tick later the agent
  // asks it where it stands, and its answer (still waiting for the first of
  // them, nothing kept beyond) brings all ten again, without waiting for the
  // probe every fifth tick.
  relay_options o;
  for (uint32_t s = 5; s < 15; ++s) o.drop_up_once.insert(s);  // chunk 0 is the opening echo
  clocked_tunnel t(o);
  for (char c = 'a'; c < 'a' + 14; ++c) ASSERT_TRUE(t.chunk(c));
  char back[14];
  ASSERT_TRUE(read_within(t.fd, back, 4, 10));
  ASSERT_TRUE(relay_network::wait_for([&] { return t.net.dropped.load() == 10; }));
  t.tick();
  ASSERT_TRUE(read_within(t.fd, back + 4, 10, 10));
  EXPECT_EQ(std::string(back, sizeof back), "abcdefghijklmn");
}

TEST(UboRelayThread, AnsweredRequestsLeaveNothingPendingAndLogNoError) {
  ubotest::echo_server echo;
  relay_network net;
  ubotest::temp_dir dir;
  std::string log = dir.path + "/qnubo.log";
  ASSERT_TRUE(usys::log_open(log));
  {
    relay_thread rt(settings_for(net.node_list(), dir.path));
    ASSERT_TRUE(relay_network::wait_for([&] { return rt.t->node_count() == 1; }));
    int port = rt.sync([&] { return rt.t->connect("127.0.0.1", echo.port(), "test"); });
    int fd = ubotest::connect_local(uint16_t(port));
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> data(64 * 1024, 'p'), back(data.size());
    ASSERT_TRUE(ubotest::write_all(fd, data.data(), data.size()));
    ASSERT_TRUE(read_within(fd, back.data(), back.size(), 10));
    // Every link and payload request has been answered by now: no entry and
    // no 30 s timer of theirs is left (the session's and the agent's timers are).
    auto left = [&] {
      return rt.sync([&] {
        size_t pending = 0;
        for (auto& s : rt.t->sessions()) pending += s->pending_count();
        return pending + rt.t->reactor()->timers().size();
      });
    };
    EXPECT_TRUE(relay_network::wait_for([&] { return left() == 2; }, 3000)) << left();
    ::close(fd);
  }
  usys::log_close();
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("handle_connect"), std::string::npos);
  EXPECT_EQ(text.find("proc_data_block"), std::string::npos);
}
