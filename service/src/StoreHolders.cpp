// Who holds an account: the addresses a member signed in from, the trial
// accounts handed out, and the rows of a user id that comes round to a new
// holder (a guest id, a trial account), which are cleared so that nothing
// of the last holder's reaches the next.
#include "Store.h"
#include "StoreStmt.h"

#include <ctime>

namespace svc {

using detail::Stmt;

namespace {
constexpr std::int64_t kSignInAddressRefreshSeconds = 3600;
std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }
}  // namespace

void Store::createHoldersSchema() {
  exec(
      "CREATE TABLE IF NOT EXISTS sign_in_addresses (user_id INTEGER NOT NULL, address TEXT NOT NULL,"
      "  seen_at INTEGER NOT NULL, PRIMARY KEY (user_id, address));"
      "CREATE TABLE IF NOT EXISTS trial_accounts (user_id INTEGER PRIMARY KEY, taken_at INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS accounts_made (user_id INTEGER PRIMARY KEY, made_at INTEGER NOT NULL);");
}

void Store::noteAccountMade(std::int64_t userId) {
  Stmt note(m_db, "INSERT OR REPLACE INTO accounts_made (user_id, made_at) VALUES (?1, ?2)");
  note.bind(1, userId).bind(2, nowSeconds()).run();
}

bool Store::accountIsNew(std::int64_t userId, std::int64_t seconds) {
  Stmt q(m_db,
         "SELECT 1 FROM trial_accounts WHERE user_id = ?1"
         " UNION ALL SELECT 1 FROM accounts_made WHERE user_id = ?1 AND made_at > ?2");
  q.bind(1, userId).bind(2, nowSeconds() - seconds);
  return q.step();
}

void Store::noteSignInAddress(std::int64_t userId, const std::string& address) {
  // A write a sign-in costs the disk a flush: an address noted within the
  // hour is left as it is, so that sign-ins again and again (one account's
  // thousand, or reconnects) cost a read only.
  {
    Stmt seen(m_db, "SELECT seen_at FROM sign_in_addresses WHERE user_id = ?1 AND address = ?2");
    seen.bind(1, userId).bind(2, address);
    if (seen.step() && nowSeconds() - seen.i64(0) < kSignInAddressRefreshSeconds) return;
  }
  // One transaction, one flush.
  exec("BEGIN IMMEDIATE");
  try {
    Stmt note(m_db,
              "INSERT INTO sign_in_addresses (user_id, address, seen_at) VALUES (?1, ?2, ?3)"
              " ON CONFLICT (user_id, address) DO UPDATE SET seen_at = excluded.seen_at");
    note.bind(1, userId).bind(2, address).bind(3, nowSeconds()).run();
    // The most recent few only: a member who moves about does not grow the table.
    Stmt trim(m_db,
              "DELETE FROM sign_in_addresses WHERE user_id = ?1 AND address NOT IN"
              " (SELECT address FROM sign_in_addresses WHERE user_id = ?1 ORDER BY seen_at DESC, rowid DESC LIMIT ?2)");
    trim.bind(1, userId).bind(2, static_cast<std::int64_t>(kSignInAddressesKept)).run();
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool Store::signedInFrom(std::int64_t userId, const std::string& address) {
  Stmt q(m_db, "SELECT 1 FROM sign_in_addresses WHERE user_id = ?1 AND address = ?2");
  q.bind(1, userId).bind(2, address);
  return q.step();
}

std::int64_t Store::lastSignIn(std::int64_t userId) {
  Stmt q(m_db, "SELECT COALESCE(MAX(seen_at), 0) FROM sign_in_addresses WHERE user_id = ?1");
  q.bind(1, userId);
  return q.step() ? q.i64(0) : 0;
}

void Store::clearHolderRows(std::int64_t userId) {
  // Everything kept under the id but the account row itself, which the
  // caller writes anew; the room tree and the rooms' own rows stay.
  static constexpr const char* kRows[] = {
      "DELETE FROM songs WHERE user_id = ?1",
      "DELETE FROM contacts WHERE user_id = ?1 OR friend_id = ?1",
      "DELETE FROM contact_requests WHERE from_id = ?1 OR to_id = ?1",
      "DELETE FROM stored_messages WHERE sender_id = ?1 OR receiver_id = ?1",
      "DELETE FROM bag_items WHERE user_id = ?1",
      "DELETE FROM bag_started WHERE user_id = ?1",
      "DELETE FROM gift_sends WHERE sender_id = ?1 OR receiver_id = ?1",
      "DELETE FROM room_ranks WHERE user_id = ?1",
      "DELETE FROM favourite_rooms WHERE user_id = ?1",
      "DELETE FROM horn_charges WHERE user_id = ?1",
      "DELETE FROM sign_in_addresses WHERE user_id = ?1",
      // One rating of each rater for each rated member: the last holder's
      // must not keep the new one from rating.
      "DELETE FROM service_ratings WHERE rater_id = ?1",
  };
  for (const char* sql : kRows) {
    Stmt s(m_db, sql);
    s.bind(1, userId).run();
  }
}

std::optional<Account> Store::takeTrialAccount(const std::string& name, const std::string& passwordMd5,
                                               std::size_t limit,
                                               const std::function<bool(const TrialHolding&)>& reusable, bool* made) {
  std::size_t taken = 0;
  {
    Stmt count(m_db, "SELECT COUNT(*) FROM trial_accounts");
    if (count.step()) taken = static_cast<std::size_t>(count.i64(0));
  }
  if (made) *made = taken < limit;
  if (taken < limit) {
    auto account = registerAccount(name, passwordMd5);
    if (!account) return std::nullopt;
    Stmt note(m_db, "INSERT OR REPLACE INTO trial_accounts (user_id, taken_at) VALUES (?1, ?2)");
    note.bind(1, account->id).bind(2, nowSeconds()).run();
    return account;
  }
  if (findAccountByName(name)) return std::nullopt;
  // The one taken longest ago that may come back.
  std::vector<TrialHolding> holdings;
  {
    Stmt q(m_db,
           "SELECT t.user_id, t.taken_at, COALESCE((SELECT MAX(seen_at) FROM sign_in_addresses s"
           " WHERE s.user_id = t.user_id), 0) FROM trial_accounts t ORDER BY t.taken_at, t.user_id");
    while (q.step()) holdings.push_back(TrialHolding{q.i64(0), q.i64(1), q.i64(2)});
  }
  for (const TrialHolding& holding : holdings) {
    if (!reusable(holding)) continue;
    auto account = findAccount(holding.userId);
    if (!account) continue;
    exec("BEGIN IMMEDIATE");
    try {
      clearHolderRows(account->id);
      Stmt fresh(m_db,
                 "UPDATE accounts SET account = ?2, password_md5 = ?3, nickname = ?2, level = ?4, level2 = ?4,"
                 " avatar = 1, gender = 0, birth_year = 0, birth_month = 0, birth_day = 0, province = '', city = '',"
                 " coins = 0, points = 0 WHERE id = ?1");
      fresh.bind(1, account->id).bind(2, name).bind(3, passwordMd5).bind(4, kRegisteredLevel).run();
      Stmt taken(m_db, "UPDATE trial_accounts SET taken_at = ?2 WHERE user_id = ?1");
      taken.bind(1, account->id).bind(2, nowSeconds()).run();
      exec("COMMIT");
    } catch (...) {
      sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    return findAccount(holding.userId);
  }
  return std::nullopt;
}

}  // namespace svc
