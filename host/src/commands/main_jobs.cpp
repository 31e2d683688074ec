#include "commands/main_jobs.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace orv::cmd {
namespace {

struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Json> value;
  bool abandoned = false;

  void set(Json v) {
    std::lock_guard lock(mu);
    if (value) return;  // the first answer counts
    value = std::move(v);
    cv.notify_all();
  }
};

}  // namespace

std::optional<Json> awaitMain(Executor& ex, std::function<void(Answer)> start, std::chrono::milliseconds limit) {
  auto slot = std::make_shared<Slot>();
  ex.toMain([slot, start = std::move(start)] {
    {
      std::lock_guard lock(slot->mu);
      if (slot->abandoned) return;
    }
    try {
      start([slot](Json v) { slot->set(std::move(v)); });
    } catch (...) {
      slot->set(nullptr);
    }
  });
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->value.has_value(); })) {
    slot->abandoned = true;
    return std::nullopt;
  }
  return std::move(slot->value);
}

}  // namespace orv::cmd
