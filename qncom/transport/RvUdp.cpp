// The site query: one frame per datagram, sent to the site-query server and
// repeated until an answer comes; every answer from that server is handed to
// the callback.

#include <array>
#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdlib>
#include <mutex>

#include <platform/unicode.h>

#include "IoService.h"
#include "qncom/qncom.h"
#include "records/Records.h"

namespace asio = boost::asio;
using asio::ip::udp;
using qncom_detail::Log;

namespace {

// With one second between them the sends go out at about 0, 1 and 2 seconds; the timer of the
// third finds the count used up and ends the repeats.
constexpr int kSends = 3;
constexpr auto kResendAfter = std::chrono::milliseconds(1000);
// A site-query answer fits one datagram.
constexpr size_t kMaxDatagram = 65507;

std::mutex g_defaultMutex;
std::string g_defaultHost;
uint16_t g_defaultPort = 0;

// The environment is read the first time no host is set and the result is kept, so a host given to
// rvudp_set_default_server() before that leaves the variable unread.
void defaultServer(std::string& host, uint16_t& port) {
  std::lock_guard<std::mutex> lock(g_defaultMutex);
  if (g_defaultHost.empty()) {
    g_defaultHost = "127.0.0.1";
    g_defaultPort = 5540;
    if (const char* env = std::getenv("MORVIA_SITE_QUERY")) {
      std::string text(env);
      // Splits at the last colon: "localhost:6000" gives localhost and 6000, while "localhost",
      // ":6000" and "localhost:0" leave the built-in pair in place.
      const size_t colon = text.rfind(':');
      if (colon != std::string::npos && colon > 0) {
        const long p = std::strtol(text.c_str() + colon + 1, nullptr, 10);
        if (p > 0 && p < 65536) {
          g_defaultHost = text.substr(0, colon);
          g_defaultPort = uint16_t(p);
        }
      }
    }
  }
  host = g_defaultHost;
  port = g_defaultPort;
}

}  // namespace

// Outlives its rvudp: the handlers hold it by shared pointer until stop() closes the socket.
// query_bysite() encodes the request and posts start(); from then on the socket, timer, sends and
// answered are used on the I/O thread alone. A resend timer and a receive loop run side by side
// there; an answer ends the first but not the second.
struct rvudp::Query : std::enable_shared_from_this<rvudp::Query> {
  Query(rvudp* owner, rvudp_callback onAnswer, void* user)
      : io(qncom_detail::IoService::instance().context()),
        socket(io),
        timer(io),
        owner(owner),
        onAnswer(onAnswer),
        user(user) {
    defaultServer(host, port);
  }

  asio::io_context& io;
  udp::socket socket;
  asio::steady_timer timer;
  udp::endpoint server;
  udp::endpoint sender;
  std::string host;
  uint16_t port = 0;
  std::vector<uint8_t> request;
  // Filled by each receive, which says how much of it to read: left unset,
  // its 64 KB are not written twice on the way to the first window.
  std::array<uint8_t, kMaxDatagram> buffer;
  int sends = 0;
  bool answered = false;
  bool started = false;

  std::recursive_mutex callbackMutex;
  std::atomic<bool> closed{false};
  rvudp* const owner;
  const rvudp_callback onAnswer;
  void* const user;

  void start() {
    boost::system::error_code ec;
    udp::resolver resolver(io);
    auto results = resolver.resolve(udp::v4(), host, std::to_string(port), ec);
    // Without an IPv4 address for the host the query ends here with a log line: query_bysite() has
    // already returned 0, and the callback is not called.
    if (ec || results.empty()) {
      Log(qncom_detail::kWarn, "rvudp: cannot resolve " + host + ": " + ec.message());
      return;
    }
    server = *results.begin();
    socket.open(udp::v4(), ec);
    if (ec) {
      Log(qncom_detail::kWarn, "rvudp: cannot open a socket: " + ec.message());
      return;
    }
    receive();
    sendQuery();
  }

