#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the fetch tests: each route sends
// a fixed raw answer (status line, headers, body) and closes, or never
// answers at all.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TinyHttpServer {
 public:
  struct Route {
    std::string raw;    // sent as it stands, then the connection closes
    bool hang = false;  // read the request, then send nothing until stopped
  };

  TinyHttpServer();
  ~TinyHttpServer();

  void Add(const std::string& path, Route route);
  unsigned short Port() const { return m_port; }
  std::string Url(const std::string& path) const;
  int Requests() const { return m_requests; }

  // A complete answer with Content-Length set from the body.
  static std::string Answer(int status, const std::string& reason, const std::string& body,
                            const std::string& extraHeaders = {});

 private:
  void AcceptLoop();
  void Serve(int fd);

  int m_listen = -1;
  unsigned short m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::map<std::string, Route> m_routes;
  std::vector<std::thread> m_connections;
  std::thread m_acceptor;
};
