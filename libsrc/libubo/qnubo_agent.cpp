#include "qnubo_agent.h"

#include "core/usys_log.h"
#include "qnubo_thread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <unistd.h>

namespace qnubo {

using namespace gep;

// ---- receive window -------------------------------------------------------------

receive_window::outcome receive_window::receive(uint32_t s, usys::block_ptr bytes,
                                                std::vector<usys::block_ptr>& deliver, const std::string& label) {
  if (s < receive_next) return dropped;
  if (s - receive_next > window) {
    if (!dropped_ahead_ || s > dropped_max_) dropped_max_ = s;
    dropped_ahead_ = true;
    return dropped;
  }
  if (s > receive_next) {
    USYS_LOG("%s save seq:%d recv:[%d, %d]\n", label.c_str(), int(s), int(receive_next), int(received_max));
    size_t need = s - receive_next;
    if (slots_.size() < need) slots_.resize(need);
    if (s > received_max) received_max = s;
    slot& sl = slots_[need - 1];
    if (sl.seq != 0) {
      USYS_LOG("%s dup seq:%d recv:[%d, %d]\n", label.c_str(), int(s), int(receive_next), int(received_max));
      return duplicate;
    }
    sl.seq = s;
    sl.block = std::move(bytes);
    return saved;
  }
  deliver.push_back(std::move(bytes));
  ++receive_next;
  size_t count = 0;
  for (auto& sl : slots_) {
    if (sl.seq == 0 || !sl.block) break;
    USYS_LOG("%s cont seq:%d recv:[%d, %d]\n", label.c_str(), int(sl.seq), int(receive_next), int(received_max));
    if (sl.seq != receive_next) break;
    ++receive_next;
    deliver.push_back(sl.block);
    ++count;
  }
  size_t drop = std::min(slots_.size(), count + 1);
  slots_.erase(slots_.begin(), slots_.begin() + long(drop));
  if (received_max < receive_next) received_max = receive_next;
  if (dropped_ahead_ && dropped_max_ < receive_next) dropped_ahead_ = false;
  return delivered;
}

// ---- agent --------------------------------------------------------------------------

qnubo_agent::qnubo_agent(qnubo_thread* owner, std::string server, std::string app, uint32_t link, uint64_t aid)
    : usys_transceiver(owner->reactor(), local_queue_limit, read_size),
      owner_(owner),
      server_(std::move(server)),
      app_(std::move(app)) {
  link_.link = link;
  link_.aid = aid;
}

qnubo_agent::~qnubo_agent() { USYS_LOG("qnubo_agent::~qnubo_agent"); }

void qnubo_agent::start_timer() {
  timer_ = reactor_->schedule_timer(1000, true, usys_ptr<usys::usys_timer_doozer>(this), 0);
}

int qnubo_agent::listen_local() {
  if (!open(AF_INET) || sock_ < 0) return -1;
  sockaddr_storage addr{};
  auto* a = reinterpret_cast<sockaddr_in*>(&addr);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint16_t port = usys::bind_port(sock_, addr);
  if (port == 0) return -1;
  if (!listen()) return -1;
  return port;
}

void qnubo_agent::release() {
  if (released_) return;
  released_ = true;
  usys_ptr<qnubo_agent> self(this);
  if (timer_) reactor_->cancel_timer(timer_);
  timer_.reset();
  reactor_->remove_handler(this);
  owner_->remove_agent(link_.link);
}

MSG_LINK_REQ_REC qnubo_agent::link_record(uint32_t command, bool with_members) const {
  MSG_LINK_REQ_REC rec;
  rec.link = link_;
  rec.command.command = command;
  rec.command.send_next = send_next_;
  rec.command.received_max = rx_.received_max;
  rec.command.receive_next = rx_.receive_next;
  if (with_members) {
    rec.members.push_back({"serveraddr", server_});
    rec.members.push_back({"app", app_});
    rec.members.push_back({"localaddr", owner_->local_address()});
  }
  return rec;
}

void qnubo_agent::link_request_to_all(uint32_t command) {
  owner_->send_to_all(MSG_LINK_REQ, link_record(command, true));
}

int qnubo_agent::on_accept() {
  int listener = sock_;
  usys_ptr<qnubo_agent> self(this);
  reactor_->remove_handler(this);
  int s = usys::accept_loop(listener);
  if (s < 0) {
    reactor_->add_handler(usys_ptr<usys::usys_socket_handler>(this));
    return -1;
  }
  ::close(listener);
  sock_ = -1;
  attach(s);  // one local connection only: the port listens no more
  return 0;
}

int qnubo_agent::handle_frame(const usys::block_ptr& rb) {
  // The chunks of a large read stay where the read put them: each is a view
  // of the read's block, which the transceiver then leaves to them. A small
  // read is copied, so that a few bytes never hold a whole read block.
  bool views = rb->length() >= view_read;
  size_t start = size_t(rb->rd_ptr() - rb->base());
  for (size_t at = 0; at < rb->length(); at += chunk_size) {
    size_t n = std::min(chunk_size, rb->length() - at);
    usys::block_ptr chunk = views ? usys::make_view(rb, start + at, n) : usys::make_block(rb->rd_ptr() + at, n);
    if (!chunk) return -1;
    history_.push_back({send_next_, std::move(chunk)});
    ++send_next_;
  }
  send_waiting();
  return 0;
}

bool qnubo_agent::wants_read() {
  if (state() == usys::st_connected && !paths_.empty() && (unsent_ < send_next_ || !resend_.empty())) return false;
  return usys_transceiver::wants_read();
}

void qnubo_agent::send_waiting() {
  if (paths_.empty() || history_.empty()) return;
  uint32_t front = history_.front().seq;
  if (unsent_ < front) unsent_ = front;  // acknowledged meanwhile
  uint32_t now = uint32_t(reactor_->now());
  // What the peer asked for goes first: it holds up everything after it.
  while (!resend_.empty()) {
    uint32_t seq = *resend_.begin();
    if (seq >= front && seq < unsent_ && send_chunk(history_[seq - front], now) <= 0) return;
    resend_.erase(resend_.begin());
  }
  while (unsent_ < send_next_) {
    history_entry& e = history_[unsent_ - front];
    if (send_chunk(e, now) <= 0) return;
    ++unsent_;
  }
}

int qnubo_agent::send_chunk(history_entry& e, uint32_t now) {
  // Until something has come from the peer every session carries the
  // chunk, afterwards the two live paths with the shortest round trip.
  bool everyone = rx_.receive_next == 0 && rx_.received_max == 0;
  size_t wanted = everyone ? paths_.size() : 2;
  // The chunk goes to all of its paths or waits. Sent on one path while
  // another falls behind, it would reach the peer ahead of chunks that only
  // the slower one carries, beyond the window the peer keeps, and be lost;
  // a path that carries every chunk in order never runs beyond it.
  size_t n = 0;
  bool resort = false;
  for (auto& p : paths_) {
    if (n == wanted) break;
    if (!p.session || p.rtt < 0) continue;
    if (p.session->has_chunk_room()) {
      p.full = false;
      ++n;
      continue;
    }
    // Its queue is full, and the session reports when it has room again.
    if (!p.full) {
      p.full = true;
      p.full_since = now;
    }
    if (now - p.full_since < stalled_ms) {
      if (resort) sort_paths();
      return -1;
    }
    // Full for so long that its node has stopped reading: dead until its
    // node answers a probe or its queue drains; the others go on without it.
    p.rtt_before = p.rtt;
    p.refused = true;
    p.full = false;
    p.rtt = int32_t(0xA0000000u);
    resort = true;
  }
  MSG_PAYLOAD_REQ_REC rec;
  rec.link = link_;
  rec.payload.sequence = e.seq;
  rec.payload.received_max = rx_.received_max;
  rec.payload.receive_next = rx_.receive_next;
  rec.payload.data = {e.block->rd_ptr(), e.block->length()};
  int sent = 0;
  size_t tried = 0;
  for (auto& p : paths_) {
    if (tried == n) break;
    if (!p.session || p.rtt < 0) continue;
    ++tried;
    if (p.session->send_payload(rec, e.block) >= 0) ++sent;
  }
  if (everyone) {
    // Sessions whose nodes have not answered the link yet, as they can.
    for (auto& s : owner_->sessions()) {
      bool known = std::any_of(paths_.begin(), paths_.end(), [&](const path& p) { return p.session == s; });
      if (!known && s->has_chunk_room() && s->send_payload(rec, e.block) >= 0) ++sent;
    }
  }
  if (resort) sort_paths();
  if (sent == 0) return -1;
  // Only a copy that a path took counts as sent.
  e.sent = now;
  e.out = true;
  return sent;
}

uint32_t qnubo_agent::resend_guard() const {
  int32_t slowest = 0;
  for (auto& p : paths_)
    if (p.session && p.rtt > slowest) slowest = p.rtt;
  return std::max(resend_guard_ms, std::min(2u * uint32_t(slowest), 5000u));
}

void qnubo_agent::peer_reports(uint32_t receive_next, uint32_t received_max) {
  uint32_t now = uint32_t(reactor_->now());
  if (peer_heard_ && receive_next < peer_next_) return;  // an older report that came by a slower path
  if (!peer_heard_ || receive_next > peer_next_) {
    peer_heard_ = true;
    peer_next_ = receive_next;
    peer_next_since_ = now;
    peer_max_ = received_max;
  } else if (received_max > peer_max_) {
    peer_max_ = received_max;
  }
  peer_heard_at_ = now;
}

bool qnubo_agent::resend_lost() {
  if (!peer_heard_ || paths_.empty() || history_.empty()) return false;
  history_entry& front = history_.front();
  if (front.seq != peer_next_ || front.seq >= unsent_ || !front.out || !front.block) return false;
  uint32_t now = uint32_t(reactor_->now());
  // It has moved on lately (chunks are arriving), or the copy sent last may
  // still be on its way.
  if (now - peer_next_since_ < std::max(lost_after_ms, resend_guard()) || now - front.sent < resend_guard())
    return false;
  if (peer_max_ > peer_next_) {
    // It keeps later chunks and asks for this one as more arrive; should
    // none arrive, this is the request.
    retransmit(front.seq);
    return true;
  }
  // Nothing kept beyond it: whatever followed it either never arrived or
  // arrived beyond the window and was dropped.
  USYS_LOG("%s lost from seq:%d, sending again", label_.c_str(), int(front.seq));
  unsent_ = front.seq;
  resend_.clear();
  send_waiting();
  return true;
}

void qnubo_agent::sort_paths() {
  std::stable_sort(paths_.begin(), paths_.end(), [](const path& a, const path& b) { return a.rtt < b.rtt; });
}

void qnubo_agent::retransmit(uint32_t seq) {
  if (history_.empty() || seq < history_.front().seq) return;  // acknowledged and dropped
  size_t at = seq - history_.front().seq;
  if (at >= history_.size()) return;
  // Not yet gone out, or already waiting to go out again.
  if (seq >= unsent_ || resend_.count(seq)) return;
  history_entry& e = history_[at];
  if (!e.block) return;
  // The copy sent last is still on its way: the requests that arrive
  // meanwhile were made before it could arrive.
  if (e.out && uint32_t(reactor_->now()) - e.sent < resend_guard()) return;
  USYS_LOG("MSG_PAYLOAD_REQ ARQREP %s seq:%d", label_.c_str(), int(seq));
  resend_.insert(seq);
  send_waiting();  // what no path takes now goes first when one has room
}

void qnubo_agent::on_session_lost(qnubo_session* s) {
  bool used = false;
  for (auto& p : paths_) {
    if (p.session.get() != s) continue;
    p.rtt = int32_t(0xA0000000u);
    p.refused = false;
    used = true;
  }
  if (!used) return;
  sort_paths();
  unsent_ = history_.empty() ? send_next_ : history_.front().seq;
  resend_.clear();
  send_waiting();  // through the other paths, when there are any
}

void qnubo_agent::on_session_room(qnubo_session* s) {
  usys_ptr<qnubo_agent> self(this);
  bool revived = false;
  for (auto& p : paths_) {
    if (p.session.get() != s) continue;
    p.full = false;
    if (!p.refused) continue;
    p.rtt = p.rtt_before;
    p.refused = false;
    revived = true;
  }
  if (revived) sort_paths();
  send_waiting();
}

void qnubo_agent::drop_acknowledged(uint32_t receive_next) {
  while (!history_.empty() && history_.front().seq < receive_next) history_.pop_front();
}

void qnubo_agent::update_path(qnubo_session* s, uint32_t now) {
  for (size_t i = 0; i < paths_.size(); ++i) {
    if (paths_[i].session.get() != s) continue;
    paths_[i].rtt = int32_t(now - paths_[i].stamp);
    paths_[i].refused = false;
    if (i > 0 && paths_[i].rtt < paths_[i - 1].rtt) std::swap(paths_[i], paths_[i - 1]);
    return;
  }
  paths_.push_back({0, 0, usys_ptr<qnubo_session>(s), false, 0});
}

bool qnubo_agent::peer_matches(const ie_link& l, bool before_peer_known) const {
  if (l.link != link_.link || l.aid != link_.aid) return false;
  if (link_.peer_link == 0) return before_peer_known;
  return l.peer_link == link_.peer_link && l.peer_aid == link_.peer_aid;
}

void qnubo_agent::on_link_command(qnubo_session* s, const MSG_LINK_REQ_REC& rec) {
  usys_ptr<qnubo_agent> self(this);
  switch (rec.command.command) {
    case ERV_COMM_CONNECT:
    case ERV_COMM_CONNECTED: {
      if (!peer_matches(rec.link, true)) return;
      if (state() == usys::st_closed || state() == usys::st_made) {
        on_closed();
        return;
      }
      command_ = ERV_COMM_CONNECTED;
      drop_acknowledged(rec.command.receive_next);
      peer_reports(rec.command.receive_next, rec.command.received_max);
      if (link_.peer_link == 0) {
        link_.peer_link = rec.link.peer_link;
        link_.peer_aid = rec.link.peer_aid;
        char buf[128];
        std::snprintf(buf, sizeof buf, "%llx:%x <=> %x:%llx", (unsigned long long)link_.aid, link_.link,
                      link_.peer_link, (unsigned long long)link_.peer_aid);
        label_ = buf;
      }
      update_path(s, uint32_t(usys::tick()));
      // Chunks that waited for a path go out now, all of them; the oldest
      // chunk is sent again only when it had already gone out before (the
      // probe's resend of what may have been lost).
      uint32_t first_unsent = unsent_;
      send_waiting();
      // What the peer has shown lost goes out again; else its oldest chunk.
      if (!resend_lost() && !history_.empty() && history_.front().block && history_.front().seq < first_unsent)
        retransmit(history_.front().seq);
      return;
    }
    case ERV_COMM_DISCONNECT:
      // The far end may give up before it ever opened the link; the link id,
      // drawn at random, is proof enough for that.
      if (!peer_matches(rec.link, true)) return;
      USYS_LOG("%s ERV_COMM_DISCONNECT", label_.c_str());
      // What has arrived is written out before the local side closes.
      if (state() == usys::st_connected) {
        closing_ = true;
        close_after_pending();
      } else {
        close();
      }
      return;
    case ERV_COMM_ARQ:
      if (!peer_matches(rec.link, false)) return;
      drop_acknowledged(rec.command.receive_next);
      peer_reports(rec.command.receive_next, rec.command.received_max);
      retransmit(rec.command.receive_next);
      return;
    default:
      return;
  }
}

void qnubo_agent::on_payload(qnubo_session* s, const MSG_PAYLOAD_REQ_REC& rec, const usys::block_ptr& frame) {
  if (!peer_matches(rec.link, false)) return;
  usys_ptr<qnubo_agent> self(this);
  drop_acknowledged(rec.payload.receive_next);
  peer_reports(rec.payload.receive_next, rec.payload.received_max);
  resend_lost();
  const uint8_t* data = rec.payload.data.data;
  size_t size = rec.payload.data.size;
  // A chunk in order leaves for the host at once and may read the frame where
  // it lies; an early one waits in the reorder window and gets bytes of its
  // own, so that it holds no whole read block meanwhile.
  bool inside = frame && data && rec.payload.sequence == rx_.receive_next && data >= frame->base() &&
                data + size <= frame->base() + frame->capacity();
  usys::block_ptr bytes =
      inside ? usys::make_view(frame, size_t(data - frame->base()), size) : usys::make_block(data, size);
  if (!bytes) return;
  // One list serves every chunk: it is emptied again before this returns.
  std::vector<usys::block_ptr>& deliver = deliver_;
  deliver.clear();
  auto outcome = rx_.receive(rec.payload.sequence, std::move(bytes), deliver, label_);
  bool refused = false;
  if (!closing_) {
    for (auto& b : deliver) {
      if (send_datablock(std::move(b)) < 0) {
        refused = true;
        break;
      }
    }
  }
  deliver.clear();
  if (closing_) return;
  if (refused) {
    closing_ = true;
    close_after_pending();
    return;
  }
  received_at_ = uint32_t(reactor_->now());
  if (rx_.missing()) ask_for_missing(s, outcome == receive_window::saved || outcome == receive_window::delivered);
}

void qnubo_agent::ask_for_missing(qnubo_session* s, bool news) {
  // A chunk that changed nothing (a copy, or one dropped) asks again only
  // once the last request's answer has had time to arrive: a peer that
  // sends a chunk for every request would answer each such copy with
  // another, for as long as the gap lasts.
  uint32_t now = uint32_t(reactor_->now());
  if (!news && asked_ && asked_next_ == rx_.receive_next && now - asked_at_ < resend_guard()) return;
  // Through the session the last chunk came by, unless its path is dead:
  // a node that has stopped reading would keep the request for ever.
  qnubo_session* by = s;
  for (auto& p : paths_)
    if (p.session.get() == s && p.rtt < 0) by = nullptr;
  for (auto& p : paths_)
    if (!by && p.session && p.rtt >= 0) by = p.session.get();
  if (!by) return;
  USYS_LOG("%s arq recv:[%d, %d]\n", label_.c_str(), int(rx_.receive_next), int(rx_.received_max));
  if (by->send_request(MSG_LINK_REQ, link_record(ERV_COMM_ARQ, false), nullptr) < 0) return;
  asked_ = true;
  asked_next_ = rx_.receive_next;
  asked_at_ = now;
}

void qnubo_agent::on_timer(int32_t) {
  ++ticks_;
  if (state() != usys::st_connected) return;
  // A path whose queue stays full sends no word: chunks held for it are
  // tried again here, which finds it stalled in time.
  send_waiting();
  // A peer that lacks the last chunks sent has nothing more to say: its
  // next report is asked for at once rather than at the next probe.
  bool probe = ticks_ % 5 == 0;
  if (!probe && peer_heard_ && !history_.empty() && history_.front().out && history_.front().seq < unsent_) {
    uint32_t t = uint32_t(reactor_->now());
    probe = t - history_.front().sent >= lost_after_ms && t - peer_heard_at_ >= lost_after_ms;
  }
  // The peer sends a chunk asked for once; should no chunk come after a
  // request, nothing would ask again.
  if (rx_.missing() && uint32_t(reactor_->now()) - received_at_ >= lost_after_ms) ask_for_missing(nullptr, false);
  if (!probe) return;
  sort_paths();
  uint32_t now = uint32_t(usys::tick());
  for (auto& p : paths_) {
    if (!p.session) continue;
    p.rtt = int32_t(uint32_t(p.rtt) + 50u);
    p.stamp = now;
  }
  link_request_to_all(command_);
}

void qnubo_agent::on_closed() {
  if (released_) return;
  usys_ptr<qnubo_agent> self(this);
  // The far end is told when the link was opened or anything came from it.
  if (command_ == ERV_COMM_CONNECTED || rx_.received_max != 0 || rx_.receive_next != 0)
    owner_->send_to_all(MSG_LINK_REQ, link_record(ERV_COMM_DISCONNECT, false));
  rx_.reset();
  release();
}

}  // namespace qnubo
