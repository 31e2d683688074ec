// What every endpoint may reach: settings, clock, database, live notices.
#pragma once
#include <string>

#include "app/config.hpp"
#include "auth/throttle.hpp"
#include "db/pool.hpp"
#include "events/hub.hpp"
#include "http/rate_limit.hpp"
#include "sim/workers.hpp"
#include "util/clock.hpp"

namespace orv::runs {
class Runner;
}

namespace orv {

struct Context {
  const Config& config;
  Clock& clock;
  db::Pool& db;
  events::Hub& hub;
  http::RateLimiter& log_limiter;
  sim::WorkerPool& clips;  // encoding and converting, config.clip_workers at once
  auth::SignInGuard& sign_in_guard;
  runs::Runner& runs;  // image jobs and clip renders
  // The origin of absolute links handed out: the public-origin setting, else
  // the listening origin (set once the socket is bound, before serving).
  std::string origin = {};
};

}  // namespace orv
