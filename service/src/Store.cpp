/*
 * Keeps the service's state in SQLite through the single connection m_db. The constructor opens
 * the database, creates the tables and, unless the meta table says it was done before, fills them
 * from the seed in one transaction. Guest allocation and registration rely on the meta rows which
 * that seeding writes, so they need a seeded database. Queries go through Stmt: numbered
 * parameters are bound, then rows are stepped through and turned into plain structs. Work that
 * must succeed or fail as a whole, such as seeding or making an account, runs between BEGIN and
 * COMMIT and is rolled back when something throws.
 */
#include "Store.h"

#include "Log.h"
#include "StoreStmt.h"

#include <sqlite3.h>

#include <map>

namespace svc {

namespace {

using detail::Stmt;

// Compared as text with the meta row "schema", which seedFrom writes. Once this value changes, a
// database holding the old one is refused by createSchema.
constexpr const char* kSchemaVersion = "1";

// The order is a contract with readAccount, which reads by position: id is 0, coins 13, guest 15.
// A column added or moved here must be moved there too.
constexpr const char* kAccountColumns =
    "id, account, password_md5, nickname, level, level2, avatar, gender, birth_year, birth_month, birth_day, "
    "province, city, coins, points, guest";

// Expects a statement that has just stepped onto a row selected with kAccountColumns. The songs of
// the account live in their own table and are not filled in.
Account readAccount(const Stmt& s) {
  Account a;
  a.id = s.i64(0);
  a.account = s.text(1);
  a.passwordMd5 = s.text(2);
  a.nickname = s.text(3);
  a.level = s.i32(4);
  a.level2 = s.i32(5);
  a.avatar = s.i32(6);
  a.gender = s.i32(7);
  a.birthYear = s.i32(8);
  a.birthMonth = s.i32(9);
  a.birthDay = s.i32(10);
  a.province = s.text(11);
  a.city = s.text(12);
  a.coins = s.i64(13);
  a.points = s.i64(14);
  a.guest = s.i32(15) != 0;
  return a;
}

// OR REPLACE means that a row with the same id, or the same non-null sign-in name, is deleted to
// make room. allocateGuest relies on this to reuse an id; registerAccount has to look for the name
// first, or it would wipe out the member who holds it.
void insertAccount(sqlite3* db, const Account& a) {
  // NULLIF stores an empty sign-in name as NULL. The account column is UNIQUE, and SQLite lets
  // many NULLs stand in such a column but just one empty string, so without it a second guest
  // would replace the first.
  Stmt s(db,
         "INSERT OR REPLACE INTO accounts (id, account, password_md5, nickname, level, level2, avatar, gender, "
         "birth_year, birth_month, birth_day, province, city, coins, points, guest) "
         "VALUES (?1, NULLIF(?2, ''), ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
  s.bind(1, a.id).bind(2, a.account).bind(3, a.passwordMd5).bind(4, a.nickname).bind(5, a.level).bind(6, a.level2);
  s.bind(7, a.avatar).bind(8, a.gender).bind(9, a.birthYear).bind(10, a.birthMonth).bind(11, a.birthDay);
  s.bind(12, a.province).bind(13, a.city).bind(14, a.coins).bind(15, a.points).bind(16, a.guest ? 1 : 0);
  s.run();
}

// Expects a row selected with kRoomColumns, in that order. The staff map stays empty; findRoom
// fills it with a second query.
Room readRoom(const Stmt& s) {
  Room r;
  r.id = s.i32(0);
  r.categoryId = s.i32(1);
  r.name = s.text(2);
  r.style = s.i32(3);
  r.serverId = s.i32(4);
  r.password = s.text(5);
  r.intro = s.text(6);
  r.kind = s.i32(7);
  r.link = s.text(8);
  // Read as 64 bits and then narrowed, because flags is unsigned: with the top bit set it is
  // stored as 2147483648 or more, which does not fit a signed 32-bit integer.
  r.flags = static_cast<std::uint32_t>(s.i64(9));
  r.capacity = s.i32(10);
  return r;
}

// The positions match the indexes in readRoom, from id at 0 to capacity at 10; change both
// together.
constexpr const char* kRoomColumns =
    "id, category_id, name, style, server_id, password, intro, kind, link, flags, capacity";

}  // namespace

// Either leaves an open, seeded database or throws with the connection closed.
Store::Store(const std::filesystem::path& database, const std::filesystem::path& seedFile, bool reseed) {
  // NOMUTEX turns off SQLite's own locking of the connection, so two threads must not use it at
  // the same time.
  if (sqlite3_open_v2(database.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it holds the error text. The
    // text is copied before the close frees it; a null handle means there was no memory for one.
    const std::string reason = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw StoreError(database.string() + ": cannot open database: " + reason);
  }
  try {
    // SQLite keeps this setting per connection, so it has to be set at each open. It is also
    // ignored inside a transaction, hence its place before any BEGIN.
    exec("PRAGMA foreign_keys = ON");
    exec("PRAGMA journal_mode = WAL");
    createSchema();
    // meta returns an empty string when the row is missing, so a new database counts as not
    // seeded.
    if (reseed || meta("seeded") != "1") {
      // The seed is loaded before seedFrom deletes anything: if loading throws, the existing rows
      // are untouched.
      const SeedData seed = loadSeed(seedFile);
      seedFrom(seed);
      logInfo("database ", database.string(), " seeded from ", seedFile.string(), ": ", seed.accounts.size(),
              " accounts, ", seed.categories.size(), " categories, ", seed.roomServers.size(), " room servers");
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the connection has to
    // be closed here.
    sqlite3_close(m_db);
    m_db = nullptr;
    throw;
  }
}

Store::~Store() { sqlite3_close(m_db); }

void Store::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The message belongs to SQLite's allocator: it is copied first, then released with
    // sqlite3_free, before the throw leaves the function.
    const std::string reason = error ? error : "unknown error";
    sqlite3_free(error);
    throw StoreError("database statement failed: " + reason);
  }
}

// Runs at each start. IF NOT EXISTS leaves a table that is already there as it is, so editing a
// column in this text changes new databases but not existing ones.
void Store::createSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS levels (code INTEGER PRIMARY KEY, name TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS accounts ("
      "  id INTEGER PRIMARY KEY, account TEXT UNIQUE, password_md5 TEXT NOT NULL, nickname TEXT NOT NULL,"
      "  level INTEGER NOT NULL, level2 INTEGER NOT NULL, avatar INTEGER NOT NULL, gender INTEGER NOT NULL,"
      "  birth_year INTEGER NOT NULL, birth_month INTEGER NOT NULL, birth_day INTEGER NOT NULL,"
      "  province TEXT NOT NULL, city TEXT NOT NULL, coins INTEGER NOT NULL CHECK (coins >= 0),"
      "  points INTEGER NOT NULL, guest INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS room_servers (id INTEGER PRIMARY KEY, position INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS categories ("
      "  id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind INTEGER NOT NULL, link TEXT NOT NULL,"
      "  flags INTEGER NOT NULL, position INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rooms ("
      "  id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL REFERENCES categories(id),"
      "  name TEXT NOT NULL, style INTEGER NOT NULL, server_id INTEGER NOT NULL REFERENCES room_servers(id),"
      "  password TEXT NOT NULL, intro TEXT NOT NULL, kind INTEGER NOT NULL, link TEXT NOT NULL,"
      "  flags INTEGER NOT NULL, capacity INTEGER NOT NULL, position INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS room_staff ("
      "  room_id INTEGER NOT NULL REFERENCES rooms(id), user_id INTEGER NOT NULL, level INTEGER NOT NULL,"
      "  PRIMARY KEY (room_id, user_id));"
      "CREATE TABLE IF NOT EXISTS games ("
      "  position INTEGER PRIMARY KEY, name TEXT NOT NULL, title TEXT NOT NULL, url TEXT NOT NULL,"
      "  game_id INTEGER NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, icon TEXT NOT NULL,"
      "  info TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS site_values (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE IF NOT EXISTS contacts (user_id INTEGER NOT NULL, friend_id INTEGER NOT NULL,"
      "  PRIMARY KEY (user_id, friend_id));"
      "CREATE TABLE IF NOT EXISTS contact_requests (from_id INTEGER NOT NULL, to_id INTEGER NOT NULL,"
      "  message TEXT NOT NULL, PRIMARY KEY (from_id, to_id));"
      "CREATE TABLE IF NOT EXISTS stored_messages (id INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  sender_id INTEGER NOT NULL, receiver_id INTEGER NOT NULL, sent_at INTEGER NOT NULL, text TEXT NOT NULL);");
  createPropsSchema();
  createRechargeSchema();
  createRoomSettingsSchema();
  // A new database has no "schema" row yet and gives an empty version, which passes; the row is
  // written by seedFrom. With a stored "2" and kSchemaVersion "1" the start fails here, before the
  // schema steps below.
  const std::string version = meta("schema");
  if (!version.empty() && version != kSchemaVersion)
    throw StoreError("database schema " + version + " is not the service's schema " + kSchemaVersion +
                     "; start with --reset to recreate it");
  createHornSchema();
  createSongsSchema();
  createGiftsSchema();
  createFavouritesSchema();
  createRatingsSchema();
  createHoldersSchema();
}

std::string Store::meta(const std::string& key) {
  Stmt s(m_db, "SELECT value FROM meta WHERE key = ?1");
  s.bind(1, key);
  return s.step() ? s.text(0) : std::string();
}

void Store::setMeta(const std::string& key, const std::string& value) {
  Stmt s(m_db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)");
  s.bind(1, key).bind(2, value).run();
}

// Replaces the seeded tables with the seed's content in one transaction. The "seeded" mark is part
// of it, so a seeding that fails halfway leaves no mark and the next start tries again. Contacts,
// contact requests and stored messages are not among the tables emptied.
void Store::seedFrom(const SeedData& seed) {
  // IMMEDIATE takes the write lock at once rather than at the first write. It stands outside the
  // try because there is nothing to roll back when it fails. SQLite does not nest BEGIN, so no
  // transaction may be open already.
  exec("BEGIN IMMEDIATE");
  try {
    // With foreign keys on, rows that refer to others go first: staff before rooms, rooms before
    // categories and room servers. Emptying meta also drops the guest counter and the marks, which
    // are written again at the end.
    exec(
        "DELETE FROM room_staff; DELETE FROM rooms; DELETE FROM categories; DELETE FROM room_servers;"
        "DELETE FROM accounts; DELETE FROM levels; DELETE FROM games; DELETE FROM site_values;"
        "DELETE FROM meta; DELETE FROM room_posts; DELETE FROM room_mic_limits;"
        "DELETE FROM trial_accounts; DELETE FROM sign_in_addresses; DELETE FROM accounts_made;");
    for (const Level& l : seed.levels) {
      Stmt s(m_db, "INSERT INTO levels (code, name) VALUES (?1, ?2)");
      s.bind(1, l.code).bind(2, l.name).run();
    }
    for (const Account& a : seed.accounts) {
      insertAccount(m_db, a);
      // The songs table is not emptied above. An account for which the seed lists songs gets
      // exactly that list; one without songs in the seed keeps those already stored under its id.
      if (a.songs.empty()) continue;
      Stmt clear(m_db, "DELETE FROM songs WHERE user_id = ?1");
      clear.bind(1, a.id).run();
      for (const std::string& name : a.songs) {
        Stmt add(m_db, "INSERT INTO songs (user_id, name) VALUES (?1, ?2)");
        add.bind(1, a.id).bind(2, name).run();
      }
    }
    // Positions record the order of the seed, counted from 0, so the queries can return it
    // whatever the ids are. Room servers go in before the rooms, whose server_id refers to them.
    int position = 0;
    for (int id : seed.roomServers) {
      Stmt s(m_db, "INSERT INTO room_servers (id, position) VALUES (?1, ?2)");
      s.bind(1, id).bind(2, position++).run();
    }
    position = 0;
    for (const Category& c : seed.categories) {
      Stmt s(m_db, "INSERT INTO categories (id, name, kind, link, flags, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      s.bind(1, c.id).bind(2, c.name).bind(3, c.kind).bind(4, c.link).bind(5, c.flags).bind(6, position++).run();
      // Counts anew in each category, so a room's position has meaning only together with its
      // category_id.
      int roomPosition = 0;
      for (const Room& r : c.rooms) {
        Stmt rs(m_db,
                "INSERT INTO rooms (id, category_id, name, style, server_id, password, intro, kind, link,"
                " flags, capacity, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        // The category id comes from the enclosing category, not from r.categoryId. A serverId
        // that is not among the seed's room servers breaks the foreign key and rolls back the
        // whole seeding.
        rs.bind(1, r.id).bind(2, c.id).bind(3, r.name).bind(4, r.style).bind(5, r.serverId).bind(6, r.password);
        rs.bind(7, r.intro).bind(8, r.kind).bind(9, r.link).bind(10, r.flags).bind(11, r.capacity);
        rs.bind(12, roomPosition++).run();
        for (const auto& [uid, level] : r.staff) {
          Stmt ss(m_db, "INSERT INTO room_staff (room_id, user_id, level) VALUES (?1, ?2, ?3)");
          ss.bind(1, r.id).bind(2, uid).bind(3, level).run();
        }
      }
    }
    position = 0;
    for (const Game& g : seed.games) {
      Stmt s(m_db,
             "INSERT INTO games (position, name, title, url, game_id, width, height, icon, info)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      s.bind(1, position++).bind(2, g.name).bind(3, g.title).bind(4, g.url).bind(5, g.id).bind(6, g.width);
      s.bind(7, g.height).bind(8, g.icon).bind(9, g.info).run();
    }
    for (const auto& [name, value] : seed.siteValues) {
      Stmt s(m_db, "INSERT INTO site_values (name, value) VALUES (?1, ?2)");
      s.bind(1, name).bind(2, value).run();
    }
    setMeta("schema", kSchemaVersion);
    setMeta("guest_first", std::to_string(seed.guests.firstId));
    setMeta("guest_count", std::to_string(seed.guests.count));
    setMeta("guest_next", "0");
    setMeta("seeded", "1");
    exec("COMMIT");
  } catch (...) {
    // Calls SQLite directly instead of exec: SQLite may have ended the transaction itself after
    // some errors, and a throw about the failed ROLLBACK would hide the first error.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<Account> Store::findAccount(std::int64_t id) {
  Stmt s(m_db, (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return readAccount(s);
}

std::optional<Account> Store::findAccountByName(const std::string& account) {
  Stmt s(m_db, (std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE account = ?1").c_str());
  s.bind(1, account);
  if (!s.step()) return std::nullopt;
  return readAccount(s);
}

// Searches the pool in a circle from the stored counter, then renews the account row of the id
// found. The pool is the ids from guest_first up to guest_first + count - 1.
std::optional<Account> Store::allocateGuest(const std::function<bool(std::int64_t id)>& inUse) {
  const std::int64_t first = std::stoll(meta("guest_first"));
  const std::int64_t count = std::stoll(meta("guest_count"));
  if (count <= 0) throw StoreError("the seed gives no guest ids");
  std::int64_t next = std::stoll(meta("guest_next"));
  // A counter outside the pool starts over at 0, so first + next is always one of the pool's ids.
  if (next < 0 || next >= count) next = 0;
  // The counter wraps: an id still held by a guest who is here is passed
  // over, or two guests would be one user to the rooms and the contacts.
  std::int64_t tried = 0;
  // Takes at most one full round. With count 3, next 2, and offsets 2 and 0 held, it tries 2, then
  // 0, and stops at 1; if 1 is held too, tried reaches 3 and there is no guest. Without an inUse
  // function the counter's id is taken unchecked.
  while (inUse && inUse(first + next)) {
    if (++tried == count) return std::nullopt;
    next = (next + 1) % count;
  }
  Account guest;
  guest.id = first + next;
  guest.nickname = "游客" + std::to_string(guest.id);
  guest.passwordMd5 = std::string(32, '0');  // guests sign in with the negotiated random text, never with this
  guest.level = 0;
  guest.avatar = 1;
  guest.guest = true;
  exec("BEGIN IMMEDIATE");
  try {
    // The id's last holder has gone: nothing of his is the new guest's.
    clearHolderRows(guest.id);
    insertAccount(m_db, guest);
    // Saved in the same transaction as the account, so the counter moves on only if the guest was
    // made. After offset 1 in a pool of 3 it becomes 2; after offset 2 it returns to 0.
    setMeta("guest_next", std::to_string((next + 1) % count));
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return guest;
}

// The name check, the choice of id and the insert share one transaction that holds the write lock
// from the start, so no other connection can take the name or the id in between.
std::optional<Account> Store::registerAccount(const std::string& name, const std::string& passwordMd5) {
  const std::int64_t guestFirst = std::stoll(meta("guest_first"));
  exec("BEGIN IMMEDIATE");
  try {
    if (findAccountByName(name)) {
      exec("ROLLBACK");
      return std::nullopt;
    }
    // Takes the highest member id below the guest pool; ids above the pool are not counted. With
    // members up to 10007 the new id is 10008, and with none COALESCE gives 10000, so the first is
    // 10001.
    Stmt last(m_db, "SELECT COALESCE(MAX(id), 10000) FROM accounts WHERE guest = 0 AND id < ?1");
    last.bind(1, guestFirst);
    const std::int64_t id = last.step() ? last.i64(0) + 1 : 10001;
    // The next id would fall into the guest pool: if the pool starts at 20000 and 19999 is taken,
    // registration ends here. Gaps left lower down are not searched.
    if (id >= guestFirst) {
      exec("ROLLBACK");
      return std::nullopt;
    }
    Account a;
    a.id = id;
    a.account = name;
    a.passwordMd5 = passwordMd5;
    a.nickname = name;
    // A member's level in the lobby and in the rooms alike: a second level
    // of 0 is a visitor's, and would send a member to the registration form.
    a.level = kRegisteredLevel;
    a.level2 = kRegisteredLevel;
    a.avatar = 1;
    insertAccount(m_db, a);
    noteAccountMade(a.id);
    exec("COMMIT");
    return a;
  } catch (...) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// An id that does not exist matches no row, and the call passes without an error.
void Store::setPassword(std::int64_t id, const std::string& passwordMd5) {
  Stmt s(m_db, "UPDATE accounts SET password_md5 = ?2 WHERE id = ?1");
  s.bind(1, id).bind(2, passwordMd5).run();
}

// Sign-in name, password, levels, coins, points and the guest mark are left alone, so an Account
// read a while ago cannot write back an old balance.
void Store::updateProfile(const Account& a) {
  Stmt s(m_db,
         "UPDATE accounts SET nickname = ?2, avatar = ?3, gender = ?4, birth_year = ?5, birth_month = ?6,"
         " birth_day = ?7, province = ?8, city = ?9 WHERE id = ?1");
  s.bind(1, a.id).bind(2, a.nickname).bind(3, a.avatar).bind(4, a.gender).bind(5, a.birthYear);
  s.bind(6, a.birthMonth).bind(7, a.birthDay).bind(8, a.province).bind(9, a.city).run();
}

// Reads all categories, then all rooms, and hands each room to its category, which takes two
// queries however many categories there are. Staff is not loaded; findRoom does that for a single
// room.
std::vector<Category> Store::roomTree() {
  std::vector<Category> tree;
  std::map<int, std::size_t> byId;
  {
    Stmt s(m_db, "SELECT id, name, kind, link, flags FROM categories ORDER BY position");
    while (s.step()) {
      Category c;
      c.id = s.i32(0);
      c.name = s.text(1);
      c.kind = s.i32(2);
      c.link = s.text(3);
      c.flags = static_cast<std::uint32_t>(s.i64(4));
      // Holds an index, not a pointer, since push_back may move the categories. It is taken before
      // the push, when the size equals the place the new one will get.
      byId[c.id] = tree.size();
      tree.push_back(std::move(c));
    }
  }
  Stmt s(m_db, (std::string("SELECT ") + kRoomColumns + " FROM rooms ORDER BY category_id, position").c_str());
  while (s.step()) {
    Room r = readRoom(s);
    const auto it = byId.find(r.categoryId);
    // A room whose category was not read above is left out of the tree.
    if (it != byId.end()) tree[it->second].rooms.push_back(std::move(r));
  }
  return tree;
}

std::optional<Room> Store::findRoom(int id) {
  Stmt s(m_db, (std::string("SELECT ") + kRoomColumns + " FROM rooms WHERE id = ?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  Room room = readRoom(s);
  // Keyed by user id with the level as value. A room without staff gives an empty map, not a
  // missing room.
  Stmt staff(m_db, "SELECT user_id, level FROM room_staff WHERE room_id = ?1");
  staff.bind(1, id);
  while (staff.step()) room.staff[staff.i64(0)] = staff.i32(1);
  return room;
}

std::vector<int> Store::roomServers() {
  std::vector<int> ids;
  Stmt s(m_db, "SELECT id FROM room_servers ORDER BY position");
  while (s.step()) ids.push_back(s.i32(0));
  return ids;
}

std::vector<Game> Store::games() {
  std::vector<Game> list;
  Stmt s(m_db, "SELECT name, title, url, game_id, width, height, icon, info FROM games ORDER BY position");
  while (s.step()) {
    Game g;
    g.name = s.text(0);
    g.title = s.text(1);
    g.url = s.text(2);
    g.id = static_cast<std::uint32_t>(s.i64(3));
    g.width = static_cast<std::uint32_t>(s.i64(4));
    g.height = static_cast<std::uint32_t>(s.i64(5));
    g.icon = s.text(6);
    g.info = s.text(7);
    list.push_back(std::move(g));
  }
  return list;
}

std::vector<std::pair<std::string, std::string>> Store::siteValues() {
  std::vector<std::pair<std::string, std::string>> values;
  // This table has no position column, so the values come in order of name rather than of the
  // seed.
  Stmt s(m_db, "SELECT name, value FROM site_values ORDER BY name");
  while (s.step()) values.emplace_back(s.text(0), s.text(1));
  return values;
}

// ---- contacts and stored instant messages ----

std::vector<std::int64_t> Store::contactsOf(std::int64_t userId) {
  // No order is stored for contacts; the rowid grows with each insert and stands in for it, oldest
  // first.
  Stmt s(m_db, "SELECT friend_id FROM contacts WHERE user_id = ?1 ORDER BY rowid");
  s.bind(1, userId);
  std::vector<std::int64_t> out;
  while (s.step()) out.push_back(s.i64(0));
  return out;
}

// Looks at one direction only, which is enough because addContactPair writes both rows.
bool Store::areContacts(std::int64_t a, std::int64_t b) {
  Stmt s(m_db, "SELECT 1 FROM contacts WHERE user_id = ?1 AND friend_id = ?2");
  s.bind(1, a).bind(2, b);
  return s.step();
}

void Store::addContactPair(std::int64_t a, std::int64_t b) {
  exec("BEGIN");
  try {
    // Runs once for each direction, so a request is dropped whichever side sent it. OR IGNORE lets
    // the call be repeated for two who are contacts already, and their place in the list stays.
    for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      Stmt s(m_db, "INSERT OR IGNORE INTO contacts (user_id, friend_id) VALUES (?1, ?2)");
      s.bind(1, x).bind(2, y).run();
      Stmt d(m_db, "DELETE FROM contact_requests WHERE from_id = ?1 AND to_id = ?2");
      d.bind(1, x).bind(2, y).run();
    }
    exec("COMMIT");
  } catch (...) {
    exec("ROLLBACK");
    throw;
  }
}

// Also clears requests in both directions, so the same call serves to refuse a request between two
// who are not yet contacts. Rows that do not exist are simply not matched.
void Store::removeContactPair(std::int64_t a, std::int64_t b) {
  for (auto [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
    Stmt s(m_db, "DELETE FROM contacts WHERE user_id = ?1 AND friend_id = ?2");
    s.bind(1, x).bind(2, y).run();
    Stmt d(m_db, "DELETE FROM contact_requests WHERE from_id = ?1 AND to_id = ?2");
    d.bind(1, x).bind(2, y).run();
  }
}

// The direction matters: a request from a to b is not found when asked for from b to a.
bool Store::hasContactRequest(std::int64_t from, std::int64_t to) {
  Stmt s(m_db, "SELECT 1 FROM contact_requests WHERE from_id = ?1 AND to_id = ?2");
  s.bind(1, from).bind(2, to);
  return s.step();
}

void Store::addContactRequest(std::int64_t from, std::int64_t to, const std::string& message) {
  // The pair is the primary key, so asking again replaces the old message instead of adding a
  // second request. The replaced row gets a new rowid and moves to the end of contactRequestsTo.
  Stmt s(m_db, "INSERT OR REPLACE INTO contact_requests (from_id, to_id, message) VALUES (?1, ?2, ?3)");
  s.bind(1, from).bind(2, to).bind(3, message).run();
}

std::vector<std::int64_t> Store::contactRequestsTo(std::int64_t userId) {
  Stmt s(m_db, "SELECT from_id FROM contact_requests WHERE to_id = ?1 ORDER BY rowid");
  s.bind(1, userId);
  std::vector<std::int64_t> out;
  while (s.step()) out.push_back(s.i64(0));
  return out;
}

void Store::storeMessage(const StoredMessage& m) {
  // The id is left to AUTOINCREMENT, which never hands out a number again, so ordering by id gives
  // the order of storing even after older messages were deleted.
  Stmt s(m_db, "INSERT INTO stored_messages (sender_id, receiver_id, sent_at, text) VALUES (?1, ?2, ?3, ?4)");
  s.bind(1, m.senderId).bind(2, m.receiverId).bind(3, m.sentAt).bind(4, m.text).run();
}

// Collects the messages before the DELETE, after which the returned vector holds the only copy: a
// caller that drops it loses them. The order is that of storing, not of sentAt.
std::vector<StoredMessage> Store::takeStoredMessages(std::int64_t receiverId) {
  std::vector<StoredMessage> out;
  Stmt s(m_db, "SELECT sender_id, receiver_id, sent_at, text FROM stored_messages WHERE receiver_id = ?1 ORDER BY id");
  s.bind(1, receiverId);
  while (s.step()) out.push_back({s.i64(0), s.i64(1), s.i64(2), s.text(3)});
  Stmt d(m_db, "DELETE FROM stored_messages WHERE receiver_id = ?1");
  d.bind(1, receiverId).run();
  return out;
}

}  // namespace svc
