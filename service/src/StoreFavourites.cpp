// The favourite rooms of the members, in the order they were added (the room tab's star and the chat
// pane's favourite button).
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

// Stores one row per user and room, with the pair as primary key, so a room can stand in a user's
// list once. Adding and removing both look for the row first and return whether the list changed,
// without treating a repeat as an error. Reading returns the room ids alone, an empty vector for a
// user with none.
void Store::createFavouritesSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS favourite_rooms (user_id INTEGER NOT NULL, room_id INTEGER NOT NULL,"
      "  PRIMARY KEY (user_id, room_id));");
}

std::vector<int> Store::favouriteRooms(std::int64_t userId) {
  // A new row gets a rowid above the present ones, so a room removed and added again moves to the
  // end.
  detail::Stmt q(m_db, "SELECT room_id FROM favourite_rooms WHERE user_id = ? ORDER BY rowid");
  q.bind(1, userId);
  std::vector<int> rooms;
  while (q.step()) rooms.push_back(static_cast<int>(q.i64(0)));
  return rooms;
}

bool Store::addFavouriteRoom(std::int64_t userId, int roomId) {
  detail::Stmt find(m_db, "SELECT 1 FROM favourite_rooms WHERE user_id = ? AND room_id = ?");
  find.bind(1, userId).bind(2, static_cast<std::int64_t>(roomId));
  if (find.step()) return false;
  detail::Stmt q(m_db, "INSERT INTO favourite_rooms (user_id, room_id) VALUES (?, ?)");
  q.bind(1, userId).bind(2, static_cast<std::int64_t>(roomId)).run();
  return true;
}

bool Store::removeFavouriteRoom(std::int64_t userId, int roomId) {
  detail::Stmt find(m_db, "SELECT 1 FROM favourite_rooms WHERE user_id = ? AND room_id = ?");
  find.bind(1, userId).bind(2, static_cast<std::int64_t>(roomId));
  if (!find.step()) return false;
  detail::Stmt q(m_db, "DELETE FROM favourite_rooms WHERE user_id = ? AND room_id = ?");
  q.bind(1, userId).bind(2, static_cast<std::int64_t>(roomId)).run();
  return true;
}

}  // namespace svc
