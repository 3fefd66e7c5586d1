#pragma once

#include "Net.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace svc {

// The pages of the web domain: GET and HEAD of files under one folder, and
// POST to the pages set for it, one request per connection. A path that would leave the folder, a request head
// above 16 KiB or a malformed request line gets an error status and the
// connection is closed; so is a connection whose request head has not come
// whole within the frame time-out of the policy. Files are sent from disk
// as the reader takes them, a bounded number per network, wide network,
// member and session at once, and of the files of more than one piece
// (downloads) a part is always left for networks that hold none; a reader
// that takes nothing of a write for the policy's write time-out is dropped.
// Only exchanges that make progress keep what they hold: a reader that has
// taken less than the least rate (setMinRate) over the last few seconds,
// counted in bytes that reached it and only while it was waited on, gives
// its place to another download that needs it, and so does a POST body whose
// sender sends slower than that, whatever of it has come. At the bound in
// all such a place goes to a network only from itself or from a network
// that holds more, so networks that keep asking cannot pass the places of
// the slow among themselves ahead of the networks that hold little. Its
// connections hold places of the web pages' share of the connection limits
// (ConnectionLimits::Pool::Web), and only once their request has come whole
// are they more than the first dropped to make room; files being sent take
// at most half of that share.
class HttpServer {
 public:
  HttpServer(boost::asio::io_context& io, const std::string& bind, std::uint16_t port, std::filesystem::path root,
             const ConnectionPolicy& policy);
  std::uint16_t port() const;
  void stop();

  // A page made on each request (plain text) instead of a file, e.g. the
  // global-service address list. Set before requests arrive.
  using DynamicPage = std::function<std::string()>;
  void setDynamicPage(const std::string& path, DynamicPage page) { (*m_dynamic)[path] = std::move(page); }

  // An HTML page made on each GET from the request target (with its
  // query), e.g. pages that check the session id they are opened with.
  using QueryPage = std::function<std::string(const std::string& target)>;
  // Given the sender's address group (its /24 or /64), whether a request
  // may be served (a rate per network); false: 429 and nothing done.
  using Admit = std::function<bool(const std::string& addressGroup)>;
  void setQueryPage(const std::string& path, QueryPage page, Admit admit = {}) {
    (*m_query)[path] = QueryEntry{std::move(page), std::move(admit), false};
  }
  // The same for a page whose answer is JSON: sent as application/json,
  // with "<", ">" and "&" escaped (scriptSafeJson), so that no text a
  // member chose (a nickname) is ever read as markup of the web domain.
  void setJsonPage(const std::string& path, QueryPage page, Admit admit = {}) {
    (*m_query)[path] = QueryEntry{std::move(page), std::move(admit), true};
  }
  // A page whose answer depends on who asks: given the target and the
  // sender's address group (its /24 or /64).
  using NetworkQueryPage = std::function<std::string(const std::string& target, const std::string& addressGroup)>;
  void setNetworkQueryPage(const std::string& path, NetworkQueryPage page, Admit admit = {}) {
    (*m_query)[path] = QueryEntry{{}, std::move(admit), false, std::move(page)};
  }
  struct QueryEntry {
    QueryPage page;
    Admit admit;
    bool json = false;
    NetworkQueryPage networkPage;  // instead of `page` when set
  };

  // A page that takes a POST body (at most kMaxPostBody bytes, or the
  // page's own limit, given with one Content-Length) and answers with plain
  // text, e.g. the crash reports' page. Arguments: the request target (with
  // its query) and the body. The body is read as it comes, its bytes
  // counted against the server's bound on bodies being received at once.
  static constexpr std::size_t kMaxPostBody = 4 * 1024 * 1024;
  using PostPage = std::function<std::string(const std::string& target, const std::string& body)>;
  // What a POST page may be sent: a page that needs no session gets a small
  // body limit, and `admit`, given the sender's address group (its /24 or
  // /64), may refuse a request before its body is read (429): a rate per
  // address. A page that needs a session names its check (`session`, given
  // the request target): without one the request is answered before any
  // of its body is read, with the page's own text `noSession` (as its
  // script shows answers), or 403 when it has none.
  struct PostLimits {
    std::size_t maxBody = kMaxPostBody;
    Admit admit;
    std::function<bool(const std::string& target)> session;
    std::string noSession;
  };
  struct PostEntry {
    PostPage page;
    PostLimits limits;
  };
  void setPostPage(const std::string& path, PostPage page, PostLimits limits) {
    (*m_post)[path] = PostEntry{std::move(page), std::move(limits)};
  }
  void setPostPage(const std::string& path, PostPage page) { setPostPage(path, std::move(page), PostLimits{}); }
  // The rate of the POST pages set without an admission of their own, shared
  // by them all (admitPerNetwork). Set before requests arrive.
  void setPostAdmit(Admit admit) { m_postAdmit = std::move(admit); }

