#include "Service.h"
#include "RoomSettingsPages.h"
#include "RoomSettingsServer.h"

#include "GameAccount.h"

#include "RoomGifts.h"

#include "CrashReports.h"
#include "Crypto.h"
#include "Log.h"
#include "RoomAdmin.h"
#include "RoomProps.h"
#include "RoomHorns.h"
#include "RoomSongsGames.h"
#include "IntroducerPage.h"
#include "FavouritePages.h"
#include "PhonePages.h"
#include "RechargePages.h"
#include "RegisterPage.h"
#include "UserInfoPage.h"
#include "RatingPage.h"
#include "RoomSearchPage.h"
#include "RoomNotices.h"
#include "RoomRedPackets.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace svc {

namespace {
// The session key a page address carries ("sessionId=" or "sessionid=",
// 32 hex digits); empty when it carries none.
Bytes pageSessionKey(const std::string& target) {
  const auto query = target.find('?');
  if (query == std::string::npos) return {};
  std::string value;
  for (const char* key : {"sessionId=", "sessionid="}) {
    for (auto at = target.find(key, query); at != std::string::npos; at = target.find(key, at + 1)) {
      const char before = target[at - 1];
      if (before != '?' && before != '&') continue;
      const auto from = at + std::string(key).size();
      value = target.substr(from, target.find('&', from) - from);
      break;
    }
    if (!value.empty()) break;
  }
  if (value.size() != 32) return {};
  Bytes key;
  for (std::size_t i = 0; i < 32; i += 2) {
    const std::string pair = value.substr(i, 2);
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return {};
    key.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
  }
  return key;
}
}  // namespace

