// The live event stream: notices reach every stream of the organisation and
// no other; ended sessions, closed readers and shutdown end streams.
#include <gtest/gtest.h>

#include "stream_reader.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Fixture with one server and two organisations: mali and niran in the first, dao alone in the
// second. The initialisers run in declaration order after the server is built, whichever
// constructor is used, so the server has to stay the first member.
struct Two {
  TestServer s;
  // Has to be spelled out, because declaring the constructor below removes the implicit default
  // one.
  Two() = default;
  explicit Two(Config cfg) : s(std::move(cfg)) {}
  Account owner = s.register_owner();
  std::string lumen = s.add_org("Lumen");
  std::string north = s.add_org("Northwind");
  Account mali = s.add_user(lumen, "mali", "manager");
  Account niran = s.add_user(lumen, "niran", "member");
  Account dao = s.add_user(north, "dao", "member");
};

// A rename must reach both members of the organisation and not dao. The readers open after the
// project is created, so the rename is the first notice they can get.
TEST(Events, ARenameReachesTheOrganisationAndNoOneElse) {
  Two t;
  std::string pid = t.s.post("/api/projects", {{"name", "Pilot"}}, t.mali.token).body["id"];
  Reader mine(t.s, t.mali.token), colleague(t.s, t.niran.token), outsider(t.s, t.dao.token);
  for (Reader* r : {&mine, &colleague, &outsider}) ASSERT_TRUE(r->wait_for(": connected"));
  EXPECT_EQ(colleague.status(), 200);

  ASSERT_EQ(t.s.patch("/api/projects/" + pid, {{"name", "Night Shift"}}, t.mali.token).status, 200);
  ASSERT_TRUE(colleague.wait_for("\n\n", 3s));
  ASSERT_TRUE(colleague.wait_for(pid));
  Json n = colleague.notices().at(0);
  EXPECT_EQ(n["type"], "project");
  EXPECT_EQ(n["projectId"], pid);
  EXPECT_TRUE(mine.wait_for(pid));  // the originating client too

  // A change in the outsider's own organisation does reach it, and only then.
  std::string theirs = t.s.post("/api/projects", {{"name", "Spot"}}, t.dao.token).body["id"];
  // Shows that the outsider's stream does deliver. Without this, finding no notice about pid could
  // just mean a dead stream.
  ASSERT_TRUE(outsider.wait_for(theirs));
  for (const auto& notice : outsider.notices()) EXPECT_NE(notice["projectId"], pid);
  // Still only the rename: the outsider's new project was not announced here.
  EXPECT_EQ(colleague.notices().size(), 1u);
}

// Four requests give five notices, because deleting a folder that holds a project announces the
// folder and then the project that falls back to the top level. The checks rely on the notices
// arriving in the order of the changes.
TEST(Events, FolderChangesAndTheProjectsTheyMoveAreAnnounced) {
  Two t;
  Reader colleague(t.s, t.niran.token);
  ASSERT_TRUE(colleague.wait_for(": connected"));
  std::string fid = t.s.post("/api/project-folders", {{"name", "F"}}, t.mali.token).body["id"];
  std::string pid = t.s.post("/api/projects", {{"name", "P"}}, t.mali.token).body["id"];
  t.s.patch("/api/projects/" + pid, {{"folderId", fid}}, t.mali.token);
  t.s.del("/api/project-folders/" + fid, t.mali.token);
  ASSERT_TRUE(eventually([&] { return colleague.notices().size() >= 5; }));
  auto n = colleague.notices();
  EXPECT_EQ(n[0], (Json{{"type", "folders"}, {"folderId", fid}, {"what", "folders"}}));
  EXPECT_EQ(n[1]["projectId"], pid);   // created
  EXPECT_EQ(n[2]["projectId"], pid);   // moved
  EXPECT_EQ(n[3]["type"], "folders");  // deleted
  EXPECT_EQ(n[4]["projectId"], pid);   // back at the top level
}

