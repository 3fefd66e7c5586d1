// One relay session: the TCP connection to one relay node, greeted with a
// hello, kept alive and reconnected after a loss.
#pragma once

#include "nrp/gep_session.h"
#include "ubo_config.h"

namespace qnubo {

using usys::usys_ptr;
class qnubo_thread;

enum session_state { ss_idle = 0, ss_connecting = 1, ss_greeting = 2, ss_ready = 3, ss_closing = 4 };

// The user context of a hello.
class control_context_t : public virtual usys::usys_smartptr_mtbase {
 public:
  control_context_t(int32_t k, uint32_t t) : kind(k), send_tick(t) {}
  int32_t kind;
  uint32_t send_tick;
};

class qnubo_session : public usys::usys_timer_doozer, public gep::gep_session_context {
 public:
  static constexpr uint32_t tick_ms = 3000;

  qnubo_session(qnubo_thread* owner, node_record node);
  // Schedules the session's repeating timer.
  void start();
  // Cancels the session's timer (when its thread is shut down).
  void stop();
  int connect();
  void close();
  void keep_alive();
  int state() const { return state_.load(); }
  const std::string& host() const { return node_.host; }
  uint16_t port() const { return node_.port; }
  bool has_transceiver() const { return bool(transceiver_); }
  // Whether the queue takes a chunk and still keeps room for the hellos and
  // link requests that must not be refused (a refused keep-alive drops the
  // connection); when not, the owner hears of it once the queue has drained.
  bool has_chunk_room() { return transceiver_ && transceiver_->has_room(1 + control_reserve); }
  static constexpr size_t control_reserve = 8;

  void on_timer(int32_t arg) override;
  int on_connect(gep::gep_transceiver_tcp* t) override;
  void on_close(gep::gep_transceiver_tcp* t) override;
  void on_room(gep::gep_transceiver_tcp* t) override;
  int dispatch(const usys_ptr<gep::gep_packet_context>& ctx, const usys::block_ptr& block) override;

  // Packs and sends a request whose answer is awaited; negative on failure
  // (E_NO_TRANSCEIVER without a connection).
  template <class R>
  int send_request(uint16_t type, const R& rec, usys_ptr<usys::usys_smartptr_mtbase> user) {
    if (!transceiver_) return gep::E_NO_TRANSCEIVER;
    usys_ptr<gep::gep_response_context> ctx = usys::make<gep::gep_response_context>();
    ctx->user = std::move(user);
    ctx->transceiver = transceiver_;
    return gep::pack_and_send(*this, type, rec, usys_ptr<gep::gep_packet_context>(ctx.get()));
  }
  // Packs and sends a payload request. Its answer carries nothing and is
  // dropped on arrival, so no entry and no 30 s timer wait for it: at tunnel
  // speed they would cost more than the chunk itself. When `chunk` holds the
  // record's bytes, they are written from it rather than copied.
  int send_payload(const gep::MSG_PAYLOAD_REQ_REC& rec, const usys::block_ptr& chunk = nullptr) {
    if (!transceiver_) return gep::E_NO_TRANSCEIVER;
    if (!unawaited_ || unawaited_->transceiver != transceiver_) {
      unawaited_ = usys::make<gep::gep_packet_context>();
      unawaited_->transceiver = transceiver_;
    }
    if (chunk) return gep::pack_and_send_payload(*this, rec, chunk, unawaited_, -1);
    return gep::pack_and_send(*this, gep::MSG_PAYLOAD_REQ, rec, unawaited_, -1);
  }

 private:
  void send_hello(int32_t kind);
  void on_hello_answer(const gep::MSG_HELLO_RES_REC* rec, gep::gep_response_context& ctx);

  qnubo_thread* owner_;
  node_record node_;
  std::atomic<int> state_{ss_idle};
  usys_ptr<gep::gep_transceiver_tcp> transceiver_;
  usys_ptr<usys::timer_doozee> timer_;
  // The context of the requests sent without awaiting an answer (relay thread).
  usys_ptr<gep::gep_packet_context> unawaited_;
};

}  // namespace qnubo
