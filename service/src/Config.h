#pragma once

#include "AddressLimits.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace svc {

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The service's settings, read from a "key = value" file. Relative paths are
// taken from the folder of the config file. A port of 0 lets the system pick a
// free port; the chosen ports are reported through the ports file.
struct ServiceConfig {
  std::string bind = "127.0.0.1";
  std::uint16_t siteQueryPort = 0;
  std::uint16_t loginPort = 0;
  std::uint16_t roomPortBase = 0;  // room server n (in seed order) listens on base + n
  std::uint16_t httpPort = 0;
  std::uint16_t mediaPort = 0;  // the media relay (UDP)
  std::filesystem::path database;
  std::filesystem::path seed;
  std::filesystem::path webRoot;  // pages of the web domain; empty: no web server
  // The updater's packages and version files, served under "/update/"; the
  // negotiation then names "/update/setup.xml" as the update address.
  std::filesystem::path updateRoot;
  // The game browser's descriptor and setup program, served under "/download/".
  std::filesystem::path downloadRoot;
  // Each file under "/download/" is sent in parts spread over about this
  // many milliseconds, so that a download's progress can be seen on this
  // machine; 0 sends it at once.
  int downloadPaceMs = 0;
  // The gift catalogue (gift.xml) whose prices the room servers charge;
  // empty: "gift.xml" beside the seed.
  std::filesystem::path giftCatalog;
  // The lucky gifts' draw: one unit in luckyOdds[i] wins 500, 100 and 10
  // times its price (0: never); together they give back at most 90% of what
  // is spent on average. A seed of 0 draws from the system's entropy.
  std::array<std::int64_t, 3> luckyOdds{5000, 500, 20};
  std::uint64_t luckySeed = 0;
  std::string webDomain;  // empty: "<bind>:<http port>"
  int heartbeatSeconds = 30;
  // How long a member sent out of a room (kick kind 0) may not enter it again.
  int kickSeconds = 300;
  int ipClass = 1;  // network class of the addresses the service hands out
  std::uint32_t maxFrameBytes = 1u << 20;
  std::size_t maxQueuedBytes = 4u << 20;  // per connection; a client that stops reading is dropped
  // Caps on accepted TCP connections (all servers together): beyond them a
  // new connection is closed at once, so that one client cannot use up the
  // service's file descriptors.
  std::size_t maxConnections = 1000;
  // Per peer address, on every port together; unset: a quarter of the share
  // kept for sign-in, so that a few addresses cannot fill that share.
  std::optional<std::size_t> maxConnectionsPerAddress;
  // Of maxConnections, this many are kept for the login port: the room
  // servers and the web pages are refused once only these are left, so that
  // they cannot starve sign-in. Unset: a tenth of maxConnections.
  std::optional<std::size_t> loginReservedConnections;
  // Connections signed-in guests may hold (their sign-in and their rooms),
  // in all and per network; the rest stays for members. Unset: a quarter
  // of maxConnections, and a sixteenth of that per network (at least 2).
  std::optional<std::size_t> maxGuestConnections;
  std::optional<std::size_t> maxGuestConnectionsPerAddress;
  // Connections the web pages may hold at once, whatever they are doing
  // (reading a request, sending a file): the rest stays for sign-in and the
  // rooms. Unset: a quarter of maxConnections (at least 1, at most what the
  // share kept for sign-in leaves).
  std::optional<std::size_t> maxWebConnections;
  // A connection that stops sending in the middle of a frame (or of an HTTP
  // request head) for this long is dropped.
  int frameTimeoutSeconds = 30;
  // A login or room connection whose first frame has not come whole within
  // this is dropped (the client sends its first request as soon as it is
  // connected).
  int handshakeTimeoutSeconds = 10;
  // A login or room connection that sends no whole frame for this long after
  // its first one is dropped. The client heartbeats once the interval has
  // passed since the last answer, looking every 5 s, so a live client sends
  // at least every heartbeatSeconds + 5 s. Unset: the heartbeat's allowance,
  // idleAllowance().
  std::optional<int> idleTimeoutSeconds;
  // The log file (local-service --log-file) is started afresh past this size.
  std::uintmax_t logMaxBytes = 10u << 20;
  bool debugLog = false;
  // Test control: the login server takes sign-in requests (18) and never
  // answers them, as a server that hangs would (the client's time-out path).
  bool loginSilent = false;
  // Test control: the first this many sign-in requests are answered with
  // the server's own time-out (0x80010012), as an overloaded server would.
  int loginBusy = 0;
  // The per-address limits count an address's network: its IPv4 /24, its
  // IPv6 /64 (one holder has a whole one).
  int addressPrefixV4 = 24;
  int addressPrefixV6 = 64;
  // Wide networks (an IPv4 /16, an IPv6 /48): what one holder of many
  // networks usually has. Signed-in connections (members' and guests'),
  // registrations and trial accounts are bounded per wide network too, so
  // that networks made at will cannot take every place. Unset: a quarter of
  // maxConnections (members), a quarter of the guests' share but at least
  // twice a network's (guests), four times a network's rate (registrations,
  // trial accounts).
  int addressPrefixWideV4 = 16;
  int addressPrefixWideV6 = 48;
  std::optional<std::size_t> maxConnectionsPerWideNetwork;
  std::optional<std::size_t> maxGuestConnectionsPerWideNetwork;
  std::optional<std::size_t> registrationsPerWideNetwork;
  std::optional<std::size_t> trialAccountsPerWideNetwork;
  // Bytes of POST bodies being received at once, all requests together and
  // of one network: a request past either is answered 503 and dropped.
  // Unset per network: an eighth of the whole.
  std::size_t httpPendingBodyBytes = 8u << 20;
  std::optional<std::size_t> httpPendingBodyBytesPerAddress;
  // Files the web pages send one network at once (past it: 503), and how
  // long one write may wait for its reader before the reader is dropped.
  std::size_t downloadsPerAddress = 8;
  int httpWriteTimeoutSeconds = 30;
  // The least rate (bytes a second) at which a reader takes a file, or a
  // sender sends a POST body, while it is waited on, over the last few
  // seconds: one slower gives its place to another that needs it.
  std::size_t httpMinRateBytesPerSecond = 4096;
  // The largest POST body of a page that needs no session (crash reports,
  // registration).
  std::size_t openPostMaxBytes = 64u << 10;
  // The crash reports' folder: at most this many files and bytes (the
  // oldest dropped), and this many reports per address a minute.
  std::size_t crashReportsMaxFiles = 200;
  std::uintmax_t crashReportsMaxBytes = 16u << 20;
  std::size_t crashReportsPerAddress = 6;
  // Accounts asked of the registration page per address an hour.
  std::size_t registrationsPerAddress = 20;
  // Trial accounts one network may take an hour.
  std::size_t trialAccountsPerAddress = 5;
  // A trial account comes back to the page this long after it was taken,
  // its holder's sessions ended (or earlier, once its holder is gone).
  int trialAccountMinutes = 60;
  // Failed sign-ins of one account from one network (or from one of its own
  // addresses) before each further try waits, the wait doubling from 2 s up
  // to failedSignInMaxWaitSeconds; twice as many from all other networks
  // together; and failedSignInsPerAddress from one network over all
  // accounts.
  std::size_t failedSignInsPerAccount = 5;
  std::size_t failedSignInsPerAddress = 20;
  int failedSignInMaxWaitSeconds = 60;
  // Passwords of one account looked at a minute from strangers' networks
  // together once it has had failedSignInsPerAccount * 2 failures from them.
  std::size_t strangerSignInChecksPerMinute = 4;
  // Entries of each of the sign-in guard's tables (sources, places,
  // accounts, networks); a full table makes room by forgetting its oldest
  // entries that hold no wait.
  std::size_t signInGuardEntries = 100000;
  // Guest sign-ins one network may make a minute.
  std::size_t guestSignInsPerAddress = 30;
  // Signed-in login connections of one member's account; a sign-in past it
  // is refused. Its connections on all ports together (its lobbies and
  // rooms): four times it, an entry past it refused.
  std::size_t maxSessionsPerAccount = 4;
  // Partner reports (the installations' /zhuang.aspx) one network may send a minute.
  std::size_t partnerReportsPerAddress = 30;
  // POSTs one network may send a minute to the pages without a rate of
  // their own (the rating, the room picture, the phone binding).
  std::size_t postsPerAddress = 60;
  // Friend requests one member may send a minute (to anyone), and one
  // member may be sent a minute (by anyone); past them "system busy".
  std::size_t contactRequestsPerMember = 10;
  std::size_t contactRequestsPerReceiver = 10;
  // Watch requests (288) one member may send a minute.
  std::size_t watchRequestsPerMember = 30;
  // Rooms filled with members that have no connection (benchmarks, tests):
  // room id -> member count. Key "simulated_members = <room>:<count>".
  std::map<int, int> simulatedMembers;
};

