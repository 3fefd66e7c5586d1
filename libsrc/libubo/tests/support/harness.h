// Stand-ins for the far side of the agent, for tests and benchmarks: a TCP
// echo server, relay nodes with the far-end peer of every link, and a
// directory responder. Plain blocking sockets and threads, written from what
// the agent expects of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ubotest {

// Sends all bytes; false on failure.
bool write_all(int fd, const void* p, size_t n);
// Reads exactly n bytes; false on end or failure.
bool read_exact(int fd, void* p, size_t n);
// A connected TCP socket to 127.0.0.1:port, or -1.
int connect_local(uint16_t port);
// A listening TCP socket on 127.0.0.1 with its port.
int listen_local(uint16_t& port);

class echo_server {
 public:
  echo_server();
  ~echo_server();
  uint16_t port() const { return port_; }
  // Each connection closes after it has echoed this many bytes (0: never).
  void close_after(size_t n) { close_after_ = n; }

 private:
  void serve(int fd);
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<size_t> close_after_{0};
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<int> fds_;
};

struct relay_options {
  int nodes = 1;
  uint64_t assigned_aid = 0x5a17;  // "aid" of the hello answers
  std::string reported_ip = "127.0.0.1";
  bool hello_members = true;
  bool answer_hellos = true;
  int32_t hello_result = 0;
  size_t chunk_size = 2048;       // downstream chunk size
  uint16_t compress = 0;          // compress flag of downstream payload frames
  bool small_buffers = false;     // tiny receive buffers, so that a stalled node fills up soon
  std::vector<uint32_t> reorder;  // send the first chunks in this order (e.g. 0,2,3,1)
  std::set<uint32_t> drop_down_once;
  std::set<uint32_t> drop_up_once;
  std::set<uint32_t> lose_up;  // chunks from the agent that never arrive, however often sent
};

class relay_network {
 public:
  explicit relay_network(relay_options o = {});
  ~relay_network();
  std::string node_list() const;
  const std::vector<uint16_t>& ports() const { return ports_; }
  // Counters, for tests.
  std::atomic<int> hellos{0};
  std::atomic<int> arq_from_agent{0};
  std::atomic<int> arq_to_agent{0};
  std::atomic<int> dropped{0};
  std::atomic<int> disconnects_from_agent{0};
  std::atomic<int> links{0};
  // Waits until `pred` holds (polling), at most `ms`.
  static bool wait_for(const std::function<bool()>& pred, int ms = 10000);
  // While set, the nodes read nothing from the agent (a stalled node).
  std::atomic<bool> paused{false};
  // While set (to a node's index), that node alone reads nothing.
  std::atomic<int> paused_node{-1};
  // Sends a frame to every connected agent session (hostile-peer tests), or
  // only to those of node `node`.
  void inject(uint16_t type, const std::vector<uint8_t>& body, int node = -1);

  struct conn;
  struct link_state;

 private:
  void serve(int node, int fd);
  void far_reader(std::shared_ptr<link_state> l);
  void send_frame(const std::shared_ptr<conn>& c, uint16_t type, uint16_t seq, const std::vector<uint8_t>& body);
  void send_request(const std::shared_ptr<conn>& c, uint16_t type, const std::vector<uint8_t>& body);
  void flush_far(const std::shared_ptr<link_state>& l);
  void send_down(const std::shared_ptr<link_state>& l, const std::vector<uint32_t>& seqs, bool retransmission);

  relay_options opt_;
  std::vector<int> listen_fds_;
  std::vector<uint16_t> ports_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> acceptors_;
  std::mutex mu_;  // guards everything below and the link states
  std::vector<std::thread> workers_;
  std::vector<std::shared_ptr<conn>> conns_;
  std::map<std::pair<uint64_t, uint32_t>, std::shared_ptr<link_state>> links_;
  uint32_t next_peer_link_ = 0x700;
};

// Answers each directory query with the datagrams the test gives.
class directory_responder {
 public:
  struct reply {
    bool from_other_socket = false;
    std::vector<uint8_t> datagram;
  };
  directory_responder();
  ~directory_responder();
  uint16_t port() const { return port_; }
  void set_replies(std::vector<reply> r);
  std::atomic<int> queries{0};
  std::atomic<int> bad_queries{0};
  // An answer datagram whose first record (key "ubo0") carries `lists` as entries of type 11.
  static std::vector<uint8_t> answer(const std::vector<std::string>& lists, int padding = -1,
                                     const std::string& key = "ubo0", int32_t type = 11);

 private:
  int fd_ = -1, other_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<reply> replies_;
  std::thread worker_;
};

// A temporary folder removed with its contents at the end.
struct temp_dir {
  temp_dir();
  ~temp_dir();
  std::string path;
};

}  // namespace ubotest
