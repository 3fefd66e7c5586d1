#pragma once

#include "Config.h"
#include "Log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <functional>
#include <string>

namespace svc {

// Answers the UDP site query: one datagram holding a frame of type 128 gets
// one datagram with the answer 129 (the login servers, id 11, and the web
// domain, id 1). Anything else is dropped with a logged reason. Datagrams
// come from any source a sender cares to write in them, so their log lines
// are rate-limited (per kind, with a count of the ones held back).
class SiteQueryServer {
 public:
  // loginList: the login servers in the list text form "host:port:class:state;".
  SiteQueryServer(boost::asio::io_context& io, const ServiceConfig& config, std::function<std::string()> loginList,
                  std::string webDomain);
  std::uint16_t port() const;
  void stop();

 private:
  void receiveNext();
  void answer(std::size_t size);

  const ServiceConfig& m_config;
  boost::asio::ip::udp::socket m_socket;
  boost::asio::ip::udp::endpoint m_sender;
  std::array<std::uint8_t, 65536> m_buffer{};
  std::function<std::string()> m_loginList;
  std::string m_webDomain;
  RateLimitedLogs m_log{kRepeatedLineInterval};
};

}  // namespace svc
