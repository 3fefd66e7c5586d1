// The tunnelling agent: listens on 127.0.0.1 for the one local connection of
// a connect call and carries its bytes through the relay sessions, numbered,
// acknowledged, reordered and retransmitted on request.
#pragma once

#include "qnubo_session.h"

#include <deque>
#include <set>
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
  // A chunk that went out again is not sent once more while that copy may
  // still be on its way: for this long (ms), or twice the slowest path's
  // round trip when that is longer. The peer asks for its next chunk after
  // every chunk that arrives meanwhile; answering each request would fill
  // the paths with copies of one chunk ahead of everything else.
  static constexpr uint32_t resend_guard_ms = 200;
  // A peer that still reports, after this long (ms) without moving on,
  // that it waits for the oldest chunk we hold, with nothing kept beyond it,
  // has lost that chunk and what followed (chunks that arrive beyond its
  // window are dropped, and it asks only for a chunk before a kept one):
  // everything from there goes out again, in order. A peer that has said
  // nothing for this long while that chunk is out is probed at once.
  static constexpr uint32_t lost_after_ms = 500;
  // A path whose session's queue has had no room for this long (ms) is
  // dead: its node has stopped reading.
  static constexpr uint32_t stalled_ms = 1000;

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
  // Chunks read from the host that wait for a path to take them.
  uint32_t waiting() const { return send_next_ - unsent_; }
  uint32_t command() const { return command_; }

  struct path {
    int32_t rtt = 0;
    uint32_t stamp = 0;
    usys_ptr<qnubo_session> session;
    // Dead because its session's queue stayed full, with the rtt it had then.
    bool refused = false;
    int32_t rtt_before = 0;
    // Its session's queue was found full (at `full_since`) and has not had
    // room since: chunks wait for it.
    bool full = false;
    uint32_t full_since = 0;
  };
  const std::vector<path>& paths() const { return paths_; }

 protected:
  int on_accept() override;
  void on_closed() override;

 private:
  struct history_entry {
    uint32_t seq;
    usys::block_ptr block;
    uint32_t sent = 0;  // tick of its last sending that a path took
    bool out = false;   // whether any path has taken it yet
  };
  // The number of sessions the chunk went to, or -1 when none took it;
  // `now` is the tick of its sending (read once per batch of chunks).
  int send_chunk(history_entry& e, uint32_t now);
  uint32_t resend_guard() const;
  // Notes what a message of the peer reports: the next chunk it expects and
  // the highest it keeps.
  void peer_reports(uint32_t receive_next, uint32_t received_max);
  // Called on a report of the peer: when it shows the chunk the peer waits
  // for lost, sends it again (and, with nothing kept beyond it, every chunk
  // after it, in order); true when it did.
  bool resend_lost();
  // Sends, in order, the chunks asked for again, then those that have not
  // yet gone out on any path; what no path takes waits for room.
  void send_waiting();
  // Sends chunk `seq` again unless a copy left too recently to have arrived.
  void retransmit(uint32_t seq);
  // Asks the peer for the chunk the reorder window waits for, through `s`
  // (the session the last chunk came by) or else a live path; after a chunk
  // that brought nothing new (`news` false), only when it was not asked for
  // within a round trip.
  void ask_for_missing(qnubo_session* s, bool news);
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
  // Moved back when the peer has lost chunks, which then go out again.
  uint32_t unsent_ = 0;
  // Chunks before `unsent_` that the peer asked for again and no path has
  // taken yet, lowest first.
  std::set<uint32_t> resend_;
  // The peer's latest report: its next expected chunk, since when it has
  // been so, the highest chunk it keeps, and when it came (ticks).
  bool peer_heard_ = false;
  uint32_t peer_next_ = 0, peer_next_since_ = 0, peer_max_ = 0, peer_heard_at_ = 0;
  // When the last chunk from the peer arrived, and which chunk was last
  // asked for and when (ticks).
  uint32_t received_at_ = 0;
  bool asked_ = false;
  uint32_t asked_next_ = 0, asked_at_ = 0;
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
