// One running stand-in service: database, routes, worker threads and live
// notices. main() runs one; tests start their own on an ephemeral port.
#pragma once
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/context.hpp"
#include "app/demo.hpp"
#include "db/pool.hpp"
#include "events/hub.hpp"
#include "http/rate_limit.hpp"
#include "http/router.hpp"
#include "util/clock.hpp"

namespace orv {

// cpp-httplib listens with a backlog of 5, so a burst of connections (a
// browser page, many event streams) waits out SYN retries of a second or
// more. The listening socket is re-armed with the system's maximum.
class Listener : public httplib::Server {
 public:
  void widen_backlog();
};

class Service {
 public:
  // Opens (or creates) the data folder and its database and brings the
  // schema up to date. Throws when the folder or database cannot be used.
  explicit Service(Config config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Seeds the demo platform when the database has no account yet, and the
  // library of every demo project that has none; answers the demo sign-ins
  // (empty when the database was not empty).
  std::vector<DemoLogin> seed_demo_if_empty();

  // Binds the listening socket; answers the port (useful with port 0).
  // Throws when the address cannot be bound.
  int bind();
  // Serves until stop(); answers false when serving failed.
  bool run();
  // Ends every event stream and stops serving; safe from any thread.
  void stop();

  Context& context() { return ctx_; }
  http::Router& router() { return router_; }
  Clock& clock() { return clock_; }
  events::Hub& hub() { return hub_; }
  const Config& config() const { return config_; }
  int port() const { return port_; }

 private:
  Config config_;
  Clock clock_;
  std::unique_ptr<db::Pool> db_;
  events::Hub hub_;
  http::RateLimiter log_limiter_;
  sim::WorkerPool clips_;
  Context ctx_;
  Listener server_;
  http::Router router_;
  int port_ = -1;
};

}  // namespace orv
