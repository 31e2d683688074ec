/*
 * Runs queued jobs on threads that start on demand and stay until shutdown, all sharing one queue
 * under one mutex.
 */
#include "http/task_pool.hpp"

#include <cstdio>

namespace orv::http {

TaskPool::~TaskPool() { shutdown(); }

void TaskPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // A notified worker counts as idle until it wakes, so the queue length is compared: 2 jobs and
    // 1 idle start another thread.
    if (jobs_.size() > idle_ && threads_.size() < max_) threads_.emplace_back([this] { work(); });
  }
  cv_.notify_one();
}

void TaskPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  // Joined without the lock, which workers need to drain the queue; a second call finds no threads
  // left.
  for (auto& t : threads) t.join();
}

size_t TaskPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping with nothing left to do
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvane-server: connection task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "orvane-server: connection task failed\n");
    }
  }
}

}  // namespace orv::http
