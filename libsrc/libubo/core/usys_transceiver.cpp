#include "usys_transceiver.h"

#include "usys_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/uio.h>
#include <unistd.h>

namespace usys {

bool is_dotted_ipv4(const std::string& host) {
  int parts = 0;
  size_t i = 0, n = host.size();
  while (true) {
    size_t start = i;
    unsigned value = 0;
    while (i < n && host[i] >= '0' && host[i] <= '9') {
      value = value * 10 + unsigned(host[i] - '0');
      if (i - start >= 3) return false;
      ++i;
    }
    size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && host[start] == '0')) return false;
    ++parts;
    if (i == n) return parts == 4;
    if (host[i] != '.' || parts == 4) return false;
    ++i;
  }
}

int resolve(const std::string& host, uint16_t port, sockaddr_storage& addr) {
  std::memset(&addr, 0, sizeof addr);
  if (is_dotted_ipv4(host)) {
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &a->sin_addr);
    return int(sizeof(sockaddr_in));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  addrinfo* res = nullptr;
  int rc = EAI_AGAIN;
  for (int tries = 0; tries < 6 && rc == EAI_AGAIN; ++tries)
    rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), host.empty() ? "1" : nullptr, &hints, &res);
  if (rc != 0 || !res) return -1;
  int len = -1;
  if (res->ai_family == AF_INET) {
    std::memcpy(&addr, res->ai_addr, sizeof(sockaddr_in));
    reinterpret_cast<sockaddr_in*>(&addr)->sin_port = htons(port);
    len = int(sizeof(sockaddr_in));
  } else if (res->ai_family == AF_INET6) {
    std::memcpy(&addr, res->ai_addr, sizeof(sockaddr_in6));
    reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port = htons(port);
    len = int(sizeof(sockaddr_in6));
  }
  freeaddrinfo(res);
  return len;
}

uint16_t bind_port(int& sock, const sockaddr_storage& addr) {
  socklen_t len = addr.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::bind(sock, reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    int e = errno;
    ::close(sock);
    sock = -1;
    errno = e;
    return 0;
  }
  sockaddr_storage bound{};
  len = sizeof bound;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &len) != 0) return 0;
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

int accept_loop(int listen_sock) {
  while (true) {
    int s = ::accept4(listen_sock, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) return s;
    if (errno == EINTR || errno == ECONNABORTED || errno == ECONNRESET || errno == ETIMEDOUT) continue;
    return -1;
  }
}

static bool set_nonblocking(int s) {
  int fl = ::fcntl(s, F_GETFL);
  return fl >= 0 && ::fcntl(s, F_SETFL, fl | O_NONBLOCK) == 0;
}

// Frames and chunks leave as soon as they are queued: waiting for the
// acknowledgement of earlier bytes (Nagle) would hold back the next chunk
// while the far end delays its acknowledgement.
static void set_nodelay(int s) {
  int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// ---- TCP transceiver ----------------------------------------------------------

usys_transceiver::usys_transceiver(usys_reactor* reactor, size_t queue_limit, size_t block_size)
    : reactor_(reactor),
      queue_limit_(queue_limit ? queue_limit : 256),
      block_size_(block_size ? block_size : 2048),
      rblock_(make<usys_data_block>(block_size_)) {}

usys_transceiver::~usys_transceiver() {
  if (sock_ >= 0) ::close(sock_);
}

void usys_transceiver::close_socket_keep_errno() {
  int e = errno;
  if (sock_ >= 0) ::close(sock_);
  sock_ = -1;
  errno = e;
}

bool usys_transceiver::open(int family) {
  int s = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sock_ = s;
  state_ = st_open;
  if (!set_nonblocking(s)) close_socket_keep_errno();
  reactor_->add_handler(usys_ptr<usys_socket_handler>(this));
  return true;
}

int usys_transceiver::connect(const std::string& host, uint16_t port) {
  if (host.empty() || port == 0 || sock_ < 0) return -1;
  sockaddr_storage addr;
  int len = resolve(host, port, addr);
  if (len < 0) return -1;
  set_nodelay(sock_);
  if (::connect(sock_, reinterpret_cast<sockaddr*>(&addr), socklen_t(len)) == 0) {
    int rc = on_connected();
    if (rc < 0) return rc;
    state_ = st_connected;
    reactor_->wake();
    return 0;
  }
  if (errno == EINPROGRESS || errno == EWOULDBLOCK) {
    state_ = st_connecting;
    reactor_->wake();
    return 0;
  }
  return -1;
}

bool usys_transceiver::listen() {
  int rc;
  do rc = ::listen(sock_, 1);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close_socket_keep_errno();
    return false;
  }
  state_ = st_listening;
  return true;
}

