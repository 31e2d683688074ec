// A bounded pool of connections to one SQLite file in WAL mode: readers run
// side by side, writers queue on SQLite's write lock.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace orv::db {

class Pool {
 public:
  Pool(std::string path, size_t max_connections);

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(&pool), conn_(std::move(conn)) {}
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& operator*() { return *conn_; }
    Connection* operator->() { return conn_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<Connection> conn_;
  };

  // Waits while every connection is lent out.
  Lease acquire();
  const std::string& path() const { return path_; }

 private:
  void give_back(std::unique_ptr<Connection> conn);

  std::string path_;
  size_t max_;
  size_t opened_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace orv::db
