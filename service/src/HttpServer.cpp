#include "HttpServer.h"

#include "AddressLimits.h"
#include "IpLocationPage.h"

#include "Log.h"
#include "Text.h"

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/sockios.h>
#endif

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

// A page's plain-text answer.
std::string textAnswer(const std::string& body) {
  std::ostringstream out;
  out << "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " << body.size()
      << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n"
      << body;
  return out.str();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using Clock = std::chrono::steady_clock;

// Only exchanges that make progress keep what they hold. Each has an
// allowance of bytes: it shrinks by the least rate for every second the
// exchange waits on its peer (a reader that has not taken what was sent, a
// sender whose body has not all come) and grows by what the peer takes or
// sends, up to kProgressWindow of the rate, so that what a peer did earlier
// buys it no more than that window of idling. A new exchange starts with
// kFirstAllowance of it. One whose allowance is used up gives its place to
// another request that needs one.
constexpr double kProgressWindow = 8.0;  // seconds
constexpr double kFirstAllowance = 3.0;  // seconds

}  // namespace

struct HttpServer::InUse {
  // One place held: a file being sent or a POST body being received.
  struct Held {
    std::string group;         // its network
    std::string wide;          // its wide network
    std::int64_t account = 0;  // the member its session names (0: none)
    std::string session;       // that session (empty: none)
    std::size_t bytes = 0;     // of a body: what has come
    bool large = false;        // of a file: more than one piece
    // The progress its peer makes (see kProgressWindow): the allowance in
    // bytes as of `at`, what the peer had taken or sent by then, and
    // whether the exchange was waiting on the peer since.
    Clock::time_point at;
    double allowance = 0;
    std::uint64_t taken = 0;
    bool waiting = true;
    std::function<void()> measure;  // brings the progress up to now, if its exchange is still there
    std::function<void()> drop;     // ends its exchange, if it is still there
    bool slow() const { return allowance <= 0; }
  };
  std::map<std::uint64_t, Held> files;
  std::map<std::uint64_t, Held> bodies;
  std::uint64_t next = 1;
  double minRate = 4096;  // bytes a second (setMinRate)

  // The progress of `held` up to `now`: its peer has taken or sent `taken`
  // bytes in all, and the exchange waits on it from now on (`waiting`).
  void progress(Held& held, Clock::time_point now, std::uint64_t taken, bool waiting) const {
    const double most = minRate * kProgressWindow;
    if (held.waiting) held.allowance -= minRate * std::chrono::duration<double>(now - held.at).count();
    if (taken > held.taken) held.allowance = std::min(most, held.allowance + static_cast<double>(taken - held.taken));
    // A peer slow for long catches up within a window or two once it goes on.
    held.allowance = std::max(held.allowance, -most);
    held.taken = std::max(held.taken, taken);
    held.waiting = waiting;
    held.at = now;
  }
};