void usys_transceiver::attach(int sock) {
  sock_ = sock;
  set_nonblocking(sock);
  set_nodelay(sock);
  state_ = st_connected;
  reactor_->add_handler(usys_ptr<usys_socket_handler>(this));
}

void usys_transceiver::close() {
  if (state_ < st_open) return;
  usys_ptr<usys_transceiver> self(this);  // removing the handler may drop the last other reference
  {
    std::lock_guard lk(qmu_);
    queue_.clear();
    queue_size_ = 0;
  }
  close_socket_keep_errno();
  reactor_->remove_handler(this);
  state_ = st_closed;
  on_closed();
}

void usys_transceiver::close_later() {
  reactor_->post(usys_ptr<usys_task>(new usys_transceiver_close_task(this)), true);
}

void usys_transceiver::close_after_pending() {
  {
    std::lock_guard lk(qmu_);
    queue_.push_back(nullptr);
    queue_size_ = queue_.size();
  }
  reactor_->wake();
}

int usys_transceiver::send_datablock(block_ptr b) {
  if (!b) return -1;
  if (b->wire_length() == 0) return 0;
  bool wake = false;
  {
    std::lock_guard lk(qmu_);
    if (queue_.size() >= queue_limit_) {
      USYS_LOG("send_datablock: send retry deque full, size = %u", unsigned(queue_.size()));
      room_wanted_ = true;
      return -1;
    }
    queue_.push_back(std::move(b));
    queue_size_ = queue_.size();
    wake = queue_.size() == 1;
  }
  if (wake) reactor_->wake();
  return 0;
}

bool usys_transceiver::has_room(size_t n) {
  // Only the reactor's thread shrinks the queue: room seen without the lock
  // is there (a send from another thread may still take it first, and is
  // then refused as always).
  if (queue_size_.load(std::memory_order_relaxed) + n <= queue_limit_) return true;
  std::lock_guard lk(qmu_);
  if (queue_.size() + n <= queue_limit_) return true;
  room_wanted_ = true;
  return false;
}

size_t usys_transceiver::queued() {
  std::lock_guard lk(qmu_);
  return queue_.size();
}

void usys_transceiver::handle_error(int code) { USYS_LOG("handle_error: %d winsock error: %d", code, errno); }

bool usys_transceiver::wants_read() {
  int s = state_;
  return s == st_connected || s == st_listening;
}

bool usys_transceiver::wants_write() {
  int s = state_;
  if (s == st_connecting) return true;
  if (s != st_connected) return false;
  return queue_size_.load(std::memory_order_relaxed) != 0;
}

bool usys_transceiver::wants_except() { return state_ == st_connecting; }

void usys_transceiver::on_read() {
  int rc = 0;
  if (state_ == st_listening)
    rc = on_accept();
  else if (state_ == st_connected)
    rc = on_readable();
  if (rc < 0) close();
}

void usys_transceiver::on_except() {
  // A non-blocking connect that failed.
  if (state_ == st_connecting) close();
}

void usys_transceiver::on_write() {
  if (state_ == st_connecting) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      errno = err;
      close();
      return;
    }
    if (on_connected() < 0) {
      close();
      return;
    }
    state_ = st_connected;
    if (on_readable() < 0) {
      close();
      return;
    }
  }
  if (state_ != st_connected) return;
  on_writable();
  if (write_queue() && room_after_refusal()) on_room();
}

