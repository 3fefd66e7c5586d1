#include "HttpServer.h"
#include "IpLocationPage.h"

#include "Log.h"
#include "Text.h"

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace svc {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::uintmax_t kMaxFile = 16 * 1024 * 1024;

std::string contentType(const std::filesystem::path& file, std::istream& data) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".aspx", "text/html; charset=utf-8"},  // the hall's index page keeps its historical name
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".xml", "text/xml; charset=utf-8"},
  };
  const auto it = types.find(file.extension().string());
  if (it != types.end()) return it->second;
  // A file stored without a name extension (a room's uploaded picture) is
  // typed by its first bytes, so that a page shows it instead of offering a
  // download.
  char head[8] = {};
  data.read(head, sizeof head);
  const std::string start(head, static_cast<std::size_t>(data.gcount()));
  data.clear();
  data.seekg(0);
  if (start.rfind("\x89PNG", 0) == 0) return "image/png";
  if (start.rfind("\xFF\xD8\xFF", 0) == 0) return "image/jpeg";
  if (start.rfind("GIF8", 0) == 0) return "image/gif";
  return "application/octet-stream";
}

std::string statusPage(int code, const std::string& reason, const std::string& text) {
  const std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::to_string(code) + " " +
                           reason + "</title></head><body><p>" + text + "</p></body></html>";
  std::ostringstream out;
  out << "HTTP/1.1 " << code << " " << reason
      << "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " << body.size()
      << "\r\nConnection: close\r\n\r\n"
      << body;
  return out.str();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One request: read the head, answer, close.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
 public:
  HttpExchange(tcp::socket socket, ConnectionSlot slot, const std::filesystem::path& root,
               std::chrono::steady_clock::duration headTimeout,
               std::shared_ptr<const std::map<std::string, HttpServer::DynamicPage>> dynamic,
               std::shared_ptr<const std::map<std::string, HttpServer::PostEntry>> post,
               std::shared_ptr<const std::map<std::string, HttpServer::QueryPage>> query,
               std::shared_ptr<const std::map<std::string, HttpServer::Mount>> mounts,
               std::shared_ptr<const std::map<std::string, HttpServer::Guard>> guards,
               std::shared_ptr<RateLimitedLogs> log, std::shared_ptr<std::size_t> pendingBodies,
               std::size_t maxPendingBodies, AddressPrefixes prefixes)
      : m_socket(std::move(socket)),
        m_dynamic(std::move(dynamic)),
        m_post(std::move(post)),
        m_query(std::move(query)),
        m_mounts(std::move(mounts)),
        m_guards(std::move(guards)),
        m_log(std::move(log)),
        m_slot(std::move(slot)),
        m_headTimer(m_socket.get_executor()),
        m_timeout(headTimeout),
        m_root(root),
        m_buffer(kMaxHead),
        m_pendingBodies(std::move(pendingBodies)),
        m_maxPendingBodies(maxPendingBodies),
        m_prefixes(prefixes) {
    m_headTimer.expires_after(headTimeout);
  }
  ~HttpExchange() { *m_pendingBodies -= m_bodyCounted; }

  void start() {
    auto self = shared_from_this();
    // Dropped to make room while the head has not come: the read ends.
    m_slot.onDropped([weak = weak_from_this()] {
      const auto exchange = weak.lock();
      if (!exchange) return;
      exchange->m_log->write("dropped", LogLevel::Info,
                             "http: request head not come while the connections are nearly all taken; dropped");
      exchange->m_headTimer.cancel();
      boost::system::error_code ignored;
      exchange->m_socket.close(ignored);
    });
    m_headTimer.async_wait([self](const boost::system::error_code& ec) {
      if (ec) return;
      self->m_log->write("head time-out", LogLevel::Info,
                         "http: request head not finished in time; connection dropped");
      boost::system::error_code ignored;
      self->m_socket.close(ignored);
    });
    asio::async_read_until(m_socket, m_buffer, "\r\n\r\n",
                           [self](const boost::system::error_code& ec, std::size_t) { self->onHead(ec); });
  }

 private:
  void onHead(const boost::system::error_code& ec) {
    m_headTimer.cancel();
    m_slot.handshaken();
    if (ec == asio::error::not_found)
      return finish(statusPage(431, "Request Header Fields Too Large", "请求头过长"), "431", "request head too large");
    if (ec) return;
    std::istream in(&m_buffer);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream parts(line);
    std::string method, target, version;
    parts >> method >> target >> version;
    if (method.empty() || target.empty() || version.rfind("HTTP/1.", 0) != 0)
      return finish(statusPage(400, "Bad Request", "请求无效"), "400", "malformed request line");
    // Every check and lookup below sees the one normal form of the path:
    // "//roomweb/", "/./roomweb/" and "/%72oomweb/" are "/roomweb/".
    const auto normal = HttpServer::normaliseTarget(target);
    if (!normal) return finish(statusPage(400, "Bad Request", "请求无效"), "400", "malformed path " + clip(target));
    const std::string& path = normal->path;
    target = normal->text();
    if (method == "POST") return onPost(in, target);
    if (method != "GET" && method != "HEAD")
      return finish(statusPage(405, "Method Not Allowed", "不支持的请求"), "405", clip(method) + " " + clip(target));
    if (auto page = ipLocationResponse(target)) return finish(*page, {}, {});
    // "/roomweb" names the guarded folder as well as "/roomweb/" does.
    for (const auto& [prefix, guard] : *m_guards)
      if ((path + '/').rfind(prefix, 0) == 0 && !guard(target))
        return finish(statusPage(403, "Forbidden", "请先登录"), "403", "no session for " + clip(path));
    if (const auto page = m_dynamic->find(path); page != m_dynamic->end()) {
      const std::string body = page->second();
      std::ostringstream out;
      out << "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " << body.size()
          << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
      if (method == "GET") out << body;
      return finish(out.str(), {}, {});
    }
    if (const auto page = m_query->find(path); page != m_query->end()) {
      const std::string body = page->second(target);
      std::ostringstream out;
      out << "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " << body.size()
          << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
      if (method == "GET") out << body;
      return finish(out.str(), {}, {});
    }
    std::optional<std::filesystem::path> file;
    bool mounted = false;
    std::chrono::milliseconds pace{0};
    for (const auto& [prefix, mount] : *m_mounts)
      if (path.rfind(prefix, 0) == 0) {
        file = HttpServer::resolvePath(mount.folder, path.substr(prefix.size() - 1));
        mounted = true;
        pace = mount.pace;
        // No such file there (or none it may serve): the mount's own
        // fallback, a fixed file that nothing in the request names.
        if (!file && !mount.fallback.empty()) file = mount.fallback;
      }
    if (!mounted) file = HttpServer::resolvePath(m_root, path);
    if (!file) return finish(statusPage(404, "Not Found", "页面不存在"), "404", "no page " + clip(target));
    std::error_code fsError;
    const auto size = std::filesystem::file_size(*file, fsError);
    std::ifstream data(*file, std::ios::binary);
    if (fsError || !data || size > kMaxFile)
      return finish(statusPage(404, "Not Found", "页面不存在"), "404", "no page " + clip(target));
    // "Range: bytes=N-": the rest of the file from N (a cut download goes on).
    std::uintmax_t from = 0;
    std::string rangeLine;
    for (std::string header; std::getline(in, header) && header != "\r";)
      if (header.rfind("Range: bytes=", 0) == 0 || header.rfind("range: bytes=", 0) == 0) rangeLine = header.substr(13);
    // Only an open range is served; any other form gets the whole file.
    if (!rangeLine.empty() && rangeLine.back() == '\r') rangeLine.pop_back();
    const auto dash = rangeLine.find('-');
    const bool ranged = dash != std::string::npos && dash > 0 && dash + 1 == rangeLine.size() &&
                        rangeLine.find_first_not_of("0123456789") == dash;
    if (ranged) {
      from = std::strtoull(rangeLine.c_str(), nullptr, 10);
      if (from >= size)
        return finish("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                      {}, {});
    }
    std::ostringstream out;
    if (ranged)
      out << "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " << from << "-" << size - 1 << "/" << size
          << "\r\n";
    else
      out << "HTTP/1.1 200 OK\r\n";
    out << "Content-Type: " << contentType(*file, data) << "\r\nContent-Length: " << size - from
        << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    const std::size_t headLength = out.str().size();
    if (method == "GET") {
      data.seekg(static_cast<std::streamoff>(from));
      out << data.rdbuf();
    }
    if (method == "GET" && pace.count() > 0 && size > from) return finishPaced(out.str(), headLength, pace);
    finish(out.str(), {}, {});
  }

  // The head at once, then the body in parts, one after each equal share of
  // `pace`; a client that goes away ends it.
  void finishPaced(std::string response, std::size_t headLength, std::chrono::milliseconds pace) {
    m_response = std::move(response);
    const std::size_t body = m_response.size() - headLength;
    const std::size_t parts = std::min<std::size_t>(kPacedParts, body);
    m_partSize = (body + parts - 1) / parts;
    m_partWait = pace / static_cast<int>(parts);
    writePart(0, headLength);
  }

  void writePart(std::size_t from, std::size_t length) {
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_response.data() + from, length),
                      [self, end = from + length](const boost::system::error_code& ec, std::size_t) {
                        if (ec || end >= self->m_response.size()) {
                          boost::system::error_code ignored;
                          self->m_socket.shutdown(tcp::socket::shutdown_both, ignored);
                          self->m_socket.close(ignored);
                          return;
                        }
                        self->m_headTimer.expires_after(self->m_partWait);
                        self->m_headTimer.async_wait([self, end](const boost::system::error_code& waited) {
                          if (waited) return;
                          self->writePart(end, std::min(self->m_partSize, self->m_response.size() - end));
                        });
                      });
  }

  // A POST: the body (one Content-Length, within the page's limit) is read
  // as it comes, its bytes counted against the bound on bodies being
  // received at once, then handed to the page set for the path. Nothing is
  // set aside for what the head only announces.
  void onPost(std::istream& head, const std::string& target) {
    const auto page = m_post->find(target.substr(0, target.find('?')));
    if (page == m_post->end())
      return finish(statusPage(405, "Method Not Allowed", "不支持的请求"), "405", "POST " + clip(target));
    long long length = -1;
    int lengths = 0;
    for (std::string line; std::getline(head, line) && line != "\r" && !line.empty();) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name != "content-length") continue;
      ++lengths;
      try {
        std::size_t used = 0;
        std::string value = line.substr(colon + 1);
        length = std::stoll(value, &used);
        if (value.find_first_not_of(" \t\r", used) != std::string::npos) length = -1;
      } catch (const std::exception&) {
        length = -1;
      }
    }
    // Two lengths could be read two ways by whatever stands in between.
    if (lengths > 1)
      return finish(statusPage(400, "Bad Request", "请求无效"), "400", "POST with more than one Content-Length");
    if (length < 0) return finish(statusPage(411, "Length Required", "请求无效"), "411", "POST without a length");
    const HttpServer::PostLimits& limits = page->second.limits;
    if (static_cast<unsigned long long>(length) > std::min(limits.maxBody, HttpServer::kMaxPostBody))
      return finish(statusPage(413, "Payload Too Large", "请求过大"), "413", "POST body too large");
    if (limits.admit) {
      boost::system::error_code ec;
      const auto remote = m_socket.remote_endpoint(ec);
      if (ec) return;
      if (!limits.admit(addressGroup(remote.address().to_string(), m_prefixes)))
        return finish(statusPage(429, "Too Many Requests", "请求过于频繁，请稍后再试"), "429",
                      "POST " + clip(target) + " from " + remote.address().to_string() + " past its rate");
    }
    m_length = static_cast<std::size_t>(length);
    // What came with the head already.
    std::string first(std::istreambuf_iterator<char>(head), {});
    if (first.size() > m_length) first.resize(m_length);
    if (!takeBody(first.data(), first.size())) return;
    auto self = shared_from_this();
    // The body, like the head, must come whole within the time-out.
    m_headTimer.expires_after(m_timeout);
    m_headTimer.async_wait([self](const boost::system::error_code& ec) {
      if (ec) return;
      boost::system::error_code ignored;
      self->m_socket.close(ignored);
    });
    readBody(page, target);
  }

  // Keeps bytes of the body when the bound on bodies in all allows; else
  // answers 503 (false).
  bool takeBody(const char* data, std::size_t size) {
    if (*m_pendingBodies + size > m_maxPendingBodies) {
      finish(statusPage(503, "Service Unavailable", "服务器忙，请稍后再试"), "503",
             "POST bodies past http_pending_body_bytes; one dropped");
      return false;
    }
    *m_pendingBodies += size;
    m_bodyCounted += size;
    m_body.append(data, size);
    return true;
  }

  void readBody(std::map<std::string, HttpServer::PostEntry>::const_iterator page, const std::string& target) {
    if (m_body.size() >= m_length) {
      m_headTimer.cancel();
      const std::string body = page->second.page(target, m_body);
      std::ostringstream out;
      out << "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " << body.size()
          << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"
          << body;
      return finish(out.str(), {}, {});
    }
    auto self = shared_from_this();
    const std::size_t chunk = std::min<std::size_t>(m_length - m_body.size(), m_chunk.size());
    m_socket.async_read_some(asio::buffer(m_chunk.data(), chunk),
                             [self, page, target](const boost::system::error_code& ec, std::size_t n) {
                               if (ec) {
                                 self->m_headTimer.cancel();
                                 return;
                               }
                               if (!self->takeBody(self->m_chunk.data(), n)) {
                                 self->m_headTimer.cancel();
                                 return;
                               }
                               self->readBody(page, target);
                             });
  }

  // kind: the kind of problem for the rate-limited log ("404", ...), with
  // its text; both empty for a page served.
  void finish(std::string response, const std::string& kind, const std::string& problem) {
    if (!problem.empty()) m_log->write(kind, LogLevel::Info, "http: ", problem);
    m_response = std::move(response);
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_response), [self](const boost::system::error_code&, std::size_t) {
      boost::system::error_code ignored;
      self->m_socket.shutdown(tcp::socket::shutdown_both, ignored);
      self->m_socket.close(ignored);
    });
  }

  tcp::socket m_socket;
  std::shared_ptr<const std::map<std::string, HttpServer::DynamicPage>> m_dynamic;
  std::shared_ptr<const std::map<std::string, HttpServer::PostEntry>> m_post;
  std::shared_ptr<const std::map<std::string, HttpServer::QueryPage>> m_query;
  std::shared_ptr<const std::map<std::string, HttpServer::Mount>> m_mounts;
  std::shared_ptr<const std::map<std::string, HttpServer::Guard>> m_guards;
  std::shared_ptr<RateLimitedLogs> m_log;  // shared by the server's exchanges
  ConnectionSlot m_slot;                   // given back when the exchange ends
  asio::steady_timer m_headTimer;
  const std::chrono::steady_clock::duration m_timeout;
  const std::filesystem::path m_root;
  asio::streambuf m_buffer;
  std::string m_response;
  std::string m_body;
  // A paced file: the size of its parts and the wait before each.
  static constexpr std::size_t kPacedParts = 40;
  std::size_t m_partSize = 0;
  std::chrono::steady_clock::duration m_partWait{};
  std::size_t m_length = 0;  // the body's announced length
  std::array<char, 16 * 1024> m_chunk{};
  std::shared_ptr<std::size_t> m_pendingBodies;  // shared by the server's exchanges
  std::size_t m_maxPendingBodies;
  std::size_t m_bodyCounted = 0;  // this exchange's part of it
  AddressPrefixes m_prefixes;
};

}  // namespace