namespace {

using Held = HttpServer::InUse::Held;
using HeldMap = std::map<std::uint64_t, Held>;
using HeldWhere = std::function<bool(const Held&)>;

std::size_t countOf(const HeldMap& held, const HeldWhere& where) {
  return static_cast<std::size_t>(
      std::count_if(held.begin(), held.end(), [&](const auto& h) { return where(h.second); }));
}
std::size_t bytesOf(const HeldMap& held, const HeldWhere& where) {
  std::size_t bytes = 0;
  for (const auto& [id, h] : held)
    if (where(h)) bytes += h.bytes;
  return bytes;
}

// What every exchange of one server shares: its pages and their limits.
struct ExchangeSetup {
  std::filesystem::path root;
  std::chrono::steady_clock::duration headTimeout{};
  std::shared_ptr<const std::map<std::string, HttpServer::DynamicPage>> dynamic;
  std::shared_ptr<const std::map<std::string, HttpServer::PostEntry>> post;
  std::shared_ptr<const std::map<std::string, HttpServer::QueryEntry>> query;
  std::shared_ptr<const std::map<std::string, HttpServer::Mount>> mounts;
  std::shared_ptr<const std::map<std::string, HttpServer::Guard>> guards;
  std::shared_ptr<RefusalLog> log;
  std::shared_ptr<HttpServer::InUse> inUse;
  std::size_t maxBodyBytes = 0;
  std::size_t maxBodyBytesPerAddress = 0;
  std::size_t maxDownloadsPerAddress = 0;
  std::size_t maxDownloads = SIZE_MAX;  // files being sent at once, to all networks
  HttpServer::Admit postAdmit;          // the rate of POST pages without one of their own
  HttpServer::MemberOf memberOf;        // the member and session a target names
  std::chrono::steady_clock::duration writeTimeout{};
  AddressPrefixes prefixes;
  AddressPrefixes widePrefixes;
};

// Gives the place of the exchange whose peer is furthest behind the least
// rate, of those in `where` that have used up their allowance, to the one
// asking: that exchange is dropped. False when none has.
bool dropSlow(HeldMap& held, const HeldWhere& where, std::uint64_t asking);

// Of the places of every network (those in `where`), the ones that may go
// to a request of `group` at a bound in all, `weight` telling what a place
// is worth (1, its bytes): its own network's, and those of networks that
// hold more than it. So networks that keep asking cannot take from each
// other what the slow ones leave, and the places of the slow go first to
// networks that hold little.
HeldWhere fairShare(const HeldMap& held, const HeldWhere& where, const std::string& group,
                    std::function<std::size_t(const Held&)> weight) {
  // What each network holds, counted once for every state of the places
  // (they only go while one request is looked at).
  struct Amounts {
    std::size_t places = SIZE_MAX;
    std::map<std::string, std::size_t> of;
  };
  auto amounts = std::make_shared<Amounts>();
  return [&held, where, group, weight, amounts](const Held& h) {
    if (!where(h)) return false;
    if (h.group == group) return true;
    if (amounts->places != held.size()) {
      amounts->places = held.size();
      amounts->of.clear();
      for (const auto& [id, other] : held)
        if (where(other)) amounts->of[other.group] += weight(other);
    }
    const auto of = [&](const std::string& network) {
      const auto it = amounts->of.find(network);
      return it == amounts->of.end() ? std::size_t{0} : it->second;
    };
    return of(h.group) > of(group);
  };
}

// Bytes handed to the socket that its peer has not acknowledged yet: they
// have not reached the reader.
std::size_t unacknowledged(tcp::socket& socket) {
#ifdef SIOCOUTQ
  int queued = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) == 0 && queued > 0) return static_cast<std::size_t>(queued);
#else
  (void)socket;
#endif
  return 0;
}

// One request: read the head, answer, close.
class HttpExchange : public std::enable_shared_from_this<HttpExchange> {
 public:
  HttpExchange(tcp::socket socket, ConnectionSlot slot, std::shared_ptr<const ExchangeSetup> setup)
      : m_socket(std::move(socket)),
        m_setup(std::move(setup)),
        m_log(m_setup->log),
        m_slot(std::move(slot)),
        m_headTimer(m_socket.get_executor()),
        m_writeTimer(m_socket.get_executor()),
        m_timeout(m_setup->headTimeout),
        m_buffer(kMaxHead) {
    m_headTimer.expires_after(m_timeout);
    boost::system::error_code ec;
    const auto remote = m_socket.remote_endpoint(ec);
    m_peer = ec ? std::string("?") : remote.address().to_string();
    m_group = addressGroup(m_peer, m_setup->prefixes);
    m_wide = addressGroup(m_peer, m_setup->widePrefixes);
  }
  ~HttpExchange() {
    HttpServer::InUse& inUse = *m_setup->inUse;
    inUse.files.erase(m_fileHeld);
    inUse.bodies.erase(m_bodyHeld);
  }

  // Another request needs the place this one holds while it makes no
  // progress: a file's reader is cut off (nothing can be told it in the
  // middle of the file), a body's sender is answered 503.
  void dropForAnother() {
    HttpServer::InUse& inUse = *m_setup->inUse;
    boost::system::error_code ignored;
    if (m_fileHeld != 0) {
      inUse.files.erase(m_fileHeld);
      m_fileHeld = 0;
      m_log->write("http slow download", m_group, LogLevel::Info, "http: reader at ", m_peer, " took less than ",
                   static_cast<std::size_t>(inUse.minRate),
                   " bytes a second of its file; its place went to another download");
      m_writeTimer.cancel();
      m_headTimer.cancel();
      m_socket.close(ignored);
      return;
    }
    if (m_bodyHeld == 0) return;
    inUse.bodies.erase(m_bodyHeld);
    m_bodyHeld = 0;
    m_dropped = true;
    m_headTimer.cancel();
    m_socket.cancel(ignored);  // the read waiting for the rest of the body
    finish(statusPage(503, "Service Unavailable", "服务器忙，请稍后再试"), "503 slow body",
           "POST body from " + m_peer + " came slower than " + std::to_string(static_cast<std::size_t>(inUse.minRate)) +
               " bytes a second; its place went to another body");
  }

