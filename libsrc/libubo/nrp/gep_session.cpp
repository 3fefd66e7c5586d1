#include "gep_session.h"

#include "../core/usys_log.h"

#include <cstring>

namespace gep {

void gep_response_context::on_timer(int32_t) {
  usys_ptr<gep_packet_context> self(this);
  timer.reset();
  result = timed_out;
  gep_session_context* s = transceiver ? transceiver->session() : nullptr;
  if (!s) return;
  if (s->remove_pending(uint16_t(seq), this)) {
    body_len = 0;
    s->dispatch(self, nullptr);
  }
}

int gep_session_context::handle_data(const block_ptr& frame, gep_transceiver_tcp* t) {
  if (frame->length() <= 1) return 0;
  gep_header h;
  int hlen = decode_header(frame->rd_ptr(), frame->length(), h);
  if (hlen <= 0 || (h.magic != magic_short && h.magic != magic_ge && h.magic != magic_vr)) {
    USYS_LOG("retval <=0 || magic = 0x%x", unsigned(h.magic));
    return -1;
  }
  if (frame->length() < size_t(hlen) + h.body_len) {
    USYS_LOG("recv length %d < msg length %d + header %d", int(frame->length()), int(h.body_len), hlen);
    return -1;
  }
  if (h.compress == compress_none || h.compress == compress_plain) {
    // Plain frames (every chunk of a tunnel) are handed on as they lie.
    int rc = process(h, frame, h.body_len, t);
    if (rc < 0) USYS_LOG("proc_data_block = %u", unsigned(rc));
    return 0;
  }
  block_ptr msg;
  decompress_frame(h, frame, size_t(hlen), msg);  // a failure hands the message on without a block
  size_t body = 0;
  if (msg == frame)
    body = h.body_len;
  else if (msg)
    body = msg->length() - size_t(hlen);
  int rc = process(h, msg, body, t);
  if (rc < 0) USYS_LOG("proc_data_block = %u", unsigned(rc));
  return 0;
}

int gep_session_context::process(const gep_header& h, const block_ptr& block, size_t body, gep_transceiver_tcp* t) {
  if (is_answer(h.type)) {
    usys_ptr<gep_response_context> rc = take_pending(h.seq);
    if (!rc || rc->type != h.type) return 0;
    if (rc->timer && t->reactor()) t->reactor()->cancel_timer(rc->timer);
    rc->timer.reset();
    rc->version = h.version;
    rc->compress = h.compress;
    rc->magic = h.magic;
    rc->body_len = body;
    return dispatch(usys_ptr<gep_packet_context>(rc.get()), block);
  }
  // Requests arrive by the thousand while a tunnel runs: the context of the
  // last one is used again when its handler kept no reference to it.
  // It is handed on as it is held, without copies of its pointer.
  if (!spare_request_ || spare_request_->ref_count() != 1)
    spare_request_ = usys_ptr<gep_packet_context>(usys::make<gep_request_context>());
  const usys_ptr<gep_packet_context>& ctx = spare_request_;
  gep_packet_context* req = ctx.get();
  req->request = true;
  req->type = h.type;
  req->seq = h.seq;
  req->compress = h.compress;
  req->magic = h.magic;
  req->version = h.version;
  req->transceiver = t;
  req->body_len = body;
  // Handlers read no further frames, so the spare stays in place meanwhile.
  int rc = dispatch(ctx, block);
  // A spare context holds no connection: it would keep a closed one alive.
  if (spare_request_.get() == req && req->ref_count() == 1) req->transceiver.reset();
  return rc;
}

int gep_session_context::send(uint16_t type, const usys_ptr<gep_packet_context>& ctx, block_ptr block, size_t body_len,
                              int timeout_s, const block_ptr& tail) {
  int flag = -1;
  if (body_len == 0)
    flag = compress_none;
  else if (default_compress != -1)
    flag = default_compress;
  else
    flag = body_len > 4096 ? compress_bzip2 : compress_none;
  if (flag > 3) {
    USYS_LOG("gep_session_context::compress_mblk unsupport compress:%d", flag);
    return E_COMPRESS_FLAG;
  }
  size_t hlen = header_length(ctx->magic);
  block_ptr frame = std::move(block);
  uint16_t f = uint16_t(flag);
  size_t tail_len = tail ? tail->length() : 0;
  if (tail_len > body_len) return E_PACK;
  if (tail_len && (f == compress_bzip2 || f == compress_snappy)) {
    // A compressed body is made of all its bytes in one place.
    size_t head = hlen + body_len - tail_len;
    if (!frame || frame->capacity() < head) return E_NOMEM;
    block_ptr whole = usys::make<usys::usys_data_block>(hlen + body_len);
    if (whole->capacity() < hlen + body_len) return E_NOMEM;
    std::memcpy(whole->base() + hlen, frame->base() + hlen, head - hlen);
    frame = std::move(whole);
    std::memcpy(frame->base() + head, tail->rd_ptr(), tail_len);
    tail_len = 0;
  }
  if (f == compress_bzip2 || f == compress_snappy) {
    block_ptr packed;
    size_t packed_len = body_len;
    int rc = compress_frame(f, frame->base() + hlen, body_len, hlen, packed, packed_len);
    if (rc < 0) return rc;
    if (packed) {
      frame = packed;
      body_len = packed_len;
    }
  }
  uint32_t seq = (last_seq_.fetch_add(1) + 1) & 0xFFFF;
  if (!frame || frame->capacity() < hlen + body_len - tail_len) {
    USYS_ASSERT_TEXT(false, "newmb && (int)newmb->capacity() >= size");
    return E_NOMEM;
  }
  gep_header h;
  h.magic = ctx->magic;
  h.version = ctx->version;
  h.compress = f;
  h.type = type;
  h.seq = uint16_t(seq);
  h.body_len = uint32_t(body_len);
  encode_header(frame->base(), h);
  frame->reset();
  frame->wr_advance(hlen + body_len - tail_len);
  if (tail_len) frame->set_tail(tail);

  ctx->seq = seq;
  gep_response_context* resp = ctx->as_response();
  bool entered = false;
  if (timeout_s >= 0 && resp) {
    resp->type = uint16_t(type + 1);
    std::lock_guard lk(pending_mu_);
    // A number still pending from 65536 requests ago keeps its entry; the new
    // request then goes out without awaiting its answer.
    entered = pending_.emplace(uint16_t(seq), usys_ptr<gep_response_context>(resp)).second;
    pending_size_.store(pending_.size(), std::memory_order_release);
  }
  gep_transceiver_tcp* t = ctx->transceiver.get();
  if (!t || t->send_datablock(std::move(frame)) < 0) {
    if (entered) {
      std::lock_guard lk(pending_mu_);
      pending_.erase(uint16_t(seq));
      pending_size_.store(pending_.size(), std::memory_order_release);
    }
    return t ? E_REFUSED : E_NO_TRANSCEIVER;
  }
  if (entered) {
    int secs = timeout_s <= 0 ? 30 : timeout_s;
    resp->timer =
        t->reactor()->schedule_timer(uint32_t(secs) * 1000u, false, usys_ptr<usys::usys_timer_doozer>(resp), 0);
  }
  return 0;
}

bool gep_session_context::remove_pending(uint16_t seq, gep_response_context* expected) {
  std::lock_guard lk(pending_mu_);
  auto it = pending_.find(seq);
  if (it == pending_.end() || it->second.get() != expected) return false;
  usys_ptr<gep_response_context> keep = std::move(it->second);
  pending_.erase(it);
  pending_size_.store(pending_.size(), std::memory_order_release);
  return true;
}

usys_ptr<gep_response_context> gep_session_context::take_pending(uint16_t seq) {
  // Most answers while a tunnel runs are those of payloads, which nothing
  // awaits: with nothing pending they are dropped without the lock.
  if (pending_size_.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard lk(pending_mu_);
  auto it = pending_.find(seq);
  if (it == pending_.end()) return nullptr;
  usys_ptr<gep_response_context> r = std::move(it->second);
  pending_.erase(it);
  pending_size_.store(pending_.size(), std::memory_order_release);
  return r;
}

void gep_session_context::clear_pending() {
  std::map<uint16_t, usys_ptr<gep_response_context>> gone;
  {
    std::lock_guard lk(pending_mu_);
    gone.swap(pending_);
    pending_size_.store(0, std::memory_order_release);
  }
  for (auto& [seq, ctx] : gone) ctx->timer.reset();
}

size_t gep_session_context::pending_count() {
  std::lock_guard lk(pending_mu_);
  return pending_.size();
}

// ---- framed transceiver -------------------------------------------------------------

long gep_transceiver_tcp::frame_length(usys::usys_data_block& rb) {
  return gep::frame_length(rb.rd_ptr(), rb.length());
}

void gep_transceiver_tcp::owner_changed(usys_ptr<usys::usys_smartptr_mtbase>& previous) {
  session_ = dynamic_cast<gep_session_context*>(owner().get());
  if (in_frame_ && previous) retired_owner_ = std::move(previous);
}

int gep_transceiver_tcp::handle_frame(const block_ptr& rb) {
  // Every frame passes here (two per chunk of a tunnel, with the node's
  // answers): the session is not referenced again for each.
  gep_session_context* s = session_;
  if (!s) return -1;
  in_frame_ = true;
  int rc = s->handle_data(rb, this);
  in_frame_ = false;
  retired_owner_.reset();
  return rc;
}

int gep_transceiver_tcp::on_accept() {
  USYS_ASSERT_TEXT(false, "false");
  return -1;
}

int gep_transceiver_tcp::on_connected() {
  usys_ptr<gep_session_context> s(session());
  return s ? s->on_connect(this) : 0;
}

int gep_transceiver_tcp::on_writable() {
  usys_ptr<gep_session_context> s(session());
  return s ? s->on_writable(this) : 0;
}

void gep_transceiver_tcp::on_room() {
  usys_ptr<gep_session_context> s(session());
  if (s) s->on_room(this);
}

void gep_transceiver_tcp::on_closed() {
  usys_ptr<gep_session_context> s(session());
  if (s) s->on_close(this);
}

}  // namespace gep