HttpServer::HttpServer(asio::io_context& io, const std::string& bind, std::uint16_t port, std::filesystem::path root,
                       const ConnectionPolicy& policy)
    : m_root(std::filesystem::weakly_canonical(root)),
      m_acceptor(io, bind, port, "http", policy.limits,
                 [this, timeout = policy.frameTimeout, log = std::make_shared<RateLimitedLogs>(kRepeatedLineInterval),
                  maxPending = policy.maxPendingBodyBytes,
                  prefixes = policy.prefixes](tcp::socket socket, ConnectionSlot slot) {
                   std::make_shared<HttpExchange>(std::move(socket), std::move(slot), m_root, timeout, m_dynamic,
                                                  m_post, m_query, m_mounts, m_guards, log, m_pendingBodies, maxPending,
                                                  prefixes)
                       ->start();
                 }) {}

void HttpServer::setMount(const std::string& prefix, const std::filesystem::path& folder,
                          const std::filesystem::path& fallback, std::chrono::milliseconds pace) {
  std::error_code ec;
  (*m_mounts)[prefix] = Mount{std::filesystem::weakly_canonical(folder, ec), fallback, pace};
}

std::uint16_t HttpServer::port() const { return m_acceptor.port(); }

void HttpServer::stop() { m_acceptor.stop(); }