  void start() {
    auto self = shared_from_this();
    // Dropped to make room while the request has not come whole (or while
    // it is refused): the exchange ends.
    m_slot.onDropped([weak = weak_from_this()] {
      const auto exchange = weak.lock();
      if (!exchange) return;
      exchange->m_log->write("http dropped", exchange->m_group, LogLevel::Info,
                             "http: request not come whole while the connections are nearly all taken; dropped");
      exchange->m_writeTimer.cancel();
      exchange->m_headTimer.cancel();
      boost::system::error_code ignored;
      exchange->m_socket.close(ignored);
    });
    m_headTimer.async_wait([self](const boost::system::error_code& ec) {
      if (ec) return;
      self->m_log->write("http head time-out", self->m_group, LogLevel::Info,
                         "http: request head not finished in time; connection dropped");
      boost::system::error_code ignored;
      self->m_socket.close(ignored);
    });
    asio::async_read_until(m_socket, m_buffer, "\r\n\r\n",
                           [self](const boost::system::error_code& ec, std::size_t) { self->onHead(ec); });
  }

 private:
  // A new place among the held ones, naming this exchange; it waits on
  // its peer from now on, with the first allowance.
  std::uint64_t hold(HeldMap& held, bool large) {
    HttpServer::InUse& inUse = *m_setup->inUse;
    const std::uint64_t id = inUse.next++;
    Held& place = held[id];
    place.group = m_group;
    place.wide = m_wide;
    place.account = m_member.account;
    place.session = m_member.session;
    place.large = large;
    place.at = Clock::now();
    place.allowance = inUse.minRate * kFirstAllowance;
    place.measure = [weak = weak_from_this()] {
      if (const auto exchange = weak.lock()) exchange->measure();
    };
    place.drop = [weak = weak_from_this()] {
      if (const auto exchange = weak.lock()) exchange->dropForAnother();
    };
    return id;
  }
  // Brings the progress of what it holds up to now: a file's reader has
  // taken what was handed to the socket and acknowledged, and is waited on
  // while a write is under way or some of it has not reached the reader; a
  // body's sender has sent what came, and is waited on until it is whole.
  void measure() {
    HttpServer::InUse& inUse = *m_setup->inUse;
    const Clock::time_point now = Clock::now();
    if (Held* held = fileHeld()) {
      const std::size_t queued = std::min<std::uint64_t>(unacknowledged(m_socket), m_handed);
      inUse.progress(*held, now, m_handed - queued, m_writing || queued > 0);
    }
    if (Held* held = bodyHeld()) inUse.progress(*held, now, m_body.size(), true);
  }
  Held* fileHeld() {
    const auto it = m_setup->inUse->files.find(m_fileHeld);
    return it == m_setup->inUse->files.end() ? nullptr : &it->second;
  }
  Held* bodyHeld() {
    const auto it = m_setup->inUse->bodies.find(m_bodyHeld);
    return it == m_setup->inUse->bodies.end() ? nullptr : &it->second;
  }

