/*
 * Runs posted jobs on threads that share one queue under `mu_`. Each thread sleeps on `cv_` until
 * there is work or `stopping_` is set, and runs its job with the lock released. Stopping is final:
 * nothing resets the flag, and each thread lowers `live_` as it leaves, which is what `join` waits
 * for.
 */
#include "core/worker_pool.h"

namespace orv {

WorkerPool::WorkerPool(unsigned threads, std::size_t maxQueued) : maxQueued_(maxQueued), live_(threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

bool WorkerPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= maxQueued_) return false;
    queue_.push_back(std::move(work));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  // `dropped` goes out of scope here, outside the lock: a job's captures may
  // take locks of their own when destroyed.
}

bool WorkerPool::join(std::chrono::milliseconds limit) {
  {
    std::unique_lock lock(mu_);
    // After a timeout the threads stay joinable, so the destructor can still join them, then
    // without a limit.
    if (!ended_.wait_for(lock, limit, [this] { return live_ == 0; })) return false;
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  return true;
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
  std::lock_guard lock(mu_);
  --live_;
  ended_.notify_all();
}

}  // namespace orv