TEST(Events, AClosedReaderIsDroppedWithinSeconds) {
  Two t;
  auto& hub = t.s.service().hub();
  {
    Reader r(t.s, t.niran.token);
    ASSERT_TRUE(r.wait_for(": connected"));
    // Confirms that the stream was counted while open; otherwise the zero below would prove
    // nothing.
    EXPECT_EQ(hub.count(t.lumen), 1u);
    r.close();
  }
  // Polled, as the server notices a closed connection only some time after close() returns.
  EXPECT_TRUE(eventually([&] { return hub.count(t.lumen) == 0; }, 3s));
}

// Streams belong to a session, not to an account. Niran is signed in twice, and signing out with
// one token ends that token's stream while the other keeps receiving.
TEST(Events, SignOutEndsTheSessionsStreams) {
  Two t;
  std::string other_session = t.s.sign_in("niran", t.niran.password);
  Reader ended(t.s, t.niran.token), kept(t.s, other_session);
  ASSERT_TRUE(ended.wait_for(": connected"));
  ASSERT_TRUE(kept.wait_for(": connected"));
  ASSERT_EQ(t.s.post("/api/logout", Json::object(), t.niran.token).status, 200);
  EXPECT_TRUE(ended.wait_ended(3s));
  std::string pid = t.s.post("/api/projects", {{"name", "P"}}, t.mali.token).body["id"];
  EXPECT_TRUE(kept.wait_for(pid));
}

// Three nested limits: 2 streams per session, 5 per organisation, 10 for the whole service. Each
// is filled in turn, and the refusal shows which one was hit.
TEST(Events, OneMemberCannotCrowdOutOtherOrganisations) {
  Config cfg;
  cfg.max_streams = 10;
  cfg.max_streams_per_org = 5;
  cfg.max_streams_per_session = 2;
  Two t(cfg);
  // One session gets its few streams, then a refusal.
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < 2; ++i) readers.push_back(std::make_unique<Reader>(t.s, t.niran.token));
  for (auto& r : readers) ASSERT_TRUE(r->wait_for(": connected"));
  // A third stream on the same token, while the organisation holds only 2 of its 5.
  Reply over = t.s.get("/api/events", t.niran.token);
  EXPECT_EQ(over.status, 429);
  EXPECT_TRUE(over.body["error"].is_string());
  // Fresh sign-ins of the same member fill the organisation's share, no more.
  for (int i = 0; i < 3; ++i) {
    // Each new session opens a single stream, well within its own limit of 2. Together with the
    // first two that makes 5, the organisation's full share.
    readers.push_back(std::make_unique<Reader>(t.s, t.s.sign_in("niran", t.niran.password)));
    ASSERT_TRUE(readers.back()->wait_for(": connected"));
  }
  // A fresh session without any stream is refused, so it is the organisation's limit that applies.
  // The next line shows the same for mali, who has opened none.
  EXPECT_EQ(t.s.get("/api/events", t.s.sign_in("niran", t.niran.password)).status, 429);
  EXPECT_EQ(t.s.get("/api/events", t.mali.token).status, 429);
  // Another organisation still gets its stream, and its notices.
  Reader other(t.s, t.dao.token);
  ASSERT_TRUE(other.wait_for(": connected"));
  std::string pid = t.s.post("/api/projects", {{"name", "North"}}, t.dao.token).body["id"];
  EXPECT_TRUE(other.wait_for(pid));
}

