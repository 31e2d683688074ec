// A service started in this process on an ephemeral port with a fresh data
// folder, plus HTTP helpers and a way to add organisations and people.
#pragma once
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/service.hpp"
#include "http/json.hpp"

extern char** environ;

namespace orv::test {

struct Reply {
  int status = 0;  // 0 when the request failed in transport
  Json body;       // discarded when the body was not JSON
  httplib::Headers headers;
  std::string text;
};

struct Account {
  std::string login;
  std::string password;
  std::string token;
  std::string user_id;
  std::string person_id;
  std::string org_id;
};

// The first one-time form token ("pt") of a service page, "" when it has none.
std::string page_form_token(const std::string& html);

// The status code of a raw answer ("HTTP/1.1 413 ..."), 0 when there is none.
int raw_status(const std::string& answer);

class TestServer {
 public:
  explicit TestServer(Config config = {});
  // `extra_routes` adds routes before the service starts serving.
  TestServer(Config config, const std::function<void(http::Router&)>& extra_routes);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  Service& service() { return *service_; }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const;

  Reply send(const std::string& method, const std::string& path, const std::string& token = "",
             const std::string& body = "", const httplib::Headers& extra = {});
  Reply get(const std::string& path, const std::string& token = "") { return send("GET", path, token); }
  Reply post(const std::string& path, const Json& body, const std::string& token = "") {
    return send("POST", path, token, body.dump());
  }
  Reply patch(const std::string& path, const Json& body, const std::string& token = "") {
    return send("PATCH", path, token, body.dump());
  }
  Reply del(const std::string& path, const std::string& token = "") { return send("DELETE", path, token); }

  // Writes `bytes` on a fresh connection and answers what the service writes
  // back: one whole answer (by its Content-Length), or all it wrote when it
  // closed the connection or `wait` passed (all of it with `until_close`).
  std::string raw(const std::string& bytes, std::chrono::milliseconds wait = std::chrono::seconds(3),
                  bool until_close = false) const;

  // First-run registration of the platform owner.
  Account register_owner(const std::string& org = "Ostrand Films", const std::string& nick = "owner");
  // A new organisation in the database (not through the API, which has no
  // endpoint for that yet).
  std::string add_org(const std::string& name, int64_t credit_baht = 1000);
  // A new person with one active user record, signed in.
  Account add_user(const std::string& org_id, const std::string& nick, const std::string& role, int64_t cap_baht = 0);
  // Another active user record for an existing person (same sign-in).
  std::string add_membership(const std::string& person_id, const std::string& org_id, const std::string& nick,
                             const std::string& role);
  std::string sign_in(const std::string& login, const std::string& password, const std::string& user_id = "");

 private:
  std::string dir_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

// A service seeded with the demo platform, and the sign-ins the seeding
// printed.
struct DemoPlatform {
  TestServer s;
  std::vector<DemoLogin> logins = s.service().seed_demo_if_empty();

  // A token for the login in the named organisation ("" when it has none).
  std::string token(const std::string& login, const std::string& org);
};

// The orvane-server program itself, started with `args`, its stdout on a pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    args.insert(args.begin(), ORV_SERVER_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ORV_SERVER_BIN, &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // The next line of output, or "" at the end or after the time limit.
  std::string line(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Sends a signal and answers the exit status, or -1 when it did not end in time.
  int stop(int sig, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    kill(pid_, sig);
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The port of its "listening on" line, or 0 when that line did not come.
  int listening_port() {
    for (std::string l = line(); !l.empty(); l = line()) {
      auto at = l.find("listening on http://");
      if (at != std::string::npos) return std::stoi(l.substr(l.rfind(':') + 1));
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
};

struct TempData {
  std::string path;
  TempData() {
    char tmpl[] = "/tmp/orv-program-test-XXXXXX";
    path = mkdtemp(tmpl);
    path += "/data";  // not there yet: the program creates it
  }
  ~TempData() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
};

}  // namespace orv::test
