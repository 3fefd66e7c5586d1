// The members' ratings of the site's customer service (the rating page).
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

void Store::createRatingsSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS service_ratings (guid TEXT PRIMARY KEY, rater_id INTEGER NOT NULL,"
      "  rated_id INTEGER NOT NULL, score INTEGER NOT NULL, rated_at INTEGER NOT NULL);");
  // One rating of each member for each member of the customer service,
  // whatever ids the pages were opened with; a database from before keeps
  // the first of each.
  exec(
      "DELETE FROM service_ratings WHERE rowid NOT IN"
      "  (SELECT MIN(rowid) FROM service_ratings GROUP BY rater_id, rated_id);"
      "CREATE UNIQUE INDEX IF NOT EXISTS service_ratings_once ON service_ratings (rater_id, rated_id);");
}

bool Store::addRating(const Rating& rating) {
  // The keys take one rating per id and per rater and rated member, also of
  // two that come together.
  detail::Stmt q(m_db,
                 "INSERT INTO service_ratings (guid, rater_id, rated_id, score, rated_at) VALUES (?, ?, ?, ?, ?)"
                 " ON CONFLICT DO NOTHING RETURNING 1");
  q.bind(1, rating.guid).bind(2, rating.raterId).bind(3, rating.ratedId).bind(4, rating.score).bind(5, rating.ratedAt);
  const bool added = q.step();
  if (added) q.run();
  return added;
}

std::vector<Store::Rating> Store::ratingsOf(std::int64_t ratedId) {
  detail::Stmt q(m_db,
                 "SELECT guid, rater_id, rated_id, score, rated_at FROM service_ratings WHERE rated_id = ?"
                 " ORDER BY rowid");
  q.bind(1, ratedId);
  std::vector<Rating> ratings;
  while (q.step()) ratings.push_back(Rating{q.text(0), q.i64(1), q.i64(2), q.i32(3), q.i64(4)});
  return ratings;
}

}  // namespace svc