// The session is valid when the stream opens and runs out while it is open. Time is moved on the
// service's clock, and the short check interval lets the open stream notice within milliseconds.
TEST(Events, AStreamEndsWhenItsSessionExpires) {
  Config cfg;
  cfg.stream_check = 50ms;
  Two t(cfg);
  Reply brief = t.s.post("/api/login", {{"login", "niran"}, {"password", t.niran.password}, {"remember", false}});
  Reader r(t.s, brief.body["token"]);
  ASSERT_TRUE(r.wait_for(": connected"));
  t.s.service().clock().advance(std::chrono::hours(23));
  // After 23 hours the stream must live on; 300 ms leaves room for several checks at 50 ms each.
  // Two more hours make 25, past the end of this session.
  EXPECT_FALSE(r.wait_ended(300ms));
  t.s.service().clock().advance(std::chrono::hours(2));
  EXPECT_TRUE(r.wait_ended(3s));
}

TEST(Events, KeepAliveCommentsWhileQuiet) {
  Config cfg;
  cfg.keepalive = 200ms;
  cfg.stream_check = 50ms;
  TestServer s(cfg);
  Account owner = s.register_owner();
  Reader r(s, owner.token);
  // In an event stream a line starting with a colon is a comment, so it keeps the connection busy
  // without counting as a notice, as the next check confirms.
  EXPECT_TRUE(r.wait_for(": keep-alive\n\n", 2s));
  EXPECT_TRUE(r.notices().empty());
}

// Holds the maximum of 40 streams open and checks that ordinary requests are still answered
// promptly, so open streams must not use up what serves the others.
TEST(Events, OpenStreamsNeverStarveOtherRequests) {
  Config cfg;
  cfg.max_streams = 40;
  cfg.max_streams_per_org = 41;  // the service-wide limit is reached first
  TestServer s(cfg);
  Account owner = s.register_owner();
  std::vector<std::unique_ptr<Reader>> readers;
  // Every reader signs in anew, which keeps the limit per session out of play.
  for (int i = 0; i < 40; ++i) readers.push_back(std::make_unique<Reader>(s, s.sign_in(owner.login, owner.password)));
  for (auto& r : readers) ASSERT_TRUE(r->wait_for(": connected"));

  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(s.get("/api/me", owner.token).status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // Beyond the stream limit a reader is refused, not queued.
  Reply over = s.get("/api/events", s.sign_in(owner.login, owner.password));
  // The service-wide limit answers 503, where a session's or an organisation's share answers 429.
  EXPECT_EQ(over.status, 503);
  EXPECT_TRUE(over.body["error"].is_string());
}

// A page opening several connections at once, or many readers reconnecting
// together, must not wait out TCP's one-second SYN retry.
TEST(Connections, ABurstIsAcceptedWithoutRetries) {
  TestServer s;
  constexpr int kBurst = 150;
  // Starts at -1 and is overwritten only on a 200, so a failed request is still negative in the
  // checks below and is reported as failed, not as fast.
  std::vector<double> took(kBurst, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBurst; ++i) {
    // Each thread has its own client and writes only its own slot, so the connections are separate
    // and no lock is needed.
    threads.emplace_back([&, i] {
      auto start = std::chrono::steady_clock::now();
      httplib::Client c("127.0.0.1", s.port());
      auto r = c.Get("/api/health");
      if (r && r->status == 200)
        took[static_cast<size_t>(i)] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  for (auto& t : threads) t.join();
  for (double t : took) {
    EXPECT_GE(t, 0) << "a request failed";
    // The bound lies just under one second: a connection whose first SYN was dropped would take at
    // least that long.
    EXPECT_LT(t, 0.9) << "a connection waited for a SYN retry";
  }
}

// The server is held by pointer so that the test can destroy it while the reader is still
// connected.
TEST(Events, ShutdownEndsOpenStreams) {
  auto s = std::make_unique<TestServer>();
  Account owner = s->register_owner();
  Reader r(*s, owner.token);
  ASSERT_TRUE(r.wait_for(": connected"));
  auto start = std::chrono::steady_clock::now();
  // Runs the server's destructor with a stream open. It has to end that stream itself, since the
  // reader does not leave on its own.
  s.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.wait_ended(1s));
}

}  // namespace
}  // namespace orv::test
