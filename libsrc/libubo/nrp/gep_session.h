// The per-connection relay protocol object: numbers outgoing requests,
// matches answers to them, times them out and hands every decoded message to
// its subclass; and the framed transceiver that cuts the stream into frames.
#pragma once

#include "../core/usys_transceiver.h"
#include "gep_frame.h"
#include "gep_message.h"

#include <map>
#include <mutex>

namespace gep {

using usys::usys_ptr;

class gep_session_context;
class gep_transceiver_tcp;
class gep_response_context;

class gep_packet_context : public virtual usys::usys_smartptr_mtbase {
 public:
  uint32_t seq = 0;
  uint16_t type = 0;
  uint16_t compress = 0;
  bool request = false;
  uint16_t magic = magic_short;
  uint8_t version = 0;
  size_t body_len = 0;  // of the received message, behind its header
  usys_ptr<gep_transceiver_tcp> transceiver;
  // The context as one that awaits an answer, or null (checked for every
  // frame sent, so without a cast through the class hierarchy).
  virtual gep_response_context* as_response() { return nullptr; }
};

class gep_request_context : public gep_packet_context {};

enum response_result { answered = 0, timed_out = 1, undecodable = 2 };

class gep_response_context : public gep_packet_context, public usys::usys_timer_doozer {
 public:
  int result = answered;
  usys_ptr<usys::usys_smartptr_mtbase> user;
  usys_ptr<usys::timer_doozee> timer;
  void on_timer(int32_t arg) override;
  gep_response_context* as_response() override { return this; }
};

class gep_session_context : public virtual usys::usys_smartptr_mtbase {
 public:
  virtual int on_connect(gep_transceiver_tcp*) { return 0; }
  virtual int on_writable(gep_transceiver_tcp*) { return 0; }
  virtual void on_close(gep_transceiver_tcp*) {}
  // The transceiver's queue refused a frame and has room again.
  virtual void on_room(gep_transceiver_tcp*) {}
  // One complete frame at the start of `frame`'s readable data.
  int handle_data(const block_ptr& frame, gep_transceiver_tcp* t);
  virtual bool is_answer(uint16_t type) const { return (type & 1) != 0; }
  virtual int dispatch(const usys_ptr<gep_packet_context>& ctx, const block_ptr& block) = 0;

  // Sends a request whose packed body lies at offset header_length(ctx->magic)
  // of `block`; time limit in seconds, 0 meaning 30, negative: no answer awaited.
  // With a `tail`, the body's last tail->length() bytes are that block's
  // (they are part of body_len but not in `block`).
  int send(uint16_t type, const usys_ptr<gep_packet_context>& ctx, block_ptr block, size_t body_len, int timeout_s,
           const block_ptr& tail = nullptr);
  usys_ptr<gep_response_context> take_pending(uint16_t seq);
  bool remove_pending(uint16_t seq, gep_response_context* expected);
  size_t pending_count();
  // Drops every awaited answer (when the connection's owner goes away for good).
  void clear_pending();

  int default_compress = -1;

 protected:
  std::atomic<uint32_t> last_seq_{0};

 private:
  int process(const gep_header& h, const block_ptr& block, size_t body, gep_transceiver_tcp* t);
  std::mutex pending_mu_;
  std::map<uint16_t, usys_ptr<gep_response_context>> pending_;
  std::atomic<size_t> pending_size_{0};         // pending_.size(), readable without the lock
  usys_ptr<gep_packet_context> spare_request_;  // a gep_request_context; reactor thread only
};

class gep_transceiver_tcp : public usys::usys_transceiver {
 public:
  using usys_transceiver::usys_transceiver;
  long frame_length(usys::usys_data_block& rb) override;
  int handle_frame(const block_ptr& rb) override;
  // The owner as a session, or null; looked up once when the owner is set,
  // not for every frame.
  gep_session_context* session() const { return session_; }

 protected:
  int on_accept() override;
  int on_connected() override;
  int on_writable() override;
  void on_closed() override;
  void on_room() override;
  void owner_changed(usys_ptr<usys::usys_smartptr_mtbase>& previous) override;

 private:
  gep_session_context* session_ = nullptr;  // owner_ holds the reference
  // A frame is being handled by session_, which is used without a reference
  // of its own: an owner let go meanwhile (the connection closed by the
  // frame's handler) is kept here until the frame is done.
  bool in_frame_ = false;
  usys_ptr<usys::usys_smartptr_mtbase> retired_owner_;
};

// Packs a record behind room for the header of `ctx->magic` and sends it on
// `session` (time limit as for send; 0: 30 s). E_NOMEM, E_PACK or the send's result.
template <class R>
int pack_and_send(gep_session_context& session, uint16_t type, const R& rec, const usys_ptr<gep_packet_context>& ctx,
                  int timeout_s = 0) {
  long body = encode(nullptr, rec);
  if (body < 0) return E_PACK;
  size_t hlen = header_length(ctx->magic);
  block_ptr b = usys::make<usys::usys_data_block>(hlen + size_t(body));
  if (b->capacity() < hlen + size_t(body)) return E_NOMEM;
  encode(b->base() + hlen, rec);
  return session.send(type, ctx, std::move(b), size_t(body), timeout_s);
}

// Sends a payload request whose chunk's bytes are those of `chunk`: they go
// out from that block after the header and record, without being copied.
inline int pack_and_send_payload(gep_session_context& session, const MSG_PAYLOAD_REQ_REC& rec, const block_ptr& chunk,
                                 const usys_ptr<gep_packet_context>& ctx, int timeout_s = 0) {
  long body = encode_without_data(nullptr, rec);
  if (body < 0) return E_PACK;
  size_t hlen = header_length(ctx->magic), data = rec.payload.data.size;
  if (!chunk || chunk->length() != data || chunk->rd_ptr() != rec.payload.data.data)
    return pack_and_send(session, MSG_PAYLOAD_REQ, rec, ctx, timeout_s);
  block_ptr b = usys::make<usys::usys_data_block>(hlen + size_t(body) - data);
  if (b->capacity() < hlen + size_t(body) - data) return E_NOMEM;
  encode_without_data(b->base() + hlen, rec);
  return session.send(MSG_PAYLOAD_REQ, ctx, std::move(b), size_t(body), timeout_s, chunk);
}

}  // namespace gep
