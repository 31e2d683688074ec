#include "app/service.hpp"

#include <sodium.h>
#include <sys/socket.h>

#include <filesystem>
#include <stdexcept>

#include "api/areas.hpp"
#include "db/accounts.hpp"
#include "db/migrations.hpp"
#include "db/settings.hpp"
#include "http/task_pool.hpp"

namespace orv {

namespace {

std::unique_ptr<db::Pool> open_database(const Config& config) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  std::filesystem::create_directories(config.data_dir);
  std::filesystem::create_directories(std::filesystem::path(config.data_dir) / "media");
  auto pool = std::make_unique<db::Pool>((std::filesystem::path(config.data_dir) / "orvane.db").string(),
                                         config.db_connections);
  auto conn = pool->acquire();
  db::migrate(*conn);
  if (config.min_build) db::set_setting(*conn, "min_build", std::to_string(*config.min_build));
  return pool;
}

}  // namespace

void Listener::widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

Service::Service(Config config)
    : config_(std::move(config)),
      db_(open_database(config_)),
      log_limiter_(config_.log_burst, config_.log_per_second),
      clips_(config_.clip_workers),
      ctx_{config_, clock_, *db_, hub_, log_limiter_, clips_},
      router_(server_, ctx_) {
  size_t max_threads = config_.max_threads;
  server_.new_task_queue = [max_threads] { return new http::TaskPool(max_threads); };
  server_.set_tcp_nodelay(true);
  // Address reuse only: the library's default also sets SO_REUSEPORT, which
  // would let a second service bind a port already in use and share it.
  server_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_.set_keep_alive_max_count(10000);
  server_.set_keep_alive_timeout(10);
  server_.set_payload_max_length(config_.max_body);
  api::add_all(router_);
}

Service::~Service() { stop(); }

std::vector<DemoLogin> Service::seed_demo_if_empty() {
  std::vector<DemoLogin> logins;
  {
    auto conn = db_->acquire();
    db::Transaction tx(*conn, db::Transaction::Kind::Write);
    if (!db::any_person(*conn)) {
      logins = seed_demo(*conn, config_, clock_.now_ms());
      tx.commit();
    }
  }
  seed_demo_library(*db_, config_, clock_.now_ms());
  return logins;
}

int Service::bind() {
  if (config_.port == 0) {
    port_ = server_.bind_to_any_port(config_.host);
  } else if (server_.bind_to_port(config_.host, config_.port)) {
    port_ = config_.port;
  }
  if (port_ <= 0) throw std::runtime_error("cannot listen on " + config_.host + ":" + std::to_string(config_.port));
  server_.widen_backlog();
  return port_;
}

bool Service::run() { return server_.listen_after_bind(); }

void Service::stop() {
  hub_.shut();
  server_.stop();
}

}  // namespace orv
