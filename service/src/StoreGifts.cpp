// The gifts' tables: every send that was paid for. Balances live in the
// accounts table; a send changes them in one transaction.
#include "Store.h"
#include "StoreStmt.h"

namespace svc {

using detail::Stmt;

void Store::createGiftsSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS gift_sends (id INTEGER PRIMARY KEY AUTOINCREMENT,"
      "  sender_id INTEGER NOT NULL, receiver_id INTEGER NOT NULL, gift_id INTEGER NOT NULL,"
      "  count INTEGER NOT NULL CHECK (count > 0), cost INTEGER NOT NULL CHECK (cost >= 0),"
      "  sent_at INTEGER NOT NULL DEFAULT (strftime('%s','now')));"
      "CREATE INDEX IF NOT EXISTS gift_sends_receiver ON gift_sends (receiver_id, gift_id);");
  // A gift to a room names the room as its receiver (receiver_id 0); a
  // database made before the column gets it, its older sends to nobody's
  // room.
  bool hasRoomColumn = false;
  {
    Stmt columns(m_db, "SELECT name FROM pragma_table_info('gift_sends')");
    while (columns.step())
      if (columns.text(0) == "to_room") hasRoomColumn = true;
  }
  if (!hasRoomColumn) exec("ALTER TABLE gift_sends ADD COLUMN to_room INTEGER NOT NULL DEFAULT 0");
  exec("CREATE INDEX IF NOT EXISTS gift_sends_room ON gift_sends (to_room, gift_id) WHERE to_room <> 0;");
}

Store::GiftCharge Store::chargeGift(std::int64_t senderId, std::int64_t receiverId, int giftId, std::int64_t count,
                                    std::int64_t cost, std::int64_t scoreChange, std::int64_t shellCost, int toRoomId) {
  GiftCharge out;
  if (cost < 0 || shellCost < 0 || count <= 0) return out;
  if (toRoomId != 0) {
    receiverId = 0;
    scoreChange = 0;
  }
  // IMMEDIATE: the write lock is taken before the balance is read, so two
  // sends (from any connection or process) cannot both spend the same coins.
  exec("BEGIN IMMEDIATE");
  try {
    Stmt pay(m_db, "UPDATE accounts SET coins = coins - ?1 WHERE id = ?2 AND coins >= ?1");
    pay.bind(1, cost).bind(2, senderId).run();
    if (sqlite3_changes(m_db) != 1) {
      exec("ROLLBACK");
      out.senderCoins = coinsOf(senderId);
      return out;
    }
    if (shellCost > 0) {
      Stmt shells(m_db, "UPDATE accounts SET points = points - ?1 WHERE id = ?2 AND points >= ?1");
      shells.bind(1, shellCost).bind(2, senderId).run();
      if (sqlite3_changes(m_db) != 1) {
        exec("ROLLBACK");
        out.senderCoins = coinsOf(senderId);
        return out;
      }
    }
    if (scoreChange != 0) {
      // A lowering stops at 0: no send drives a member's points below it.
      Stmt score(m_db, "UPDATE accounts SET points = MAX(MIN(points, 0), points + ?1) WHERE id = ?2");
      score.bind(1, scoreChange).bind(2, receiverId).run();
    }
    Stmt log(m_db,
             "INSERT INTO gift_sends (sender_id, receiver_id, gift_id, count, cost, to_room)"
             " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    log.bind(1, senderId).bind(2, receiverId).bind(3, giftId).bind(4, count).bind(5, cost).bind(6, toRoomId).run();
    if (toRoomId != 0) {
      out.receiverTotal = roomGiftTotal(toRoomId, giftId);
    } else {
      Stmt total(
          m_db,
          "SELECT COALESCE(SUM(count), 0) FROM gift_sends WHERE receiver_id = ?1 AND gift_id = ?2 AND to_room = 0");
      total.bind(1, receiverId).bind(2, giftId);
      if (total.step()) out.receiverTotal = total.i64(0);
    }
    Stmt coins(m_db, "SELECT coins FROM accounts WHERE id = ?1");
    coins.bind(1, senderId);
    if (coins.step()) out.senderCoins = coins.i64(0);
    Stmt points(m_db, "SELECT points FROM accounts WHERE id = ?1");
    points.bind(1, receiverId);
    if (points.step()) out.receiverPoints = points.i64(0);
    exec("COMMIT");
    out.paid = true;
    return out;
  } catch (...) {
    exec("ROLLBACK");
    throw;
  }
}

std::int64_t Store::roomGiftTotal(int roomId, int giftId) {
  Stmt total(m_db, "SELECT COALESCE(SUM(count), 0) FROM gift_sends WHERE to_room = ?1 AND gift_id = ?2");
  total.bind(1, roomId).bind(2, giftId);
  return total.step() ? total.i64(0) : 0;
}

std::int64_t Store::coinsOf(std::int64_t userId) {
  Stmt s(m_db, "SELECT coins FROM accounts WHERE id = ?1");
  s.bind(1, userId);
  return s.step() ? s.i64(0) : 0;
}

std::int64_t Store::pointsOf(std::int64_t userId) {
  Stmt s(m_db, "SELECT points FROM accounts WHERE id = ?1");
  s.bind(1, userId);
  return s.step() ? s.i64(0) : 0;
}

bool Store::creditCoins(std::int64_t userId, std::int64_t amount) {
  if (amount <= 0) return false;
  Stmt s(m_db, "UPDATE accounts SET coins = coins + ?1 WHERE id = ?2");
  s.bind(1, amount).bind(2, userId).run();
  return sqlite3_changes(m_db) == 1;
}

}  // namespace svc