  void sendQuery() {
    if (closed || answered || sends >= kSends) return;
    ++sends;
    boost::system::error_code ec;
    socket.send_to(asio::buffer(request), server, 0, ec);
    if (ec) Log(qncom_detail::kWarn, "rvudp: sending the query failed: " + ec.message());
    timer.expires_after(kResendAfter);
    auto self = shared_from_this();
    timer.async_wait([self](const boost::system::error_code& ec) {
      // A cancelled timer arrives with an error and sends nothing; had it already expired, the
      // answered test in sendQuery() stops it.
      if (!ec) self->sendQuery();
    });
  }

  void receive() {
    auto self = shared_from_this();
    socket.async_receive_from(asio::buffer(buffer), sender,
                              [self](const boost::system::error_code& ec, size_t n) { self->onDatagram(ec, n); });
  }

  void onDatagram(const boost::system::error_code& ec, size_t n) {
    if (ec == asio::error::operation_aborted || !socket.is_open()) return;
    if (!ec) {
      if (sender != server) {
        Log(qncom_detail::kWarn,
            "rvudp: dropped a datagram from " + sender.address().to_string() + ", not the queried server");
      } else {
        records::DecodedFrame frame;
        auto status = records::DecodeFrame(buffer.data(), n, frame);
        if (!status.ok()) {
          Log(qncom_detail::kError, std::string("rvudp: malformed answer (") + records::WireErrorName(status.code) +
                                        ": " + status.message + ")");
        } else {
          // Set only for a frame that decodes, so a malformed answer leaves the resends running.
          // Receiving goes on, and answers to repeated queries each reach the callback.
          answered = true;
          timer.cancel();
          deliver(frame);
        }
      }
    }
    if (!closed) receive();
  }

  void deliver(records::DecodedFrame& frame) {
    std::lock_guard<std::recursive_mutex> lock(callbackMutex);
    if (closed || !onAnswer) return;
    const udp::endpoint from = sender;
    try {
      // The record stays owned by frame and the address is a local copy, so the callback may use
      // either pointer only until it returns.
      onAnswer(owner, user, frame.head.type, frame.record.get(), from.data());
    } catch (...) {
      Log(qncom_detail::kError, "rvudp: answer callback threw");
    }
  }

  void stop() {
    boost::system::error_code ignored;
    timer.cancel();
    socket.close(ignored);
  }
};

rvudp::rvudp(rvudp_callback onAnswer, void* user) : query_(std::make_shared<Query>(this, onAnswer, user)) {}

rvudp::~rvudp() {
  {
    // Waits for a callback running on the I/O thread; a destructor called from inside the callback
    // passes, as the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(query_->callbackMutex);
    query_->closed = true;
  }
  asio::post(query_->io, [q = query_] { q->stop(); });
}

void rvudp::set_server(const char* host, uint16_t port) {
  if (!host || !*host || port == 0 || query_->started) return;
  query_->host = host;
  query_->port = port;
}

int rvudp::query_bysite(const wchar_t* text1, const wchar_t* text2) {
  if (query_->started) return -2;
  MSG_SERVICE_REQ req;
  req.query1 = platform::ToU16(text1 ? text1 : L"");
  req.query2 = platform::ToU16(text2 ? text2 : L"");
  records::FrameHead head;
  head.type = E_MSG_SERVICE_REQ;
  head.context = qncom_context_header::Client();
  // The limit of 65507 is 65535 less 20 bytes of IPv4 header and 8 of UDP header. A failed
  // encoding leaves started false, so the object can be tried again.
  auto status = records::EncodeFrame(head, &req, query_->request, kMaxDatagram);
  if (!status.ok()) {
    Log(qncom_detail::kError, "rvudp: cannot encode the query: " + status.message);
    return -3;
  }
  query_->started = true;
  asio::post(query_->io, [q = query_] { q->start(); });
  return 0;
}

void rvudp_set_default_server(const char* host, uint16_t port) {
  if (!host || !*host || port == 0) return;
  std::lock_guard<std::mutex> lock(g_defaultMutex);
  // Objects made earlier keep the server they copied when constructed.
  g_defaultHost = host;
  g_defaultPort = port;
}
