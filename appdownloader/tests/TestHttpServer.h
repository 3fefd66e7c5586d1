// A small HTTP server on 127.0.0.1 for the downloader's tests: one resource
// per path, with Range support and switches for the faults a download meets
// (a connection cut after some bytes, no Content-Length, a status, a server
// that ignores the range, a body that trickles in a byte at a time). One
// thread, one request at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TestResource {
  std::string body;
  int status = 200;
  bool sendLength = true;
  bool honourRange = true;
  long cutAfter = -1;  // bytes of the body sent before the connection is cut (-1: all)
  int cutTimes = 0;    // how many requests are cut that way
  int trickleMs = 0;   // > 0: the body goes a byte at a time, this far apart
};

class TestHttpServer {
 public:
  TestHttpServer() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_listen, 16);
    socklen_t len = sizeof addr;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~TestHttpServer() {
    m_stop = true;
    shutdown(m_listen, SHUT_RDWR);
    close(m_listen);
    m_thread.join();
  }
  void Set(const std::string& path, TestResource resource) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_resources[path] = std::move(resource);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  // The Range headers received, in order ("" for none).
  std::vector<std::string> Ranges() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ranges;
  }

 private:
  void Serve() {
    while (!m_stop) {
      const int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) continue;
      Answer(fd);
      close(fd);
    }
  }
  void Answer(int fd) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) head += c;
    const auto sp = head.find(' ');
    const std::string target = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    const std::string path = target.substr(0, target.find('?'));
    std::string range;
    if (const auto at = head.find("Range: bytes="); at != std::string::npos)
      range = head.substr(at + 13, head.find("\r\n", at) - at - 13);
    TestResource r;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_ranges.push_back(range);
      auto it = m_resources.find(path);
      if (it == m_resources.end()) {
        Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        return;
      }
      r = it->second;
      if (it->second.cutTimes > 0) --it->second.cutTimes;
    }
    int status = r.status;
    std::string body = r.body;
    std::string extra;
    if (!range.empty() && r.honourRange && status == 200) {
      const long from = std::stol(range.substr(0, range.find('-')));
      if (from >= static_cast<long>(body.size())) {
        Send(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
      }
      extra = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
              std::to_string(body.size()) + "\r\n";
      body = body.substr(static_cast<std::size_t>(from));
      status = 206;
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extra;
    if (r.sendLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (r.cutTimes > 0 && r.cutAfter >= 0) {
      Send(fd, out + body.substr(0, static_cast<std::size_t>(r.cutAfter)));
      return;  // closed with the rest missing
    }
    if (r.trickleMs > 0) {
      if (!Send(fd, out)) return;
      for (std::size_t i = 0; i < body.size() && !m_stop; ++i) {
        if (!Send(fd, body.substr(i, 1))) return;  // the client gave up
        std::this_thread::sleep_for(std::chrono::milliseconds(r.trickleMs));
      }
      return;
    }
    Send(fd, out + body);
  }
  static bool Send(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::map<std::string, TestResource> m_resources;
  std::vector<std::string> m_ranges;
  std::thread m_thread;
};
