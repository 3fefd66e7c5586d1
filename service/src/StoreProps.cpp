// The tables of stamps' and the bag's side of the service: the items each
// member owns, the rooms' rank lists, and the coin and point changes of
// stamping and the point exchange. Every count is changed by one statement
// that checks what is left, so an item or a coin is never spent twice.
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

using detail::Stmt;

namespace {

// What a member finds in the bag the first time: two stamps and a box.
constexpr struct {
  int category;
  std::int64_t itemId;
  int count;
} kStartingBag[] = {{9, 10001, 2}, {9, 20003, 1}, {99, 1, 1}};

}  // namespace

// A started bag is recorded apart from its items, so a member who has used everything up is not
// given the starting items again. The CHECK on count backs up the conditions in the statements: a
// count below zero makes the write fail.
void Store::createPropsSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS bag_items (user_id INTEGER NOT NULL, category INTEGER NOT NULL,"
      "  item_id INTEGER NOT NULL, count INTEGER NOT NULL CHECK (count >= 0),"
      "  PRIMARY KEY (user_id, category, item_id));"
      "CREATE TABLE IF NOT EXISTS bag_started (user_id INTEGER PRIMARY KEY);"
      "CREATE TABLE IF NOT EXISTS room_ranks (room_id INTEGER NOT NULL, kind INTEGER NOT NULL,"
      "  user_id INTEGER NOT NULL, name TEXT NOT NULL, value INTEGER NOT NULL, level INTEGER NOT NULL,"
      "  PRIMARY KEY (room_id, kind, user_id));");
}

// Reading a bag may also write: the first call for a user puts in the starting items. The add and
// take methods call this for that effect and drop the rows.
std::vector<Store::BagRow> Store::bagItems(std::int64_t userId) {
  Stmt started(m_db, "INSERT OR IGNORE INTO bag_started (user_id) VALUES (?)");
  started.bind(1, userId).run();
  // The ignored insert changes one row only when the user had no mark yet, so the starting items
  // go in on the first call and on no later one.
  if (sqlite3_changes(m_db) == 1)
    for (const auto& item : kStartingBag) {
      Stmt add(m_db, "INSERT OR IGNORE INTO bag_items (user_id, category, item_id, count) VALUES (?, ?, ?, ?)");
      add.bind(1, userId).bind(2, item.category).bind(3, item.itemId).bind(4, item.count).run();
    }
  std::vector<BagRow> rows;
  // Used-up items keep their row with a count of 0, and the condition on count hides them from the
  // list.
  Stmt s(m_db,
         "SELECT item_id, category, count FROM bag_items WHERE user_id = ? AND count > 0 ORDER BY category, item_id");
  s.bind(1, userId);
  while (s.step()) rows.push_back({s.i64(0), s.i32(1), s.i32(2)});
  return rows;
}

int Store::addBagItem(std::int64_t userId, int category, std::int64_t itemId, int count) {
  // The order matters because the starting items are inserted with OR IGNORE. Adding 3 of item
  // 10001 in category 9 to a new bag gives 2 + 3 = 5; were the prize written first, the starting 2
  // would be skipped and the count would stay 3.
  bagItems(userId);  // a first prize starts the bag
  Stmt add(m_db,
           "INSERT INTO bag_items (user_id, category, item_id, count) VALUES (?1, ?2, ?3, ?4) "
           "ON CONFLICT (user_id, category, item_id) DO UPDATE SET count = count + excluded.count");
  add.bind(1, userId).bind(2, category).bind(3, itemId).bind(4, count).run();
  Stmt now(m_db, "SELECT count FROM bag_items WHERE user_id = ? AND category = ? AND item_id = ?");
  now.bind(1, userId).bind(2, category).bind(3, itemId);
  return now.step() ? now.i32(0) : 0;
}

