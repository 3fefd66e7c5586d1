// The library as a host program sees it: loaded at run time with its
// settings pointing at stand-in relay nodes, directory and server on
// 127.0.0.1, and driven through its three exports. The library keeps its
// threads for the life of the process, so every test runs in its own process
// (CTest runs each case alone).
#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using ubotest::relay_network;
using ubotest::relay_options;

namespace {

struct library {
  int (*connect)(const char*, int, const char*) = nullptr;
  int (*nodecount)() = nullptr;
  int (*localaddr)(char*) = nullptr;
};

// The test world: a server, relay nodes, an isolated config and Documents
// folder with an empty log file, then the library loaded.
struct world {
  ubotest::temp_dir dir;
  ubotest::echo_server echo;
  relay_network net;
  ubotest::directory_responder directory;
  library lib;

  explicit world(relay_options o = {}, bool directory_lists_nodes = false) : net(o) {
    static bool loaded = false;
    if (loaded) throw std::runtime_error("the library reads its settings once per process: run one case per process");
    loaded = true;
    std::string docs = dir.path + "/Documents";
    std::string cfg = dir.path + "/config";
    std::system(("mkdir -p " + docs + " " + cfg).c_str());
    std::ofstream(docs + "/qnubo.log").put('x');
    setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    setenv("UBO_DIRECTORY", "127.0.0.1", 1);
    setenv("UBO_DIRECTORY_PORT", std::to_string(directory.port()).c_str(), 1);
    if (directory_lists_nodes) {
      // Only the directory knows the nodes: the built-in list names a closed port.
      setenv("UBO_NODES", "127.0.0.1:1:1:0;", 1);
      directory.set_replies({{false, ubotest::directory_responder::answer({net.node_list()})}});
    } else {
      setenv("UBO_NODES", net.node_list().c_str(), 1);
    }
    void* h = dlopen(UBO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error(dlerror());
    lib.connect = reinterpret_cast<decltype(lib.connect)>(dlsym(h, "ubo_connect"));
    lib.nodecount = reinterpret_cast<decltype(lib.nodecount)>(dlsym(h, "ubo_getnodecount"));
    lib.localaddr = reinterpret_cast<decltype(lib.localaddr)>(dlsym(h, "ubo_getlocaladdr"));
  }

  bool ready(int nodes) {
    return relay_network::wait_for([&] { return lib.nodecount() == nodes; });
  }

  std::string log() const {
    std::ifstream in(dir.path + "/Documents/qnubo.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Opens a tunnel to the echo server and connects to it.
  int open_tunnel(int port_arg = -1) {
    int port = lib.connect("127.0.0.1", port_arg < 0 ? echo.port() : port_arg, "test");
    EXPECT_GT(port, 0);
    EXPECT_LE(port, 65535);
    return port > 0 ? ubotest::connect_local(uint16_t(port)) : -1;
  }
};

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t(seed >> 16);
  }
  return v;
}

// Writes `data` from another thread while reading the echo back; an echo
// that has not come back whole within `limit_s` fails instead of hanging.
void echo_round_trip(int fd, const std::vector<uint8_t>& data, int limit_s = 60) {
  std::thread writer([&] { ubotest::write_all(fd, data.data(), data.size()); });
  std::vector<uint8_t> back(data.size());
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
  size_t got = 0;
  bool closed = false;
  while (got < back.size() && !closed && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::recv(fd, back.data() + got, back.size() - got, 0);
    if (n > 0)
      got += size_t(n);
    else if (n == 0 || errno != EINTR)
      closed = true;
  }
  if (got < back.size()) ::shutdown(fd, SHUT_RDWR);  // the writer may be held
  writer.join();
  ASSERT_EQ(got, back.size()) << "echo of " << data.size() << " bytes cut short"
                              << (closed ? "" : " (not back within the limit)");
  EXPECT_TRUE(back == data) << "echo of " << data.size() << " bytes differs";
}

void echo_sizes(world& w) {
  for (size_t n : {size_t(1), size_t(2048), size_t(10) << 20}) {
    int fd = w.open_tunnel();
    ASSERT_GE(fd, 0);
    echo_round_trip(fd, pattern(n, uint32_t(n)));
    ::close(fd);
  }
}

}  // namespace

TEST(UboExports, OnlyTheThreeCallsAreExported) {
  std::string cmd = std::string("nm -D --defined-only ") + UBO_LIBRARY_PATH;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::vector<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::istringstream ss(line);
    std::string addr, type, name;
    ss >> addr >> type >> name;
    if (!name.empty()) names.push_back(name);
  }
  ASSERT_EQ(pclose(p), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ubo_connect", "ubo_getlocaladdr", "ubo_getnodecount"}));
}

TEST(UboExports, EchoThroughOneNode) {
  world w;
  ASSERT_TRUE(w.ready(1));
  echo_sizes(w);
}

TEST(UboExports, EchoThroughTwoNodes) {
  relay_options o;
  o.nodes = 2;
  world w(o);
  ASSERT_TRUE(w.ready(2));
  echo_sizes(w);
  EXPECT_EQ(w.net.links.load(), 3);
}

TEST(UboExports, ChunksDroppedBeyondTheWindowAreAskedForAgainAtOnce) {
  // The far end sends chunks 1..140 before 0: 129..140 arrive beyond the
  // window and are dropped. Once 0 closes the gap, the agent asks for each
  // of them in turn instead of waiting for its probe (every 5 s), which
  // brings back only the oldest one.
  relay_options o;
  o.chunk_size = 2;
  for (uint32_t s = 1; s <= 140; ++s) o.reorder.push_back(s);
  o.reorder.push_back(0);
  world w(o);
  ASSERT_TRUE(w.ready(1));
  int fd = w.open_tunnel();
  ASSERT_GE(fd, 0);
  auto start = std::chrono::steady_clock::now();
  echo_round_trip(fd, pattern(141 * 2, 7));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::close(fd);
  EXPECT_LT(took.count(), 4500) << "the dropped chunks waited for a probe";
  std::string log = w.log();
  EXPECT_NE(log.find(" arq recv:[129, 129]"), std::string::npos) << log;
  EXPECT_NE(log.find(" arq recv:[140, 140]"), std::string::npos);
  EXPECT_GE(w.net.arq_from_agent.load(), 12);
}

TEST(UboExports, ATailOfChunksLostTowardsTheServerComesBackAllAtOnce) {
  // The far end never sees the agent's chunks 4..13 (the last ten of 14), so
  // it sees no gap and asks for nothing. Once it has been quiet for half a
  // second with chunk 4 out, the agent asks where it stands; the answer
  // shows it still waits for chunk 4, and 4..13 go out again at once, not
  // one per probe (50 s).
  relay_options o;
  o.chunk_size = 2;
  for (uint32_t s = 4; s < 14; ++s) o.drop_up_once.insert(s);
  world w(o);
  ASSERT_TRUE(w.ready(1));
  int fd = w.open_tunnel();
  ASSERT_GE(fd, 0);
  auto start = std::chrono::steady_clock::now();
  // One byte per chunk: each write waits until the agent has read the last.
  for (char c = 'a'; c < 'a' + 14; ++c) {
    ASSERT_TRUE(ubotest::write_all(fd, &c, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  char back[14];
  ASSERT_TRUE(ubotest::read_exact(fd, back, sizeof back));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ::close(fd);
  EXPECT_EQ(std::string(back, sizeof back), "abcdefghijklmn");
  EXPECT_GE(w.net.dropped.load(), 5);  // two bytes read at once make one chunk
  EXPECT_LT(took.count(), 9500) << "the lost chunks came back one per probe";
}

TEST(UboExports, NodesFromTheDirectoryAndThePortModulo65536) {
  world w({}, true);
  ASSERT_TRUE(w.ready(1));
  EXPECT_EQ(w.directory.queries.load(), 1);
  int fd = w.open_tunnel(w.echo.port() + 65536);
  ASSERT_GE(fd, 0);
  echo_round_trip(fd, pattern(100, 1));
  ::close(fd);
  // The answer was stored as the node list.
  std::ifstream in(w.dir.path + "/config/morvia/qnubo.addrs");
  std::string stored;
  std::getline(in, stored);
  EXPECT_EQ(stored, w.net.node_list());
}

TEST(UboExports, ChunksDeliveredOutOfOrderArriveInOrder) {
  relay_options o;
  o.chunk_size = 2;
  o.reorder = {0, 2, 3, 1};
  world w(o);
  ASSERT_TRUE(w.ready(1));
  int fd = w.open_tunnel();
  ASSERT_GE(fd, 0);
  echo_round_trip(fd, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  ::close(fd);
  std::string log = w.log();
  EXPECT_NE(log.find(" save seq:2 recv:[1, 1]"), std::string::npos) << log;
  EXPECT_NE(log.find(" save seq:3 recv:[1, 2]"), std::string::npos);
  EXPECT_NE(log.find(" cont seq:3 recv:[3, 3]"), std::string::npos);
  EXPECT_NE(log.find(" arq recv:[1, 3]"), std::string::npos);
}

TEST(UboExports, LostChunksAreRecoveredThroughArq) {
  relay_options o;
  o.chunk_size = 2;
  o.drop_down_once = {1};
  o.drop_up_once = {1};
  world w(o);
  ASSERT_TRUE(w.ready(1));
  int fd = w.open_tunnel();
  ASSERT_GE(fd, 0);
  // Towards the host: chunk 1 of 0..3 is lost once and asked for again.
  echo_round_trip(fd, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  // Towards the server: the agent's chunk 1 is lost once; chunk 2 shows the
  // gap and the far end asks for it.
  ASSERT_TRUE(relay_network::wait_for([&] { return w.net.dropped.load() >= 1; }));
  ASSERT_TRUE(ubotest::write_all(fd, "1", 1));
  ASSERT_TRUE(relay_network::wait_for([&] { return w.net.dropped.load() == 2; }));
  ASSERT_TRUE(ubotest::write_all(fd, "2", 1));
  char back[2];
  ASSERT_TRUE(ubotest::read_exact(fd, back, 2));
  EXPECT_EQ(std::string(back, 2), "12");
  EXPECT_GE(w.net.arq_to_agent.load(), 1);
  EXPECT_NE(w.log().find("MSG_PAYLOAD_REQ ARQREP"), std::string::npos);
  ::close(fd);
}

TEST(UboExports, FarEndCloseClosesTheLocalSide) {
  world w;
  ASSERT_TRUE(w.ready(1));
  w.echo.close_after(5);
  int fd = w.open_tunnel();
  ASSERT_GE(fd, 0);
  echo_round_trip(fd, {'h', 'e', 'l', 'l', 'o'});
  char c;
  EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // end of stream
  EXPECT_TRUE(relay_network::wait_for([&] { return w.log().find("ERV_COMM_DISCONNECT") != std::string::npos; }));
  ::close(fd);
}

TEST(UboExports, HostCloseTellsTheFarEnd) {
  world w;
  ASSERT_TRUE(w.ready(1));
  int fd = w.open_tunnel();
  ASSERT_GE(fd, 0);
  echo_round_trip(fd, {'x'});
  ::close(fd);
  ASSERT_TRUE(relay_network::wait_for([&] { return w.net.disconnects_from_agent.load() == 1; }));
  // The agent is released with its timer.
  EXPECT_TRUE(relay_network::wait_for([&] { return w.log().find("qnubo_agent::~qnubo_agent") != std::string::npos; }));
}

TEST(UboExports, NodeCountAndLocalAddressComeFromReadySessions) {
  relay_options o;
  o.reported_ip = "198.51.100.7";
  world w(o);
  ASSERT_TRUE(w.ready(1));
  char buf[64];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(w.lib.localaddr(buf), 0);
  char want[64] = "198.51.100.7";
  EXPECT_EQ(0, std::memcmp(buf, want, 64));
}

TEST(UboExports, RefusedHellosLeaveNoReadyNodeAndNoAddress) {
  relay_options o;
  o.hello_result = -1;
  world w(o);
  ASSERT_TRUE(relay_network::wait_for([&] { return w.net.hellos.load() >= 1; }));
  usleep(50000);
  EXPECT_EQ(w.lib.nodecount(), 0);
  char buf[64];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(w.lib.localaddr(buf), 0);
  EXPECT_EQ(std::string(buf, 64), std::string(64, '\0'));
}

TEST(UboExports, CallsFailInsteadOfWaitingWhenTheThreadsCannotStart) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than this test allows";
#else
  // Nothing outside this machine is named, whatever starts.
  ubotest::temp_dir dir;
  setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  setenv("XDG_DOCUMENTS_DIR", dir.path.c_str(), 1);
  setenv("UBO_NODES", "127.0.0.1:1:1:0;", 1);
  setenv("UBO_DIRECTORY", "127.0.0.1", 1);
  setenv("UBO_DIRECTORY_PORT", "9", 1);
  // Leave too little address space for a thread's stack, then load the library.
  long pages = 0;
  {
    std::ifstream statm("/proc/self/statm");
    statm >> pages;
  }
  rlimit old{};
  getrlimit(RLIMIT_AS, &old);
  rlimit tight = old;
  tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (3u << 19);  // 1.5 MiB: no stack fits
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  void* h = dlopen(UBO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  setrlimit(RLIMIT_AS, &old);
  ASSERT_TRUE(h) << dlerror();
  auto connect = reinterpret_cast<int (*)(const char*, int, const char*)>(dlsym(h, "ubo_connect"));
  auto localaddr = reinterpret_cast<int (*)(char*)>(dlsym(h, "ubo_getlocaladdr"));
  auto nodecount = reinterpret_cast<int (*)()>(dlsym(h, "ubo_getnodecount"));
  EXPECT_EQ(connect("127.0.0.1", 80, "test"), -1);
  char buf[64];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(localaddr(buf), -1);
  EXPECT_EQ(std::string(buf, 64), std::string(64, '\0'));
  EXPECT_EQ(nodecount(), 0);
#endif
}
