/*
 * Turns a JSON seed into a SeedData and stops with a SeedError at the first value that does not
 * fit. loadSeed reads the file and puts its name before such an error; parseSeed walks the
 * sections and gives each object to a Reader, which checks types and ranges and remembers which
 * keys were read. finish must follow the last read of an object, because every key still unread
 * then counts as unknown. Sections that refer to others depend on the order: room servers are read
 * before the rooms that name them, and accounts before the guest range is compared with them.
 */
#include "Seed.h"

#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

namespace svc {

namespace {

// Typed reads of one JSON object, each naming the place of a wrong value.
class Reader {
 public:
  // Keeps a reference to the value, so the JSON tree must outlive the Reader. All keys start as
  // unread and take crosses them off.
  Reader(const Json::Value& value, std::string where) : m_value(value), m_where(std::move(where)) {
    if (!m_value.isObject()) throw SeedError(m_where + ": expected an object");
    for (const auto& name : m_value.getMemberNames()) m_unread.insert(name);
  }

  // Both limits are allowed values. A key that is absent or null gives the fallback, which is not
  // checked against the limits, or an error if it is required.
  std::int64_t integer(const char* key, std::int64_t fallback, std::int64_t min, std::int64_t max,
                       bool required = false) {
    const Json::Value& v = take(key);
    if (v.isNull()) {
      if (required) throw SeedError(place(key) + ": missing");
      return fallback;
    }
    // A number such as 5.0 passes as an integer; 5.5, true and "5" do not.
    if (!v.isIntegral()) throw SeedError(place(key) + ": expected an integer");
    const std::int64_t n = v.asInt64();
    // A level of -1 in the first account reads "seed.accounts[0].level: -1 is outside
    // 0..2147483647".
    if (n < min || n > max)
      throw SeedError(place(key) + ": " + std::to_string(n) + " is outside " + std::to_string(min) + ".." +
                      std::to_string(max));
    return n;
  }

  std::string text(const char* key, const std::string& fallback = {}, bool required = false) {
    const Json::Value& v = take(key);
    if (v.isNull()) {
      if (required) throw SeedError(place(key) + ": missing");
      return fallback;
    }
    if (!v.isString()) throw SeedError(place(key) + ": expected a text");
    return v.asString();
  }

  // An absent list comes back as a null value, whose size is 0, so callers can loop over it
  // without a test.
  const Json::Value& array(const char* key) {
    const Json::Value& v = take(key);
    if (!v.isNull() && !v.isArray()) throw SeedError(place(key) + ": expected a list");
    return v;
  }

  // May return null for an absent key; callers test for that before they use it.
  const Json::Value& object(const char* key) {
    const Json::Value& v = take(key);
    if (!v.isNull() && !v.isObject()) throw SeedError(place(key) + ": expected an object");
    return v;
  }

  // Unknown keys are an error: a misspelt key would otherwise be dropped silently.
  void finish() const {
    // The set is sorted, so of several unknown keys the alphabetically first is named.
    if (!m_unread.empty()) throw SeedError(m_where + ": unknown key \"" + *m_unread.begin() + "\"");
  }

  std::string place(const char* key) const { return m_where + "." + key; }

 private:
  // Every read goes through here, or finish would report the key. Looking up an absent key in a
  // const value yields a null value and adds nothing to the tree.
  const Json::Value& take(const char* key) {
    m_unread.erase(key);
    return m_value[key];
  }

