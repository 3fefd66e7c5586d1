/*
 * Listens on a loopback port the system picks and answers GET requests with canned text. The
 * constructor binds and starts the accept thread, which gives each connection its own thread
 * running Serve. Those threads share the route map, guarded by the mutex, and the atomic stop flag
 * and request counter. Every wait polls for at most 20 ms, so a stop is noticed quickly.
 */
#include "TinyHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

TinyHttpServer::TinyHttpServer() {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back the real one for Url.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_listen, 16) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("bind/listen");
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread(&TinyHttpServer::AcceptLoop, this);
}

TinyHttpServer::~TinyHttpServer() {
  m_stop = true;
  // The acceptor is joined first because it alone appends to m_connections; after that the list
  // can be walked without a lock.
  m_acceptor.join();
  for (std::thread& t : m_connections) t.join();
  close(m_listen);
}

void TinyHttpServer::Add(const std::string& path, Route route) {
  std::lock_guard lock(m_mutex);
  m_routes[path] = std::move(route);
}

std::string TinyHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string TinyHttpServer::Answer(int status, const std::string& reason, const std::string& body,
                                   const std::string& extraHeaders) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void TinyHttpServer::AcceptLoop() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    m_connections.emplace_back(&TinyHttpServer::Serve, this, fd);
  }
}

void TinyHttpServer::Serve(int fd) {
  std::string request;
  char chunk[1024];
  while (!m_stop && request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    if (n <= 0) break;
    request.append(chunk, size_t(n));
  }
  ++m_requests;
  // "GET /path HTTP/1.1"
  const size_t start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  // The route is copied so that the lock is not held while sending or hanging.
  Route route;
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_routes.find(path);
    route = it != m_routes.end() ? it->second : Route{Answer(404, "Not Found", "no such route")};
  }
  if (route.hang) {
    while (!m_stop) poll(nullptr, 0, 20);
  } else {
    size_t sent = 0;
    // send may take only part of the text, so the loop goes on from the first unsent byte.
    while (sent < route.raw.size()) {
      const ssize_t n = send(fd, route.raw.data() + sent, route.raw.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
  }
  close(fd);
}