  void onHead(const boost::system::error_code& ec) {
    m_headTimer.cancel();
    if (ec == asio::error::not_found) {
      m_unread = kLingerBytes;  // the rest of the head may still be coming
      return finish(statusPage(431, "Request Header Fields Too Large", "请求头过长"), "431", "request head too large");
    }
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
    for (const auto& [prefix, guard] : *m_setup->guards)
      if ((path + '/').rfind(prefix, 0) == 0 && !guard(target))
        return finish(statusPage(403, "Forbidden", "请先登录"), "403", "no session for " + clip(path));
    if (const auto page = m_setup->dynamic->find(path); page != m_setup->dynamic->end()) {
      const std::string body = page->second();
      std::ostringstream out;
      out << "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " << body.size()
          << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
      if (method == "GET") out << body;
      return finish(out.str(), {}, {});
    }
    if (const auto page = m_setup->query->find(path); page != m_setup->query->end()) {
      if (page->second.admit && !page->second.admit(m_group))
        return finish(statusPage(429, "Too Many Requests", "请求过于频繁，请稍后再试"), "429",
                      clip(path) + " from " + m_peer + " past its rate");
      const bool json = page->second.json;
      const std::string text =
          page->second.networkPage ? page->second.networkPage(target, m_group) : page->second.page(target);
      const std::string body = json ? scriptSafeJson(text) : text;
      std::ostringstream out;
      out << "HTTP/1.1 200 OK\r\nContent-Type: " << (json ? "application/json" : "text/html")
          << "; charset=utf-8\r\nContent-Length: " << body.size()
          << "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
      if (method == "GET") out << body;
      return finish(out.str(), {}, {});
    }
    std::optional<std::filesystem::path> file;
    bool mounted = false;
    std::chrono::milliseconds pace{0};
    for (const auto& [prefix, mount] : *m_setup->mounts)
      if (path.rfind(prefix, 0) == 0) {
        file = HttpServer::resolvePath(mount.folder, path.substr(prefix.size() - 1));
        mounted = true;
        pace = mount.pace;
        // No such file there (or none it may serve): the mount's own
        // fallback, a fixed file that nothing in the request names.
        if (!file && !mount.fallback.empty()) file = mount.fallback;
      }
    if (!mounted) file = HttpServer::resolvePath(m_setup->root, path);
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
    if (method != "GET" || size == from) return finish(out.str(), {}, {});
    // Files being sent are bounded per network, per wide network and per
    // member: what readers that never read can hold stays small, and a few
    // networks cannot take every place. Files of more than one piece
    // (downloads, not pages) take at most half of the web pages' places in
    // all, so that slow readers never keep the pages from being answered.
    // At a bound a file whose reader has taken nothing for a while gives
    // its place up; only when none has is the request refused.
    const bool large = size - from > kFileChunk;
    m_member = m_setup->memberOf ? m_setup->memberOf(target) : HttpServer::Member{};
    HeldMap& files = m_setup->inUse->files;
    const std::string group = m_group, wide = m_wide, session = m_member.session;
    const std::int64_t account = m_member.account;
    struct Bound {
      HeldWhere where;
      std::size_t limit;
      std::string kind;
      std::string problem;
      std::string counted;
      HeldWhere yields = {};  // the places that may go to this request (default: `where`)
    };
    const std::size_t perNetwork = m_setup->maxDownloadsPerAddress;
    std::vector<Bound> bounds = {
        {[group](const Held& h) { return h.group == group; },
         perNetwork,
         "503 downloads",
         "files being sent to " + m_group + " at their bound; one refused",
         {}},
        {[wide](const Held& h) { return h.wide == wide; }, std::max(perNetwork, m_setup->maxDownloads / 4),
         "503 downloads wide", "files being sent to " + m_wide + " at their bound; one refused", m_wide},
    };
    if (account != 0)
      bounds.push_back({[account](const Held& h) { return h.account == account; }, perNetwork, "503 downloads member",
                        "files being sent to member " + std::to_string(account) + " at their bound; one refused",
                        "member " + std::to_string(account)});
    if (!session.empty())
      bounds.push_back({[session](const Held& h) { return h.session == session; }, perNetwork, "503 downloads session",
                        "files being sent to one session at their bound; one refused",
                        "member " + std::to_string(account)});
    if (large) {
      // An eighth of the downloads is always left for networks that hold
      // none in wide networks that hold few: however many places the
      // networks that hold some fill, and however many networks of a few
      // wide networks take one each (keeping the least rate), a network
      // that comes new finds one.
      const std::size_t most = m_setup->maxDownloads;
      const std::size_t kept = std::max<std::size_t>(1, most / 8);
      const std::size_t quietWide = std::max<std::size_t>(2, std::max(perNetwork, most / 4) / 8);
      const bool holdsNone = countOf(files, [group](const Held& h) { return h.large && h.group == group; }) == 0;
      const bool wideHoldsFew = countOf(files, [wide](const Held& h) { return h.large && h.wide == wide; }) < quietWide;
      const bool mayTakeKept = holdsNone && wideHoldsFew;
      const HeldWhere isLarge = [](const Held& h) { return h.large; };
      bounds.push_back({isLarge, mayTakeKept || most <= kept ? most : most - kept, "503 downloads in all",
                        "files being sent at their bound of " + std::to_string(most) +
                            (mayTakeKept ? ""
                                         : " (an eighth kept for networks that hold none in wide networks "
                                           "holding fewer than " +
                                               std::to_string(quietWide) + ")") +
                            "; one refused",
                        "all networks", fairShare(files, isLarge, group, [](const Held&) { return std::size_t{1}; })});
    }
    for (const Bound& bound : bounds)
      while (countOf(files, bound.where) >= bound.limit)
        if (!dropSlow(files, bound.yields ? bound.yields : bound.where, 0))
          return finish(statusPage(503, "Service Unavailable", "服务器忙，请稍后再试"), bound.kind, bound.problem,
                        bound.counted);
    m_fileHeld = hold(files, large);
    served();
    data.seekg(static_cast<std::streamoff>(from));
    m_file = std::move(data);
    m_fileLeft = size - from;
    m_fileChunk.resize(kFileChunk);
    if (pace.count() > 0) {
      // The body in parts, one after each equal share of `pace`.
      const std::uintmax_t parts = std::min<std::uintmax_t>(kPacedParts, m_fileLeft);
      m_partSize = (m_fileLeft + parts - 1) / parts;
      m_partWait = pace / static_cast<int>(parts);
    }
    m_response = out.str();
    timedWrite(asio::buffer(m_response), [](const std::shared_ptr<HttpExchange>& self) { self->sendFile(); });
  }

