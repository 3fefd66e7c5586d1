// Non-blocking TCP sockets registered with a reactor, the UDP endpoint base,
// and the socket helpers for name resolution, binding and accepting.
#pragma once

#include "usys_data_block.h"
#include "usys_reactor.h"

#include <deque>
#include <mutex>
#include <string>
#include <sys/socket.h>

namespace usys {

constexpr size_t max_frame = 0x800000;  // 8 MiB

// Resolves host and port into `addr`: a dotted IPv4 address without a name
// query, anything else through the resolver. Returns the address length
// (16 or 28) or -1.
int resolve(const std::string& host, uint16_t port, sockaddr_storage& addr);
bool is_dotted_ipv4(const std::string& host);
// Binds and returns the bound port in host order, or 0 (the socket is then closed).
uint16_t bind_port(int& sock, const sockaddr_storage& addr);
// Accepts one connection, retrying on transient failures; -1 on failure.
int accept_loop(int listen_sock);

enum tcp_state { st_made = 0, st_closed = 1, st_open = 2, st_listening = 3, st_connecting = 4, st_connected = 5 };

class usys_transceiver : public usys_socket_handler {
 public:
  usys_transceiver(usys_reactor* reactor, size_t queue_limit, size_t block_size);
  ~usys_transceiver() override;

  // Length of the frame at the start of the readable data; 0 when more bytes
  // are needed, negative for a damaged stream.
  virtual long frame_length(usys_data_block& rb) = 0;
  // Consumes the frame at the start of the readable data; negative closes.
  virtual int handle_frame(const block_ptr& rb) = 0;

  bool open(int family);
  int connect(const std::string& host, uint16_t port);
  bool listen();
  void attach(int sock);
  void close();
  void close_later();
  void close_after_pending();
  // Queues `b` (moved in when the caller is done with it).
  int send_datablock(block_ptr b);
  // Whether the queue takes `n` more blocks; when not, on_room follows once
  // it has drained to half its limit.
  bool has_room(size_t n);

  int state() const { return state_; }
  usys_reactor* reactor() const { return reactor_.get(); }
  size_t queued();
  void set_owner(usys_ptr<usys_smartptr_mtbase> o) {
    usys_ptr<usys_smartptr_mtbase> previous = std::move(owner_);
    owner_ = std::move(o);
    owner_changed(previous);
  }
  const usys_ptr<usys_smartptr_mtbase>& owner() const { return owner_; }

  bool wants_read() override;
  bool wants_write() override;
  bool wants_except() override;
  void on_read() override;
  void on_write() override;
  void on_except() override;

 protected:
  virtual int on_accept() { return 0; }
  virtual int on_connected() { return 0; }
  virtual int on_readable();
  virtual int on_writable() { return 0; }
  virtual void on_closed() {}
  // The queue was found full and has since drained to half its limit.
  virtual void on_room() {}
  // The owner was set or cleared; `previous` (the owner before) may be kept
  // a little longer by moving it away.
  virtual void owner_changed(usys_ptr<usys_smartptr_mtbase>& previous) { (void)previous; }
  void handle_error(int code);
  void close_socket_keep_errno();

  usys_ptr<usys_reactor> reactor_;
  usys_ptr<usys_smartptr_mtbase> owner_;
  size_t queue_limit_;
  size_t block_size_;
  block_ptr rblock_;
  // Any thread may queue blocks; only the reactor's thread takes them off
  // (writing them, or dropping them all when it closes the transceiver).
  std::mutex qmu_;
  std::deque<block_ptr> queue_;  // a null entry closes once reached
  // queue_.size(), readable without the lock: whether there is anything to
  // write, or room for a chunk, is asked far more often than it changes.
  std::atomic<size_t> queue_size_{0};
  bool room_wanted_ = false;  // the queue was full for someone since it last had room

 private:
  // Writes queued blocks until the queue is empty or the socket full; false
  // when the transceiver closed meanwhile.
  bool write_queue();
  bool room_after_refusal();
  std::atomic<int> state_{st_made};
};

// Runs a transceiver's close on its reactor's thread.
class usys_transceiver_close_task : public usys_task {
 public:
  explicit usys_transceiver_close_task(usys_transceiver* t) : usys_task("usys_transceiver_close_task"), t_(t) {}
  void run() override { t_->close(); }

 private:
  usys_ptr<usys_transceiver> t_;
};

class usys_udpendpoint : public usys_socket_handler {
 public:
  explicit usys_udpendpoint(usys_reactor* r) : reactor_(r) {}
  ~usys_udpendpoint() override;
  bool wants_read() override { return sock_ >= 0; }

 protected:
  bool opened_ = false;
  usys_ptr<usys_reactor> reactor_;
};

}  // namespace usys