// Returns what is left after taking one. A result of 0 means the last one was just taken, while
// nullopt means there was none to take, so callers must test for a value and not for zero.
std::optional<int> Store::takeBagItem(std::int64_t userId, int category, std::int64_t itemId) {
  bagItems(userId);  // a first use starts the bag
  Stmt take(m_db,
            "UPDATE bag_items SET count = count - 1 WHERE user_id = ? AND category = ? AND item_id = ? AND count > 0");
  take.bind(1, userId).bind(2, category).bind(3, itemId).run();
  if (sqlite3_changes(m_db) != 1) return std::nullopt;
  Stmt left(m_db, "SELECT count FROM bag_items WHERE user_id = ? AND category = ? AND item_id = ?");
  left.bind(1, userId).bind(2, category).bind(3, itemId);
  return left.step() ? std::optional<int>(left.i32(0)) : std::nullopt;
}

// Returns the balance after spending, or nullopt when the account is missing or holds too little.
// A negative amount is refused first, since subtracting it would add coins. An amount of 0
// succeeds for an existing account whose balance is not negative.
std::optional<std::int64_t> Store::spendCoins(std::int64_t userId, std::int64_t amount) {
  if (amount < 0) return std::nullopt;
  Stmt spend(m_db, "UPDATE accounts SET coins = coins - ? WHERE id = ? AND coins >= ?");
  spend.bind(1, amount).bind(2, userId).bind(3, amount).run();
  if (sqlite3_changes(m_db) != 1) return std::nullopt;
  Stmt left(m_db, "SELECT coins FROM accounts WHERE id = ?");
  left.bind(1, userId);
  return left.step() ? std::optional<std::int64_t>(left.i64(0)) : std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> Store::exchangePoints(std::int64_t userId, std::int64_t score,
                                                                           std::int64_t coins) {
  if (score <= 0 || coins < 0) return std::nullopt;
  // Both columns change in a single UPDATE, so points cannot leave without the coins arriving.
  // With 120 points, a score of 100 and 5 coins, the member ends with 20 points and 5 more coins;
  // with 90 points no row matches and nothing changes.
  Stmt change(m_db, "UPDATE accounts SET points = points - ?, coins = coins + ? WHERE id = ? AND points >= ?");
  change.bind(1, score).bind(2, coins).bind(3, userId).bind(4, score).run();
  if (sqlite3_changes(m_db) != 1) return std::nullopt;
  Stmt now(m_db, "SELECT coins, points FROM accounts WHERE id = ?");
  now.bind(1, userId);
  if (!now.step()) return std::nullopt;
  // Coins come first in the pair, points second, the reverse of the score and coins parameters.
  return std::make_pair(now.i64(0), now.i64(1));
}

// Returns the lists one after another by kind, at most ten rows each and so 30 in all. Equal
// values are ordered by the lower user id, which keeps the order stable between calls.
std::vector<Store::RankRow> Store::roomRanks(int roomId) {
  std::vector<RankRow> rows;
  for (int kind : {0, 2, 3}) {
    Stmt s(m_db,
           "SELECT user_id, name, value, level FROM room_ranks WHERE room_id = ? AND kind = ? "
           "ORDER BY value DESC, user_id LIMIT 10");
    s.bind(1, roomId).bind(2, kind);
    while (s.step()) rows.push_back({kind, s.i64(0), s.text(1), s.i64(2), s.i32(3)});
  }
  return rows;
}

// Adds the same amount under each kind that roomRanks reads, so the two loops must name the same
// kinds. A repeat entry sums the value but takes the newest name and level.
void Store::addRankValue(int roomId, std::int64_t userId, const std::string& name, int level, std::int64_t amount) {
  for (int kind : {0, 2, 3}) {
    Stmt s(m_db,
           "INSERT INTO room_ranks (room_id, kind, user_id, name, value, level) VALUES (?, ?, ?, ?, ?, ?) "
           "ON CONFLICT (room_id, kind, user_id) DO UPDATE SET value = value + excluded.value, "
           "name = excluded.name, level = excluded.level");
    s.bind(1, roomId).bind(2, kind).bind(3, userId).bind(4, name).bind(5, amount).bind(6, level).run();
  }
}

}  // namespace svc