  // The next piece of the file, read from disk as the last one is taken; a
  // paced file waits before each of its parts.
  void sendFile() {
    if (m_fileLeft == 0) return closeNow();
    if (m_partWait.count() > 0 && m_partLeft == 0) {
      m_partLeft = m_partSize;
      m_headTimer.expires_after(m_partWait);
      m_headTimer.async_wait([self = shared_from_this()](const boost::system::error_code& waited) {
        if (!waited) self->sendFile();
      });
      return;
    }
    std::uintmax_t n = std::min<std::uintmax_t>(m_fileLeft, m_fileChunk.size());
    if (m_partWait.count() > 0) n = std::min(n, m_partLeft);
    m_file.read(m_fileChunk.data(), static_cast<std::streamsize>(n));
    if (static_cast<std::uintmax_t>(m_file.gcount()) != n) {
      m_log->write("http file read", m_group, LogLevel::Warn,
                   "http: a file being sent could not be read; connection closed");
      return closeNow();
    }
    m_fileLeft -= n;
    if (m_partWait.count() > 0) m_partLeft -= n;
    timedWrite(asio::buffer(m_fileChunk.data(), static_cast<std::size_t>(n)),
               [](const std::shared_ptr<HttpExchange>& self) { self->sendFile(); });
  }

  // Writes the bytes, then goes on; a reader that has not taken them within
  // the write time-out is dropped, and so is one whose connection failed.
  // What the socket takes is counted as it goes (the reader's progress).
  using Next = void (*)(const std::shared_ptr<HttpExchange>&);
  void timedWrite(asio::const_buffer bytes, Next next) {
    auto self = shared_from_this();
    m_writing = true;
    measure();
    m_writeTimer.expires_after(m_setup->writeTimeout);
    m_writeTimer.async_wait([self](const boost::system::error_code& ec) {
      if (ec) return;
      self->m_log->write(
          "http write time-out", self->m_group, LogLevel::Info, "http: reader at ", self->m_peer, " took nothing for ",
          std::chrono::duration_cast<std::chrono::seconds>(self->m_setup->writeTimeout).count(), " s; dropped");
      boost::system::error_code ignored;
      self->m_socket.close(ignored);
    });
    writeRest(bytes, next);
  }
  void writeRest(asio::const_buffer bytes, Next next) {
    m_socket.async_write_some(
        bytes, [self = shared_from_this(), bytes, next](const boost::system::error_code& ec, std::size_t n) {
          self->m_handed += n;
          if (ec) {
            self->m_writeTimer.cancel();
            return self->closeNow();
          }
          if (n < bytes.size()) {
            self->measure();
            return self->writeRest(bytes + n, next);
          }
          self->m_writeTimer.cancel();
          self->m_writing = false;
          self->measure();
          next(self);
        });
  }

  void closeNow() {
    m_headTimer.cancel();
    m_writeTimer.cancel();
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
  }

