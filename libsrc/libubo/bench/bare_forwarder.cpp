#include "bare_forwarder.h"

#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ubobench {

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Bytes read from `from` and not yet written to `to`.
struct pipe_buffer {
  std::vector<uint8_t> data = std::vector<uint8_t>(size_t(256) << 10);
  size_t begin = 0, end = 0;
  bool eof = false;
  bool empty() const { return begin == end; }
};

// Moves what it can from `from` to `to` without blocking. False when the
// connection is done (an error, or the end read and everything written).
bool pump(int from, int to, pipe_buffer& b) {
  for (;;) {
    if (!b.empty()) {
      ssize_t w = ::send(to, b.data.data() + b.begin, b.end - b.begin, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        return false;
      }
      b.begin += size_t(w);
      if (b.empty()) b.begin = b.end = 0;
      continue;
    }
    if (b.eof) {
      ::shutdown(to, SHUT_WR);
      return false;
    }
    ssize_t r = ::recv(from, b.data.data() + b.end, b.data.size() - b.end, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN;
    }
    if (r == 0) b.eof = true;
    b.end += size_t(r);
  }
}

}  // namespace

epoll_forwarder::epoll_forwarder(uint16_t target_port) : target_(target_port) {
  listen_fd_ = ubotest::listen_local(port_);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

epoll_forwarder::~epoll_forwarder() {
  uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) std::perror("eventfd");
  thread_.join();
  ::close(wake_fd_);
  ::close(listen_fd_);
}

void epoll_forwarder::run() {
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_fd_;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, wake_fd_, &ev);
  ev.data.fd = listen_fd_;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd_, &ev);
  int host = -1, node = -1;
  pipe_buffer up, down;  // host to node, node to host
  bool open = false;
  for (;;) {
    epoll_event events[4];
    int n = ::epoll_wait(ep, events, 4, -1);
    if (n < 0 && errno == EINTR) continue;
    bool stop = false;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_fd_) stop = true;
      if (fd == listen_fd_ && !open) {
        host = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        node = ubotest::connect_local(target_);
        if (host < 0 || node < 0) continue;
        set_nonblocking(host);
        set_nonblocking(node);
        // Edge-triggered both ways: each wake-up pumps both directions
        // until the kernel says it would block.
        for (int s : {host, node}) {
          epoll_event e{};
          e.events = EPOLLIN | EPOLLOUT | EPOLLET;
          e.data.fd = s;
          ::epoll_ctl(ep, EPOLL_CTL_ADD, s, &e);
        }
        open = true;
      }
    }
    if (stop) break;
    if (open) {
      bool a = pump(host, node, up);
      bool b = pump(node, host, down);
      // Pumping one direction can free room the other was waiting for.
      if (a) a = pump(host, node, up);
      if (!a && !b) {
        ::close(host);
        ::close(node);
        open = false;
      }
    }
  }
  if (open) {
    ::close(host);
    ::close(node);
  }
  ::close(ep);
}

threaded_forwarder::threaded_forwarder(uint16_t target_port) : target_(target_port) {
  listen_fd_ = ubotest::listen_local(port_);
  acceptor_ = std::thread([this] {
    in_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (in_fd_ < 0) return;
    out_fd_ = ubotest::connect_local(target_);
    auto copy = [](int from, int to) {
      std::vector<uint8_t> b(size_t(64) << 10);
      for (;;) {
        ssize_t r = ::recv(from, b.data(), b.size(), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !ubotest::write_all(to, b.data(), size_t(r))) break;
      }
      ::shutdown(to, SHUT_WR);
    };
    up_ = std::thread(copy, in_fd_, out_fd_);
    down_ = std::thread(copy, out_fd_, in_fd_);
  });
}

threaded_forwarder::~threaded_forwarder() {
  // Closing the listener ends an accept still waiting; shutting the sockets
  // down ends both copies.
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  for (int fd : {in_fd_, out_fd_})
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (up_.joinable()) up_.join();
  if (down_.joinable()) down_.join();
  for (int fd : {in_fd_, out_fd_, listen_fd_})
    if (fd >= 0) ::close(fd);
}

}  // namespace ubobench
