// The server's worker threads. cpp-httplib runs each connection on one thread
// for as long as it stays open, and an event stream stays open for hours; a
// fixed pool would let streams starve every other request. This pool starts a
// thread whenever no idle one is waiting, up to a ceiling.
#pragma once
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::http {

class TaskPool : public httplib::TaskQueue {
 public:
  explicit TaskPool(size_t max_threads) : max_(max_threads) {}
  ~TaskPool() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  size_t threads() const;

 private:
  void work();

  size_t max_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace orv::http
