#include "app/service.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "api/areas.hpp"
#include "db/accounts.hpp"
#include "db/migrations.hpp"
#include "db/settings.hpp"
#include "http/task_pool.hpp"

namespace orv {

namespace {

namespace fs = std::filesystem;

// Creates a folder (and missing parents) readable by this user only. An
// existing folder keeps its mode: it may be one the user chose and shares.
void private_folder(const fs::path& dir) {
  if (fs::exists(dir)) return;
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
}

// The database holds every account's data: this user only. SQLite gives its
// journal files the mode of the database file.
void private_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string());
  ::fchmod(fd, 0600);
  ::close(fd);
}

std::unique_ptr<db::Pool> open_database(const Config& config) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  fs::path dir(config.data_dir);
  private_folder(dir);
  private_folder(dir / "media");
  private_file(dir / "orvane.db");
  auto pool = std::make_unique<db::Pool>((dir / "orvane.db").string(), config.db_connections);
  auto conn = pool->acquire();
  db::migrate(*conn);
  if (config.min_build) db::set_setting(*conn, "min_build", std::to_string(*config.min_build));
  return pool;
}

}  // namespace

Service::Service(Config config)
    : config_(std::move(config)),
      db_(open_database(config_)),
      log_limiter_(config_.log_burst, config_.log_per_second),
      clips_(config_.clip_workers),
      runs_(config_, clock_, *db_, hub_, clips_),
      ctx_{config_, clock_, *db_, hub_, log_limiter_, clips_, sign_in_guard_, runs_},
      router_(server_, ctx_) {
  size_t max_threads = config_.max_threads;
  server_.new_task_queue = [max_threads] { return new http::TaskPool(max_threads); };
  server_.set_tcp_nodelay(true);
  // Address reuse only: the library's default also sets SO_REUSEPORT, which
  // would let a second service bind a port already in use and share it.
  server_.set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listen_fd_ = sock;
  });
  server_.set_keep_alive_max_count(10000);
  server_.set_keep_alive_timeout(config_.connection_idle.count());
  router_.set_guard(&guard_);
  server_.set_payload_max_length(config_.max_body);
  api::add_all(router_);
  // Made now, so the first sign-in naming no account is not slower than others.
  dummy_hash(config_.password_cost);
  // Runs a previous process left unfinished carry on where they stopped.
  runs_.resume();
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
  // The library listens with a backlog of 5, so a burst of connections (a
  // browser page, many event streams) would wait out SYN retries of a second
  // or more. Listening again on the same socket raises it to the system's
  // maximum.
  if (listen_fd_ >= 0) ::listen(listen_fd_, SOMAXCONN);
  if (!config_.public_origin.empty()) {
    ctx_.origin = config_.public_origin;
  } else {
    bool any = config_.host == "0.0.0.0" || config_.host == "::" || config_.host.empty();
    std::string host = any ? "127.0.0.1" : config_.host;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    ctx_.origin = "http://" + host + ":" + std::to_string(port_);
  }
  guard_.watch(port_, {config_.connection_idle, config_.request_deadline, config_.max_connections_per_address,
                       config_.guard_interval});
  return port_;
}

bool Service::run() { return server_.listen_after_bind(); }

void Service::stop() {
  runs_.stop();
  hub_.shut();
  server_.stop();
  // Connections waiting for a next request would hold the stop for the
  // whole keep-alive wait.
  guard_.shut();
}

}  // namespace orv
