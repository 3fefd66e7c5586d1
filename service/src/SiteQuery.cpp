/*
 * Answers site queries over UDP, one datagram at a time. The constructor binds the socket and
 * starts the first receive; each completed receive decodes the request, sends the reply and only
 * then starts the next. The receive buffer and sender address are shared by all queries, so this
 * order keeps a later datagram from overwriting them mid-answer. Closing the socket ends the loop.
 */
#include "SiteQuery.h"

#include "Log.h"
#include "Net.h"
#include "Text.h"

namespace svc {

namespace asio = boost::asio;
using asio::ip::udp;

SiteQueryServer::SiteQueryServer(asio::io_context& io, const ServiceConfig& config,
                                 std::function<std::string()> loginList, std::string webDomain)
    : m_config(config),
      m_socket(io, udp::endpoint(asio::ip::make_address(config.bind), config.siteQueryPort)),
      m_loginList(std::move(loginList)),
      m_webDomain(std::move(webDomain)) {
  receiveNext();
}

// Read from the bound socket, so a configured port of 0 gives the port the system picked.
std::uint16_t SiteQueryServer::port() const { return m_socket.local_endpoint().port(); }

// The cancelled receive still completes later through its handler, which uses this object, so the
// object must live until then.
void SiteQueryServer::stop() {
  boost::system::error_code ignored;
  m_socket.close(ignored);
}

void SiteQueryServer::receiveNext() {
  m_socket.async_receive_from(asio::buffer(m_buffer), m_sender,
                              [this](const boost::system::error_code& ec, std::size_t size) {
                                // A receive may have completed just before the close and carry no
                                // abort error; the open check stops the loop then too.
                                if (ec == asio::error::operation_aborted || !m_socket.is_open()) return;
                                if (!ec)
                                  answer(size);
                                else
                                  m_log.write("receive", LogLevel::Warn, "site query: receive failed: ", ec.message());
                                receiveNext();
                              });
}

void SiteQueryServer::answer(std::size_t size) {
  const std::string from = m_sender.address().to_string() + ":" + std::to_string(m_sender.port());
  records::DecodedFrame request;
  const records::WireStatus status = records::DecodeFrame(m_buffer.data(), size, request, m_config.maxFrameBytes);
  if (!status) {
    m_log.write(std::string("malformed ") + records::WireErrorName(status.code), LogLevel::Warn,
                "site query: malformed datagram from ", from, " dropped (", records::WireErrorName(status.code),
                "): ", status.message);
    return;
  }
  if (request.head.type != E_MSG_SERVICE_REQ) {
    m_log.write("unexpected type", LogLevel::Warn, "site query: ", records::MsgTypeName(request.head.type), " from ",
                from, " dropped");
    return;
  }
  // The cast is unchecked and relies on the type test above.
  const auto& query = static_cast<const MSG_SERVICE_REQ&>(*request.record);
  m_log.write("query", LogLevel::Info, "site query from ", from, " (", clip(utf8(query.query1)), ", ",
              clip(utf8(query.query2)), ")");

  MSG_SERVICE_RES res;
  IE_SERVICE service;
  // The login list is asked for anew on each query, so a changed list shows in the next answer.
  service.addrs.push_back({11, utf16(m_loginList())});
  service.addrs.push_back({1, utf16(m_webDomain)});
  res.services.push_back(std::move(service));
  ServerAddr client;
  client.ipclass = static_cast<std::uint8_t>(m_config.ipClass);
  client.host = utf16(m_sender.address().to_string());
  client.port = m_sender.port();
  res.addrs.push_back(std::move(client));
  // The request's cookie and context go back unchanged.
  const Frame frame = encodeFrame(E_MSG_SERVICE_RES, 0, request.head.cookie, request.head.context, &res);
  if (!frame) return;
  boost::system::error_code ec;
  m_socket.send_to(asio::buffer(*frame), m_sender, 0, ec);
  if (ec) m_log.write("answer", LogLevel::Warn, "site query: answer to ", from, " failed: ", ec.message());
}

}  // namespace svc
