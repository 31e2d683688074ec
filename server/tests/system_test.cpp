// Conventions every endpoint shares: health, CORS, the JSON error shape for
// bad input, the diagnostic log, and the pages outside /api/.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace orv::test {
namespace {

// The same server is asked twice, with register_owner between the two requests: `fresh` goes from
// true to false, while `stub` stays true on both sides.
TEST(Health, FreshUntilTheFirstAccountAndAlwaysRehearsal) {
  TestServer s;
  Reply r = s.get("/api/health");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["fresh"], true);
  EXPECT_EQ(r.body["stub"], true);
  s.register_owner();
  r = s.get("/api/health");
  EXPECT_EQ(r.body["fresh"], false);
  EXPECT_EQ(r.body["stub"], true);
}

// Each origin in the table goes through two requests, a preflight and a plain GET without a token.
// An allowed origin gets 204 and then 401, so it reaches the sign-in check; any other gets 403 for
// both. The refused entries include near misses, such as a loopback address used as the start of a
// longer host name and a port that is not a number.
TEST(Cors, AppAndLoopbackOriginsOnlyIncludingPreflightAndErrors) {
  TestServer s;
  struct Case {
    std::string origin;
    bool allowed;
  } cases[] = {
      {"orvane://app", true},
      {"http://127.0.0.1:5173", true},
      {"http://localhost:9", true},
      {"http://localhost", true},
      {"http://[::1]:8080", true},
      {"https://evil.example", false},
      {"http://127.0.0.1.evil.test", false},
      {"http://localhost:80x", false},
      {"orvane://app.evil", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    // Adds the origin to every failure message inside the loop, since all the cases share the same
    // assertions.
    SCOPED_TRACE(c.origin);
    Reply pre = s.send("OPTIONS", "/api/projects", "", "",
                       {{"Origin", c.origin},
                        {"Access-Control-Request-Method", "PATCH"},
                        {"Access-Control-Request-Headers", "authorization, content-type"}});
    // A page of another origin is refused outright, before anything runs.
    EXPECT_EQ(pre.status, c.allowed ? 204 : 403);
    // Turns a missing header into an empty string, so the refused cases can compare against ""
    // without dereferencing end().
    auto allow = [&](const Reply& r) {
      auto it = r.headers.find("Access-Control-Allow-Origin");
      return it == r.headers.end() ? std::string() : it->second;
    };
    Reply err = s.send("GET", "/api/me", "", "", {{"Origin", c.origin}});  // a 401 still carries the headers
    EXPECT_EQ(err.status, c.allowed ? 401 : 403);
    // is_object() comes first because indexing a JSON array or string by key throws; && stops
    // before that happens and the raw text is printed instead.
    EXPECT_TRUE(err.body.is_object() && err.body["error"].is_string()) << err.text;
    if (c.allowed) {
      // The answer must repeat the caller's own origin exactly, so a wildcard would fail here.
      EXPECT_EQ(allow(pre), c.origin);
      EXPECT_NE(pre.headers.find("Access-Control-Allow-Headers")->second.find("authorization"), std::string::npos);
      EXPECT_NE(pre.headers.find("Access-Control-Allow-Methods")->second.find("PATCH"), std::string::npos);
      EXPECT_EQ(allow(err), c.origin);
    } else {
      EXPECT_EQ(allow(pre), "");
      EXPECT_EQ(allow(err), "");
    }
  }
}

// Every client mistake answers 4xx with a JSON `error`; the service keeps
// answering afterwards.
TEST(BadInput, FourHundredsWithJsonErrorAndTheServiceStaysUp) {
  TestServer s;
  Account owner = s.register_owner();
  // A real project, so the PATCH cases with a bad body fail because of that body and not because
  // of an unknown id. It is also the one project counted at the end.
  std::string pid = s.post("/api/projects", {{"name", "P"}}, owner.token).body["id"];
  // The brackets balance, so the text is well-formed JSON and only its depth of 30,000 is unusual.
  // At 60,000 bytes it is expected to give 400, unlike the body of over 200,000 bytes below, which
  // gives 413.
  std::string deep = std::string(30000, '[') + std::string(30000, ']');
  struct Case {
    const char* what;
    std::string method, path, body;
    int status;
  } cases[] = {
      {"not JSON", "POST", "/api/projects", "{name:", 400},
      {"JSON array", "POST", "/api/projects", "[1,2]", 400},
      {"JSON string", "POST", "/api/projects", "\"x\"", 400},
      {"deep nesting", "POST", "/api/projects", deep, 400},
      {"invalid UTF-8", "POST", "/api/projects", "{\"name\":\"\xff\xfe\"}", 400},
      {"missing name", "POST", "/api/projects", "{}", 400},
      {"name a number", "POST", "/api/projects", "{\"name\":5}", 400},
      {"name an object", "POST", "/api/projects", "{\"name\":{}}", 400},
      {"blank name", "POST", "/api/projects", "{\"name\":\"   \"}", 400},
      {"bad kind", "POST", "/api/projects", "{\"name\":\"x\",\"kind\":\"opera\"}", 400},
      {"kind a bool", "POST", "/api/projects", "{\"name\":\"x\",\"kind\":true}", 400},
      {"remember a string", "POST", "/api/login", "{\"login\":\"a\",\"password\":\"b\",\"remember\":\"yes\"}", 400},
      {"password a number", "POST", "/api/login", "{\"login\":\"a\",\"password\":12345678}", 400},
      {"body over the route limit", "POST", "/api/projects", "{\"name\":\"" + std::string(200000, 'a') + "\"}", 413},
      {"folderId a number", "PATCH", "/api/projects/" + pid, "{\"folderId\":7}", 400},
      {"nothing to change", "PATCH", "/api/projects/" + pid, "{\"color\":\"red\"}", 400},
      {"unknown folder", "PATCH", "/api/projects/" + pid, "{\"folderId\":\"nope\"}", 404},
      {"unknown project", "GET", "/api/projects/nope", "", 404},
      {"id with odd characters", "GET", "/api/projects/a%3Ab", "", 404},
      {"unknown path", "GET", "/api/nothing-here", "", 404},
      {"wrong method", "DELETE", "/api/projects", "", 404},
      {"unknown page", "GET", "/etc/passwd", "", 404},
      {"path traversal", "GET", "/api/../../etc/passwd", "", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The owner's token goes with every case, so a missing sign-in cannot be the reason for a
    // refusal.
    Reply r = s.send(c.method, c.path, owner.token, c.body);
    EXPECT_EQ(r.status, c.status);
    // ASSERT leaves the whole test at the first body that is not an object, because the lookups of
    // `error` below need one.
    ASSERT_TRUE(r.body.is_object()) << r.text;
    EXPECT_TRUE(r.body["error"].is_string());
    EXPECT_FALSE(r.body["error"].get<std::string>().empty());
  }
  // Still only the project made at the start: no refused POST added one, and the DELETE on the
  // collection removed nothing.
  EXPECT_EQ(s.get("/api/projects", owner.token).body.size(), 1u);
  EXPECT_EQ(s.get("/api/health").status, 200);
}

TEST(Log, StoredWithTokensBlankedSignedInOrNot) {
  TestServer s;
  Account owner = s.register_owner();
  // Here the token is the first parameter and ends at the &. Only its value goes: `?t=SECRET1&w=2`
  // is stored as `?t=&w=2`.
  EXPECT_EQ(s.post("/api/log", {{"msg", "media error /media/a.png?t=SECRET1&w=2"}}).status, 200);
  // Here the token is the last parameter and ends at a space, so the word after it has to survive.
  EXPECT_EQ(s.post("/api/log", {{"msg", "img http://h/media/b.jpg?x=1&t=SECRET2 failed"}}, owner.token).status, 200);
  EXPECT_EQ(s.post("/api/log", {}).status, 400);
  EXPECT_EQ(s.post("/api/log", {{"msg", 3}}).status, 400);

  auto conn = s.service().context().db.acquire();
  // COALESCE turns a NULL user_id into "", which is what the line sent without a token is compared
  // with. Ordering by id gives the rows in the order they were posted.
  auto q = conn->query("SELECT msg, COALESCE(user_id, '') FROM log_lines ORDER BY id");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "media error /media/a.png?t=&w=2");
  EXPECT_EQ(q.text(1), "");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "img http://h/media/b.jpg?x=1&t= failed");
  EXPECT_EQ(q.text(1), owner.user_id);
}

