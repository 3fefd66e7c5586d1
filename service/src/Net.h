#pragma once

#include "records/Records.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace svc {

class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

// What a server does with its connections' frames. Everything runs on the
// service's one I/O thread.
class FrameHandler {
 public:
  virtual ~FrameHandler() = default;
  virtual void onOpened(const ConnectionPtr& conn) = 0;
  virtual void onFrame(const ConnectionPtr& conn, records::DecodedFrame& frame) = 0;
  // Called once per connection, whoever closed it.
  virtual void onClosed(const ConnectionPtr& conn, const std::string& reason) = 0;
};

// Encodes one frame; null when the record cannot be encoded (logged).
Frame encodeFrame(std::uint32_t type, std::int32_t result, std::uint64_t cookie, const qncom_context_header& context,
                  const records::MsgRecord* record);

// One accepted TCP connection speaking the framed protocol. A malformed frame,
// a peer that stops reading (queue above its limit) or a read error closes it
// with a logged reason; nothing a peer sends can take the service down.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, FrameHandler& handler, std::string serverName,
             std::uint32_t maxFrameBytes, std::size_t maxQueuedBytes);

  void start();
  // Answers in the context of a request: its cookie and header go back.
  void reply(const records::DecodedFrame& request, std::uint32_t type, std::int32_t result,
             const records::MsgRecord* record);
  void send(std::uint32_t type, std::int32_t result, std::uint64_t cookie, const qncom_context_header& context,
            const records::MsgRecord* record);
  void sendFrame(const Frame& frame);
  void close(const std::string& reason);

  bool isOpen() const { return m_open; }
  std::uint64_t id() const { return m_id; }
  const std::string& peer() const { return m_peer; }
  std::string peerAddress() const;

 private:
  void readMore();
  void writeNext();

  boost::asio::ip::tcp::socket m_socket;
  FrameHandler& m_handler;
  std::string m_serverName;
  std::string m_peer;
  std::uint64_t m_id;
  records::FrameAssembler m_assembler;
  std::vector<std::uint8_t> m_readBuffer;
  std::deque<Frame> m_queue;
  std::size_t m_queuedBytes = 0;
  std::size_t m_maxQueuedBytes;
  bool m_writing = false;
  bool m_overflowed = false;
  bool m_open = true;
};

// A listening TCP socket handing every accepted socket to a function.
class Acceptor {
 public:
  using OnAccept = std::function<void(boost::asio::ip::tcp::socket)>;
  Acceptor(boost::asio::io_context& io, const std::string& bind, std::uint16_t port, std::string name,
           OnAccept onAccept);
  std::uint16_t port() const;
  void stop();

 private:
  void acceptNext();

  boost::asio::ip::tcp::acceptor m_acceptor;
  std::string m_name;
  OnAccept m_onAccept;
};

// A listening TCP socket that hands every accepted connection to its handler.
class TcpServer {
 public:
  TcpServer(boost::asio::io_context& io, const std::string& bind, std::uint16_t port, FrameHandler& handler,
            const std::string& name, std::uint32_t maxFrameBytes, std::size_t maxQueuedBytes);
  std::uint16_t port() const { return m_acceptor.port(); }
  void stop() { m_acceptor.stop(); }

 private:
  Acceptor m_acceptor;
};

}  // namespace svc
