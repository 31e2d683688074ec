// SQLite connection with a cache of prepared statements. Every statement that
// carries a value binds it as a parameter; SQL text is never built from input.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orv::db {

class DbError : public std::runtime_error {
 public:
  DbError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Connection;

// One running statement. Returned to its connection's cache when it goes out
// of scope (reset and unbound).
class Query {
 public:
  // `in_use` is the cache slot's flag, or null for a one-off statement.
  Query(Connection& conn, sqlite3_stmt* stmt, bool* in_use) : conn_(&conn), stmt_(stmt), in_use_(in_use) {}
  Query(Query&& other) noexcept;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& operator=(Query&&) = delete;
  ~Query();

  void bind(int index, std::nullptr_t);
  void bind(int index, int64_t value);
  void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) bind(index, *value);
    else bind(index, nullptr);
  }

  template <class... Args>
  void bind_all(const Args&... args) {
    int i = 0;
    (bind(++i, args), ...);
  }

  // Advances to the next row: true when a row is ready, false when done.
  bool step();

  bool is_null(int col) const;
  int64_t i64(int col) const;
  double f64(int col) const;
  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
  bool* in_use_;
};

class Connection {
 public:
  explicit Connection(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement for `sql`, bound to `args` (1-based in order).
  template <class... Args>
  Query query(std::string_view sql, const Args&... args) {
    Query q = prepare(sql);
    q.bind_all(args...);
    return q;
  }

  // Runs a statement to completion; answers the number of rows it changed.
  template <class... Args>
  int64_t exec(std::string_view sql, const Args&... args) {
    Query q = query(sql, args...);
    while (q.step()) {
    }
    return sqlite3_changes64(db_);
  }

  // A fixed script without parameters (schema steps, pragmas).
  void script(const char* sql);

  sqlite3* handle() { return db_; }
  [[noreturn]] void raise(const char* what);

 private:
  friend class Query;
  Query prepare(std::string_view sql);

  sqlite3* db_ = nullptr;
  struct Slot {
    sqlite3_stmt* stmt;
    bool busy;
  };
  std::unordered_map<std::string, Slot> cache_;
};

// A transaction that rolls back unless committed. Writers take the write lock
// at the start (IMMEDIATE), so two writing requests never deadlock on upgrade.
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(Connection& conn, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& conn_;
  bool open_ = true;
};

}  // namespace orv::db
