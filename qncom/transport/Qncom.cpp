// The TCP transport: one connection per qncom object, framed as the wire
// encoding says, all socket work on the library's I/O thread.

#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <mutex>

#include "IoService.h"
#include "qncom/qncom.h"
#include "records/Records.h"

namespace asio = boost::asio;
using asio::ip::tcp;
using qncom_detail::Log;

namespace {
// Bytes that may wait to be written before send refuses more.
constexpr size_t kMaxBacklog = 64u * 1024 * 1024;
}  // namespace

// Holds what a connection needs beyond the life of the qncom object: the pending handlers keep it
// by shared pointer, so close() can delete the qncom at once. connect() posts start(), which
// resolves and dials; onConnected() reports the connection and begins the reads, and each onRead()
// delivers the complete frames before asking for more. send() encodes on the caller's thread and
// queues under writeMutex, and onWritten() moves the queue along. Failures and close() all end in
// finish(), on the I/O thread.
struct qncom::Link : std::enable_shared_from_this<qncom::Link> {
  enum State { kIdle, kDialing, kConnected, kDone };

  Link(qncom* owner, qncom_message_callback onMessage, qncom_event_callback onEvent, void* user)
      : io(qncom_detail::IoService::instance().context()),
        socket(io),
        resolver(io),
        owner(owner),
        onMessage(onMessage),
        onEvent(onEvent),
        user(user) {}

  asio::io_context& io;
  tcp::socket socket;
  tcp::resolver resolver;
  std::string peer;  // "host:port" for log lines

  // Callbacks run under this lock; close() takes it so that none runs
  // after it returns. Recursive, so a callback may call close().
  std::recursive_mutex callbackMutex;
  bool closed = false;
  qncom* const owner;
  const qncom_message_callback onMessage;
  const qncom_event_callback onEvent;
  void* const user;

  // Moves only forward through these states, though kDone can follow any of the others. Atomic
  // because connect() and send() test it on the caller's thread.
  std::atomic<int> state{kIdle};

  std::mutex writeMutex;
  std::deque<std::vector<uint8_t>> writeQueue;
  size_t backlog = 0;
  // True from the moment a write is posted until the chain of writes stops, so that two
  // async_write calls never overlap and mix their bytes.
  bool writing = false;

  records::FrameAssembler assembler;
  std::array<uint8_t, 64 * 1024> readBuffer{};

  void deliverEvent(uint32_t event, uint32_t arg1) {
    std::lock_guard<std::recursive_mutex> lock(callbackMutex);
    if (closed || !onEvent) return;
    try {
      onEvent(owner, user, event, arg1, 0);
    } catch (...) {
      Log(qncom_detail::kError, "qncom: event callback threw");
    }
  }

  void deliverMessage(int result, uint32_t type, std::unique_ptr<records::MsgRecord> record, uint64_t cookie,
                      const qncom_context_header& header) {
    std::lock_guard<std::recursive_mutex> lock(callbackMutex);
    // Frames left in the assembler after close() still come here; returning before release() lets
    // the unique_ptr free their records.
    if (closed || !onMessage) return;
    records::MsgRecord* raw = record.release();
    try {
      onMessage(owner, user, result, type, raw, reinterpret_cast<void*>(uintptr_t(cookie)), header);
    } catch (...) {
      Log(qncom_detail::kError, "qncom: message callback threw");
    }
    delete raw;  // unless the callee took it
  }

  // Ends the connection once; reports event 2 unless the user closed it.
  void finish(uint32_t reason) {
    // A failed read, a failed write and close() can each get here; the exchange lets the first
    // through, so the close event is reported at most once.
    if (state.exchange(kDone) == kDone) return;
    boost::system::error_code ignored;
    resolver.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    {
      std::lock_guard<std::mutex> lock(writeMutex);
      writeQueue.clear();
      backlog = 0;
    }
    deliverEvent(RVCOM_EVT_CLOSE, reason);
  }