// Twice the heartbeat interval and 10 s more: a live client's heartbeats
// come well within it, with room for a late answer.
inline int idleAllowance(int heartbeatSeconds) { return 2 * heartbeatSeconds + 10; }
inline int idleTimeout(const ServiceConfig& config) {
  return config.idleTimeoutSeconds.value_or(idleAllowance(config.heartbeatSeconds));
}
inline std::size_t loginReserved(const ServiceConfig& config) {
  return config.loginReservedConnections.value_or(config.maxConnections / 10);
}
inline std::size_t connectionsPerAddress(const ServiceConfig& config) {
  const std::size_t reserved = loginReserved(config);
  return config.maxConnectionsPerAddress.value_or(
      std::max<std::size_t>(1, (reserved > 0 ? reserved : config.maxConnections / 10) / 4));
}

inline std::size_t guestConnections(const ServiceConfig& config) {
  return config.maxGuestConnections.value_or(config.maxConnections / 4);
}
inline std::size_t guestConnectionsPerAddress(const ServiceConfig& config) {
  return config.maxGuestConnectionsPerAddress.value_or(std::max<std::size_t>(2, guestConnections(config) / 16));
}
inline std::size_t webConnections(const ServiceConfig& config) {
  const std::size_t open = config.maxConnections - std::min(loginReserved(config), config.maxConnections);
  return config.maxWebConnections.value_or(std::min(open, std::max<std::size_t>(1, config.maxConnections / 4)));
}
inline std::size_t pendingBodyBytesPerAddress(const ServiceConfig& config) {
  return config.httpPendingBodyBytesPerAddress.value_or(config.httpPendingBodyBytes / 8);
}

