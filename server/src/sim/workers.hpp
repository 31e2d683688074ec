// The engine's bounded worker pool: encoding and converting run here, never
// on an HTTP thread, with a fixed number of jobs at once (one by default on a
// small machine) and the rest waiting in order.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace orv::sim {

class WorkerPool {
 public:
  explicit WorkerPool(size_t workers);
  ~WorkerPool();  // finishes the queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; the future carries its result or its exception.
  template <class F>
  auto submit(F job) -> std::future<decltype(job())> {
    using R = decltype(job());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    push([task] { (*task)(); });
    return result;
  }

  size_t workers() const { return threads_.size(); }

 private:
  void push(std::function<void()> fn);
  void work();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace orv::sim
