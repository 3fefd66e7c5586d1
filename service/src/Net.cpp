#include "Net.h"

#include "Log.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace svc {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
std::uint64_t g_nextConnectionId = 1;
constexpr std::size_t kReadChunk = 16 * 1024;
}  // namespace

Frame encodeFrame(std::uint32_t type, std::int32_t result, std::uint64_t cookie, const qncom_context_header& context,
                  const records::MsgRecord* record) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  records::FrameHead head;
  head.type = type;
  head.result = result;
  head.cookie = cookie;
  head.context = context;
  const records::WireStatus status = records::EncodeFrame(head, record, *bytes);
  if (!status) {
    logError("cannot encode ", records::MsgTypeName(type), ": ", status.message);
    return nullptr;
  }
  return bytes;
}

Connection::Connection(tcp::socket socket, FrameHandler& handler, std::string serverName, std::uint32_t maxFrameBytes,
                       std::size_t maxQueuedBytes)
    : m_socket(std::move(socket)),
      m_handler(handler),
      m_serverName(std::move(serverName)),
      m_id(g_nextConnectionId++),
      m_assembler(maxFrameBytes),
      m_readBuffer(kReadChunk),
      m_maxQueuedBytes(maxQueuedBytes) {
  boost::system::error_code ec;
  const auto remote = m_socket.remote_endpoint(ec);
  m_peer = ec ? std::string("?") : remote.address().to_string() + ":" + std::to_string(remote.port());
  m_socket.set_option(tcp::no_delay(true), ec);
}

std::string Connection::peerAddress() const {
  const auto colon = m_peer.rfind(':');
  return colon == std::string::npos ? m_peer : m_peer.substr(0, colon);
}

void Connection::start() {
  logDebug(m_serverName, ": connection ", m_id, " from ", m_peer);
  m_handler.onOpened(shared_from_this());
  if (m_open) readMore();
}

void Connection::readMore() {
  auto self = shared_from_this();
  m_socket.async_read_some(asio::buffer(m_readBuffer), [self](const boost::system::error_code& ec, std::size_t n) {
    if (!self->m_open) return;
    if (ec) {
      self->close(ec == asio::error::eof ? "closed by the peer" : "read failed: " + ec.message());
      return;
    }
    self->m_assembler.append(self->m_readBuffer.data(), n);
    for (;;) {
      records::DecodedFrame frame;
      records::WireStatus status;
      const auto next = self->m_assembler.next(frame, status);
      if (next == records::FrameAssembler::Next::NeedMore) break;
      if (next == records::FrameAssembler::Next::Error) {
        self->close("malformed frame (" + std::string(records::WireErrorName(status.code)) + "): " + status.message);
        return;
      }
      try {
        self->m_handler.onFrame(self, frame);
      } catch (const std::exception& e) {
        // A fault while serving one request costs that connection only.
        self->close(std::string("internal error: ") + e.what());
        return;
      }
      if (!self->m_open) return;
    }
    self->readMore();
  });
}

void Connection::reply(const records::DecodedFrame& request, std::uint32_t type, std::int32_t result,
                       const records::MsgRecord* record) {
  send(type, result, request.head.cookie, request.head.context, record);
}

void Connection::send(std::uint32_t type, std::int32_t result, std::uint64_t cookie,
                      const qncom_context_header& context, const records::MsgRecord* record) {
  if (const Frame frame = encodeFrame(type, result, cookie, context, record)) sendFrame(frame);
}

void Connection::sendFrame(const Frame& frame) {
  if (!m_open || !frame) return;
  if (m_overflowed) return;
  if (m_queuedBytes + frame->size() > m_maxQueuedBytes) {
    // Closed from the loop, not from inside the sender's own handler.
    m_overflowed = true;
    auto self = shared_from_this();
    const std::string reason = "peer does not read: " + std::to_string(m_queuedBytes) + " bytes waiting";
    asio::post(m_socket.get_executor(), [self, reason] { self->close(reason); });
    return;
  }
  m_queue.push_back(frame);
  m_queuedBytes += frame->size();
  if (!m_writing) writeNext();
}

void Connection::writeNext() {
  if (m_queue.empty() || !m_open) {
    m_writing = false;
    return;
  }
  m_writing = true;
  auto self = shared_from_this();
  const Frame frame = m_queue.front();
  asio::async_write(m_socket, asio::buffer(*frame), [self, frame](const boost::system::error_code& ec, std::size_t) {
    if (!self->m_open) return;
    self->m_queue.pop_front();
    self->m_queuedBytes -= frame->size();
    if (ec) {
      self->close("write failed: " + ec.message());
      return;
    }
    self->writeNext();
  });
}

void Connection::close(const std::string& reason) {
  if (!m_open) return;
  m_open = false;
  boost::system::error_code ignored;
  m_socket.shutdown(tcp::socket::shutdown_both, ignored);
  m_socket.close(ignored);
  m_queue.clear();
  m_queuedBytes = 0;
  if (reason.rfind("closed by the peer", 0) == 0 || reason.rfind("service", 0) == 0)
    logDebug(m_serverName, ": connection ", m_id, " (", m_peer, ") ", reason);
  else
    logWarn(m_serverName, ": connection ", m_id, " (", m_peer, ") closed: ", reason);
  m_handler.onClosed(shared_from_this(), reason);
}

Acceptor::Acceptor(asio::io_context& io, const std::string& bind, std::uint16_t port, std::string name,
                   OnAccept onAccept)
    : m_acceptor(io), m_name(std::move(name)), m_onAccept(std::move(onAccept)) {
  const tcp::endpoint endpoint(asio::ip::make_address(bind), port);
  m_acceptor.open(endpoint.protocol());
  m_acceptor.set_option(tcp::acceptor::reuse_address(true));
  m_acceptor.bind(endpoint);
  m_acceptor.listen();
  acceptNext();
}

std::uint16_t Acceptor::port() const { return m_acceptor.local_endpoint().port(); }

void Acceptor::stop() {
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
}

void Acceptor::acceptNext() {
  m_acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) return;
    if (!ec)
      m_onAccept(std::move(socket));
    else
      logWarn(m_name, ": accept failed: ", ec.message());
    acceptNext();
  });
}

TcpServer::TcpServer(asio::io_context& io, const std::string& bind, std::uint16_t port, FrameHandler& handler,
                     const std::string& name, std::uint32_t maxFrameBytes, std::size_t maxQueuedBytes)
    : m_acceptor(io, bind, port, name, [&handler, name, maxFrameBytes, maxQueuedBytes](tcp::socket socket) {
        std::make_shared<Connection>(std::move(socket), handler, name, maxFrameBytes, maxQueuedBytes)->start();
      }) {}

}  // namespace svc
