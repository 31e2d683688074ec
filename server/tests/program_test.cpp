// The orvane-server program itself: its command line, the lines other suites
// read from its output, demo seeding and a clean stop on SIGTERM and SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>

#include "http/json.hpp"

extern char** environ;

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// The program with its stdout on a pipe.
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
  std::string line(std::chrono::milliseconds limit = 10s) {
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
  int stop(int sig, std::chrono::milliseconds limit = 5s) {
    kill(pid_, sig);
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
};

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/orv-program-test-XXXXXX";
    path = mkdtemp(tmpl);
    path += "/data";  // not there yet: the program creates it
  }
  ~TempDir() { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); }
};

struct DemoLine {
  std::string login, password, role, org;
};

TEST(Program, DemoSignInsThenTheListeningLineThenACleanStop) {
  TempDir dir;
  Program p({"--port", "0", "--data", dir.path, "--demo"});
  static const std::regex kDemo(R"(demo sign-in: login=(\S+) password=(\S+) role=(owner|manager|member) org=(.+))");
  static const std::regex kListen(R"(orvane-server listening on http://127\.0\.0\.1:(\d+))");
  std::vector<DemoLine> demo;
  int port = 0;
  for (;;) {
    std::string l = p.line();
    ASSERT_FALSE(l.empty()) << "no listening line";
    std::smatch m;
    if (std::regex_match(l, m, kDemo)) {
      demo.push_back({m[1], m[2], m[3], m[4]});
    } else {
      ASSERT_TRUE(std::regex_match(l, m, kListen)) << l;
      port = std::stoi(m[1]);
      break;
    }
  }
  ASSERT_GT(port, 0);

  // An owner, managers and members, and one person printed once per organisation.
  std::set<std::string> roles, orgs;
  std::map<std::string, std::vector<DemoLine>> by_login;
  for (const auto& d : demo) {
    roles.insert(d.role);
    orgs.insert(d.org);
    by_login[d.login].push_back(d);
  }
  EXPECT_EQ(roles, (std::set<std::string>{"owner", "manager", "member"}));
  EXPECT_GE(orgs.size(), 3u);
  const std::vector<DemoLine>* twice = nullptr;
  for (const auto& [login, lines] : by_login)
    if (lines.size() == 2) twice = &lines;
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ((*twice)[0].password, (*twice)[1].password);
  EXPECT_NE((*twice)[0].org, (*twice)[1].org);

  httplib::Client c("127.0.0.1", port);
  for (const auto& d : demo) {
    Json body = {{"login", d.login}, {"password", d.password}};
    auto r = c.Post("/api/login", body.dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << d.login;
    Json answer = Json::parse(r->body);
    if (d.login == (*twice)[0].login) EXPECT_EQ(answer["choose"].size(), 2u);
    else EXPECT_TRUE(answer.contains("token")) << d.login;
  }
  // The generated passwords differ from run to run and person to person.
  std::set<std::string> passwords;
  for (const auto& [login, lines] : by_login) passwords.insert(lines[0].password);
  EXPECT_EQ(passwords.size(), by_login.size());

  EXPECT_EQ(p.stop(SIGTERM), 0);

  // A second start on the same data seeds nothing and keeps the accounts.
  Program again({"--port", "0", "--data", dir.path, "--demo"});
  std::string l = again.line();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l, m, kListen)) << l;
  httplib::Client c2("127.0.0.1", std::stoi(m[1]));
  Json body = {{"login", demo[0].login}, {"password", demo[0].password}};
  auto r = c2.Post("/api/login", body.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST(Program, WithoutDemoTheDatabaseStartsEmpty) {
  TempDir dir;
  Program p({"--port", "0", "--data", dir.path, "--fx-rate", "35.5", "--latest", "0.0.170"});
  std::string l = p.line();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l, m, std::regex(R"(orvane-server listening on http://127\.0\.0\.1:(\d+))"))) << l;
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  auto health = c.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(Json::parse(health->body)["fresh"], true);
  EXPECT_EQ(Json::parse(c.Get("/api/appver")->body)["latest"], "0.0.170");
  EXPECT_EQ(Json::parse(c.Get("/v1/latest?from=USD&to=THB")->body)["rates"]["THB"], 35.5);
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(Program, PrivateDataFolderAndAPromptStopWithAnIdleConnection) {
  TempDir dir;
  std::string data = dir.path + "/new/data";
  Program p({"--port", "0", "--data", data});
  std::smatch m;
  std::string l = p.line();
  ASSERT_TRUE(std::regex_match(l, m, std::regex(R"(orvane-server listening on http://127\.0\.0\.1:(\d+))"))) << l;
  namespace fs = std::filesystem;
  auto mode = [](const fs::path& f) { return fs::status(f).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(data), fs::perms::owner_all);
  EXPECT_EQ(mode(data + "/media"), fs::perms::owner_all);
  EXPECT_EQ(mode(data + "/orvane.db"), fs::perms::owner_read | fs::perms::owner_write);
  if (fs::exists(data + "/orvane.db-wal")) {
    EXPECT_EQ(mode(data + "/orvane.db-wal"), fs::perms::owner_read | fs::perms::owner_write);
  }

  // A client keeping its connection open after an answer does not hold the stop.
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  c.set_keep_alive(true);
  ASSERT_TRUE(c.Get("/api/health"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.stop(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// With the real hashing cost, a login naming no account costs what a wrong
// password for a real one costs, so timing does not tell them apart.
TEST(Program, UnknownLoginsTakeAsLongAsWrongPasswords) {
  TempDir dir;
  Program p({"--port", "0", "--data", dir.path, "--demo"});
  static const std::regex kListen(R"(orvane-server listening on http://127\.0\.0\.1:(\d+))");
  int port = 0;
  for (std::string l = p.line(); !l.empty(); l = p.line()) {
    std::smatch m;
    if (std::regex_match(l, m, kListen)) {
      port = std::stoi(m[1]);
      break;
    }
  }
  ASSERT_GT(port, 0);
  httplib::Client c("127.0.0.1", port);
  auto median_ms = [&](const std::string& login) {
    std::vector<double> took;
    for (int i = 0; i < 3; ++i) {  // under the free failures of the account and the address
      Json body = {{"login", login}, {"password", "not-the-password-" + std::to_string(i)}};
      auto start = std::chrono::steady_clock::now();
      auto r = c.Post("/api/login", body.dump(), "application/json");
      took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      EXPECT_TRUE(r && r->status == 401);
    }
    std::sort(took.begin(), took.end());
    return took[1];
  };
  double known = median_ms("mali");
  double unknown = median_ms("nobody-at-all");
  EXPECT_GT(unknown, known * 0.5) << "unknown " << unknown << " ms, known " << known << " ms";
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(Program, BadCommandLinesAreRefused) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "http"},
                                        {"--port", "70000"},
                                        {"--fx-rate", "-3"},
                                        {"--wat"},
                                        {"--data"},
                                        {"--time-scale", "-1"},
                                        {"--time-scale", "fast"},
                                        {"--clip-format", "avi"},
                                        {"--seed-large", "5000"},
                                        {"--seed-large", "a:b"}}) {
    Program p(args);
    EXPECT_EQ(p.wait(), 2) << args[0];
  }
}

TEST(Program, ABusyPortIsReportedNotHung) {
  TempDir dir;
  httplib::Server holder;
  int port = holder.bind_to_any_port("127.0.0.1");
  Program p({"--port", std::to_string(port), "--data", dir.path});
  EXPECT_EQ(p.wait(), 1);
}

}  // namespace
}  // namespace orv::test
