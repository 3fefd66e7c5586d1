/*
 * Turns "key = value" text into a ServiceConfig and tells which configured paths are not on disk.
 * Both entry points, one for a text and one for a file with command-line settings, build a list of
 * sources and hand it to one parser, which finds each key's setter in a table and applies the
 * lines in order. Limits that depend on each other are checked only after the last line. Bad input
 * throws ConfigError naming the source. Whether paths exist is not checked while parsing; that is
 * left to the path functions at the end.
 */
#include "Config.h"

#include <charconv>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>

namespace svc {

namespace {

// Carriage returns count as blanks, so a file with Windows line ends reads the same. Text of
// blanks alone gives an empty string.
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The whole text must be a decimal number: "12x", "+5" and an empty value are refused, and so is a
// number too large for long long. Both bounds are allowed values. Callers cast the result to
// narrower types, so the bounds they pass must fit the field.
long long parseInteger(const std::string& value, long long min, long long max, const std::string& where) {
  long long result = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, result);
  if (ec != std::errc() || ptr != end || value.empty()) throw ConfigError(where + ": not a number: \"" + value + "\"");
  if (result < min || result > max)
    throw ConfigError(where + ": " + value + " is outside " + std::to_string(min) + ".." + std::to_string(max));
  return result;
}

// The words are compared exactly, so "True" or "ON" is an error and not a quiet false.
bool parseBool(const std::string& value, const std::string& where) {
  if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "no" || value == "off") return false;
  throw ConfigError(where + ": not a yes/no value: \"" + value + "\"");
}

}  // namespace

// With the rates 500, 100 and 10 named in the lucky_odds message, odds of "0 0 12" give all = 12
// and paid = 10, and 100 <= 108 passes. "0 0 11" gives 100 <= 99 and is refused. Three zeros leave
// paid at 0 and pass.
bool luckyOddsFair(const std::array<std::int64_t, 3>& oneIn) {
  // sum(rate / n) <= 9/10, in whole numbers: 10 * sum(rate * product of the
  // other n) <= 9 * product of all n (tiers that never win left out).
  unsigned __int128 all = 1;
  for (std::int64_t n : oneIn)
    if (n > 0) all *= static_cast<unsigned __int128>(n);
  unsigned __int128 paid = 0;
  for (std::size_t i = 0; i < oneIn.size(); ++i)
    if (oneIn[i] > 0) paid += static_cast<unsigned __int128>(kLuckyRates[i]) * (all / oneIn[i]);
  return 10 * paid <= 9 * all;
}

