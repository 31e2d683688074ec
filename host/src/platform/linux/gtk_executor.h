// Executor on GLib: workers from a pool, main-thread work through the
// default main context.
#pragma once
#include "commands/registry.h"
#include "platform/worker_pool.h"

namespace orv::gtk {

class GtkExecutor final : public cmd::Executor {
 public:
  explicit GtkExecutor(unsigned workers = 6) : pool_(workers) {}
  void background(std::function<void()> work) override;
  void toMain(std::function<void()> work) override;
  std::optional<cmd::Json> runOnMain(std::function<cmd::Json()> job, std::chrono::milliseconds limit) override;

 private:
  WorkerPool pool_;
};

}  // namespace orv::gtk