Service::Service(boost::asio::io_context& io, ServiceConfig config, bool reseed)
    : m_config(std::move(config)), m_store(m_config.database, m_config.seed, reseed) {
  m_policy.limits = std::make_shared<ConnectionLimits>(
      m_config.maxConnections, connectionsPerAddress(m_config), loginReserved(m_config), addressPrefixes(m_config),
      ConnectionLimits::GuestShare{guestConnections(m_config), guestConnectionsPerAddress(m_config)});
  // The web pages' connections (idle heads, held bodies, slow readers) hold
  // places of their own share only: the rooms and sign-in keep theirs.
  m_policy.limits->setWebShare(webConnections(m_config));
  // One member's account holds its lobbies and the rooms they opened, no more.
  m_policy.limits->setAccountCap(4 * m_config.maxSessionsPerAccount);
  // Signed-in connections hold their shares per wide network and in all:
  // many cheap accounts or guests from many networks leave places for the
  // others and for connections that have not signed in yet.
  SignedInShares shares{widePrefixes(m_config), connectionsPerWideNetwork(m_config),
                        guestConnectionsPerWideNetwork(m_config), keptForUnsigned(m_config), keptForGuests(m_config)};
  shares.membersKeptForQuiet = keptForQuietMembers(m_config);
  shares.keptForStanding = keptForStandingMembers(m_config);
  shares.keptForWeb = keptForWebPages(m_config);
  m_policy.limits->setSignedInShares(shares);
  // Accounts made lately (and trial accounts) cost nothing: they hold what
  // members of standing leave.
  m_policy.limits->setNewAccount(
      [this](std::int64_t account) { return m_store.accountIsNew(account, kStandingAccountSeconds); });
  m_policy.frameTimeout = std::chrono::seconds(m_config.frameTimeoutSeconds);
  m_policy.handshakeTimeout = std::chrono::seconds(m_config.handshakeTimeoutSeconds);
  m_policy.idleTimeout = std::chrono::seconds(idleTimeout(m_config));
  // A live client heartbeats at most the interval and the 5 s of its timer
  // after the last answer; a shorter idle time drops it.
  if (idleTimeout(m_config) <= m_config.heartbeatSeconds + 5)
    logWarn("idle_timeout_seconds ", idleTimeout(m_config), " is within heartbeat_seconds ", m_config.heartbeatSeconds,
            " + 5: live clients will be dropped between their heartbeats");
  m_policy.maxFrameBytes = m_config.maxFrameBytes;
  m_policy.maxQueuedBytes = m_config.maxQueuedBytes;
  m_policy.maxPendingBodyBytes = m_config.httpPendingBodyBytes;
  m_policy.maxPendingBodyBytesPerAddress = pendingBodyBytesPerAddress(m_config);
  m_policy.maxDownloadsPerAddress = m_config.downloadsPerAddress;
  m_policy.writeTimeout = std::chrono::seconds(m_config.httpWriteTimeoutSeconds);
  m_policy.prefixes = addressPrefixes(m_config);
  m_policy.widePrefixes = widePrefixes(m_config);
  if (!m_config.webRoot.empty())
    m_http = std::make_unique<HttpServer>(io, m_config.bind, m_config.httpPort, m_config.webRoot, m_policy);
  m_webDomain = !m_config.webDomain.empty() ? m_config.webDomain
                : m_http                    ? m_config.bind + ":" + std::to_string(m_http->port())
                                            : m_config.bind;
  m_mediaRelay = std::make_unique<MediaRelay>(io, m_config.bind, m_config.mediaPort);
  m_verifyCodes = std::make_unique<VerifyCodes>();
  const std::vector<PlacedNotice> placedNotices = loadSeed(m_config.seed).placedNotices;
  const std::vector<int> servers = m_store.roomServers();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    m_rooms.push_back(std::make_unique<RoomServer>(servers[i], m_config, m_store, m_sessions, m_bans));
    // Its microphones hand out the relay's guids and stream ids and tell the
    // relay who publishes and who may watch.
    m_micRelays.push_back(registerRoomMic(*m_rooms.back(), *m_mediaRelay));
    m_vchats.push_back(registerRoomVChat(*m_rooms.back(), *m_mediaRelay, m_config.bind));
    // Members who talk in a room know each other (the friend requests' rates).
    m_rooms.back()->chatRules().setTalkListener([this](std::int64_t speaker, std::int64_t addressee) {
      if (m_login) m_login->noteTalk(speaker, addressee);
    });
    registerRoomAdmin(*m_rooms.back());
    registerRoomSettings(*m_rooms.back(), m_store);
    registerRoomSongsAndGames(*m_rooms.back(), m_store);
    registerRoomNotices(*m_rooms.back(), m_store, placedNotices, m_webDomain, *m_verifyCodes);
    const std::uint16_t port = m_config.roomPortBase == 0 ? 0 : static_cast<std::uint16_t>(m_config.roomPortBase + i);
    m_roomListeners.push_back(std::make_unique<TcpServer>(io, m_config.bind, port, *m_rooms.back(),
                                                          "room server " + std::to_string(servers[i]), m_policy));
  }

  {
    std::vector<RoomServer*> servers;
    for (const auto& room : m_rooms) servers.push_back(room.get());
    m_props = registerRoomProps(servers, m_store, m_sessions, m_http.get());
    if (m_http) m_redPackets = registerRoomRedPackets(*m_http, servers, m_store, m_sessions);
    if (m_http) registerRechargePages(*m_http, m_store, m_sessions, servers, m_config);
    registerRoomGifts(servers, m_store, m_config);
  }
  registerRoomHorns(m_rooms, m_store);  // horn prices and the site's rooms (RoomHorns.cpp)

  LoginContext context{m_config, m_store, m_sessions, m_webDomain, {}, {}};
  context.roomServer = [this](int serverId) -> std::optional<RoomServerAddress> {
    for (std::size_t i = 0; i < m_rooms.size(); ++i)
      if (m_rooms[i]->serverId() == serverId) return RoomServerAddress{m_config.bind, m_roomListeners[i]->port()};
    return std::nullopt;
  };
  context.onlineCount = [this](int roomId) {
    int count = 0;
    for (const auto& room : m_rooms) count += room->onlineCount(roomId);
    return count;
  };
  context.guestInRoom = [this](std::int64_t userId) {
    for (const auto& room : m_rooms)
      if (!room->roomsOf(userId).empty()) return true;
    return false;
  };
  context.shareRoom = [this](std::int64_t a, std::int64_t b) {
    for (const auto& room : m_rooms)
      for (int roomId : room->roomsOf(a)) {
        const std::vector<int> others = room->roomsOf(b);
        if (std::find(others.begin(), others.end(), roomId) != others.end()) return true;
      }
    return false;
  };
  context.guestIdGiven = [this](std::int64_t userId) { m_bans.forget(userId); };
  context.sessionEndedElsewhere = [this](const Bytes& sessionKey) {
    for (const auto& room : m_rooms) room->endSession(sessionKey);
  };
  std::set<std::int64_t> phoneRequired;
  for (const Account& a : loadSeed(m_config.seed).accounts) {
    if (a.refusal != 0) context.refusals[a.id] = a.refusal;
    if (a.phoneRequired) phoneRequired.insert(a.id);
  }
  m_phones = std::make_unique<PhoneBindings>(std::move(phoneRequired));
  m_login = std::make_unique<LoginServer>(std::move(context));
  // The login port may use the share of the connections kept for sign-in.
  m_loginListener = std::make_unique<TcpServer>(io, m_config.bind, m_config.loginPort, *m_login, "login", m_policy,
                                                ConnectionLimits::Pool::Login);
  m_siteQuery = std::make_unique<SiteQueryServer>(
      io, m_config, [this] { return loginList(); }, m_webDomain);
  // The global service's address list, fetched by clients over HTTP when the
  // site query does not answer.
  if (m_http && !m_config.updateRoot.empty()) m_http->setMount("/update/", m_config.updateRoot);
  if (m_http && !m_config.downloadRoot.empty())
    m_http->setMount("/download/", m_config.downloadRoot, {}, std::chrono::milliseconds(m_config.downloadPaceMs));
  if (m_http) m_http->setDynamicPage("/qngolobal/global_service", [this] { return loginList(); });
  // The POST pages without a rate of their own share one per network.
  if (m_http) m_http->setPostAdmit(admitPerNetwork(m_config.postsPerAddress, std::chrono::minutes(1)));
  // Files sent and bodies received at once are bounded per session and per
  // member too, for requests whose address carries a member's session; only
  // readers and senders that keep the least rate keep their places.
  if (m_http) {
    m_http->setMemberOf([this](const std::string& target) {
      const Bytes key = pageSessionKey(target);
      const SignedIn* session = key.empty() ? nullptr : m_sessions.find(key);
      return session ? HttpServer::Member{session->userId, toHex(key)} : HttpServer::Member{};
    });
    m_http->setMinRate(m_config.httpMinRateBytesPerSecond);
  }
  // The game client's account, for signed-in members only.
  if (m_http)
    m_http->setJsonPage(kGameAccountPage,
                        [this](const std::string& target) { return gameAccountAnswer(m_sessions, target); });
  // The games, red packets, store and the room's other pages are for
  // signed-in members only.
  if (m_http)
    m_http->setGuard("/roomweb/", [this](const std::string& target) {
      const Bytes key = pageSessionKey(target);
      return !key.empty() && m_sessions.find(key) != nullptr;
    });
  // The crash reporter sends its reports here; they are kept beside the database.
  if (m_http) {
    // Anyone may post a report: small ones, a few per address a minute, in a bounded folder.
    const CrashReportFolder reports{m_config.database.parent_path() / "crashreports", m_config.crashReportsMaxFiles,
                                    m_config.crashReportsMaxBytes};
    m_http->setPostPage(
        kCrashReportPage,
        [reports](const std::string& target, const std::string& body) {
          return storeCrashReport(reports, target, body);
        },
        {m_config.openPostMaxBytes, admitPerNetwork(m_config.crashReportsPerAddress, std::chrono::minutes(1))});
  }
  if (m_http)
    registerRoomSettingsPages(*m_http, m_store, m_sessions, m_config.database.parent_path() / "roompic",
                              m_config.webRoot / "roompic-none.png");
  if (m_http) registerUserInfoPage(*m_http, m_store, m_sessions);  // the user card (UserInfoPage.cpp)
  if (m_http) registerRoomSearchPage(*m_http, loadSeed(m_config.seed).categories);
  if (m_http) {
    std::vector<RoomServer*> roomServers;
    for (const auto& room : m_rooms) roomServers.push_back(room.get());
    registerManagedRoomsPage(*m_http, loadSeed(m_config.seed).categories, m_sessions, m_store, std::move(roomServers));
  }
  if (m_http) registerVerifyCodePage(*m_http, m_sessions, *m_verifyCodes);  // the short message (RoomNotices.cpp)
  if (m_http) registerPhonePages(*m_http, m_sessions, *m_phones);           // phone binding (PhonePages.cpp)
  if (m_http) {
    // New accounts and the trial accounts, which come back from holders
    // gone or past their time (RegisterPage.cpp).
    TrialAccountHolders holders;
    holders.online = [this](std::int64_t id) {
      if (m_login->isOnline(id)) return true;
      for (const auto& room : m_rooms)
        if (!room->roomsOf(id).empty()) return true;
      return false;
    };
    holders.end = [this](std::int64_t id) {
      m_sessions.forget(id);
      m_bans.forget(id);
      m_policy.limits->dropAccount(id, "the trial account was handed to a new holder");
    };
    registerRegistrationPage(*m_http, m_store, m_config, std::move(holders));
  }
  if (m_http) registerIntroducerPage(*m_http, m_store, m_config);  // partner sign-ins (IntroducerPage.cpp)
  if (m_http) registerMemberPages(*m_http, m_store, m_sessions);   // favourites, VIP (FavouritePages.cpp)
  if (m_http) registerRatingPage(*m_http, m_store, m_sessions);    // 客户评价 (RatingPage.cpp)
  std::string ports = portsText();
  for (char& ch : ports)
    if (ch == '\n') ch = ' ';
  logInfo("local service on ", m_config.bind, ": ", ports, "web domain ", m_webDomain);
}