  // A POST: the body (one Content-Length, within the page's limit) is read
  // as it comes, its bytes counted against the bound on bodies being
  // received at once, then handed to the page set for the path. Nothing is
  // set aside for what the head only announces, and a page that needs a
  // session reads nothing of the body before the session is checked.
  void onPost(std::istream& head, const std::string& target) {
    const auto page = m_setup->post->find(target.substr(0, target.find('?')));
    // Until its length is known, the body may be anything up to the bound of
    // what an answer waits for.
    m_unread = kLingerBytes;
    if (page == m_setup->post->end())
      return finish(statusPage(405, "Method Not Allowed", "不支持的请求"), "405", "POST " + clip(target));
    long long length = -1;
    int lengths = 0;
    bool malformedLength = false;
    bool coded = false;
    for (std::string line; std::getline(head, line) && line != "\r" && !line.empty();) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      if (name == "transfer-encoding") coded = true;
      if (name != "content-length") continue;
      ++lengths;
      // Digits only: "+3", "3x" or " 0x3" could be read another way by
      // whatever stands in between.
      std::string value = line.substr(colon + 1);
      const auto first = value.find_first_not_of(" \t");
      const auto last = value.find_last_not_of(" \t\r");
      value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
      if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
        malformedLength = true;
      else
        length = std::stoll(value);
    }
    // Two lengths, a length that is not plain digits, or a length beside a
    // transfer coding could be read two ways by whatever stands in between.
    if (lengths > 1)
      return finish(statusPage(400, "Bad Request", "请求无效"), "400", "POST with more than one Content-Length");
    if (malformedLength)
      return finish(statusPage(400, "Bad Request", "请求无效"), "400", "POST with a malformed Content-Length");
    if (coded && lengths > 0)
      return finish(statusPage(400, "Bad Request", "请求无效"), "400",
                    "POST with both a transfer coding and a Content-Length");
    if (length < 0) return finish(statusPage(411, "Length Required", "请求无效"), "411", "POST without a length");
    // What came with the head is read already.
    const auto withHead = static_cast<long long>(m_buffer.size());
    m_unread = length > withHead ? static_cast<std::size_t>(length - withHead) : 0;
    const HttpServer::PostLimits& limits = page->second.limits;
    // A page that needs a session, by its own check or as a page of a
    // guarded folder, is answered from the head without one: nothing of the
    // body is waited for.
    const std::string path = target.substr(0, target.find('?'));
    bool session = !limits.session || limits.session(target);
    for (const auto& [prefix, guard] : *m_setup->guards)
      if ((path + '/').rfind(prefix, 0) == 0 && !guard(target)) session = false;
    if (!session) {
      const std::string problem = "POST without a session to " + clip(path);
      if (limits.noSession.empty()) return finish(statusPage(403, "Forbidden", "请先登录"), "403", problem);
      return finish(textAnswer(limits.noSession), "no session", problem);
    }
    if (static_cast<unsigned long long>(length) > std::min(limits.maxBody, HttpServer::kMaxPostBody))
      return finish(statusPage(413, "Payload Too Large", "请求过大"), "413", "POST body too large");
    // Every POST page is rated per network: by its own rate, else by the
    // one the pages without a rate share.
    const HttpServer::Admit& admit = limits.admit ? limits.admit : m_setup->postAdmit;
    if (admit && !admit(m_group))
      return finish(statusPage(429, "Too Many Requests", "请求过于频繁，请稍后再试"), "429",
                    "POST " + clip(path) + " from " + m_peer + " past its rate");
    m_length = static_cast<std::size_t>(length);
    m_member = m_setup->memberOf ? m_setup->memberOf(target) : HttpServer::Member{};
    m_bodyHeld = hold(m_setup->inUse->bodies, false);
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
    m_chunk.resize(kBodyChunk);
    readBody(page, target);
  }

  // The request came whole and is being answered: from now on the
  // connection holds its place like a signed-in one, its answer bounded by
  // the write time-out. Until then (a head or a body still coming, a
  // refusal being sent) it is among the first dropped to make room.
  void served() { m_slot.handshaken(); }

  // Keeps bytes of the body when the bounds on bodies, in all, of the
  // sender's network and wide network and of its member and session, allow;
  // else answers 503 (false). At a bound, bodies whose senders keep below
  // the least rate give their places up, whatever of them has come.
  bool takeBody(const char* data, std::size_t size) {
    HeldMap& bodies = m_setup->inUse->bodies;
    const std::string group = m_group, wide = m_wide, session = m_member.session;
    const std::int64_t account = m_member.account;
    const std::size_t perNetwork = m_setup->maxBodyBytesPerAddress;
    struct Bound {
      HeldWhere where;
      std::size_t limit;
      const char* kind;
      std::string problem;
      HeldWhere yields = {};  // the places that may go to this body (default: `where`)
    };
    std::vector<Bound> bounds = {
        {[group](const Held& h) { return h.group == group; }, perNetwork, "503 network",
         "POST bodies of " + m_group + " past http_pending_body_bytes_per_address; one dropped"},
    };
    if (account != 0)
      bounds.push_back({[account](const Held& h) { return h.account == account; }, perNetwork, "503 member",
                        "POST bodies of member " + std::to_string(account) +
                            " past http_pending_body_bytes_per_address; one dropped"});
    if (!session.empty())
      bounds.push_back({[session](const Held& h) { return h.session == session; }, perNetwork, "503 session",
                        "POST bodies of one session of member " + std::to_string(account) +
                            " past http_pending_body_bytes_per_address; one dropped"});
    // A wide network's bound, where it is one below the whole.
    const std::size_t perWide = std::max(perNetwork, m_setup->maxBodyBytes / 4);
    if (perWide < m_setup->maxBodyBytes)
      bounds.push_back({[wide](const Held& h) { return h.wide == wide; }, perWide, "503 wide",
                        "POST bodies of " + m_wide + " past a quarter of http_pending_body_bytes; one dropped"});
    const HeldWhere any = [](const Held&) { return true; };
    bounds.push_back({any, m_setup->maxBodyBytes, "503", "POST bodies past http_pending_body_bytes; one dropped",
                      fairShare(bodies, any, group, [](const Held& h) { return h.bytes; })});
    for (const Bound& bound : bounds)
      while (bytesOf(bodies, bound.where) + size > bound.limit)
        if (!dropSlow(bodies, bound.yields ? bound.yields : bound.where, m_bodyHeld)) {
          bodies.erase(m_bodyHeld);  // refused: what came no longer counts
          m_bodyHeld = 0;
          finish(statusPage(503, "Service Unavailable", "服务器忙，请稍后再试"), bound.kind, bound.problem);
          return false;
        }
    if (size == 0) return true;
    if (Held* held = bodyHeld()) held->bytes += size;
    m_body.append(data, size);
    measure();
    return true;
  }

  void readBody(std::map<std::string, HttpServer::PostEntry>::const_iterator page, const std::string& target) {
    if (m_body.size() >= m_length) {
      m_headTimer.cancel();
      // The body has come whole: it no longer counts among those being received.
      m_setup->inUse->bodies.erase(m_bodyHeld);
      m_bodyHeld = 0;
      return finish(textAnswer(page->second.page(target, m_body)), {}, {});
    }
    auto self = shared_from_this();
    const std::size_t chunk = std::min<std::size_t>(m_length - m_body.size(), m_chunk.size());
    m_socket.async_read_some(asio::buffer(m_chunk.data(), chunk),
                             [self, page, target](const boost::system::error_code& ec, std::size_t n) {
                               // Dropped for another body: its answer is on its way.
                               if (self->m_dropped) return;
                               if (ec) {
                                 self->m_headTimer.cancel();
                                 return;
                               }
                               self->m_unread -= std::min(self->m_unread, n);
                               if (!self->takeBody(self->m_chunk.data(), n)) {
                                 self->m_headTimer.cancel();
                                 return;
                               }
                               self->readBody(page, target);
                             });
  }

  // kind: the kind of problem for the rate-limited log ("404", ...), with
  // its text; both empty for a page served.
  // `counted`: what the refusal is counted per (its network by default).
  void finish(std::string response, const std::string& kind, const std::string& problem,
              const std::string& counted = {}) {
    if (!problem.empty())
      m_log->write("http " + kind, counted.empty() ? m_group : counted, LogLevel::Info, "http: ", problem);
    else
      served();
    m_response = std::move(response);
    timedWrite(asio::buffer(m_response), [](const std::shared_ptr<HttpExchange>& self) { self->linger(); });
  }

  // Closing with bytes of the request still unread (a POST refused from its
  // head, a body dropped halfway) would make the system answer the sender's
  // next bytes with a reset, which throws away the answer before the sender
  // has read it. So the end of the answer is sent, and what still comes is
  // read and dropped until the sender has sent what it announced or closes,
  // at most kLingerBytes for at most kLingerTime; the connection keeps its
  // place among its network's meanwhile.
  void linger() {
    if (m_unread == 0) return closeNow();
    boost::system::error_code ignored;
    m_socket.shutdown(tcp::socket::shutdown_send, ignored);
    m_unread = std::min(m_unread, kLingerBytes);
    m_chunk.resize(kBodyChunk);
    m_headTimer.expires_after(kLingerTime);
    m_headTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (ec) return;
      boost::system::error_code closing;
      self->m_socket.close(closing);
    });
    discardRest();
  }
  void discardRest() {
    if (m_unread == 0) return closeNow();
    const std::size_t chunk = std::min(m_unread, m_chunk.size());
    m_socket.async_read_some(asio::buffer(m_chunk.data(), chunk),
                             [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                               if (ec) return self->closeNow();
                               self->m_unread -= std::min(self->m_unread, n);
                               self->discardRest();
                             });
  }

  tcp::socket m_socket;
  std::shared_ptr<const ExchangeSetup> m_setup;
  std::shared_ptr<RefusalLog> m_log;  // shared by the server's exchanges
  ConnectionSlot m_slot;              // given back when the exchange ends
  asio::steady_timer m_headTimer;
  asio::steady_timer m_writeTimer;
  const std::chrono::steady_clock::duration m_timeout;
  std::string m_peer;   // the sender's address
  std::string m_group;  // its network, as the limits count it
  asio::streambuf m_buffer;
  std::string m_response;
  std::string m_body;
  // A file being sent: what is left of it, read a piece at a time.
  std::ifstream m_file;
  std::uintmax_t m_fileLeft = 0;
  std::vector<char> m_fileChunk;  // made when a file is sent
  std::string m_wide;             // its wide network
  HttpServer::Member m_member;    // the member and session the request's target names
  std::uint64_t m_fileHeld = 0;   // its place among the files being sent (0: none)
  std::uint64_t m_bodyHeld = 0;   // its place among the bodies being received (0: none)
  bool m_dropped = false;         // its body's place went to another
  std::uint64_t m_handed = 0;     // bytes the socket has taken of the answer
  bool m_writing = false;         // a write of the answer is under way
  // A paced file: the size of its parts, the wait before each, and what is
  // left of the current one.
  static constexpr std::size_t kPacedParts = 40;
  static constexpr std::size_t kFileChunk = 64 * 1024;
  static constexpr std::size_t kBodyChunk = 16 * 1024;
  std::uintmax_t m_partSize = 0;
  std::uintmax_t m_partLeft = 0;
  std::chrono::steady_clock::duration m_partWait{};
  std::size_t m_length = 0;  // the body's announced length
  // Bytes of the request the sender may still send (its body, as announced),
  // read and dropped after an early answer; and how much and how long that
  // is done at most.
  std::size_t m_unread = 0;
  static constexpr std::size_t kLingerBytes = HttpServer::kMaxPostBody;
  static constexpr std::chrono::seconds kLingerTime{3};
  std::vector<char> m_chunk;  // made when a body is read
};