namespace {

// One source of settings: the file's text, or one setting of the command
// line; its relative paths are taken from its folder.
struct ConfigSource {
  // The name goes in front of the line number in error messages.
  std::string text;
  std::filesystem::path baseDir;
  std::string name;
};

// The settings of the sources in order, a later one over an earlier one.
ServiceConfig parseSources(const std::vector<ConfigSource>& sources) {
  // Keys that no source sets keep the defaults of ServiceConfig.
  ServiceConfig config;
  // Points at the folder of the source being read. The path setters hold a reference to this
  // pointer and follow it when called, so it must be set before a source's first line is handled.
  const std::filesystem::path* baseDirOfLine = nullptr;
  bool haveDatabase = false;
  bool haveGiftCatalog = false;
  bool haveSeed = false;
  bool haveWebRoot = false;
  bool haveUpdateRoot = false;
  bool haveDownloadRoot = false;
  using Setter = std::function<void(const std::string&, const std::string&)>;
  // Makes a setter for one port field. The range check comes before the cast, so 65536 is an error
  // instead of wrapping to 0.
  auto port = [](std::uint16_t& field) {
    return [&field](const std::string& v, const std::string& w) {
      field = static_cast<std::uint16_t>(parseInteger(v, 0, 65535, w));
    };
  };
  // A relative path is joined to the folder of the source that names it: "../data/x.db" from
  // /etc/svc becomes /etc/data/x.db. The normalising works on the text alone and does not look at
  // the disk. `seen` records that the key was given, for keys that must be present.
  auto path = [&baseDirOfLine](std::filesystem::path& field, bool& seen) {
    return [&field, &seen, &baseDirOfLine](const std::string& v, const std::string& w) {
      if (v.empty()) throw ConfigError(w + ": empty path");
      const std::filesystem::path p(v);
      field = (p.is_absolute() ? p : *baseDirOfLine / p).lexically_normal();
      seen = true;
    };
  };
  // The setters write straight into `config` and the locals above by reference, so the table must
  // not outlive this call. Each value is parsed and checked before it is assigned. A new key needs
  // an entry here, or the loop below refuses it.
  const std::map<std::string, Setter> setters = {
      {"bind",
       [&](const std::string& v, const std::string& w) {
         if (v.empty()) throw ConfigError(w + ": empty bind address");
         config.bind = v;
       }},
      {"site_query_port", port(config.siteQueryPort)},
      {"login_port", port(config.loginPort)},
      {"room_port_base", port(config.roomPortBase)},
      {"http_port", port(config.httpPort)},
      {"media_port", port(config.mediaPort)},
      {"database", path(config.database, haveDatabase)},
      {"seed", path(config.seed, haveSeed)},
      {"web_root", path(config.webRoot, haveWebRoot)},
      {"update_root", path(config.updateRoot, haveUpdateRoot)},
      {"download_root", path(config.downloadRoot, haveDownloadRoot)},
      {"gift_catalog", path(config.giftCatalog, haveGiftCatalog)},
      {"web_domain", [&](const std::string& v, const std::string&) { config.webDomain = v; }},
      {"download_pace_ms",
       [&](const std::string& v, const std::string& w) {
         config.downloadPaceMs = static_cast<int>(parseInteger(v, 0, 60000, w));
       }},
      {"heartbeat_seconds",
       [&](const std::string& v, const std::string& w) {
         config.heartbeatSeconds = static_cast<int>(parseInteger(v, 1, 3600, w));
       }},
      {"kick_seconds",
       [&](const std::string& v, const std::string& w) {
         config.kickSeconds = static_cast<int>(parseInteger(v, 1, 86400, w));
       }},
      {"ipclass", [&](const std::string& v,
                      const std::string& w) { config.ipClass = static_cast<int>(parseInteger(v, 0, 255, w)); }},
      {"max_frame_bytes",
       [&](const std::string& v, const std::string& w) {
         // The upper bound is 64 MiB, 67108864 bytes, and fits the 32-bit field.
         config.maxFrameBytes = static_cast<std::uint32_t>(parseInteger(v, 64, 64 << 20, w));
       }},
      {"max_queued_bytes",
       [&](const std::string& v, const std::string& w) {
         config.maxQueuedBytes = static_cast<std::size_t>(parseInteger(v, 4096, 1LL << 30, w));
       }},
      {"max_connections",
       [&](const std::string& v, const std::string& w) {
         config.maxConnections = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"max_connections_per_address",
       [&](const std::string& v, const std::string& w) {
         config.maxConnectionsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"login_reserved_connections",
       [&](const std::string& v, const std::string& w) {
         config.loginReservedConnections = static_cast<std::size_t>(parseInteger(v, 0, 1000000, w));
       }},
      {"max_guest_connections",
       [&](const std::string& v, const std::string& w) {
         // Zero is accepted for the guest limits, while max_connections and
         // max_connections_per_address need at least 1.
         config.maxGuestConnections = static_cast<std::size_t>(parseInteger(v, 0, 1000000, w));
       }},
      {"max_guest_connections_per_address",
       [&](const std::string& v, const std::string& w) {
         config.maxGuestConnectionsPerAddress = static_cast<std::size_t>(parseInteger(v, 0, 1000000, w));
       }},
      {"max_web_connections",
       [&](const std::string& v, const std::string& w) {
         config.maxWebConnections = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"posts_per_address",
       [&](const std::string& v, const std::string& w) {
         config.postsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"handshake_timeout_seconds",
       [&](const std::string& v, const std::string& w) {
         config.handshakeTimeoutSeconds = static_cast<int>(parseInteger(v, 1, 3600, w));
       }},
      {"idle_timeout_seconds",
       [&](const std::string& v, const std::string& w) {
         config.idleTimeoutSeconds = static_cast<int>(parseInteger(v, 1, 86400, w));
       }},
      {"log_max_bytes",
       [&](const std::string& v, const std::string& w) {
         // The bound is 2^40, so the shift has to be done in long long; a 32-bit int could not
         // hold it.
         config.logMaxBytes = static_cast<std::uintmax_t>(parseInteger(v, 4096, 1LL << 40, w));
       }},
      {"frame_timeout_seconds",
       [&](const std::string& v, const std::string& w) {
         config.frameTimeoutSeconds = static_cast<int>(parseInteger(v, 1, 3600, w));
       }},
      {"debug_log", [&](const std::string& v, const std::string& w) { config.debugLog = parseBool(v, w); }},
      {"login_silent", [&](const std::string& v, const std::string& w) { config.loginSilent = parseBool(v, w); }},
      {"login_busy",
       [&](const std::string& v, const std::string& w) {
         config.loginBusy = static_cast<int>(parseInteger(v, 0, 1000000, w));
       }},
      {"lucky_odds",
       [&](const std::string& v, const std::string& w) {
         // Splits the value at blanks, so the three numbers may stand any number of spaces apart.
         std::istringstream parts(v);
         std::array<std::int64_t, 3> odds{};
         std::string part;
         for (std::int64_t& n : odds) {
           if (!(parts >> part)) throw ConfigError(w + ": expected three numbers (one in n wins 500, 100, 10 times)");
           n = parseInteger(part, 0, 1000000, w);
         }
         // One more read finds a fourth part, so "1000 200 20 5" is refused rather than cut to
         // three.
         if (parts >> part) throw ConfigError(w + ": expected three numbers (one in n wins 500, 100, 10 times)");
         // The tiers are judged together, since each may pass alone while their sum gives back too
         // much. The config gets the odds only after this check.
         if (!luckyOddsFair(odds)) throw ConfigError(w + ": odds \"" + v + "\" give back more than 90% of the stakes");
         config.luckyOdds = odds;
       }},
      {"lucky_seed",
       [&](const std::string& v, const std::string& w) {
         // The largest seed is the top of signed 64 bits, as parseInteger works in long long; the
         // upper half of the unsigned field cannot be set from here.
         config.luckySeed = static_cast<std::uint64_t>(parseInteger(v, 0, 9223372036854775807LL, w));
       }},
      {"address_prefix_v4",
       [&](const std::string& v, const std::string& w) {
         // With at least 8 bits kept, one group cannot span the whole IPv4 space; 32 makes each
         // address its own group.
         config.addressPrefixV4 = static_cast<int>(parseInteger(v, 8, 32, w));
       }},
      {"address_prefix_v6",
       [&](const std::string& v, const std::string& w) {
         config.addressPrefixV6 = static_cast<int>(parseInteger(v, 16, 128, w));
       }},
      {"address_prefix_wide_v4",
       [&](const std::string& v, const std::string& w) {
         config.addressPrefixWideV4 = static_cast<int>(parseInteger(v, 8, 32, w));
       }},
      {"address_prefix_wide_v6",
       [&](const std::string& v, const std::string& w) {
         config.addressPrefixWideV6 = static_cast<int>(parseInteger(v, 16, 128, w));
       }},
      {"max_connections_per_wide_network",
       [&](const std::string& v, const std::string& w) {
         config.maxConnectionsPerWideNetwork = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"max_guest_connections_per_wide_network",
       [&](const std::string& v, const std::string& w) {
         config.maxGuestConnectionsPerWideNetwork = static_cast<std::size_t>(parseInteger(v, 0, 1000000, w));
       }},
      {"registrations_per_wide_network",
       [&](const std::string& v, const std::string& w) {
         config.registrationsPerWideNetwork = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"trial_accounts_per_wide_network",
       [&](const std::string& v, const std::string& w) {
         config.trialAccountsPerWideNetwork = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"http_pending_body_bytes",
       [&](const std::string& v, const std::string& w) {
         config.httpPendingBodyBytes = static_cast<std::size_t>(parseInteger(v, 4096, 1LL << 30, w));
       }},
      {"http_pending_body_bytes_per_address",
       [&](const std::string& v, const std::string& w) {
         config.httpPendingBodyBytesPerAddress = static_cast<std::size_t>(parseInteger(v, 4096, 1LL << 30, w));
       }},
      {"downloads_per_address",
       [&](const std::string& v, const std::string& w) {
         config.downloadsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"http_write_timeout_seconds",
       [&](const std::string& v, const std::string& w) {
         config.httpWriteTimeoutSeconds = static_cast<int>(parseInteger(v, 1, 3600, w));
       }},
      {"http_min_rate_bytes_per_second",
       [&](const std::string& v, const std::string& w) {
         // The lower bound keeps the rate above zero.
         config.httpMinRateBytesPerSecond = static_cast<std::size_t>(parseInteger(v, 64, 1LL << 30, w));
       }},
      {"open_post_max_bytes",
       [&](const std::string& v, const std::string& w) {
         // The upper bound is 4 MiB, 4194304 bytes.
         config.openPostMaxBytes = static_cast<std::size_t>(parseInteger(v, 256, 4LL << 20, w));
       }},
      {"crash_reports_max_files",
       [&](const std::string& v, const std::string& w) {
         config.crashReportsMaxFiles = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"crash_reports_max_bytes",
       [&](const std::string& v, const std::string& w) {
         config.crashReportsMaxBytes = static_cast<std::uintmax_t>(parseInteger(v, 4096, 1LL << 40, w));
       }},
      {"crash_reports_per_address",
       [&](const std::string& v, const std::string& w) {
         config.crashReportsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"registrations_per_address",
       [&](const std::string& v, const std::string& w) {
         config.registrationsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"trial_accounts_per_address",
       [&](const std::string& v, const std::string& w) {
         config.trialAccountsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"trial_account_minutes",
       [&](const std::string& v, const std::string& w) {
         // At most 10080 minutes, which is seven days.
         config.trialAccountMinutes = static_cast<int>(parseInteger(v, 1, 10080, w));
       }},
      {"failed_sign_ins_per_account",
       [&](const std::string& v, const std::string& w) {
         config.failedSignInsPerAccount = static_cast<std::size_t>(parseInteger(v, 1, 1000, w));
       }},
      {"failed_sign_ins_per_address",
       [&](const std::string& v, const std::string& w) {
         config.failedSignInsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 100000, w));
       }},
      {"failed_sign_in_max_wait_seconds",
       [&](const std::string& v, const std::string& w) {
         config.failedSignInMaxWaitSeconds = static_cast<int>(parseInteger(v, 1, 3600, w));
       }},
      {"stranger_sign_in_checks_per_minute",
       [&](const std::string& v, const std::string& w) {
         config.strangerSignInChecksPerMinute = static_cast<std::size_t>(parseInteger(v, 1, 600, w));
       }},
      {"sign_in_guard_entries",
       [&](const std::string& v, const std::string& w) {
         config.signInGuardEntries = static_cast<std::size_t>(parseInteger(v, 100, 10000000, w));
       }},
      {"guest_sign_ins_per_address",
       [&](const std::string& v, const std::string& w) {
         config.guestSignInsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"max_sessions_per_account",
       [&](const std::string& v, const std::string& w) {
         config.maxSessionsPerAccount = static_cast<std::size_t>(parseInteger(v, 1, 1000, w));
       }},
      {"partner_reports_per_address",
       [&](const std::string& v, const std::string& w) {
         config.partnerReportsPerAddress = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"contact_requests_per_member",
       [&](const std::string& v, const std::string& w) {
         config.contactRequestsPerMember = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"contact_requests_per_receiver",
       [&](const std::string& v, const std::string& w) {
         config.contactRequestsPerReceiver = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"watch_requests_per_member",
       [&](const std::string& v, const std::string& w) {
         config.watchRequestsPerMember = static_cast<std::size_t>(parseInteger(v, 1, 1000000, w));
       }},
      {"simulated_members",
       [&](const std::string& v, const std::string& w) {
         // Splits at the first colon, with blanks allowed around both numbers: "12 : 30" sets room
         // 12 to 30. In "1:2:3" the rest is "2:3", which is not a number and is refused.
         const auto colon = v.find(':');
         if (colon == std::string::npos) throw ConfigError(w + ": expected <room id>:<count>");
         const int room = static_cast<int>(parseInteger(trim(v.substr(0, colon)), 1, 2147483647, w));
         // Lines for different rooms add up, while a second line for the same room replaces its
         // count, so a command-line setting can change one room and leave the others.
         config.simulatedMembers[room] = static_cast<int>(parseInteger(trim(v.substr(colon + 1)), 0, 100000, w));
       }},
  };

  // Setters overwrite what an earlier line stored, so the order of the sources decides which value
  // stands.
  for (const ConfigSource& source : sources) {
    baseDirOfLine = &source.baseDir;
    std::istringstream in(source.text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      // Blank and comment lines are counted too, so the number in a message matches the line in an
      // editor.
      ++number;
      const std::string where = source.name + ":" + std::to_string(number);
      const std::string content = trim(line);
      // Only a line that begins with # or ; is a comment. The same sign after a value stays part
      // of the value.
      if (content.empty() || content[0] == '#' || content[0] == ';') continue;
      // The first equals sign divides the line, so a value may contain others.
      const auto eq = content.find('=');
      if (eq == std::string::npos) throw ConfigError(where + ": expected key = value");
      const std::string key = trim(content.substr(0, eq));
      const std::string value = trim(content.substr(eq + 1));
      const auto it = setters.find(key);
      // Stops at an unknown key, since a misspelt one would otherwise leave its default in force
      // unnoticed.
      if (it == setters.end()) throw ConfigError(where + ": unknown key \"" + key + "\"");
      it->second(value, where);
    }
  }
  // The list must not be empty. The checks below name the first source without a line number,
  // because the values they compare may come from different lines or sources.
  const std::string& sourceName = sources.front().name;
  // Must wait until all sources are read, as the keys may come in any order and a later source may
  // change either value. It also has to stay ahead of the next check, whose subtraction would
  // otherwise go below zero.
  if (loginReserved(config) >= config.maxConnections)
    throw ConfigError(sourceName + ": login_reserved_connections " + std::to_string(loginReserved(config)) +
                      " leaves nothing of max_connections " + std::to_string(config.maxConnections) +
                      " to the rooms and web pages");
  // With 100 connections and 20 reserved for sign-in, 80 web connections pass and 81 are refused.
  if (webConnections(config) > config.maxConnections - loginReserved(config))
    throw ConfigError(sourceName + ": max_web_connections " + std::to_string(webConnections(config)) +
                      " is more than max_connections " + std::to_string(config.maxConnections) +
                      " leaves beside the share kept for sign-in");
  // These two have to be given by some source; a command-line setting satisfies the check as well
  // as the file does.
  if (!haveDatabase) throw ConfigError(sourceName + ": missing key \"database\"");
  if (!haveSeed) throw ConfigError(sourceName + ": missing key \"seed\"");
  return config;
}

}  // namespace

ServiceConfig parseConfig(const std::string& text, const std::filesystem::path& baseDir,
                          const std::string& sourceName) {
  // The folder is used as given: if baseDir is relative, the relative paths in the text stay
  // relative too.
  return parseSources({{text, baseDir, sourceName}});
}

ServiceConfig loadConfig(const std::filesystem::path& file, const std::vector<std::string>& settings) {
  // Binary mode hands over the bytes unchanged; trim() later removes the carriage returns.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // A bare file name has no parent path, so the current folder stands in for it. The folder is
  // made absolute below, so the file's relative paths do not shift if the working directory
  // changes later.
  const auto base = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  std::vector<ConfigSource> sources{{text.str(), std::filesystem::absolute(base), file.string()}};
  for (const std::string& setting : settings) {
    // One line each: a setting cannot bring others with it.
    if (setting.find_first_of("\r\n") != std::string::npos)
      throw ConfigError("--set \"" + setting + "\": a setting is one line");
    // A relative path in a setting is taken from the current folder, not from the config file's.
    // The quoted name shows up in errors, as in --set "http_port=x":1: not a number: "x".
    sources.push_back({setting, std::filesystem::current_path(), "--set \"" + setting + "\""});
  }
  // The file is first in the list, so settings override it, and the last of several settings for
  // one key stands.
  return parseSources(sources);
}

// The gift catalog comes from giftCatalogFile() and not from the raw field, so the path reported
// is the one that function settles on.
std::vector<PathSetting> pathSettings(const ServiceConfig& config) {
  // What goes amiss without each, for the line that names one that is not there.
  const std::vector<PathSetting> all = {
      {"database", config.database, PathSetting::Kind::Created, ""},
      {"seed", config.seed, PathSetting::Kind::File, "the service cannot start"},
      {"web_root", config.webRoot, PathSetting::Kind::Folder, "every web page is answered \"no page\""},
      {"update_root", config.updateRoot, PathSetting::Kind::Folder, "no update is offered"},
      {"download_root", config.downloadRoot, PathSetting::Kind::Folder,
       "every download under /download/ is answered \"no page\""},
      {"gift_catalog", giftCatalogFile(config), PathSetting::Kind::File, "every gift is refused"},
  };
  // Settings with an empty path are left out, so a folder that was not configured is not reported
  // as missing.
  std::vector<PathSetting> given;
  for (const PathSetting& setting : all)
    if (!setting.path.empty()) given.push_back(setting);
  return given;
}

// Returns nothing when the path is as it should be, otherwise one line of text for the operator.
// The error_code overloads are used so that a failed lookup leads to a line, not an exception.
std::optional<std::string> missingPath(const PathSetting& setting) {
  std::error_code error;
  const auto status = std::filesystem::status(setting.path, error);
  switch (setting.kind) {
    case PathSetting::Kind::Created:
      // The file is made when missing; its folder must be there.
      if (std::filesystem::is_directory(setting.path.parent_path(), error)) return std::nullopt;
      // No consequence is added for this kind, and the database entry above leaves that text
      // empty.
      return setting.key + std::string(" ") + setting.path.string() + ": its folder is not there";
    case PathSetting::Kind::File:
      // status() follows symbolic links, so a link to a regular file is accepted, as is a link to
      // a folder below.
      if (std::filesystem::is_regular_file(status)) return std::nullopt;
      break;
    case PathSetting::Kind::Folder:
      if (std::filesystem::is_directory(status)) return std::nullopt;
      break;
  }
  // Tells a path of the wrong kind from one that is missing: a web_root that names a file reads
  // "is no folder", one that does not exist "is not there". The consequence from pathSettings()
  // follows in both cases.
  return setting.key + std::string(" ") + setting.path.string() +
         (std::filesystem::exists(status) ? (setting.kind == PathSetting::Kind::File ? " is no file" : " is no folder")
                                          : " is not there") +
         ": " + setting.without;
}

}  // namespace svc