inline AddressPrefixes addressPrefixes(const ServiceConfig& config) {
  return {config.addressPrefixV4, config.addressPrefixV6};
}
inline AddressPrefixes widePrefixes(const ServiceConfig& config) {
  return {config.addressPrefixWideV4, config.addressPrefixWideV6};
}
inline std::size_t connectionsPerWideNetwork(const ServiceConfig& config) {
  return config.maxConnectionsPerWideNetwork.value_or(SIZE_MAX);
}
inline std::size_t guestConnectionsPerWideNetwork(const ServiceConfig& config) {
  return config.maxGuestConnectionsPerWideNetwork.value_or(SIZE_MAX);
}
// Places that signed-in connections never take (half the share kept for
// sign-in), and places of the members' part kept for guests (a quarter of
// the guests' share).
inline std::size_t keptForUnsigned(const ServiceConfig& config) {
  const std::size_t reserved = loginReserved(config);
  return reserved / 2;
}
inline std::size_t keptForGuests(const ServiceConfig& config) { return guestConnections(config) / 4; }
// Places signed-in connections never take, so that the web pages have a
// few while sign-ins hold all they may: an eighth of the pages' share.
inline std::size_t keptForWebPages(const ServiceConfig& config) { return webConnections(config) / 8; }
// Of the members' places (those signed-in connections may take, less the
// guests' kept ones), the last quarter is kept for networks that hold few,
// and a quarter for members of standing (accounts made a day ago or more).
inline std::size_t keptForQuietMembers(const ServiceConfig& config) {
  const std::size_t open =
      config.maxConnections - std::min(config.maxConnections, keptForUnsigned(config) + keptForWebPages(config));
  return (open - std::min(open, keptForGuests(config))) / 4;
}
inline std::size_t keptForStandingMembers(const ServiceConfig& config) { return keptForQuietMembers(config); }
// An account made this long ago or more is of standing.
inline constexpr std::int64_t kStandingAccountSeconds = 24 * 3600;

// Throws ConfigError naming the file and line on any unknown key or bad value.
// The multipliers of the lucky round, in the order of luckyOdds.
inline constexpr std::array<std::int64_t, 3> kLuckyRates{500, 100, 10};
// Whether odds give back at most 90% of what is spent, on average.
bool luckyOddsFair(const std::array<std::int64_t, 3>& oneIn);

// The file's settings, then each of `settings` ("key = value", as a line of
// the file) over them in order: what a launcher sets for this run (its
// database, free ports) without writing the file anew. Relative paths of the
// file are taken from its folder, those of `settings` from the current one.
ServiceConfig loadConfig(const std::filesystem::path& file, const std::vector<std::string>& settings = {});
ServiceConfig parseConfig(const std::string& text, const std::filesystem::path& baseDir, const std::string& sourceName);

// The gift catalogue the room servers price from.
inline std::filesystem::path giftCatalogFile(const ServiceConfig& config) {
  return config.giftCatalog.empty() ? config.seed.parent_path() / "gift.xml" : config.giftCatalog;
}

// A setting that names a file or folder, as resolved.
struct PathSetting {
  enum class Kind { File, Folder, Created };  // Created: a file made when missing (its folder must be there)
  const char* key;
  std::filesystem::path path;
  Kind kind;
  const char* without;  // what goes amiss when it is not there
};
// The path settings given (an empty one is not given), in a fixed order.
std::vector<PathSetting> pathSettings(const ServiceConfig& config);
// Why the setting's file or folder is not what it must be, for a line at
// start ("gift_catalog /x/gift.xml is not there: every gift is refused");
// nothing when it is.
std::optional<std::string> missingPath(const PathSetting& setting);

}  // namespace svc
