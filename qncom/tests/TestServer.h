#pragma once
// A tiny peer for transport tests: a TCP listener on 127.0.0.1 and a UDP
// socket, driven synchronously from the test thread.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "records/Records.h"

namespace qncom_test {

namespace asio = boost::asio;

class TcpPeer {
 public:
  TcpPeer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {}
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  void accept() { socket_ = std::make_unique<asio::ip::tcp::socket>(acceptor_.accept()); }

  // Errors are ignored: the client may already have gone.
  void sendRaw(const std::vector<uint8_t>& bytes) {
    boost::system::error_code ignored;
    asio::write(*socket_, asio::buffer(bytes), ignored);
  }

  void send(const records::FrameHead& head, const records::MsgRecord* record) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(records::EncodeFrame(head, record, bytes).ok());
    sendRaw(bytes);
  }

  // Reads the next whole frame from the client.
  records::DecodedFrame receive() {
    records::DecodedFrame frame;
    records::WireStatus status;
    uint8_t buf[4096];
    while (assembler_.next(frame, status) == records::FrameAssembler::Next::NeedMore) {
      const size_t n = socket_->read_some(asio::buffer(buf));
      assembler_.append(buf, n);
    }
    EXPECT_TRUE(status.ok()) << status.message;
    return frame;
  }

  void close() { socket_.reset(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::unique_ptr<asio::ip::tcp::socket> socket_;
  records::FrameAssembler assembler_;
};

// What the transport's callbacks reported, in order, for the test thread to
// wait on.
struct Report {
  uint32_t kind;  // 'e' event, 'm' message
  uint32_t code;  // event code or message type
  uint32_t arg = 0;
  int result = 0;
  void* cookie = nullptr;
  qncom_context_header header;
  std::unique_ptr<records::MsgRecord> record;
};

class Reports {
 public:
  void push(Report r) {
    std::lock_guard<std::mutex> lock(m_);
    q_.push_back(std::move(r));
    cv_.notify_all();
  }
  // The next report; fails the test when none comes within a generous time.
  Report next() {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return !q_.empty(); })) {
      ADD_FAILURE() << "no report came";
      return Report{0, 0};
    }
    Report r = std::move(q_.front());
    q_.pop_front();
    return r;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(m_);
    return q_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Report> q_;
};

}  // namespace qncom_test
