/*
 * Plays the network around an agent under test: an echo server, relay nodes with the far-end peer
 * behind them, a UDP directory and a temporary directory. Each agent connection is read by
 * relay_network::serve(), which keeps the state of the links, puts upward chunks in order and
 * hands them to flush_far(). In the other direction far_reader() cuts the server's bytes into
 * numbered chunks and send_down() spreads them over the link's connections. mu_ guards links and
 * connection lists; a connection's wmu guards its writes and numbering and is taken after mu_ when
 * both are held.
 */
#include "harness.h"

#include "nrp/gep_frame.h"
#include "nrp/gep_message.h"
#include "qnubo_directory.h"

#include <arpa/inet.h>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ubotest {

using namespace gep;

bool write_all(int fd, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  while (n) {
    // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL turns
    // a closed peer into an error return instead of a SIGPIPE that would end the test process.
    ssize_t w = ::send(fd, b, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    b += w;
    n -= size_t(w);
  }
  return true;
}

// Writes every byte the iovecs describe; they are consumed as they go.
static bool writev_all(int fd, iovec* iov, size_t count) {
  while (count) {
    msghdr msg{};
    msg.msg_iov = iov;
    // sendmsg refuses more than IOV_MAX pieces in one call, so longer lists go out in several.
    msg.msg_iovlen = std::min<size_t>(count, IOV_MAX);
    ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    size_t left = size_t(w);
    // Steps over the pieces written in full, then trims the one cut short. With pieces of 40 and
    // 1000 bytes and 300 written, the first is consumed and the second starts 260 bytes further on
    // with 740 left.
    while (count && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (left) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

bool read_exact(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    ssize_t r = ::recv(fd, b, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // A peer that closes early gives false, with the buffer possibly filled in part.
    if (r <= 0) return false;
    b += r;
    n -= size_t(r);
  }
  return true;
}

int connect_local(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // Without Nagle's delay a small frame leaves at once, which keeps timings in the tests short.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int listen_local(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the kernel picks a free one, and getsockname reads it back for the
  // caller. On failure the caller's port is left unchanged.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

// ---- echo server -----------------------------------------------------------------------

echo_server::echo_server() {
  listen_fd_ = listen_local(port_);
  acceptor_ = std::thread([this] {
    while (!stop_) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // Shutting down the listening socket in the destructor makes accept fail, which ends this
      // thread.
      if (fd < 0) break;
      // Echoed bytes leave at once, as every other socket of the stand-ins does.
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lk(mu_);
      fds_.push_back(fd);
      workers_.emplace_back([this, fd] {
        pthread_setname_np(pthread_self(), "echo");
        serve(fd);
      });
    }
  });
}

echo_server::~echo_server() {
  // The order matters: the acceptor is joined first so that no worker is added later, then the
  // shutdowns wake workers blocked in recv. Descriptors are closed after the joins, so their
  // numbers cannot be reused while a worker still holds them.
  stop_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  {
    std::lock_guard lk(mu_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  for (int fd : fds_) ::close(fd);
}

void echo_server::serve(int fd) {
  std::vector<uint8_t> buf(65536);
  size_t total = 0;
  while (true) {
    // Zero means no limit. The value is read again on each pass, so a test can set it while a
    // connection is open.
    size_t limit = close_after_.load();
    size_t want = buf.size();
    // Reads no further than the limit, so the echo stops at exactly that byte. With a limit of
    // 100000 and 65536 bytes echoed, the next read asks for at most 34464.
    if (limit) want = std::min(want, limit - total);
    ssize_t n = ::recv(fd, buf.data(), want, 0);
    if (n <= 0 || !write_all(fd, buf.data(), size_t(n))) break;
    total += size_t(n);
    if (limit && total >= limit) break;
  }
  ::shutdown(fd, SHUT_RDWR);
}

// ---- relay nodes and the far-end peer -------------------------------------------------

struct relay_network::conn {
  // Stays open after serve() returns; the network's destructor closes it once the threads are
  // joined.
  int fd = -1;
  int node = 0;
  // Held for a whole write, because the node's thread, far readers and a test's inject() may write
  // to the same socket and their frames must not interleave.
  std::mutex wmu;
  // Raised before use, so the first request carries 1; it wraps after 65535.
  uint16_t seq = 0;
  std::atomic<bool> alive{true};  // false once the agent's session has gone
};

// Chunks sent towards the agent and not yet acknowledged, numbered in a row
// from the oldest. Each reads its bytes from the block the read put them in,
// so that one read costs one allocation and no copy rather than one per chunk.
struct chunk_history {
  using block_ptr = std::shared_ptr<const char[]>;
  // Shares ownership of its block, so the memory of a whole read stays until the last of its
  // chunks is dropped.
  struct entry {
    block_ptr block;
    size_t at = 0, len = 0;
    const char* data() const { return block.get() + at; }
  };
  // `seq` follows the newest entry.
  void append(uint32_t seq, block_ptr block, size_t at, size_t len) {
    // Only the oldest number is stored and the others follow from their position, so numbers must
    // be appended without gaps.
    if (entries_.empty()) first_ = seq;
    entries_.push_back({std::move(block), at, len});
  }
  void append(uint32_t seq, const std::string& bytes) {
    auto block = std::make_shared_for_overwrite<char[]>(bytes.size());
    std::memcpy(block.get(), bytes.data(), bytes.size());
    append(seq, std::move(block), 0, bytes.size());
  }
  const entry* find(uint32_t seq) const {
    // The comparison with first_ comes before the subtraction, which would wrap for older numbers.
    // With first_ at 5 and three entries, 5 to 7 are found while 4 and 8 give null.
    if (entries_.empty() || seq < first_ || seq - first_ >= entries_.size()) return nullptr;
    return &entries_[seq - first_];
  }
  // An acknowledgement names the next chunk wanted: 7 drops everything up to 6. A late, lower one
  // drops nothing.
  void drop_below(uint32_t seq) {
    while (!entries_.empty() && first_ < seq) {
      entries_.pop_front();
      ++first_;
    }
  }
  bool empty() const { return entries_.empty(); }
  uint32_t oldest() const { return first_; }

 private:
  uint32_t first_ = 0;
  std::deque<entry> entries_;
};

// The state of one tunnel as the far end sees it, shared by the connections that carry it and its
// reader thread. Its counters and buffers change under the network's mu_.
struct relay_network::link_state {
  uint64_t aid = 0;
  uint32_t link = 0, peer_link = 0;
  uint64_t peer_aid = 0;
  int far_fd = -1;
  // agent -> far end
  uint32_t rx_next = 0, rx_max = 0;
  // Chunks that arrived ahead of rx_next, kept by number until the gap before them is filled.
  std::map<uint32_t, std::string> stored;
  // Bytes already in order, waiting for flush_far() to write them to the server.
  std::string far_pending;
  // Keeps the writes to the server in order; taken before mu_, never while mu_ is held.
  std::mutex far_mu;
  // far end -> agent
  uint32_t tx_next = 0;
  chunk_history history;
  // Holds bytes from the server while the first chunks are gathered for reordering.
  std::string down_buf;
  bool reorder_done = false;
  // Connections on which the agent has sent requests for this link. They are weak, so a link does
  // not keep a connection's state alive.
  std::vector<std::weak_ptr<conn>> paths;
  // Counts on across calls, so successive chunks take the paths in turn.
  size_t rr = 0;
  bool closed = false;
  std::thread far_thread;

  // Puts the agent's own link id first, since that is the one it looks its agents up by.
  ie_link to_agent() const { return ie_link{link, peer_link, aid, peer_aid}; }
};

relay_network::relay_network(relay_options o) : opt_(std::move(o)) {
  if (opt_.reorder.empty()) opt_.reorder.clear();
  for (int i = 0; i < opt_.nodes; ++i) {
    uint16_t port = 0;
    int fd = listen_local(port);
    // Accepted sockets inherit the small receive buffer from the listening one, so a node that
    // stops reading soon pushes back on the agent.
    if (opt_.small_buffers) {
      int size = 4096;
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    listen_fds_.push_back(fd);
    ports_.push_back(port);
    acceptors_.emplace_back([this, i, fd] {
      while (!stop_) {
        int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) break;
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lk(mu_);
        workers_.emplace_back([this, i, c] {
          pthread_setname_np(pthread_self(), "node");
          serve(i, c);
        });
      }
    });
  }
}

relay_network::~relay_network() {
  // Also releases nodes held in a pause, which would otherwise never reach their recv and see the
  // shutdown.
  stop_ = true;
  for (int fd : listen_fds_) ::shutdown(fd, SHUT_RDWR);
  for (auto& t : acceptors_) t.join();
  for (int fd : listen_fds_) ::close(fd);
  std::vector<std::thread> workers;
  std::vector<std::shared_ptr<link_state>> links;
  {
    std::lock_guard lk(mu_);
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
    for (auto& [k, l] : links_) {
      if (l->far_fd >= 0) ::shutdown(l->far_fd, SHUT_RDWR);
      links.push_back(l);
    }
  }
  // Workers may still add threads while winding down; join until none is left.
  while (true) {
    {
      std::lock_guard lk(mu_);
      // The threads are taken out under the lock but joined without it, because a worker may need
      // mu_ before it can finish.
      workers.swap(workers_);
    }
    if (workers.empty()) break;
    for (auto& t : workers) t.join();
    workers.clear();
  }
  // Far readers are started by workers, so they are joined once those have ended; their sockets
  // are closed last.
  for (auto& l : links) {
    if (l->far_thread.joinable()) l->far_thread.join();
    if (l->far_fd >= 0) ::close(l->far_fd);
  }
  for (auto& c : conns_) ::close(c->fd);
}

std::string relay_network::node_list() const {
  std::string s;
  for (uint16_t p : ports_) s += "127.0.0.1:" + std::to_string(p) + ":1:0;";
  return s;
}

bool relay_network::wait_for(const std::function<bool()>& pred, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the clock, so it is evaluated at least once even with a wait of
  // zero. It is called without a lock, so it must do its own locking.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Frames bound for one connection, gathered for one write; grown without
// zero-filling what the frames overwrite at once.
struct frame_buffer {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0, capacity = 0;
  void reserve(size_t n) {
    if (n <= capacity) return;
    std::unique_ptr<uint8_t[]> bigger(new uint8_t[n]);
    if (size) std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = n;
  }
  // Hands out the next n bytes for the caller to fill. The pointer holds only until the next
  // growth, which may move the data.
  uint8_t* grow(size_t n) {
    if (size + n > capacity) {
      // Doubling keeps repeated growth cheap: with capacity 128, size 100 and 60 bytes wanted, the
      // new capacity is 256. A larger single request gets exactly what it needs.
      size_t cap = std::max(capacity * 2, size + n);
      std::unique_ptr<uint8_t[]> bigger(new uint8_t[cap]);
      if (size) std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity = cap;
    }
    uint8_t* p = data.get() + size;
    size += n;
    return p;
  }
};

// Appends the frame of `rec` to `out`; a plain body is encoded in place.
template <class R>
static void append_frame(frame_buffer& out, gep_header h, const R& rec) {
  // The length of a compressed body is known only after compressing, so this frame is built apart
  // and copied in.
  if (h.compress == compress_bzip2 || h.compress == compress_snappy) {
    auto body = encode_body(rec);
    auto f = build_frame(h, body.data(), body.size());
    std::memcpy(out.grow(f.size()), f.data(), f.size());
    return;
  }
  // A pass without a buffer only measures the body, so header and body can then be written in
  // place. A record that cannot be encoded adds nothing.
  long body = encode(nullptr, rec);
  if (body < 0) return;
  size_t hlen = header_length(h.magic);
  uint8_t* p = out.grow(hlen + size_t(body));
  h.body_len = uint32_t(body);
  encode_header(p, h);
  encode(p + hlen, rec);
}

void relay_network::send_frame(const std::shared_ptr<conn>& c, uint16_t type, uint16_t seq,
                               const std::vector<uint8_t>& body) {
  gep_header h;
  h.type = type;
  h.seq = seq;
  std::vector<uint8_t> f = build_frame(h, body.data(), body.size());
  std::lock_guard lk(c->wmu);
  // After a failed write the connection counts as gone, and later frames for it are dropped
  // silently.
  if (c->alive && !write_all(c->fd, f.data(), f.size())) c->alive = false;
}

void relay_network::send_request(const std::shared_ptr<conn>& c, uint16_t type, const std::vector<uint8_t>& body) {
  uint16_t seq;
  {
    // The lock is released before send_frame(), which takes it again; std::mutex cannot be locked
    // twice by one thread.
    std::lock_guard lk(c->wmu);
    seq = ++c->seq;
  }
  send_frame(c, type, seq, body);
}

void relay_network::inject(uint16_t type, const std::vector<uint8_t>& body, int node) {
  std::vector<std::shared_ptr<conn>> cs;
  {
    std::lock_guard lk(mu_);
    // Works on a copy so that the writes do not hold mu_. A negative node number addresses all
    // connections.
    cs = conns_;
  }
  for (auto& c : cs)
    if (node < 0 || c->node == node) send_request(c, type, body);
}

void relay_network::flush_far(const std::shared_ptr<link_state>& l) {
  // Held from taking the bytes until they are written. Otherwise two node threads could take
  // consecutive batches and write them in the wrong order.
  std::lock_guard fl(l->far_mu);
  std::string out;
  int fd;
  {
    // mu_ covers only the swap, so a slow server does not hold up the other links during the
    // write.
    std::lock_guard lk(mu_);
    out.swap(l->far_pending);
    fd = l->far_fd;
  }
  if (!out.empty() && fd >= 0) write_all(fd, out.data(), out.size());
  // The emptied buffer serves the next batch, so that it does not grow anew.
  out.clear();
  std::lock_guard lk(mu_);
  // Skipped when another thread has appended meanwhile, since swapping would then throw new bytes
  // away.
  if (l->far_pending.empty()) l->far_pending.swap(out);
}

void relay_network::send_down(const std::shared_ptr<link_state>& l, const std::vector<uint32_t>& seqs,
                              bool retransmission) {
  // Chunks bound for one connection leave in one write, in the order given.
  // The frames are made under the lock, straight into each connection's
  // buffer, and the lock is taken once. Plain frames carry their chunk's
  // bytes from where the far end's read put them: the buffer holds their
  // headers and records, and the write gathers both (the history keeps the
  // chunks until the agent acknowledges them).
  struct batch {
    frame_buffer heads;
    std::vector<std::pair<size_t, size_t>> head_ends;  // per frame: end of its head in `heads`
    std::vector<iovec> data;                           // per frame: its chunk's bytes
    std::vector<chunk_history::block_ptr> keep;        // the chunks' blocks, until written
  };
  std::map<std::shared_ptr<conn>, batch> out;
  bool plain = opt_.compress != compress_bzip2 && opt_.compress != compress_snappy;
  {
    std::lock_guard lk(mu_);
    for (uint32_t seq : seqs) {
      // A chunk acknowledged since the caller chose it is no longer in the history and is skipped.
      const chunk_history::entry* chunk = l->history.find(seq);
      if (!chunk || l->paths.empty()) continue;
      // erase succeeds once per number, so such a chunk is lost on its first sending only.
      // Retransmissions neither drop nor use up the entry, which lets the recovery succeed.
      if (!retransmission && opt_.drop_down_once.erase(seq)) {
        ++dropped;
        continue;
      }
      // A connection that has gone is no path any more: what is written to it is lost.
      std::shared_ptr<conn> c;
      // Tries each path at most once, starting where the last chunk left off. With three paths and
      // rr at 4, the order is 1, 2, 0.
      for (size_t i = 0; i < l->paths.size() && !c; ++i) {
        c = l->paths[(l->rr++) % l->paths.size()].lock();
        if (c && !c->alive) c.reset();
      }
      if (!c) continue;
      MSG_PAYLOAD_REQ_REC rec;
      rec.link = l->to_agent();
      rec.payload.sequence = seq;
      // Each chunk also acknowledges the other direction, as far as it has come by now.
      rec.payload.received_max = l->rx_max;
      rec.payload.receive_next = l->rx_next;
      rec.payload.data = {reinterpret_cast<const uint8_t*>(chunk->data()), chunk->len};
      gep_header h;
      h.type = MSG_PAYLOAD_REQ;
      h.compress = opt_.compress;
      {
        std::lock_guard wl(c->wmu);
        h.seq = ++c->seq;
      }
      batch& b = out[c];
      if (!plain) {
        if (b.heads.capacity == 0) b.heads.reserve(seqs.size() * (chunk->len + 128));
        append_frame(b.heads, h, rec);
        continue;
      }
      if (b.heads.capacity == 0) {
        // An estimate of 128 bytes per head to avoid regrowth; grow() still copes when heads are
        // larger.
        b.heads.reserve(seqs.size() * 128);
        b.head_ends.reserve(seqs.size());
        b.data.reserve(seqs.size());
      }
      long body = encode_without_data(nullptr, rec);
      if (body < 0) continue;
      // The measured length counts the chunk's bytes although they are not written here, so they
      // are taken off again. A body of 1060 bytes around a 1000-byte chunk needs 60 bytes after
      // the header, while body_len stays 1060.
      size_t hlen = header_length(h.magic), head = hlen + size_t(body) - chunk->len;
      size_t start = b.heads.size;
      uint8_t* p = b.heads.grow(head);
      h.body_len = uint32_t(body);
      encode_header(p, h);
      encode_without_data(p + hlen, rec);
      // Offsets rather than pointers, because a later head may make the buffer move.
      b.head_ends.push_back({start, start + head});
      b.data.push_back({const_cast<char*>(chunk->data()), chunk->len});
      // Once mu_ is released, an acknowledgement on another thread may drop the chunk from the
      // history, so the batch holds the block itself. Neighbouring chunks usually share one, so
      // comparing with the last avoids most repeats.
      if (b.keep.empty() || b.keep.back() != chunk->block) b.keep.push_back(chunk->block);
    }
  }
  // Written without mu_, so a connection that blocks does not stop the nodes from handling other
  // links.
  for (auto& [c, b] : out) {
    std::lock_guard lk(c->wmu);
    if (!c->alive) continue;
    bool ok;
    if (!plain) {
      ok = write_all(c->fd, b.heads.data.get(), b.heads.size);
    } else {
      std::vector<iovec> iov;
      iov.reserve(2 * b.data.size());
      for (size_t i = 0; i < b.data.size(); ++i) {
        iov.push_back({b.heads.data.get() + b.head_ends[i].first, b.head_ends[i].second - b.head_ends[i].first});
        if (b.data[i].iov_len) iov.push_back(b.data[i]);
      }
      ok = writev_all(c->fd, iov.data(), iov.size());
    }
    if (!ok) c->alive = false;
  }
}

void relay_network::far_reader(std::shared_ptr<link_state> l) {
  constexpr size_t read_size = 65536;
  std::shared_ptr<char[]> read_block = std::make_shared_for_overwrite<char[]>(read_size);
  char* buf = read_block.get();
  while (true) {
    ssize_t n = ::recv(l->far_fd, buf, read_size, 0);
    std::vector<uint32_t> to_send;
    {
      std::lock_guard lk(mu_);
      size_t cs = opt_.chunk_size;
      // Bytes already waiting in down_buf must go first, so the direct way is open only when it is
      // empty and no reordering is pending.
      if (n > 0 && l->down_buf.empty() && (l->reorder_done || opt_.reorder.empty())) {
        // The usual case: the chunks are cut straight from what was read,
        // where it was read; the next read goes to a fresh block.
        chunk_history::block_ptr block = std::move(read_block);
        read_block = std::make_shared_for_overwrite<char[]>(read_size);
        buf = read_block.get();
        // With a chunk size of 1000, a read of 2500 bytes becomes chunks of 1000, 1000 and 500,
        // all pointing into one block.
        for (size_t off = 0; off < size_t(n); off += cs) {
          l->history.append(l->tx_next, block, off, std::min(cs, size_t(n) - off));
          to_send.push_back(l->tx_next++);
        }
      } else if (n > 0) {
        l->down_buf.append(buf, size_t(n));
      }
      if (!l->reorder_done && !opt_.reorder.empty()) {
        // Waits until all chunks to be reordered are there: three entries and a size of 1000 need
        // 3000 bytes. The end of the stream ends the wait too, so a short transfer is still sent.
        if (l->down_buf.size() < cs * opt_.reorder.size() && n > 0) continue;
        uint32_t base = l->tx_next;
        for (size_t i = 0; i < opt_.reorder.size() && !l->down_buf.empty(); ++i) {
          // Numbers follow the order of the bytes; only the order of sending changes below.
          l->history.append(l->tx_next++, l->down_buf.substr(0, cs));
          l->down_buf.erase(0, cs);
        }
        // With a base of 0 and an order of 2, 0, 1, chunk 2 leaves first. Positions beyond a
        // stream that ended early are not found and are skipped.
        for (uint32_t k : opt_.reorder)
          if (l->history.find(base + k)) to_send.push_back(base + k);
        l->reorder_done = true;
      }
      // Cut from a moving offset: erasing each chunk from the front would
      // move the rest of the read once per chunk.
      size_t off = 0;
      for (; off < l->down_buf.size(); off += cs) {
        l->history.append(l->tx_next, l->down_buf.substr(off, cs));
        to_send.push_back(l->tx_next++);
      }
      l->down_buf.clear();
      if (n <= 0) l->closed = true;
    }
    // Called after the lock is released, because send_down() takes mu_ itself. On the last pass it
    // still sends what was left in the buffer.
    send_down(l, to_send, false);
    if (n <= 0) break;
  }
  // The far end closed: tell the agent on every path.
  std::vector<std::shared_ptr<conn>> paths;
  MSG_LINK_REQ_REC rec;
  {
    std::lock_guard lk(mu_);
    for (auto& w : l->paths)
      if (auto c = w.lock()) paths.push_back(c);
    rec.link = l->to_agent();
    // tx_next is one past the last chunk cut, and the other two numbers report what has arrived
    // from the agent.
    rec.command = {ERV_COMM_DISCONNECT, 0, l->tx_next, l->rx_max, l->rx_next};
  }
  for (auto& c : paths) send_request(c, MSG_LINK_REQ, encode_body(rec));
}

void relay_network::serve(int node, int fd) {
  auto c = std::make_shared<conn>();
  c->fd = fd;
  c->node = node;
  {
    std::lock_guard lk(mu_);
    conns_.push_back(c);
  }
  // Frames are read in large pieces, and the answers and the bytes for the
  // server that a piece brings leave in one write each, so that the node
  // costs little beside the agent it serves.
  std::vector<uint8_t> in(1 << 18);
  size_t at = 0, have = 0;
  std::vector<uint8_t> answers;
  std::set<std::shared_ptr<link_state>> to_flush;
  auto flush_batch = [&] {
    if (!answers.empty()) {
      std::lock_guard lk(c->wmu);
      if (c->alive && !write_all(c->fd, answers.data(), answers.size())) c->alive = false;
      answers.clear();
    }
    for (auto& l : to_flush) flush_far(l);
    to_flush.clear();
  };
  while (true) {
    // Two bytes are the least the length is asked for. Zero means that more bytes are needed, and
    // a negative length ends the connection.
    long flen = have - at >= 2 ? gep::frame_length(in.data() + at, have - at) : 0;
    if (flen < 0) break;
    if (flen == 0 || have - at < size_t(flen)) {
      // Everything gathered goes out before the thread may block, or the agent could wait for an
      // answer that waits for its next frame.
      flush_batch();
      while ((paused || paused_node == node) && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // The unread tail moves to the front, so that recv can use the rest of the buffer; a frame
      // longer than the buffer enlarges it.
      std::memmove(in.data(), in.data() + at, have - at);
      have -= at;
      at = 0;
      if (size_t(flen) > in.size()) in.resize(size_t(flen));
      ssize_t n = ::recv(fd, in.data() + have, in.size() - have, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += size_t(n);
      continue;
    }
    gep_header h;
    int decoded = decode_header(in.data() + at, size_t(flen), h);
    // Points into the read buffer, which stays put until the next refill, so the body can be used
    // throughout this pass.
    const uint8_t* at_frame = in.data() + at;
    at += size_t(flen);
    if (decoded <= 0) break;
    size_t hlen = size_t(decoded);
    // A plain frame is read where it lies; only a compressed one needs a block.
    usys::block_ptr msg;
    const uint8_t* body = at_frame + hlen;
    size_t blen = size_t(flen) - hlen;
    if (h.compress != compress_none && h.compress != compress_plain) {
      if (decompress_frame(h, usys::make_block(at_frame, size_t(flen)), hlen, msg) != 0 || !msg) continue;
      body = msg->rd_ptr() + hlen;
      blen = msg->length() - hlen;
    }
    if (h.type % 2 == 1) continue;  // answers to our requests are not awaited
    // Queued before the request is examined, so even a chunk dropped on purpose gets its answer.
    // The agent learns of the loss only from the link's own numbers.
    if (h.type != MSG_HELLO_REQ) {  // link and payload requests get empty answers
      gep_header a;
      a.type = uint16_t(h.type + 1);
      a.seq = h.seq;
      size_t end = answers.size();
      answers.resize(end + short_header);
      encode_header(answers.data() + end, a);
    }
    if (h.type == MSG_HELLO_REQ) {
      MSG_HELLO_REQ_REC req;
      if (decode(body, blen, req) < 0) continue;
      ++hellos;
      // Counted but left unanswered: the session takes no action when a keep-alive times out,
      // whereas a greeting without an answer makes it reconnect.
      if (req.kind == HELLO_KEEPALIVE || !opt_.answer_hellos) continue;
      MSG_HELLO_RES_REC res;
      res.result = opt_.hello_result;
      if (opt_.hello_members) {
        res.members.push_back({"aid", std::to_string(opt_.assigned_aid)});
        res.members.push_back({"ip", opt_.reported_ip});
      }
      send_frame(c, MSG_HELLO_RES, h.seq, encode_body(res));
    } else if (h.type == MSG_LINK_REQ) {
      MSG_LINK_REQ_REC req;
      if (decode(body, blen, req) < 0) continue;
      std::shared_ptr<link_state> l;
      bool fresh = false;
      std::optional<uint32_t> oldest;
      MSG_LINK_REQ_REC reply;
      {
        std::lock_guard lk(mu_);
        // Keyed by agent and link id, not by connection, so the same link arriving through several
        // nodes shares one state and gains several paths.
        auto key = std::make_pair(req.link.aid, req.link.link);
        auto it = links_.find(key);
        if (it != links_.end()) l = it->second;
        uint32_t cmd = req.command.command;
        if (!l && (cmd == ERV_COMM_CONNECT || cmd == ERV_COMM_CONNECTED)) {
          std::string server;
          for (auto& m : req.members)
            if (m.name == "serveraddr") server = m.value;
          size_t colon = server.rfind(':');
          if (colon == std::string::npos) continue;
          l = std::make_shared<link_state>();
          l->aid = req.link.aid;
          l->link = req.link.link;
          l->peer_link = next_peer_link_++;
          l->peer_aid = opt_.assigned_aid + 1000;
          // Only the port is used and the host is ignored: a server address ending in :8080 leads
          // to port 8080 on loopback. If that fails, the link still exists but gets no reader
          // thread.
          l->far_fd = connect_local(uint16_t(std::stoi(server.substr(colon + 1))));
          links_[key] = l;
          fresh = true;
          ++links;
        }
        if (!l) continue;
        // Shutting down the server's socket ends the recv in far_reader(), which then sends the
        // disconnect back. The entry itself stays in the table.
        if (cmd == ERV_COMM_DISCONNECT) {
          ++disconnects_from_agent;
          if (l->far_fd >= 0) ::shutdown(l->far_fd, SHUT_RDWR);
          continue;
        }
        bool known = false;
        for (auto& w : l->paths)
          if (w.lock() == c) known = true;
        if (!known) l->paths.push_back(c);
        // The request also acknowledges chunks, so this comes before the oldest remaining one is
        // chosen for sending again.
        l->history.drop_below(req.command.receive_next);
        if (cmd == ERV_COMM_ARQ) {
          ++arq_from_agent;
        } else {
          reply.link = l->to_agent();
          reply.command = {ERV_COMM_CONNECTED, 0, l->tx_next, l->rx_max, l->rx_next};
          if (!fresh && !l->history.empty()) oldest = l->history.oldest();
        }
      }
      if (req.command.command == ERV_COMM_ARQ) {
        // Marked as a retransmission, so the option that drops a first sending does not apply.
        send_down(l, {req.command.receive_next}, true);
        continue;
      }
      // fresh is true only for the request that created the link, so a link gets one reader even
      // when several nodes carry the same request.
      if (fresh && l->far_fd >= 0)
        l->far_thread = std::thread([this, l] {
          pthread_setname_np(pthread_self(), "far");
          far_reader(l);
        });
      // A link request is answered; like the agent on a link command, the
      // peer sends its oldest unacknowledged chunk again (the tail of what it
      // sent may have been lost with a connection). It asks for missing
      // chunks only when a later chunk shows the gap.
      send_request(c, MSG_LINK_REQ, encode_body(reply));
      if (oldest) send_down(l, {*oldest}, true);
    } else if (h.type == MSG_PAYLOAD_REQ) {
      MSG_PAYLOAD_REQ_REC req;
      if (decode(body, blen, req) < 0) continue;
      std::shared_ptr<link_state> l;
      MSG_LINK_REQ_REC arq;
      bool gap = false;
      {
        std::lock_guard lk(mu_);
        auto it = links_.find({req.link.aid, req.link.link});
        if (it == links_.end()) continue;
        l = it->second;
        uint32_t s = req.payload.sequence;
        // The first option loses a number once, the second loses it on each arrival. Nothing of
        // the link changes, so the chunk looks as if it had never come.
        if (opt_.drop_up_once.erase(s) || opt_.lose_up.count(s)) {
          ++dropped;
          continue;
        }
        l->history.drop_below(req.payload.receive_next);
        const char* data = reinterpret_cast<const char*>(req.payload.data.data);
        size_t dlen = req.payload.data.size;
        if (s == l->rx_next) {
          l->far_pending.append(data, dlen);
          ++l->rx_next;
          // Filling a gap releases the stored chunks that follow on. With rx_next at 5 and 6, 7
          // and 9 stored, the arrival of 5 moves it to 8 and leaves 9 waiting.
          for (auto st = l->stored.find(l->rx_next); st != l->stored.end(); st = l->stored.find(l->rx_next)) {
            l->far_pending += st->second;
            l->stored.erase(st);
            ++l->rx_next;
          }
        } else if (s > l->rx_next && s - l->rx_next <= 128) {
          l->stored.emplace(s, std::string(data, dlen));
          l->rx_max = std::max(l->rx_max, s);
        }
        // Keeps rx_max from falling behind rx_next, so the two are equal when nothing is missing.
        // With rx_next at 8 and 9 stored they differ, and chunk 8 is asked for.
        l->rx_max = std::max(l->rx_max, l->rx_next);
        // As the agent does: after every chunk, ask for the next expected one
        // while a later chunk has arrived.
        gap = l->rx_max > l->rx_next;
        arq.link = l->to_agent();
        arq.command = {ERV_COMM_ARQ, 0, l->tx_next, l->rx_max, l->rx_next};
      }
      // A set, so several chunks of one read lead to a single write to the server.
      to_flush.insert(l);
      if (gap) {
        ++arq_to_agent;
        send_request(c, MSG_LINK_REQ, encode_body(arq));
      }
    }
  }
  // Waits for a write in progress and then marks the connection dead, so send_down() no longer
  // picks it as a path.
  std::lock_guard lk(c->wmu);
  c->alive = false;
}

// ---- directory responder -------------------------------------------------------------------

directory_responder::directory_responder() {
  // Both sockets get a port from the kernel. The second exists so that a reply can come from an
  // address the query was not sent to.
  auto udp = [](uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
  };
  uint16_t other_port = 0;
  fd_ = udp(port_);
  other_fd_ = udp(other_port);
  worker_ = std::thread([this] {
    std::vector<uint8_t> buf(2048);
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The wait ends after 50 ms, so stop_ is noticed without a datagram having to arrive.
      if (::poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      std::vector<uint8_t> body;
      MSG_QUERY_REQ_REC q;
      if (!qnubo::parse_datagram(buf.data(), size_t(n), MSG_QUERY_REQ, body) ||
          decode(body.data(), body.size(), q) < 0 || q.scope != "qnglobal" || q.key != "ubo0") {
        ++bad_queries;
        continue;
      }
      std::vector<reply> replies;
      {
        std::lock_guard lk(mu_);
        // Copied so that a test can set new replies while these are being sent.
        replies = replies_;
      }
      for (auto& r : replies)
        ::sendto(r.from_other_socket ? other_fd_ : fd_, r.datagram.data(), r.datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&from), len);
      // Raised after the replies are sent, so a test that waits for the count knows they have
      // left.
      ++queries;
    }
  });
}

directory_responder::~directory_responder() {
  stop_ = true;
  worker_.join();
  ::close(fd_);
  ::close(other_fd_);
}

void directory_responder::set_replies(std::vector<reply> r) {
  std::lock_guard lk(mu_);
  replies_ = std::move(r);
}

std::vector<uint8_t> directory_responder::answer(const std::vector<std::string>& lists, int padding,
                                                 const std::string& key, int32_t type) {
  MSG_QUERY_RES_REC res;
  res.res = 0;
  query_record rec;
  rec.scope = "qnglobal";
  rec.key = key;
  for (auto& l : lists) rec.entries.push_back({type, l});
  res.records.push_back(rec);
  // A fixed seed repeats the same random sequence in each call, so equal arguments meet the same
  // random choices.
  std::mt19937 rng(7);
  return qnubo::build_datagram(MSG_QUERY_RES, encode_body(res), rng, padding);
}

// ---- temp dir -------------------------------------------------------------------------------------

temp_dir::temp_dir() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/ubo-test-XXXXXX";
  path = ::mkdtemp(tmpl);
}

temp_dir::~temp_dir() {
  if (std::getenv("UBO_KEEP_TEST_FILES"))  // for looking at logs after a failure
    return;
  std::error_code ec;
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do; the failure is ignored.
  std::filesystem::remove_all(path, ec);
}

}  // namespace ubotest