bool dropSlow(HeldMap& held, const HeldWhere& where, std::uint64_t asking) {
  auto victim = held.end();
  for (auto it = held.begin(); it != held.end(); ++it) {
    Held& h = it->second;
    if (it->first == asking || !where(h)) continue;
    if (h.measure) h.measure();
    if (!h.slow()) continue;
    if (victim == held.end() || h.allowance < victim->second.allowance) victim = it;
  }
  if (victim == held.end()) return false;
  const std::uint64_t id = victim->first;
  const std::function<void()> drop = victim->second.drop;
  if (drop) drop();
  held.erase(id);
  return true;
}

}  // namespace

HttpServer::HttpServer(asio::io_context& io, const std::string& bind, std::uint16_t port, std::filesystem::path root,
                       const ConnectionPolicy& policy)
    : m_root(std::filesystem::weakly_canonical(root)),
      m_inUse(std::make_shared<InUse>()),
      m_acceptor(
          io, bind, port, "http", policy.limits,
          [this, setup = std::shared_ptr<ExchangeSetup>(), policy](tcp::socket socket, ConnectionSlot slot) mutable {
            if (!setup) {
              // Made at the first request: the pages are all set by then.
              setup = std::make_shared<ExchangeSetup>();
              setup->root = m_root;
              setup->headTimeout = policy.frameTimeout;
              setup->dynamic = m_dynamic;
              setup->post = m_post;
              setup->query = m_query;
              setup->mounts = m_mounts;
              setup->guards = m_guards;
              setup->log = std::make_shared<RefusalLog>();
              setup->inUse = m_inUse;
              setup->maxBodyBytes = policy.maxPendingBodyBytes;
              setup->maxBodyBytesPerAddress = policy.maxPendingBodyBytesPerAddress;
              setup->maxDownloadsPerAddress = policy.maxDownloadsPerAddress;
              if (policy.limits && policy.limits->webShare() != SIZE_MAX)
                setup->maxDownloads = std::max<std::size_t>(1, policy.limits->webShare() / 2);
              setup->postAdmit = m_postAdmit;
              setup->memberOf = m_memberOf;
              setup->widePrefixes = policy.widePrefixes;
              setup->writeTimeout = policy.writeTimeout;
              setup->prefixes = policy.prefixes;
            }
            std::make_shared<HttpExchange>(std::move(socket), std::move(slot), setup)->start();
          },
          ConnectionLimits::Pool::Web) {}

void HttpServer::setMount(const std::string& prefix, const std::filesystem::path& folder,
                          const std::filesystem::path& fallback, std::chrono::milliseconds pace) {
  std::error_code ec;
  (*m_mounts)[prefix] = Mount{std::filesystem::weakly_canonical(folder, ec), fallback, pace};
}

std::uint16_t HttpServer::port() const { return m_acceptor.port(); }

void HttpServer::setMinRate(std::size_t bytesPerSecond) {
  m_inUse->minRate = static_cast<double>(std::max<std::size_t>(1, bytesPerSecond));
}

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

HttpServer::Admit admitPerNetwork(std::size_t count, std::chrono::steady_clock::duration window) {
  auto rate = std::make_shared<RateLimit>(count, window);
  return [rate](const std::string& group) { return rate->take(group); };
}

}  // namespace svc
