// Main-thread jobs that answer later: a worker hands `start` to the main
// thread and waits at most `limit` for the value `start` passes to its
// `answer` callback. The worker blocks, the main thread never does.
#pragma once
#include <chrono>
#include <functional>
#include <optional>

#include "commands/registry.h"

namespace orv::cmd {

using Answer = std::function<void(Json)>;

// Nothing when no answer came in time. A job the main thread had not yet
// started when the wait ended is skipped, so a copy that was reported as
// failed does not change the clipboard afterwards.
std::optional<Json> awaitMain(Executor& ex, std::function<void(Answer)> start, std::chrono::milliseconds limit);

}  // namespace orv::cmd
