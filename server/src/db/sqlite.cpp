/*
 * Wraps SQLite handles so that scope decides their lifetime and failures become DbError.
 * Connection::prepare lends a cached statement to a Query by setting its slot's busy flag, and the
 * Query's destructor clears it. A Query must therefore end before its Connection, whose destructor
 * finalizes the cached statements.
 */
#include "db/sqlite.hpp"

#include <cstdio>

namespace orv::db {

Query::Query(Query&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_), in_use_(other.in_use_) {
  // The null statement makes the moved-from destructor return early, so it does not clear a busy
  // flag the new owner still relies on.
  other.stmt_ = nullptr;
}

Query::~Query() {
  if (!stmt_) return;
  if (in_use_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *in_use_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Query::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) conn_->raise("bind");
}
void Query::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) conn_->raise("bind");
}
void Query::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) conn_->raise("bind");
}
void Query::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go away before the
  // statement runs.
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    conn_->raise("bind");
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  conn_->raise("step");
}

bool Query::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
int64_t Query::i64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Query::f64(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Query::text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  if (!p) return {};
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}
std::optional<std::string> Query::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

Connection::Connection(const std::string& path) {
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite may hand back a handle even when opening fails, and this destructor will not run
    // after a throw from the constructor.
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open " + path + ": " + msg, rc);
  }
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_extended_result_codes(db_, 1);
  script("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL;");
}

Connection::~Connection() {
  for (auto& [sql, slot] : cache_) sqlite3_finalize(slot.stmt);
  sqlite3_close(db_);
}

void Connection::raise(const char* what) {
  throw DbError(std::string("sqlite ") + what + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void Connection::script(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError("sqlite script: " + msg, sqlite3_extended_errcode(db_));
  }
}

Query Connection::prepare(std::string_view sql) {
  auto it = cache_.find(std::string(sql));
  if (it != cache_.end() && !it->second.busy) {
    it->second.busy = true;
    return Query(*this, it->second.stmt, &it->second.busy);
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK)
    raise("prepare");
  // The slot keeps its first statement; this extra one has no flag, so its Query finalizes it.
  if (it != cache_.end()) return Query(*this, stmt, nullptr);  // the cached one is in use (nested query)
  auto [slot, inserted] = cache_.emplace(std::string(sql), Slot{stmt, true});
  // The flag's address stays valid as the cache grows, because unordered_map does not move its
  // elements on rehash.
  return Query(*this, stmt, &slot->second.busy);
}

Transaction::Transaction(Connection& conn, Kind kind) : conn_(conn) {
  conn_.script(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    conn_.script("ROLLBACK");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvane-server: rollback failed: %s\n", e.what());
  }
}

void Transaction::commit() {
  conn_.script("COMMIT");
  // Cleared only after COMMIT succeeds, so if it throws the destructor still attempts a rollback.
  open_ = false;
}

}  // namespace orv::db
