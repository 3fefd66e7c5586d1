#pragma once
// One GET to the service's web port over 127.0.0.1: the whole answer (status
// line, head and body) as the service sent it before closing.

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio.hpp>

namespace service_test {

// The request's method and body: "GET" without one, "POST" with its length;
// sent from the loopback address `from`.
inline std::string httpAsk(std::uint16_t port, const std::string& method, const std::string& target,
                           const std::string& body = {}, const char* from = "127.0.0.1") {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.open(asio::ip::tcp::v4());
  socket.bind({asio::ip::make_address(from), 0});
  socket.connect({asio::ip::make_address("127.0.0.1"), port});
  std::string request = method + " " + target + " HTTP/1.1\r\n";
  if (method != "GET") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  asio::write(socket, asio::buffer(request + "\r\n" + body));
  std::string response;
  std::array<char, 4096> buf{};
  boost::system::error_code ec;
  while (!ec) response.append(buf.data(), socket.read_some(asio::buffer(buf), ec));
  return response;
}

inline std::string httpGet(std::uint16_t port, const std::string& target) { return httpAsk(port, "GET", target); }

// A GET's status line and body.
inline std::pair<std::string, std::string> httpStatusAndBody(std::uint16_t port, const std::string& target) {
  const std::string response = httpGet(port, target);
  const auto head = response.find("\r\n\r\n");
  return {response.substr(0, response.find("\r\n")),
          head == std::string::npos ? std::string() : response.substr(head + 4)};
}

}  // namespace service_test
