// GET /api/health and POST /api/log.
#include <regex>

#include "api/areas.hpp"
#include "db/accounts.hpp"
#include "http/fields.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

// Diagnostic lines may quote media addresses; their `t=` token is blanked
// before the line is kept.
std::string blank_tokens(const std::string& line) {
  static const std::regex kToken(R"(([?&]t=)[^&#\s"'<>]*)");
  return std::regex_replace(line, kToken, "$1");
}

}  // namespace

void add_system(http::Router& r) {
  r.get("/api/health", {.access = http::Access::Public}, [](http::Call& c) -> Json {
    return {{"fresh", !db::any_person(c.db)}, {"stub", true}};
  });

  r.post("/api/log", {.access = http::Access::Public, .writes = true, .max_body = 8u << 10}, [](http::Call& c) {
    std::string key = c.who ? "user:" + c.who->user_id : "addr:" + c.req.remote_addr;
    if (!c.ctx.log_limiter.allow(key, c.now())) fail(429, "Too many log lines — slow down");
    std::string msg = fields::raw_text(c.body, "msg");
    if (msg.size() > 2000) msg.resize(2000);
    std::optional<std::string> user;
    if (c.who) user = c.who->user_id;
    c.db.exec("INSERT INTO log_lines (ts, user_id, remote, msg) VALUES (?, ?, ?, ?)", iso_utc(c.now()), user,
              c.req.remote_addr, blank_tokens(msg));
    return Json{{"ok", true}};
  });
}

}  // namespace orv::api
