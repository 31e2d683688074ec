// Executor on GLib: two worker lanes (general work, and a bounded lane for
// transfers) and main-thread work through the default main context.
#pragma once
#include <atomic>
#include <chrono>

#include "commands/registry.h"
#include "core/worker_pool.h"

namespace orv::gtk {

class GtkExecutor final : public cmd::Executor {
 public:
  GtkExecutor();
  ~GtkExecutor() override;
  bool background(std::function<void()> work, cmd::Lane lane) override;
  void toMain(std::function<void()> work) override;

  // Set once shutdown begins; transfers watch it and end at once.
  const std::atomic<bool>* cancelFlag() const { return &cancel_; }

  // Ends all work before the objects it uses go: cancels transfers, drops
  // queued work, and waits for the running jobs while still serving the
  // main context (a job may be waiting for a main-thread step). Returns
  // false when a job was still running after `limit`.
  bool shutdown(std::chrono::milliseconds limit);

 private:
  std::atomic<bool> cancel_{false};
  WorkerPool general_;
  WorkerPool transfers_;
};

}  // namespace orv::gtk
