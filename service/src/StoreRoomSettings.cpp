// The room settings and information a room's owner changes (the room
// settings request and the room information request of the room servers).
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

using detail::Stmt;

// Keeps what can be changed about a room: its settings in the rooms table, its microphone limits
// and its posts in tables of their own. Posts are replaced as a whole list and read back in the
// same order through a stored position. Removing a room and replacing its posts each run in a
// transaction that is rolled back on an exception. The ranking of hosts at the end reads the
// accounts table alone.
void Store::createRoomSettingsSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS room_posts (room_id INTEGER NOT NULL, position INTEGER NOT NULL,"
      "  item_index INTEGER NOT NULL, actor_id INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (room_id, position));"
      "CREATE TABLE IF NOT EXISTS room_mic_limits (room_id INTEGER PRIMARY KEY, minutes INTEGER NOT NULL,"
      "  slot_mask INTEGER NOT NULL);");
}

void Store::updateRoomSettings(int roomId, const std::string& name, const std::string& password, std::uint32_t flags,
                               int micMinutes, int slotMask) {
  Stmt s(m_db, "UPDATE rooms SET name = ?2, password = ?3, flags = ?4 WHERE id = ?1");
  s.bind(1, roomId).bind(2, name).bind(3, password).bind(4, flags).run();
  Stmt m(m_db, "INSERT OR REPLACE INTO room_mic_limits (room_id, minutes, slot_mask) VALUES (?1, ?2, ?3)");
  m.bind(1, roomId).bind(2, micMinutes).bind(3, slotMask).run();
}

bool Store::removeRoom(int roomId) {
  exec("BEGIN IMMEDIATE");
  try {
    // Its staff first: their rows refer to the room.
    Stmt staff(m_db, "DELETE FROM room_staff WHERE room_id = ?1");
    staff.bind(1, roomId).run();
    Stmt s(m_db, "DELETE FROM rooms WHERE id = ?1");
    s.bind(1, roomId).run();
    // The change count belongs to the latest completed write, so it is read right after the room's
    // own delete; staff rows do not count towards it. An unknown id gives false.
    const bool removed = sqlite3_changes(m_db) == 1;
    exec("COMMIT");
    return removed;
  } catch (...) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::pair<int, int> Store::roomMicLimits(int roomId) {
  Stmt s(m_db, "SELECT minutes, slot_mask FROM room_mic_limits WHERE room_id = ?1");
  s.bind(1, roomId);
  // A room without a row reads the same as one stored with two zeros.
  if (!s.step()) return {0, 0};
  return {s.i32(0), s.i32(1)};
}

std::vector<RoomPost> Store::roomPosts(int roomId) {
  std::vector<RoomPost> posts;
  Stmt s(m_db, "SELECT item_index, actor_id, text FROM room_posts WHERE room_id = ?1 ORDER BY position");
  s.bind(1, roomId);
  while (s.step()) posts.push_back({s.i32(0), s.i64(1), s.text(2)});
  return posts;
}

void Store::replaceRoomPosts(int roomId, const std::vector<RoomPost>& posts) {
  exec("BEGIN IMMEDIATE");
  try {
    // The old rows must go first, or the new positions, again counted from 0, would collide with
    // them on the primary key. An empty list simply clears the room's posts.
    Stmt d(m_db, "DELETE FROM room_posts WHERE room_id = ?1");
    d.bind(1, roomId).run();
    int position = 0;
    for (const RoomPost& p : posts) {
      Stmt s(m_db,
             "INSERT INTO room_posts (room_id, position, item_index, actor_id, text) VALUES (?1, ?2, ?3, ?4, ?5)");
      s.bind(1, roomId).bind(2, position++).bind(3, p.index).bind(4, p.actorId).bind(5, p.text).run();
    }
    exec("COMMIT");
  } catch (...) {
    exec("ROLLBACK");
    throw;
  }
}

// Picks non-guest accounts of levels 260 to 899, most points first and the lower id first on a
// tie. Only the four fields read here are filled in; the others keep their defaults.
std::vector<Account> Store::topHosts(int limit) {
  std::vector<Account> hosts;
  Stmt s(m_db,
         "SELECT id, nickname, level, points FROM accounts WHERE level >= 260 AND level < 900 AND guest = 0"
         " ORDER BY points DESC, id LIMIT ?1");
  s.bind(1, limit);
  while (s.step()) {
    Account a;
    a.id = s.i64(0);
    a.nickname = s.text(1);
    a.level = s.i32(2);
    a.points = s.i64(3);
    hosts.push_back(std::move(a));
  }
  return hosts;
}

}  // namespace svc