bool usys_transceiver::write_queue() {
  // Up to this many queued blocks leave in one system call (a tunnel's local
  // end queues 2 KiB chunks: 256 of them are half a megabyte).
  constexpr size_t batch = 256;
  iovec iov[2 * batch];  // a block's own bytes and its tail
  // The queue keeps its entries until they are written: other threads only
  // append, and only this thread takes entries off, so these stay valid.
  usys_data_block* blocks[batch];
  while (true) {
    size_t n = 0, parts = 0;
    bool close_mark = false;
    {
      std::lock_guard lk(qmu_);
      for (auto& b : queue_) {
        if (!b) {
          close_mark = n == 0;
          break;
        }
        if (n == batch) break;
        blocks[n] = b.get();
        if (b->length()) iov[parts++] = {b->rd_ptr(), b->length()};
        if (size_t t = b->tail_length()) iov[parts++] = {const_cast<uint8_t*>(b->tail_ptr()), t};
        ++n;
      }
    }
    if (close_mark) {
      close();
      return false;
    }
    if (n == 0) return true;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = parts;
    ssize_t sent = ::sendmsg(sock_, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR) return true;
      handle_error(int(sent));
      close();
      return false;
    }
    size_t left = size_t(sent), done = 0;
    while (done < n && left >= blocks[done]->wire_length()) left -= blocks[done++]->wire_length();
    if (done < n && left > 0) blocks[done]->wire_advance(left);
    if (done) {
      std::lock_guard lk(qmu_);
      for (size_t i = 0; i < done && !queue_.empty() && queue_.front().get() == blocks[i]; ++i) queue_.pop_front();
      queue_size_ = queue_.size();
    }
    if (done < n) return true;  // the socket is full: wait until it is writable again
  }
}

bool usys_transceiver::room_after_refusal() {
  std::lock_guard lk(qmu_);
  if (!room_wanted_ || queue_.size() > queue_limit_ / 2) return false;
  room_wanted_ = false;
  return true;
}

int usys_transceiver::on_readable() {
  // Frames are consumed by moving the read position; what is left of a
  // partial frame moves to the front once per read, not once per frame.
  rblock_->compact();
  if (rblock_->space() == 0 && !rblock_->reserve(rblock_->capacity() + block_size_)) return -1;
  ssize_t n = ::recv(sock_, rblock_->wr_ptr(), rblock_->space(), 0);
  if (n == 0) return -1;
  if (n < 0) return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR ? 0 : -1;
  rblock_->wr_advance(size_t(n));
  // A handler may keep views of the block (chunks read where they lie). The
  // frames after it are still read from the same block, and only what is
  // left unread once the read is used up moves to a block of its own: the
  // kept bytes must never move or be overwritten.
  bool kept = false;
  auto leave_kept = [&] {
    if (!kept) return;
    kept = false;
    block_ptr fresh = make<usys_data_block>(rblock_->capacity());
    fresh->write(rblock_->rd_ptr(), rblock_->length());
    rblock_ = fresh;
  };
  int result = 0;
  while (true) {
    long flen = frame_length(*rblock_);
    if (flen < 0 || size_t(flen) > max_frame) {
      USYS_ASSERT_TEXT(false, "false");
      return -1;
    }
    if (flen == 0) {
      leave_kept();
      rblock_->compact();
      if (rblock_->capacity() < max_frame && rblock_->space() == 0) {
        size_t grow = rblock_->capacity() + block_size_;
        if (grow > max_frame) grow = max_frame;
        rblock_->reserve(grow);
      }
      return 0;
    }
    // The next frame's head is fetched while this one is handled: the
    // kernel's copy of a 64 KiB read has left most of it out of the cache.
    if (rblock_->length() > size_t(flen)) {
      __builtin_prefetch(rblock_->rd_ptr() + flen);
      __builtin_prefetch(rblock_->rd_ptr() + flen + 64);
    }
    if (rblock_->length() < size_t(flen)) {
      leave_kept();
      if (rblock_->capacity() < size_t(flen)) {
        rblock_->compact();
        rblock_->reserve(size_t(flen));
      }
      return 0;
    }
    result = handle_frame(rblock_);
    if (result < 0) return result;
    if (state_ != st_connected) return result;
    if (rblock_->ref_count() >= 2) kept = true;  // referred to from elsewhere too
    rblock_->rd_advance(size_t(flen));
    if (rblock_->length() == 0) {
      leave_kept();
      return result;
    }
  }
}

usys_udpendpoint::~usys_udpendpoint() {
  if (sock_ >= 0) ::close(sock_);
}

}  // namespace usys
