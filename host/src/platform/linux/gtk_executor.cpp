#include "platform/linux/gtk_executor.h"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace orv::gtk {
namespace {

gboolean runOnce(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

// The answer of a main-thread job, shared between the waiting worker and the
// job, which may finish after the worker gave up.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<cmd::Json> value;
};

}  // namespace

void GtkExecutor::background(std::function<void()> work) { pool_.post(std::move(work)); }

void GtkExecutor::toMain(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOnce, new std::function<void()>(std::move(work)),
                             nullptr);
}

std::optional<cmd::Json> GtkExecutor::runOnMain(std::function<cmd::Json()> job, std::chrono::milliseconds limit) {
  auto slot = std::make_shared<Slot>();
  toMain([slot, job = std::move(job)] {
    cmd::Json v;
    try {
      v = job();
    } catch (...) {
      v = nullptr;
    }
    std::lock_guard lock(slot->mu);
    slot->value = std::move(v);
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->value.has_value(); })) return std::nullopt;
  return std::move(slot->value);
}

}  // namespace orv::gtk
