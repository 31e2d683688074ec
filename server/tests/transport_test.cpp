// What the service refuses before any endpoint runs: bodies it would have to
// unpack or read without a bound, requests from other origins or addressed
// to other host names, oversized headers, and byte ranges outside files.
#include <gtest/gtest.h>

#include <random>

#include "harness.hpp"

namespace orv::test {
namespace {

// The head must already end in a line break: the one added here then makes the empty line that
// closes it. Nothing computes Content-Length, so a case can state a length its body does not have.
std::string request(const std::string& head_lines, const std::string& body = "") { return head_lines + "\r\n" + body; }

// The JSON body of a raw answer.
Json raw_body(const std::string& answer) {
  // An answer without the empty line gives a null value, and a body that is not JSON gives a
  // discarded one, because the parser is told not to throw. Neither is an object, so the caller
  // sees a failed check instead of an exception.
  auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? Json() : Json::parse(answer.substr(at + 4), nullptr, false);
}

// Each case is sent twice: alone, to check the refusal and its JSON, then with a second request
// behind it, to check that the connection closes.
TEST(Transport, BodiesAreRefusedBeforeTheyAreRead) {
  // The added route takes up to 1048576 bytes, which the last part of the test needs, and answers
  // with the size it received.
  TestServer s{Config{}, [](http::Router& r) {
                 r.post("/api/test/upload", {.access = http::Access::Public, .max_body = 1u << 20}, [](http::Call& c) {
                   return Json{{"size", c.req.body.size()}};
                 });
               }};
  std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  std::string many_headers;
  // The 150 short lines come to 2440 bytes, so this case is about the number of headers; the last
  // case sends six headers of over 6000 bytes each and is about their size.
  for (int i = 0; i < 150; ++i) many_headers += "X-Filler-" + std::to_string(i) + ": x\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } cases[] = {
      // Only the head is sent: the refusal must not wait for the body.
      {"stated length over the route's limit",
       request("POST /api/log HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 2097152\r\n"),
       413},
      {"stated length over the transport limit",
       request("POST /api/test/upload HTTP/1.1\r\n" + host +
               "Content-Type: application/json\r\nContent-Length: 999999999999\r\n"),
       413},
      {"asking to continue with too large a body",
       request("POST /api/log HTTP/1.1\r\n" + host +
               "Content-Type: application/json\r\nContent-Length: 2097152\r\nExpect: 100-continue\r\n"),
       413},
      {"compressed body",
       request("POST /api/log HTTP/1.1\r\n" + host +
                   "Content-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n",
               "abcd"),
       415},
      {"chunked body",
       request("POST /api/log HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
               "4\r\n{}{}\r\n"),
       411},
      {"text/plain body",
       request("POST /api/log HTTP/1.1\r\n" + host + "Content-Type: text/plain\r\nContent-Length: 13\r\n",
               "{\"msg\":\"hi\"}\n"),
       415},
      {"body without a type", request("POST /api/log HTTP/1.1\r\n" + host + "Content-Length: 2\r\n", "{}"), 415},
      {"length not a number",
       request("POST /api/log HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 2x\r\n", "{}"),
       400},
      {"too many headers", request("GET /api/health HTTP/1.1\r\n" + host + many_headers), 431},
      {"header lines too large",
       request("GET /api/health HTTP/1.1\r\n" + host + "X-A: " + std::string(6000, 'a') + "\r\nX-B: " +
               std::string(6000, 'b') + "\r\nX-C: " + std::string(6000, 'c') + "\r\nX-D: " + std::string(6000, 'd') +
               "\r\nX-E: " + std::string(6000, 'e') + "\r\nX-F: " + std::string(6000, 'f') + "\r\n"),
       431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A second request follows on the same connection: it must never be
    // answered, the service closes the connection after its refusal instead
    // of reading on (into a body it refused).
    std::string next = "GET /api/health HTTP/1.1\r\n" + host + "\r\n";
    std::string answer = s.raw(c.bytes, std::chrono::seconds(4));
    EXPECT_EQ(raw_status(answer), c.status) << answer;
    Json body = raw_body(answer);
    // is_object() must come first: indexing a value that failed to parse would throw.
    EXPECT_TRUE(body.is_object() && body["error"].is_string()) << answer;
    auto start = std::chrono::steady_clock::now();
    std::string both = s.raw(c.bytes + next, std::chrono::seconds(4), true);
    // The 3 s bound lies below the 4 s given to raw, so waiting out that time on an open
    // connection fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the connection stayed open";
    EXPECT_EQ(raw_status(both), c.status);
    // The health answer carries the key "fresh", so finding it would mean the second request was
    // served.
    EXPECT_EQ(both.find("\"fresh\""), std::string::npos) << both;
  }

  // A route's own larger limit admits what the default would refuse, and a
  // JSON content type with parameters is JSON.
  Json big = {{"data", std::string(300000, 'a')}};
  Reply r = s.send("POST", "/api/test/upload", "", big.dump(), {});
  EXPECT_EQ(r.status, 200) << r.text;
  r = s.send("POST", "/api/log", "", "{\"msg\":\"hi\"}", {{"Content-Type", "application/json; charset=utf-8"}});
  EXPECT_EQ(s.get("/api/health").status, 200);
}

// The first case is wrong in host, origin and type at once and expects 421, so the host is judged
// before the other two.
TEST(Transport, APageElsewhereCannotRegisterTheOwnerOrAskForResets) {
  TestServer s;
  std::string port = std::to_string(s.port());
  // This body is valid, as the last post shows by succeeding with it, so the refusals before it
  // come from the headers.
  std::string reg = "{\"orgName\":\"Evil\",\"nick\":\"evil\",\"email\":\"e@evil.test\",\"password\":\"12345678\"}";
  // Content-Length is taken from the body, so the cases vary in host, origin and type alone. An
  // empty host still sends a Host line with nothing after it, while an empty origin leaves its
  // header out.
  auto post = [&](const std::string& path, const std::string& host, const std::string& origin, const std::string& type,
                  const std::string& body) {
    std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (!origin.empty()) head += "Origin: " + origin + "\r\n";
    return raw_status(s.raw(request(head, body)));
  };
  struct Case {
    const char* what;
    std::string host, origin, type;
    int status;
  } cases[] = {
      {"a form post from a page elsewhere", "evil.example:" + port, "https://evil.example", "text/plain", 421},
      {"a rebound name, same origin", "evil.example:" + port, "http://evil.example:" + port, "application/json", 421},
      {"a simple text/plain post", "127.0.0.1:" + port, "", "text/plain", 415},
      {"another origin on the right host", "127.0.0.1:" + port, "https://evil.example", "application/json", 403},
      {"a look-alike origin", "localhost:" + port, "http://127.0.0.1.evil.test", "application/json", 403},
      {"no host at all", "", "", "application/json", 421},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(post("/api/register", c.host, c.origin, c.type, reg), c.status);
    EXPECT_EQ(post("/api/forgot", c.host, c.origin, c.type, "{\"login\":\"evil\"}"), c.status);
  }
  // Nothing was registered: the first-run form is still open to the app.
  EXPECT_EQ(s.get("/api/health").body["fresh"], true);
  EXPECT_EQ(post("/api/register", "localhost:" + port, "orvane://app", "application/json", reg), 200);
}

TEST(Transport, RangeOnlyWhereARouteServesFiles) {
  TestServer s{Config{}, [](http::Router& r) {
                 // The handler fills the response itself and sets answered; the null it returns is
                 // not what the client gets, as the body checks below show.
                 r.get("/api/test/file", {.access = http::Access::Public, .byte_ranges = true}, [](http::Call& c) {
                   c.res.set_content("0123456789", "text/plain");
                   c.answered = true;
                   return Json();
                 });
               }};
  Account owner = s.register_owner();
  // A failed request gives status 0 and an empty body, which no check below accepts.
  auto get = [&](const std::string& path, const std::string& range) {
    httplib::Headers h = {{"Range", range}, {"Authorization", "Bearer " + owner.token}};
    auto res = s.client().Get(path, h);
    return res ? std::make_pair(res->status, res->body) : std::make_pair(0, std::string());
  };
  // Builds "bytes=0-0,1-1" and so on up to 299-299: 300 ranges of one byte.
  std::string many = "bytes=0-0";
  for (int i = 1; i < 300; ++i) many += "," + std::to_string(i) + "-" + std::to_string(i);

  auto [status, body] = get("/api/ledger", many);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(Json::parse(body, nullptr, false).is_array()) << body.substr(0, 200);
  // A cut to bytes 0-3 would leave four characters that do not parse as an object, so this shows
  // that an error answer stays whole too.
  std::tie(status, body) = get("/api/projects/nope", "bytes=0-3");
  EXPECT_EQ(status, 404);
  EXPECT_TRUE(Json::parse(body, nullptr, false).is_object()) << body;

  // Both ends of a range count: positions 2, 3 and 4 of the content are "234".
  std::tie(status, body) = get("/api/test/file", "bytes=2-4");
  EXPECT_EQ(status, 206);
  EXPECT_EQ(body, "234");
  // Ranges 0-0 to 9-9 lie inside the ten bytes and the rest do not. The request is refused as a
  // whole, without serving the ranges that would fit.
  std::tie(status, body) = get("/api/test/file", many);
  EXPECT_EQ(status, 416);
}

// Random and truncated requests: never a 5xx, never a crash, and the service
// answers afterwards. Bounded in count; loopback only.
TEST(Transport, MalformedRequestsNeverBreakTheService) {
  TestServer s;
  // The fixed seed repeats the same sequence of draws in every run, which helps to reproduce a
  // failing request.
  std::mt19937 rng(20260909);
  std::string host = "Host: 127.0.0.1:" + std::to_string(s.port()) + "\r\n";
  // The login body has 28 of its stated 30 bytes, so even unchanged it leaves the service waiting
  // for two more. The last seed has a range that ends before it starts.
  std::vector<std::string> seeds = {
      "GET /api/health HTTP/1.1\r\n" + host + "\r\n",
      "POST /api/login HTTP/1.1\r\n" + host +
          "Content-Type: application/json\r\nContent-Length: 30\r\n\r\n{\"login\":\"a\",\"password\":\"b\"}",
      "PATCH /api/projects/abc HTTP/1.1\r\n" + host + "Range: bytes=5-1\r\n\r\n",
  };
  for (int i = 0; i < 300; ++i) {
    std::string bytes = seeds[static_cast<size_t>(i) % seeds.size()];
    int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) {
      size_t at = rng() % bytes.size();
      switch (rng() % 3) {
        case 0:
          bytes[at] = static_cast<char>(rng() % 256);
          break;
        case 1:
          // erase stops at the end of the string when fewer bytes are left than asked for, and at
          // is below the size, so it cannot throw.
          bytes.erase(at, 1 + rng() % 8);
          break;
        default:
          bytes.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng() % 256)));
      }
      // The next round takes a remainder by bytes.size(), which must not be zero.
      if (bytes.empty()) bytes = "x";
    }
    // The short wait keeps 300 requests affordable, as a changed request may leave the service
    // waiting for bytes that do not come.
    std::string answer = s.raw(bytes, std::chrono::milliseconds(150));
    int status = raw_status(answer);
    EXPECT_LT(status, 500) << "request " << i << ": " << answer.substr(0, 200);
  }
  EXPECT_EQ(s.get("/api/health").status, 200);
}

}  // namespace
}  // namespace orv::test
