// One running stand-in service: database, routes, worker threads and live
// notices. main() runs one; tests start their own on an ephemeral port.
#pragma once
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/context.hpp"
#include "app/demo.hpp"
#include "db/pool.hpp"
#include "events/hub.hpp"
#include "http/guard.hpp"
#include "http/rate_limit.hpp"
#include "http/router.hpp"
#include "runs/runner.hpp"
#include "util/clock.hpp"

namespace orv {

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
  auth::SignInGuard sign_in_guard_;
  runs::Runner runs_;
  Context ctx_;
  httplib::Server server_;
  int listen_fd_ = -1;  // the listening socket, seen through the library's socket-options hook
  http::Router router_;
  http::ConnectionGuard guard_;
  int port_ = -1;
};

}  // namespace orv
