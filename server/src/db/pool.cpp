/*
 * Lends connections from a bounded set: acquire reuses an idle one, opens another below the limit,
 * or waits until a Lease's destructor gives one back. The mutex guards idle_ and opened_.
 */
#include "db/pool.hpp"

namespace orv::db {

Pool::Pool(std::string path, size_t max_connections) : path_(std::move(path)), max_(max_connections) {
  // The first connection switches the file to WAL; the mode sticks to the file.
  auto first = std::make_unique<Connection>(path_);
  first->script("PRAGMA journal_mode = WAL;");
  idle_.push_back(std::move(first));
  opened_ = 1;
}

Pool::Lease::~Lease() {
  // A moved-from lease holds null and returns nothing.
  if (conn_) pool_->give_back(std::move(conn_));
}

Pool::Lease Pool::acquire() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(conn));
    }
    if (opened_ < max_) {
      // Counted before unlocking, so other threads cannot pass the limit while this one opens its
      // file.
      ++opened_;
      lock.unlock();
      try {
        return Lease(*this, std::make_unique<Connection>(path_));
      } catch (...) {
        std::lock_guard again(mutex_);
        --opened_;
        throw;
      }
    }
    cv_.wait(lock);
  }
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  cv_.notify_one();
}

}  // namespace orv::db
