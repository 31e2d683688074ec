#include "platform/linux/gtk_executor.h"

#include <glib.h>

#include "platform/linux/main_context.h"

namespace orv::gtk {
namespace {

// Six general workers for token, clipboard and file commands; two transfer
// workers with room for 32 waiting transfers (a sync queues one download per
// file, and the page retries a refused one).
constexpr unsigned kGeneralWorkers = 6;
constexpr unsigned kTransferWorkers = 2;
constexpr std::size_t kTransferQueue = 32;

}  // namespace

GtkExecutor::GtkExecutor() : general_(kGeneralWorkers), transfers_(kTransferWorkers, kTransferQueue) {}

GtkExecutor::~GtkExecutor() { shutdown(std::chrono::milliseconds(0)); }

bool GtkExecutor::background(std::function<void()> work, cmd::Lane lane) {
  return (lane == cmd::Lane::Transfer ? transfers_ : general_).post(std::move(work));
}

void GtkExecutor::toMain(std::function<void()> work) { invokeOn(nullptr, std::move(work)); }

bool GtkExecutor::shutdown(std::chrono::milliseconds limit) {
  cancel_.store(true);
  general_.stop();
  transfers_.stop();
  auto until = std::chrono::steady_clock::now() + limit;
  constexpr auto kSlice = std::chrono::milliseconds(5);
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    bool done = general_.join(kSlice) && transfers_.join(kSlice);
    if (done) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace orv::gtk