TEST(Log, RateLimitedPerCaller) {
  Config cfg;
  cfg.log_burst = 5;
  // At 0.001 per second a single unit takes 1000 seconds to come back, so the sixth request cannot
  // pass because the test ran slowly.
  cfg.log_per_second = 0.001;
  TestServer s(cfg);
  Account owner = s.register_owner();
  // These five calls use up the burst of 5; the next one from the same account gets 429.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.post("/api/log", {{"msg", "line"}}, owner.token).status, 200);
  Reply r = s.post("/api/log", {{"msg", "line"}}, owner.token);
  EXPECT_EQ(r.status, 429);
  EXPECT_TRUE(r.body["error"].is_string());
  // Another caller has its own allowance.
  EXPECT_EQ(s.post("/api/log", {{"msg", "line"}}).status, 200);
}

TEST(Pages, AppVersionUpdaterDownloadAndRateFeed) {
  Config cfg;
  // This value is expected both in the JSON of /api/appver and in the HTML of /download.
  cfg.latest = "0.0.170";
  cfg.fx_rate = 35.5;
  TestServer s(cfg);
  Reply v = s.get("/api/appver");
  EXPECT_EQ(v.status, 200);
  EXPECT_EQ(v.body["latest"], "0.0.170");

  // The path names 0.0.169, lower than the configured 0.0.170, and the expected answer is still
  // 204, which has no body.
  EXPECT_EQ(s.get("/api/update/linux/x86_64/0.0.169").status, 204);

  Reply d = s.get("/download");
  EXPECT_EQ(d.status, 200);
  EXPECT_NE(d.headers.find("Content-Type")->second.find("text/html"), std::string::npos);
  EXPECT_NE(d.text.find("0.0.170"), std::string::npos);

  Reply fx = s.get("/v1/latest?from=USD&to=THB");
  ASSERT_EQ(fx.status, 200);
  EXPECT_DOUBLE_EQ(fx.body["rates"]["THB"].get<double>(), 35.5);
  // Only the length is checked, as the date changes from day to day; a form like 2024-01-31 has 10
  // characters.
  EXPECT_EQ(fx.body["date"].get<std::string>().size(), 10u);
  EXPECT_EQ(fx.headers.find("Cache-Control")->second, "no-store");
  // the fixed rate says it is not a live feed's, under the source text /api/me gives it
  EXPECT_EQ(fx.body["live"], false);
  EXPECT_EQ(fx.body["source"], "Stand-in rate");
  // The configured rate answers for USD to THB; the same target from EUR is 404, not the same
  // number under another currency.
  EXPECT_EQ(s.get("/v1/latest?from=EUR&to=THB").status, 404);
}

}  // namespace
}  // namespace orv::test