  const Json::Value& m_value;
  std::string m_where;
  std::set<std::string> m_unread;
};

// Kept in 64 bits so that a value is compared in full before it is narrowed to int or uint32; a
// capacity of 2147483648 is refused instead of turning negative.
constexpr std::int64_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// Checks one account by itself; ids and names used twice, the guest range and the level's
// existence are left to parseSeed, which sees all accounts.
Account readAccount(const Json::Value& value, const std::string& where) {
  Reader r(value, where);
  Account a;
  a.id = r.integer("id", 0, 1, kMaxInt, true);
  a.account = r.text("account");
  a.passwordMd5 = r.text("password_md5", {}, true);
  if (!isMd5Hex(a.passwordMd5))
    throw SeedError(r.place("password_md5") + ": expected 32 lower-case hexadecimal digits");
  // Needs the id read above: account 7 without a nickname becomes "用户7".
  a.nickname = r.text("nickname", "用户" + std::to_string(a.id));
  a.level = static_cast<int>(r.integer("level", 100, 0, kMaxInt));
  // The site-wide level code of the room records: hosts and stars are
  // codes of the hundreds and thousands.
  a.level2 = static_cast<int>(r.integer("level2", 0, 0, kMaxInt));
  a.avatar = static_cast<int>(r.integer("avatar", 1, 0, 65535));
  a.gender = static_cast<int>(r.integer("gender", 0, 0, 255));
  a.birthYear = static_cast<int>(r.integer("birth_year", 0, 0, 65535));
  a.birthMonth = static_cast<int>(r.integer("birth_month", 0, 0, 12));
  a.birthDay = static_cast<int>(r.integer("birth_day", 0, 0, 31));
  a.province = r.text("province");
  a.city = r.text("city");
  a.coins = r.integer("coins", 0, 0, kMaxI64);
  // Asked first because an absent key leaves the account without a refusal, while a key that is
  // present but null or empty is an error.
  if (value.isMember("refused")) {
    // A refusal code in hexadecimal text ("0x800A000B"): it must be a failure code.
    const std::string code = r.text("refused");
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(code.c_str(), &end, 16);
    // end must reach the end of the text, which catches "0x800A000Bz". The lower limit demands the
    // top bit, so the stored signed number is negative: "0x800A000B" becomes -2146828277.
    if (code.empty() || *end != '\0' || parsed < 0x80000000ul || parsed > 0xFFFFFFFFul)
      throw SeedError(r.place("refused") + ": expected a failure code such as \"0x800A000B\"");
    a.refusal = static_cast<std::int32_t>(static_cast<std::uint32_t>(parsed));
  }
  // Unlike coins, points may be negative.
  a.points = r.integer("points", 0, -kMaxI64, kMaxI64);
  // Written as the number 0 or 1 in the seed; a JSON true is refused.
  a.phoneRequired = r.integer("phone_required", 0, 0, 1) == 1;
  const Json::Value& songs = r.array("songs");
  for (Json::ArrayIndex i = 0; i < songs.size(); ++i) {
    const std::string place = r.place("songs") + "[" + std::to_string(i) + "]";
    if (!songs[i].isString() || songs[i].asString().empty()) throw SeedError(place + ": expected a song name");
    a.songs.push_back(songs[i].asString());
  }
  r.finish();
  return a;
}

// The server id is only checked for its range here; parseSeed checks that such a server is listed.
Room readRoom(const Json::Value& value, const std::string& where, int categoryId) {
  Reader r(value, where);
  Room room;
  room.id = static_cast<int>(r.integer("id", 0, 1, kMaxInt, true));
  room.categoryId = categoryId;
  room.name = r.text("name", {}, true);
  room.style = static_cast<int>(r.integer("style", 0, 0, 5));
  room.serverId = static_cast<int>(r.integer("server", 0, 1, kMaxInt, true));
  room.password = r.text("password");
  room.intro = r.text("intro");
  room.kind = static_cast<int>(r.integer("kind", 1, 0, kMaxInt));
  room.link = r.text("link");
  room.flags = static_cast<std::uint32_t>(r.integer("flags", 0, 0, kMaxU32));
  room.capacity = static_cast<int>(r.integer("capacity", 0, 0, kMaxInt));
  const Json::Value& staff = r.object("staff");
  if (!staff.isNull()) {
    // The keys are user ids, which JSON can only hold as text, and the values are room level
    // codes. The ids are not compared with the seed's accounts.
    for (const auto& name : staff.getMemberNames()) {
      std::int64_t uid = 0;
      try {
        std::size_t used = 0;
        uid = std::stoll(name, &used);
        // stoll stops at the first character it cannot use, so "12x" gives 12 with used 2 against
        // a size of 3. Throwing here leads to the same message as stoll's own errors for "abc" or
        // a number too large.
        if (used != name.size() || uid <= 0) throw std::invalid_argument(name);
      } catch (const std::exception&) {
        throw SeedError(r.place("staff") + ": \"" + name + "\" is not a user id");
      }
      if (!staff[name].isIntegral()) throw SeedError(r.place("staff") + "." + name + ": expected a level code");
      room.staff[uid] = staff[name].asInt();
    }
  }
  r.finish();
  return room;
}

}  // namespace

// Checks the form only. Upper-case digits are refused, not converted.
bool isMd5Hex(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

SeedData parseSeed(const std::string& json) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Without this, the later of two equal keys would silently win.
  builder["rejectDupKeys"] = true;
  // Makes any text after the closing brace an error instead of ignoring it.
  builder["failIfExtra"] = true;
  Json::Value root;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors))
    throw SeedError("seed is not valid JSON: " + errors);

  Reader top(root, "seed");
  SeedData seed;

  const Json::Value& levels = top.array("levels");
  for (Json::ArrayIndex i = 0; i < levels.size(); ++i) {
    Reader r(levels[i], "seed.levels[" + std::to_string(i) + "]");
    Level level;
    level.code = static_cast<int>(r.integer("code", 0, 0, kMaxInt, true));
    level.name = r.text("name");
    r.finish();
    seed.levels.push_back(level);
  }

  // Both sets span the whole list, so a clash is reported at the later account.
  std::set<std::int64_t> accountIds;
  std::set<std::string> accountNames;
  const Json::Value& accounts = top.array("accounts");
  for (Json::ArrayIndex i = 0; i < accounts.size(); ++i) {
    const std::string where = "seed.accounts[" + std::to_string(i) + "]";
    Account a = readAccount(accounts[i], where);
    if (!accountIds.insert(a.id).second) throw SeedError(where + ": duplicate id " + std::to_string(a.id));
    // An account name may be left out, and any number of accounts may do so; only names that are
    // given must differ.
    if (!a.account.empty() && !accountNames.insert(a.account).second)
      throw SeedError(where + ": duplicate account \"" + a.account + "\"");
    seed.accounts.push_back(std::move(a));
  }

  const Json::Value& guests = top.object("guests");
  if (!guests.isNull()) {
    Reader r(guests, "seed.guests");
    seed.guests.firstId = r.integer("first_id", seed.guests.firstId, 1, kMaxInt);
    // The upper limit depends on the first id read just above: with first_id 2147483000 the count
    // may be at most 647, so the last guest id is 2147483646 and still fits an int.
    seed.guests.count = r.integer("count", seed.guests.count, 0, kMaxInt - seed.guests.firstId);
    r.finish();
  }
  // The end is exclusive: first id 1000 and count 10 take 1000 to 1009, and an account 1010 is
  // allowed. The check also runs with the default range when the seed has no guests section.
  for (const Account& a : seed.accounts)
    if (a.id >= seed.guests.firstId && a.id < seed.guests.firstId + seed.guests.count)
      throw SeedError("seed.accounts: id " + std::to_string(a.id) + " lies in the guest id range");

  // Filled before the categories, whose rooms are checked against it.
  std::set<int> servers;
  const Json::Value& roomServers = top.array("room_servers");
  for (Json::ArrayIndex i = 0; i < roomServers.size(); ++i) {
    const std::string where = "seed.room_servers[" + std::to_string(i) + "]";
    // The entries are bare numbers and not objects, so the range is checked here without a Reader.
    if (!roomServers[i].isIntegral() || roomServers[i].asInt64() < 1 || roomServers[i].asInt64() > kMaxInt)
      throw SeedError(where + ": expected a positive server id");
    const int id = roomServers[i].asInt();
    if (!servers.insert(id).second) throw SeedError(where + ": duplicate server id " + std::to_string(id));
    seed.roomServers.push_back(id);
  }

  // Categories and rooms share one set of ids, across all categories: a room 5 clashes with a
  // category 5 as well as with another room 5.
  std::set<int> nodeIds;
  const Json::Value& categories = top.array("categories");
  for (Json::ArrayIndex i = 0; i < categories.size(); ++i) {
    const std::string where = "seed.categories[" + std::to_string(i) + "]";
    Reader r(categories[i], where);
    Category c;
    c.id = static_cast<int>(r.integer("id", 0, 1, kMaxInt, true));
    c.name = r.text("name", {}, true);
    c.kind = static_cast<int>(r.integer("kind", 1, 0, kMaxInt));
    c.link = r.text("link");
    c.flags = static_cast<std::uint32_t>(r.integer("flags", 0, 0, kMaxU32));
    if (!nodeIds.insert(c.id).second) throw SeedError(where + ": duplicate node id " + std::to_string(c.id));
    const Json::Value& rooms = r.array("rooms");
    for (Json::ArrayIndex j = 0; j < rooms.size(); ++j) {
      const std::string roomWhere = where + ".rooms[" + std::to_string(j) + "]";
      Room room = readRoom(rooms[j], roomWhere, c.id);
      if (!nodeIds.insert(room.id).second)
        throw SeedError(roomWhere + ": duplicate node id " + std::to_string(room.id));
      if (!servers.count(room.serverId))
        throw SeedError(roomWhere + ".server: unknown room server " + std::to_string(room.serverId));
      c.rooms.push_back(std::move(room));
    }
    // Only after the rooms were taken, or "rooms" itself would be reported as unknown.
    r.finish();
    seed.categories.push_back(std::move(c));
  }

  const Json::Value& games = top.array("games");
  for (Json::ArrayIndex i = 0; i < games.size(); ++i) {
    Reader r(games[i], "seed.games[" + std::to_string(i) + "]");
    Game g;
    g.name = r.text("name", {}, true);
    g.title = r.text("title");
    g.url = r.text("url");
    g.id = static_cast<std::uint32_t>(r.integer("id", 0, 0, kMaxU32));
    g.width = static_cast<std::uint32_t>(r.integer("width", 0, 0, kMaxU32));
    g.height = static_cast<std::uint32_t>(r.integer("height", 0, 0, kMaxU32));
    g.icon = r.text("icon");
    g.info = r.text("info");
    r.finish();
    seed.games.push_back(std::move(g));
  }

  const Json::Value& notices = top.array("room_notices");
  for (Json::ArrayIndex i = 0; i < notices.size(); ++i) {
    Reader r(notices[i], "seed.room_notices[" + std::to_string(i) + "]");
    PlacedNotice n;
    // A notice without a place goes to place 1; others than 1 to 3 are refused.
    n.place = static_cast<int>(r.integer("place", 1, 1, 3));
    n.msg = r.text("msg", {}, true);
    // The client reads a notice's item up to the next ";".
    if (n.msg.find(';') != std::string::npos)
      throw SeedError("seed.room_notices[" + std::to_string(i) + "].msg: may not hold \";\"");
    r.finish();
    seed.placedNotices.push_back(std::move(n));
  }

  const Json::Value& values = top.object("site_values");
  if (!values.isNull()) {
    // The names are free here, so there is no Reader and no unknown key; only the values must be
    // texts.
    for (const auto& name : values.getMemberNames()) {
      if (!values[name].isString()) throw SeedError("seed.site_values." + name + ": expected a text");
      seed.siteValues.emplace_back(name, values[name].asString());
    }
  }
  // Any new top-level section has to be read before this line, or its key is refused.
  top.finish();

  // A seed without levels skips the check and accepts any level. With levels 100 and 200, an
  // account that names none passes on the default 100, and one with 300 is refused.
  if (!seed.levels.empty()) {
    std::set<int> codes;
    for (const Level& l : seed.levels) codes.insert(l.code);
    for (const Account& a : seed.accounts)
      if (!codes.count(a.level))
        throw SeedError("seed.accounts: account " + std::to_string(a.id) + " has the unknown level " +
                        std::to_string(a.level));
  }
  return seed;
}

SeedData loadSeed(const std::filesystem::path& file) {
  // Binary, so the parser gets the file's bytes without line ends being changed.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SeedError(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parseSeed(text.str());
  } catch (const SeedError& e) {
    // Only the message is extended, for example "seed.json: seed.guests: expected an object"; the
    // type stays SeedError, so callers catch one kind for both.
    throw SeedError(file.string() + ": " + e.what());
  }
}

}  // namespace svc
