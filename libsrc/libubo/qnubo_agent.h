// The tunnelling agent: listens on 127.0.0.1 for the one local connection of
// a connect call and carries its bytes through the relay sessions, numbered,
// acknowledged, reordered and retransmitted on request.
#pragma once

#include "qnubo_session.h"

#include <deque>
#include <string>
#include <vector>

namespace qnubo {

// The reorder window of incoming chunks: chunks up to 128 ahead of the next
// expected one are kept until the gap closes.
class receive_window {
 public:
  static constexpr uint32_t window = 128;
  enum outcome { dropped, saved, duplicate, delivered };

  // Takes chunk `seq` (a block of its own, kept when the chunk is early);
  // appends to `deliver` the blocks that are now in order.
  outcome receive(uint32_t seq, usys::block_ptr bytes, std::vector<usys::block_ptr>& deliver, const std::string& label);
  uint32_t received_max = 0;
  uint32_t receive_next = 0;
  size_t stored() const { return slots_.size(); }
  // Whether a chunk is known to be missing: one before a stored chunk, or
  // one that was dropped for arriving beyond the window and has not come
  // again since. The sender resends only what is asked for (or its oldest
  // chunk at a probe), so a dropped chunk must be asked for again once the
  // gap before it has closed, or it would come back one per probe.
  bool missing() const { return received_max > receive_next || (dropped_ahead_ && dropped_max_ >= receive_next); }
  void reset() {
    slots_.clear();
    received_max = receive_next = 0;
    dropped_ahead_ = false;
    dropped_max_ = 0;
  }

 private:
  struct slot {
    uint32_t seq = 0;  // 0: empty
    usys::block_ptr block;
  };
  std::deque<slot> slots_;
  // The highest chunk dropped beyond the window, while it is still missing.
  bool dropped_ahead_ = false;
  uint32_t dropped_max_ = 0;
};

class qnubo_agent : public usys::usys_timer_doozer, public usys::usys_transceiver {
 public:
  // Chunks from the relay wait here until the host reads them. Nothing paces
  // the far end, so a host that reads a little slower than the relay
  // delivers must not lose its connection: the queue holds up to 64 MiB.
  static constexpr size_t local_queue_limit = 32768;
  static constexpr size_t chunk_size = 2048;
  // One read of the local connection may bring many chunks.
  static constexpr size_t read_size = 65536;
  // Reads of at least this many bytes are cut into views rather than copies.
  static constexpr size_t view_read = 16384;
  // A chunk unacknowledged this long (ms) after its sending counts as lost
  // once the peer shows no gap before it.
  static constexpr uint32_t stale_ms = 1000;

  qnubo_agent(qnubo_thread* owner, std::string server, std::string app, uint32_t link, uint64_t aid);
  ~qnubo_agent() override;

  // Makes the listener on 127.0.0.1 and returns its port, or -1.
  int listen_local();
  void start_timer();
  // Cancels the timer and drops the agent from the reactor and the agent table.
  void release();

  void link_request_to_all(uint32_t command);
  void on_link_command(qnubo_session* s, const gep::MSG_LINK_REQ_REC& rec);
  // `frame`, when given, is the block the record was decoded from: the chunk
  // is then kept as a view of it rather than a copy.
  void on_payload(qnubo_session* s, const gep::MSG_PAYLOAD_REQ_REC& rec, const usys::block_ptr& frame = nullptr);
  // The connection of session `s` has gone with whatever it had queued: its
  // path is dead until its node answers a probe, and every chunk not yet
  // acknowledged waits to go out again.
  void on_session_lost(qnubo_session* s);
  // Session `s`, whose queue refused a chunk, has room again: its path lives
  // again with the round trip it had, and what waits goes out.
  void on_session_room(qnubo_session* s);
  // Whether a message naming `l` comes from this agent's peer; before the
  // peer is known, only when `before_peer_known` allows it.
  bool peer_matches(const gep::ie_link& l, bool before_peer_known) const;

  void on_timer(int32_t arg) override;
  long frame_length(usys::usys_data_block& rb) override { return long(rb.length()); }
  // Cuts what one read brought into chunks of up to `chunk_size` bytes.
  int handle_frame(const usys::block_ptr& rb) override;
  // The local connection is not read while chunks wait for a path that is
  // known but full: the host is held back instead of the history growing.
  bool wants_read() override;

  const gep::ie_link& link() const { return link_; }
  uint32_t send_next() const { return send_next_; }
  const receive_window& window() const { return rx_; }
  size_t history_size() const { return history_.size(); }
  uint32_t command() const { return command_; }

  struct path {
    int32_t rtt = 0;
    uint32_t stamp = 0;
    usys_ptr<qnubo_session> session;
    // Dead because its session's queue was full, with the rtt it had then.
    bool refused = false;
    int32_t rtt_before = 0;
  };
  const std::vector<path>& paths() const { return paths_; }

 protected:
  int on_accept() override;
  void on_closed() override;

 private:
  struct history_entry {
    uint32_t seq;
    usys::block_ptr block;
    uint32_t sent = 0;  // tick of its last sending
  };
  // The number of sessions the chunk went to, or -1 when none took it;
  // `now` is the tick of its sending (read once per batch of chunks).
  int send_chunk(history_entry& e, uint32_t now);
  // The peer reports `receive_next` with nothing stored beyond it, yet that
  // chunk went out long ago: it and the chunks after it were lost (a peer
  // drops chunks that arrive beyond its window, and asks only for a chunk
  // before a stored one). Sends them again, at most a window's worth, and
  // returns how many.
  size_t resend_stale(uint32_t receive_next, uint32_t received_max);
  // Sends, in order, the chunks that have not yet gone out on any path.
  void send_waiting();
  void retransmit(uint32_t seq);
  void drop_acknowledged(uint32_t receive_next);
  void update_path(qnubo_session* s, uint32_t now);
  void sort_paths();
  gep::MSG_LINK_REQ_REC link_record(uint32_t command, bool with_members) const;

  qnubo_thread* owner_;
  std::string server_, app_, label_;
  gep::ie_link link_;
  uint32_t send_next_ = 0;
  // The first chunk that no path has taken yet: chunks from here on wait for
  // a path (none known yet, or every path dead) and go out once there is one.
  uint32_t unsent_ = 0;
  uint32_t command_ = gep::ERV_COMM_CONNECT;
  uint32_t ticks_ = 0;
  receive_window rx_;
  std::vector<usys::block_ptr> deliver_;  // the in-order chunks of one payload
  std::deque<history_entry> history_;
  std::vector<path> paths_;
  usys_ptr<usys::timer_doozee> timer_;
  bool released_ = false;
  bool closing_ = false;
};

}  // namespace qnubo