namespace orv::test {
namespace {

// Media and documents opened outside the request wrapper carry the token as
// ?t=; routes opt in to that, all others take the bearer header only.
TEST(Tokens, QueryTokenOnlyWhereARouteAcceptsIt) {
  // The extra route is registered through the server's constructor and sets token_in_query. Its
  // handler returns the caller's nick, so the reply shows which account the token was resolved to.
  TestServer s(Config{}, [](http::Router& r) {
    r.get("/api/test/document", {.access = http::Access::Member, .token_in_query = true}, [](http::Call& c) {
      return Json{{"user", c.me().nick}};
    });
  });
  Account owner = s.register_owner();
  EXPECT_EQ(s.get("/api/test/document?t=" + owner.token).body["user"], "owner");
  // Accepting the query token does not replace the header: the same route still takes the bearer
  // token.
  EXPECT_EQ(s.get("/api/test/document", owner.token).status, 200);
  EXPECT_EQ(s.get("/api/test/document").status, 401);
  EXPECT_EQ(s.get("/api/test/document?t=").status, 401);
  EXPECT_EQ(s.get("/api/test/document?t=forged").status, 401);
  // The token that worked in the query above gets 401 here, because /api/me does not opt in.
  EXPECT_EQ(s.get("/api/me?t=" + owner.token).status, 401);
}

}  // namespace
}  // namespace orv::test
