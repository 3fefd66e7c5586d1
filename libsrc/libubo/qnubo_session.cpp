#include "qnubo_session.h"

#include "core/usys_log.h"
#include "qnubo_thread.h"

#include <cstdlib>

namespace qnubo {

using namespace gep;

qnubo_session::qnubo_session(qnubo_thread* owner, node_record node) : owner_(owner), node_(std::move(node)) {}

void qnubo_session::start() {
  timer_ = owner_->reactor()->schedule_timer(tick_ms, true, usys_ptr<usys::usys_timer_doozer>(this), 0);
}

void qnubo_session::stop() {
  if (timer_) owner_->reactor()->cancel_timer(timer_);
  timer_.reset();
}

int qnubo_session::connect() {
  USYS_LOG("qnubo_session::connect, %llx, %s:%hu this:%p", (unsigned long long)owner_->agent_id(), node_.host.c_str(),
           node_.port, static_cast<void*>(this));
  usys_ptr<gep_transceiver_tcp> t = usys::make<gep_transceiver_tcp>(owner_->reactor(), 64, 65536);
  t->set_owner(usys_ptr<usys::usys_smartptr_mtbase>(static_cast<gep_session_context*>(this)));
  transceiver_ = t;
  if (!t->open(AF_INET)) {
    transceiver_.reset();
    t->set_owner(nullptr);
    return -1;
  }
  state_ = ss_connecting;
  if (t->connect(node_.host, node_.port) < 0) {
    // Closed at once, so its socket and reactor entry are not left behind.
    transceiver_.reset();
    t->set_owner(nullptr);
    t->close();
    if (state_ == ss_connecting) state_ = ss_idle;
    return -1;
  }
  return 0;
}

void qnubo_session::close() {
  USYS_LOG("qnubo_session::close, %s:%hu this:%p", node_.host.c_str(), node_.port, static_cast<void*>(this));
  usys_ptr<gep_transceiver_tcp> t = std::move(transceiver_);
  if (state_ == ss_ready) state_ = ss_closing;
  if (t) t->close_later();
}

void qnubo_session::send_hello(int32_t kind) {
  MSG_HELLO_REQ_REC rec;
  rec.kind = kind;
  rec.aid = owner_->agent_id();
  auto ctx = usys::make<control_context_t>(kind, uint32_t(usys::tick()));
  if (send_request(MSG_HELLO_REQ, rec, usys_ptr<usys::usys_smartptr_mtbase>(ctx.get())) < 0) close();
}

void qnubo_session::keep_alive() { send_hello(HELLO_KEEPALIVE); }

void qnubo_session::on_timer(int32_t) {
  int s = state_;
  if (s == ss_idle)
    connect();
  else if (s == ss_ready)
    keep_alive();
}

int qnubo_session::on_connect(gep_transceiver_tcp* t) {
  if (t != transceiver_.get()) return -1;
  USYS_LOG("qnubo_session::handle_connect, %s:%hu this:%p", node_.host.c_str(), node_.port, static_cast<void*>(this));
  state_ = ss_greeting;
  MSG_HELLO_REQ_REC rec;
  rec.kind = HELLO_FIRST;
  rec.aid = owner_->agent_id();
  auto ctx = usys::make<control_context_t>(HELLO_FIRST, uint32_t(usys::tick()));
  // The transceiver is not yet marked connected: its queue is written once it is.
  if (send_request(MSG_HELLO_REQ, rec, usys_ptr<usys::usys_smartptr_mtbase>(ctx.get())) < 0) return -1;
  return 0;
}

void qnubo_session::on_close(gep_transceiver_tcp* t) {
  if (transceiver_ && t != transceiver_.get()) return;  // an earlier connection of this session
  USYS_LOG("qnubo_session::handle_close %llx, %s:%hu this:%p", (unsigned long long)owner_->agent_id(),
           node_.host.c_str(), node_.port, static_cast<void*>(this));
  if (transceiver_.get() == t) transceiver_.reset();
  if (unawaited_ && unawaited_->transceiver.get() == t) unawaited_.reset();
  t->set_owner(nullptr);
  state_ = ss_idle;
  owner_->on_session_closed(this);
}

void qnubo_session::on_room(gep_transceiver_tcp* t) {
  if (t == transceiver_.get()) owner_->on_session_room(this);
}

int qnubo_session::dispatch(const usys_ptr<gep_packet_context>& ctx, const usys::block_ptr& block) {
  auto unpack_request = [&](auto& rec) {
    size_t hlen = header_length(ctx->magic);
    const uint8_t* body = block && block->length() > hlen ? block->rd_ptr() + hlen : nullptr;
    size_t len = body ? ctx->body_len : 0;
    if (decode(body, len, rec) < 0) {
      USYS_LOG("qnubo_session::proc_request_tpl unpack msg %d failed\n", int(ctx->type));
      return false;
    }
    return true;
  };
  switch (ctx->type) {
    case MSG_QUERY_RES:
      return 0;
    case MSG_LINK_RES:
    case MSG_PAYLOAD_RES:
      // Awaited only so that their numbers are matched: the answer (or its
      // time-out) has already taken the pending entry and its timer.
      return 0;
    case MSG_HELLO_RES: {
      auto* resp = dynamic_cast<gep_response_context*>(ctx.get());
      if (!resp) return -1;
      MSG_HELLO_RES_REC rec;
      if (resp->result == answered) {
        size_t hlen = header_length(ctx->magic);
        const uint8_t* body = block && block->length() > hlen ? block->rd_ptr() + hlen : nullptr;
        size_t len = body ? ctx->body_len : 0;
        if (decode(body, len, rec) < 0) {
          USYS_LOG("qnubo_session::proc_request_tpl unpack msg %d failed\n", int(ctx->type));
          resp->result = undecodable;
          rec = MSG_HELLO_RES_REC{};
        }
      }
      on_hello_answer(&rec, *resp);
      return 0;
    }
    case MSG_LINK_REQ: {
      MSG_LINK_REQ_REC rec;
      if (!unpack_request(rec)) return E_UNPACK;
      if (state_ == ss_ready) owner_->on_link_command(this, rec);
      return 0;
    }
    case MSG_PAYLOAD_REQ: {
      MSG_PAYLOAD_REQ_REC rec;
      if (!unpack_request(rec)) return E_UNPACK;
      if (state_ == ss_ready) owner_->on_payload(this, rec, block);
      return 0;
    }
    default:
      return -1;
  }
}

void qnubo_session::on_hello_answer(const MSG_HELLO_RES_REC* rec, gep_response_context& ctx) {
  auto* cc = dynamic_cast<control_context_t*>(ctx.user.get());
  int32_t kind = cc ? cc->kind : HELLO_FIRST;
  if (ctx.result != answered) {
    // A greeting that timed out or could not be read is a failure: the
    // connection is dropped and made again at the next tick.
    if ((kind == HELLO_FIRST || kind == HELLO_KNOWN_ID) && state_ == ss_greeting) close();
    return;
  }
  if (!rec || rec->result < 0) return;
  if (kind != HELLO_FIRST && kind != HELLO_KNOWN_ID) return;
  // Only a session still greeting takes an id; once ready, its id is settled.
  if (state_ != ss_greeting) return;
  uint64_t received = rec->members.empty() ? owner_->agent_id() : 0;
  for (auto& m : rec->members) {
    if (m.name == "ip" && m.value.size() < 64)
      owner_->set_local_address(m.value);
    else if (m.name == "aid")
      received = uint64_t(std::strtoll(m.value.c_str(), nullptr, 10));
  }
  uint64_t mine = owner_->agent_id();
  if (mine == 0) {
    owner_->set_agent_id(received);
    state_ = ss_ready;
  } else if (received == mine) {
    state_ = ss_ready;
  } else if (kind == HELLO_FIRST) {
    send_hello(HELLO_KNOWN_ID);
  } else {
    // The node refused the id it was offered: asking again at once would
    // only repeat the exchange, so the session reconnects at its next tick.
    close();
  }
}

}  // namespace qnubo
