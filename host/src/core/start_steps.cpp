/*
 * Looks up ORVANE_START_PROBE once, on the first mark, so later changes have no effect; each
 * printed step is flushed at once.
 */
#include "core/start_steps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orv::startup {

void mark(const char* step) {
  static const bool on = std::getenv("ORVANE_START_PROBE") != nullptr;
  if (!on) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  double ms = std::chrono::duration<double, std::milli>(now).count();
  std::printf("orvane-step %s %.1f\n", step, ms);
  std::fflush(stdout);
}

}  // namespace orv::startup