  // The member a request's target names by its session, so that the files
  // sent and the bodies received at once are bounded per session and per
  // member as well as per network. Set before requests arrive.
  struct Member {
    std::int64_t account = 0;  // 0: none
    std::string session;       // the session's key as the target names it (empty: none)
  };
  using MemberOf = std::function<Member(const std::string& target)>;
  void setMemberOf(MemberOf memberOf) { m_memberOf = std::move(memberOf); }

  // The least rate (bytes a second) at which a reader must take a file, or
  // a sender send a body, while the exchange waits on it, for the exchange
  // to keep its place when another needs one. Set before requests arrive.
  void setMinRate(std::size_t bytesPerSecond);

  // Files of another folder under a path prefix (such as "/update/"), with
  // the same rules as root's. A file missing there is answered with
  // `fallback` when one is given (a picture a page shows before any was
  // stored), else 404. Set before requests arrive.
  // A paced mount sends each file (GET) in parts spread over about `pace`.
  struct Mount {
    std::filesystem::path folder;
    std::filesystem::path fallback;
    std::chrono::milliseconds pace{0};
  };
  void setMount(const std::string& prefix, const std::filesystem::path& folder,
                const std::filesystem::path& fallback = {}, std::chrono::milliseconds pace = {});

  // Pages under a path prefix (such as "/games/") are served only when the
  // guard, given the request target with its query, lets them; anything
  // else gets 403. Set before requests arrive.
  using Guard = std::function<bool(const std::string& target)>;
  void setGuard(const std::string& prefix, Guard guard) { (*m_guards)[prefix] = std::move(guard); }

  // A request target in the one form every check and lookup sees: the path
  // percent-decoded, its "." and ".." segments and repeated slashes
  // collapsed, then the query as it came ("?..." or empty). Nothing for a
  // path that is not absolute, has a malformed escape, an encoded slash
  // ("%2f", which would hide a segment boundary from the checks), a NUL or a
  // backslash, or climbs above the root.
  struct Target {
    std::string path;   // decoded, normalised, starting with '/'
    std::string query;  // "?..." as sent, or empty
    std::string text() const { return path + query; }
  };
  static std::optional<Target> normaliseTarget(const std::string& target);

  // The file a request path names under root, or nothing when the path is
  // malformed or would leave root. Exposed for tests.
  static std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, const std::string& target);
  // The same for a path normalised already (normaliseTarget).
  static std::optional<std::filesystem::path> resolvePath(const std::filesystem::path& root,
                                                          const std::string& normalisedPath);

 private:
  std::filesystem::path m_root;
  std::shared_ptr<std::map<std::string, DynamicPage>> m_dynamic =
      std::make_shared<std::map<std::string, DynamicPage>>();
  std::shared_ptr<std::map<std::string, QueryEntry>> m_query = std::make_shared<std::map<std::string, QueryEntry>>();
  std::shared_ptr<std::map<std::string, PostEntry>> m_post = std::make_shared<std::map<std::string, PostEntry>>();
  Admit m_postAdmit;
  MemberOf m_memberOf;

 public:
  // What the exchanges hold now: the files being sent and the POST bodies
  // being received, each with its network, wide network, member, session
  // and the progress its peer makes.
  struct InUse;

 private:
  std::shared_ptr<InUse> m_inUse;  // made with the server

  std::shared_ptr<std::map<std::string, Mount>> m_mounts = std::make_shared<std::map<std::string, Mount>>();
  std::shared_ptr<std::map<std::string, Guard>> m_guards = std::make_shared<std::map<std::string, Guard>>();
  Acceptor m_acceptor;
};

// The admission of a page anyone may ask: at most `count` requests of one
// network in every `window` (RateLimit), 429 past it. Pages given the same
// admission share its count.
HttpServer::Admit admitPerNetwork(std::size_t count, std::chrono::steady_clock::duration window);

}  // namespace svc
