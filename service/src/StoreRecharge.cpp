// The tables of the credits that may happen only once: the recharge orders
// the recharge pages hand out and the daily sign-in gifts. The claim of the
// order (or of the member's day) and the credit commit together: a claim
// already made credits nothing, however many requests carry it and however
// close together they come.
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

using detail::Stmt;

void Store::createRechargeSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS recharge_orders (order_id TEXT PRIMARY KEY, user_id INTEGER NOT NULL,"
      "  coins INTEGER NOT NULL, points INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS daily_gifts (user_id INTEGER NOT NULL, day INTEGER NOT NULL,"
      "  PRIMARY KEY (user_id, day));");
}

Store::CreditResult Store::creditOnce(std::int64_t userId, std::int64_t coins, std::int64_t points,
                                      const std::function<bool()>& claim) {
  CreditResult result;
  if (coins < 0 || points < 0) return result;
  exec("BEGIN IMMEDIATE");
  try {
    Stmt exists(m_db, "SELECT 1 FROM accounts WHERE id = ?1");
    exists.bind(1, userId);
    if (!exists.step()) {
      exec("ROLLBACK");
      return result;
    }
    if (claim()) {
      Stmt credit(m_db, "UPDATE accounts SET coins = coins + ?1, points = points + ?2 WHERE id = ?3");
      credit.bind(1, coins).bind(2, points).bind(3, userId).run();
      result.outcome = Credit::Credited;
    } else {
      result.outcome = Credit::AlreadyDone;
    }
    Stmt now(m_db, "SELECT coins, points FROM accounts WHERE id = ?1");
    now.bind(1, userId);
    if (now.step()) {
      result.coins = now.i64(0);
      result.points = now.i64(1);
    }
    exec("COMMIT");
    return result;
  } catch (...) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

Store::CreditResult Store::creditOrder(const std::string& orderId, std::int64_t userId, std::int64_t coins,
                                       std::int64_t points) {
  if (orderId.empty()) return {};
  return creditOnce(userId, coins, points, [&] {
    Stmt claim(m_db,
               "INSERT OR IGNORE INTO recharge_orders (order_id, user_id, coins, points) VALUES (?1, ?2, ?3, ?4)");
    claim.bind(1, orderId).bind(2, userId).bind(3, coins).bind(4, points).run();
    return sqlite3_changes(m_db) == 1;
  });
}

Store::CreditResult Store::creditDaily(std::int64_t userId, std::int64_t day, std::int64_t coins, std::int64_t points) {
  return creditOnce(userId, coins, points, [&] {
    Stmt claim(m_db, "INSERT OR IGNORE INTO daily_gifts (user_id, day) VALUES (?1, ?2)");
    claim.bind(1, userId).bind(2, day).run();
    return sqlite3_changes(m_db) == 1;
  });
}

}  // namespace svc
