// The relay thread: its reactor runs the relay sessions, the tunnelling
// agents and the work of the exported calls.
#pragma once

#include "core/usys_reactor.h"
#include "qnubo_agent.h"
#include "qnubo_session.h"
#include "ubo_config.h"

#include <map>
#include <mutex>

namespace qnubo {

class qnubo_thread : public usys::usys_thread {
 public:
  explicit qnubo_thread(ubo_settings settings);
  ~qnubo_thread() override;

  usys::usys_reactor* reactor() const { return reactor_.get(); }
  const ubo_settings& settings() const { return settings_; }
  void run() override;

  // Adds a session for every listed node not yet in the table (relay thread).
  void apply_node_list(const std::string& text);
  // Sessions in the ready state; any thread.
  int node_count();
  // The relay thread's operation behind ubo_connect: the local port or -1.
  int connect(const std::string& host, uint16_t port, const std::string& app);

  uint64_t agent_id() const { return agent_id_.load(); }
  void set_agent_id(uint64_t id) { agent_id_.store(id); }
  std::string local_address() const;
  void copy_local_address(char out[64]) const;
  void set_local_address(const std::string& addr);

  std::vector<usys_ptr<qnubo_session>> sessions();
  // Sends to every session of the table; the number it was handed to.
  template <class R>
  int send_to_all(uint16_t type, const R& rec) {
    int n = 0;
    for (auto& s : sessions()) {
      s->send_request(type, rec, nullptr);
      ++n;
    }
    return n;
  }

  // Relay thread only.
  usys_ptr<qnubo_agent> find_agent(uint32_t link);
  void remove_agent(uint32_t link);
  size_t agent_count() const { return agents_.size(); }
  std::vector<usys_ptr<qnubo_agent>> agents() const;
  void on_link_command(qnubo_session* s, const gep::MSG_LINK_REQ_REC& rec);
  void on_payload(qnubo_session* s, const gep::MSG_PAYLOAD_REQ_REC& rec, const usys::block_ptr& frame = nullptr);
  // A session's connection has gone, and with it the frames it had queued.
  void on_session_closed(qnubo_session* s);
  // A session whose queue refused a frame has room again.
  void on_session_room(qnubo_session* s);
  // Drops every socket, timer and task once the loop has ended (tests, tools).
  void shutdown();

 private:
  uint32_t new_link_id();

  ubo_settings settings_;
  usys_ptr<usys::usys_reactor> reactor_;
  std::map<uint32_t, usys_ptr<qnubo_agent>> agents_;
  std::mutex sessions_mu_;
  std::map<std::string, usys_ptr<qnubo_session>> sessions_;
  std::atomic<uint64_t> agent_id_{0};
  mutable std::mutex addr_mu_;
  char local_addr_[64] = {};
};

}  // namespace qnubo