std::optional<HttpServer::Target> HttpServer::normaliseTarget(const std::string& target) {
  if (target.empty() || target[0] != '/') return std::nullopt;
  const std::size_t queryStart = target.find_first_of("?#");
  const std::string rawPath = target.substr(0, queryStart);
  Target normal;
  // A fragment is never sent by a browser; whatever follows '#' is dropped.
  if (queryStart != std::string::npos && target[queryStart] == '?')
    normal.query = target.substr(queryStart, target.find('#', queryStart) - queryStart);
  std::string decoded;
  for (std::size_t i = 0; i < rawPath.size(); ++i) {
    if (rawPath[i] != '%') {
      decoded.push_back(rawPath[i]);
      continue;
    }
    const int high = i + 2 < rawPath.size() ? hexValue(rawPath[i + 1]) : -1;
    const int low = high >= 0 ? hexValue(rawPath[i + 2]) : -1;
    if (low < 0) return std::nullopt;
    const char ch = static_cast<char>(high * 16 + low);
    if (ch == '/') return std::nullopt;
    decoded.push_back(ch);
    i += 2;
  }
  if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) return std::nullopt;
  std::vector<std::string> segments;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = decoded.find('/', start);
    const std::string segment = decoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A path that named a folder ("/roomweb/", "/games/.") keeps saying so.
  const bool folder = decoded.back() == '/' || decoded.ends_with("/.") || decoded.ends_with("/..");
  normal.path = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    normal.path += segments[i];
    if (i + 1 < segments.size() || folder) normal.path += '/';
  }
  return normal;
}

std::optional<std::filesystem::path> HttpServer::resolve(const std::filesystem::path& root, const std::string& target) {
  const auto normal = normaliseTarget(target);
  if (!normal) return std::nullopt;
  return resolvePath(root, normal->path);
}

std::optional<std::filesystem::path> HttpServer::resolvePath(const std::filesystem::path& root,
                                                             const std::string& normalisedPath) {
  std::filesystem::path relative;
  std::istringstream segments(normalisedPath);
  for (std::string segment; std::getline(segments, segment, '/');) {
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    relative /= segment;
  }
  std::filesystem::path file = root / relative;
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) file /= "index.html";
  // Symbolic links must not lead out of the folder either.
  const std::filesystem::path real = std::filesystem::weakly_canonical(file, ec);
  if (ec) return std::nullopt;
  const auto [rootEnd, realIt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (rootEnd != root.end() || !std::filesystem::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

}  // namespace svc
