/*
 * Joins a queued main-thread job to a waiting worker through one shared Handoff, which outlives
 * the wait so a late answer is simply dropped.
 */
#include "commands/main_jobs.h"

#include <memory>

#include "core/handoff.h"

namespace orv::cmd {

std::optional<Json> awaitMain(Executor& ex, std::function<void(Answer)> start, std::chrono::milliseconds limit) {
  auto slot = std::make_shared<Handoff<Json>>();
  ex.toMain([slot, start = std::move(start)] {
    if (slot->abandoned()) return;
    start([slot](Json v) { slot->give(std::move(v)); });
  });
  return slot->wait(limit);
}

}  // namespace orv::cmd
