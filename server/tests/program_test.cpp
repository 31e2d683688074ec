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

#include "harness.hpp"
#include "http/json.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// One printed sign-in. A person in two organisations gives two of these with the same login.
struct DemoLine {
  std::string login, password, role, org;
};

TEST(Program, DemoSignInsThenTheListeningLineThenACleanStop) {
  TempData dir;
  // Port 0 lets the system pick a free port, so the real number has to be read from the listening
  // line.
  Program p({"--port", "0", "--data", dir.path, "--demo"});
  // The organisation comes last and takes the rest of the line because its name may hold spaces;
  // login and password may not. A role outside the three listed makes the line fail to match.
  static const std::regex kDemo(R"(demo sign-in: login=(\S+) password=(\S+) role=(owner|manager|member) org=(.+))");
  static const std::regex kListen(R"(orvane-server listening on http://127\.0\.0\.1:(\d+))");
  std::vector<DemoLine> demo;
  int port = 0;
  // Reads until the listening line. An empty answer means no line came, and a line that fits
  // neither pattern fails the test, so stray output before the listening line is caught too.
  for (;;) {
    // Seeding hashes every demo password at full cost: slow on a busy machine.
    std::string l = p.line(30s);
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
  // Points into by_login, which must stay unchanged while the pointer is used. If several people
  // have two lines, the last one in login order is taken.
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
    // Someone with two memberships is also answered 200, but with a list of two to choose from; a
    // person with one gets a token straight away.
    if (d.login == (*twice)[0].login) EXPECT_EQ(answer["choose"].size(), 2u);
    else EXPECT_TRUE(answer.contains("token")) << d.login;
  }
  // The generated passwords differ from run to run and person to person.
  std::set<std::string> passwords;
  // One password is taken for each login, since the lines of one person share theirs. A password
  // given to two people would make the set smaller than the map.
  for (const auto& [login, lines] : by_login) passwords.insert(lines[0].password);
  EXPECT_EQ(passwords.size(), by_login.size());

  // The first program has to end before the second one opens the same data folder. Status 0 shows
  // that it left by its own exit and was not killed by the signal.
  EXPECT_EQ(p.stop(SIGTERM), 0);

  // A second start on the same data seeds nothing and keeps the accounts.
  Program again({"--port", "0", "--data", dir.path, "--demo"});
  // The very first line must be the listening line. Seeding would print demo lines ahead of it, so
  // this one match shows that nothing was seeded again.
  std::string l = again.line();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(l, m, kListen)) << l;
  httplib::Client c2("127.0.0.1", std::stoi(m[1]));
  // A password from the first run still signs in, which shows that the accounts were kept and not
  // made anew.
  Json body = {{"login", demo[0].login}, {"password", demo[0].password}};
  auto r = c2.Post("/api/login", body.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Stopped by the other signal this time, so both are covered by the one test.
  EXPECT_EQ(again.stop(SIGINT), 0);
}

TEST(Program, WithoutDemoTheDatabaseStartsEmpty) {
  TempData dir;
  // The rate and the version given here are read back below from the addresses that serve them.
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
  TempData dir;
  // Neither "new" nor "data" exists yet, so the program has to create both levels itself.
  std::string data = dir.path + "/new/data";
  Program p({"--port", "0", "--data", data});
  std::smatch m;
  std::string l = p.line();
  ASSERT_TRUE(std::regex_match(l, m, std::regex(R"(orvane-server listening on http://127\.0\.0\.1:(\d+))"))) << l;
  namespace fs = std::filesystem;
  // Masking with perms::all leaves the nine permission bits, so a set-group-id bit inherited from
  // the parent folder cannot upset the comparison.
  auto mode = [](const fs::path& f) { return fs::status(f).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(data), fs::perms::owner_all);
  EXPECT_EQ(mode(data + "/media"), fs::perms::owner_all);
  EXPECT_EQ(mode(data + "/orvane.db"), fs::perms::owner_read | fs::perms::owner_write);
  // SQLite keeps the write-ahead file only at times, so its mode is checked when it is there and
  // its absence is no failure.
  if (fs::exists(data + "/orvane.db-wal")) {
    EXPECT_EQ(mode(data + "/orvane.db-wal"), fs::perms::owner_read | fs::perms::owner_write);
  }

  // A client keeping its connection open after an answer does not hold the stop.
  httplib::Client c("127.0.0.1", std::stoi(m[1]));
  c.set_keep_alive(true);
  // One request has to finish first, or there would be no open, idle connection when the signal
  // arrives.
  ASSERT_TRUE(c.Get("/api/health"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(p.stop(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// With the real hashing cost, a login naming no account costs what a wrong
// password for a real one costs, so timing does not tell them apart.
TEST(Program, UnknownLoginsTakeAsLongAsWrongPasswords) {
  TempData dir;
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
  // Times three failed sign-ins for one login and answers the middle time, so a single slow
  // request does not decide the result.
  auto median_ms = [&](const std::string& login) {
    std::vector<double> took;
    for (int i = 0; i < 3; ++i) {  // under the free failures of the account and the address
      Json body = {{"login", login}, {"password", "not-the-password-" + std::to_string(i)}};
      auto start = std::chrono::steady_clock::now();
      auto r = c.Post("/api/login", body.dump(), "application/json");
      took.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      // Both kinds of failure must give the same 401; a different status would tell them apart
      // without any timing.
      EXPECT_TRUE(r && r->status == 401);
    }
    std::sort(took.begin(), took.end());
    // After sorting, index 1 is the median: 80, 90 and 400 ms give 90.
    return took[1];
  };
  double known = median_ms("mali");
  double unknown = median_ms("nobody-at-all");
  // Fails when an unknown login is answered in half the time or less: with 200 ms for a known one,
  // the unknown one must take more than 100. The wide margin allows for a busy machine.
  EXPECT_GT(unknown, known * 0.5) << "unknown " << unknown << " ms, known " << known << " ms";
  EXPECT_EQ(p.stop(SIGTERM), 0);
}

TEST(Program, BadCommandLinesAreRefused) {
  // The first entry spells out its type so that the list's element type can be deduced; the bare
  // braces after it follow that type.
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
    // Status 2 stands for a command line that was refused, apart from the 1 that a busy port gives
    // in the next test.
    EXPECT_EQ(p.wait(), 2) << args[0];
  }
}

TEST(Program, ABusyPortIsReportedNotHung) {
  TempData dir;
  // Binding is enough to occupy the port; this server never answers. It must stay alive until the
  // program has ended, or the port would be free again.
  httplib::Server holder;
  int port = holder.bind_to_any_port("127.0.0.1");
  Program p({"--port", std::to_string(port), "--data", dir.path});
  EXPECT_EQ(p.wait(), 1);
}

}  // namespace
}  // namespace orv::test
