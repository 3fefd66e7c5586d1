// The song lists of the room servers' song requests.
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

void Store::createSongsSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS songs (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL,"
      "  name TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS songs_by_user ON songs (user_id, id);");
  // One song per name and owner, names compared as the client compares them
  // (ASCII letters without regard to case): the index itself refuses the
  // second of two adds, however close together they come. A database from
  // before the index keeps the first song of each name.
  detail::Stmt have(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'songs_one_name'");
  if (have.step()) return;
  exec(
      "BEGIN IMMEDIATE;"
      "DELETE FROM songs WHERE id NOT IN (SELECT MIN(id) FROM songs GROUP BY user_id, name COLLATE NOCASE);"
      "CREATE UNIQUE INDEX songs_one_name ON songs (user_id, name COLLATE NOCASE);"
      "COMMIT;");
}

std::vector<Store::Song> Store::songsOf(std::int64_t userId) {
  detail::Stmt q(m_db, "SELECT id, name FROM songs WHERE user_id = ? ORDER BY id");
  q.bind(1, userId);
  std::vector<Song> songs;
  while (q.step()) songs.push_back(Song{q.i64(0), q.text(1)});
  return songs;
}

std::optional<std::int64_t> Store::addSong(std::int64_t userId, const std::string& name) {
  detail::Stmt q(m_db, "INSERT INTO songs (user_id, name) VALUES (?, ?) ON CONFLICT DO NOTHING RETURNING id");
  q.bind(1, userId).bind(2, name);
  if (!q.step()) return std::nullopt;
  const std::int64_t id = q.i64(0);
  q.run();
  return id;
}

bool Store::removeSong(std::int64_t userId, std::int64_t songId) {
  detail::Stmt find(m_db, "SELECT 1 FROM songs WHERE user_id = ? AND id = ?");
  find.bind(1, userId).bind(2, songId);
  if (!find.step()) return false;
  detail::Stmt q(m_db, "DELETE FROM songs WHERE user_id = ? AND id = ?");
  q.bind(1, userId).bind(2, songId).run();
  return true;
}

}  // namespace svc
