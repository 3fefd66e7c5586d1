/*
 * Runs the relay sessions and routes tunnel traffic between them and the local agents. run()
 * builds the session table from a node list and then stays in the reactor loop; connect() makes an
 * agent under a fresh link id, and whatever sessions receive later finds that agent by the same
 * id. The session table and the local address have a mutex each, while the agent table has none
 * and must be touched on the relay thread alone.
 */
#include "qnubo_thread.h"

#include "core/usys_log.h"

#include <cstring>
#include <sys/random.h>

namespace qnubo {

qnubo_thread::qnubo_thread(ubo_settings settings)
    : usys_thread("qnubo"), settings_(std::move(settings)), reactor_(usys::make<usys::usys_reactor>()) {}

qnubo_thread::~qnubo_thread() = default;

void qnubo_thread::run() {
  std::string list = load_node_list(settings_.node_store);
  if (list.empty()) list = settings_.builtin_nodes;
  apply_node_list(list);
  reactor_->run();
}

void qnubo_thread::apply_node_list(const std::string& text) {
  // New sessions are collected here so that their connects run after the mutex is released.
  std::vector<usys_ptr<qnubo_session>> made;
  {
    std::lock_guard lk(sessions_mu_);
    for (const node_record& n : parse_node_list(text)) {
      char key[160];
      std::snprintf(key, sizeof key, "%s:%hu", n.host.c_str(), n.port);
      // A node listed twice, or kept from an earlier list, stays with its one session.
      if (sessions_.count(key)) continue;
      sockaddr_storage addr;
      if (usys::resolve(n.host, n.port, addr) < 0) {
        USYS_LOG("invalid addr %s:%hu", n.host.c_str(), n.port);
        continue;
      }
      auto s = usys::make<qnubo_session>(this, n);
      sessions_.emplace(key, s);
      made.push_back(s);
    }
  }
  // The timer comes first: if this connect fails at once, the session is idle again and retries at
  // its next tick.
  for (auto& s : made) {
    s->start();
    s->connect();
  }
}

int qnubo_thread::node_count() {
  std::lock_guard lk(sessions_mu_);
  int n = 0;
  for (auto& [key, s] : sessions_)
    if (s->state() == ss_ready) ++n;
  return n;
}

// Returns counted references, so a caller can walk the sessions without holding the mutex.
std::vector<usys_ptr<qnubo_session>> qnubo_thread::sessions() {
  std::lock_guard lk(sessions_mu_);
  std::vector<usys_ptr<qnubo_session>> out;
  out.reserve(sessions_.size());
  for (auto& [key, s] : sessions_) out.push_back(s);
  return out;
}

std::string qnubo_thread::local_address() const {
  std::lock_guard lk(addr_mu_);
  return std::string(local_addr_, strnlen(local_addr_, sizeof local_addr_));
}

void qnubo_thread::copy_local_address(char out[64]) const {
  std::lock_guard lk(addr_mu_);
  std::memcpy(out, local_addr_, sizeof local_addr_);
}

void qnubo_thread::set_local_address(const std::string& addr) {
  std::lock_guard lk(addr_mu_);
  std::memset(local_addr_, 0, sizeof local_addr_);
  // At most 63 bytes are copied, so the last byte stays zero as terminator.
  std::memcpy(local_addr_, addr.data(), std::min(addr.size(), sizeof local_addr_ - 1));
}

uint32_t qnubo_thread::new_link_id() {
  // Link ids are drawn at random so that no one else can name a link.
  while (true) {
    uint32_t id = 0;
    // A failed or short read is drawn again, and so is zero or an id already in the table.
    if (getrandom(&id, sizeof id, 0) != sizeof id) continue;
    if (id != 0 && !agents_.count(id)) return id;
  }
}

int qnubo_thread::connect(const std::string& host, uint16_t port, const std::string& app) {
  char server[128];
  // Host texts that do not fit "host:port" in 127 characters are refused.
  if (std::snprintf(server, sizeof server, "%s:%hu", host.c_str(), port) >= int(sizeof server)) return -1;
  uint32_t link = new_link_id();
  auto agent = usys::make<qnubo_agent>(this, server, app, link, agent_id());
  agent->start_timer();
  int local = agent->listen_local();
  // The agent is not in the table yet, so a failure has no entry to remove.
  if (local <= 0) {
    agent->close();
    agent->release();
    return -1;
  }
  agent->link_request_to_all(gep::ERV_COMM_CONNECT);
  agents_[link] = agent;
  return local;
}

usys_ptr<qnubo_agent> qnubo_thread::find_agent(uint32_t link) {
  auto it = agents_.find(link);
  return it == agents_.end() ? nullptr : it->second;
}

std::vector<usys_ptr<qnubo_agent>> qnubo_thread::agents() const {
  std::vector<usys_ptr<qnubo_agent>> out;
  for (auto& [link, a] : agents_) out.push_back(a);
  return out;
}

void qnubo_thread::remove_agent(uint32_t link) { agents_.erase(link); }

void qnubo_thread::on_link_command(qnubo_session* s, const gep::MSG_LINK_REQ_REC& rec) {
  if (auto a = find_agent(rec.link.link)) a->on_link_command(s, rec);
}

void qnubo_thread::on_payload(qnubo_session* s, const gep::MSG_PAYLOAD_REQ_REC& rec, const usys::block_ptr& frame) {
  // The agent holds itself while it handles the chunk (it may leave the table).
  auto it = agents_.find(rec.link.link);
  if (it != agents_.end()) it->second->on_payload(s, rec, frame);
}

void qnubo_thread::on_session_closed(qnubo_session* s) {
  // The loop walks a copy, because an agent that leaves the table meanwhile would invalidate a map
  // iterator.
  for (auto& a : agents()) a->on_session_lost(s);
}

void qnubo_thread::on_session_room(qnubo_session* s) {
  for (auto& a : agents()) a->on_session_room(s);
}

void qnubo_thread::shutdown() {
  // Emptied first, so an agent that removes itself while closing does not disturb the loop.
  auto agents = std::move(agents_);
  agents_.clear();
  for (auto& [link, a] : agents) a->close();
  for (auto& s : sessions()) {
    // The timer goes before the connection, so no tick connects again.
    s->stop();
    s->close();
    s->clear_pending();
  }
  reactor_->run_tasks();
  {
    std::lock_guard lk(sessions_mu_);
    sessions_.clear();
  }
  reactor_->shutdown();
}

}  // namespace qnubo
