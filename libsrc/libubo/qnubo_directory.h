// The directory lookup: once per start the directory thread asks the
// directory hosts over UDP for the current relay-node list, and applies every
// valid answer that comes from a host it asked.
#pragma once

#include "core/usys_reactor.h"
#include "core/usys_transceiver.h"
#include "nrp/gep_message.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qnubo {

using usys::usys_ptr;

constexpr uint16_t datagram_limit = 1500;

// The datagram around a message body: random padding of 0 to 8 bytes, the
// body, filler, an 8-byte trailer, all snappy-compressed behind "QN" and two
// lengths. Empty when it would not fit.
std::vector<uint8_t> build_datagram(uint16_t type, const std::vector<uint8_t>& body, std::mt19937& rng,
                                    int padding = -1);
// The message body of a datagram of the given type; false when malformed.
bool parse_datagram(const uint8_t* p, size_t n, uint16_t type, std::vector<uint8_t>& body);
// The node lists (entries of type 11 of the first record, when its key is
// "ubo0") of an answer datagram; false when it is malformed.
bool parse_answer(const uint8_t* p, size_t n, std::vector<std::string>& lists);
std::vector<uint8_t> build_query(std::mt19937& rng);

class qnubo_udp : public usys::usys_udpendpoint {
 public:
  using apply_fn = std::function<void(const std::string& list)>;
  qnubo_udp(usys::usys_reactor* r, std::vector<std::string> hosts, uint16_t port, apply_fn apply);
  ~qnubo_udp() override;
  // Opens the socket, registers it and sends the query (once).
  bool open();
  void on_read() override;
  uint16_t local_port() const;
  size_t asked() const { return asked_.size(); }

 private:
  bool from_asked(const sockaddr_storage& from, socklen_t len) const;
  std::vector<std::string> hosts_;
  uint16_t port_;
  apply_fn apply_;
  std::vector<sockaddr_storage> asked_;
  std::mt19937 rng_;
};

class qnubo_work_thread : public usys::usys_thread {
 public:
  qnubo_work_thread(std::vector<std::string> hosts, uint16_t port, qnubo_udp::apply_fn apply);
  void run() override;
  usys::usys_reactor* reactor() const { return reactor_.get(); }
  void shutdown();

 private:
  usys_ptr<usys::usys_reactor> reactor_;
  usys_ptr<qnubo_udp> udp_;
  std::vector<std::string> hosts_;
  uint16_t port_;
  qnubo_udp::apply_fn apply_;
};

}  // namespace qnubo
