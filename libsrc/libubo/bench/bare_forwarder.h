// The floor of the tunnel benchmark: the same hops as a tunnel (host to a
// local listening port, on to a node, on to the server and back), relayed
// with plain reads and writes and nothing else. What the tunnel costs above
// this is the library's own work: framing, acknowledgements, its queues.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

namespace ubobench {

// Plays the agent: one thread with epoll that accepts one connection on a
// local port, dials the target and copies bytes both ways until either side
// closes. Non-blocking sockets, one buffer per direction.
class epoll_forwarder {
 public:
  explicit epoll_forwarder(uint16_t target_port);
  ~epoll_forwarder();
  uint16_t port() const { return port_; }
  epoll_forwarder(const epoll_forwarder&) = delete;
  epoll_forwarder& operator=(const epoll_forwarder&) = delete;

 private:
  void run();
  uint16_t target_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
};

// Plays the node as the test's relay node does: one blocking thread per
// direction for each accepted connection.
class threaded_forwarder {
 public:
  explicit threaded_forwarder(uint16_t target_port);
  ~threaded_forwarder();
  uint16_t port() const { return port_; }
  threaded_forwarder(const threaded_forwarder&) = delete;
  threaded_forwarder& operator=(const threaded_forwarder&) = delete;

 private:
  uint16_t target_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int in_fd_ = -1, out_fd_ = -1;
  std::thread acceptor_, up_, down_;
};

}  // namespace ubobench
