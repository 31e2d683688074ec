// A fixed pool of worker threads for blocking file and network work.
//
// `post` refuses work once the queue holds `maxQueued` jobs (a bounded lane)
// or the pool is stopping. `stop` drops every job that has not started; the
// running ones finish on their own (callers make them end quickly) and
// `join` waits for them.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace orv {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads, std::size_t maxQueued = std::numeric_limits<std::size_t>::max());
  ~WorkerPool();  // stops, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the work was not taken (queue full, or stopping).
  bool post(std::function<void()> work);

  void stop();
  // True when every worker has ended within `limit` (the threads are then joined).
  bool join(std::chrono::milliseconds limit);

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;     // work arrived or stopping
  std::condition_variable ended_;  // a worker thread ended
  std::deque<std::function<void()>> queue_;
  std::size_t maxQueued_;
  unsigned live_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orv
