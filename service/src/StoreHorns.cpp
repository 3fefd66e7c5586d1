// The horns' charges: a horn's price leaves the sender's coins and is
// written down in one transaction.
#include "StoreStmt.h"

namespace svc {

using detail::Stmt;

// Takes a horn's price from an account and logs the charge, both inside one write transaction, so
// neither is kept without the other. The log rows are then counted per user. A refused charge
// leaves no row, so the count covers paid horns only.
void Store::createHornSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS horn_charges (id INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  user_id INTEGER NOT NULL, price INTEGER NOT NULL, kind INTEGER NOT NULL, room_id INTEGER NOT NULL);");
}

bool Store::chargeHorn(std::int64_t userId, std::int64_t price, int kind, int roomId) {
  exec("BEGIN IMMEDIATE");
  try {
    Stmt take(m_db, "UPDATE accounts SET coins = coins - ?1 WHERE id = ?2 AND coins >= ?1");
    take.bind(1, price).bind(2, userId).run();
    // No row changes when the account is missing or holds too little: a price of 50 against 30
    // coins ends here with false.
    if (sqlite3_changes(m_db) != 1) {
      exec("ROLLBACK");
      return false;
    }
    Stmt note(m_db, "INSERT INTO horn_charges (user_id, price, kind, room_id) VALUES (?1, ?2, ?3, ?4)");
    note.bind(1, userId).bind(2, price).bind(3, kind).bind(4, roomId).run();
    exec("COMMIT");
    return true;
  } catch (...) {
    exec("ROLLBACK");
    throw;
  }
}

std::int64_t Store::hornCharges(std::int64_t userId) {
  Stmt s(m_db, "SELECT COUNT(*) FROM horn_charges WHERE user_id = ?1");
  s.bind(1, userId);
  return s.step() ? s.i64(0) : 0;
}

}  // namespace svc