  void start(std::string host, uint16_t port) {
    auto self = shared_from_this();
    resolver.async_resolve(
        host, std::to_string(port), [self](const boost::system::error_code& ec, tcp::resolver::results_type results) {
          // finish() may have run while the name was being resolved; dialing now would reopen a
          // socket it has closed.
          if (self->state != kDialing) return;
          if (ec) {
            Log(qncom_detail::kWarn, "qncom: cannot resolve " + self->peer + ": " + ec.message());
            self->finish(QNCOM_CLOSE_DIAL);
            return;
          }
          asio::async_connect(self->socket, results, [self](const boost::system::error_code& ec, const tcp::endpoint&) {
            self->onConnected(ec);
          });
        });
  }

  void onConnected(const boost::system::error_code& ec) {
    if (state != kDialing) return;
    if (ec) {
      Log(qncom_detail::kInfo, "qncom: dial " + peer + " failed: " + ec.message());
      finish(QNCOM_CLOSE_DIAL);
      return;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    int expected = kDialing;
    if (!state.compare_exchange_strong(expected, kConnected)) return;
    deliverEvent(RVCOM_EVT_CONNECT, 0);
    // The first message of every established connection: type 0, no record.
    deliverMessage(0, E_MSG_NONE_REQ, nullptr, 0, qncom_context_header::Client());
    // Reading starts after both callbacks, so no frame of the peer can come before the connect
    // event and the first message.
    read();
    // Locked only after the callbacks: one of them may call send(), which takes this non-recursive
    // mutex on the same thread. Such a send sets writing itself, and its posted handler starts the
    // write.
    std::lock_guard<std::mutex> lock(writeMutex);
    if (!writeQueue.empty() && !writing) {
      writing = true;
      writeFront();
    }
  }

  void read() {
    if (state != kConnected) return;
    auto self = shared_from_this();
    socket.async_read_some(asio::buffer(readBuffer),
                           [self](const boost::system::error_code& ec, size_t n) { self->onRead(ec, n); });
  }

  void onRead(const boost::system::error_code& ec, size_t n) {
    // When finish() closes the socket, the pending read completes with an error; this test keeps
    // that from being logged as a failure.
    if (state != kConnected) return;
    if (ec) {
      if (ec == asio::error::eof || ec == asio::error::connection_reset) {
        Log(qncom_detail::kInfo, "qncom: " + peer + " closed the connection");
        finish(QNCOM_CLOSE_PEER);
      } else {
        Log(qncom_detail::kWarn, "qncom: read from " + peer + " failed: " + ec.message());
        finish(QNCOM_CLOSE_IO);
      }
      return;
    }
    assembler.append(readBuffer.data(), n);
    // TCP keeps no frame boundaries: one read may bring several frames or a piece of one. The loop
    // takes out the complete frames, and a piece waits in the assembler for the next read.
    for (;;) {
      records::DecodedFrame frame;
      records::WireStatus status;
      auto next = assembler.next(frame, status);
      if (next == records::FrameAssembler::Next::NeedMore) break;
      if (next == records::FrameAssembler::Next::Error) {
        Log(qncom_detail::kError, "qncom: malformed frame from " + peer + " (" + records::WireErrorName(status.code) +
                                      ": " + status.message + "); closing the connection");
        finish(QNCOM_CLOSE_MALFORMED);
        return;
      }
      deliverMessage(frame.head.result, frame.head.type, std::move(frame.record), frame.head.cookie,
                     frame.head.context);
      if (state != kConnected) return;  // closed from within the callback
    }
    read();
  }

  // Called with writeMutex held and the queue not empty.
  void writeFront() {
    auto self = shared_from_this();
    // The buffer refers to the front frame itself, not a copy. send() may append meanwhile,
    // because push_back on a deque leaves references to its elements valid.
    asio::async_write(socket, asio::buffer(writeQueue.front()),
                      [self](const boost::system::error_code& ec, size_t) { self->onWritten(ec); });
  }

  void onWritten(const boost::system::error_code& ec) {
    if (ec) {
      if (state == kConnected) {
        Log(qncom_detail::kWarn, "qncom: write to " + peer + " failed: " + ec.message());
        finish(QNCOM_CLOSE_IO);
      }
      // Taken only after finish(), which locks writeMutex itself.
      std::lock_guard<std::mutex> lock(writeMutex);
      writing = false;
      return;
    }
    std::lock_guard<std::mutex> lock(writeMutex);
    // finish() may have emptied the queue during the write; backlog is then already 0 and must not
    // be reduced.
    if (!writeQueue.empty()) {
      backlog -= writeQueue.front().size();
      writeQueue.pop_front();
    }
    if (writeQueue.empty() || state != kConnected) {
      writing = false;
      return;
    }
    writeFront();
  }
};

namespace {
// Generations of the process's transports: 1, 2, 3... never given twice.
std::atomic<uint64_t> g_lastGeneration{0};
}  // namespace

qncom::qncom(qncom_message_callback onMessage, qncom_event_callback onEvent, void* user)
    : link_(std::make_shared<Link>(this, onMessage, onEvent, user)), generation_(++g_lastGeneration) {}

qncom::~qncom() = default;

int qncom::connect(const char* host, uint16_t port) {
  if (!host || !*host || port == 0) return QNCOM_E_ARGUMENT;
  int expected = Link::kIdle;
  // Only the first call gets past this: nothing sets kIdle again, so another dial needs a new
  // object.
  if (!link_->state.compare_exchange_strong(expected, Link::kDialing)) return QNCOM_E_STATE;
  link_->peer = std::string(host) + ":" + std::to_string(port);
  asio::post(link_->io, [link = link_, h = std::string(host), port] { link->start(h, port); });
  return QNCOM_OK;
}

int qncom::send(uint32_t type, const records::MsgRecord* record, void* cookie, const qncom_context_header* header) {
  if (link_->state != Link::kConnected) return QNCOM_E_STATE;
  records::FrameHead head;
  head.type = type;
  head.cookie = uint64_t(reinterpret_cast<uintptr_t>(cookie));
  head.context = header ? *header : qncom_context_header::Client();
  std::vector<uint8_t> frame;
  records::WireStatus status = records::EncodeFrame(head, record, frame);
  if (!status.ok()) {
    Log(qncom_detail::kError, "qncom: cannot send " + records::MsgTypeName(type) + ": " + status.message);
    return QNCOM_E_ENCODE;
  }
  std::lock_guard<std::mutex> lock(link_->writeMutex);
  // The backlog includes the frame being written. With 67,108,000 bytes waiting, a frame of 864
  // just fits the limit of 67,108,864 and one of 865 is refused.
  if (link_->backlog + frame.size() > kMaxBacklog) {
    Log(qncom_detail::kWarn, "qncom: send backlog to " + link_->peer + " is full");
    return QNCOM_E_BACKLOG;
  }
  link_->backlog += frame.size();
  link_->writeQueue.push_back(std::move(frame));
  if (!link_->writing) {
    link_->writing = true;
    asio::post(link_->io, [link = link_] {
      std::lock_guard<std::mutex> lock(link->writeMutex);
      if (link->writeQueue.empty() || link->state != Link::kConnected) {
        link->writing = false;
        return;
      }
      link->writeFront();
    });
  }
  return QNCOM_OK;
}

void qncom::close() {
  {
    std::lock_guard<std::recursive_mutex> lock(link_->callbackMutex);
    link_->closed = true;
  }
  // Posted, as the socket belongs to the I/O thread. The reason given here reaches nobody, since
  // closed already silences the event.
  asio::post(link_->io, [link = link_] { link->finish(QNCOM_CLOSE_PEER); });
  // The object must have come from new, and the caller may not touch it after this call.
  delete this;
}