Service::~Service() { stop(); }

std::string Service::loginList() const {
  return m_config.bind + ":" + std::to_string(m_loginListener->port()) + ":" + std::to_string(m_config.ipClass) + ":0;";
}

std::string Service::portsText() const {
  std::ostringstream out;
  out << "site_query=" << m_siteQuery->port() << "\n";
  out << "login=" << m_loginListener->port() << "\n";
  for (std::size_t i = 0; i < m_rooms.size(); ++i)
    out << "room." << m_rooms[i]->serverId() << "=" << m_roomListeners[i]->port() << "\n";
  if (m_http) out << "http=" << m_http->port() << "\n";
  if (m_mediaRelay) out << "media=" << m_mediaRelay->port() << "\n";
  return out.str();
}

void Service::writePortsFile(const std::filesystem::path& file) const {
  // Written whole under another name and renamed, so a reader never sees half a file.
  const std::filesystem::path partial = file.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << portsText();
    if (!out) throw std::runtime_error(partial.string() + ": cannot be written");
  }
  std::filesystem::rename(partial, file);
}

void Service::dropRoomConnections() {
  for (auto& room : m_rooms) room->dropAll();
}

void Service::stop() {
  if (m_siteQuery) m_siteQuery->stop();
  if (m_http) m_http->stop();
  if (m_mediaRelay) m_mediaRelay->stop();
  if (m_loginListener) m_loginListener->stop();
  for (auto& listener : m_roomListeners) listener->stop();
  if (m_login) m_login->closeAll();
  for (auto& room : m_rooms) room->closeAll();
}

}  // namespace svc
