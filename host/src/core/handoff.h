// A value one thread hands to another that waits for it with a time limit.
//
// Shared (std::shared_ptr) by the waiting side and the side that answers,
// which may answer after the waiter gave up: the first value counts, later
// ones and values after the wait ended are dropped. Work that has not yet
// started can ask `abandoned()` and skip itself, so a step reported as
// failed never happens afterwards.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace orv {

template <class T>
class Handoff {
 public:
  // False when a value was already given or the waiter has gone.
  bool give(T v) {
    std::lock_guard lock(mu_);
    if (value_ || abandoned_) return false;
    value_ = std::move(v);
    cv_.notify_all();
    return true;
  }

  // The value, or nothing when `limit` passed first (the handoff is then
  // abandoned).
  std::optional<T> wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [this] { return value_.has_value(); })) {
      abandoned_ = true;
      return std::nullopt;
    }
    return std::move(value_);
  }

  bool abandoned() const {
    std::lock_guard lock(mu_);
    return abandoned_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool abandoned_ = false;
};

}  // namespace orv
