// The store's prepared statement, shared by the source files that keep a
// feature's tables (Store*.cpp).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "Store.h"

namespace svc::detail {

// One prepared statement; values are bound by position, from 1.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) : m_db(db) {
    // Only the first statement in the text is compiled, so scripts of several go through exec
    // instead. On failure SQLite leaves the handle null, so nothing needs freeing when the
    // constructor throws.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
      throw StoreError(std::string("cannot prepare statement: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(m_stmt); }
  // A copy would share the handle and finalize it twice.
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(m_stmt, i, v));
    return *this;
  }
  // Without this overload a plain int would be ambiguous between the 64-bit and unsigned versions.
  Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, std::uint32_t v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before the statement
    // runs.
    check(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }

  // True while a row is there.
  bool step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // A broken constraint or a busy database also ends up here as an exception.
    throw StoreError(std::string("statement failed: ") + sqlite3_errmsg(m_db));
  }
  // Steps to the end, discarding any rows, so that a write is complete before its changes are
  // counted.
  void run() {
    while (step()) {
    }
  }

  std::int64_t i64(int col) const { return sqlite3_column_int64(m_stmt, col); }
  int i32(int col) const { return sqlite3_column_int(m_stmt, col); }
  std::string text(int col) const {
    const auto* p = sqlite3_column_text(m_stmt, col);
    // A NULL column becomes an empty string. The length is taken from SQLite, so embedded zero
    // bytes survive.
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)))
             : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("cannot bind value: ") + sqlite3_errmsg(m_db));
  }

  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace svc::detail
